// Test support for tests that run inside a booted kernel on the virtual SoC.
//
// The test binary boots like the firmware: reset, start-up passes, then this main, which
// creates the test runner task (priority 1, so tests can create tasks above, at and below
// the runner's level) and starts the kernel. Every test body runs in that task; the process
// exits with the tests' result through the kernel's exit path.
#pragma once

#include <functional>

namespace korvo_testing {

constexpr int kRunnerPriority = 1;

// Registers work to run in main before the kernel starts (static tasks are ready then, the
// scheduler still locked). Call from a static initialiser.
struct BeforeKernelStart {
    explicit BeforeKernelStart(std::function<void()> fn);
};

// Runs `body` and ends the process: status 0 when the body failed no assertion, else 1 with the
// failures on standard error. For a step that cannot be undone (a server told to end for good):
// the test runs it in a death test's child, EXPECT_EXIT(run_then_exit(...),
// testing::ExitedWithCode(0), ""), so the tests after it find the parent as it was.
[[noreturn]] void run_then_exit(const std::function<void()>& body);

}  // namespace korvo_testing
