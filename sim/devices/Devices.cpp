// Assembly of the SoC's hardware blocks.
#include "sim/devices/Devices.h"

#include "sim/core/Soc.h"

namespace vsoc {
namespace {
constexpr std::uint32_t kTimer0Base = 0x024C0000, kTimer1Base = 0x024D0000;
constexpr unsigned kTimer0Line = 168, kTimer1Line = 169;
}  // namespace

Devices::Devices(Soc& soc)
    : vim(soc.cpu),
      timer0("timer0", soc.sched, vim, kTimer0Line),
      timer1("timer1", soc.sched, vim, kTimer1Line)
{
}

Devices& devices()
{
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
    d.controlModule.attach(soc.bus);
}

}  // namespace vsoc
