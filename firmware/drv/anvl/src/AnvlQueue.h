// The driver's intrusive singly linked queue. A queued record has a node_t as its first
// member, so a node pointer and a record pointer are the same address. Every operation but
// init, the count and the two unlocked bodies runs with all interrupts disabled through the OS
// hooks, so tasks and interrupt handlers may share a queue; the disable/restore pair nests.
// Nothing is checked: a nullptr queue or node, or a node already in a queue, is a caller error.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/AnvlOsal.h"

typedef struct node_t {
    struct node_t* pNext;
} node_t;

typedef struct queue_t {
    uint32_t count;
    node_t* pHead;
    node_t* pTail;
    uint32_t magic;   // set by init; never read
} queue_t;

inline constexpr uint32_t ANVL_UTILS_QUEUE_MAGIC = 0xABCDABCDu;

// No lock: for queues no interrupt handler touches at that moment.
inline void AnvlUtils_initQ(queue_t* q)
{
    q->count = 0;
    q->pHead = nullptr;
    q->pTail = nullptr;
    q->magic = ANVL_UTILS_QUEUE_MAGIC;
}
inline uint32_t AnvlUtils_getQCount(const queue_t* q)
{
    return q->count;
}
// The list bodies shared by every queue of the driver: a header with `count`, `pHead` and
// `pTail` over records linked through the member `Next`, no lock.
namespace anvl_queue {

template <auto Next, class Q, class N>
inline void linkTail(Q* q, N* n)
{
    n->*Next = nullptr;
    if (q->pTail != nullptr)
        q->pTail->*Next = n;
    else
        q->pHead = n;
    q->pTail = n;
    q->count++;
}

template <auto Next, class Q>
inline auto unlinkHead(Q* q)
{
    auto* n = q->pHead;
    if (n != nullptr) {
        q->pHead = n->*Next;
        if (q->pHead == nullptr)
            q->pTail = nullptr;
        q->count--;
        n->*Next = nullptr;
    }
    return n;
}

template <auto Next, class Q, class N>
inline void linkHead(Q* q, N* n)
{
    if (q->count == 0)
        q->pTail = n;
    n->*Next = q->pHead;
    q->pHead = n;
    q->count++;
}

// Links all of src behind dst; src keeps its header.
template <auto Next, class Q>
inline void splice(Q* dst, const Q* src)
{
    if (src->count == 0)
        return;
    if (dst->pTail == nullptr)
        dst->pHead = src->pHead;
    else
        dst->pTail->*Next = src->pHead;
    dst->pTail = src->pTail;
    dst->count += src->count;
}

}  // namespace anvl_queue

// The bodies of enQ, enQHead, deQ and appendQ without the lock, for a queue only the caller can see (a
// local one, or an output it has not handed back yet).
inline void AnvlUtils_enQUnlocked(queue_t* q, node_t* n)
{
    anvl_queue::linkTail<&node_t::pNext>(q, n);
}
inline node_t* AnvlUtils_deQUnlocked(queue_t* q)
{
    return anvl_queue::unlinkHead<&node_t::pNext>(q);
}
inline void AnvlUtils_enQHeadUnlocked(queue_t* q, node_t* n)
{
    anvl_queue::linkHead<&node_t::pNext>(q, n);
}
inline void AnvlUtils_appendQUnlocked(queue_t* dst, const queue_t* src)
{
    anvl_queue::splice<&node_t::pNext>(dst, src);
}

// Inline: owners queue every packet they submit with it.
inline void AnvlUtils_enQ(queue_t* q, node_t* n)
{
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    AnvlUtils_enQUnlocked(q, n);
    AnvlOsal_restoreAllIntr(cookie);
}
void AnvlUtils_enQHead(queue_t* q, node_t* n);
// The head, or nullptr when the queue is empty.
node_t* AnvlUtils_deQ(queue_t* q);
// Copies head, tail and count (not the magic); src is unchanged.
void AnvlUtils_copyQ(queue_t* dst, const queue_t* src);
// Links all of src behind dst; src is unchanged and refers to the same nodes until the caller
// initialises it again.
void AnvlUtils_appendQ(queue_t* dst, const queue_t* src);
