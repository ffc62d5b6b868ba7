// The QSGMII path: lane sync from the SerDes, the PHYs' links in band to the wrapper and MACs.
#include "sim/devices/switch/QsgmiiPath.h"

namespace vsoc {
namespace {

// The partner's in-band word as the SGMII wrapper's partner-ability register holds it.
std::uint32_t inBandWord(const Phy& phy)
{
    const std::uint32_t speed = phy.linkGigabit() ? OKU_SGMII_1000_MBPS : phy.link100() ? OKU_SGMII_100_MBPS
                                                                                        : OKU_SGMII_10_MBPS;
    return OKU_fieldMake(1, OKU_SGMII_ADV_LINK) | OKU_fieldMake(phy.linkFullDuplex() ? 1 : 0, OKU_SGMII_ADV_DUPLEX) |
           OKU_fieldMake(speed, OKU_SGMII_ADV_SPEED) | OKU_fieldMake(OKU_SGMII_MODE_SGMII, OKU_SGMII_ADV_MODE);
}

}  // namespace

void QsgmiiPath::connect(Phy& phy, unsigned macPort)
{
    ports_.push_back({&phy, macPort});
    phy.setLinkListener(this);
}

std::uint32_t QsgmiiPath::lanesInSync() const
{
    if ((serdes_.laneStatus(kSerdesLane) & OKU_SERDES_LANE_PLL_LOCKED.mask) == 0)
        return 0;
    for (const Port& p : ports_)
        if (!p.phy->present())
            return 0;
    return ports_.empty() ? 0u : 1u;
}

void QsgmiiPath::phyLinkChanged(const Phy& phy)
{
    for (const Port& p : ports_) {
        if (p.phy != &phy)
            continue;
        const bool up = phy.linked();
        sgmii_.setPhyLink(p.macPort, up, up ? inBandWord(phy) : 0);
        core_.setMacLink(p.macPort, up && phy.linkGigabit(), up && phy.linkFullDuplex());
    }
}

}  // namespace vsoc
