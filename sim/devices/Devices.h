// The SoC's hardware blocks: every device model, created once and mapped at its base address
// before the reset vector runs. Tests reach a model here to drive or inspect it.
#pragma once

#include "sim/devices/board/BoardBuses.h"
#include "sim/devices/control/ControlModule.h"
#include "sim/devices/memory/DdrSubsystem.h"
#include "sim/devices/timers/DualModeTimer.h"
#include "sim/devices/timers/Vim.h"
#include "sim/devices/control/DeviceManager.h"
#include "sim/devices/dma/DmaEngine.h"
#include "sim/devices/dma/DmaResources.h"
#include "sim/devices/switch/HostPortDma.h"
#include "sim/devices/dma/InterruptAggregator.h"
#include "sim/devices/switch/LookupEngine.h"
#include "sim/devices/dma/LoopbackPeer.h"
#include "sim/devices/control/Mailbox.h"
#include "sim/devices/switch/MdioController.h"
#include "sim/devices/switch/PhyModels.h"
#include "sim/devices/switch/QsgmiiPath.h"
#include "sim/devices/switch/RgmiiPath.h"
#include "sim/devices/dma/ProxyBlock.h"
#include "sim/devices/dma/RingAccelerator.h"
#include "sim/devices/control/SecureProxy.h"
#include "sim/devices/control/Serdes.h"
#include "sim/devices/switch/SgmiiWrapper.h"
#include "sim/devices/switch/SwitchCore.h"
#include "sim/devices/switch/SwitchFrames.h"
#include "sim/devices/switch/SwitchSubsystem.h"
#include "sim/devices/switch/TimeSync.h"
#include "sim/devices/testing/TestNetDevice.h"
#include "sim/devices/uart/Uart.h"
#include "sim/devices/uart/UartConsole.h"

#include <array>

#include "board/src/BoardPorts.h"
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
    HostPortDma hostPort9g{dmaEngine};   // the 9-port switch's host port threads
    DmaResources dmaResources{ringAccelerator, dmaEngine, interruptAggregator};
    BoardBuses boardBuses;   // I2C controllers, board-ID EEPROMs, IO expanders
    // Inter-processor mailboxes, their FIFOs in memory shared with the other cores.
    Mailbox mailbox{deviceManager};
    ControlModule controlModule;
    Serdes serdes0{OKU_SOC_SERDES0_BASE};   // the QSGMII board's lanes
    DdrSubsystem ddr;   // its frequency-change handshake runs through the control module
    TestNetDevice testNet{vim};   // the stack test image's network device
    // The two switches: subsystem block, lookup engine and switch core; the SGMII wrapper.
    SwitchSubsystem switch9g{SwitchSubsystem::k9Port};
    SwitchSubsystem switch2g{SwitchSubsystem::k2Port};
    LookupEngine lookupEngine9g{LookupEngine::k9Port};
    LookupEngine lookupEngine2g{LookupEngine::k2Port};
    SwitchCore switchCore9g{SwitchCore::k9Port, vim};
    SwitchCore switchCore2g{SwitchCore::k2Port, vim};
    SwitchFrames frames9g{switchCore9g, lookupEngine9g, hostPort9g};   // frames across the 9-port switch
    SgmiiWrapper sgmii9g{OKU_SOC_ANVL9G_SGMII_BASE};
    QsgmiiPath qsgmii9g{serdes0, sgmii9g, switchCore9g};   // the quad PHY's serial links
    RgmiiPath rgmii9g{switch9g, switchCore9g};             // the gigabit PHYs' in-band status
    TimeSync timeSync9g{TimeSync::k9Port};
    TimeSync timeSync2g{TimeSync::k2Port};
    // The main domain's UARTs; the console's line goes to the host.
    std::array<Uart, OKU_SOC_UART_INSTANCES> uarts;
    UartConsole console;
    // The board's PHYs as its wiring table places them (each on its port's wire), and the MDIO
    // controllers they sit on; the controllers are declared after the PHYs, so they go first
    // and let go of PHYs that are still there.
    std::array<PhyGigabitRgmii, Board_anvl9gPhyCount(BOARD_ETH_PHY_GIGABIT_RGMII)> rgmiiPhys;   // in port order
    std::array<PhyQuadQsgmii, Board_anvl9gPhyCount(BOARD_ETH_PHY_QUAD_QSGMII)> qsgmiiPhys;      // in port order
    PhyGigabitRgmii phy2g;   // the 2-port switch's, on no wire
    MdioController mdio9g{MdioController::k9Port};
    MdioController mdio2g{MdioController::k2Port};
};

// Creates and maps every block on the bus (once); called by the SoC's entry.
void attachDevices(Soc& soc);
Devices& devices();

}  // namespace vsoc
