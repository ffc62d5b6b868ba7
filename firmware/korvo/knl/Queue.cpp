// Kernel queue: the locked operations. Each masks IRQs only for its own pointer writes and
// restores the caller's mask, so it may be called from tasks, Swis and Hwis alike.
#include "korvo/knl/Queue.h"

#include "vsoc/Cpu.h"

void zel_korvo_knl_Queue_Instance_init__E(zel_korvo_knl_Queue_Object* q, const void*)
{
    zel_korvo_knl_Queue_selfLink(&q->elem);
}

void zel_korvo_knl_Queue_put__E(zel_korvo_knl_Queue_Object* q, zel_korvo_knl_Queue_Elem* elem)
{
    uint32_t key = vsoc_irq_disable();
    zel_korvo_knl_Queue_append(q, elem);
    vsoc_irq_restore(key);
}

zel_korvo_knl_Queue_Elem* zel_korvo_knl_Queue_get__E(zel_korvo_knl_Queue_Object* q)
{
    uint32_t key = vsoc_irq_disable();
    zel_korvo_knl_Queue_Elem* e = zel_korvo_knl_Queue_sentinel(q);
    if (q->elem.next != &q->elem) e = zel_korvo_knl_Queue_takeHead(q);
    vsoc_irq_restore(key);
    return e;
}
