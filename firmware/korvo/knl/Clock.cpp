// Clock module: the tick, the clock Swi's work, clock objects and timeout elements.
//
// clockQ changes only with IRQs masked: appends at the tail (from any context) and unlinks
// (from tasks and main only). The work function walks it with IRQs enabled; that is safe
// because nothing is unlinked while the clock Swi (the highest Swi) runs, an append only links
// at the tail, and the walk takes each element's successor before calling its function.
#include "korvo/knl/Clock.h"

#include "korvo/Korvo.h"
#include "korvo/timers/ovtimer/Timer.h"
#include "qel/runtime/Core.h"
#include "vsoc/Cpu.h"

#define CLOCK_STATE zel_korvo_knl_Clock_Module__state__V

static void assert_not_interrupt_context(void)
{
    zel_korvo_Korvo_ThreadType type = zel_korvo_Korvo_getThreadType__E();
    QEL_ASSERT(zel_korvo_knl_Clock_Module__id,
               type != zel_korvo_Korvo_ThreadType_Hwi && type != zel_korvo_Korvo_ThreadType_Swi,
               zel_korvo_knl_Clock_A_badThreadType);
}

// IRQs masked by the caller.
static void arm(zel_korvo_knl_Clock_Object* clock)
{
    clock->currTimeout = CLOCK_STATE.ticks + clock->timeout;
    clock->active = qel_TRUE;
}

static qel_runtime_Types_Link clockInstances = {&clockInstances, &clockInstances};

static const zel_korvo_knl_Clock_Params kDefaultParams = {
    sizeof(zel_korvo_knl_Clock_Params),
    &kDefaultParams,
    nullptr,
    const_cast<qel_runtime_IInstance_Params*>(&kDefaultParams.__iprms),
    qel_FALSE,   // startFlag: created unarmed
    0,
    0,
    {sizeof(qel_runtime_IInstance_Params), nullptr},
};

static const qel_runtime_Core_ObjDesc kClockDesc =
    QEL_RUNTIME_CORE_OBJ_DESC(zel_korvo_knl_Clock_Object, qel_runtime_Core_NO_FXNTAB,
                              &clockInstances, &kDefaultParams);

static constexpr qel_runtime_Core_FinalizeFxn kFinalize =
    qel_runtime_Core_finalizePlain<zel_korvo_knl_Clock_Object, zel_korvo_knl_Clock_Instance_finalize__E>;

void zel_korvo_knl_Clock_Params__init__S(zel_korvo_knl_Clock_Params* params, const void* src, size_t size,
                                         size_t instSize)
{
    qel_runtime_Core_initParams(params, src, &kDefaultParams, size, instSize);
}

zel_korvo_knl_Clock_Handle zel_korvo_knl_Clock_create(zel_korvo_knl_Clock_FuncPtr fxn, uint32_t timeout,
                                                      const zel_korvo_knl_Clock_Params* params,
                                                      qel_runtime_Error_Block* eb)
{
    return qel_runtime_Core_create<zel_korvo_knl_Clock_Object>(
        &kClockDesc, kFinalize, params, eb, [&](zel_korvo_knl_Clock_Object* clock, const zel_korvo_knl_Clock_Params* merged) {
            zel_korvo_knl_Clock_Instance_init__E(clock, fxn, timeout, merged);
            return 0;
        });
}

void zel_korvo_knl_Clock_delete(zel_korvo_knl_Clock_Handle* handle)
{
    qel_runtime_Core_delete(&kClockDesc, kFinalize, handle, -1);
}

void zel_korvo_knl_Clock_Instance_init__E(zel_korvo_knl_Clock_Object* clock, zel_korvo_knl_Clock_FuncPtr fxn,
                                          uint32_t timeout, const zel_korvo_knl_Clock_Params* params)
{
    assert_not_interrupt_context();
    clock->timeout = timeout;
    clock->period = params->period;
    clock->fxn = fxn;
    clock->active = qel_FALSE;
    clock->arg = params->arg;
    uint32_t key = vsoc_irq_disable();
    zel_korvo_knl_Queue_append(&CLOCK_STATE.clockQ, &clock->elem);
    vsoc_irq_restore(key);
    if (params->startFlag) zel_korvo_knl_Clock_start__E(clock);
}

void zel_korvo_knl_Clock_Instance_finalize__E(zel_korvo_knl_Clock_Object* clock)
{
    assert_not_interrupt_context();
    uint32_t key = vsoc_irq_disable();
    zel_korvo_knl_Queue_unlink(&clock->elem);
    vsoc_irq_restore(key);
}

void zel_korvo_knl_Clock_start__E(zel_korvo_knl_Clock_Handle clock)
{
    uint32_t key = vsoc_irq_disable();
    arm(clock);
    vsoc_irq_restore(key);
}

void zel_korvo_knl_Clock_stop__E(zel_korvo_knl_Clock_Handle clock)
{
    clock->active = qel_FALSE;
}

void zel_korvo_knl_Clock_setPeriod__E(zel_korvo_knl_Clock_Handle clock, uint32_t period)
{
    clock->period = period;
}

void zel_korvo_knl_Clock_setTimeout__E(zel_korvo_knl_Clock_Handle clock, uint32_t timeout)
{
    clock->timeout = timeout;
}

void zel_korvo_knl_Clock_armTimeoutElem(zel_korvo_knl_Clock_Object* elem)
{
    zel_korvo_knl_Queue_append(&CLOCK_STATE.clockQ, &elem->elem);
    arm(elem);
}

void zel_korvo_knl_Clock_logTick__E(void) {}

void zel_korvo_knl_Clock_doTick__I(qel_UArg)
{
    CLOCK_STATE.ticks = CLOCK_STATE.ticks + 1;
    zel_korvo_knl_Clock_logTick__E();
    if (zel_korvo_knl_Queue_empty__E(&CLOCK_STATE.clockQ)) return;
    ++CLOCK_STATE.swiCount;
    zel_korvo_knl_Swi_post__E(CLOCK_STATE.swi);
}

// Fires every armed clock due at tick t. A periodic clock is reloaded from its previous expiry
// before its function runs, so it does not drift and a function that stops it ends the series.
static void process_tick(uint32_t t)
{
    zel_korvo_knl_Queue_Elem* end = zel_korvo_knl_Queue_sentinel(&CLOCK_STATE.clockQ);
    for (zel_korvo_knl_Queue_Elem* e = zel_korvo_knl_Queue_head(&CLOCK_STATE.clockQ); e != end;) {
        auto* clock = reinterpret_cast<zel_korvo_knl_Clock_Object*>(e);
        e = zel_korvo_knl_Queue_next(e);
        if (clock->active != qel_TRUE || clock->currTimeout != t) continue;
        if (clock->period == 0)
            clock->active = qel_FALSE;
        else
            clock->currTimeout += clock->period;
        clock->fxn(clock->arg);
    }
}

void zel_korvo_knl_Clock_workFunc__E(qel_UArg, qel_UArg)
{
    uint32_t key = vsoc_irq_disable();
    uint32_t ticks = CLOCK_STATE.ticks;
    qel_UInt n = CLOCK_STATE.swiCount;
    CLOCK_STATE.swiCount = 0;
    vsoc_irq_restore(key);
    for (uint32_t t = ticks - n; n > 0; --n) process_tick(++t);
}

qel_Int zel_korvo_knl_Clock_Module_startup__E(qel_Int)
{
    if (!zel_korvo_timers_ovtimer_Timer_Module__startupDone__S()) return 0;
    CLOCK_STATE.maxSkippable = zel_korvo_timers_ovtimer_Timer_getMaxTicks__E(CLOCK_STATE.timer);
    return -1;
}
