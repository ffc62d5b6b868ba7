// The stack clock. TimeS/TimeMS advance by 100 ms per tick; the time of the last tick on the
// kernel's monotonic clock lets readers add the milliseconds since then.
#include "ossa/hal/lltimer.h"

#include "posix/korvo/Clock.h"

namespace {

uint32_t TimeStart;
volatile uint32_t TimeS;
volatile uint32_t TimeMS;        // 0..900 in steps of 100
volatile uint64_t LastCLKTime;   // nanoseconds of the monotonic clock at the last tick
volatile uint32_t LastCLKValid;
STKEVENT_Handle hEvent;
volatile int TimerOpen;

constexpr uint32_t kMaxFraction = 999;

uint64_t monotonic_ns()
{
    zelposix_timespec ts;
    zelposix_clock_gettime(zelposix_CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

void _llTimerInit(STKEVENT_Handle h, uint32_t ctime)
{
    uintptr_t key = OEMSysCritOn();
    TimeStart = ctime;
    TimeS = ctime;
    TimeMS = 0;
    LastCLKValid = 0;
    hEvent = h;
    TimerOpen = 1;
    OEMSysCritOff(key);
}

void _llTimerShutdown(void) { TimerOpen = 0; }

void llTimerTick(qel_UArg)
{
    if (!TimerOpen) return;
    LastCLKTime = monotonic_ns();
    LastCLKValid = 1;
    TimeMS = TimeMS + 100;
    if (TimeMS > 999) {
        TimeS = TimeS + 1;
        TimeMS = TimeMS - 1000;
    }
    STKEVENT_signal(hEvent, STKEVENT_TIMER);
}

uint32_t llTimerGetTime(uint32_t* pMSFrac)
{
    uintptr_t key = OEMSysCritOn();
    uint32_t s = TimeS;
    uint32_t ms = TimeMS;
    bool valid = LastCLKValid;
    uint64_t last = LastCLKTime;
    OEMSysCritOff(key);
    if (pMSFrac) {
        if (valid) ms += static_cast<uint32_t>((monotonic_ns() - last) / 1000000u);
        // A reader delayed past the next tick must not see a fraction of a second or more.
        *pMSFrac = ms > kMaxFraction ? kMaxFraction : ms;
    }
    return s;
}

uint32_t llTimerGetMs(void)
{
    uint32_t fraction = 0;
    const uint32_t seconds = llTimerGetTime(&fraction);
    return seconds * 1000u + fraction;
}

uint32_t llTimerGetStartTime(void) { return TimeStart; }

uint32_t _llSerialInit(STKEVENT_Handle) { return 0; }
void _llSerialShutdown(void) {}
void _llUserLedInit(void) {}
void _llUserLedShutdown(void) {}
