// Tasks: the scheduler's objects and operations.
//
// Strict priority (0..15, 15 highest; 0 is idle, -1 inactive), FIFO within a priority, no time
// slicing. Readying and blocking only record that scheduling work is pending; the switch
// happens at a restore point (the outermost restore, the end of the outermost interrupt, the
// end of a Swi run, the entry of a new task). Every change to the ready queues, the ready set,
// curQ, curTask and workFlag is made with IRQs masked.
#pragma once

#include "korvo/knl/Queue.h"
#include "korvo/knl/Swi.h"
#include "qel/runtime/Error.h"
#include "qel/runtime/Types.h"
#include "vsoc/Cpu.h"

enum zel_korvo_knl_Task_Mode : uint8_t {
    zel_korvo_knl_Task_Mode_RUNNING = 0,
    zel_korvo_knl_Task_Mode_READY = 1,
    zel_korvo_knl_Task_Mode_BLOCKED = 2,
    zel_korvo_knl_Task_Mode_TERMINATED = 3,
    zel_korvo_knl_Task_Mode_INACTIVE = 4,
};

typedef void (*zel_korvo_knl_Task_FuncPtr)(qel_UArg arg0, qel_UArg arg1);

struct zel_korvo_knl_Task_Object;
typedef zel_korvo_knl_Task_Object* zel_korvo_knl_Task_Handle;
struct zel_korvo_knl_Clock_Object;

// Wait record, on the waiting task's own stack.
struct zel_korvo_knl_Task_PendElem {
    zel_korvo_knl_Queue_Elem qElem;
    zel_korvo_knl_Task_Handle taskHandle;
    zel_korvo_knl_Clock_Object* clockHandle;
};

struct zel_korvo_knl_Task_Object {
    zel_korvo_knl_Queue_Elem qElem;   // first: queue code treats the task as its element
    qel_Int priority;
    qel_UInt mask;
    qel_Ptr context;
    zel_korvo_knl_Task_Mode mode;
    zel_korvo_knl_Task_PendElem* pendElem;
    qel_UInt stackSize;
    qel_Ptr stack;
    qel_Ptr stackHeap;
    zel_korvo_knl_Task_FuncPtr fxn;
    qel_UArg arg0;
    qel_UArg arg1;
    qel_Ptr env;
    qel_Ptr* hookEnv;
    qel_Bool vitalTaskFlag;
    zel_korvo_knl_Queue_Handle readyQ;
};
static_assert(offsetof(zel_korvo_knl_Task_Object, qElem) == 0);

// A wait ended by a hand-over (a semaphore's count, a gate passed on) leaves in its wait
// record's links, free once the record is off its wait queue, who handed what over: should the
// readied task be deleted before it runs, the deletion gives it back. A record readied by its
// timeout is self-linked instead: nothing was handed over.
struct zel_korvo_knl_Task_HandOver {
    void (*giveBack)(qel_Ptr giver);   // task scheduler locked, IRQs masked
};

inline void zel_korvo_knl_Task_recordHandOver__I(zel_korvo_knl_Task_PendElem* elem,
                                                 const zel_korvo_knl_Task_HandOver* how, qel_Ptr giver)
{
    elem->qElem.next = reinterpret_cast<zel_korvo_knl_Queue_Elem*>(const_cast<zel_korvo_knl_Task_HandOver*>(how));
    elem->qElem.prev = static_cast<zel_korvo_knl_Queue_Elem*>(giver);
}

// A stack the creator supplied: never freed by the kernel.
#define zel_korvo_knl_Task_STACK_SUPPLIED ((qel_Ptr)(intptr_t)-1)

struct zel_korvo_knl_Task_HookSet {
    void (*registerFxn)(qel_Int id);
    void (*createFxn)(zel_korvo_knl_Task_Handle task, qel_runtime_Error_Block* eb);
    void (*readyFxn)(zel_korvo_knl_Task_Handle task);
    void (*switchFxn)(zel_korvo_knl_Task_Handle prev, zel_korvo_knl_Task_Handle next);
    void (*exitFxn)(zel_korvo_knl_Task_Handle task);
    void (*deleteFxn)(zel_korvo_knl_Task_Handle task);
};

enum {
    zel_korvo_knl_Task_numPriorities = 16,
    zel_korvo_knl_Task_numHookSets = 3,   // the configured hook table's length
};
constexpr qel_UInt zel_korvo_knl_Task_defaultStackSize__C = 16384;
constexpr qel_Bool zel_korvo_knl_Task_deleteTerminatedTasks__C = qel_TRUE;
constexpr qel_Ptr zel_korvo_knl_Task_defaultStackHeap__C = nullptr;   // the default heap

struct zel_korvo_knl_Task_Module_State {
    qel_Bool locked;
    qel_UInt curSet;
    qel_Bool workFlag;
    qel_UInt vitalTasks;
    zel_korvo_knl_Task_Handle curTask;
    zel_korvo_knl_Queue_Handle curQ;
    zel_korvo_knl_Queue_Object readyQ[zel_korvo_knl_Task_numPriorities];
    zel_korvo_knl_Task_Handle idleTask[1];
    zel_korvo_knl_Task_Handle* constructedTasks;
    zel_korvo_knl_Queue_Object inactiveQ;
    zel_korvo_knl_Queue_Object terminatedQ;
};

// Creation parameters: the parameter-record header, the task's fields, the instance
// parameters. Fill with zel_korvo_knl_Task_Params__init__S first.
struct zel_korvo_knl_Task_Params {
    size_t __size;
    const void* __self;
    const void* __fxns;
    qel_runtime_IInstance_Params* instance;
    qel_UArg arg0;
    qel_UArg arg1;
    qel_Int priority;
    qel_Ptr stack;
    qel_UInt stackSize;
    qel_Ptr stackHeap;
    qel_Ptr env;
    qel_Bool vitalTaskFlag;
    qel_runtime_IInstance_Params __iprms;
};

// Creation statuses of Instance_init, which finalize undoes (4 + i: create hook i failed).
enum : qel_Int {
    zel_korvo_knl_Task_CREATED = 0,
    zel_korvo_knl_Task_NO_STACK = 1,
    zel_korvo_knl_Task_NO_HOOK_CONTEXTS = 2,
    zel_korvo_knl_Task_NO_INITIAL_FRAME = 3,   // the stack cannot hold the initial frame
    zel_korvo_knl_Task_CREATE_HOOK_FAILED = 4,
};

extern "C" {

extern zel_korvo_knl_Task_Module_State zel_korvo_knl_Task_Module__state__V;

void zel_korvo_knl_Task_schedule__I(void);

// Scheduler lock and restore points (inline, like readying and blocking below: every post,
// pend and interrupt that readies a task passes through them).
inline qel_UInt zel_korvo_knl_Task_disable__E(void)
{
    qel_UInt key = zel_korvo_knl_Task_Module__state__V.locked;
    zel_korvo_knl_Task_Module__state__V.locked = qel_TRUE;
    return key;
}

// The outermost restore: switch if work is pending and the Swi scheduler allows it, unlock.
inline void zel_korvo_knl_Task_releaseLock__I(void)
{
    if (zel_korvo_knl_Task_Module__state__V.workFlag && !zel_korvo_knl_Swi_Module__state__V.locked)
        zel_korvo_knl_Task_schedule__I();
    zel_korvo_knl_Task_Module__state__V.locked = qel_FALSE;
}

inline void zel_korvo_knl_Task_restore__E(qel_UInt key)
{
    if (key) return;
    vsoc_irq_disable();
    zel_korvo_knl_Task_releaseLock__I();
    vsoc_irq_enable();
}

// The same with IRQs already masked (the end of the outermost interrupt).
inline void zel_korvo_knl_Task_restoreHwi__E(qel_UInt key)
{
    if (key) return;
    zel_korvo_knl_Task_releaseLock__I();
}

inline zel_korvo_knl_Task_Handle zel_korvo_knl_Task_self__E(void)
{
    return zel_korvo_knl_Task_Module__state__V.curTask;
}
zel_korvo_knl_Task_Mode zel_korvo_knl_Task_getMode__E(zel_korvo_knl_Task_Handle task);

// Takes a ready task off its ready queue (IRQs masked, lock held).
inline void zel_korvo_knl_Task_blockI__E(zel_korvo_knl_Task_Handle task)
{
    zel_korvo_knl_Task_Module_State& state = zel_korvo_knl_Task_Module__state__V;
    zel_korvo_knl_Queue_unlink(&task->qElem);
    if (zel_korvo_knl_Queue_empty__E(task->readyQ)) state.curSet &= ~task->mask;
    if (task == state.curTask) state.curQ = nullptr;
    task->mode = zel_korvo_knl_Task_Mode_BLOCKED;
    state.workFlag = qel_TRUE;
}

// Puts a task at the end of its ready queue (IRQs masked, lock held).
inline void zel_korvo_knl_Task_unblockI__E(zel_korvo_knl_Task_Handle task, qel_UInt hwiKey)
{
    zel_korvo_knl_Task_Module_State& state = zel_korvo_knl_Task_Module__state__V;
    zel_korvo_knl_Queue_append(task->readyQ, &task->qElem);
    state.curSet |= task->mask;
    task->mode = zel_korvo_knl_Task_Mode_READY;
    state.workFlag = qel_TRUE;
    // A caller that had IRQs enabled gives interrupts a window here.
    vsoc_irq_restore(hwiKey);
    vsoc_irq_disable();
}
void zel_korvo_knl_Task_enter__I(void);
void zel_korvo_knl_Task_startup__E(void) __attribute__((noreturn));
void zel_korvo_knl_Task_startCore__E(qel_UInt coreId) __attribute__((noreturn));
void zel_korvo_knl_Task_allBlockedFunction__I(void);
zel_korvo_knl_Task_Handle zel_korvo_knl_Task_getIdleTask__E(void);
zel_korvo_knl_Task_Handle zel_korvo_knl_Task_getIdleTaskHandle__E(qel_UInt coreId);

// Lifecycle. Params-init gets the size of the record as the caller compiled it.
void zel_korvo_knl_Task_Params__init__S(zel_korvo_knl_Task_Params* params, const void* src = nullptr,
                                        size_t size = sizeof(zel_korvo_knl_Task_Params),
                                        size_t instSize = sizeof(qel_runtime_IInstance_Params));
zel_korvo_knl_Task_Handle zel_korvo_knl_Task_create(zel_korvo_knl_Task_FuncPtr fxn,
                                                    const zel_korvo_knl_Task_Params* params,
                                                    qel_runtime_Error_Block* eb);
void zel_korvo_knl_Task_delete(zel_korvo_knl_Task_Handle* handle);
zel_korvo_knl_Task_Handle zel_korvo_knl_Task_Object__first__S(void);
zel_korvo_knl_Task_Handle zel_korvo_knl_Task_Object__next__S(zel_korvo_knl_Task_Handle task);
void zel_korvo_knl_Task_Instance_finalize__E(zel_korvo_knl_Task_Object* task, qel_Int status);
qel_Int zel_korvo_knl_Task_Instance_init__E(zel_korvo_knl_Task_Object* task,
                                            zel_korvo_knl_Task_FuncPtr fxn,
                                            const zel_korvo_knl_Task_Params* params,
                                            qel_runtime_Error_Block* eb);
qel_Int zel_korvo_knl_Task_postInit__I(zel_korvo_knl_Task_Object* task,
                                       qel_runtime_Error_Block* eb);
qel_Int zel_korvo_knl_Task_Module_startup__E(qel_Int state);
void zel_korvo_knl_Task_exit__E(void) __attribute__((noreturn));

// A priority a created task may have: -1 (inactive) or 1..15.
inline bool zel_korvo_knl_Task_validCreatedPriority__I(qel_Int p)
{
    return p == -1 || (p >= 1 && p < zel_korvo_knl_Task_numPriorities);
}

// A new priority: a ready task moves to the tail of its new ready queue, the running task to
// the head (it keeps running ahead of its new peers), -1 to the inactive queue. A scheduling
// pass is called for unless the running task stays ready and no higher ready queue has a
// task: that pass would find it where it is and leave it running. Inline: the stack's lock
// changes its holder's priority on every entry and exit.
inline qel_Int zel_korvo_knl_Task_setPri__E(zel_korvo_knl_Task_Handle task, qel_Int priority)
{
    zel_korvo_knl_Task_Module_State& state = zel_korvo_knl_Task_Module__state__V;
    QEL_ASSERT(zel_korvo_knl_Task_Module__id,
               zel_korvo_knl_Task_validCreatedPriority__I(priority) ||
                   (priority == 0 && zel_korvo_knl_Task_getIdleTask__E() == nullptr),
               zel_korvo_knl_Task_A_badPriority);
    qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
    qel_UInt hwiKey = vsoc_irq_disable();
    const qel_Int old = task->priority;
    if (priority != old) {
        const qel_UInt mask = priority == -1 ? 0 : 1u << priority;
        zel_korvo_knl_Queue_Handle queue = mask ? &state.readyQ[priority] : &state.inactiveQ;
        qel_Bool work = qel_TRUE;
        if (task->mode == zel_korvo_knl_Task_Mode_READY) {
            zel_korvo_knl_Queue_unlink(&task->qElem);
            qel_UInt set = state.curSet;
            if (zel_korvo_knl_Queue_empty__E(task->readyQ)) set &= ~task->mask;
            set |= mask;
            state.curSet = set;
            if (task == state.curTask) {
                state.curQ = queue;
                zel_korvo_knl_Queue_insertBefore(zel_korvo_knl_Queue_head(queue), &task->qElem);
                work = set >= mask << 1;   // always for -1 (no mask)
            } else {
                zel_korvo_knl_Queue_append(queue, &task->qElem);
            }
        }
        task->readyQ = queue;
        task->priority = priority;
        task->mask = mask;
        if (!mask) state.curQ = nullptr;
        if (work) state.workFlag = qel_TRUE;
    }
    if (!tskKey && !state.workFlag) {
        // Nothing to schedule: unlocked, then IRQs unmasked whatever the caller had, as the
        // outermost restore leaves them (an interrupt then pending schedules on its way out).
        state.locked = qel_FALSE;
        vsoc_irq_enable();
    } else {
        vsoc_irq_restore(hwiKey);
        zel_korvo_knl_Task_restore__E(tskKey);
    }
    return old;
}

void zel_korvo_knl_Task_deleteTerminatedTasksFunc__I(void);
void zel_korvo_knl_Task_checkStacks__E(zel_korvo_knl_Task_Handle oldTask,
                                       zel_korvo_knl_Task_Handle newTask);
inline qel_Ptr zel_korvo_knl_Task_getHookContext__E(zel_korvo_knl_Task_Handle task, qel_Int id)
{
    return task->hookEnv[id];
}
void zel_korvo_knl_Task_setHookContext__E(zel_korvo_knl_Task_Handle task, qel_Int id,
                                          qel_Ptr context);

// Sleep (TaskSleep.cpp): blocks the caller for a number of ticks.
void zel_korvo_knl_Task_sleep__E(uint32_t ticks);
void zel_korvo_knl_Task_sleepTimeout__I(qel_UArg pendElem);

}
