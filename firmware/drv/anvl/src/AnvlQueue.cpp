// The driver's queue. IRQs stay masked across the header and link update only.
#include "drv/anvl/src/AnvlQueue.h"

#include <stddef.h>

#include "drv/anvl/src/AnvlOsal.h"

void AnvlUtils_initQ(queue_t* q)
{
    q->count = 0;
    q->pHead = nullptr;
    q->pTail = nullptr;
    q->magic = ANVL_UTILS_QUEUE_MAGIC;
}

uint32_t AnvlUtils_getQCount(const queue_t* q)
{
    return q->count;
}

void AnvlUtils_enQ(queue_t* q, node_t* n)
{
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    n->pNext = nullptr;
    if (q->count != 0)
        q->pTail->pNext = n;
    else
        q->pHead = n;
    q->pTail = n;
    q->count++;
    AnvlOsal_restoreAllIntr(cookie);
}

void AnvlUtils_enQHead(queue_t* q, node_t* n)
{
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    if (q->count == 0)
        q->pTail = n;
    n->pNext = q->pHead;
    q->pHead = n;
    q->count++;
    AnvlOsal_restoreAllIntr(cookie);
}

node_t* AnvlUtils_deQ(queue_t* q)
{
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    node_t* n = q->pHead;
    if (n != nullptr) {
        q->pHead = n->pNext;
        if (q->pHead == nullptr)
            q->pTail = nullptr;
        q->count--;
        n->pNext = nullptr;
    }
    AnvlOsal_restoreAllIntr(cookie);
    return n;
}

void AnvlUtils_copyQ(queue_t* dst, const queue_t* src)
{
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    dst->pHead = src->pHead;
    dst->pTail = src->pTail;
    dst->count = src->count;
    AnvlOsal_restoreAllIntr(cookie);
}

void AnvlUtils_appendQ(queue_t* dst, const queue_t* src)
{
    if (src->count == 0)
        return;
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    if (dst->pHead == nullptr) {
        AnvlUtils_copyQ(dst, src);
    } else {
        dst->pTail->pNext = src->pHead;
        dst->pTail = src->pTail;
        dst->count += src->count;
    }
    AnvlOsal_restoreAllIntr(cookie);
}
