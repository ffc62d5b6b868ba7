// main of a fuzz target: the firmware boots on the virtual SoC as it does for the kernel
// tests, the target's start-up runs in main, and a runner task hands libFuzzer the arguments
// the SoC did not take; every input then runs in that task. libFuzzer ends the process itself.
//
// A halt of the SoC while an input runs (a firmware abort, an exception dump, a bus error)
// would end the process without libFuzzer noticing; the harness turns it into an abort, which
// libFuzzer reports as a crash and keeps the input of. Fuzzing is always in fast time: real
// time would only make it slower.
#include "tests/fuzz/FuzzTarget.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/TaskControl.h"
#include "sim/core/Soc.h"

extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv,
                                   int (*callback)(const uint8_t* data, size_t size));
extern "C" [[noreturn]] void __real_vsoc_halt(int status);

namespace {

// libFuzzer's and the sanitizers' frames are deep: the runner gets a generous stack.
alignas(16) uint8_t runnerStack[4u << 20];

bool inputRunning = false;
std::vector<char*> fuzzerArgs;

// libFuzzer's handlers (its watchdog alarm above all) would run on whatever firmware task stack is
// current, and a small busy task's stack cannot hold a host signal frame and the handler's frames:
// they would spill into the heap block below it, another task's stack. Once libFuzzer has installed
// them, they move to the SoC's own signal stack, as the SoC's handlers run.
void moveFuzzerHandlersOffTaskStacks()
{
    static constexpr int kSignals[] = {SIGALRM, SIGINT, SIGTERM, SIGSEGV, SIGBUS, SIGABRT,
                                       SIGILL, SIGFPE, SIGXFSZ, SIGUSR1, SIGUSR2};
    for (int sig : kSignals) {
        struct sigaction action {};
        if (sigaction(sig, nullptr, &action) != 0 || action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN)
            continue;
        action.sa_flags |= SA_ONSTACK;
        if (sigaction(sig, &action, nullptr) != 0)
            vornet_fuzz::fail("a signal handler cannot be moved to the signal stack");
    }
}

int runOne(const uint8_t* data, size_t size)
{
    static bool handlersMoved = false;
    if (!handlersMoved) {
        moveFuzzerHandlersOffTaskStacks();
        handlersMoved = true;
    }
    inputRunning = true;
    vornet_fuzz::runInput(std::span<const uint8_t>(data, size));
    inputRunning = false;
    return 0;
}

void runFuzzer(qel_UArg, qel_UArg)
{
    int argc = static_cast<int>(fuzzerArgs.size()) - 1;
    char** argv = fuzzerArgs.data();
    zel_korvo_Korvo_exit__E(LLVMFuzzerRunDriver(&argc, &argv, runOne));
}

}  // namespace

void vornet_fuzz::fail(const char* what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

// Every halt of the SoC passes here (the fuzz targets link with --wrap=vsoc_halt).
extern "C" [[noreturn]] void __wrap_vsoc_halt(int status)
{
    if (inputRunning) {
        std::fprintf(stderr, "fuzz: the SoC halted with status %d while an input ran\n", status);
        std::abort();
    }
    __real_vsoc_halt(status);
}

// Static task 0's entry function, which the application provides in the firmware image.
void zel_ossa_config_Global_stackThread(qel_UArg, qel_UArg) {}

int main(int, char** argv)
{
    vsoc::Soc& soc = vsoc::Soc::get();
    soc.sched.setPacing(vsoc::Pacing::Fast);
    fuzzerArgs.push_back(argv[0]);
    for (std::string& arg : soc.options.rest)
        fuzzerArgs.push_back(arg.data());
    fuzzerArgs.push_back(nullptr);

    vornet_fuzz::startUp();

    if (!korvo_testing::start_runner(runFuzzer, runnerStack))
        return 1;
    zel_korvo_Korvo_start__E();
}
