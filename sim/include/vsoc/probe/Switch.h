// Test side of the virtual SoC: the 9-port and 2-port switches, the board's PHYs and the MDIO
// controllers they sit on.
#pragma once

#include <span>

#include "sim/devices/switch/HostPortDma.h"
#include "sim/devices/switch/LookupEngine.h"
#include "sim/devices/switch/MdioController.h"
#include "sim/devices/switch/PhyModels.h"
#include "sim/devices/switch/RgmiiPath.h"
#include "sim/devices/switch/SgmiiWrapper.h"
#include "sim/devices/switch/SwitchCore.h"
#include "sim/devices/switch/SwitchFrames.h"
#include "sim/devices/switch/SwitchSubsystem.h"
#include "sim/devices/switch/TimeSync.h"

namespace vsoc::probe {

SwitchSubsystem& switch9g();
SwitchSubsystem& switch2g();
LookupEngine& lookupEngine9g();
LookupEngine& lookupEngine2g();
SwitchCore& switchCore9g();
SwitchCore& switchCore2g();
SwitchFrames& frames9g();
SgmiiWrapper& sgmii9g();
TimeSync& timeSync9g();
TimeSync& timeSync2g();
HostPortDma& hostPort9g();   // the 9-port switch's host port threads
RgmiiPath& rgmii9g();        // the RGMII ports' in-band status
std::span<PhyGigabitRgmii> rgmiiPhys();   // in port order
std::span<PhyQuadQsgmii> qsgmiiPhys();
PhyGigabitRgmii& phy2g();
MdioController& mdio9g();
MdioController& mdio2g();

}  // namespace vsoc::probe
