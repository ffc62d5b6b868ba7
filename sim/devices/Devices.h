// The SoC's hardware blocks: every device model, created once and mapped at its base address
// before the reset vector runs. Tests reach a model here to drive or inspect it.
#pragma once

#include "sim/devices/BoardBuses.h"
#include "sim/devices/ControlModule.h"
#include "sim/devices/DualModeTimer.h"
#include "sim/devices/Vim.h"
#include "sim/devices/DeviceManager.h"
#include "sim/devices/DmaEngine.h"
#include "sim/devices/DmaResources.h"
#include "sim/devices/InterruptAggregator.h"
#include "sim/devices/LookupEngine.h"
#include "sim/devices/LoopbackPeer.h"
#include "sim/devices/Mailbox.h"
#include "sim/devices/ProxyBlock.h"
#include "sim/devices/RingAccelerator.h"
#include "sim/devices/SecureProxy.h"
#include "sim/devices/SgmiiWrapper.h"
#include "sim/devices/SwitchCore.h"
#include "sim/devices/SwitchSubsystem.h"
#include "sim/devices/Uart.h"
#include "sim/devices/UartConsole.h"

#include <array>

#include "oku/src/OkuSocMap.h"

namespace vsoc {

class Soc;

struct Devices {
    explicit Devices(Soc& soc);

    Vim vim;
    // Dual-mode timers 0 and 1 (the kernel tick, a timer left free for drivers).
    DualModeTimer timer0;
    DualModeTimer timer1;
    SecureProxy secureProxy;
    DeviceManager deviceManager{secureProxy};   // answers on the secure proxy's threads
    // Packet DMA: the aggregator first, as the others signal through it.
    InterruptAggregator interruptAggregator;
    RingAccelerator ringAccelerator{interruptAggregator};
    ProxyBlock proxy{ringAccelerator};
    DmaEngine dmaEngine{ringAccelerator};
    LoopbackPeer loopback{dmaEngine};
    DmaResources dmaResources{ringAccelerator, dmaEngine, interruptAggregator};
    BoardBuses boardBuses;   // I2C controllers, board-ID EEPROMs, IO expanders
    // Inter-processor mailboxes, their FIFOs in memory shared with the other cores.
    Mailbox mailbox{deviceManager};
    ControlModule controlModule;
    // The two switches: subsystem block, lookup engine and switch core; the SGMII wrapper.
    SwitchSubsystem switch9g{SwitchSubsystem::k9Port};
    SwitchSubsystem switch2g{SwitchSubsystem::k2Port};
    LookupEngine lookupEngine9g{LookupEngine::k9Port};
    LookupEngine lookupEngine2g{LookupEngine::k2Port};
    SwitchCore switchCore9g{SwitchCore::k9Port, vim};
    SwitchCore switchCore2g{SwitchCore::k2Port, vim};
    SgmiiWrapper sgmii9g{OKU_SOC_ANVL9G_SGMII_BASE};
    // The main domain's UARTs; the console's line goes to the host.
    std::array<Uart, OKU_SOC_UART_INSTANCES> uarts;
    UartConsole console;
};

// Creates and maps every block on the bus (once); called by the SoC's entry.
void attachDevices(Soc& soc);
Devices& devices();

}  // namespace vsoc
