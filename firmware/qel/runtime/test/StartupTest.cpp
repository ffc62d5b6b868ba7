// Start-up passes, main's context, the reset hook, and the exit path.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <utility>

#include "korvo/Korvo.h"
#include "korvo/testing/KernelTest.h"
#include "qel/runtime/Startup.h"
#include "qel/runtime/System.h"
#include "sim/core/Soc.h"
#include "vsoc/Cpu.h"

namespace {

// The configured module table's waiting pattern, with stand-in modules: entry i waits for
// the module named in waitsFor[i] (-1: done at once, -2: for the runtime-support step).
constexpr int kModules = 14;
constexpr int kRtsDone = -2;
// The longest chain decides the number of passes. Module 13 finishes in the runtime-support step,
// so 9 finishes in pass 1, 2 in pass 2, and 8 right after it in the same pass. Module 7 stands
// before the 11 it waits for, so it also needs pass 2.
constexpr int waitsFor[kModules] = {-1, -1, 9, -1, -1, -1, -1, 11, 2, 13, -1, kRtsDone, -1, -1};
constexpr qel_Bool rtsFlags[kModules] = {1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
// Turns false when the start function of a flagged module runs while rtsDone already reads true.
bool rtsDoneDuringRtsStep = true;

// A start function returns -1 when it has finished and another value to be called again. It
// receives only its state and not its position in the table, so the index is a template argument.
template <int I>
qel_Int module_startup(qel_Int)
{
    if (rtsFlags[I] && qel_runtime_Startup_rtsDone__E()) rtsDoneDuringRtsStep = false;
    const int w = waitsFor[I];
    if (w == kRtsDone) return qel_runtime_Startup_rtsDone__E() ? -1 : 0;
    if (w >= 0 && !qel_runtime_Startup_moduleDone(w)) return 0;
    return -1;
}

// Expands the sequence 0 to 13 into one instantiation of module_startup per table entry, in index
// order.
template <int... I>
constexpr std::array<qel_runtime_Startup_SFxn, kModules> table_of(std::integer_sequence<int, I...>)
{
    return {module_startup<I>...};
}
const auto kStandIns = table_of(std::make_integer_sequence<int, kModules>{});

TEST(StartupTest, ConfiguredWaitsFinishInTwoPasses)
{
    qel_runtime_Startup_Table table = {kStandIns.data(), rtsFlags, kModules, 32};
    qel_Int state[kModules];
    EXPECT_EQ(qel_runtime_Startup_startTable(&table, state), 2);
    EXPECT_FALSE(rtsDoneDuringRtsStep);   // reset by the first ordinary pass, not by the RTS step
    EXPECT_TRUE(qel_runtime_Startup_rtsDone__E());
    EXPECT_TRUE(qel_runtime_Startup_moduleDone(5));   // start-up over: every module counts done
}

qel_Int never_done(qel_Int state)
{
    // Each result comes back as the next state, so counting upwards stays away from the -1 that
    // would mean finished.
    return state + 1;
}

TEST(StartupDeathTest, ModuleThatNeverFinishesAbortsAfter32Passes)
{
    const qel_runtime_Startup_SFxn fxns[] = {never_done};
    const qel_Bool rts[] = {0};
    qel_runtime_Startup_Table table = {fxns, rts, 1, 32};
    EXPECT_EXIT(
        {
            qel_Int state[1];
            (void)qel_runtime_Startup_startTable(&table, state);
        },
        ::testing::ExitedWithCode(134), "qel.runtime.Startup: 'maxPasses' exceeded");
}

TEST(StartupTest, ModuleFinishingInThe32ndPassStillCompletes)
{
    // The table holds plain function pointers, so the lambda cannot capture anything and the
    // counter has to be static. It is set to 0 below so that a repeated run starts afresh.
    static int calls;
    calls = 0;
    // Returns its state unchanged for 31 calls and -1 on the 32nd, which shows that the limit of
    // 32 includes the last pass.
    const qel_runtime_Startup_SFxn fxns[] = {[](qel_Int s) -> qel_Int { return ++calls == 32 ? -1 : s; }};
    const qel_Bool rts[] = {0};
    qel_runtime_Startup_Table table = {fxns, rts, 1, 32};
    qel_Int state[1];
    EXPECT_EQ(qel_runtime_Startup_startTable(&table, state), 32);
}

TEST(StartupTest, SecondExecDoesNothing)
{
    ASSERT_TRUE(qel_runtime_Startup_Module__state__V.execFlag);
    qel_runtime_Startup_exec__E();   // would abort or re-run the passes if it acted
    SUCCEED();
}

zel_korvo_Korvo_ThreadType threadTypeInMain;
uint32_t cpsrInMain;
// Main's context is gone by the time a test body runs, so this hook stores the thread type and
// CPSR before the kernel starts, and the test below reads the stored values.
korvo_testing::BeforeKernelStart recordMainContext([] {
    threadTypeInMain = zel_korvo_Korvo_getThreadType__E();
    cpsrInMain = vsoc_cpsr_read();
});

TEST(StartupTest, MainRunsAsMainWithIrqsMasked)
{
    EXPECT_EQ(threadTypeInMain, zel_korvo_Korvo_ThreadType_Main);
    EXPECT_NE(cpsrInMain & VSOC_CPSR_I, 0u);
    EXPECT_EQ(cpsrInMain & VSOC_CPSR_MODE_MASK, uint32_t(VSOC_MODE_SYS));
}

TEST(StartupTest, ResetHookSetsTheAuxiliaryControlBit13)
{
    // 0x2000 is 1 << 13.
    EXPECT_NE(vsoc_sysreg_read(VSOC_ACTLR) & 0x2000u, 0u);
}

TEST(ExitDeathTest, AtExitHandlersRunNewestFirstWithTheStatus)
{
    // The handlers are registered inside the child process of the death test, so they do not pile
    // up in the process that runs the other tests.
    EXPECT_EXIT(
        {
            qel_runtime_System_atexit__E([](qel_Int s) { std::fprintf(stderr, "first(%d) ", s); });
            qel_runtime_System_atexit__E([](qel_Int s) { std::fprintf(stderr, "second(%d) ", s); });
            zel_korvo_Korvo_exit__E(7);
        },
        ::testing::ExitedWithCode(7), "second\\(7\\) first\\(7\\)");
}

TEST(ExitDeathTest, NinthAtExitHandlerIsRefused)
{
    EXPECT_EXIT(
        {
            // The kernel start registered one handler already.
            int kept = 0;
            while (qel_runtime_System_atexit__E([](qel_Int) {})) ++kept;
            std::fprintf(stderr, "kept %d", kept);
            qel_runtime_System_exit__E(0);
        },
        ::testing::ExitedWithCode(0), "kept 7");
}

TEST(ExitDeathTest, KernelExitLeavesThreadTypeMainForTheHandlers)
{
    // The 3 in the pattern is the number of the Main thread type. It has nothing to do with the
    // exit status, which happens to be 3 as well.
    EXPECT_EXIT(
        {
            qel_runtime_System_atexit__E([](qel_Int) {
                std::fprintf(stderr, "type %d", int(zel_korvo_Korvo_getThreadType__E()));
            });
            zel_korvo_Korvo_exit__E(3);
        },
        ::testing::ExitedWithCode(3), "type 3");
}

TEST(ExitDeathTest, HostStopRequestTakesTheExitPathWithItsStatus)
{
    EXPECT_EXIT(
        {
            qel_runtime_System_atexit__E([](qel_Int s) { std::fprintf(stderr, "handler(%d)", s); });
            vsoc::Soc::get().requestStop(130);
            vsoc_wfi();
        },
        ::testing::ExitedWithCode(130), "handler\\(130\\)");
}

}  // namespace
