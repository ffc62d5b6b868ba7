// First-fit heap: an address-ordered free list over one buffer, merging neighbours on free.
//
// Every free block starts with an 8-byte header {next, size}; allocated blocks carry none,
// so free takes the size again. Allocation and free are linear in the number of free
// blocks. The protected operations run under the module's heap gate (shared by every heap
// of the module); the unprotected ones assume the caller holds it.
#pragma once

#include "qel/runtime/Gate.h"
#include "qel/runtime/Memory.h"

struct zel_korvo_heaps_HeapMem_Header {
    zel_korvo_heaps_HeapMem_Header* next;
    qel_runtime_Memory_Size size;
};
static_assert(sizeof(zel_korvo_heaps_HeapMem_Header) == 8);

struct zel_korvo_heaps_HeapMem_Object {
    const qel_runtime_IHeap_Fxns* fxns;
    qel_runtime_Memory_Size align;
    char* buf;
    zel_korvo_heaps_HeapMem_Header head;   // head.next: first free block; head.size: managed bytes
    qel_runtime_Memory_Size minBlockAlign;
};
typedef zel_korvo_heaps_HeapMem_Object* zel_korvo_heaps_HeapMem_Handle;

// Creation parameters: the record header, the heap's fields, the instance parameters.
struct zel_korvo_heaps_HeapMem_Params {
    size_t __size;
    const void* __self;
    const void* __fxns;
    qel_runtime_IInstance_Params* instance;
    qel_runtime_Memory_Size minBlockAlign;   // 0 or a power of two
    qel_Ptr buf;                             // the memory to manage
    qel_runtime_Memory_Size size;
    qel_runtime_IInstance_Params __iprms;
};

enum : uint32_t {
    zel_korvo_heaps_HeapMem_Module__id = 0x8026,
    zel_korvo_heaps_HeapMem_E_memory = 0x12050000,
    zel_korvo_heaps_HeapMem_A_invalidFree = 0x09960010,
    zel_korvo_heaps_HeapMem_A_zeroBlock = 0x09B20010,
    zel_korvo_heaps_HeapMem_A_heapSize = 0x09D60010,
    zel_korvo_heaps_HeapMem_A_align = 0x0A030010,
};

enum : qel_runtime_Memory_Size {
    zel_korvo_heaps_HeapMem_reqAlign__C = 8,
    zel_korvo_heaps_HeapMem_Object__count__C = 1,
    // 16 MiB: task stacks (about 1 MiB for every task the firmware creates) and the network
    // stack's socket rings: the application gives each TCP socket 256 KiB each way and every
    // accepted connection copies its listener's sizes, so each TCP socket takes 512 KiB; this
    // holds the listeners and the most connections the services accept (28 sockets) at once.
    zel_korvo_heaps_HeapMem_defaultHeapSize = 0x1000000,
};

extern "C" {
extern const qel_runtime_IHeap_Fxns zel_korvo_heaps_HeapMem_Module__FXNS__C;
extern qel_runtime_IGateProvider_Object* const zel_korvo_heaps_HeapMem_Module__gateObj__C;
// Static heap 0 is the default heap.
extern zel_korvo_heaps_HeapMem_Object zel_korvo_heaps_HeapMem_Object__table__V[zel_korvo_heaps_HeapMem_Object__count__C];

qel_Ptr zel_korvo_heaps_HeapMem_alloc__E(zel_korvo_heaps_HeapMem_Handle heap, qel_runtime_Memory_Size size,
                                         qel_runtime_Memory_Size align, qel_runtime_Error_Block* eb);
void zel_korvo_heaps_HeapMem_free__E(zel_korvo_heaps_HeapMem_Handle heap, qel_Ptr block, qel_runtime_Memory_Size size);
qel_Bool zel_korvo_heaps_HeapMem_isBlocking__E(zel_korvo_heaps_HeapMem_Handle heap);
void zel_korvo_heaps_HeapMem_getStats__E(zel_korvo_heaps_HeapMem_Handle heap, qel_runtime_Memory_Stats* stats);
qel_Ptr zel_korvo_heaps_HeapMem_allocUnprotected__E(zel_korvo_heaps_HeapMem_Handle heap,
                                                    qel_runtime_Memory_Size size, qel_runtime_Memory_Size align);
void zel_korvo_heaps_HeapMem_freeUnprotected__E(zel_korvo_heaps_HeapMem_Handle heap, qel_Ptr block,
                                                qel_runtime_Memory_Size size);
void zel_korvo_heaps_HeapMem_Instance_init__E(zel_korvo_heaps_HeapMem_Handle heap,
                                              const zel_korvo_heaps_HeapMem_Params* params);
void zel_korvo_heaps_HeapMem_init__I(void);

// Creation and deletion of heaps over caller memory; initialisation cannot fail (bad
// parameters are assertions). The Object__ and Handle__ forms are the interface table's.
void zel_korvo_heaps_HeapMem_Params__init__S(zel_korvo_heaps_HeapMem_Params* params, const void* src = nullptr,
                                             size_t size = sizeof(zel_korvo_heaps_HeapMem_Params),
                                             size_t instSize = sizeof(qel_runtime_IInstance_Params));
zel_korvo_heaps_HeapMem_Handle zel_korvo_heaps_HeapMem_create(const zel_korvo_heaps_HeapMem_Params* params,
                                                              qel_runtime_Error_Block* eb);
void zel_korvo_heaps_HeapMem_delete(zel_korvo_heaps_HeapMem_Handle* handle);
qel_runtime_IHeap_Handle zel_korvo_heaps_HeapMem_Object__create__S(const void* params, qel_runtime_Error_Block* eb);
void zel_korvo_heaps_HeapMem_Object__delete__S(void* handle);
qel_runtime_Types_Label* zel_korvo_heaps_HeapMem_Handle__label__S(qel_runtime_IHeap_Handle heap,
                                                                  qel_runtime_Types_Label* label);
}
