// The driver's queue. IRQs stay masked across the header and link update only.
#include "drv/anvl/src/AnvlQueue.h"

#include <stddef.h>

#include "drv/anvl/src/AnvlOsal.h"

// Each function here wraps one list step in a disable/restore pair, so an interrupt handler sees
// count, head and tail either all before or all after the change.
void AnvlUtils_enQHead(queue_t* q, node_t* n)
{
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    AnvlUtils_enQHeadUnlocked(q, n);
    AnvlOsal_restoreAllIntr(cookie);
}

node_t* AnvlUtils_deQ(queue_t* q)
{
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    node_t* n = AnvlUtils_deQUnlocked(q);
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
    // The splice repeats this test with interrupts masked; testing here only spares an empty
    // source the masking.
    if (src->count == 0)
        return;
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    AnvlUtils_appendQUnlocked(dst, src);
    AnvlOsal_restoreAllIntr(cookie);
}
