// The pool-backed queue of the remote-device framework and the Ethernet-switch device: a kernel
// queue whose elements carry an 8-byte link area in front of the caller's data. Used as a pool
// (filled at init with elements laid out in caller storage) or as a plain FIFO of elements
// taken from a pool. Put and get are constant time, never block and mask interrupts for the
// link update, so any task may use them; callers only ever see the user-data pointer.
#pragma once

#include <stdint.h>

#include "korvo/knl/Queue.h"

enum : uint32_t {
    APP_QUEUE_LINK_BYTES = 8,
};
static_assert(sizeof(zel_korvo_knl_Queue_Elem) == APP_QUEUE_LINK_BYTES, "two 32-bit links");

// The kernel queue object lives in the record itself: the queue needs no heap.
typedef struct app_queue_t {
    zel_korvo_knl_Queue_Object obj;
    zel_korvo_knl_Queue_Handle q;
} app_queue_t;

// Storage needed for a pool of `num` elements of `sz` bytes.
constexpr uint32_t appQueuePoolBytes(uint32_t num, uint32_t sz) { return num * (sz + APP_QUEUE_LINK_BYTES); }

// 0, or -1 with a message (a pool without storage or with too little of it).
int32_t appQueueInit(app_queue_t* q, uint32_t is_pool, uint32_t num_elems, uint32_t elem_sz, void* storage,
                     uint32_t storage_sz);
// Appends the element whose user data is `data`; 0, or -1 for a null queue or data.
int32_t appQueuePut(app_queue_t* q, void* data);
// Takes the head element's user data into *value; -1 (with a message) when empty.
int32_t appQueueGet(app_queue_t* q, void** value);
int32_t appQueueDeinit(app_queue_t* q);
