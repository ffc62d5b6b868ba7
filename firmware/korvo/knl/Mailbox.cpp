// Mailboxes.
//
// Queue changes and the free count happen with IRQs masked; the copies happen unlocked, on a
// slot that belongs to the caller at that moment. The two counting semaphores say how many
// slots hold messages and how many are free, and serialise who owns which slot.
#include "korvo/knl/Mailbox.h"

#include <string.h>

#include "korvo/knl/Task.h"
#include "qel/runtime/Core.h"
#include "vsoc/Cpu.h"

static qel_runtime_Types_Link instances = {&instances, &instances};

static const zel_korvo_knl_Mailbox_Params kDefaultParams = {
    sizeof(zel_korvo_knl_Mailbox_Params),
    &kDefaultParams,
    nullptr,
    const_cast<qel_runtime_IInstance_Params*>(&kDefaultParams.__iprms),
    nullptr,   // heap: the default heap
    nullptr,
    1,
    nullptr,
    1,
    nullptr,   // buf: allocate one
    0,
    {sizeof(qel_runtime_IInstance_Params), nullptr},
};

static const qel_runtime_Core_ObjDesc kDesc =
    QEL_RUNTIME_CORE_OBJ_DESC(zel_korvo_knl_Mailbox_Object, qel_runtime_Core_NO_FXNTAB, &instances, &kDefaultParams);

// Sizes that do not fit in 32 bits become the largest size: no heap holds it and no caller
// buffer is that large, so they fail instead of wrapping into a small buffer.
static constexpr qel_runtime_Memory_Size kTooLarge = 0xFFFFFFFF;

static qel_runtime_Memory_Size allocated_slot_size(qel_runtime_Memory_Size msgSize)
{
    const qel_runtime_Memory_Size align = zel_korvo_knl_Mailbox_maxTypeAlign__C;
    if (msgSize > kTooLarge - sizeof(zel_korvo_knl_Mailbox_MbxElem) - (align - 1)) return kTooLarge;
    return (msgSize + sizeof(zel_korvo_knl_Mailbox_MbxElem) + align - 1) & ~(align - 1);
}

static qel_runtime_Memory_Size caller_slot_size(qel_runtime_Memory_Size msgSize)
{
    if (msgSize > kTooLarge - sizeof(zel_korvo_knl_Mailbox_MbxElem)) return kTooLarge;
    return msgSize + sizeof(zel_korvo_knl_Mailbox_MbxElem);
}

static qel_runtime_Memory_Size buffer_size(qel_UInt numMsgs, qel_runtime_Memory_Size slotSize)
{
    if (slotSize != 0 && numMsgs > kTooLarge / slotSize) return kTooLarge;
    return numMsgs * slotSize;
}

// The free-slot count is freeSem's 16-bit count: a mailbox holds 1 to 65,535 slots. Other
// counts are refused before anything is allocated, as a buffer no heap holds would be.
static constexpr qel_UInt kMaxMsgs = static_cast<decltype(zel_korvo_knl_Semaphore_Object::count)>(~0u);

static bool refuse_slot_count(const zel_korvo_knl_Mailbox_Object* mbx, qel_UInt numMsgs,
                              qel_runtime_Memory_Size slotSize, qel_runtime_Error_Block* eb)
{
    if (numMsgs != 0 && numMsgs <= kMaxMsgs) return false;
    QEL_RAISE(eb, zel_korvo_knl_Mailbox_Module__id, qel_runtime_Error_E_memory, mbx->heap,
              buffer_size(numMsgs, slotSize));
    return true;
}

static void* message_of(zel_korvo_knl_Queue_Elem* slot)
{
    return reinterpret_cast<zel_korvo_knl_Mailbox_MbxElem*>(slot) + 1;
}

void zel_korvo_knl_Mailbox_Params__init__S(zel_korvo_knl_Mailbox_Params* params, const void* src, size_t size,
                                           size_t instSize)
{
    qel_runtime_Core_initParams(params, src, &kDefaultParams, size, instSize);
}

qel_Int zel_korvo_knl_Mailbox_Instance_init__E(zel_korvo_knl_Mailbox_Object* mbx, qel_runtime_Memory_Size msgSize,
                                               qel_UInt numMsgs, const zel_korvo_knl_Mailbox_Params* params,
                                               qel_runtime_Error_Block* eb)
{
    mbx->buf = params->buf;
    mbx->heap = params->heap;
    mbx->msgSize = msgSize;
    mbx->numMsgs = numMsgs;
    mbx->numFreeMsgs = numMsgs;
    mbx->allocBuf = nullptr;

    qel_runtime_Memory_Size slotSize;
    if (!params->buf) {
        slotSize = allocated_slot_size(msgSize);
        if (refuse_slot_count(mbx, numMsgs, slotSize, eb)) return zel_korvo_knl_Mailbox_NO_BUFFER;
        mbx->allocBuf = qel_runtime_Memory_alloc__E(mbx->heap, buffer_size(numMsgs, slotSize), 0, eb);
        if (!mbx->allocBuf) return zel_korvo_knl_Mailbox_NO_BUFFER;
    } else {
        slotSize = caller_slot_size(msgSize);
        const qel_runtime_Memory_Size needed = buffer_size(numMsgs, slotSize);
        QEL_ASSERT(zel_korvo_knl_Mailbox_Module__id, needed != kTooLarge && needed <= params->bufSize,
                   zel_korvo_knl_Mailbox_A_invalidBufSize);
        if (refuse_slot_count(mbx, numMsgs, slotSize, eb)) return zel_korvo_knl_Mailbox_NO_BUFFER;
    }
    zel_korvo_knl_Queue_Instance_init__E(&mbx->dataQue, nullptr);
    zel_korvo_knl_Queue_Instance_init__E(&mbx->freeQue, nullptr);
    auto* slots = static_cast<uint8_t*>(params->buf ? params->buf : mbx->allocBuf);
    for (qel_UInt i = 0; i < numMsgs; ++i)
        zel_korvo_knl_Queue_put__E(&mbx->freeQue, reinterpret_cast<zel_korvo_knl_Queue_Elem*>(slots + i * slotSize));

    zel_korvo_knl_Semaphore_Params semParams;
    zel_korvo_knl_Semaphore_Params__init__S(&semParams);
    semParams.event = params->readerEvent;
    semParams.eventId = params->readerEventId;
    zel_korvo_knl_Semaphore_Instance_init__E(&mbx->dataSem, 0, &semParams);
    semParams.event = params->writerEvent;
    semParams.eventId = params->writerEventId;
    zel_korvo_knl_Semaphore_Instance_init__E(&mbx->freeSem, static_cast<qel_Int>(numMsgs), &semParams);
    return 0;
}

// Messages still queued go with the buffer.
void zel_korvo_knl_Mailbox_Instance_finalize__E(zel_korvo_knl_Mailbox_Object* mbx, qel_Int status)
{
    if (status == zel_korvo_knl_Mailbox_NO_BUFFER) return;
    if (mbx->allocBuf) {
        qel_runtime_Memory_free__E(mbx->heap, mbx->allocBuf,
                                   buffer_size(mbx->numMsgs, allocated_slot_size(mbx->msgSize)));
    }
    zel_korvo_knl_Semaphore_Instance_finalize__E(&mbx->freeSem);
    zel_korvo_knl_Semaphore_Instance_finalize__E(&mbx->dataSem);
}

zel_korvo_knl_Mailbox_Handle zel_korvo_knl_Mailbox_create(qel_runtime_Memory_Size msgSize, qel_UInt numMsgs,
                                                          const zel_korvo_knl_Mailbox_Params* params,
                                                          qel_runtime_Error_Block* eb)
{
    return qel_runtime_Core_create<zel_korvo_knl_Mailbox_Object>(
        &kDesc, qel_runtime_Core_finalizeWithStatus<zel_korvo_knl_Mailbox_Object, zel_korvo_knl_Mailbox_Instance_finalize__E>,
        params, eb, [=](zel_korvo_knl_Mailbox_Object* mbx, const zel_korvo_knl_Mailbox_Params* merged) {
            return zel_korvo_knl_Mailbox_Instance_init__E(mbx, msgSize, numMsgs, merged, eb);
        });
}

qel_Bool zel_korvo_knl_Mailbox_post__E(zel_korvo_knl_Mailbox_Handle mbx, qel_Ptr msg, uint32_t timeout)
{
    if (!zel_korvo_knl_Semaphore_pend__E(&mbx->freeSem, timeout)) return qel_FALSE;
    uint32_t key = vsoc_irq_disable();
    if (zel_korvo_knl_Queue_empty__E(&mbx->freeQue)) {
        // Cannot happen while the semaphore and the queue agree; the count is given back.
        vsoc_irq_restore(key);
        zel_korvo_knl_Semaphore_post__E(&mbx->freeSem);
        return qel_FALSE;
    }
    zel_korvo_knl_Queue_Elem* slot = zel_korvo_knl_Queue_takeHead(&mbx->freeQue);
    --mbx->numFreeMsgs;
    vsoc_irq_restore(key);

    memcpy(message_of(slot), msg, mbx->msgSize);

    // A receiver woken here runs only once the whole post is done.
    qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
    key = vsoc_irq_disable();
    zel_korvo_knl_Queue_append(&mbx->dataQue, slot);
    zel_korvo_knl_Semaphore_post__E(&mbx->dataSem);
    vsoc_irq_restore(key);
    zel_korvo_knl_Task_restore__E(tskKey);
    return qel_TRUE;
}

qel_Bool zel_korvo_knl_Mailbox_pend__E(zel_korvo_knl_Mailbox_Handle mbx, qel_Ptr msg, uint32_t timeout)
{
    if (!zel_korvo_knl_Semaphore_pend__E(&mbx->dataSem, timeout)) return qel_FALSE;
    uint32_t key = vsoc_irq_disable();
    zel_korvo_knl_Queue_Elem* slot = zel_korvo_knl_Queue_takeHead(&mbx->dataQue);
    vsoc_irq_restore(key);

    memcpy(msg, message_of(slot), mbx->msgSize);

    key = vsoc_irq_disable();
    zel_korvo_knl_Queue_append(&mbx->freeQue, slot);
    ++mbx->numFreeMsgs;
    vsoc_irq_restore(key);
    zel_korvo_knl_Semaphore_post__E(&mbx->freeSem);
    return qel_TRUE;
}

// No static mailboxes are configured: nothing to slice.
qel_Int zel_korvo_knl_Mailbox_Module_startup__E(qel_Int)
{
    return -1;
}
