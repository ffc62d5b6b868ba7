// The timer driver on a booted kernel, against the dual-mode timer models: periods in
// microseconds and counts, device reservation, one-shot timers, deletion, posted writes and
// the one-time frequency check.
#include <gtest/gtest.h>

#include "korvo/knl/Task.h"
#include "korvo/testing/HeapSqueeze.h"
#include "korvo/timers/ovtimer/Timer.h"
#include "oku/src/OkuSocMap.h"
#include "sim/core/Soc.h"
#include "vsoc/Bus.h"
#include "vsoc/Cpu.h"
#include "vsoc/probe/Timers.h"

namespace {

// The three offsets are added to this base for raw bus reads, so the tests check the registers
// themselves and not just the driver's copy of them.
constexpr uint32_t kTimer1 = OKU_SOC_TIMER1_BASE;
constexpr uint32_t kTclr = 0x38, kTcrr = 0x3C, kTldr = 0x40;
constexpr unsigned kTimer1Line = OKU_SOC_TIMER1_IRQ;

typedef zel_korvo_timers_ovtimer_Timer_Params Params;

// A parameter record initialised where it lives: records point at themselves, so none is copied.
struct Defaults : Params {
    Defaults() { zel_korvo_timers_ovtimer_Timer_Params__init__S(this); }
    Defaults(const Defaults&) = delete;
};

int ticksSeen = 0;
// lastTickAt is not cleared between tests. That does no harm, because count_tick reads it only
// from the second tick on, when the first tick has already overwritten it.
vsoc::Nanos lastTickAt = 0, tickInterval = 0;

// Runs as the timer's tick function. The first tick only leaves its time stamp; each later one
// stores the distance to the tick before, so tickInterval means something once ticksSeen is at
// least 2.
void count_tick(qel_UArg)
{
    vsoc::Nanos now = vsoc::Soc::get().sched.now();
    if (ticksSeen++ > 0) tickInterval = now - lastTickAt;
    lastTickAt = now;
}

// Holds one timer at a time. make() overwrites the handle, so a test that creates again must first
// delete the timer or have had its creation refused.
class TimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ticksSeen = 0;
        tickInterval = 0;
        qel_runtime_Error_init__E(&eb);
    }
    void TearDown() override
    {
        // Also runs after refused creations and after tests that deleted the timer themselves, so
        // it relies on delete accepting a null handle.
        zel_korvo_timers_ovtimer_Timer_delete(&made);
    }
    // Keeping the handle in the fixture lets TearDown delete the timer even when a failed ASSERT
    // leaves the test body early.
    zel_korvo_timers_ovtimer_Timer_Handle make(qel_Int id, zel_korvo_interfaces_ITimer_FuncPtr fxn, const Params& p)
    {
        made = zel_korvo_timers_ovtimer_Timer_create(id, fxn, &p, &eb);
        return made;
    }
    zel_korvo_timers_ovtimer_Timer_Handle made = nullptr;
    qel_runtime_Error_Block eb;
};

TEST_F(TimerTest, InputFrequencyIsRoundedToTheNearestKilohertz)
{
    // With a 1000 us period the count equals the rate in kHz, and the field holds one less:
    // 19200600 Hz rounds to 19201 kHz and gives 19200, while 19200400 Hz rounds down to 19200 kHz
    // and gives 19199.
    const struct {
        uint32_t hz;
        uint32_t periodField;
    } cases[] = {{19200000, 19199}, {19200600, 19200}, {19200400, 19199}};
    for (const auto& c : cases) {
        Defaults p;
        p.startMode = zel_korvo_interfaces_ITimer_StartMode_USER;
        p.period = 1000;
        p.extFreq.lo = c.hz;
        ASSERT_NE(make(-1, nullptr, p), nullptr);
        EXPECT_EQ(made->period, c.periodField) << c.hz;
        // The counter counts up from the load value and overflows after periodField + 1 clocks,
        // hence the complement.
        EXPECT_EQ(vsoc_rd32(kTimer1 + kTldr), 0xFFFFFFFFu - c.periodField);
        EXPECT_EQ(zel_korvo_timers_ovtimer_Timer_getPeriod__E(made), c.periodField);
        // The next case asks for any timer, so this one must give the device back first.
        zel_korvo_timers_ovtimer_Timer_delete(&made);
    }
}

TEST_F(TimerTest, PeriodInCountsOverflowsEveryCountPlusOneInputClocks)
{
    Defaults p;
    p.periodType = zel_korvo_interfaces_ITimer_PeriodType_COUNTS;
    p.period = 191999;   // 192000 clocks: 10 ms at 19.2 MHz
    ASSERT_NE(make(1, count_tick, p), nullptr);
    while (ticksSeen < 3) zel_korvo_knl_Task_sleep__E(1);
    // At least three ticks have passed, so this is the distance between two real ticks and not
    // from the start. Simulated time makes the exact comparison possible: 192000 / 19.2 MHz is
    // 10,000,000 ns.
    EXPECT_EQ(tickInterval, 10'000'000u);
}

TEST_F(TimerTest, PeriodBeyondThirtyTwoBitsOfCountsIsRefusedAndTheDeviceReleased)
{
    Defaults p;
    // At 19.2 counts per microsecond this makes 4,300,800,000 counts, just over the 4,294,967,296
    // that 32 bits can hold.
    p.period = 224'000'000;   // about 224 s: more than 2^32 counts
    EXPECT_EQ(make(-1, count_tick, p), nullptr);
    EXPECT_EQ(eb.id, zel_korvo_timers_ovtimer_Timer_E_cannotSupport);
    EXPECT_FALSE(vsoc::probe::vim().enabled(kTimer1Line));
    p.period = 1000;
    qel_runtime_Error_init__E(&eb);
    // Success here proves that the refused creation gave the device back, since no other one is
    // free.
    ASSERT_NE(make(-1, count_tick, p), nullptr);
    // The same limit applies to a live timer: the call reports failure and the timer is found
    // stopped afterwards.
    EXPECT_FALSE(zel_korvo_timers_ovtimer_Timer_setPeriodMicroSecs__E(made, 224'000'000));
    EXPECT_FALSE(vsoc::probe::timer1().running());
}

TEST_F(TimerTest, AnyTimerTakesTheFreeDeviceAndOtherRequestsAreRefused)
{
    Defaults p;
    p.startMode = zel_korvo_interfaces_ITimer_StartMode_USER;
    ASSERT_NE(make(-1, nullptr, p), nullptr);
    EXPECT_EQ(made->id, 1);
    const struct {
        qel_Int id;
        qel_runtime_Error_Id error;
    } cases[] = {
        {-1, zel_korvo_timers_ovtimer_Timer_E_notAvailable},
        {0, zel_korvo_timers_ovtimer_Timer_E_notAvailable},
        {2, zel_korvo_timers_ovtimer_Timer_E_invalidTimer},
    };
    // These calls bypass make(), so the handle of the first timer survives for the last check and
    // for TearDown. With device 1 taken, -1 finds nothing free, 0 is in use and 2 does not exist.
    for (const auto& c : cases) {
        qel_runtime_Error_init__E(&eb);
        EXPECT_EQ(zel_korvo_timers_ovtimer_Timer_create(c.id, nullptr, &p, &eb), nullptr) << c.id;
        EXPECT_EQ(eb.id, c.error) << c.id;
    }
    EXPECT_EQ(zel_korvo_timers_ovtimer_Timer_Module__state__V.handles[1], made);   // nothing released
}

// The timer's errors carry its module and line, as every kernel site's, and no source file.
TEST_F(TimerTest, ErrorsNameTheModuleAndLineButNoSourceFile)
{
    Defaults p;
    EXPECT_EQ(make(2, nullptr, p), nullptr);
    EXPECT_EQ(eb.id, zel_korvo_timers_ovtimer_Timer_E_invalidTimer);
    EXPECT_EQ(eb.site.mod, zel_korvo_timers_ovtimer_Timer_Module__id);
    EXPECT_NE(eb.site.line, 0);
    EXPECT_EQ(eb.site.file, nullptr);
}

TEST_F(TimerTest, OneShotTimerInterruptsOncePerStart)
{
    Defaults p;
    p.runMode = zel_korvo_interfaces_ITimer_RunMode_ONESHOT;
    p.startMode = zel_korvo_interfaces_ITimer_StartMode_USER;
    p.period = 500;
    ASSERT_NE(make(-1, count_tick, p), nullptr);
    // Without the explicit start nothing may fire, even though six periods of 500 us go by.
    zel_korvo_knl_Task_sleep__E(3);
    EXPECT_EQ(ticksSeen, 0);
    zel_korvo_timers_ovtimer_Timer_start__E(made);
    zel_korvo_knl_Task_sleep__E(3);
    // The sleep again spans six periods, so a periodic timer would have counted several ticks
    // here.
    EXPECT_EQ(ticksSeen, 1);
    zel_korvo_timers_ovtimer_Timer_start__E(made);
    zel_korvo_knl_Task_sleep__E(3);
    EXPECT_EQ(ticksSeen, 2);
}

TEST_F(TimerTest, TimerWithoutTickFunctionLeavesTheInterruptManagerAlone)
{
    Defaults p;
    // The default start mode starts the timer within creation, so it runs although it has no
    // interrupt object.
    ASSERT_NE(make(-1, nullptr, p), nullptr);
    EXPECT_EQ(made->hwi, nullptr);
    EXPECT_TRUE(vsoc::probe::timer1().running());
    zel_korvo_timers_ovtimer_Timer_stop__E(made);
    EXPECT_FALSE(vsoc::probe::timer1().running());
    EXPECT_FALSE(vsoc::probe::vim().enabled(kTimer1Line));
}

TEST_F(TimerTest, DeletionResetsTheDeviceAndFreesItsLine)
{
    Defaults p;
    ASSERT_NE(make(-1, count_tick, p), nullptr);
    EXPECT_TRUE(vsoc::probe::vim().enabled(kTimer1Line));
    zel_korvo_timers_ovtimer_Timer_delete(&made);
    EXPECT_EQ(vsoc_rd32(kTimer1 + kTclr), 0u);
    EXPECT_EQ(vsoc_rd32(kTimer1 + kTcrr), 0u);
    EXPECT_EQ(vsoc_rd32(kTimer1 + kTldr), 0u);
    EXPECT_FALSE(vsoc::probe::vim().enabled(kTimer1Line));
    EXPECT_EQ(zel_korvo_family_arm_v7r_vardo3_Hwi_Module__state__V.dispatchTable[kTimer1Line], nullptr);
    // Creating the same timer again shows that both the device and the interrupt line can be
    // claimed anew.
    EXPECT_NE(make(-1, count_tick, p), nullptr);
}

TEST_F(TimerTest, CreationWhoseInterruptCannotBeMadeReleasesTheDeviceAndItsMemory)
{
    Defaults p;
    p.intNum = OKU_SOC_TIMER0_IRQ;   // the tick timer's line, taken
    // Taken before the attempt, so the comparison below catches any block that the failed creation
    // leaves allocated.
    const qel_runtime_Memory_Size before = korvo_testing::default_heap_free();
    EXPECT_EQ(make(-1, count_tick, p), nullptr);
    EXPECT_EQ(eb.id, zel_korvo_family_arm_v7r_vardo3_Hwi_E_alreadyDefined);
    EXPECT_EQ(zel_korvo_timers_ovtimer_Timer_Module__state__V.handles[1], nullptr);
    EXPECT_EQ(korvo_testing::default_heap_free(), before);
    EXPECT_FALSE(vsoc::probe::timer1().running());

    // A fresh record is needed because p still names the occupied line. Getting id 1 again
    // confirms the release.
    Defaults usable;
    qel_runtime_Error_init__E(&eb);
    ASSERT_NE(make(-1, count_tick, usable), nullptr);
    EXPECT_EQ(made->id, 1);
}

TEST_F(TimerTest, PostedWriteModeWaitsForEachWrite)
{
    Defaults p;
    p.tsicr.posted = 1;
    p.period = 2000;
    ASSERT_NE(make(-1, count_tick, p), nullptr);
    // 2000 us at 19.2 MHz is 38400 counts, less one. The 5 ms sleep then covers two whole periods.
    EXPECT_EQ(made->period, 38399u);
    zel_korvo_knl_Task_sleep__E(5);
    EXPECT_GE(ticksSeen, 2);
}

TEST(TimerDeathTest, InputClockAtAnotherRateFailsTheFrequencyCheck)
{
    // The statement runs in a child process, so the altered input rate does not reach other tests.
    // Were the check to return, the child would exit with 0 and fail the expected exit code.
    EXPECT_EXIT(
        {
            vsoc::probe::timer1().setInputHz(1920000);   // a tenth of the configured rate
            zel_korvo_timers_ovtimer_Timer_Object t{};
            t.id = 1;
            zel_korvo_timers_ovtimer_Timer_checkFreq__I(&t);
            std::fprintf(stderr, "check passed");
            std::exit(0);
        },
        ::testing::ExitedWithCode(134), "E_freqMismatch: Frequency mismatch.*terminating execution");
}

// A cycle counter that stands still measures no time at all: a mismatch with an actual
// frequency of 0, printed and fatal like any other, not a division by zero.
TEST(TimerDeathTest, ACycleCounterThatDoesNotAdvanceIsAMismatchAtZeroHertz)
{
    EXPECT_EXIT(
        {
            vsoc_sysreg_write(VSOC_PMCNTENCLR, 1u << 31);   // the cycle counter stops
            zel_korvo_timers_ovtimer_Timer_Object t{};
            t.id = 1;
            zel_korvo_timers_ovtimer_Timer_checkFreq__I(&t);
            std::fprintf(stderr, "check passed");
            std::exit(0);
        },
        ::testing::ExitedWithCode(134),
        "E_freqMismatch: Frequency mismatch: Expected [0-9]+ Hz, actual: 0 Hz.*terminating execution");
}

TEST(TimerCheckTest, InputClockAtTheConfiguredRatePassesTheFrequencyCheck)
{
    // The check gets a zeroed object with only the id filled in, not a created timer. A mismatch
    // would end the whole test process, so merely returning is the result being tested.
    zel_korvo_timers_ovtimer_Timer_Object t{};
    t.id = 1;
    zel_korvo_timers_ovtimer_Timer_checkFreq__I(&t);   // returns: no mismatch
    SUCCEED();
}

}  // namespace
