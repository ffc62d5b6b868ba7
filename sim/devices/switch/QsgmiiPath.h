// The QSGMII path between the 9-port switch's MAC ports and the board's quad PHY: one SerDes
// lane carries the serial links of the PHY's four ports.
//
// Modelled: QSGMII lane 0 reads in sync (the subsystem's rx-sync bit) while SerDes lane 0's
// PLL reads locked and the quad PHY is out of reset; each port's copper link, in the mode its
// PHY runs it, reaches the SGMII wrapper as the partner's in-band word (link, duplex, speed,
// SGMII mode) and the MAC as its in-band speed and duplex, and goes with the link.
// Left out: a second QSGMII lane (the board carries one quad PHY), the in-band words on a
// line, a lane losing sync while a link is up.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/devices/control/Serdes.h"
#include "sim/devices/switch/Phy.h"
#include "sim/devices/switch/SgmiiWrapper.h"
#include "sim/devices/switch/SwitchCore.h"
#include "sim/devices/switch/SwitchSubsystem.h"

namespace vsoc {

class QsgmiiPath final : public PhyLinkListener, public QsgmiiSyncSource {
public:
    static constexpr unsigned kSerdesLane = 0;

    QsgmiiPath(Serdes& serdes, SgmiiWrapper& sgmii, SwitchCore& core) : serdes_(serdes), sgmii_(sgmii), core_(core) {}
    // The quad PHY's port on MAC port macPort; its link changes reach the wrapper and the MAC.
    void connect(Phy& phy, unsigned macPort);

    // QsgmiiSyncSource.
    std::uint32_t lanesInSync() const override;
    // PhyLinkListener.
    void phyLinkChanged(const Phy& phy) override;

private:
    struct Port {
        const Phy* phy;
        unsigned macPort;
    };
    Serdes& serdes_;
    SgmiiWrapper& sgmii_;
    SwitchCore& core_;
    std::vector<Port> ports_;
};

}  // namespace vsoc
