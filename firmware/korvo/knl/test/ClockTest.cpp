// The tick, clock objects and task sleep on a booted kernel, in fast virtual time: the tick
// timer's programming, one tick per virtual millisecond, expiries replayed when the clock Swi
// runs late, the 32-bit tick wrap, and sleeps that end at their tick.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "korvo/Korvo.h"
#include "korvo/knl/Clock.h"
#include "korvo/knl/Swi.h"
#include "korvo/knl/Task.h"
#include "korvo/timers/ovtimer/Timer.h"
#include "korvo/testing/HeapSqueeze.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"
#include "oku/src/OkuSocMap.h"
#include "sim/core/Soc.h"
#include "vsoc/Bus.h"
#include "vsoc/Cpu.h"

using namespace korvo_testing;

namespace {

#define CLOCK_STATE zel_korvo_knl_Clock_Module__state__V

uint32_t ticks()
{
    return CLOCK_STATE.ticks;
}

vsoc::Nanos now()
{
    return vsoc::Soc::get().sched.now();
}

// Lets n ticks pass while the clock Swi cannot run, as if it ran late.
void let_ticks_pass_with_swis_held(uint32_t n)
{
    qel_UInt key = zel_korvo_knl_Swi_disable__E();
    uint32_t until = ticks() + n;
    while (ticks() != until) vsoc_wfi();
    zel_korvo_knl_Swi_restore__E(key);
}

// Moves the tick count (with IRQs masked, between two ticks) for tests near the wrap.
void set_ticks(uint32_t value)
{
    uint32_t key = vsoc_irq_disable();
    CLOCK_STATE.ticks = value;
    vsoc_irq_restore(key);
}

std::vector<uint32_t> fired;

// Records the expiry being processed: a periodic clock has already been reloaded.
void record_expiry(qel_UArg arg)
{
    auto* c = reinterpret_cast<zel_korvo_knl_Clock_Object*>(arg);
    fired.push_back(c->currTimeout - c->period);
}

// An unstarted clock that records its expiries; its argument is itself.
zel_korvo_knl_Clock_Handle make_clock(uint32_t timeout, uint32_t period)
{
    zel_korvo_knl_Clock_Params p;
    zel_korvo_knl_Clock_Params__init__S(&p);
    p.period = period;
    zel_korvo_knl_Clock_Handle clock = zel_korvo_knl_Clock_create(record_expiry, timeout, &p, nullptr);
    clock->arg = reinterpret_cast<qel_UArg>(clock);
    return clock;
}

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { fired.clear(); }
};

TEST_F(ClockTest, TickTimerIsProgrammedFor19200CountsATick)
{
    constexpr uint32_t kTimer0 = OKU_SOC_TIMER0_BASE, kTldr = 0x40;
    EXPECT_EQ(vsoc_rd32(kTimer0 + kTldr), 0xFFFFB500u);
    EXPECT_EQ(zel_korvo_timers_ovtimer_Timer_getPeriod__E(CLOCK_STATE.timer), 19199u);
    EXPECT_EQ(CLOCK_STATE.maxSkippable, 0xFFFFFFFFu / 19199);
}

TEST_F(ClockTest, TickCountAdvancesOncePerVirtualMillisecond)
{
    zel_korvo_knl_Task_sleep__E(1);   // just after a tick
    const vsoc::Nanos t0 = now();
    const uint32_t n0 = ticks();
    for (uint32_t ms : {1u, 7u, 250u}) {
        zel_korvo_knl_Task_sleep__E(ms);
        EXPECT_EQ((now() - t0 + 500000) / 1000000, ticks() - n0) << ms;   // woken just after each tick
    }
}

TEST_F(ClockTest, TenSecondSleepEndsExactlyAtItsTick)
{
    zel_korvo_knl_Task_sleep__E(1);   // woken just after a tick, as the long sleep will be
    const uint32_t start = ticks();
    const vsoc::Nanos t0 = now();
    auto wall0 = std::chrono::steady_clock::now();
    zel_korvo_knl_Task_sleep__E(10000);
    auto wall = std::chrono::steady_clock::now() - wall0;
    EXPECT_EQ(ticks(), start + 10000);
    EXPECT_NEAR(static_cast<double>(now() - t0), 10e9, 1000);   // the same dispatch cost after both ticks
    RecordProperty("wall_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wall).count()));
}

TEST_F(ClockTest, SleepOfZeroReturnsAtOnceWithoutYielding)
{
    static bool ran;
    ran = false;
    start_task(kRunnerPriority, [](qel_UArg, qel_UArg) { ran = true; });
    zel_korvo_knl_Task_sleep__E(0);
    EXPECT_FALSE(ran);
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_TRUE(ran);
}

TEST_F(ClockTest, SleepingTaskLeavesNoTimeoutElementOnTheQueue)
{
    zel_korvo_knl_Queue_Elem* tail = CLOCK_STATE.clockQ.elem.prev;
    zel_korvo_knl_Task_sleep__E(5);
    EXPECT_EQ(CLOCK_STATE.clockQ.elem.prev, tail);
    EXPECT_EQ(zel_korvo_knl_Task_self__E()->pendElem, nullptr);
}

TEST_F(ClockTest, PeriodicAndOneShotClocksFireAtTheirTicksWhenTheSwiRunsLate)
{
    const struct {
        uint32_t timeout, period, heldTicks;
        std::vector<uint32_t> expiries;   // relative to the start tick
    } cases[] = {
        {5, 10, 0, {5, 15, 25}},
        {5, 10, 27, {5, 15, 25}},   // all three replayed in one late run
        {2, 0, 3, {2}},             // a one-shot due in the middle of a late run fires once
        {1, 1, 3, {1, 2, 3}},       // three counted ticks, processed in order
    };
    for (const auto& c : cases) {
        fired.clear();
        zel_korvo_knl_Task_sleep__E(1);
        zel_korvo_knl_Clock_Handle clk = make_clock(c.timeout, c.period);
        const uint32_t start = ticks();
        zel_korvo_knl_Clock_start__E(clk);
        uint32_t last = c.expiries.back();
        if (c.heldTicks) let_ticks_pass_with_swis_held(c.heldTicks);
        while (ticks() - start < last) zel_korvo_knl_Task_sleep__E(1);
        zel_korvo_knl_Clock_stop__E(clk);
        zel_korvo_knl_Clock_delete(&clk);
        std::vector<uint32_t> relative;
        for (uint32_t e : fired) relative.push_back(e - start);
        EXPECT_EQ(relative, c.expiries) << "timeout " << c.timeout << " period " << c.period << " held "
                                        << c.heldTicks;
    }
}

// A late run replays tick by tick: the expiries of two clocks come out in tick order, not
// clock by clock.
TEST_F(ClockTest, ALateRunReplaysTheExpiriesOfAllClocksInTickOrder)
{
    zel_korvo_knl_Task_sleep__E(1);
    zel_korvo_knl_Clock_Handle a = make_clock(3, 3);
    zel_korvo_knl_Clock_Handle b = make_clock(5, 5);
    const uint32_t start = ticks();
    zel_korvo_knl_Clock_start__E(a);
    zel_korvo_knl_Clock_start__E(b);
    let_ticks_pass_with_swis_held(11);
    zel_korvo_knl_Task_sleep__E(1);   // the late run has happened
    zel_korvo_knl_Clock_delete(&a);
    zel_korvo_knl_Clock_delete(&b);
    std::vector<uint32_t> relative;
    for (uint32_t e : fired) relative.push_back(e - start);
    EXPECT_EQ(relative, (std::vector<uint32_t>{3, 5, 6, 9, 10, 12}));
}

TEST_F(ClockTest, ClocksStartedBeforeTheTickWrapFireAtTheirTicksAcrossIt)
{
    const struct {
        uint32_t timeout, period;
        std::vector<uint32_t> expiries;   // absolute ticks
    } cases[] = {
        {32, 0, {16}},                               // a one-shot due after the wrap
        {10, 10, {0xFFFFFFFAu, 4, 14}},              // a periodic series straddling it
        {16, 16, {0, 16}},                           // an expiry on tick 0 itself
    };
    for (const auto& c : cases) {
        fired.clear();
        zel_korvo_knl_Task_sleep__E(1);
        set_ticks(0xFFFFFFFFu - 15);   // 2^32 - 16
        zel_korvo_knl_Clock_Handle clk = make_clock(c.timeout, c.period);
        zel_korvo_knl_Clock_start__E(clk);
        let_ticks_pass_with_swis_held(20);   // across the wrap, processed late
        zel_korvo_knl_Task_sleep__E(15);
        zel_korvo_knl_Clock_delete(&clk);
        EXPECT_EQ(fired, c.expiries) << "timeout " << c.timeout << " period " << c.period;
    }
}

TEST_F(ClockTest, ClockThatStopsItselfEndsItsSeriesAndOneThatRestartsRearmsFromNow)
{
    static zel_korvo_knl_Clock_Handle selfStopping;
    static int calls;
    calls = 0;
    zel_korvo_knl_Clock_Params p;
    zel_korvo_knl_Clock_Params__init__S(&p);
    p.period = 2;
    p.startFlag = qel_TRUE;
    selfStopping = zel_korvo_knl_Clock_create([](qel_UArg) {
        ++calls;
        zel_korvo_knl_Clock_stop__E(selfStopping);
    }, 2, &p, nullptr);
    zel_korvo_knl_Task_sleep__E(10);
    EXPECT_EQ(calls, 1);
    zel_korvo_knl_Clock_delete(&selfStopping);

    static uint32_t startedAt, firedAt;
    p.period = 0;
    calls = 0;
    selfStopping = zel_korvo_knl_Clock_create([](qel_UArg) {
        firedAt = CLOCK_STATE.ticks;
        if (++calls == 1) zel_korvo_knl_Clock_start__E(selfStopping);
    }, 3, &p, nullptr);
    startedAt = ticks();
    zel_korvo_knl_Task_sleep__E(10);
    zel_korvo_knl_Clock_delete(&selfStopping);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(firedAt - startedAt, 6u);
}

TEST_F(ClockTest, CreatedClockFiresUntilDeletedAndGivesItsMemoryBack)
{
    static int fires;
    fires = 0;
    const qel_runtime_Memory_Size before = default_heap_free();
    zel_korvo_knl_Clock_Params p;
    zel_korvo_knl_Clock_Params__init__S(&p);
    p.startFlag = qel_TRUE;
    p.period = 1;
    zel_korvo_knl_Clock_Handle clk = zel_korvo_knl_Clock_create([](qel_UArg) { ++fires; }, 1, &p, nullptr);
    ASSERT_NE(clk, nullptr);
    zel_korvo_knl_Task_sleep__E(3);
    EXPECT_GE(fires, 2);
    zel_korvo_knl_Clock_delete(&clk);
    EXPECT_EQ(clk, nullptr);
    const int firesAtDelete = fires;
    zel_korvo_knl_Task_sleep__E(3);
    EXPECT_EQ(fires, firesAtDelete);
    EXPECT_EQ(default_heap_free(), before);
}

TEST(ClockDeathTest, CreatingAClockInASwiIsTheBadThreadTypeAssertion)
{
    EXPECT_EXIT(
        {
            zel_korvo_knl_Swi_post__E(
                zel_korvo_knl_Swi_create([](qel_UArg, qel_UArg) { make_clock(1, 0); }, nullptr, nullptr));
        },
        ::testing::ExitedWithCode(134), "terminating execution");
}

TEST(SleepDeathTest, SleepingForeverOrWithTheSchedulerLockedIsAnAssertion)
{
    EXPECT_EXIT(zel_korvo_knl_Task_sleep__E(0xFFFFFFFFu), ::testing::ExitedWithCode(134), "terminating execution");
    EXPECT_EXIT(
        {
            zel_korvo_knl_Task_disable__E();
            zel_korvo_knl_Task_sleep__E(1);
        },
        ::testing::ExitedWithCode(134), "terminating execution");
}

}  // namespace
