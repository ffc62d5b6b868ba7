// The POSIX clock read, under the firmware's own name so that it never replaces the host C
// library's: clock 2 (monotonic) counts kernel ticks since start, also across wraps of the
// 32-bit tick count; clock 1 (real time) is the seconds clock.
#pragma once

#include "korvo/knl/Clock.h"
#include "qel/runtime/Types.h"

struct zelposix_timespec {
    int32_t tv_sec;
    int32_t tv_nsec;
};

enum { zelposix_CLOCK_REALTIME = 1, zelposix_CLOCK_MONOTONIC = 2, zelposix_EINVAL = 22 };

struct zelposix_Clock_State {
    qel_Bool firstTime;
    uint32_t lastTicks;
    uint32_t rollovers;
    zel_korvo_knl_Clock_Object clock;
};

extern "C" {
extern zelposix_Clock_State zelposix_Clock_state;

qel_Int zelposix_clock_gettime(uint32_t clockId, zelposix_timespec* ts);
void zelposix_clockFxn(qel_UArg arg);
}
