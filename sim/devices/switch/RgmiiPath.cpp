// The RGMII path: the PHYs' links in band to the subsystem's RGMII status and the MACs.
#include "sim/devices/switch/RgmiiPath.h"

#include "oku/src/OkuReg.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSs.h"

namespace vsoc {
namespace {

// The RGMII status word of a linked PHY: link, speed (0 10, 1 100, 2 1000 Mbit/s), full duplex.
std::uint32_t statusWord(const Phy& phy)
{
    const std::uint32_t speed = phy.linkGigabit() ? 2u : phy.link100() ? 1u : 0u;
    return OKU_fieldMake(1, OKU_ANVL_SS_RGMII_LINK) | OKU_fieldMake(speed, OKU_ANVL_SS_RGMII_SPEED) |
           OKU_fieldMake(phy.linkFullDuplex() ? 1u : 0u, OKU_ANVL_SS_RGMII_FULL_DUPLEX);
}

}  // namespace

void RgmiiPath::connect(Phy& phy, unsigned macPort)
{
    ports_.push_back({&phy, macPort});
    phy.setLinkListener(this);
}

void RgmiiPath::phyLinkChanged(const Phy& phy)
{
    for (const Port& p : ports_) {
        if (held_ || p.phy != &phy)
            continue;
        const bool up = phy.linked();
        subsystem_.setRgmiiStatus(p.macPort, up ? statusWord(phy) : 0);
        core_.setMacLink(p.macPort, up && phy.linkGigabit(), up && phy.linkFullDuplex());
    }
}

}  // namespace vsoc
