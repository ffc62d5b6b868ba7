// Task lifecycle: set-up of static and constructed tasks, exit, hook contexts, the stack check
// made at every switch, and the vital-task count that ends the program with its last task.
#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/family/arm/TaskSupport.h"
#include "korvo/knl/Task.h"
#include "vsoc/Cpu.h"

#define TASK_STATE zel_korvo_knl_Task_Module__state__V

static void raise_task_error(qel_runtime_Error_Id id, qel_UArg a1, qel_UArg a2, qel_Int line)
{
    qel_runtime_Error_raiseX__E(nullptr, zel_korvo_knl_Task_Module__id, __FILE__, line, id, a1, a2);
}

void zel_korvo_knl_Task_Params__init__S(zel_korvo_knl_Task_Params* params)
{
    *params = zel_korvo_knl_Task_Params{};
    params->priority = 1;
    params->vitalTaskFlag = qel_TRUE;
}

static void count_vital_task_gone(zel_korvo_knl_Task_Handle task)
{
    if (!task->vitalTaskFlag) return;
    if (--TASK_STATE.vitalTasks == 0) zel_korvo_Korvo_exit__E(0);
}

qel_Int zel_korvo_knl_Task_postInit__I(zel_korvo_knl_Task_Object* task, qel_runtime_Error_Block* eb)
{
    task->context = zel_korvo_knl_Task_SupportProxy_start__E(task, zel_korvo_knl_Task_enter__I,
                                                             zel_korvo_knl_Task_exit__E, eb);
    task->mode = zel_korvo_knl_Task_Mode_READY;
    task->pendElem = nullptr;

    // Hook failures must be seen even by a caller that ignores errors.
    qel_runtime_Error_Block local;
    if (eb == &qel_runtime_Error_IgnoreBlock) {
        qel_runtime_Error_init__E(&local);
        eb = &local;
    }
    for (qel_Int i = 0; i < zel_korvo_knl_Task_hooks__N; ++i) {
        task->hookEnv[i] = nullptr;
        if (zel_korvo_knl_Task_hooks__A[i].createFxn) {
            zel_korvo_knl_Task_hooks__A[i].createFxn(task, eb);
            if (eb && qel_runtime_Error_check__E(eb)) return 2 + i;
        }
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

qel_Int zel_korvo_knl_Task_Instance_init__E(zel_korvo_knl_Task_Object* task,
                                            zel_korvo_knl_Task_FuncPtr fxn,
                                            const zel_korvo_knl_Task_Params* params,
                                            qel_runtime_Error_Block* eb)
{
    zel_korvo_Korvo_ThreadType type = zel_korvo_Korvo_getThreadType__E();
    QEL_ASSERT(zel_korvo_knl_Task_Module__id,
               type != zel_korvo_Korvo_ThreadType_Hwi && type != zel_korvo_Korvo_ThreadType_Swi,
               zel_korvo_knl_Task_A_badThreadType);
    QEL_ASSERT(zel_korvo_knl_Task_Module__id,
               params->priority == -1 || (params->priority >= 1 && params->priority < zel_korvo_knl_Task_numPriorities),
               zel_korvo_knl_Task_A_badPriority);

    task->priority = params->priority;
    qel_UInt size = params->stackSize ? params->stackSize : zel_korvo_knl_Task_defaultStackSize__C;
    qel_UInt align = zel_korvo_knl_Task_SupportProxy_getStackAlignment__E();

    // Stacks from a heap arrive with the heaps; until then only supplied stacks are set up.
    if (!params->stack) return 1;
    uintptr_t p = reinterpret_cast<uintptr_t>(params->stack);
    uintptr_t start = (p + align - 1) & ~uintptr_t(align - 1);
    task->stack = reinterpret_cast<qel_Ptr>(start);
    task->stackSize = static_cast<qel_UInt>((p + size - start) & ~uintptr_t(align - 1));
    task->stackHeap = zel_korvo_knl_Task_STACK_SUPPLIED;

    task->fxn = fxn;
    task->arg0 = params->arg0;
    task->arg1 = params->arg1;
    task->env = params->env;
    task->vitalTaskFlag = params->vitalTaskFlag;
    if (task->vitalTaskFlag) {
        qel_UInt key = vsoc_irq_disable();
        ++TASK_STATE.vitalTasks;
        vsoc_irq_restore(key);
    }

    qel_Int status = zel_korvo_knl_Task_postInit__I(task, eb);
    return status == 0 ? 0 : status + 2;
}

zel_korvo_knl_Task_Handle zel_korvo_knl_Task_construct(zel_korvo_knl_Task_Struct* storage,
                                                       zel_korvo_knl_Task_FuncPtr fxn,
                                                       const zel_korvo_knl_Task_Params* params,
                                                       qel_runtime_Error_Block* eb)
{
    zel_korvo_knl_Task_Params defaults;
    if (!params) {
        zel_korvo_knl_Task_Params__init__S(&defaults);
        params = &defaults;
    }
    zel_korvo_knl_Task_Object* task = &storage->obj;
    task->hookEnv = storage->hookEnv;
    return zel_korvo_knl_Task_Instance_init__E(task, fxn, params, eb) == 0 ? task : nullptr;
}

qel_Int zel_korvo_knl_Task_Module_startup__E(qel_Int)
{
    for (qel_Int i = 0; i < zel_korvo_knl_Task_hooks__N; ++i) {
        if (zel_korvo_knl_Task_hooks__A[i].registerFxn) zel_korvo_knl_Task_hooks__A[i].registerFxn(i);
    }
    for (qel_Int i = 0; i < zel_korvo_knl_Task_Object__count__C; ++i) {
        zel_korvo_knl_Task_postInit__I(&zel_korvo_knl_Task_Object__table__V[i], nullptr);
    }
    return -1;
}

void zel_korvo_knl_Task_exit__E(void)
{
    zel_korvo_knl_Task_Handle self = TASK_STATE.curTask;
    for (qel_Int i = 0; i < zel_korvo_knl_Task_hooks__N; ++i) {
        if (zel_korvo_knl_Task_hooks__A[i].exitFxn) zel_korvo_knl_Task_hooks__A[i].exitFxn(self);
    }

    qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
    qel_UInt hwiKey = vsoc_irq_disable();
    zel_korvo_knl_Task_blockI__E(self);
    self->mode = zel_korvo_knl_Task_Mode_TERMINATED;
    count_vital_task_gone(self);
    vsoc_irq_restore(hwiKey);
    zel_korvo_knl_Queue_selfLink(&self->qElem);

    zel_korvo_knl_Task_restore__E(tskKey);
    __builtin_unreachable();
}

qel_Ptr zel_korvo_knl_Task_getHookContext__E(zel_korvo_knl_Task_Handle task, qel_Int id)
{
    return task->hookEnv[id];
}

void zel_korvo_knl_Task_setHookContext__E(zel_korvo_knl_Task_Handle task, qel_Int id, qel_Ptr context)
{
    task->hookEnv[id] = context;
}

static bool outside_stack(zel_korvo_knl_Task_Handle task, uintptr_t addr)
{
    uintptr_t lo = reinterpret_cast<uintptr_t>(task->stack);
    return addr < lo || addr > lo + task->stackSize;
}

void zel_korvo_knl_Task_checkStacks__E(zel_korvo_knl_Task_Handle oldTask, zel_korvo_knl_Task_Handle newTask)
{
    if (!oldTask) return;
    if (!zel_korvo_knl_Task_SupportProxy_checkStack__E(oldTask->stack, oldTask->stackSize))
        raise_task_error(zel_korvo_knl_Task_E_stackOverflow, reinterpret_cast<qel_UArg>(oldTask), 0, __LINE__);
    if (!zel_korvo_knl_Task_SupportProxy_checkStack__E(newTask->stack, newTask->stackSize))
        raise_task_error(zel_korvo_knl_Task_E_stackOverflow, reinterpret_cast<qel_UArg>(newTask), 0, __LINE__);
    volatile int here = 0;
    uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
    if (outside_stack(oldTask, sp))
        raise_task_error(zel_korvo_knl_Task_E_spOutOfBounds, reinterpret_cast<qel_UArg>(oldTask), sp, __LINE__);
    uintptr_t ctx = reinterpret_cast<uintptr_t>(newTask->context);
    if (outside_stack(newTask, ctx))
        raise_task_error(zel_korvo_knl_Task_E_spOutOfBounds, reinterpret_cast<qel_UArg>(newTask), ctx, __LINE__);
}
