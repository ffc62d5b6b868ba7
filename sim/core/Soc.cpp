// The one SoC of the process, its stop requests, the halt that ends the process, and the
// debugger's host channel. Halting flushes what the host may still be holding and ends the
// process at once with the firmware's status (no destructors: the firmware never returns).
#include "sim/core/Soc.h"

#include <utility>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace vsoc {

// Built before every other static object, so their constructors may use it.
Soc theSoc __attribute__((init_priority(101)));

void Soc::requestStop(int status)
{
    if (cpu.stopRequested)
        return;
    cpu.stopRequested = true;
    cpu.stopStatus = status;
}

void Soc::reset()
{
    sched = Scheduler{};
    bus = Bus{sched};
    cpu = Cpu{};
    options = Options{};
    interrupts = nullptr;   // the interrupt manager went with the other devices
    if (host.fd > 2)
        close(host.fd);
    host = HostChannel{};
}

void haltOnBadArgument(const char* primitive, unsigned value)
{
    std::fprintf(stderr, "vsoc: %s called with %u, outside its enumeration\n", primitive, value);
    vsoc_halt(3);
}

}  // namespace vsoc

// What the firmware's inline accessors and primitives read; constant-initialised, so valid
// before any constructor runs.
extern "C" {
constinit vsoc_cpu_state* const vsoc_cpu = &vsoc::theSoc.cpu;
constinit vsoc_cacheop_log* const vsoc_cache_log = &vsoc::theSoc.cpu.cacheOps;
constinit vsoc_clock* const vsoc_soc_clock = vsoc::theSoc.sched.clock();
constinit vsoc_bus_page* const* const vsoc_bus_tables = vsoc::theSoc.bus.tables();
}

namespace {
void (*haltReport)() = nullptr;
}  // namespace

void vsoc::setHaltReport(void (*report)()) { haltReport = report; }

extern "C" void vsoc_halt(int status)
{
    vsoc::Soc::get().sched.flushHost(true);   // frames a back-end holds leave before the report counts them
    if (void (*report)() = std::exchange(haltReport, nullptr))
        report();
    // The host channel is written unbuffered; only the standard streams hold data.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

extern "C" int32_t vsoc_host_write(const char* buf, uint32_t len)
{
    constexpr std::uint32_t kMaxWrite = 256;
    len = std::min(len, kMaxWrite);
    std::int32_t taken = 0;
    vsoc::onSocStack([buf, len, &taken]() mutable {
        vsoc::HostChannel& host = vsoc::Soc::get().host;
        if (host.sink) {
            taken = host.sink(buf, len);
            return;
        }
        if (host.fd == 1)
            std::fflush(stdout);   // keep the SoC's own messages in order with the channel's
        while (len > 0) {
            ssize_t n = write(host.fd, buf, len);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;   // a sink that went away loses the output, as a detached debugger would
            buf += n;
            taken += static_cast<std::int32_t>(n);
            len -= static_cast<std::uint32_t>(n);
        }
    });
    return taken;
}
