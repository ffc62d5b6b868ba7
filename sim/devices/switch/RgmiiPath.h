// The RGMII path between the 9-port switch's MAC ports and the board's gigabit PHYs: the PHY
// signals its copper link in band, between frames, on the RGMII receive lines.
//
// Modelled: at every change of an RGMII PHY's link, the link in the mode the PHY runs it
// reaches the switch subsystem's RGMII status of the MAC port (link, speed, full duplex) and the
// MAC as its in-band speed and duplex. The fault switch holdInBand keeps a port's status and
// MAC mode as they were set by hand, so a test can make the MAC and the PHY disagree.
// Left out: the in-band status on the line itself (clocks and control lines).
#pragma once

#include <bitset>
#include <vector>

#include "sim/devices/switch/Phy.h"
#include "sim/devices/switch/SwitchCore.h"
#include "sim/devices/switch/SwitchSubsystem.h"

namespace vsoc {

class RgmiiPath final : public PhyLinkListener {
public:
    RgmiiPath(SwitchSubsystem& ss, SwitchCore& core) : ss_(ss), core_(core) {}
    // The gigabit PHY on MAC port macPort; its link changes reach the subsystem and the MAC.
    void connect(Phy& phy, unsigned macPort);
    void holdInBand(unsigned macPort, bool held) { held_[macPort] = held; }

    // PhyLinkListener.
    void phyLinkChanged(const Phy& phy) override;

private:
    struct Port {
        const Phy* phy;
        unsigned macPort;
    };
    SwitchSubsystem& ss_;
    SwitchCore& core_;
    std::vector<Port> ports_;
    std::bitset<SwitchSubsystem::kMacPorts> held_;
};

}  // namespace vsoc
