// Mailboxes: fixed-size messages passed between tasks by copy. A mailbox owns a pool of
// slots (a queue link followed by the message); post copies into a free slot and queues it,
// pend takes the oldest and copies it out. Both wait, up to a timeout in ticks, for a free
// slot or a message; only tasks may wait (timeout 0 from anywhere).
#pragma once

#include "korvo/knl/Queue.h"
#include "korvo/knl/Semaphore.h"
#include "qel/runtime/Error.h"
#include "qel/runtime/Memory.h"

enum : uint32_t {
    zel_korvo_knl_Mailbox_Module__id = 0x801E,
    zel_korvo_knl_Mailbox_A_invalidBufSize = 0x04180010,
};

enum { zel_korvo_knl_Mailbox_maxTypeAlign__C = 8, zel_korvo_knl_Mailbox_Object__count__C = 0 };

// A slot's link; the message follows it.
struct zel_korvo_knl_Mailbox_MbxElem {
    zel_korvo_knl_Queue_Elem elem;
};
static_assert(sizeof(zel_korvo_knl_Mailbox_MbxElem) == 8);

struct zel_korvo_knl_Mailbox_Object {
    qel_runtime_IHeap_Handle heap;
    qel_runtime_Memory_Size msgSize;
    qel_UInt numMsgs;
    qel_Ptr buf;
    qel_UInt numFreeMsgs;
    qel_Ptr allocBuf;
    zel_korvo_knl_Queue_Object dataQue;
    zel_korvo_knl_Queue_Object freeQue;
    zel_korvo_knl_Semaphore_Object dataSem;
    zel_korvo_knl_Semaphore_Object freeSem;
};
typedef zel_korvo_knl_Mailbox_Object* zel_korvo_knl_Mailbox_Handle;

struct zel_korvo_knl_Mailbox_Params {
    size_t __size;
    const void* __self;
    const void* __fxns;
    qel_runtime_IInstance_Params* instance;
    qel_runtime_IHeap_Handle heap;
    qel_Ptr readerEvent;
    qel_UInt readerEventId;
    qel_Ptr writerEvent;
    qel_UInt writerEventId;
    qel_Ptr buf;
    qel_UInt bufSize;
    qel_runtime_IInstance_Params __iprms;
};

// Creation statuses: 1, no slot buffer (not allocated, or the slot count refused): nothing to undo.
enum : qel_Int { zel_korvo_knl_Mailbox_NO_BUFFER = 1 };

extern "C" {
void zel_korvo_knl_Mailbox_Params__init__S(zel_korvo_knl_Mailbox_Params* params, const void* src = nullptr,
                                           size_t size = sizeof(zel_korvo_knl_Mailbox_Params),
                                           size_t instSize = sizeof(qel_runtime_IInstance_Params));
zel_korvo_knl_Mailbox_Handle zel_korvo_knl_Mailbox_create(qel_runtime_Memory_Size msgSize, qel_UInt numMsgs,
                                                          const zel_korvo_knl_Mailbox_Params* params,
                                                          qel_runtime_Error_Block* eb);
qel_Int zel_korvo_knl_Mailbox_Instance_init__E(zel_korvo_knl_Mailbox_Object* mbx, qel_runtime_Memory_Size msgSize,
                                               qel_UInt numMsgs, const zel_korvo_knl_Mailbox_Params* params,
                                               qel_runtime_Error_Block* eb);
void zel_korvo_knl_Mailbox_Instance_finalize__E(zel_korvo_knl_Mailbox_Object* mbx, qel_Int status);
qel_Bool zel_korvo_knl_Mailbox_post__E(zel_korvo_knl_Mailbox_Handle mbx, qel_Ptr msg, uint32_t timeout);
qel_Bool zel_korvo_knl_Mailbox_pend__E(zel_korvo_knl_Mailbox_Handle mbx, qel_Ptr msg, uint32_t timeout);
qel_Int zel_korvo_knl_Mailbox_Module_startup__E(qel_Int state);
}
