// First-fit heap.
//
// Sizes near 2^32 never wrap into a small block: a request whose round-up overflows, or
// that no block can hold, fails as out of memory, and range checks are done by subtraction.
#include "korvo/heaps/HeapMem.h"

#include "qel/runtime/Core.h"

// Carves blocks out of one buffer and takes them back through a free list whose headers live in
// the free memory itself. Both ways of setting up a heap end with a single free block; allocation
// then splits blocks and free links them back in address order and merges them. The list starts at
// a sentinel in the heap object, whose size field holds the managed total and not a block size.
// The unprotected operations do the list work, the public ones wrap them in the gate, and the
// interface table reaches those through casts.
static bool is_power_of_two(qel_runtime_Memory_Size v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

static qel_UArg addr(const void* p)
{
    return reinterpret_cast<qel_UArg>(p);
}

static zel_korvo_heaps_HeapMem_Header* header_at(qel_UArg a)
{
    return reinterpret_cast<zel_korvo_heaps_HeapMem_Header*>(a);
}

// Rounds up to a power-of-two granule; false when the result would not fit in 32 bits.
static bool round_up(qel_runtime_Memory_Size v, qel_runtime_Memory_Size granule, qel_runtime_Memory_Size* out)
{
    // The sum v + granule - 1 must not wrap. With a granule of 8 the largest accepted value is
    // 0xFFFFFFF8, and 100 becomes 104. On failure *out is left unwritten.
    if (v > 0xFFFFFFFFu - (granule - 1)) return false;
    *out = (v + granule - 1) & ~(granule - 1);
    return true;
}

// Drops whatever list existed and writes one header at the start of the buffer, so buf must be
// aligned and head.size must cover at least that header. Calling it on a heap in use would hand
// out live blocks again.
static void make_one_free_block(zel_korvo_heaps_HeapMem_Handle heap)
{
    zel_korvo_heaps_HeapMem_Header* first = header_at(addr(heap->buf));
    first->next = nullptr;
    first->size = heap->head.size;
    heap->head.next = first;
}

// Prepares the heaps of the static table, which must already hold their other fields. head.size is
// used as it stands, so it must count only bytes that follow the rounded-up buffer start.
void zel_korvo_heaps_HeapMem_init__I(void)
{
    for (qel_UInt i = 0; i < zel_korvo_heaps_HeapMem_Object__count__C; ++i) {
        zel_korvo_heaps_HeapMem_Handle heap = &zel_korvo_heaps_HeapMem_Object__table__V[i];
        heap->buf = reinterpret_cast<char*>((addr(heap->buf) + heap->align - 1) & ~qel_UArg(heap->align - 1));
        make_one_free_block(heap);
    }
}

void zel_korvo_heaps_HeapMem_Instance_init__E(zel_korvo_heaps_HeapMem_Handle heap,
                                              const zel_korvo_heaps_HeapMem_Params* params)
{
    QEL_ASSERT(zel_korvo_heaps_HeapMem_Module__id, params->minBlockAlign == 0 || is_power_of_two(params->minBlockAlign),
               zel_korvo_heaps_HeapMem_A_align);
    heap->fxns = &zel_korvo_heaps_HeapMem_Module__FXNS__C;
    heap->minBlockAlign = params->minBlockAlign > zel_korvo_heaps_HeapMem_reqAlign__C ? params->minBlockAlign
                                                                                     : zel_korvo_heaps_HeapMem_reqAlign__C;
    qel_UArg start = addr(params->buf);
    qel_runtime_Memory_Size size = params->size;
    // The outer remainder turns a full granule into 0 when start is already aligned. With a
    // granule of 8, a start ending in 3 and 100 bytes, skip is 5, 95 bytes remain and head.size
    // becomes 88.
    qel_UArg skip = (heap->minBlockAlign - start % heap->minBlockAlign) % heap->minBlockAlign;
    // A buffer smaller than the skip yields 0 here instead of wrapping to a huge size, and the
    // assertion below then rejects it.
    size = skip < size ? size - skip : 0;
    heap->buf = reinterpret_cast<char*>(start + skip);
    QEL_ASSERT(zel_korvo_heaps_HeapMem_Module__id, heap->minBlockAlign <= size, zel_korvo_heaps_HeapMem_A_heapSize);
    heap->head.size = size & ~(heap->minBlockAlign - 1);
    make_one_free_block(heap);
}

// Walks the list from the lowest address and cuts the request from the first block that fits after
// alignment. It returns null without raising an error; alloc__E does that once the gate is
// released.
qel_Ptr zel_korvo_heaps_HeapMem_allocUnprotected__E(zel_korvo_heaps_HeapMem_Handle heap,
                                                    qel_runtime_Memory_Size reqSize, qel_runtime_Memory_Size reqAlign)
{
    QEL_ASSERT(zel_korvo_heaps_HeapMem_Module__id, is_power_of_two(reqAlign), zel_korvo_heaps_HeapMem_A_align);
    QEL_ASSERT(zel_korvo_heaps_HeapMem_Module__id, reqSize != 0, zel_korvo_heaps_HeapMem_A_zeroBlock);
    // Both values are powers of two, so this picks the larger: a request for 4 on a heap of 8 gets
    // 8, a request for 64 keeps 64.
    const qel_runtime_Memory_Size align = (reqAlign % heap->minBlockAlign) == 0 ? reqAlign : heap->minBlockAlign;
    qel_runtime_Memory_Size size;
    if (!round_up(reqSize, heap->minBlockAlign, &size)) return nullptr;

    zel_korvo_heaps_HeapMem_Header* prev = &heap->head;
    for (zel_korvo_heaps_HeapMem_Header* cur = heap->head.next; cur; prev = cur, cur = cur->next) {
        const qel_UArg at = addr(cur);
        const qel_runtime_Memory_Size offset = (at % align) == 0 ? 0 : align - (at % align);
        // The size test comes first so that cur->size - size cannot wrap. A block can be large
        // enough and still be passed over because the bytes lost to alignment do not fit.
        if (size > cur->size || offset > cur->size - size) continue;

        // Block sizes, offsets and rounded requests are multiples of minBlockAlign, which is at
        // least 8, so a non-zero remainder has room for a header.
        const qel_runtime_Memory_Size remaining = cur->size - size - offset;
        // For 100 bytes aligned to 64 from a 256-byte block at 0x1008, offset is 56 and size 104:
        // cur shrinks to 56 bytes, the caller gets 0x1040 and the 96 bytes left start at 0x10A8.
        // Since cur keeps its place, prev needs no change.
        if (offset > 0) {
            // The leading fragment stays free in place.
            cur->size = offset;
            if (remaining > 0) {
                zel_korvo_heaps_HeapMem_Header* rest = header_at(at + offset + size);
                rest->next = cur->next;
                rest->size = remaining;
                cur->next = rest;
            }
        } else if (remaining > 0) {
            // The tail takes cur's place in the list, which keeps the address order. Its header
            // starts at least 8 bytes past cur, so writing it does not disturb the cur->next being
            // copied.
            zel_korvo_heaps_HeapMem_Header* rest = header_at(at + size);
            rest->next = cur->next;
            rest->size = remaining;
            prev->next = rest;
        } else {
            prev->next = cur->next;
        }
        return reinterpret_cast<qel_Ptr>(at + offset);
    }
    return nullptr;
}

// Finds the free neighbours of the block, links it between them and merges where they touch. The
// caller must pass the size it asked for; a different size that rounds to the same granule count
// works equally. A null block is no no-op: it lies below the buffer and fails the range assertion.
void zel_korvo_heaps_HeapMem_freeUnprotected__E(zel_korvo_heaps_HeapMem_Handle heap, qel_Ptr block,
                                                qel_runtime_Memory_Size reqSize)
{
    const qel_UArg a = addr(block);
    QEL_ASSERT(zel_korvo_heaps_HeapMem_Module__id, a % heap->minBlockAlign == 0, zel_korvo_heaps_HeapMem_A_invalidFree);
    qel_runtime_Memory_Size size;
    // No block has 0 bytes: such a free would put a header at the heap's end or a block that
    // the neighbour checks below cannot tell from the free block it starts.
    const bool sized = reqSize != 0 && round_up(reqSize, heap->minBlockAlign, &size);
    const qel_UArg lo = addr(heap->buf);
    // sized must stay first, because size has no value when it is false. An address exactly at the
    // heap's end passes the second test but fails the last, since no bytes are left there.
    QEL_ASSERT(zel_korvo_heaps_HeapMem_Module__id,
               sized && a >= lo && a - lo <= heap->head.size && size <= heap->head.size - (a - lo),
               zel_korvo_heaps_HeapMem_A_invalidFree);

    zel_korvo_heaps_HeapMem_Header* prev = &heap->head;
    zel_korvo_heaps_HeapMem_Header* cur = heap->head.next;
    // On exit prev is the last free block below a, or the sentinel, and cur is the first one at or
    // above it, or null.
    while (cur && a > addr(cur)) {
        // A block inside a free block is a double free.
        QEL_ASSERT(zel_korvo_heaps_HeapMem_Module__id, a - addr(cur) >= cur->size, zel_korvo_heaps_HeapMem_A_invalidFree);
        prev = cur;
        cur = cur->next;
    }
    zel_korvo_heaps_HeapMem_Header* freed = header_at(a);
    freed->next = cur;
    freed->size = size;
    prev->next = freed;
    if (cur) {
        // Also catches a second free of a block that starts a free block: cur equals a, so the
        // distance is 0. Only addresses are compared, because in that case the header just written
        // has replaced cur's.
        QEL_ASSERT(zel_korvo_heaps_HeapMem_Module__id, addr(cur) - a >= size, zel_korvo_heaps_HeapMem_A_invalidFree);
        if (a + size == addr(cur)) {
            freed->next = cur->next;
            freed->size += cur->size;
        }
    }
    // Runs after the upper merge so that prev takes over the combined size and the right
    // successor. With free blocks of 32 bytes at 0x1000 and 64 at 0x1040, freeing 32 at 0x1020
    // gives 96, then 128. The sentinel is excluded because its size is the heap total.
    if (prev != &heap->head && addr(prev) + prev->size == a) {
        prev->next = freed->next;
        prev->size += freed->size;
    }
}

static qel_UArg enter_gate(void)
{
    qel_runtime_IGateProvider_Object* gate = zel_korvo_heaps_HeapMem_Module__gateObj__C;
    // Without a configured gate nothing is locked, and the key of 0 is ignored by leave_gate.
    return gate ? qel_runtime_IGateProvider_enter(gate) : 0;
}

static void leave_gate(qel_UArg key)
{
    qel_runtime_IGateProvider_Object* gate = zel_korvo_heaps_HeapMem_Module__gateObj__C;
    if (gate) qel_runtime_IGateProvider_leave(gate, key);
}

qel_Ptr zel_korvo_heaps_HeapMem_alloc__E(zel_korvo_heaps_HeapMem_Handle heap, qel_runtime_Memory_Size size,
                                         qel_runtime_Memory_Size align, qel_runtime_Error_Block* eb)
{
    qel_UArg key = enter_gate();
    qel_Ptr block = zel_korvo_heaps_HeapMem_allocUnprotected__E(heap, size, align);
    leave_gate(key);
    // Raised after the gate is left, so error handling does not hold up other users of the heaps.
    // It reports the size requested, not the rounded one.
    if (!block) QEL_RAISE(eb, zel_korvo_heaps_HeapMem_Module__id, zel_korvo_heaps_HeapMem_E_memory, heap, size);
    return block;
}

void zel_korvo_heaps_HeapMem_free__E(zel_korvo_heaps_HeapMem_Handle heap, qel_Ptr block, qel_runtime_Memory_Size size)
{
    qel_UArg key = enter_gate();
    zel_korvo_heaps_HeapMem_freeUnprotected__E(heap, block, size);
    leave_gate(key);
}

qel_Bool zel_korvo_heaps_HeapMem_isBlocking__E(zel_korvo_heaps_HeapMem_Handle)
{
    qel_runtime_IGateProvider_Object* gate = zel_korvo_heaps_HeapMem_Module__gateObj__C;
    // The operations can block only if the gate can, so the gate answers; with no gate there is
    // nothing to wait on.
    return gate ? gate->fxns->query(qel_runtime_IGateProvider_Q_BLOCKING) : qel_Bool(qel_FALSE);
}

void zel_korvo_heaps_HeapMem_getStats__E(zel_korvo_heaps_HeapMem_Handle heap, qel_runtime_Memory_Stats* stats)
{
    // The total is fixed at set-up, so it needs no gate; the free figures do, because the list may
    // change during the walk. An aligned request can fail even when it is no larger than
    // largestFreeSize.
    stats->totalSize = heap->head.size;
    stats->totalFreeSize = 0;
    stats->largestFreeSize = 0;
    qel_UArg key = enter_gate();
    for (const zel_korvo_heaps_HeapMem_Header* cur = heap->head.next; cur; cur = cur->next) {
        stats->totalFreeSize += cur->size;
        if (cur->size > stats->largestFreeSize) stats->largestFreeSize = cur->size;
    }
    leave_gate(key);
}

// The heap interface, reached through the first field of every heap object.
static qel_Ptr iheap_alloc(qel_runtime_IHeap_Handle h, qel_runtime_Memory_Size size, qel_runtime_Memory_Size align,
                           qel_runtime_Error_Block* eb)
{
    return zel_korvo_heaps_HeapMem_alloc__E(reinterpret_cast<zel_korvo_heaps_HeapMem_Handle>(h), size, align, eb);
}

static void iheap_free(qel_runtime_IHeap_Handle h, qel_Ptr block, qel_runtime_Memory_Size size)
{
    zel_korvo_heaps_HeapMem_free__E(reinterpret_cast<zel_korvo_heaps_HeapMem_Handle>(h), block, size);
}

static qel_Bool iheap_isBlocking(qel_runtime_IHeap_Handle h)
{
    return zel_korvo_heaps_HeapMem_isBlocking__E(reinterpret_cast<zel_korvo_heaps_HeapMem_Handle>(h));
}

static void iheap_getStats(qel_runtime_IHeap_Handle h, qel_runtime_Memory_Stats* stats)
{
    zel_korvo_heaps_HeapMem_getStats__E(reinterpret_cast<zel_korvo_heaps_HeapMem_Handle>(h), stats);
}

// The entries are positional, so their order must follow the interface's function table.
const qel_runtime_IHeap_Fxns zel_korvo_heaps_HeapMem_Module__FXNS__C = {
    iheap_alloc,
    iheap_free,
    iheap_isBlocking,
    iheap_getStats,
    zel_korvo_heaps_HeapMem_Object__create__S,
    zel_korvo_heaps_HeapMem_Object__delete__S,
    zel_korvo_heaps_HeapMem_Handle__label__S,
};

static qel_runtime_Types_Link instances = {&instances, &instances};

// These defaults do not describe a usable heap: buf and size must be filled in, as a size of 0
// fails the heap-size assertion. A minBlockAlign of 0 selects the 8-byte minimum.
static const zel_korvo_heaps_HeapMem_Params kDefaultParams = {
    sizeof(zel_korvo_heaps_HeapMem_Params),
    &kDefaultParams,
    nullptr,
    const_cast<qel_runtime_IInstance_Params*>(&kDefaultParams.__iprms),
    0,
    nullptr,
    0,
    {sizeof(qel_runtime_IInstance_Params), nullptr},
};

static const qel_runtime_Core_ObjDesc kDesc =
    QEL_RUNTIME_CORE_OBJ_DESC(zel_korvo_heaps_HeapMem_Object, &zel_korvo_heaps_HeapMem_Module__FXNS__C, &instances,
                              &kDefaultParams);

void zel_korvo_heaps_HeapMem_Params__init__S(zel_korvo_heaps_HeapMem_Params* params, const void* src, size_t size,
                                             size_t instSize)
{
    qel_runtime_Core_initParams(params, src, &kDefaultParams, size, instSize);
}

zel_korvo_heaps_HeapMem_Handle zel_korvo_heaps_HeapMem_create(const zel_korvo_heaps_HeapMem_Params* params,
                                                              qel_runtime_Error_Block* eb)
{
    return qel_runtime_Core_create<zel_korvo_heaps_HeapMem_Object>(
        &kDesc, nullptr, params, eb, [](zel_korvo_heaps_HeapMem_Handle heap, const zel_korvo_heaps_HeapMem_Params* p) {
            zel_korvo_heaps_HeapMem_Instance_init__E(heap, p);
            // Status 0 is reported every time, since Instance_init has no failure result.
            return qel_Int{0};
        });
}

void zel_korvo_heaps_HeapMem_delete(zel_korvo_heaps_HeapMem_Handle* handle)
{
    qel_runtime_Core_delete(&kDesc, nullptr, handle, -1);
}

qel_runtime_IHeap_Handle zel_korvo_heaps_HeapMem_Object__create__S(const void* params, qel_runtime_Error_Block* eb)
{
    return reinterpret_cast<qel_runtime_IHeap_Handle>(
        zel_korvo_heaps_HeapMem_create(static_cast<const zel_korvo_heaps_HeapMem_Params*>(params), eb));
}

// The argument is the address of a handle, not the handle itself, despite its void* type.
void zel_korvo_heaps_HeapMem_Object__delete__S(void* handle)
{
    zel_korvo_heaps_HeapMem_delete(static_cast<zel_korvo_heaps_HeapMem_Handle*>(handle));
}

qel_runtime_Types_Label* zel_korvo_heaps_HeapMem_Handle__label__S(qel_runtime_IHeap_Handle heap,
                                                                  qel_runtime_Types_Label* label)
{
    return qel_runtime_Core_label(label, heap, zel_korvo_heaps_HeapMem_Module__id);
}
