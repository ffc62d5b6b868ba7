// Task scheduler: selection, the switch loop, the restore points and the start of scheduling.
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
#include "korvo/knl/Swi.h"
#include "vsoc/Cpu.h"

#define TASK_STATE zel_korvo_knl_Task_Module__state__V

static bool queue_is_empty(const zel_korvo_knl_Queue_Object* q)
{
    return q->elem.next == &q->elem;
}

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
    for (qel_Int i = 0; i < zel_korvo_knl_Task_numHookSets; ++i) {
        if (zel_korvo_knl_Task_hooks__A[i].switchFxn) zel_korvo_knl_Task_hooks__A[i].switchFxn(prev, next);
    }
    vsoc_irq_disable();
}

// The outermost restore: switch if work is pending and the Swi scheduler allows it, unlock.
static void release_lock(void)
{
    if (TASK_STATE.workFlag && !zel_korvo_knl_Swi_Module__state__V.locked) zel_korvo_knl_Task_schedule__I();
    TASK_STATE.locked = qel_FALSE;
}

void zel_korvo_knl_Task_restore__E(qel_UInt key)
{
    if (key) return;
    vsoc_irq_disable();
    release_lock();
    vsoc_irq_enable();
}

void zel_korvo_knl_Task_restoreHwi__E(qel_UInt key)
{
    if (key) return;
    release_lock();
}

zel_korvo_knl_Task_Mode zel_korvo_knl_Task_getMode__E(zel_korvo_knl_Task_Handle task)
{
    if (task->mode == zel_korvo_knl_Task_Mode_READY && task == TASK_STATE.curTask)
        return zel_korvo_knl_Task_Mode_RUNNING;
    if (task->priority == -1) return zel_korvo_knl_Task_Mode_INACTIVE;
    return task->mode;
}

void zel_korvo_knl_Task_blockI__E(zel_korvo_knl_Task_Handle task)
{
    zel_korvo_knl_Queue_unlink(&task->qElem);
    if (queue_is_empty(task->readyQ)) TASK_STATE.curSet &= ~task->mask;
    if (task == TASK_STATE.curTask) TASK_STATE.curQ = nullptr;
    task->mode = zel_korvo_knl_Task_Mode_BLOCKED;
    TASK_STATE.workFlag = qel_TRUE;
}

void zel_korvo_knl_Task_unblockI__E(zel_korvo_knl_Task_Handle task, qel_UInt hwiKey)
{
    zel_korvo_knl_Queue_append(task->readyQ, &task->qElem);
    TASK_STATE.curSet |= task->mask;
    task->mode = zel_korvo_knl_Task_Mode_READY;
    TASK_STATE.workFlag = qel_TRUE;
    // A caller that had IRQs enabled gives interrupts a window here.
    vsoc_irq_restore(hwiKey);
    vsoc_irq_disable();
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
            zel_korvo_knl_Task_checkStacks__E(prev, next);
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
