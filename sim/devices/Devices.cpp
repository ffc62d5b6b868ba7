// Assembly of the SoC's hardware blocks.
#include "sim/devices/Devices.h"

#include "oku/src/OkuSocMap.h"
#include "sim/core/Soc.h"
#include "sim/ipc/SharedMemory.h"
#include "sim/wires/Wires.h"

#include <cstdio>
#include <cstdlib>

namespace vsoc {
namespace {
constexpr std::uint32_t kTimer0Base = 0x024C0000, kTimer1Base = 0x024D0000;
constexpr unsigned kTimer0Line = 168, kTimer1Line = 169;
// This core's interrupt range at the controller: resource type, subtype and host of the
// real-time core that runs the firmware.
constexpr std::uint16_t kCoreIntType = 245;
constexpr std::uint8_t kCoreIntSubtype = 1, kCoreHost = 35;
}  // namespace

Devices::Devices(Soc& soc)
    : vim(soc.cpu),
      timer0("timer0", soc.sched, vim, kTimer0Line),
      timer1("timer1", soc.sched, vim, kTimer1Line),
      boardBuses(soc.sched, vim, deviceManager)
{
}

Devices& devices()
{
    // The PHYs detach from their wires when they go: the wires are built first, so they go last.
    wires();
    static Devices d(Soc::get());
    return d;
}

void attachDevices(Soc& soc)
{
    Devices& d = devices();
    soc.bus.map(Vim::kBase, Vim::kSize, d.vim);
    soc.interrupts = &d.vim;
    soc.bus.map(kTimer0Base, DualModeTimer::kSize, d.timer0);
    soc.bus.map(kTimer1Base, DualModeTimer::kSize, d.timer1);
    d.secureProxy.map(soc.bus);
    d.interruptAggregator.attach(soc.bus);
    d.ringAccelerator.attach(soc.bus);
    d.proxy.attach(soc.bus);
    d.dmaEngine.attach(soc.bus);
    d.deviceManager.setSink(&d.dmaResources);
    d.interruptAggregator.syncLines();
    d.boardBuses.attach(soc.bus);
    SharedMemory& shm = sharedMemory();
    loadResourceTable();
    d.mailbox.attach(soc.bus, shm.mailboxState(), shm.path());
    d.deviceManager.setResourceRange(kCoreIntType, kCoreIntSubtype, kCoreHost,
                                     {OKU_SOC_MAILBOX_IRQ_RANGE_START, OKU_SOC_MAILBOX_IRQ_RANGE_NUM});
    d.controlModule.attach(soc.bus);
    d.serdes0.attach(soc.bus);
    d.ddr.attach(soc.bus);
    d.controlModule.setDdrHandshake(&d.ddr);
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
    std::string error;
    if (!d.console.connect(d.uarts[OKU_SOC_UART_CONSOLE_INSTANCE], soc.sched, soc.options.console, error)) {
        std::fprintf(stderr, "vornet: %s\n", error.c_str());
        std::exit(2);
    }
    if (!d.console.ptyName().empty())
        std::fprintf(stderr, "vornet: console on %s\n", d.console.ptyName().c_str());
    d.mdio9g.attach(soc.bus);
    d.mdio2g.attach(soc.bus);
    const unsigned rgmiiPorts[] = {0, 2, 3, 7}, qsgmiiPorts[] = {1, 4, 5, 6};
    for (unsigned i = 0; i < 4; ++i) {
        Phy* board[] = {&d.rgmiiPhys[i], &d.qsgmiiPhys[i]};
        const unsigned ports[] = {rgmiiPorts[i], qsgmiiPorts[i]};
        for (unsigned k = 0; k < 2; ++k) {
            d.mdio9g.connect(kBoardPhyAddr[ports[k]], board[k]);
            board[k]->attachWire(wires().port(ports[k]));
            board[k]->connectMac(&d.switchCore9g, ports[k]);
            d.switchCore9g.connectLine(ports[k], &wires().port(ports[k]));
        }
        d.qsgmii9g.connect(d.qsgmiiPhys[i], qsgmiiPorts[i]);
    }
    d.switch9g.setQsgmiiSyncSource(&d.qsgmii9g);
    d.mdio2g.connect(0, &d.phy2g);
}

}  // namespace vsoc
