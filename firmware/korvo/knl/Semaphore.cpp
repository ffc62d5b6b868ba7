// Semaphores.
//
// Every change of the count and the wait queue is made with IRQs masked, so post and reset
// are safe from interrupts. The poster and the timeout function change only the waiter's
// state, its timeout element's active flag and the queue link; only the waiter itself takes
// its timeout element off the clock queue, once it runs again.
#include "korvo/knl/Semaphore.h"

#include "korvo/Korvo.h"
#include "korvo/knl/Swi.h"
#include "qel/runtime/Core.h"
#include "vsoc/Cpu.h"

typedef zel_korvo_knl_Semaphore_PendElem PendElem;

static bool is_binary(const zel_korvo_knl_Semaphore_Object* sem)
{
    return (sem->mode & 1) != 0;
}

static bool orders_by_priority(const zel_korvo_knl_Semaphore_Object* sem)
{
    return (sem->mode & 2) != 0;
}

// Behind every waiter of the caller's priority or higher: equal priorities keep arrival order.
static void queue_waiter(zel_korvo_knl_Semaphore_Object* sem, PendElem* elem)
{
    zel_korvo_knl_Queue_Elem* end = zel_korvo_knl_Queue_sentinel(&sem->pendQ);
    zel_korvo_knl_Queue_Elem* before = end;
    if (orders_by_priority(sem)) {
        qel_Int priority = elem->tpElem.taskHandle->priority;
        before = zel_korvo_knl_Queue_head(&sem->pendQ);
        while (before != end && reinterpret_cast<PendElem*>(before)->tpElem.taskHandle->priority >= priority)
            before = zel_korvo_knl_Queue_next(before);
    }
    zel_korvo_knl_Queue_insertBefore(before, &elem->tpElem.qElem);
}

// A waiter deleted before it took up its post: the count goes to the next waiter or back
// to the semaphore.
static void give_back_post(qel_Ptr sem)
{
    zel_korvo_knl_Semaphore_post__E(static_cast<zel_korvo_knl_Semaphore_Object*>(sem));
}

static const zel_korvo_knl_Task_HandOver kPostHandOver = {give_back_post};

static qel_runtime_Types_Link semaphoreInstances = {&semaphoreInstances, &semaphoreInstances};

static const zel_korvo_knl_Semaphore_Params kDefaultParams = {
    sizeof(zel_korvo_knl_Semaphore_Params),
    &kDefaultParams,
    nullptr,
    const_cast<qel_runtime_IInstance_Params*>(&kDefaultParams.__iprms),
    zel_korvo_knl_Semaphore_Mode_COUNTING,
    nullptr,   // event: none supported
    1,
    {sizeof(qel_runtime_IInstance_Params), nullptr},
};

static const qel_runtime_Core_ObjDesc kSemaphoreDesc =
    QEL_RUNTIME_CORE_OBJ_DESC(zel_korvo_knl_Semaphore_Object, qel_runtime_Core_NO_FXNTAB,
                              &semaphoreInstances, &kDefaultParams);

static constexpr qel_runtime_Core_FinalizeFxn kFinalize =
    qel_runtime_Core_finalizePlain<zel_korvo_knl_Semaphore_Object, zel_korvo_knl_Semaphore_Instance_finalize__E>;

void zel_korvo_knl_Semaphore_Params__init__S(zel_korvo_knl_Semaphore_Params* params, const void* src, size_t size,
                                             size_t instSize)
{
    qel_runtime_Core_initParams(params, src, &kDefaultParams, size, instSize);
}

void zel_korvo_knl_Semaphore_Instance_init__E(zel_korvo_knl_Semaphore_Object* sem, qel_Int count,
                                              const zel_korvo_knl_Semaphore_Params* params)
{
    QEL_ASSERT(zel_korvo_knl_Semaphore_Module__id, params->event == nullptr, zel_korvo_knl_Semaphore_A_noEvents);
    sem->mode = params->mode;
    sem->count = static_cast<uint16_t>(count);
    zel_korvo_knl_Queue_Instance_init__E(&sem->pendQ, nullptr);
}

void zel_korvo_knl_Semaphore_Instance_finalize__E(zel_korvo_knl_Semaphore_Object*) {}

// Initialisation cannot fail: the wrappers' status is always 0.
static auto init_with(qel_Int count)
{
    return [count](zel_korvo_knl_Semaphore_Object* sem, const zel_korvo_knl_Semaphore_Params* merged) {
        zel_korvo_knl_Semaphore_Instance_init__E(sem, count, merged);
        return 0;
    };
}

zel_korvo_knl_Semaphore_Handle zel_korvo_knl_Semaphore_create(qel_Int count, const zel_korvo_knl_Semaphore_Params* params,
                                                              qel_runtime_Error_Block* eb)
{
    return qel_runtime_Core_create<zel_korvo_knl_Semaphore_Object>(&kSemaphoreDesc, kFinalize, params, eb,
                                                                   init_with(count));
}

zel_korvo_knl_Semaphore_Handle zel_korvo_knl_Semaphore_construct(zel_korvo_knl_Semaphore_Struct* storage,
                                                                 qel_Int count,
                                                                 const zel_korvo_knl_Semaphore_Params* params)
{
    return qel_runtime_Core_construct<zel_korvo_knl_Semaphore_Object>(&kSemaphoreDesc, kFinalize, storage, params,
                                                                      nullptr, init_with(count));
}

void zel_korvo_knl_Semaphore_delete(zel_korvo_knl_Semaphore_Handle* handle)
{
    qel_runtime_Core_delete(&kSemaphoreDesc, kFinalize, handle, -1);
}

void zel_korvo_knl_Semaphore_destruct(zel_korvo_knl_Semaphore_Struct* storage)
{
    qel_runtime_Core_deleteObject__I(&kSemaphoreDesc, &storage->obj, kFinalize, -1, qel_TRUE);
}

qel_Bool zel_korvo_knl_Semaphore_pend__E(zel_korvo_knl_Semaphore_Handle sem, uint32_t timeout)
{
    PendElem elem;
    zel_korvo_knl_Clock_Object timeoutElem;
    bool timed = timeout != 0 && timeout != zel_korvo_knl_Semaphore_WAIT_FOREVER;
    if (timed) {
        timeoutElem = zel_korvo_knl_Clock_Object{{nullptr, nullptr}, timeout, 0, 0, qel_FALSE,
                                                 zel_korvo_knl_Semaphore_pendTimeout__I,
                                                 reinterpret_cast<qel_UArg>(&elem)};
        elem.tpElem.clockHandle = &timeoutElem;
        elem.pendState = zel_korvo_knl_Semaphore_PendState_CLOCK_WAIT;
    } else {
        elem.tpElem.clockHandle = nullptr;
        elem.pendState = zel_korvo_knl_Semaphore_PendState_WAIT_FOREVER;
    }

    uint32_t hwiKey = vsoc_irq_disable();
    zel_korvo_Korvo_ThreadType type = zel_korvo_Korvo_getThreadType__E();
    if (sem->count != 0) {
        QEL_ASSERT(zel_korvo_knl_Semaphore_Module__id,
                   timeout == 0 || type == zel_korvo_Korvo_ThreadType_Task || type == zel_korvo_Korvo_ThreadType_Main,
                   zel_korvo_knl_Semaphore_A_badContext);
        --sem->count;
        vsoc_irq_restore(hwiKey);
        return qel_TRUE;
    }
    if (timeout == 0) {
        vsoc_irq_restore(hwiKey);
        return qel_FALSE;
    }
    QEL_ASSERT(zel_korvo_knl_Semaphore_Module__id, type == zel_korvo_Korvo_ThreadType_Task,
               zel_korvo_knl_Semaphore_A_badContext);
    QEL_ASSERT(zel_korvo_knl_Semaphore_Module__id,
               !zel_korvo_knl_Task_Module__state__V.locked && !zel_korvo_knl_Swi_Module__state__V.locked,
               zel_korvo_knl_Semaphore_A_pendTaskDisabled);

    qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
    zel_korvo_knl_Task_Handle self = zel_korvo_knl_Task_self__E();
    elem.tpElem.taskHandle = self;
    self->pendElem = &elem.tpElem;
    zel_korvo_knl_Task_blockI__E(self);
    queue_waiter(sem, &elem);
    if (timed) zel_korvo_knl_Clock_armTimeoutElem(&timeoutElem);
    vsoc_irq_restore(hwiKey);
    zel_korvo_knl_Task_restore__E(tskKey);   // switches away until readied

    hwiKey = vsoc_irq_disable();
    if (timed) {
        zel_korvo_knl_Queue_unlink(&timeoutElem.elem);
        elem.tpElem.clockHandle = nullptr;
    }
    self->pendElem = nullptr;
    vsoc_irq_restore(hwiKey);
    return elem.pendState == zel_korvo_knl_Semaphore_PendState_POSTED ? qel_TRUE : qel_FALSE;
}

void zel_korvo_knl_Semaphore_post__E(zel_korvo_knl_Semaphore_Handle sem)
{
    qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
    uint32_t hwiKey = vsoc_irq_disable();
    if (zel_korvo_knl_Queue_empty__E(&sem->pendQ)) {
        if (is_binary(sem)) {
            sem->count = 1;
        } else {
            sem->count = static_cast<uint16_t>(sem->count + 1);
            QEL_ASSERT(zel_korvo_knl_Semaphore_Module__id, sem->count != 0, zel_korvo_knl_Semaphore_A_overflow);
        }
    } else {
        auto* elem = reinterpret_cast<PendElem*>(zel_korvo_knl_Queue_takeHead(&sem->pendQ));
        elem->pendState = zel_korvo_knl_Semaphore_PendState_POSTED;
        zel_korvo_knl_Task_recordHandOver__I(&elem->tpElem, &kPostHandOver, sem);
        if (elem->tpElem.clockHandle) elem->tpElem.clockHandle->active = qel_FALSE;
        zel_korvo_knl_Task_unblockI__E(elem->tpElem.taskHandle, hwiKey);
    }
    vsoc_irq_restore(hwiKey);
    zel_korvo_knl_Task_restore__E(tskKey);
}

void zel_korvo_knl_Semaphore_reset__E(zel_korvo_knl_Semaphore_Handle sem, qel_Int count)
{
    uint32_t hwiKey = vsoc_irq_disable();
    sem->count = static_cast<uint16_t>(count);
    vsoc_irq_restore(hwiKey);
}

void zel_korvo_knl_Semaphore_pendTimeout__I(qel_UArg arg)
{
    auto* elem = reinterpret_cast<PendElem*>(arg);
    uint32_t hwiKey = vsoc_irq_disable();
    if (elem->pendState == zel_korvo_knl_Semaphore_PendState_CLOCK_WAIT) {
        zel_korvo_knl_Queue_unlink(&elem->tpElem.qElem);
        zel_korvo_knl_Queue_selfLink(&elem->tpElem.qElem);   // nothing handed over
        elem->pendState = zel_korvo_knl_Semaphore_PendState_TIMEOUT;
        zel_korvo_knl_Task_unblockI__E(elem->tpElem.taskHandle, hwiKey);
    }
    vsoc_irq_restore(hwiKey);
}
