// The test side of the virtual SoC: each probe gives the SoC's one instance of a model.
#include "sim/devices/Devices.h"
#include "vsoc/probe/Board.h"
#include "vsoc/probe/Control.h"
#include "vsoc/probe/Dma.h"
#include "vsoc/probe/Memory.h"
#include "vsoc/probe/Switch.h"
#include "vsoc/probe/Timers.h"
#include "vsoc/probe/Uart.h"

namespace vsoc::probe {

// Hands test code direct references to the models held by the object that devices() returns. A
// call made through such a reference goes straight to the model, without the bus's address
// decoding, and changes the same state that software sees through the registers. Nothing is copied
// or stored here: each call asks devices() again, so what it returns is usable for as long as that
// object lives, and the caller never owns it.
Vim& vim() { return devices().vim; }
DualModeTimer& timer0() { return devices().timer0; }
DualModeTimer& timer1() { return devices().timer1; }
SecureProxy& secureProxy() { return devices().secureProxy; }
DeviceManager& deviceManager() { return devices().deviceManager; }
Mailbox& mailbox() { return devices().mailbox; }
ControlModule& controlModule() { return devices().controlModule; }
Serdes& serdes0() { return devices().serdes0; }
InterruptAggregator& interruptAggregator() { return devices().interruptAggregator; }
RingAccelerator& ringAccelerator() { return devices().ringAccelerator; }
ProxyBlock& proxy() { return devices().proxy; }
DmaEngine& dmaEngine() { return devices().dmaEngine; }
LoopbackPeer& loopback() { return devices().loopback; }
DmaResources& dmaResources() { return devices().dmaResources; }
SwitchSubsystem& switch9g() { return devices().switch9g; }
SwitchSubsystem& switch2g() { return devices().switch2g; }
LookupEngine& lookupEngine9g() { return devices().lookupEngine9g; }
LookupEngine& lookupEngine2g() { return devices().lookupEngine2g; }
SwitchCore& switchCore9g() { return devices().switchCore9g; }
SwitchCore& switchCore2g() { return devices().switchCore2g; }
SwitchFrames& frames9g() { return devices().frames9g; }
SgmiiWrapper& sgmii9g() { return devices().sgmii9g; }
TimeSync& timeSync9g() { return devices().timeSync9g; }
TimeSync& timeSync2g() { return devices().timeSync2g; }
HostPortDma& hostPort9g() { return devices().hostPort9g; }
RgmiiPath& rgmii9g() { return devices().rgmii9g; }
// The span is a view of the model set's own elements, so writing through an element changes the
// real model. Its size comes from the container, so a loop over the span needs no separate count.
// Keep the span no longer than the models themselves.
std::span<PhyGigabitRgmii> rgmiiPhys() { return devices().rgmiiPhys; }
std::span<PhyQuadQsgmii> qsgmiiPhys() { return devices().qsgmiiPhys; }
PhyGigabitRgmii& phy2g() { return devices().phy2g; }
MdioController& mdio9g() { return devices().mdio9g; }
MdioController& mdio2g() { return devices().mdio2g; }
BoardBuses& boardBuses() { return devices().boardBuses; }
std::span<Uart> uarts() { return devices().uarts; }
DdrSubsystem& ddr() { return devices().ddr; }

}  // namespace vsoc::probe
