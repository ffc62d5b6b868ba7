// Cost of the first-fit heap's allocate and free with many free blocks: both walk the
// address-ordered free list, so they grow linearly with its length. The heap is cut into
// `range(0)` small free blocks ahead of one large block; each iteration allocates a block
// only the large one can hold and frees it again (a walk over the whole list each way).
#include <benchmark/benchmark.h>

#include <vector>

#include "korvo/heaps/HeapMem.h"

namespace {

alignas(8) char heapArea[1u << 20];

void BM_HeapAllocFreeBehindFreeBlocks(benchmark::State& state)
{
    const int freeBlocks = static_cast<int>(state.range(0));
    zel_korvo_heaps_HeapMem_Object heap;
    zel_korvo_heaps_HeapMem_Params params;
    zel_korvo_heaps_HeapMem_Params__init__S(&params);
    params.buf = heapArea;
    params.size = sizeof heapArea;
    zel_korvo_heaps_HeapMem_Instance_init__E(&heap, &params);

    // Alternate 16-byte blocks: freeing every other one leaves freeBlocks holes in front.
    std::vector<qel_Ptr> blocks;
    for (int i = 0; i < 2 * freeBlocks; ++i) blocks.push_back(zel_korvo_heaps_HeapMem_alloc__E(&heap, 16, 8, nullptr));
    for (int i = 0; i < 2 * freeBlocks; i += 2) zel_korvo_heaps_HeapMem_free__E(&heap, blocks[i], 16);

    for (auto _ : state) {
        qel_Ptr p = zel_korvo_heaps_HeapMem_alloc__E(&heap, 64, 8, nullptr);
        benchmark::DoNotOptimize(p);
        zel_korvo_heaps_HeapMem_free__E(&heap, p, 64);
    }
    state.counters["freeBlocks"] = freeBlocks + 1;
}
BENCHMARK(BM_HeapAllocFreeBehindFreeBlocks)->Arg(10)->Arg(1000);

}  // namespace
