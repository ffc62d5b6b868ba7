// Telling time on a booted kernel: the POSIX clock read (monotonic from the tick count, real
// time from the seconds clock), the seconds clock's correction, cycle-counter time stamps and
// the core-identity check. Tests that move the tick count put it back.
#include <gtest/gtest.h>

#include "korvo/family/arm/a15/TimestampProvider.h"
#include "korvo/family/arm/v7r/vardo3/Core.h"
#include "korvo/hal/SecondsClock.h"
#include "korvo/knl/Clock.h"
#include "korvo/knl/Task.h"
#include "korvo/rts/ReentSupport.h"
#include "posix/korvo/Clock.h"
#include "sim/core/Soc.h"
#include "vsoc/Cpu.h"

namespace {

// Checks time reading against state that the tests set by hand: they write the tick count, the
// seconds clock or the cycle counter directly, call the reading code and compare exact results.
// Where a tick in between would spoil the numbers, interrupts stay masked from the first write
// until the old values are back; tests that measure a sleep leave them on. The last test runs a
// startup check that has to end the process, so it happens in a child process.
#define CLOCK_STATE zel_korvo_knl_Clock_Module__state__V
#define SECONDS_STATE zel_korvo_hal_SecondsClock_Module__state__V

// Runs fn with the tick count (and the POSIX layer's view of it) at a chosen value, between
// two ticks, and puts both back afterwards.
template <class F>
void with_ticks(uint32_t ticks, uint32_t lastSeen, uint32_t rollovers, F&& fn)
{
    uint32_t key = vsoc_irq_disable();
    uint32_t savedTicks = CLOCK_STATE.ticks;
    // Copied before the read below, because that read changes lastTicks and may start the rollover
    // clock.
    zelposix_Clock_State saved = zelposix_Clock_state;
    zelposix_timespec ts;
    zelposix_clock_gettime(zelposix_CLOCK_MONOTONIC, &ts);   // the rollover clock exists
    zelposix_Clock_state.lastTicks = lastSeen;
    zelposix_Clock_state.rollovers = rollovers;
    CLOCK_STATE.ticks = ticks;
    fn();
    CLOCK_STATE.ticks = savedTicks;
    // Only the two counters go back. Restoring the whole record could set firstTime again and
    // overwrite a clock object that is already armed.
    zelposix_Clock_state.lastTicks = saved.lastTicks;
    zelposix_Clock_state.rollovers = saved.rollovers;
    vsoc_irq_restore(key);
}

TEST(ClockGettimeTest, MonotonicClockTurnsTicksIntoSecondsAndNanoseconds)
{
    // At 1000 ticks a second a wrap covers 4294967 whole seconds and leaves 2^32 - 4294967000 =
    // 296 ticks. So tick 0 after one wrap reads 4294967 s and 296 ms, and tick 2 reads 298 ms. In
    // the third row lastSeen is below ticks, so the preset rollover is the only one.
    const struct {
        uint32_t ticks, lastSeen, rollovers;
        int32_t sec, nsec;
    } cases[] = {
        {1500, 0, 0, 1, 500000000},
        {0, 0xFFFFFFF0u, 0, 4294967, 296000000},   // the read sees the wrap: one rollover
        {2, 1, 1, 4294967, 298000000},
    };
    for (const auto& c : cases) {
        zelposix_timespec ts{};
        qel_Int rc = -1;
        with_ticks(c.ticks, c.lastSeen, c.rollovers, [&] { rc = zelposix_clock_gettime(zelposix_CLOCK_MONOTONIC, &ts); });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(ts.tv_sec, c.sec) << c.ticks;
        EXPECT_EQ(ts.tv_nsec, c.nsec) << c.ticks;
    }
}

TEST(ClockGettimeTest, RolloverClockCountsAWrapBetweenTwoReads)
{
    zelposix_timespec ts;
    zelposix_clock_gettime(zelposix_CLOCK_MONOTONIC, &ts);
    zel_korvo_knl_Clock_Object& c = zelposix_Clock_state.clock;
    EXPECT_TRUE(c.active);
    EXPECT_EQ(c.period, 0xFFFFFFFFu);
    // Going from 2^32 - 2 to 3 makes lastTicks greater than the count, which is how the callback
    // recognises a wrap. It then stores 3, so the read that follows finds no decrease and leaves
    // rollovers at 1.
    with_ticks(0xFFFFFFFEu, 0xFFFFFFFEu, 0, [&] {
        CLOCK_STATE.ticks = 3;   // wrapped since the last observation
        zelposix_clockFxn(0);
        EXPECT_EQ(zelposix_Clock_state.rollovers, 1u);
        zelposix_clock_gettime(zelposix_CLOCK_MONOTONIC, &ts);
        EXPECT_EQ(zelposix_Clock_state.rollovers, 1u);   // counted once
    });
}

TEST(ClockGettimeTest, UnknownClockIdFailsWithEinval)
{
    // 0 and 3 lie just outside the two valid ids. The error slot is cleared each time, so the 22
    // must come from this call.
    for (uint32_t id : {0u, 3u}) {
        *zel_korvo_rts_zel_ReentSupport_getReent__F() = 0;
        zelposix_timespec ts{};
        EXPECT_EQ(zelposix_clock_gettime(id, &ts), -1) << id;
        EXPECT_EQ(*zel_korvo_rts_zel_ReentSupport_getReent__F(), 22) << id;
    }
}

TEST(ClockGettimeTest, RealTimeCarriesALateSecondIntoTheSeconds)
{
    uint32_t key = vsoc_irq_disable();
    zel_korvo_hal_SecondsClock_Module_State saved = SECONDS_STATE;
    SECONDS_STATE.seconds = 40;
    // The raw time is then 40 s plus 2250000000 ns, which fits an unsigned 32-bit field but not a
    // signed one. The POSIX read divides by 10^9, carries 2 into the seconds (42) and keeps
    // 250000000.
    SECONDS_STATE.ticks = CLOCK_STATE.ticks - 2250;   // the increment is more than two seconds late
    zel_korvo_interfaces_ISeconds_Time raw;
    zel_korvo_hal_Seconds_getTime__E(&raw);
    zelposix_timespec ts;
    qel_Int rc = zelposix_clock_gettime(zelposix_CLOCK_REALTIME, &ts);
    SECONDS_STATE.seconds = saved.seconds;
    SECONDS_STATE.ticks = saved.ticks;
    vsoc_irq_restore(key);
    EXPECT_EQ(raw.nsecs, 2250000000u);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ts.tv_sec, 42);
    EXPECT_EQ(ts.tv_nsec, 250000000);
}

TEST(SecondsClockTest, TickTimerRateGivesOneSkippedSecondIn19200)
{
    EXPECT_EQ(SECONDS_STATE.c1, 19200u);
    EXPECT_EQ(SECONDS_STATE.c2, 0u);
    EXPECT_EQ(SECONDS_STATE.c1Inc, -1);
    uint32_t key = vsoc_irq_disable();
    zel_korvo_hal_SecondsClock_Module_State saved = SECONDS_STATE;
    // With the counter at 0, exactly one of the 19200 calls below must leave the seconds as they
    // are, hence 19199.
    SECONDS_STATE.count1 = 0;
    uint32_t before = SECONDS_STATE.seconds;
    for (int i = 0; i < 19200; ++i) zel_korvo_hal_SecondsClock_increment__I(0);
    uint32_t advanced = SECONDS_STATE.seconds - before;
    SECONDS_STATE = saved;
    vsoc_irq_restore(key);
    EXPECT_EQ(advanced, 19199u);
}

TEST(SecondsClockTest, SubSecondPartComesFromTheTick)
{
    zel_korvo_interfaces_ISeconds_Time t0, t1;
    // Waiting for the seconds to change puts t0 on the tick of the increment, so its nanoseconds
    // are 0 and 250 more ticks stay within the same second. Interrupts must be on here, since the
    // loop needs ticks to wake it.
    uint32_t s0 = SECONDS_STATE.seconds;
    while (SECONDS_STATE.seconds == s0) zel_korvo_knl_Task_sleep__E(1);
    zel_korvo_hal_Seconds_getTime__E(&t0);
    zel_korvo_knl_Task_sleep__E(250);
    zel_korvo_hal_Seconds_getTime__E(&t1);
    EXPECT_EQ(t0.nsecs, 0u);
    EXPECT_EQ(t1.secs, t0.secs);
    EXPECT_EQ(t1.nsecs, 250000000u);
}

TEST(TimestampTest, CycleCounterCountsAtOneGigahertzAndItsWrapIsCounted)
{
    qel_runtime_Types_FreqHz f;
    zel_korvo_family_arm_a15_TimestampProvider_getFreq__E(&f);
    EXPECT_EQ(f.lo, 1000000000u);
    EXPECT_EQ(f.hi, 0u);

    // At 1 GHz a cycle is a nanosecond, so the counter difference compares directly with simulated
    // time. The unsigned subtraction stays right even if the counter wraps during the sleep.
    uint32_t a = zel_korvo_family_arm_a15_TimestampProvider_get32__E();
    vsoc::Nanos t = vsoc::Soc::get().sched.now();
    zel_korvo_knl_Task_sleep__E(3);
    uint32_t b = zel_korvo_family_arm_a15_TimestampProvider_get32__E();
    EXPECT_EQ(b - a, vsoc::Soc::get().sched.now() - t);

    uint32_t upper = zel_korvo_family_arm_a15_TimestampProvider_Module__state__V.upper32Bits;
    // Leaves 4096 cycles, about 4 microseconds, until the 32-bit counter wraps.
    vsoc_sysreg_write(VSOC_PMCCNTR, 0xFFFFF000u);
    zel_korvo_knl_Task_sleep__E(1);   // the counter wraps
    zel_korvo_family_arm_a15_TimestampProvider_autoRefreshFxn__I(0);
    // No further wrap has happened, so this second refresh must not count the same one again.
    zel_korvo_family_arm_a15_TimestampProvider_autoRefreshFxn__I(0);
    EXPECT_EQ(zel_korvo_family_arm_a15_TimestampProvider_Module__state__V.upper32Bits, upper + 1);
}

TEST(CoreDeathTest, AnotherCoreNumberStopsTheProgram)
{
    EXPECT_EQ(zel_korvo_family_arm_v7r_vardo3_Core_getId__E(), 0u);
    // The changed core id stays in the child. Should the startup check return, exit(0) gives the
    // wrong exit code and the test fails.
    EXPECT_EXIT(
        {
            vsoc::Soc::get().cpu.sysreg[VSOC_MPIDR] |= 1;
            zel_korvo_family_arm_v7r_vardo3_Core_Module_startup__E(0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(134), "E_mismatchedIds: Core_Id: 0 does not match hardware core Id: 1.*terminating execution");
}

}  // namespace
