// Kernel queue: the one list structure of the kernel.
//
// A circular doubly linked list with a head sentinel; elements are embedded as the first field
// of the records they link, so linking never allocates. Put and get mask IRQs themselves; the
// unlocked operations below are for kernel code that already runs with IRQs masked (or owns
// the queue outright). An element keeps stale links after it leaves a queue.
#pragma once

#include "qel/runtime/Types.h"

struct zel_korvo_knl_Queue_Elem {
    zel_korvo_knl_Queue_Elem* volatile next;
    zel_korvo_knl_Queue_Elem* volatile prev;
};

struct zel_korvo_knl_Queue_Object {
    zel_korvo_knl_Queue_Elem elem;
};
typedef zel_korvo_knl_Queue_Object* zel_korvo_knl_Queue_Handle;

extern "C" {
void zel_korvo_knl_Queue_Instance_init__E(zel_korvo_knl_Queue_Object* q, const void* params);
void zel_korvo_knl_Queue_put__E(zel_korvo_knl_Queue_Object* q, zel_korvo_knl_Queue_Elem* elem);
zel_korvo_knl_Queue_Elem* zel_korvo_knl_Queue_get__E(zel_korvo_knl_Queue_Object* q);
inline qel_Bool zel_korvo_knl_Queue_empty__E(const zel_korvo_knl_Queue_Object* q)
{
    return q->elem.next == &q->elem ? qel_TRUE : qel_FALSE;
}
}

// The queue's sentinel as an element: what a walk stops at and what get returns when empty.
inline zel_korvo_knl_Queue_Elem* zel_korvo_knl_Queue_sentinel(zel_korvo_knl_Queue_Object* q)
{
    return &q->elem;
}

inline zel_korvo_knl_Queue_Elem* zel_korvo_knl_Queue_head(zel_korvo_knl_Queue_Object* q)
{
    return q->elem.next;
}

inline zel_korvo_knl_Queue_Elem* zel_korvo_knl_Queue_next(zel_korvo_knl_Queue_Elem* e)
{
    return e->next;
}

inline zel_korvo_knl_Queue_Elem* zel_korvo_knl_Queue_prev(zel_korvo_knl_Queue_Elem* e)
{
    return e->prev;
}

inline void zel_korvo_knl_Queue_selfLink(zel_korvo_knl_Queue_Elem* e)
{
    e->next = e;
    e->prev = e;
}

inline void zel_korvo_knl_Queue_insertBefore(zel_korvo_knl_Queue_Elem* before,
                                             zel_korvo_knl_Queue_Elem* e)
{
    zel_korvo_knl_Queue_Elem* prev = before->prev;
    e->next = before;
    e->prev = prev;
    prev->next = e;
    before->prev = e;
}

inline void zel_korvo_knl_Queue_append(zel_korvo_knl_Queue_Object* q, zel_korvo_knl_Queue_Elem* e)
{
    zel_korvo_knl_Queue_insertBefore(&q->elem, e);
}

inline void zel_korvo_knl_Queue_unlink(zel_korvo_knl_Queue_Elem* e)
{
    zel_korvo_knl_Queue_Elem* next = e->next;
    zel_korvo_knl_Queue_Elem* prev = e->prev;
    prev->next = next;
    next->prev = prev;
}

// Removes the head; the queue must not be empty.
inline zel_korvo_knl_Queue_Elem* zel_korvo_knl_Queue_takeHead(zel_korvo_knl_Queue_Object* q)
{
    zel_korvo_knl_Queue_Elem* head = q->elem.next;
    q->elem.next = head->next;
    head->next->prev = &q->elem;
    return head;
}
