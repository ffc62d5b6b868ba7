// The kernel lock: one holder at a time runs stack code, at TaskPriKern.
//
// The gate is a counting semaphore on static storage, so building it cannot fail and no
// caller ever goes on without the lock. The holder and its saved priority are recorded when
// the gate is passed; llExit reads them before it hands the gate on, so each holder gets its
// own priority back whatever the waiter does next. InKernel counts the holder and the waiters
// and is changed with interrupts masked, so the lock stays sound for a caller of any priority.
#include "korvo/knl/Semaphore.h"
#include "ossa/os/osif.h"
#include "ossa/stack/res/exec.h"

namespace {

zel_korvo_knl_Semaphore_Struct gateStorage;
zel_korvo_knl_Semaphore_Handle hSemGate;
volatile int InKernel;              // the holder and the tasks waiting for it (0 = free)
int OldPriority;                    // the holder's priority before it entered
void* hHolder;                      // the task that holds the lock
int refusedEntries;                 // the holder's refused re-entries, each still to be left
volatile uint32_t _TaskFlagLowResource;

zel_korvo_knl_Semaphore_Handle gate()
{
    if (!hSemGate) hSemGate = zel_korvo_knl_Semaphore_construct(&gateStorage, 0, nullptr);
    return hSemGate;
}

// Adds delta to InKernel and returns the new count.
int count_in_kernel(int delta)
{
    uintptr_t key = OEMSysCritOn();
    int n = InKernel + delta;
    InKernel = n;
    OEMSysCritOff(key);
    return n;
}

}  // namespace

void llEnter(void)
{
    auto* self = static_cast<zel_korvo_knl_Task_Handle>(TaskSelf());
    if (self == hHolder) {
        // Re-entry by the holder: not taken twice; the matching llExit only undoes this call.
        DbgPrintf(DBG_ERROR, "llEnter: Illegal reentrant call to llEnter()");
        ++refusedEntries;
        return;
    }
    int previous = self->priority;
    if (_oscfg.TaskPriKern <= previous) {
        // A caller at or above kernel priority keeps its own and waits at the gate like anyone.
        DbgPrintf(DBG_ERROR, "llEnter: Illegal priority call to llEnter()");
    } else {
        TaskSetPri(self, _oscfg.TaskPriKern);
    }
    zel_korvo_knl_Semaphore_Handle g = gate();
    if (count_in_kernel(+1) >= 2) zel_korvo_knl_Semaphore_pend__E(g, zel_korvo_knl_Semaphore_WAIT_FOREVER);
    hHolder = self;
    OldPriority = previous;
}

void llExit(void)
{
    void* self = TaskSelf();
    if (InKernel == 0 || self != hHolder) {
        DbgPrintf(DBG_ERROR, "llExit: Illegal call to llExit()");
        return;
    }
    if (refusedEntries > 0) {
        --refusedEntries;
        return;
    }
    // The low-resource broadcast runs while the caller still holds the lock.
    if (_TaskFlagLowResource) {
        ExecLowResource();
        _TaskFlagLowResource = 0;
    }
    int previous = OldPriority;
    hHolder = nullptr;
    if (count_in_kernel(-1) > 0) zel_korvo_knl_Semaphore_post__E(gate());
    TaskSetPri(self, previous);
}

void NotifyLowResource(void) { _TaskFlagLowResource = 1; }
