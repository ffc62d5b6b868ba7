// Memory front end: the default heap and alignment, and the out-of-memory report.
//
// The heap raises its own error into the caller's block; the front end adds its error only
// when the heap failed silently, or when the block already held an error on entry (so the
// caller's check cannot mistake the old error for this one, or this one for none).
#include "qel/runtime/Memory.h"

#include <cstring>

qel_runtime_Memory_Module_State qel_runtime_Memory_Module__state__V = {8};

static qel_runtime_IHeap_Handle heap_or_default(qel_runtime_IHeap_Handle heap)
{
    return heap ? heap : qel_runtime_Memory_defaultHeapInstance__C;
}

qel_Ptr qel_runtime_Memory_alloc__E(qel_runtime_IHeap_Handle heap, qel_runtime_Memory_Size size,
                                    qel_runtime_Memory_Size align, qel_runtime_Error_Block* eb)
{
    const bool hadError = qel_runtime_Error_check__E(eb);
    if (align == 0) align = qel_runtime_Memory_Module__state__V.maxDefaultTypeAlign;
    qel_runtime_IHeap_Handle h = heap_or_default(heap);
    qel_Ptr block = h->fxns->alloc(h, size, align, eb);
    if (!block && (hadError || !qel_runtime_Error_check__E(eb)))
        QEL_RAISE(eb, qel_runtime_Memory_Module__id, qel_runtime_Error_E_memory, heap, size);
    return block;
}

qel_Ptr qel_runtime_Memory_valloc__E(qel_runtime_IHeap_Handle heap, qel_runtime_Memory_Size size,
                                     qel_runtime_Memory_Size align, char value, qel_runtime_Error_Block* eb)
{
    qel_Ptr block = qel_runtime_Memory_alloc__E(heap, size, align, eb);
    if (block) std::memset(block, value, size);
    return block;
}

qel_Ptr qel_runtime_Memory_calloc__E(qel_runtime_IHeap_Handle heap, qel_runtime_Memory_Size size,
                                     qel_runtime_Memory_Size align, qel_runtime_Error_Block* eb)
{
    return qel_runtime_Memory_valloc__E(heap, size, align, 0, eb);
}

void qel_runtime_Memory_free__E(qel_runtime_IHeap_Handle heap, qel_Ptr block, qel_runtime_Memory_Size size)
{
    qel_runtime_IHeap_Handle h = heap_or_default(heap);
    h->fxns->free(h, block, size);
}

qel_runtime_Memory_Size qel_runtime_Memory_getMaxDefaultTypeAlign__E(void)
{
    return qel_runtime_Memory_Module__state__V.maxDefaultTypeAlign;
}
