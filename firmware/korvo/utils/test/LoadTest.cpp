// The load monitor on a booted kernel: the load formulas, interrupt time inside a software
// interrupt, the windows the idle task closes and reports, and task contexts.
#include <gtest/gtest.h>

#include "korvo/cfg/KorvoConfig.h"
#include "korvo/family/arm/a15/TimestampProvider.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/TaskControl.h"
#include "korvo/testing/TraceCapture.h"
#include "korvo/utils/Load.h"
#include "oku/src/OkuSocMap.h"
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

// The interrupt hooks' exact split of one interrupt's time. The begin hook's stamp
// (hwiStartTime, as the handler sees it) ends the interrupted owner's slice, which is charged
// to it; the end hook's stamp ends the interrupts' slice and starts the owner's next one;
// nobody else is charged. A nested interrupt charges nothing and leaves the stamp alone. The
// tick line is off meanwhile, so the interrupt under test is the only one.
constexpr int32_t kOuterLine = 302, kInnerLine = 303;

struct Owner {
    uint32_t* charged;      // the owner's nextTotalTime
    uint32_t* sliceStart;   // the start of its running slice
    uint32_t* bystander;    // another owner's nextTotalTime
};

struct Split {
    uint32_t ownerCharged, hwiCharged, bystanderCharged, sliceBefore, sliceAfter;
    uint32_t outerStamp, outerDepth, innerStamp, innerDepth;
};

Split split;
bool nest;

void outer_handler(uintptr_t)
{
    split.outerStamp = LOAD.hwiStartTime;
    split.outerDepth = LOAD.hwiCnt;
    spin(1000);
    if (nest) {
        vsoc::probe::vim().pulse(kInnerLine);
        HwiP_restore(HwiP_disable());   // a safe point: the inner interrupt is taken here
    }
    spin(1000);
}

void inner_handler(uintptr_t)
{
    split.innerStamp = LOAD.hwiStartTime;
    split.innerDepth = LOAD.hwiCnt;
    spin(500);
}

// Raises the outer line from the owner's context and returns what the hooks charged.
Split interrupt_once(Owner owner, bool nested)
{
    split = {};
    nest = nested;
    const qel_UInt tick = zel_korvo_family_arm_v7r_vardo3_Hwi_disableInterrupt__E(OKU_SOC_TIMER0_IRQ);
    uint32_t key = vsoc_irq_disable();
    const uint32_t charged = *owner.charged, hwi = LOAD.hwiEnv.nextTotalTime, bystander = *owner.bystander;
    split.sliceBefore = *owner.sliceStart;
    vsoc::probe::vim().pulse(kOuterLine);
    vsoc_irq_restore(key);   // taken here
    key = vsoc_irq_disable();
    split.ownerCharged = *owner.charged - charged;
    split.hwiCharged = LOAD.hwiEnv.nextTotalTime - hwi;
    split.bystanderCharged = *owner.bystander - bystander;
    split.sliceAfter = *owner.sliceStart;
    vsoc_irq_restore(key);
    if (tick) zel_korvo_family_arm_v7r_vardo3_Hwi_enableInterrupt__E(OKU_SOC_TIMER0_IRQ);
    return split;
}

void expect_exact_split(const Split& s, bool nested, const char* from)
{
    EXPECT_EQ(s.outerDepth, 1u) << from;
    EXPECT_EQ(s.ownerCharged, s.outerStamp - s.sliceBefore) << from;
    EXPECT_EQ(s.hwiCharged, s.sliceAfter - s.outerStamp) << from;
    EXPECT_EQ(s.bystanderCharged, 0u) << from;
    EXPECT_GT(s.ownerCharged, 0u) << from;
    EXPECT_GE(s.hwiCharged, nested ? 2500u : 2000u) << from;   // the handlers' spins
    EXPECT_EQ(s.innerDepth, nested ? 2u : 0u) << from;
    if (nested) EXPECT_EQ(s.innerStamp, s.outerStamp) << from;
}

zel_korvo_utils_Load_HookContext* task;

TEST(LoadTest, InterruptHooksSplitTimeAtTheirStampsBetweenTheOwnerAndTheInterrupts)
{
    task = static_cast<zel_korvo_utils_Load_HookContext*>(
        zel_korvo_knl_Task_getHookContext__E(zel_korvo_knl_Task_self__E(), LOAD.taskHId));
    ASSERT_NE(task, nullptr);
    HwiP_Params outer, inner;
    HwiP_Params_init(&outer);
    outer.priority = 20;
    HwiP_Params_init(&inner);
    inner.priority = 10;   // ranks above the outer line, so it nests
    inner.triggerSensitivity = OSAL_ARM_GIC_TRIG_TYPE_EDGE;
    HwiP_Handle o = HwiP_create(kOuterLine, outer_handler, &outer);
    HwiP_Handle i = HwiP_create(kInnerLine, inner_handler, &inner);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(i, nullptr);

    for (bool nested : {false, true})
        expect_exact_split(interrupt_once({&task->nextTotalTime, &LOAD.taskStartTime[0], &LOAD.swiEnv.nextTotalTime},
                                          nested),
                           nested, nested ? "task, nested" : "task");

    // From a software interrupt's function: the software interrupts own the processor.
    SwiP_Params p;
    SwiP_Params_init(&p);
    SwiP_Handle swi = SwiP_create([](uintptr_t, uintptr_t) {
        split = interrupt_once({&LOAD.swiEnv.nextTotalTime, &LOAD.swiStartTime, &task->nextTotalTime}, false);
    }, &p);
    ASSERT_NE(swi, nullptr);
    SwiP_post(swi);
    expect_exact_split(split, false, "software interrupt");
    SwiP_delete(&swi);
    HwiP_delete(i);
    HwiP_delete(o);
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
