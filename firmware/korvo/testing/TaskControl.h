// Small task controls for kernel tests: create a task on a static stack, block the caller
// until another context readies it, and ready a blocked task, all through the scheduler's own
// block and ready steps.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "korvo/knl/Task.h"

namespace korvo_testing {

// A task's stack, kept for the life of the test binary.
struct TestTask {
    alignas(16) std::array<uint8_t, 64 * 1024> stack;
};

// Creates a non-vital task on the stack of a fresh slot of a static pool (the task object
// comes from the heap); aborts when out of slots.
zel_korvo_knl_Task_Handle start_task(int priority, zel_korvo_knl_Task_FuncPtr fxn, qel_UArg arg0 = 0,
                                     qel_UArg arg1 = 0);

// Creates the runner task of a booted-kernel test or fuzz binary (priority kRunnerPriority,
// not vital) on `stack`; null when it cannot be created.
zel_korvo_knl_Task_Handle start_runner(zel_korvo_knl_Task_FuncPtr fxn, std::span<uint8_t> stack);

void block_self();
void ready(zel_korvo_knl_Task_Handle task);

}  // namespace korvo_testing
