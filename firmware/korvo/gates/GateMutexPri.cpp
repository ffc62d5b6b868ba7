// Priority-inheritance mutex gate.
//
// The gate's state changes under the task scheduler lock; blocking and readying a waiter also
// mask IRQs. A waiter's record lives on its own stack while it waits. Leave hands the gate
// straight to the head waiter, so the gate is never free while anyone waits.
#include "korvo/gates/GateMutexPri.h"

#include "korvo/Korvo.h"
#include "korvo/knl/Swi.h"
#include "qel/runtime/Core.h"
#include "vsoc/Cpu.h"

// Enter takes a free gate, answers 1 to a task that already owns it, or queues the caller by
// priority and lifts a lower-priority owner to the caller's level. Leave undoes the lift and calls
// pass_on, which fills in the next owner's fields before unblocking that task, so the woken enter
// has nothing left to claim. The same pass_on serves an owner deleted before it ran. Every path
// that locks the scheduler restores it with the key it got.
#define ASSERT_PRI(cond, id) QEL_ASSERT(zel_korvo_gates_GateMutexPri_Module__id, cond, id)

const qel_runtime_IGateProvider_Fxns zel_korvo_gates_GateMutexPri_Module__FXNS__C = {
    zel_korvo_gates_GateMutexPri_query__E,
    zel_korvo_gates_GateMutexPri_enter__E,
    zel_korvo_gates_GateMutexPri_leave__E,
    zel_korvo_gates_GateMutexPri_Object__create__S,
    zel_korvo_gates_GateMutexPri_Object__delete__S,
    zel_korvo_gates_GateMutexPri_Handle__label__S,
};

static qel_runtime_Types_Link instances = {&instances, &instances};

static const qel_runtime_Core_ObjDesc kDesc = {
    &zel_korvo_gates_GateMutexPri_Module__FXNS__C,
    &instances,
    4,
    nullptr,
    offsetof(zel_korvo_gates_GateMutexPri_Struct, name),
    sizeof(qel_runtime_Types_InstHdr) + sizeof(zel_korvo_gates_GateMutexPri_Struct),
    &zel_korvo_gates_Gate_defaultParams,
    sizeof(zel_korvo_gates_GateMutexPri_Params),
};

static zel_korvo_gates_GateMutexPri_Object* as_pri(qel_runtime_IGateProvider_Object* gate)
{
    return reinterpret_cast<zel_korvo_gates_GateMutexPri_Object*>(gate);
}

qel_Bool zel_korvo_gates_GateMutexPri_query__E(qel_Int)
{
    return qel_TRUE;
}

// Before the first record whose task has a lower priority: FIFO among equals.
static void insert_by_priority(zel_korvo_knl_Queue_Object* q, zel_korvo_knl_Task_PendElem* elem, qel_Int pri)
{
    // With waiters at 5, 3, 3, a newcomer at 4 stops at the first 3 and gives 5, 4, 3, 3; a
    // newcomer at 3 runs to the sentinel and lands last. An empty queue starts at the sentinel, so
    // the same insert works there.
    zel_korvo_knl_Queue_Elem* at = zel_korvo_knl_Queue_head(q);
    for (; at != zel_korvo_knl_Queue_sentinel(q); at = zel_korvo_knl_Queue_next(at)) {
        if (reinterpret_cast<zel_korvo_knl_Task_PendElem*>(at)->taskHandle->priority < pri) break;
    }
    zel_korvo_knl_Queue_insertBefore(at, &elem->qElem);
}

// Declared ahead because pass_on needs the hand-over table and the function itself calls pass_on.
static void give_back_gate(qel_Ptr gate);
static const zel_korvo_knl_Task_HandOver kGateHandOver = {give_back_gate};

// Hands the gate to the head waiter, or frees it when none waits (task scheduler locked).
static void pass_on(zel_korvo_gates_GateMutexPri_Object* obj)
{
    if (zel_korvo_knl_Queue_empty__E(&obj->pendQ)) {
        // The owner field keeps its old value here, so a free gate is known by mutexCnt alone, and
        // enter must test the count before it looks at the owner.
        obj->mutexCnt = 1;
        return;
    }
    auto* head = reinterpret_cast<zel_korvo_knl_Task_PendElem*>(zel_korvo_knl_Queue_takeHead(&obj->pendQ));
    zel_korvo_knl_Task_Handle next = head->taskHandle;
    // mutexCnt stays 0 through the hand-over, so a task that enters before the new owner runs
    // finds the gate taken and queues.
    obj->owner = next;
    obj->ownerOrigPri = next->priority;
    zel_korvo_knl_Task_recordHandOver__I(head, &kGateHandOver, obj);
    qel_UInt hwiKey = vsoc_irq_disable();
    zel_korvo_knl_Task_unblockI__E(next, hwiKey);
    vsoc_irq_restore(hwiKey);
}

// A new owner deleted before it ran: the gate passes on as its leave would have passed it.
static void give_back_gate(qel_Ptr gate)
{
    pass_on(static_cast<zel_korvo_gates_GateMutexPri_Object*>(gate));
}

qel_UArg zel_korvo_gates_GateMutexPri_enter__E(qel_runtime_IGateProvider_Object* gate)
{
    zel_korvo_gates_GateMutexPri_Object* obj = as_pri(gate);
    const zel_korvo_Korvo_ThreadType type = zel_korvo_Korvo_getThreadType__E();
    ASSERT_PRI(type == zel_korvo_Korvo_ThreadType_Task || type == zel_korvo_Korvo_ThreadType_Main,
               zel_korvo_gates_GateMutexPri_A_badContext);
    zel_korvo_knl_Task_Handle tsk = zel_korvo_knl_Task_self__E();
    // With no current task there is nobody to record as owner; key 1 makes the matching leave do
    // nothing, even if tasks run by then.
    if (!tsk) return 1;

    const qel_Int pri = tsk->priority;
    const qel_UInt k = zel_korvo_knl_Task_disable__E();
    if (obj->mutexCnt == 1) {
        obj->mutexCnt = 0;
        obj->owner = tsk;
        // Noted before a waiter can lift the owner, so leave knows which priority to return to.
        obj->ownerOrigPri = pri;
        zel_korvo_knl_Task_restore__E(k);
        return 0;
    }
    // No depth is counted: the key 1 given here is what keeps the inner leave from releasing the
    // gate.
    if (obj->owner == tsk) {
        zel_korvo_knl_Task_restore__E(k);
        return 1;
    }

    // Checked only when the caller has to wait. If the scheduler had been locked before this call,
    // the restore below would leave it locked, and enter would go on without owning the gate.
    ASSERT_PRI(k == qel_FALSE && !zel_korvo_knl_Swi_Module__state__V.locked,
               zel_korvo_gates_GateMutexPri_A_enterTaskDisabled);
    qel_UInt hwiKey = vsoc_irq_disable();
    // The task is marked blocked but runs on under the scheduler lock, which gives it time to
    // queue its record before the switch.
    zel_korvo_knl_Task_blockI__E(tsk);
    vsoc_irq_restore(hwiKey);

    zel_korvo_knl_Task_PendElem elem = {{nullptr, nullptr}, tsk, nullptr};
    tsk->pendElem = &elem;
    insert_by_priority(&obj->pendQ, &elem, pri);
    // An owner at 3 with a waiter at 7 goes to 7, while ownerOrigPri stays 3. A second waiter at 5
    // then changes nothing.
    if (obj->owner->priority < pri) zel_korvo_knl_Task_setPri__E(obj->owner, pri);

    zel_korvo_knl_Task_restore__E(k);   // switches away; back here as the owner
    // The record dies with this frame, so the task must not keep pointing at it. pass_on has
    // already taken it off the queue.
    tsk->pendElem = nullptr;
    return 0;
}

void zel_korvo_gates_GateMutexPri_leave__E(qel_runtime_IGateProvider_Object* gate, qel_UArg key)
{
    zel_korvo_gates_GateMutexPri_Object* obj = as_pri(gate);
    zel_korvo_knl_Task_Handle tsk = zel_korvo_knl_Task_self__E();
    if (!tsk) return;
    const qel_UInt k = zel_korvo_knl_Task_disable__E();
    if (key != 0) {
        zel_korvo_knl_Task_restore__E(k);
        return;
    }
    // Must come before pass_on, which overwrites ownerOrigPri with the next owner's priority. An
    // owner lifted from 3 to 7 drops back to 3 here; one that is now below its noted priority is
    // left as it is.
    if (tsk->priority > obj->ownerOrigPri) zel_korvo_knl_Task_setPri__E(tsk, obj->ownerOrigPri);

    pass_on(obj);
    zel_korvo_knl_Task_restore__E(k);   // a higher-priority new owner runs here
}

void zel_korvo_gates_GateMutexPri_Params__init__S(zel_korvo_gates_GateMutexPri_Params* params, const void* src,
                                                  size_t size, size_t instSize)
{
    zel_korvo_gates_initGateParams(params, src, size, instSize);
}

void zel_korvo_gates_GateMutexPri_Instance_init__E(zel_korvo_gates_GateMutexPri_Object* obj,
                                                   const zel_korvo_gates_GateMutexPri_Params*)
{
    obj->mutexCnt = 1;
    obj->owner = nullptr;
    obj->ownerOrigPri = 0;
    zel_korvo_knl_Queue_Instance_init__E(&obj->pendQ, nullptr);
}

void zel_korvo_gates_GateMutexPri_Instance_finalize__E(zel_korvo_gates_GateMutexPri_Object* obj)
{
    // An empty queue holds nothing to release.
    (void)obj;
}

typedef zel_korvo_gates_GateMutexPri_Object PriObject;
typedef zel_korvo_gates_GateMutexPri_Params PriParams;
static const qel_runtime_Core_FinalizeFxn kFinalize =
    qel_runtime_Core_finalizePlain<PriObject, zel_korvo_gates_GateMutexPri_Instance_finalize__E>;

// Initialisation cannot fail.
static qel_Int init(PriObject* obj, const PriParams* params)
{
    zel_korvo_gates_GateMutexPri_Instance_init__E(obj, params);
    return 0;
}

zel_korvo_gates_GateMutexPri_Handle zel_korvo_gates_GateMutexPri_create(const PriParams* params, qel_runtime_Error_Block* eb)
{
    return qel_runtime_Core_create<PriObject>(&kDesc, kFinalize, params, eb, init);
}

void zel_korvo_gates_GateMutexPri_delete(zel_korvo_gates_GateMutexPri_Handle* handle)
{
    qel_runtime_Core_delete(&kDesc, kFinalize, handle, -1);
}

void zel_korvo_gates_GateMutexPri_construct(zel_korvo_gates_GateMutexPri_Struct* obj, const PriParams* params,
                                            qel_runtime_Error_Block* eb)
{
    (void)qel_runtime_Core_construct<PriObject>(&kDesc, kFinalize, obj, params, eb, init);
}

void zel_korvo_gates_GateMutexPri_destruct(zel_korvo_gates_GateMutexPri_Struct* obj)
{
    qel_runtime_Core_deleteObject__I(&kDesc, obj, kFinalize, -1, qel_TRUE);
}

zel_korvo_gates_GateMutexPri_Handle zel_korvo_gates_GateMutexPri_handle(zel_korvo_gates_GateMutexPri_Struct* obj)
{
    // The handle is the storage's own address, so the storage must stay in place for as long as
    // the gate is used.
    return reinterpret_cast<zel_korvo_gates_GateMutexPri_Object*>(obj);
}

ZEL_KORVO_GATES_DEFINE_INTERFACE_FNS(zel_korvo_gates_GateMutexPri)
