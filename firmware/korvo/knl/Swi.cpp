// Software-interrupt scheduler.
//
// The ready queues are one array in priority order, so comparing queue addresses compares
// priorities (a NULL curQ is below them all). Every change of the queues, curSet, curQ, curSwi
// and curTrigger is made with IRQs masked; Swi functions and their hooks run unmasked. While
// Swis run the task scheduler is locked, so tasks readied by them switch in only when the
// outermost Swi run ends.
#include "korvo/knl/Swi.h"

#include "korvo/Korvo.h"
#include "korvo/family/xxx/Hwi.h"
#include "korvo/knl/Task.h"
#include "qel/runtime/Core.h"
#include "qel/runtime/Memory.h"
#include "vsoc/Cpu.h"

#define SWI_STATE zel_korvo_knl_Swi_Module__state__V
#define SWI_HOOKS zel_korvo_knl_Swi_hooks__A
#define SWI_NUM_HOOKS zel_korvo_knl_Swi_hooks__N

#define SWI_READY_Q(p) {{&SWI_STATE.readyQ[p].elem, &SWI_STATE.readyQ[p].elem}}

zel_korvo_knl_Swi_Module_State zel_korvo_knl_Swi_Module__state__V = {
    qel_TRUE,
    0,
    0,
    nullptr,
    nullptr,
    {SWI_READY_Q(0), SWI_READY_Q(1), SWI_READY_Q(2), SWI_READY_Q(3), SWI_READY_Q(4), SWI_READY_Q(5),
     SWI_READY_Q(6), SWI_READY_Q(7), SWI_READY_Q(8), SWI_READY_Q(9), SWI_READY_Q(10), SWI_READY_Q(11),
     SWI_READY_Q(12), SWI_READY_Q(13), SWI_READY_Q(14), SWI_READY_Q(15)},
    nullptr,   // no statically constructed Swis
};

static zel_korvo_knl_Queue_Handle highest_ready_queue(void)
{
    return &SWI_STATE.readyQ[31 - vsoc_clz(SWI_STATE.curSet)];
}

static bool queue_below(zel_korvo_knl_Queue_Handle a, zel_korvo_knl_Queue_Handle b)
{
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

static zel_korvo_knl_Swi_Handle take_next(zel_korvo_knl_Queue_Handle q)
{
    auto* swi = reinterpret_cast<zel_korvo_knl_Swi_Handle>(zel_korvo_knl_Queue_takeHead(q));
    if (zel_korvo_knl_Queue_empty__E(q)) SWI_STATE.curSet &= ~swi->mask;
    return swi;
}

// Runs the ready Swis ranking above the one that was running (if any), highest first; IRQs
// masked on entry and exit.
static void run_above(zel_korvo_knl_Queue_Handle curQ0)
{
    while (SWI_STATE.curSet != 0) {
        zel_korvo_knl_Queue_Handle maxQ = highest_ready_queue();
        if (!queue_below(curQ0, maxQ)) return;
        zel_korvo_knl_Swi_run__I(take_next(maxQ));
    }
}

static qel_runtime_Types_Link swiInstances = {&swiInstances, &swiInstances};

// Hook-context arrays come from the object heap: NULL, the default heap.
static const qel_runtime_IHeap_Handle kObjectHeap = nullptr;

static const zel_korvo_knl_Swi_Params kDefaultParams = {
    sizeof(zel_korvo_knl_Swi_Params),
    &kDefaultParams,
    nullptr,
    const_cast<qel_runtime_IInstance_Params*>(&kDefaultParams.__iprms),
    0,
    0,
    -1,   // priority: the highest
    0,
    {sizeof(qel_runtime_IInstance_Params), nullptr},
};

static const qel_runtime_Core_ObjDesc kSwiDesc =
    QEL_RUNTIME_CORE_OBJ_DESC(zel_korvo_knl_Swi_Object, qel_runtime_Core_NO_FXNTAB,
                              &swiInstances, &kDefaultParams);

static constexpr qel_runtime_Core_FinalizeFxn kFinalize =
    qel_runtime_Core_finalizeWithStatus<zel_korvo_knl_Swi_Object, zel_korvo_knl_Swi_Instance_finalize__E>;

static qel_UInt hook_contexts_size(void)
{
    return static_cast<qel_UInt>(SWI_NUM_HOOKS) * sizeof(qel_Ptr);
}

void zel_korvo_knl_Swi_Params__init__S(zel_korvo_knl_Swi_Params* params, const void* src, size_t size, size_t instSize)
{
    qel_runtime_Core_initParams(params, src, &kDefaultParams, size, instSize);
}

zel_korvo_knl_Swi_Handle zel_korvo_knl_Swi_create(zel_korvo_knl_Swi_FuncPtr fxn, const zel_korvo_knl_Swi_Params* params,
                                                  qel_runtime_Error_Block* eb)
{
    return qel_runtime_Core_create<zel_korvo_knl_Swi_Object>(
        &kSwiDesc, kFinalize, params, eb, [&](zel_korvo_knl_Swi_Object* swi, const zel_korvo_knl_Swi_Params* merged) {
            return zel_korvo_knl_Swi_Instance_init__E(swi, fxn, merged, eb);
        });
}

void zel_korvo_knl_Swi_delete(zel_korvo_knl_Swi_Handle* handle)
{
    qel_runtime_Core_delete(&kSwiDesc, kFinalize, handle, zel_korvo_knl_Swi_CREATED);
}

qel_Int zel_korvo_knl_Swi_Instance_init__E(zel_korvo_knl_Swi_Object* swi, zel_korvo_knl_Swi_FuncPtr fxn,
                                           const zel_korvo_knl_Swi_Params* params, qel_runtime_Error_Block* eb)
{
    zel_korvo_knl_Queue_selfLink(&swi->qElem);
    swi->fxn = fxn;
    swi->arg0 = params->arg0;
    swi->arg1 = params->arg1;
    qel_Int priority = params->priority == -1 ? zel_korvo_knl_Swi_numPriorities - 1 : params->priority;
    QEL_ASSERT(zel_korvo_knl_Swi_Module__id, priority >= 0 && priority < zel_korvo_knl_Swi_numPriorities,
               zel_korvo_knl_Swi_A_badPriority);
    swi->priority = static_cast<qel_UInt>(priority);
    swi->posted = qel_FALSE;
    swi->mask = 1u << priority;
    swi->trigger = swi->initTrigger = params->trigger;
    swi->readyQ = &SWI_STATE.readyQ[priority];
    if (SWI_NUM_HOOKS > 0) {
        swi->hookEnv = static_cast<qel_Ptr*>(qel_runtime_Memory_calloc__E(kObjectHeap, hook_contexts_size(), 0, eb));
        if (!swi->hookEnv) {
            swi->fxn = nullptr;
            return zel_korvo_knl_Swi_NO_HOOK_CONTEXTS;
        }
    }
    qel_Int r = zel_korvo_knl_Swi_postInit__I(swi, eb);
    return r != 0 ? r + 2 : zel_korvo_knl_Swi_CREATED;
}

qel_Int zel_korvo_knl_Swi_postInit__I(zel_korvo_knl_Swi_Object* swi, qel_runtime_Error_Block* eb)
{
    // Hook failures must be seen even by a caller that ignores errors.
    qel_runtime_Error_Block local;
    if (eb == &qel_runtime_Error_IgnoreBlock) {
        qel_runtime_Error_init__E(&local);
        eb = &local;
    }
    for (qel_Int i = 0; i < SWI_NUM_HOOKS; ++i) {
        swi->hookEnv[i] = nullptr;
        if (!SWI_HOOKS[i].createFxn) continue;
        SWI_HOOKS[i].createFxn(swi, eb);
        if (eb && qel_runtime_Error_check__E(eb)) {
            swi->fxn = nullptr;
            return i + 1;
        }
    }
    return 0;
}

void zel_korvo_knl_Swi_Instance_finalize__E(zel_korvo_knl_Swi_Object* swi, qel_Int status)
{
    if (status == zel_korvo_knl_Swi_NO_HOOK_CONTEXTS || SWI_NUM_HOOKS == 0) return;
    qel_Int sets = status == zel_korvo_knl_Swi_CREATED ? SWI_NUM_HOOKS : status - 2;
    for (qel_Int i = 0; i < sets; ++i) {
        if (SWI_HOOKS[i].deleteFxn) SWI_HOOKS[i].deleteFxn(swi);
    }
    qel_runtime_Memory_free__E(kObjectHeap, swi->hookEnv, hook_contexts_size());
}

qel_Int zel_korvo_knl_Swi_Module_startup__E(qel_Int)
{
    for (qel_Int i = 0; i < SWI_NUM_HOOKS; ++i) {
        if (SWI_HOOKS[i].registerFxn) SWI_HOOKS[i].registerFxn(i);
    }
    for (qel_Int i = 0; i < zel_korvo_knl_Swi_Object__count__C; ++i)
        zel_korvo_knl_Swi_postInit__I(&zel_korvo_knl_Swi_Object__table__V[i], nullptr);
    return -1;
}

void zel_korvo_knl_Swi_post__E(zel_korvo_knl_Swi_Handle swi)
{
    uint32_t hwiKey = vsoc_irq_disable();
    if (swi->posted) {
        vsoc_irq_restore(hwiKey);
        return;
    }
    swi->posted = qel_TRUE;
    qel_Bool key = SWI_STATE.locked;
    SWI_STATE.locked = qel_TRUE;
    zel_korvo_knl_Queue_append(swi->readyQ, &swi->qElem);
    SWI_STATE.curSet |= swi->mask;
    vsoc_irq_restore(hwiKey);
    for (qel_Int i = 0; i < SWI_NUM_HOOKS; ++i) {
        if (SWI_HOOKS[i].readyFxn) SWI_HOOKS[i].readyFxn(swi);
    }
    if (!key) zel_korvo_knl_Swi_schedule__I();
}

void zel_korvo_knl_Swi_schedule__I(void)
{
    zel_korvo_knl_Queue_Handle curQ = SWI_STATE.curQ;
    uint32_t hwiKey = vsoc_irq_disable();
    if (!queue_below(curQ, highest_ready_queue())) {
        // A Swi of equal or higher priority is running: the new one waits for it.
        SWI_STATE.locked = qel_FALSE;
        vsoc_irq_restore(hwiKey);
        return;
    }
    qel_UInt taskKey = zel_korvo_knl_Task_disable__E();
    zel_korvo_family_xxx_Hwi_switchAndRunFunc(zel_korvo_knl_Swi_runLoop__I);
    SWI_STATE.locked = qel_FALSE;
    vsoc_irq_restore(hwiKey);
    zel_korvo_knl_Task_restore__E(taskKey);
}

// The scheduler has seen a Swi above the running one ready; the loop stops as soon as nothing
// above the running one is.
void zel_korvo_knl_Swi_runLoop__I(void)
{
    run_above(SWI_STATE.curQ);
}

void zel_korvo_knl_Swi_run__I(zel_korvo_knl_Swi_Handle swi)
{
    qel_UInt savedTrigger = SWI_STATE.curTrigger;
    zel_korvo_knl_Swi_Handle savedSwi = SWI_STATE.curSwi;
    zel_korvo_knl_Queue_Handle savedQ = SWI_STATE.curQ;
    zel_korvo_Korvo_ThreadType savedType = zel_korvo_Korvo_setThreadType__E(zel_korvo_Korvo_ThreadType_Swi);

    swi->posted = qel_FALSE;
    SWI_STATE.curTrigger = swi->trigger;
    swi->trigger = swi->initTrigger;
    SWI_STATE.curSwi = swi;
    SWI_STATE.curQ = swi->readyQ;
    // Unlocked while the function runs, so a post it makes (or an interrupt's) can pre-empt it.
    SWI_STATE.locked = qel_FALSE;

    vsoc_irq_enable();
    for (qel_Int i = 0; i < SWI_NUM_HOOKS; ++i) {
        if (SWI_HOOKS[i].beginFxn) SWI_HOOKS[i].beginFxn(swi);
    }
    swi->fxn(swi->arg0, swi->arg1);
    for (qel_Int i = 0; i < SWI_NUM_HOOKS; ++i) {
        if (SWI_HOOKS[i].endFxn) SWI_HOOKS[i].endFxn(swi);
    }
    vsoc_irq_disable();

    SWI_STATE.locked = qel_TRUE;
    SWI_STATE.curQ = savedQ;
    SWI_STATE.curSwi = savedSwi;
    zel_korvo_Korvo_setThreadType__E(savedType);
    SWI_STATE.curTrigger = savedTrigger;
}

void zel_korvo_knl_Swi_restore__E(qel_UInt key)
{
    if (key) return;
    uint32_t hwiKey = vsoc_irq_disable();
    if (SWI_STATE.curSet != 0) {
        vsoc_irq_restore(hwiKey);
        zel_korvo_knl_Swi_schedule__I();
    } else {
        SWI_STATE.locked = qel_FALSE;
        vsoc_irq_restore(hwiKey);
    }
    zel_korvo_knl_Task_restore__E(zel_korvo_knl_Task_disable__E());
}

// The interrupt exit's part when Swis are posted.
void zel_korvo_knl_Swi_runPostedHwi__I(void)
{
    vsoc_irq_enable();   // a pending interrupt is taken here
    vsoc_irq_disable();
    run_above(SWI_STATE.curQ);
}

void zel_korvo_knl_Swi_startup__E(void)
{
    zel_korvo_knl_Swi_restore__E(qel_FALSE);
}
