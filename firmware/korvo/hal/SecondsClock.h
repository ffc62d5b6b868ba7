// Seconds clock: seconds since start, advanced once a second by a kernel clock, with a
// sub-second part from the tick. When the tick timer's programmed rate differs from its input
// clock (19199 + 1 counts a tick at 19.2 MHz gives 19,199,000 counts a second), a correction
// of one second is applied every c1-th second (every c2-th correction skipped).
#pragma once

#include "korvo/knl/Clock.h"
#include "qel/runtime/Types.h"

struct zel_korvo_interfaces_ISeconds_Time {
    uint32_t secs;
    uint32_t nsecs;
};

struct zel_korvo_hal_SecondsClock_Module_State {
    uint32_t seconds;
    uint32_t c1;
    uint32_t c2;
    int32_t c1Inc;
    uint32_t count1;
    uint32_t count2;
    uint32_t ticks;
    zel_korvo_knl_Clock_Object clock;
};

extern "C" {
extern zel_korvo_hal_SecondsClock_Module_State zel_korvo_hal_SecondsClock_Module__state__V;

qel_Int zel_korvo_hal_SecondsClock_getTime__E(zel_korvo_interfaces_ISeconds_Time* ts);
qel_Int zel_korvo_hal_SecondsClock_Module_startup__E(qel_Int state);
void zel_korvo_hal_SecondsClock_increment__I(qel_UArg arg);

// Whether the clock module has finished its start-up (generated with the tables).
qel_Bool zel_korvo_knl_Clock_Module__startupDone__S(void);
}

#define zel_korvo_hal_Seconds_getTime__E zel_korvo_hal_SecondsClock_getTime__E
