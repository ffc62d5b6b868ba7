// Task lifecycle: creation with its unwinding, set-up of static tasks, exit, deletion (by
// the creator, or by the idle task for exited created tasks), priority changes, hook
// contexts and the vital-task count that ends the program with its last vital task.
//
// Creation takes, in order, the stack, the hook contexts and the create hooks' work; its
// status says how far it got, and finalize undoes exactly that much. The hooks run outside
// the task module's own lock; queue changes follow the scheduler's order: lock, then IRQs.
#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/family/arm/TaskSupport.h"
#include "korvo/knl/Task.h"
#include "qel/runtime/Core.h"
#include "qel/runtime/Memory.h"
#include "vsoc/Cpu.h"

#define TASK_STATE zel_korvo_knl_Task_Module__state__V

static qel_runtime_Types_Link taskInstances = {&taskInstances, &taskInstances};

// Hook-context arrays come from the object heap: NULL, the default heap.
static const qel_runtime_IHeap_Handle kObjectHeap = nullptr;

static const zel_korvo_knl_Task_Params kDefaultParams = {
    sizeof(zel_korvo_knl_Task_Params),
    &kDefaultParams,
    nullptr,
    const_cast<qel_runtime_IInstance_Params*>(&kDefaultParams.__iprms),
    0,
    0,
    1,         // priority
    nullptr,   // stack: allocate one
    0,         // stackSize: the default
    nullptr,   // stackHeap: the default stack heap
    nullptr,
    qel_TRUE,   // vital
    {sizeof(qel_runtime_IInstance_Params), nullptr},
};

static const qel_runtime_Core_ObjDesc kTaskDesc =
    QEL_RUNTIME_CORE_OBJ_DESC(zel_korvo_knl_Task_Object, qel_runtime_Core_NO_FXNTAB,
                              &taskInstances, &kDefaultParams);

static const zel_korvo_knl_Task_HookSet& hook_set(qel_Int i)
{
    return zel_korvo_knl_Task_hooks__A[i];
}

static qel_UInt hook_contexts_size(void)
{
    return static_cast<qel_UInt>(zel_korvo_knl_Task_hooks__N) * sizeof(qel_Ptr);
}

static void fatal_task_error(qel_Int line, qel_runtime_Error_Id id, qel_UArg a1, qel_UArg a2)
{
    qel_runtime_Error_raiseX__E(nullptr, zel_korvo_knl_Task_Module__id, nullptr, line, id, a1, a2);
}

static void count_vital_task(zel_korvo_knl_Task_Handle task)
{
    if (!task->vitalTaskFlag) return;
    qel_UInt key = vsoc_irq_disable();
    ++TASK_STATE.vitalTasks;
    vsoc_irq_restore(key);
}

// A vital task that exits or is deleted: the last one ends the program with status 0.
static void count_vital_task_gone(zel_korvo_knl_Task_Handle task)
{
    if (!task->vitalTaskFlag) return;
    qel_UInt key = vsoc_irq_disable();
    if (--TASK_STATE.vitalTasks == 0) zel_korvo_Korvo_exit__E(0);
    vsoc_irq_restore(key);
}

void zel_korvo_knl_Task_Params__init__S(zel_korvo_knl_Task_Params* params, const void* src, size_t size,
                                        size_t instSize)
{
    qel_runtime_Core_initParams(params, src, &kDefaultParams, size, instSize);
}

static constexpr qel_runtime_Core_FinalizeFxn kFinalize =
    qel_runtime_Core_finalizeWithStatus<zel_korvo_knl_Task_Object, zel_korvo_knl_Task_Instance_finalize__E>;

zel_korvo_knl_Task_Handle zel_korvo_knl_Task_create(zel_korvo_knl_Task_FuncPtr fxn,
                                                    const zel_korvo_knl_Task_Params* params,
                                                    qel_runtime_Error_Block* eb)
{
    return qel_runtime_Core_create<zel_korvo_knl_Task_Object>(
        &kTaskDesc, kFinalize, params, eb, [&](zel_korvo_knl_Task_Object* task, const zel_korvo_knl_Task_Params* merged) {
            return zel_korvo_knl_Task_Instance_init__E(task, fxn, merged, eb);
        });
}

void zel_korvo_knl_Task_delete(zel_korvo_knl_Task_Handle* handle)
{
    qel_runtime_Core_delete(&kTaskDesc, kFinalize, handle, zel_korvo_knl_Task_CREATED);
}

zel_korvo_knl_Task_Handle zel_korvo_knl_Task_Object__first__S(void)
{
    return static_cast<zel_korvo_knl_Task_Handle>(qel_runtime_Core_firstObject(&kTaskDesc));
}

zel_korvo_knl_Task_Handle zel_korvo_knl_Task_Object__next__S(zel_korvo_knl_Task_Handle task)
{
    return static_cast<zel_korvo_knl_Task_Handle>(qel_runtime_Core_nextObject(&kTaskDesc, task));
}

static bool created_at_run_time(zel_korvo_knl_Task_Handle task)
{
    for (zel_korvo_knl_Task_Handle t = zel_korvo_knl_Task_Object__first__S(); t; t = zel_korvo_knl_Task_Object__next__S(t)) {
        if (t == task) return true;
    }
    return false;
}

qel_Int zel_korvo_knl_Task_postInit__I(zel_korvo_knl_Task_Object* task, qel_runtime_Error_Block* eb)
{
    // A stack too small for the initial frame fails before a byte of it is written.
    if (task->stackSize < zel_korvo_knl_Task_SupportProxy_frameSize) {
        QEL_RAISE(eb, zel_korvo_knl_Task_Module__id, zel_korvo_knl_Task_E_stackOverflow, task, 0);
        return zel_korvo_knl_Task_NO_INITIAL_FRAME - 2;   // creation adds 2 to set-up failures
    }
    task->context = zel_korvo_knl_Task_SupportProxy_start__E(task, zel_korvo_knl_Task_enter__I,
                                                             zel_korvo_knl_Task_exit__E, eb);
    task->mode = zel_korvo_knl_Task_Mode_READY;
    task->pendElem = nullptr;

    // Hook failures must be seen even by a caller that ignores errors.
    qel_runtime_Error_Block local;
    if (eb == &qel_runtime_Error_IgnoreBlock) {
        local.unused = 0;
        qel_runtime_Error_init__E(&local);
        eb = &local;
    }
    for (qel_Int i = 0; i < zel_korvo_knl_Task_hooks__N; ++i) {
        task->hookEnv[i] = nullptr;
        if (!hook_set(i).createFxn) continue;
        hook_set(i).createFxn(task, eb);
        if (qel_runtime_Error_check__E(eb)) return 2 + i;
    }

    if (task->priority == -1) {
        task->mask = 0;
        task->readyQ = &TASK_STATE.inactiveQ;
        zel_korvo_knl_Queue_put__E(task->readyQ, &task->qElem);
    } else {
        task->mask = 1u << task->priority;
        task->readyQ = &TASK_STATE.readyQ[task->priority];
        qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
        qel_UInt hwiKey = vsoc_irq_disable();
        zel_korvo_knl_Task_unblockI__E(task, hwiKey);
        vsoc_irq_restore(hwiKey);
        zel_korvo_knl_Task_restore__E(tskKey);
    }
    return 0;
}

qel_Int zel_korvo_knl_Task_Instance_init__E(zel_korvo_knl_Task_Object* task, zel_korvo_knl_Task_FuncPtr fxn,
                                            const zel_korvo_knl_Task_Params* params, qel_runtime_Error_Block* eb)
{
    zel_korvo_Korvo_ThreadType type = zel_korvo_Korvo_getThreadType__E();
    QEL_ASSERT(zel_korvo_knl_Task_Module__id,
               type != zel_korvo_Korvo_ThreadType_Hwi && type != zel_korvo_Korvo_ThreadType_Swi,
               zel_korvo_knl_Task_A_badThreadType);
    QEL_ASSERT(zel_korvo_knl_Task_Module__id, zel_korvo_knl_Task_validCreatedPriority__I(params->priority), zel_korvo_knl_Task_A_badPriority);

    task->priority = params->priority;
    task->stackHeap = params->stackHeap ? params->stackHeap : zel_korvo_knl_Task_defaultStackHeap__C;
    qel_UInt size = params->stackSize ? params->stackSize : zel_korvo_knl_Task_defaultStackSize__C;
    const qel_UInt align = zel_korvo_knl_Task_SupportProxy_getStackAlignment__E();

    if (!params->stack) {
        // A size that cannot be rounded up stays too large for any heap and fails there.
        size = size > 0xFFFFFFFFu - (align - 1) ? ~(align - 1) : (size + align - 1) & ~(align - 1);
        task->stackSize = size;
        task->stack = qel_runtime_Memory_alloc__E(static_cast<qel_runtime_IHeap_Handle>(task->stackHeap), size,
                                                  align, eb);
        if (!task->stack) return zel_korvo_knl_Task_NO_STACK;
    } else {
        const qel_UArg p = reinterpret_cast<qel_UArg>(params->stack);
        const qel_UArg start = (p + align - 1) & ~qel_UArg(align - 1);
        task->stack = reinterpret_cast<qel_Ptr>(start);
        // Less than the alignment skips leaves no stack at all (and none for the frame).
        const qel_UArg end = p + size;
        task->stackSize = end > start ? static_cast<qel_UInt>((end - start) & ~qel_UArg(align - 1)) : 0;
        task->stackHeap = zel_korvo_knl_Task_STACK_SUPPLIED;
    }

    task->fxn = fxn;
    task->arg0 = params->arg0;
    task->arg1 = params->arg1;
    task->env = params->env;
    task->vitalTaskFlag = params->vitalTaskFlag;
    count_vital_task(task);

    if (zel_korvo_knl_Task_hooks__N > 0) {
        task->hookEnv = static_cast<qel_Ptr*>(qel_runtime_Memory_calloc__E(kObjectHeap, hook_contexts_size(), 0, eb));
        if (!task->hookEnv) return zel_korvo_knl_Task_NO_HOOK_CONTEXTS;
    }
    qel_Int status = zel_korvo_knl_Task_postInit__I(task, eb);
    return status == 0 ? zel_korvo_knl_Task_CREATED : status + 2;
}

// Readied but not yet run since its wait ended: its timeout is still queued, and what a
// hand-over gave it goes back to the giver (the next waiter, or the giver's own count).
static void end_readied_wait(zel_korvo_knl_Task_PendElem* wait)
{
    if (wait->clockHandle)
        zel_korvo_knl_Queue_unlink(reinterpret_cast<zel_korvo_knl_Queue_Elem*>(wait->clockHandle));
    if (wait->qElem.next == &wait->qElem) return;   // readied by its timeout
    const auto* how = reinterpret_cast<const zel_korvo_knl_Task_HandOver*>(wait->qElem.next);
    how->giveBack(wait->qElem.prev);
}

// Takes a task that is not running off whatever queue holds it (deletion of a created task).
static void unlink_for_deletion(zel_korvo_knl_Task_Object* task)
{
    qel_UInt hwiKey = vsoc_irq_disable();
    switch (task->mode) {
    case zel_korvo_knl_Task_Mode_READY:
        zel_korvo_knl_Queue_unlink(&task->qElem);
        if (zel_korvo_knl_Queue_empty__E(task->readyQ)) TASK_STATE.curSet &= ~task->mask;
        if (task->pendElem) end_readied_wait(task->pendElem);
        break;
    case zel_korvo_knl_Task_Mode_BLOCKED:
        QEL_ASSERT(zel_korvo_knl_Task_Module__id, task->pendElem != nullptr, zel_korvo_knl_Task_A_noPendElem);
        zel_korvo_knl_Queue_unlink(&task->pendElem->qElem);
        if (task->pendElem->clockHandle)
            zel_korvo_knl_Queue_unlink(reinterpret_cast<zel_korvo_knl_Queue_Elem*>(task->pendElem->clockHandle));
        break;
    default:
        break;
    }
    if (task->mode == zel_korvo_knl_Task_Mode_TERMINATED) {
        zel_korvo_knl_Queue_unlink(&task->qElem);   // a self-linked task is unaffected
    } else {
        count_vital_task_gone(task);
    }
    vsoc_irq_restore(hwiKey);
}

void zel_korvo_knl_Task_Instance_finalize__E(zel_korvo_knl_Task_Object* task, qel_Int status)
{
    if (status == zel_korvo_knl_Task_CREATED) {
        qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
        if (task->mode == zel_korvo_knl_Task_Mode_TERMINATED && task->readyQ == &TASK_STATE.terminatedQ)
            fatal_task_error(__LINE__, zel_korvo_knl_Task_E_deleteNotAllowed, reinterpret_cast<qel_UArg>(task), 0);
        QEL_ASSERT(zel_korvo_knl_Task_Module__id, zel_korvo_knl_Task_getMode__E(task) != zel_korvo_knl_Task_Mode_RUNNING,
                   zel_korvo_knl_Task_A_badTaskState);
        zel_korvo_Korvo_ThreadType type = zel_korvo_Korvo_getThreadType__E();
        QEL_ASSERT(zel_korvo_knl_Task_Module__id,
                   type == zel_korvo_Korvo_ThreadType_Task || type == zel_korvo_Korvo_ThreadType_Main,
                   zel_korvo_knl_Task_A_badThreadType);
        unlink_for_deletion(task);
        zel_korvo_knl_Task_restore__E(tskKey);
        vsoc_stack_forget(task->stack, task->stackSize);   // frames of a task deleted as it waited
    }
    if (status == zel_korvo_knl_Task_NO_STACK) return;
    // A failed creation of a vital task gives its count back.
    if (status != zel_korvo_knl_Task_CREATED && task->vitalTaskFlag) {
        qel_UInt key = vsoc_irq_disable();
        --TASK_STATE.vitalTasks;
        vsoc_irq_restore(key);
    }

    if (task->stackHeap != zel_korvo_knl_Task_STACK_SUPPLIED)
        qel_runtime_Memory_free__E(static_cast<qel_runtime_IHeap_Handle>(task->stackHeap), task->stack, task->stackSize);
    if (status == zel_korvo_knl_Task_NO_HOOK_CONTEXTS) return;

    const qel_Int hooksDone = status == zel_korvo_knl_Task_CREATED ? zel_korvo_knl_Task_hooks__N
                                                                   : status - zel_korvo_knl_Task_CREATE_HOOK_FAILED;
    for (qel_Int i = 0; i < hooksDone; ++i) {
        if (hook_set(i).deleteFxn) hook_set(i).deleteFxn(task);
    }
    if (task->hookEnv) qel_runtime_Memory_free__E(kObjectHeap, task->hookEnv, hook_contexts_size());
}

qel_Int zel_korvo_knl_Task_Module_startup__E(qel_Int)
{
    for (qel_Int i = 0; i < zel_korvo_knl_Task_hooks__N; ++i) {
        if (hook_set(i).registerFxn) hook_set(i).registerFxn(i);
    }
    // No error block: a failing create hook here is fatal.
    for (qel_Int i = 0; i < zel_korvo_knl_Task_Object__count__C; ++i)
        (void)zel_korvo_knl_Task_postInit__I(&zel_korvo_knl_Task_Object__table__V[i], nullptr);
    return -1;
}

void zel_korvo_knl_Task_exit__E(void)
{
    // A task that ends holding the Swi lock or the task lock gives both back first (Swis posted
    // meanwhile run, a switch may happen): the exit's own restore must be the outermost, the
    // one that switches away for good.
    if (zel_korvo_knl_Swi_Module__state__V.locked) zel_korvo_knl_Swi_restore__E(qel_FALSE);
    if (TASK_STATE.locked) zel_korvo_knl_Task_restore__E(qel_FALSE);

    zel_korvo_knl_Task_Handle self = TASK_STATE.curTask;
    for (qel_Int i = 0; i < zel_korvo_knl_Task_hooks__N; ++i) {
        if (hook_set(i).exitFxn) hook_set(i).exitFxn(self);
    }

    qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
    qel_UInt hwiKey = vsoc_irq_disable();
    zel_korvo_knl_Task_blockI__E(self);
    self->mode = zel_korvo_knl_Task_Mode_TERMINATED;
    count_vital_task_gone(self);
    vsoc_irq_restore(hwiKey);
    zel_korvo_knl_Queue_selfLink(&self->qElem);

    // Created tasks wait on the terminated queue for the idle task; the others stay alone.
    if (zel_korvo_knl_Task_deleteTerminatedTasks__C && created_at_run_time(self)) {
        self->readyQ = &TASK_STATE.terminatedQ;
        zel_korvo_knl_Queue_put__E(&TASK_STATE.terminatedQ, &self->qElem);
    }
    zel_korvo_knl_Task_restore__E(tskKey);
    __builtin_unreachable();
}

void zel_korvo_knl_Task_deleteTerminatedTasksFunc__I(void)
{
    qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
    qel_UInt hwiKey = vsoc_irq_disable();
    if (!zel_korvo_knl_Queue_empty__E(&TASK_STATE.terminatedQ)) {
        auto* task = reinterpret_cast<zel_korvo_knl_Task_Handle>(zel_korvo_knl_Queue_head(&TASK_STATE.terminatedQ));
        vsoc_irq_restore(hwiKey);
        task->readyQ = nullptr;   // exempts it from the rule against deleting waiting tasks
        zel_korvo_knl_Task_delete(&task);
    } else {
        vsoc_irq_restore(hwiKey);
    }
    zel_korvo_knl_Task_restore__E(tskKey);
}

void zel_korvo_knl_Task_setHookContext__E(zel_korvo_knl_Task_Handle task, qel_Int id, qel_Ptr context)
{
    task->hookEnv[id] = context;
}
