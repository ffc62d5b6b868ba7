// The RGMII path between the 9-port switch's MAC ports and the board's gigabit PHYs: what an
// RGMII PHY sends in band between frames.
//
// Modelled: each connected PHY's copper link, in the mode it runs it, reaches the subsystem
// block's RGMII status of its MAC port (link, speed, full duplex) and the MAC as its in-band
// speed and duplex, and goes with the link. A fault switch (setHeld) leaves both as a test set
// them, for a status that disagrees with its PHY.
// Left out: the 2-port switch's PHY, the in-band clock of a line, a status that lags the link.
#pragma once

#include <vector>

#include "sim/devices/switch/Phy.h"
#include "sim/devices/switch/SwitchCore.h"
#include "sim/devices/switch/SwitchSubsystem.h"

namespace vsoc {

class RgmiiPath final : public PhyLinkListener {
public:
    RgmiiPath(SwitchSubsystem& subsystem, SwitchCore& core) : subsystem_(subsystem), core_(core) {}
    // The gigabit PHY on MAC port macPort; its link changes reach the status and the MAC.
    void connect(Phy& phy, unsigned macPort);

    void setHeld(bool held) { held_ = held; }

    // PhyLinkListener.
    void phyLinkChanged(const Phy& phy) override;

private:
    struct Port {
        const Phy* phy;
        unsigned macPort;
    };
    SwitchSubsystem& subsystem_;
    SwitchCore& core_;
    std::vector<Port> ports_;
    bool held_ = false;
};

}  // namespace vsoc
