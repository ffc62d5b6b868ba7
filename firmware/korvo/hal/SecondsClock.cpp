// Seconds clock. Every read-modify-write of its state runs with IRQs masked; the increment
// runs in the clock Swi.
#include "korvo/hal/SecondsClock.h"

#include "korvo/timers/ovtimer/Timer.h"
#include "vsoc/Cpu.h"

// Turns kernel ticks into seconds and nanoseconds. Startup derives the drift correction from the
// timer's rate, then starts the clock; each increment updates the shared state, and getTime adds
// the ticks passed since the last one. A c1 of 0 means no correction.
#define SECONDS_STATE zel_korvo_hal_SecondsClock_Module__state__V

qel_Int zel_korvo_hal_SecondsClock_Module_startup__E(qel_Int)
{
    if (!zel_korvo_knl_Clock_Module__startupDone__S()) return 0;
    zel_korvo_timers_ovtimer_Timer_Handle timer = zel_korvo_knl_Clock_Module__state__V.timer;
    qel_runtime_Types_FreqHz freq;
    zel_korvo_knl_Clock_TimerProxy_getFreq__E(timer, &freq);
    uint32_t f = freq.lo;
    uint32_t p = zel_korvo_knl_Clock_TimerProxy_getPeriod__E(timer);
    uint32_t ticksPerSecond = 1000000 / zel_korvo_knl_Clock_tickPeriod__C;
    uint32_t countsPerSecond = p * ticksPerSecond;
    if (f != 0 && countsPerSecond != f) {
        int32_t diff = static_cast<int32_t>(f - countsPerSecond);
        uint32_t d = static_cast<uint32_t>(diff < 0 ? -diff : diff);
        SECONDS_STATE.c1 = f / d;
        // c1 is rounded down, so corrections come slightly too often and every c2-th one is
        // dropped. With f = 1000 and 997 counts a second, d is 3, c1 is 333, the remainder is 1
        // and c2 is 1000: 333,000 increments give 999 corrections.
        SECONDS_STATE.c2 = SECONDS_STATE.c1 * d == f ? 0 : f / (f - SECONDS_STATE.c1 * d);
        SECONDS_STATE.c1Inc = diff > 0 ? -1 : 1;
    }
    // Started last, so the first increment already finds the correction fields set.
    zel_korvo_knl_Clock_start__E(&SECONDS_STATE.clock);
    return -1;
}

void zel_korvo_hal_SecondsClock_increment__I(qel_UArg)
{
    uint32_t key = vsoc_irq_disable();
    SECONDS_STATE.seconds += 1;
    SECONDS_STATE.ticks = zel_korvo_knl_Clock_Module__state__V.ticks;
    bool correct = false;
    if (SECONDS_STATE.c1 != 0 && ++SECONDS_STATE.count1 == SECONDS_STATE.c1) {
        SECONDS_STATE.count1 = 0;
        correct = true;
        if (SECONDS_STATE.c2 != 0 && ++SECONDS_STATE.count2 == SECONDS_STATE.c2) {
            SECONDS_STATE.count2 = 0;
            correct = false;   // this correction is skipped
        }
    }
    if (correct) SECONDS_STATE.seconds += static_cast<uint32_t>(SECONDS_STATE.c1Inc);
    vsoc_irq_restore(key);
}

qel_Int zel_korvo_hal_SecondsClock_getTime__E(zel_korvo_interfaces_ISeconds_Time* ts)
{
    uint32_t key = vsoc_irq_disable();
    uint32_t seconds = SECONDS_STATE.seconds;
    // Unsigned subtraction stays right when the tick counter wraps, and the shared mask keeps an
    // increment from falling between these reads.
    uint32_t sinceIncrement = zel_korvo_knl_Clock_Module__state__V.ticks - SECONDS_STATE.ticks;
    vsoc_irq_restore(key);
    ts->secs = seconds;
    ts->nsecs = sinceIncrement * zel_korvo_knl_Clock_tickPeriod__C * 1000;
    return 0;
}
