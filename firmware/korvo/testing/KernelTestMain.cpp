// main of a booted-kernel test binary: the runner task runs every test, then exits.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"
#include "sim/core/Soc.h"

namespace korvo_testing {
namespace {
std::vector<std::function<void()>>& before_start()
{
    static std::vector<std::function<void()>> fns;
    return fns;
}

// gtest's own frames are deep: the runner gets a generous stack.
alignas(16) uint8_t runnerStack[4u << 20];

void run_tests(qel_UArg, qel_UArg)
{
    int rc = RUN_ALL_TESTS();
    zel_korvo_Korvo_exit__E(rc);
}
}  // namespace

BeforeKernelStart::BeforeKernelStart(std::function<void()> fn)
{
    before_start().push_back(std::move(fn));
}

// A death test's child forwards no events to the listeners: the body's failures are caught here
// and written to standard error, where the parent shows them when the status is not 0.
void run_then_exit(const std::function<void()>& body)
{
    testing::TestPartResultArray results;
    {
        testing::ScopedFakeTestPartResultReporter catcher(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        body();
    }
    bool failed = false;
    for (int i = 0; i < results.size(); ++i) {
        const testing::TestPartResult& r = results.GetTestPartResult(i);
        if (!r.failed()) continue;
        failed = true;
        std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
    }
    std::_Exit(failed ? 1 : 0);
}
}  // namespace korvo_testing

// Static task 0's entry function, which the application provides in the firmware image; a test
// of the application's start-up task links the real one.
__attribute__((weak)) void zel_ossa_config_Global_stackThread(qel_UArg, qel_UArg) {}

// A test binary run by hand keeps the virtual time ctest gives it: fast, unless the command line
// names a pacing itself.
void default_to_fast_time(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with("--time"))
            return;
    vsoc::Soc::get().sched.setPacing(vsoc::Pacing::Fast);
}

int main(int argc, char** argv)
{
    using namespace korvo_testing;
    default_to_fast_time(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    // Death tests fork from inside a task: the child must not re-run the binary.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The host channel goes to standard error, where death tests read what the firmware said.
    if (vsoc::Soc::get().options.hostChannelPath.empty()) vsoc::Soc::get().host.fd = 2;
    for (auto& fn : before_start()) fn();

    if (!start_runner(run_tests, runnerStack)) return 1;
    zel_korvo_Korvo_start__E();
}
