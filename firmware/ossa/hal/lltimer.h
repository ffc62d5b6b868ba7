// The stack clock: a kernel clock function run every 100 ms in clock context. It counts stack
// uptime in seconds and 100 ms steps and wakes the scheduler with the timer event; it never
// takes the kernel lock. Readers see the counters with interrupts masked.
#pragma once

#include <cstdint>

#include "ossa/netctrl/stkevent.h"
#include "qel/runtime/Types.h"

extern "C" {
// Starts the clock at ctime seconds, bound to the scheduler's event; stops it. Task context.
void _llTimerInit(STKEVENT_Handle h, uint32_t ctime);
void _llTimerShutdown(void);
// The clock function (argument unused); does nothing while the clock is stopped.
void llTimerTick(qel_UArg arg);
// Uptime seconds; *pMSFrac (when given) gets the milliseconds within the second, at most 999.
uint32_t llTimerGetTime(uint32_t* pMSFrac);
// Uptime in milliseconds (wraps after about 49 days: compare differences).
uint32_t llTimerGetMs(void);
uint32_t llTimerGetStartTime(void);

// The hardware layer's serial and LED hooks: this system has neither.
uint32_t _llSerialInit(STKEVENT_Handle hEvent);
void _llSerialShutdown(void);
void _llUserLedInit(void);
void _llUserLedShutdown(void);
}
