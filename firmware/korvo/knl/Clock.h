// Clock: the kernel's tick count and everything that waits for time.
//
// The tick interrupt only counts the tick and posts the clock Swi (priority 15); clock
// functions and the timeouts of waiting operations run in that Swi, with interrupts enabled.
// Every clock object and every armed timeout element sits on one queue, scanned once per
// processed tick; ticks the Swi could not process in time are replayed one by one, so no
// expiry is lost. Create and delete only from a task or main; start, stop, setPeriod and
// setTimeout from anywhere, also from clock functions.
#pragma once

#include "korvo/knl/Queue.h"
#include "korvo/knl/Swi.h"
#include "qel/runtime/Types.h"

typedef void (*zel_korvo_knl_Clock_FuncPtr)(qel_UArg arg);

struct zel_korvo_knl_Clock_Object {
    zel_korvo_knl_Queue_Elem elem;
    uint32_t timeout;
    uint32_t currTimeout;
    uint32_t period;
    volatile qel_Bool active;
    zel_korvo_knl_Clock_FuncPtr fxn;
    qel_UArg arg;
};
typedef zel_korvo_knl_Clock_Object* zel_korvo_knl_Clock_Handle;
static_assert(offsetof(zel_korvo_knl_Clock_Object, elem) == 0);

// Creation parameters. Fill with zel_korvo_knl_Clock_Params__init__S first.
struct zel_korvo_knl_Clock_Params {
    size_t __size;
    const void* __self;
    const void* __fxns;
    qel_runtime_IInstance_Params* instance;
    qel_Bool startFlag;
    uint32_t period;
    qel_UArg arg;
    qel_runtime_IInstance_Params __iprms;
};

enum : qel_runtime_Types_ModuleId { zel_korvo_knl_Clock_Module__id = 0x801A };
enum : uint32_t { zel_korvo_knl_Clock_A_badThreadType = 0x02B80010 };

struct zel_korvo_timers_ovtimer_Timer_Object;

// The tick-suppression fields are kept for the layout; a periodic tick never uses them.
struct zel_korvo_knl_Clock_Module_State {
    volatile uint32_t ticks;
    qel_UInt swiCount;
    zel_korvo_timers_ovtimer_Timer_Object* timer;
    zel_korvo_knl_Swi_Handle swi;
    volatile qel_UInt numTickSkip;
    uint32_t nextScheduledTick;
    uint32_t maxSkippable;
    qel_Bool inWorkFunc;
    qel_Bool startDuringWorkFunc;
    qel_Bool ticking;
    zel_korvo_knl_Queue_Object clockQ;
};

constexpr uint32_t zel_korvo_knl_Clock_tickPeriod__C = 1000;   // microseconds per tick

extern "C" {
extern zel_korvo_knl_Clock_Module_State zel_korvo_knl_Clock_Module__state__V;

void zel_korvo_knl_Clock_Params__init__S(zel_korvo_knl_Clock_Params* params, const void* src = nullptr,
                                         size_t size = sizeof(zel_korvo_knl_Clock_Params),
                                         size_t instSize = sizeof(qel_runtime_IInstance_Params));
void zel_korvo_knl_Clock_Instance_init__E(zel_korvo_knl_Clock_Object* clock, zel_korvo_knl_Clock_FuncPtr fxn,
                                          uint32_t timeout, const zel_korvo_knl_Clock_Params* params);
void zel_korvo_knl_Clock_Instance_finalize__E(zel_korvo_knl_Clock_Object* clock);
// NULL only when there is no memory (the error is in eb).
zel_korvo_knl_Clock_Handle zel_korvo_knl_Clock_create(zel_korvo_knl_Clock_FuncPtr fxn, uint32_t timeout,
                                                      const zel_korvo_knl_Clock_Params* params,
                                                      qel_runtime_Error_Block* eb);
void zel_korvo_knl_Clock_delete(zel_korvo_knl_Clock_Handle* handle);

void zel_korvo_knl_Clock_start__E(zel_korvo_knl_Clock_Handle clock);
void zel_korvo_knl_Clock_stop__E(zel_korvo_knl_Clock_Handle clock);
void zel_korvo_knl_Clock_setPeriod__E(zel_korvo_knl_Clock_Handle clock, uint32_t period);
void zel_korvo_knl_Clock_setTimeout__E(zel_korvo_knl_Clock_Handle clock, uint32_t timeout);

void zel_korvo_knl_Clock_doTick__I(qel_UArg arg);
void zel_korvo_knl_Clock_workFunc__E(qel_UArg arg0, qel_UArg arg1);
void zel_korvo_knl_Clock_logTick__E(void);
qel_Int zel_korvo_knl_Clock_Module_startup__E(qel_Int state);

// Timeout elements of waiting operations: a clock object in the waiter's stack frame, put on
// the queue and armed with IRQs masked by the caller; the waiter unlinks it once it runs again.
void zel_korvo_knl_Clock_armTimeoutElem(zel_korvo_knl_Clock_Object* elem);
}
