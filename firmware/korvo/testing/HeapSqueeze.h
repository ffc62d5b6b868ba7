// The default heap seen from kernel tests: its free bytes, and a squeeze that takes all of it
// but one hole of a chosen size, so a creation can be made to fail at a chosen allocation.
// Both are for a test's task, and first wait until the idle task has deleted every task that
// has ended: it deletes one a pass of its loop, and a task an earlier test left would give its
// object back in the middle of a measurement (a shuffled order puts any test after any other).
#pragma once

#include <utility>
#include <vector>

#include "qel/runtime/Memory.h"

namespace korvo_testing {

qel_runtime_Memory_Size default_heap_free();

// While it lives the default heap's only free block is `hole` bytes (none for 0); it gives
// everything back.
class HeapSqueeze {
public:
    explicit HeapSqueeze(qel_runtime_Memory_Size hole);
    ~HeapSqueeze();
    HeapSqueeze(const HeapSqueeze&) = delete;
    HeapSqueeze& operator=(const HeapSqueeze&) = delete;

private:
    std::vector<std::pair<qel_Ptr, qel_runtime_Memory_Size>> taken_;
};

}  // namespace korvo_testing
