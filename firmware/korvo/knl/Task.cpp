// Task scheduler: selection, the switch loop with its stack check, and the start of scheduling
// (the restore points, readying and blocking are inline in Task.h).
//
// The scheduler lock is a flag, not a counter: only the outermost restore (key 0) schedules.
// Readying and blocking run with IRQs masked and the lock held and only set workFlag; the one
// schedule at the restore point handles everything that happened under the lock. The switch
// hooks run with IRQs unmasked but the lock held, so an interrupt there can only add work,
// which the loop picks up.
#include "korvo/knl/Task.h"

#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/family/arm/TaskSupport.h"
#include "korvo/family/arm/v7r/vardo3/Hwi.h"
#include "vsoc/Cpu.h"

#define TASK_STATE zel_korvo_knl_Task_Module__state__V

static zel_korvo_knl_Queue_Handle highest_ready_queue(void)
{
    return &TASK_STATE.readyQ[31 - vsoc_clz(TASK_STATE.curSet)];
}

// The ready queues lie in one array in priority order; NULL compares below all of them.
static bool queue_below(zel_korvo_knl_Queue_Handle a, zel_korvo_knl_Queue_Handle b)
{
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

// The table's length is the configuration's compile-time constant, so the walk unrolls.
static void call_switch_hooks(zel_korvo_knl_Task_Handle prev, zel_korvo_knl_Task_Handle next)
{
    static_assert(sizeof zel_korvo_knl_Task_hooks__A / sizeof zel_korvo_knl_Task_hooks__A[0] ==
                  zel_korvo_knl_Task_numHookSets);
    vsoc_irq_enable();
#pragma GCC unroll 16
    for (qel_Int i = 0; i < zel_korvo_knl_Task_numHookSets; ++i) {
        if (zel_korvo_knl_Task_hooks__A[i].switchFxn) zel_korvo_knl_Task_hooks__A[i].switchFxn(prev, next);
    }
    vsoc_irq_disable();
}

// Out of line: a switch that gets here does not go on.
[[gnu::cold, gnu::noinline]] static void stack_fault(qel_Int line, qel_runtime_Error_Id id,
                                                     zel_korvo_knl_Task_Handle task, qel_UArg at)
{
    qel_runtime_Error_raiseX__E(nullptr, zel_korvo_knl_Task_Module__id, nullptr, line, id,
                                reinterpret_cast<qel_UArg>(task), at);
}

static bool outside_stack(zel_korvo_knl_Task_Handle task, qel_UArg a)
{
    const qel_UArg lo = reinterpret_cast<qel_UArg>(task->stack);
    return a < lo || a > lo + task->stackSize;
}

// The check made at every switch (inline in the switch loop): both stacks' fill pattern at
// their lowest byte, the stack pointer inside the task left, the saved context inside the
// task entered.
[[gnu::always_inline]] static inline void check_stacks(zel_korvo_knl_Task_Handle oldTask,
                                                       zel_korvo_knl_Task_Handle newTask)
{
    if (!oldTask) return;
    if (!zel_korvo_knl_Task_SupportProxy_checkStack__E(oldTask->stack, oldTask->stackSize))
        stack_fault(__LINE__, zel_korvo_knl_Task_E_stackOverflow, oldTask, 0);
    if (!zel_korvo_knl_Task_SupportProxy_checkStack__E(newTask->stack, newTask->stackSize))
        stack_fault(__LINE__, zel_korvo_knl_Task_E_stackOverflow, newTask, 0);
    volatile int here = 0;
    const qel_UArg sp = reinterpret_cast<qel_UArg>(&here);
    if (outside_stack(oldTask, sp)) stack_fault(__LINE__, zel_korvo_knl_Task_E_spOutOfBounds, oldTask, sp);
    const qel_UArg ctx = reinterpret_cast<qel_UArg>(newTask->context);
    if (outside_stack(newTask, ctx)) stack_fault(__LINE__, zel_korvo_knl_Task_E_spOutOfBounds, newTask, ctx);
}

void zel_korvo_knl_Task_checkStacks__E(zel_korvo_knl_Task_Handle oldTask, zel_korvo_knl_Task_Handle newTask)
{
    check_stacks(oldTask, newTask);
}

zel_korvo_knl_Task_Mode zel_korvo_knl_Task_getMode__E(zel_korvo_knl_Task_Handle task)
{
    if (task->mode == zel_korvo_knl_Task_Mode_READY && task == TASK_STATE.curTask)
        return zel_korvo_knl_Task_Mode_RUNNING;
    if (task->priority == -1) return zel_korvo_knl_Task_Mode_INACTIVE;
    return task->mode;
}

void zel_korvo_knl_Task_allBlockedFunction__I(void)
{
    // No all-blocked function is configured: open a brief interrupt window. The CPU waits for
    // an interrupt in it, as the chip would idle, so virtual time moves on to the next event.
    vsoc_irq_enable();
    vsoc_wfi();
    volatile int count = 0;
    while (count < 1) count = count + 1;
    vsoc_irq_disable();
}

void zel_korvo_knl_Task_schedule__I(void)
{
    do {
        TASK_STATE.workFlag = qel_FALSE;
        while (TASK_STATE.curSet == 0) zel_korvo_knl_Task_allBlockedFunction__I();
        zel_korvo_knl_Queue_Handle maxQ = highest_ready_queue();
        if (queue_below(TASK_STATE.curQ, maxQ)) {
            zel_korvo_knl_Task_Handle prev = TASK_STATE.curTask;
            TASK_STATE.curQ = maxQ;
            auto* next = reinterpret_cast<zel_korvo_knl_Task_Handle>(zel_korvo_knl_Queue_head(maxQ));
            TASK_STATE.curTask = next;
            check_stacks(prev, next);
            call_switch_hooks(prev, next);
            zel_korvo_knl_Task_SupportProxy_swap__E(&prev->context, &next->context);
        }
    } while (TASK_STATE.workFlag);
}

void zel_korvo_knl_Task_enter__I(void)
{
    if (TASK_STATE.workFlag) zel_korvo_knl_Task_schedule__I();
    TASK_STATE.locked = qel_FALSE;
    vsoc_irq_enable();
}

void zel_korvo_knl_Task_startup__E(void)
{
    zel_korvo_knl_Task_startCore__E(0);
}

void zel_korvo_knl_Task_startCore__E(qel_UInt)
{
    vsoc_irq_disable();
    while (TASK_STATE.curSet == 0) zel_korvo_knl_Task_allBlockedFunction__I();
    TASK_STATE.curQ = highest_ready_queue();
    zel_korvo_Korvo_setThreadType__E(zel_korvo_Korvo_ThreadType_Task);
    auto* first = reinterpret_cast<zel_korvo_knl_Task_Handle>(zel_korvo_knl_Queue_head(TASK_STATE.curQ));
    TASK_STATE.curTask = first;
    TASK_STATE.workFlag = qel_FALSE;
    call_switch_hooks(nullptr, first);
    zel_korvo_family_arm_v7r_vardo3_Hwi_switchFromBootStack__E();
    // The boot stack is never resumed: it becomes the interrupt stack.
    qel_Ptr bootContext;
    zel_korvo_knl_Task_SupportProxy_swap__E(&bootContext, &first->context);
    __builtin_unreachable();
}

zel_korvo_knl_Task_Handle zel_korvo_knl_Task_getIdleTask__E(void)
{
    return TASK_STATE.idleTask[0];
}

zel_korvo_knl_Task_Handle zel_korvo_knl_Task_getIdleTaskHandle__E(qel_UInt coreId)
{
    QEL_ASSERT(zel_korvo_knl_Task_Module__id, coreId == 0, zel_korvo_knl_Task_A_invalidCoreId);
    return TASK_STATE.idleTask[0];
}
