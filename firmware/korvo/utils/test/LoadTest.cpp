// The load monitor on a booted kernel: the load formulas, interrupt time inside a software
// interrupt, the windows the idle task closes and reports, and task contexts.
#include <gtest/gtest.h>

#include "korvo/cfg/KorvoConfig.h"
#include "korvo/family/arm/a15/TimestampProvider.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/TaskControl.h"
#include "korvo/testing/TraceCapture.h"
#include "korvo/utils/Load.h"
#include "osal/osal.h"
#include "vsoc/Cpu.h"
#include "vsoc/probe/Timers.h"

#define LOAD zel_korvo_utils_Load_Module__state__V

namespace {

void spin(uint32_t counts)
{
    const uint32_t start = qel_runtime_Timestamp_get32__E();
    while (qel_runtime_Timestamp_get32__E() - start < counts) {
    }
}

TEST(LoadTest, CalculateLoadIsBusyCountsPerHundredthOfTheWindowTruncated)
{
    const struct {
        uint32_t threadTime, totalTime, load;
    } cases[] = {
        {50, 99, 0}, {1234567, 500000000, 0}, {5000000, 500000000, 1}, {375000000, 500000000, 75}, {0, 0, 0},
    };
    for (const auto& c : cases) {
        zel_korvo_utils_Load_Stat s{c.threadTime, c.totalTime};
        EXPECT_EQ(zel_korvo_utils_Load_calculateLoad__E(&s), c.load) << c.threadTime << "/" << c.totalTime;
    }
}

// A window of 500,000,000 counts with the idle task's 375,000,000: load 25, one window closed.
TEST(LoadTest, AnIdleShareOfThreeQuartersGivesLoadTwentyFiveAndOneReport)
{
    auto* idle = static_cast<zel_korvo_utils_Load_HookContext*>(
        zel_korvo_knl_Task_getHookContext__E(zel_korvo_knl_Task_getIdleTask__E(), LOAD.taskHId));
    ASSERT_NE(idle, nullptr);
    const uint32_t windows = LOAD.timeSlotCnt;
    uint32_t key = vsoc_irq_disable();
    LOAD.timeElapsed = 500000000;
    LOAD.t0 = qel_runtime_Timestamp_get32__E();
    idle->nextTotalTime = 375000000;
    vsoc_irq_restore(key);
    zel_korvo_utils_Load_update__E();
    EXPECT_EQ(zel_korvo_utils_Load_getCPULoad__E(), 25u);
    EXPECT_EQ(LOAD.timeSlotCnt, windows + 1);
    zel_korvo_utils_Load_Stat idleLoad;
    ASSERT_TRUE(zel_korvo_utils_Load_getTaskLoad__E(zel_korvo_knl_Task_getIdleTask__E(), &idleLoad));
    EXPECT_EQ(idleLoad.threadTime, 375000000u);
    EXPECT_EQ(LOAD.timeElapsed, 0u);
}

constexpr int32_t kLine = 301;
HwiP_Handle isr;
uint32_t hwiBefore, swiBefore;

TEST(LoadTest, InterruptTimeInsideASoftwareInterruptIsChargedToTheInterrupts)
{
    isr = HwiP_create(kLine, [](uintptr_t) {
        spin(10000);
        HwiP_clearInterrupt(kLine);
    }, nullptr);
    ASSERT_NE(isr, nullptr);
    SwiP_Params p;
    SwiP_Params_init(&p);
    SwiP_Handle swi = SwiP_create([](uintptr_t, uintptr_t) {
        spin(5000);
        vsoc::probe::vim().pulse(kLine);
        HwiP_restore(HwiP_disable());   // a safe point: the interrupt is taken here
        spin(5000);
    }, &p);
    ASSERT_NE(swi, nullptr);

    uint32_t key = vsoc_irq_disable();
    hwiBefore = LOAD.hwiEnv.nextTotalTime;
    swiBefore = LOAD.swiEnv.nextTotalTime;
    vsoc_irq_restore(key);
    SwiP_post(swi);
    key = vsoc_irq_disable();
    const uint32_t hwi = LOAD.hwiEnv.nextTotalTime - hwiBefore;
    const uint32_t swiTime = LOAD.swiEnv.nextTotalTime - swiBefore;
    vsoc_irq_restore(key);
    // Each side gets its own spins plus the little the dispatcher, hooks and a tick may add.
    EXPECT_GE(hwi, 10000u);
    EXPECT_LT(hwi, 15000u);
    EXPECT_GE(swiTime, 10000u);
    EXPECT_LT(swiTime, 15000u);
    SwiP_delete(&swi);
    HwiP_delete(isr);
}

TEST(LoadTest, TheIdleTaskClosesAWindowEveryHalfSecondAndReportsEach)
{
    const uint32_t first = LOAD.timeSlotCnt;
    while (LOAD.timeSlotCnt == first) zel_korvo_knl_Task_sleep__E(1);
    const uint32_t start = LOAD.timeSlotCnt;
    zel_korvo_knl_Task_sleep__E(2250);
    EXPECT_EQ(LOAD.timeSlotCnt, start + 4);
    EXPECT_EQ(zel_korvo_utils_Load_getCPULoad__E(), 0u);   // everything slept
    zel_korvo_utils_Load_Stat idle;
    ASSERT_TRUE(zel_korvo_utils_Load_getTaskLoad__E(zel_korvo_knl_Task_getIdleTask__E(), &idle));
    EXPECT_GT(idle.totalTime, 499000000u);
    EXPECT_LE(idle.totalTime, 501000000u);
    EXPECT_GE(zel_korvo_utils_Load_calculateLoad__E(&idle), 99u);
}

TEST(LoadTest, StaticTasksUseTheStaticContextsAndCreatedTasksGetTheirOwn)
{
    auto context = [](zel_korvo_knl_Task_Handle t) {
        return static_cast<zel_korvo_utils_Load_HookContext*>(zel_korvo_knl_Task_getHookContext__E(t, LOAD.taskHId));
    };
    EXPECT_EQ(context(&zel_korvo_knl_Task_Object__table__V[1]), &LOAD.taskEnv[1]);   // the idle task
    zel_korvo_knl_Task_Handle t = korvo_testing::start_task(-1, [](qel_UArg, qel_UArg) {});
    auto* ctx = context(t);
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(ctx < &LOAD.taskEnv[0] || ctx > &LOAD.taskEnv[1]);
    EXPECT_EQ(ctx->threadHandle, t);
    zel_korvo_utils_Load_Stat s{7, 7};
    EXPECT_TRUE(zel_korvo_utils_Load_getTaskLoad__E(t, &s));
    EXPECT_EQ(s.threadTime, 0u);
    zel_korvo_knl_Task_delete(&t);
}

TEST(LoadLog, WithoutALoggerTheLoadRecordsWriteNothing)
{
    korvo_testing::TraceCapture trace;
    uint32_t load = zel_korvo_utils_Load_getCPULoad__E();
    zel_korvo_utils_Load_logLoads__I();
    zel_korvo_utils_Load_logCPULoad__I();
    EXPECT_EQ(trace.text(), "");
    EXPECT_EQ(zel_korvo_utils_Load_getCPULoad__E(), load);
}

}  // namespace
