// The dual-mode timer's model: a counter computed from virtual time, overflow with and without
// reload, compare match, the level interrupt line, soft reset and posted writes.
#include <gtest/gtest.h>

#include "SocFixture.h"
#include "sim/devices/timers/DualModeTimer.h"

namespace vsoc::test {
namespace {

// The tests drive the timer through its registers and advance virtual time by hand, so counts and
// overflows can be checked to the nanosecond. The input rate is 19.2 MHz, or 19200 counts per
// 1,000,000 ns.
constexpr std::uint32_t kOcpCfg = 0x10, kTisr = 0x28, kTier = 0x2C, kTclr = 0x38, kTcrr = 0x3C, kTldr = 0x40,
                        kTwps = 0x48, kTmar = 0x4C, kTsicr = 0x54;

struct Lines : InterruptInputs {
    bool level = false;
    int edges = 0;
    void setLevel(unsigned, bool asserted) override
    {
        // Counts rising edges only, so it must run before level takes the new value.
        edges += asserted && !level;
        level = asserted;
    }
    void pulse(unsigned) override {}
};

class DualModeTimerTest : public SocTest {
protected:
    // Declared before the timer, which is given a reference to it and is destroyed first.
    Lines lines;
    DualModeTimer timer{"timer", soc.sched, lines, 168};

    void run_for(Nanos ns) { soc.sched.advance(ns); }
};

TEST_F(DualModeTimerTest, CounterFollowsVirtualTimeAtTheInputRate)
{
    timer.write32(kTcrr, 100);
    timer.write32(kTclr, 1);
    run_for(1'000'000);
    EXPECT_EQ(timer.read32(kTcrr), 100u + 19200);
    timer.write32(kTclr, 0);
    run_for(1'000'000);
    EXPECT_EQ(timer.read32(kTcrr), 100u + 19200);   // held while stopped
}

TEST_F(DualModeTimerTest, AutoReloadOverflowsEveryIntervalAndRaisesTheLineWhileEnabled)
{
    // 0xFFFFB500 is 19200 counts below the 32-bit wrap, so each interval lasts 1,000,000 ns. The
    // counter gets the same value so that the first interval is as long as the reloaded ones.
    timer.write32(kTldr, 0xFFFFB500);
    timer.write32(kTcrr, 0xFFFFB500);
    timer.write32(kTier, DualModeTimer::kOverflow);
    timer.write32(kTclr, 3);
    run_for(999'999);
    EXPECT_FALSE(lines.level);
    run_for(1);
    EXPECT_TRUE(lines.level);
    EXPECT_EQ(timer.read32(kTisr), DualModeTimer::kOverflow);
    timer.write32(kTisr, DualModeTimer::kOverflow);
    EXPECT_FALSE(lines.level);
    // Nine more overflows pass with nobody clearing the status, so the line rises once more and
    // stays high: two edges, not ten.
    run_for(9'000'000);
    EXPECT_EQ(lines.edges, 2);   // the tenth overflow set the status again
    EXPECT_EQ(timer.read32(kTcrr), 0xFFFFB500u);
}

TEST_F(DualModeTimerTest, OneShotStopsAtItsOverflow)
{
    // The wrap is 256 counts away, about 13.3 us; a timer that ran on would not read 0 after 1 ms.
    timer.write32(kTcrr, 0xFFFFFF00);
    timer.write32(kTclr, 1);
    run_for(1'000'000);
    EXPECT_FALSE(timer.running());
    EXPECT_EQ(timer.read32(kTcrr), 0u);
    EXPECT_EQ(timer.read32(kTisr), DualModeTimer::kOverflow);
    EXPECT_FALSE(lines.level);   // not enabled in TIER
}

TEST_F(DualModeTimerTest, CompareMatchSetsItsStatusBit)
{
    // 1920 counts take 100,000 ns, so the match is due exactly one nanosecond after the first
    // check.
    timer.write32(kTmar, 1920);
    timer.write32(kTclr, 1 | 1u << 6);
    run_for(99'999);
    EXPECT_EQ(timer.read32(kTisr), 0u);
    run_for(1);
    EXPECT_EQ(timer.read32(kTisr), DualModeTimer::kMatch);
}

TEST_F(DualModeTimerTest, SoftResetReadsBusyThenClearsTheRegisters)
{
    // A nonzero value, so that the final read can show the reset cleared it.
    timer.write32(kTldr, 5);
    timer.write32(kOcpCfg, 1);
    EXPECT_EQ(timer.read32(kOcpCfg) & 1, 1u);
    run_for(200);
    EXPECT_EQ(timer.read32(kOcpCfg) & 1, 0u);
    EXPECT_EQ(timer.read32(kTldr), 0u);
}

TEST_F(DualModeTimerTest, PostedWritesShowAsPendingOnlyInPostedMode)
{
    timer.write32(kTldr, 1);
    EXPECT_EQ(timer.read32(kTwps), 0u);
    timer.write32(kTsicr, 1u << 2);
    timer.write32(kTldr, 2);
    EXPECT_EQ(timer.read32(kTwps), 1u << 2);
    // Four periods at 19.2 MHz are about 208 ns, which 250 ns covers.
    run_for(250);   // four input clocks
    EXPECT_EQ(timer.read32(kTwps), 0u);
}

TEST_F(DualModeTimerTest, ATimerThatGoesLeavesNoEventsBehind)
{
    {
        DualModeTimer gone{"gone", soc.sched, lines, 169};
        // The match is about 521 ns away and no time passes, so the timer is destroyed while still
        // counting towards it.
        gone.write32(kTmar, 10);
        gone.write32(kTclr, 1 | 1u << 6);
    }
    EXPECT_FALSE(soc.sched.hasEvents());
}

}  // namespace
}  // namespace vsoc::test
