// The heap interface and the runtime's memory front end.
//
// A heap object begins with its module's function table. Allocated blocks carry no header:
// free takes the size again. The front end picks the default heap for a NULL heap and the
// default alignment (8) for alignment 0, and reports a failed allocation into the caller's
// error block (fatal without one).
#pragma once

#include "qel/runtime/Error.h"
#include "qel/runtime/Types.h"

typedef qel_UInt qel_runtime_Memory_Size;

struct qel_runtime_Memory_Stats {
    qel_runtime_Memory_Size totalSize;
    qel_runtime_Memory_Size totalFreeSize;
    qel_runtime_Memory_Size largestFreeSize;
};

struct qel_runtime_IHeap_Object;
typedef qel_runtime_IHeap_Object* qel_runtime_IHeap_Handle;

// A heap module's object operations, as for gates (Gate.h).

struct qel_runtime_IHeap_Fxns {
    qel_Ptr (*alloc)(qel_runtime_IHeap_Handle heap, qel_runtime_Memory_Size size, qel_runtime_Memory_Size align,
                     qel_runtime_Error_Block* eb);
    void (*free)(qel_runtime_IHeap_Handle heap, qel_Ptr block, qel_runtime_Memory_Size size);
    qel_Bool (*isBlocking)(qel_runtime_IHeap_Handle heap);
    void (*getStats)(qel_runtime_IHeap_Handle heap, qel_runtime_Memory_Stats* stats);
    qel_runtime_IHeap_Handle (*__create)(const void* params, qel_runtime_Error_Block* eb);
    void (*__delete)(void* handle);
    qel_runtime_Types_Label* (*__label)(qel_runtime_IHeap_Handle heap, qel_runtime_Types_Label* label);
};

struct qel_runtime_IHeap_Object {
    const qel_runtime_IHeap_Fxns* fxns;
};

struct qel_runtime_Memory_Module_State {
    qel_runtime_Memory_Size maxDefaultTypeAlign;
};

extern "C" {
extern qel_runtime_Memory_Module_State qel_runtime_Memory_Module__state__V;
extern const qel_runtime_IHeap_Handle qel_runtime_Memory_defaultHeapInstance__C;

qel_Ptr qel_runtime_Memory_alloc__E(qel_runtime_IHeap_Handle heap, qel_runtime_Memory_Size size,
                                    qel_runtime_Memory_Size align, qel_runtime_Error_Block* eb);
qel_Ptr qel_runtime_Memory_calloc__E(qel_runtime_IHeap_Handle heap, qel_runtime_Memory_Size size,
                                     qel_runtime_Memory_Size align, qel_runtime_Error_Block* eb);
qel_Ptr qel_runtime_Memory_valloc__E(qel_runtime_IHeap_Handle heap, qel_runtime_Memory_Size size,
                                     qel_runtime_Memory_Size align, char value, qel_runtime_Error_Block* eb);
void qel_runtime_Memory_free__E(qel_runtime_IHeap_Handle heap, qel_Ptr block, qel_runtime_Memory_Size size);
qel_runtime_Memory_Size qel_runtime_Memory_getMaxDefaultTypeAlign__E(void);
}

inline void qel_runtime_IHeap_getStats(qel_runtime_IHeap_Handle heap, qel_runtime_Memory_Stats* stats)
{
    heap->fxns->getStats(heap, stats);
}
