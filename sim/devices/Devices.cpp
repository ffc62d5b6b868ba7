// Assembly of the SoC's hardware blocks.
#include "sim/devices/Devices.h"

#include "oku/src/OkuSocMap.h"
#include "sim/core/Soc.h"
#include "sim/devices/control/SocClocks.h"
#include "sim/ipc/SharedMemory.h"
#include "sim/wires/Wires.h"

#include <cstdio>
#include <cstdlib>

namespace vsoc {

// Members are built in the order the struct declares them, not in the order of this list. vim is
// declared first, so the timers and board buses get a reference to a finished object.
Devices::Devices(Soc& soc)
    : vim(soc.cpu),
      timer0("timer0", soc.sched, vim, OKU_SOC_TIMER0_IRQ),
      timer1("timer1", soc.sched, vim, OKU_SOC_TIMER1_IRQ),
      boardBuses(soc.sched, vim, deviceManager)
{
}

Devices& devices()
{
    // The PHYs detach from their wires when they go: the wires are built first, so they go last.
    wires();
    // Built at the first call and bound to Soc::get(), whichever Soc attachDevices() is given;
    // both must be the same one.
    static Devices d(Soc::get());
    return d;
}

void attachDevices(Soc& soc)
{
    Devices& d = devices();
    soc.bus.map(Vim::kBase, Vim::kSize, d.vim);
    soc.interrupts = &d.vim;
    soc.bus.map(OKU_SOC_TIMER0_BASE, DualModeTimer::kSize, d.timer0);
    soc.bus.map(OKU_SOC_TIMER1_BASE, DualModeTimer::kSize, d.timer1);
    d.secureProxy.map(soc.bus);
    d.interruptAggregator.attach(soc.bus);
    d.ringAccelerator.attach(soc.bus);
    d.proxy.attach(soc.bus);
    d.dmaEngine.attach(soc.bus);
    d.deviceManager.setSink(&d.dmaResources);
    addSocClocks(d.deviceManager);
    d.interruptAggregator.syncLines();
    d.boardBuses.attach(soc.bus);
    SharedMemory& shm = sharedMemory();
    loadResourceTable();
    std::string error;
    // Without its shared memory the mailbox can't work, so a failure ends the process with status
    // 2 and doesn't leave a half-attached SoC running.
    if (!d.mailbox.attach(soc.bus, shm.mailboxState(), shm.path(), error)) {
        std::fprintf(stderr, "vornet: %s\n", error.c_str());
        std::exit(2);
    }
    d.deviceManager.setResourceRange(OKU_SOC_THIS_CORE_IRQ_TYPE, OKU_SOC_THIS_CORE_IRQ_SUBTYPE,
                                     OKU_SOC_THIS_CORE_HOST,
                                     {OKU_SOC_MAILBOX_IRQ_RANGE_START, OKU_SOC_MAILBOX_IRQ_RANGE_NUM});
    d.controlModule.attach(soc.bus);
    d.serdes0.attach(soc.bus);
    d.ddr.attach(soc.bus);
    d.controlModule.setDdrHandshake(&d.ddr);
    d.testNet.attach(soc.bus);
    d.switch9g.attach(soc.bus);
    d.switch2g.attach(soc.bus);
    d.lookupEngine9g.attach(soc.bus);
    d.lookupEngine2g.attach(soc.bus);
    d.switchCore9g.attach(soc.bus);
    d.switchCore2g.attach(soc.bus);
    d.sgmii9g.attach(soc.bus);
    d.timeSync9g.attach(soc.bus);
    d.timeSync2g.attach(soc.bus);
    d.switchCore9g.setTimeSync(&d.timeSync9g);
    d.switchCore2g.setTimeSync(&d.timeSync2g);
    d.frames9g.join();
    for (std::uint32_t i = 0; i < OKU_SOC_UART_INSTANCES; ++i)
        d.uarts[i].attach(soc.bus, OKU_SOC_uartMainBase(i), soc.sched, d.vim, OKU_SOC_uartMainIntNum(i));
    // The UARTs are attached in the loop above before the console takes one of them. Failure here
    // also exits with status 2.
    if (!d.console.connect(d.uarts[OKU_SOC_UART_CONSOLE_INSTANCE], soc.sched, soc.options.console, error)) {
        std::fprintf(stderr, "vornet: %s\n", error.c_str());
        std::exit(2);
    }
    if (!d.console.ptyName().empty())
        std::fprintf(stderr, "vornet: console on %s\n", d.console.ptyName().c_str());
    d.mdio9g.attach(soc.bus);
    d.mdio2g.attach(soc.bus);
    // Each PHY array is filled in port order with its own counter. Ports wired RGMII, quad, RGMII
    // take rgmiiPhys[0], qsgmiiPhys[0] and rgmiiPhys[1]. The array sizes are counted from the
    // board's wiring, so the counters stay in range as long as both follow the same table.
    unsigned rgmii = 0, quad = 0;
    for (unsigned port = 0; port < BOARD_ANVL9G_PORTS; ++port) {
        const Board_EthPort& wiring = Board_anvl9gPorts[port];
        // Every kind but the quad is handled as RGMII; a further kind in the table would need its
        // own array and branch.
        const bool onQuad = wiring.phy == BOARD_ETH_PHY_QUAD_QSGMII;
        // The cast gives both arms of the conditional a common type, as the arrays hold different
        // PHY classes.
        Phy* phy = onQuad ? static_cast<Phy*>(&d.qsgmiiPhys[quad++]) : &d.rgmiiPhys[rgmii++];
        d.mdio9g.connect(wiring.phyAddr, phy);
        // The PHY and the switch core get the same wire, the one with this port's number.
        phy->attachWire(wires().port(port));
        phy->connectMac(&d.switchCore9g, port);
        d.switchCore9g.connectLine(port, &wires().port(port));
        if (onQuad)
            d.qsgmii9g.connect(*phy, port);
        else
            d.rgmii9g.connect(*phy, port);
    }
    d.switch9g.setQsgmiiSyncSource(&d.qsgmii9g);
    // This PHY is only put on its MDIO bus; it gets no wire and no MAC connection.
    d.mdio2g.connect(BOARD_ANVL2G_PHY_ADDR, &d.phy2g);
}

}  // namespace vsoc
