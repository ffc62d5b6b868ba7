// Test side of the virtual SoC: SoC control (the device-management controller and its secure
// proxy, the mailboxes, the control module, the SerDes).
#pragma once

#include "sim/devices/control/ControlModule.h"
#include "sim/devices/control/DeviceManager.h"
#include "sim/devices/control/Mailbox.h"
#include "sim/devices/control/SecureProxy.h"
#include "sim/devices/control/Serdes.h"
#include "sim/devices/control/SocClocks.h"

namespace vsoc::probe {

SecureProxy& secureProxy();
DeviceManager& deviceManager();
Mailbox& mailbox();
ControlModule& controlModule();
Serdes& serdes0();   // the QSGMII board's lanes

}  // namespace vsoc::probe
