/*
 * Converts between the caller's data pointers and the kernel queue elements that lie 8 bytes in
 * front of them. Init links the queue and, for a pool, threads every slot of the caller's storage
 * onto it; get then hands out slots and put takes them back. Put writes its links into those 8
 * bytes, so it must be given a pointer that came from get.
 */
#include "remote_device/AppQueue.h"

#include "apps/app_vornet_server/AnvlAppUtils.h"

int32_t appQueueInit(app_queue_t* q, uint32_t is_pool, uint32_t num_elems, uint32_t elem_sz, void* storage,
                     uint32_t storage_sz)
{
    if (is_pool == 1) {
        if (!storage) {
            appLogPrintf("%s: Failed to init queue: NULL storage for pool\n", __func__);
            return -1;
        }
        if (storage_sz < appQueuePoolBytes(num_elems, elem_sz)) {
            appLogPrintf("%s: Failed to init queue: storage_sz < required size for pool\n", __func__);
            return -1;
        }
    }
    if (!q) {
        appLogPrintf("%s: Failed to init queue : Queue_create failed\n", __func__);
        return -1;
    }
    zel_korvo_knl_Queue_Instance_init__E(&q->obj, nullptr);
    q->q = &q->obj;
    if (is_pool != 1)
        return 0;
    auto* base = static_cast<uint8_t*>(storage);
    // With 24-byte elements the slots start at 0, 32, 64 and so on. No padding is added, so
    // `elem_sz` has to keep the links aligned.
    for (uint32_t i = 0; i < num_elems; ++i)
        zel_korvo_knl_Queue_put__E(q->q,
                                   reinterpret_cast<zel_korvo_knl_Queue_Elem*>(base + i * (elem_sz + APP_QUEUE_LINK_BYTES)));
    return 0;
}

int32_t appQueuePut(app_queue_t* q, void* data)
{
    if (!q || !q->q) {
        appLogPrintf("%s: Failed to put to NULL queue\n", __func__);
        return -1;
    }
    if (!data) {
        appLogPrintf("%s: Failed to put NULL data to queue\n", __func__);
        return -1;
    }
    zel_korvo_knl_Queue_put__E(q->q,
                               reinterpret_cast<zel_korvo_knl_Queue_Elem*>(static_cast<uint8_t*>(data) - APP_QUEUE_LINK_BYTES));
    return 0;
}

int32_t appQueueGet(app_queue_t* q, void** value)
{
    if (!q || !q->q) {
        appLogPrintf("%s: Failed to get from NULL queue\n", __func__);
        return -1;
    }
    if (!value) {
        appLogPrintf("%s: Failed to get into NULL value\n", __func__);
        return -1;
    }
    zel_korvo_knl_Queue_Elem* e = zel_korvo_knl_Queue_get__E(q->q);
    // The kernel queue reports empty by returning its own head, not null. `*value` is left
    // unchanged then.
    if (e == zel_korvo_knl_Queue_sentinel(q->q)) {
        appLogPrintf("%s: Failed to get from empty queue\n", __func__);
        return -1;
    }
    *value = reinterpret_cast<uint8_t*>(e) + APP_QUEUE_LINK_BYTES;
    return 0;
}

int32_t appQueueDeinit(app_queue_t* q)
{
    // Clearing the handle makes later puts and gets fail; elements still queued are not touched.
    if (q)
        q->q = nullptr;
    return 0;
}
