// The RGMII ports' in-band link status.
#include "sim/devices/switch/RgmiiPath.h"

#include "oku/src/OkuReg.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSs.h"

namespace vsoc {
namespace {

// Carries a PHY's link to the MAC side. Once connect has recorded the port and registered as
// listener, each link change updates the subsystem's status and the MAC's mode together.
constexpr std::uint32_t kSpeed10 = 0, kSpeed100 = 1, kSpeed1000 = 2;

std::uint32_t statusOf(const Phy& phy)
{
    if (!phy.linked())
        return 0;
    const std::uint32_t speed = phy.linkGigabit() ? kSpeed1000 : phy.link100() ? kSpeed100 : kSpeed10;
    return OKU_fieldMake(1, OKU_ANVL_SS_RGMII_LINK) | OKU_fieldMake(speed, OKU_ANVL_SS_RGMII_SPEED) |
           OKU_fieldMake(phy.linkFullDuplex() ? 1 : 0, OKU_ANVL_SS_RGMII_FULL_DUPLEX);
}

}  // namespace

void RgmiiPath::connect(Phy& phy, unsigned macPort)
{
    ports_.push_back({&phy, macPort});
    // Registering reports nothing by itself; the port is first updated at the PHY's next link
    // change.
    phy.setLinkListener(this);
}

void RgmiiPath::phyLinkChanged(const Phy& phy)
{
    for (const Port& p : ports_) {
        // Releasing a hold does not replay changes missed meanwhile.
        if (p.phy != &phy || held_[p.macPort])
            continue;
        const bool up = phy.linked();
        ss_.setRgmiiStatus(p.macPort, statusOf(phy));
        core_.setMacLink(p.macPort, up && phy.linkGigabit(), up && phy.linkFullDuplex());
    }
}

}  // namespace vsoc
