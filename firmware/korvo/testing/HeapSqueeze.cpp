#include "korvo/testing/HeapSqueeze.h"

#include <cstdlib>

#include "korvo/knl/Task.h"

namespace korvo_testing {

namespace {

qel_runtime_Memory_Stats stats()
{
    qel_runtime_Memory_Stats s;
    qel_runtime_IHeap_getStats(qel_runtime_Memory_defaultHeapInstance__C, &s);
    return s;
}

qel_Ptr take(qel_runtime_Memory_Size size)
{
    qel_Ptr block = qel_runtime_Memory_alloc__E(qel_runtime_Memory_defaultHeapInstance__C, size, 0, nullptr);
    if (!block) std::abort();
    return block;
}

void settle_ended_tasks()
{
    while (!zel_korvo_knl_Queue_empty__E(&zel_korvo_knl_Task_Module__state__V.terminatedQ))
        zel_korvo_knl_Task_sleep__E(1);
}

}  // namespace

qel_runtime_Memory_Size default_heap_free()
{
    settle_ended_tasks();
    return stats().totalFreeSize;
}

// The hole is taken first and handed back last, when nothing is left to merge with it.
HeapSqueeze::HeapSqueeze(qel_runtime_Memory_Size hole)
{
    settle_ended_tasks();
    qel_Ptr holeBlock = hole ? take(hole) : nullptr;
    for (qel_runtime_Memory_Size largest = stats().largestFreeSize; largest > 0; largest = stats().largestFreeSize)
        taken_.emplace_back(take(largest), largest);
    if (holeBlock) qel_runtime_Memory_free__E(qel_runtime_Memory_defaultHeapInstance__C, holeBlock, hole);
}

HeapSqueeze::~HeapSqueeze()
{
    for (auto& [block, size] : taken_) qel_runtime_Memory_free__E(qel_runtime_Memory_defaultHeapInstance__C, block, size);
}

}  // namespace korvo_testing
