// POSIX clock read. The rollover clock is set up on the first monotonic read, in whatever
// context it happens; it then runs every 2^32 - 1 ticks, so two observations of the tick count
// are never a whole wrap apart and every wrap is counted.
#include "posix/korvo/Clock.h"

#include "korvo/hal/SecondsClock.h"
#include "korvo/rts/ReentSupport.h"
#include "vsoc/Cpu.h"

#define POSIX_STATE zelposix_Clock_state

namespace {
constexpr uint32_t kNanosPerSecond = 1000000000;
constexpr uint32_t kForever = 0xFFFFFFFFu;

// IRQs masked by the caller.
void note_ticks(uint32_t t)
{
    if (POSIX_STATE.lastTicks > t) ++POSIX_STATE.rollovers;
    POSIX_STATE.lastTicks = t;
}

void start_rollover_clock(void)
{
    zel_korvo_knl_Clock_Object& c = POSIX_STATE.clock;
    c = zel_korvo_knl_Clock_Object{{nullptr, nullptr}, kForever, 0, 0, qel_FALSE, zelposix_clockFxn, 0};
    zel_korvo_knl_Clock_armTimeoutElem(&c);
    POSIX_STATE.firstTime = qel_FALSE;
    c.period = kForever;
}

void read_monotonic(zelposix_timespec* ts)
{
    uint32_t key = vsoc_irq_disable();
    if (POSIX_STATE.firstTime) start_rollover_clock();
    uint32_t t = zel_korvo_knl_Clock_Module__state__V.ticks;
    note_ticks(t);
    uint32_t rollovers = POSIX_STATE.rollovers;
    vsoc_irq_restore(key);

    uint32_t tps = 1000000 / zel_korvo_knl_Clock_tickPeriod__C;
    uint32_t q = 0xFFFFFFFFu / tps;
    uint32_t s0 = t / tps;
    // Each wrap leaves 2^32 - tps * q ticks that q whole seconds do not cover.
    uint32_t rem = (t - s0 * tps) - rollovers * (tps * q);
    ts->tv_sec = static_cast<int32_t>(rollovers * q + s0 + rem / tps);
    ts->tv_nsec = static_cast<int32_t>((rem % tps) * zel_korvo_knl_Clock_tickPeriod__C * 1000);
}

// A late increment of the seconds clock leaves a second or more in the nanoseconds: carried.
void read_real_time(zelposix_timespec* ts)
{
    zel_korvo_interfaces_ISeconds_Time time;
    zel_korvo_hal_Seconds_getTime__E(&time);
    ts->tv_sec = static_cast<int32_t>(time.secs + time.nsecs / kNanosPerSecond);
    ts->tv_nsec = static_cast<int32_t>(time.nsecs % kNanosPerSecond);
}
}  // namespace

zelposix_Clock_State zelposix_Clock_state = {qel_TRUE, 0, 0, {{nullptr, nullptr}, 0, 0, 0, qel_FALSE, nullptr, 0}};

qel_Int zelposix_clock_gettime(uint32_t clockId, zelposix_timespec* ts)
{
    switch (clockId) {
    case zelposix_CLOCK_MONOTONIC: read_monotonic(ts); return 0;
    case zelposix_CLOCK_REALTIME: read_real_time(ts); return 0;
    default: *zel_korvo_rts_zel_ReentSupport_getReent__F() = zelposix_EINVAL; return -1;
    }
}

void zelposix_clockFxn(qel_UArg)
{
    uint32_t key = vsoc_irq_disable();
    note_ticks(zel_korvo_knl_Clock_Module__state__V.ticks);
    vsoc_irq_restore(key);
}
