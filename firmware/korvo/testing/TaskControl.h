// Small task controls for kernel tests: construct a task on a static stack, block the caller
// until another context readies it, and ready a blocked task, all through the scheduler's own
// block and ready steps.
#pragma once

#include <array>
#include <cstdint>

#include "korvo/knl/Task.h"

namespace korvo_testing {

// A task with its own storage and stack, kept for the life of the test binary.
struct TestTask {
    zel_korvo_knl_Task_Struct storage;
    alignas(16) std::array<uint8_t, 64 * 1024> stack;
};

// Constructs a task from a fresh slot of a static pool; fails the test when out of slots.
zel_korvo_knl_Task_Handle start_task(int priority, zel_korvo_knl_Task_FuncPtr fxn, qel_UArg arg0 = 0,
                                     qel_UArg arg1 = 0);

void block_self();
void ready(zel_korvo_knl_Task_Handle task);

}  // namespace korvo_testing
