// The statistics module on the switch core model: soft counters that grow past 32 bits,
// restore and reset, the slots a variant does not have, refused ports and argument records,
// and a statistics interrupt that lands inside a command's read without losing or doubling a
// count.
#include <gtest/gtest.h>

#include <cstring>

#include "drv/anvl/src/AnvlStats.h"
#include "drv/anvl/test/AnvlFixture.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {
namespace {

// Tests of the statistics commands on two switch models, one per variant, each reset and then
// opened anew for every test. A test places counts in the model's hardware counters and reads them
// back through the command interface. A read moves the hardware counts into the module's soft
// counters and reports the sums, so many tests check both places. The final test adds a real
// interrupt handler that runs the sync command while a read is under way.
class AnvlStatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installDriverUtilities();
        // The models are reset before the opens, as opening writes the port enables that the first
        // test looks at.
        core9().reset();
        core2().reset();
        h9 = AnvlStats_open(ANVL_9G);
        h2 = AnvlStats_open(ANVL_2G);
    }
    static vsoc::SwitchCore& core9() { return vsoc::probe::switchCore9g(); }
    static vsoc::SwitchCore& core2() { return vsoc::probe::switchCore2g(); }

    // The port is a MAC port number from 0. The model's counters have the host port at 0, so MAC
    // port 2 is counter port 3 in the tests below.
    static int32_t getMac(AnvlStats_Handle h, uint8_t port, AnvlStats_PortStats* out)
    {
        const AnvlStats_GenericMacPortInArgs in = {port};
        const Anvl_IoctlPrms prms = {&in, sizeof in, out, sizeof *out};
        return AnvlStats_ioctl(h, ANVL_STATS_IOCTL_GET_MACPORT_STATS, &prms);
    }
    // The host port needs no input record, as there is one per switch.
    static int32_t getHost(AnvlStats_Handle h, AnvlStats_PortStats* out)
    {
        const Anvl_IoctlPrms prms = {nullptr, 0, out, sizeof *out};
        return AnvlStats_ioctl(h, ANVL_STATS_IOCTL_GET_HOSTPORT_STATS, &prms);
    }

    AnvlStats_Handle h9 = nullptr;
    AnvlStats_Handle h2 = nullptr;
    AnvlStats_PortStats out{};
};

TEST_F(AnvlStatsTest, OpenSwitchesStatisticsOnForTheSwitchsPorts)
{
    // One bit per port with the host port included: nine bits for the host port and eight MAC
    // ports, two bits for the smaller switch.
    EXPECT_EQ(core9().word(OKU_ANVL_STAT_PORT_EN), 0x1FFu);
    EXPECT_EQ(core2().word(OKU_ANVL_STAT_PORT_EN), 0x3u);
}

TEST_F(AnvlStatsTest, ASecondReadOfAnIdlePortReportsTheSameCountsAndTheHardwareHoldsNone)
{
    core9().setCounter(3, OKU_ANVL_STAT_RX_GOOD_FRAMES, 7);
    ASSERT_EQ(getMac(h9, 2, &out), ANVL_SOK);
    EXPECT_EQ(out.val[OKU_ANVL_STAT_RX_GOOD_FRAMES], 7u);
    // The read took the 7 out of the hardware. The next read adds 0 to the soft counter and so
    // reports 7 again, not 14.
    EXPECT_EQ(core9().counter(3, OKU_ANVL_STAT_RX_GOOD_FRAMES), 0u);
    ASSERT_EQ(getMac(h9, 2, &out), ANVL_SOK);
    EXPECT_EQ(out.val[OKU_ANVL_STAT_RX_GOOD_FRAMES], 7u);
}

TEST_F(AnvlStatsTest, CountsAccumulatePastThirtyTwoBits)
{
    // 0xFFFFFFF0 plus the 0x20 placed after the first read is 0x100000010. A 32-bit sum would wrap
    // to 0x10.
    core9().setCounter(0, OKU_ANVL_STAT_RX_OCTETS, 0xFFFFFFF0u);
    ASSERT_EQ(getHost(h9, &out), ANVL_SOK);
    core9().setCounter(0, OKU_ANVL_STAT_RX_OCTETS, 0x20);
    ASSERT_EQ(getHost(h9, &out), ANVL_SOK);
    EXPECT_EQ(out.val[OKU_ANVL_STAT_RX_OCTETS], 0x100000010ull);
}

TEST_F(AnvlStatsTest, RestoreAddsNewCountsAndResetKeepsOtherPorts)
{
    AnvlStats_RestoreMacPortStatsInArgs restore = {};
    restore.portNum = 1;
    restore.portStats.val[OKU_ANVL_STAT_TX_OCTETS] = 1000;
    restore.portStats.val[60] = 5;   // a slot the 9-port MAC port does not have
    const Anvl_IoctlPrms rp = {&restore, sizeof restore, nullptr, 0};
    ASSERT_EQ(AnvlStats_ioctl(h9, ANVL_STATS_IOCTL_RESTORE_MACPORT_STATS, &rp), ANVL_SOK);
    EXPECT_EQ(core9().counter(2, OKU_ANVL_STAT_TX_OCTETS), 0u);   // hardware untouched
    // Adds to the restored value: 1000 + 24 = 1024.
    core9().setCounter(2, OKU_ANVL_STAT_TX_OCTETS, 24);
    core9().setCounter(3, OKU_ANVL_STAT_TX_OCTETS, 9);
    ASSERT_EQ(getMac(h9, 1, &out), ANVL_SOK);
    EXPECT_EQ(out.val[OKU_ANVL_STAT_TX_OCTETS], 1024u);
    // The 5 restored into this slot must not come back out.
    EXPECT_EQ(out.val[60], 0u);
    ASSERT_EQ(getMac(h9, 2, &out), ANVL_SOK);   // port 2 keeps its 9 through port 1's reset
    // These 3 are still in the hardware, unread, when the reset comes. The reset has to drop them
    // along with the 1024 already collected.
    core9().setCounter(2, OKU_ANVL_STAT_TX_OCTETS, 3);
    const AnvlStats_GenericMacPortInArgs port1 = {1};
    const Anvl_IoctlPrms reset = {&port1, sizeof port1, nullptr, 0};
    ASSERT_EQ(AnvlStats_ioctl(h9, ANVL_STATS_IOCTL_RESET_MACPORT_STATS, &reset), ANVL_SOK);
    EXPECT_EQ(core9().counter(2, OKU_ANVL_STAT_TX_OCTETS), 0u);   // the hardware cleared too
    core9().setCounter(2, OKU_ANVL_STAT_TX_OCTETS, 4);
    ASSERT_EQ(getMac(h9, 1, &out), ANVL_SOK);
    // Only the 4 counted after the reset: 7 would mean that the unread 3 survived, 1028 that the
    // soft counter did.
    EXPECT_EQ(out.val[OKU_ANVL_STAT_TX_OCTETS], 4u);
    ASSERT_EQ(getMac(h9, 2, &out), ANVL_SOK);
    EXPECT_EQ(out.val[OKU_ANVL_STAT_TX_OCTETS], 9u);
}

TEST_F(AnvlStatsTest, TheTwoPortHostPortNeverReportsSlotsItDoesNotHave)
{
    // The model holds 11 in slots that this port does not have as well. Slot 0 is a real one and
    // shows that the read did take place.
    for (unsigned w : {3u, 5u, 7u, 96u, 127u, 0u}) core2().setCounter(0, w, 11);
    ASSERT_EQ(getHost(h2, &out), ANVL_SOK);
    for (unsigned w : {3u, 5u, 7u, 96u, 127u}) EXPECT_EQ(out.val[w], 0u) << w;
    EXPECT_EQ(out.val[0], 11u);
}

TEST_F(AnvlStatsTest, PortsBeyondTheSwitchAndWrongRecordsAreRefused)
{
    struct Case {
        AnvlStats_Handle h;
        uint8_t port;
        int32_t expected;
    };
    // Each switch is tried at its last MAC port and one past it. 255 is the largest port the
    // record can name; adding 1 to it in eight bits would give 0, the host port's place in the
    // counters.
    const Case cases[] = {{h9, 7, ANVL_SOK}, {h9, 8, ANVL_EINVALIDPARAMS}, {h9, 255, ANVL_EINVALIDPARAMS},
                          {h2, 0, ANVL_SOK}, {h2, 1, ANVL_EINVALIDPARAMS}};
    for (const Case& c : cases) {
        EXPECT_EQ(getMac(c.h, c.port, &out), c.expected) << unsigned{c.port};
        const AnvlStats_GenericMacPortInArgs in = {c.port};
        const Anvl_IoctlPrms prms = {&in, sizeof in, nullptr, 0};
        EXPECT_EQ(AnvlStats_ioctl(c.h, ANVL_STATS_IOCTL_RESET_MACPORT_STATS, &prms), c.expected);
    }
    // A reply buffer eight bytes short is refused; the size must fit the whole record.
    const Anvl_IoctlPrms shortOut = {nullptr, 0, &out, sizeof out - 8};
    EXPECT_EQ(AnvlStats_ioctl(h9, ANVL_STATS_IOCTL_GET_HOSTPORT_STATS, &shortOut), ANVL_EMALFORMEDIOCTL);
    EXPECT_NE(traced.find("invalid GET_HOSTPORT_STATS params"), std::string::npos);
    EXPECT_EQ(AnvlStats_ioctl(h9, ANVL_STATS_IOCTL_GET_HOSTPORT_STATS, nullptr), ANVL_EMALFORMEDIOCTL);
    // An unknown command is reported as an invalid parameter even though its null record would be
    // malformed for a known one.
    EXPECT_EQ(AnvlStats_ioctl(h9, ANVL_IOCTL_STATS_BASE + 7, nullptr), ANVL_EINVALIDPARAMS);
    AnvlStats_close(h9);
    EXPECT_EQ(getHost(h9, &out), ANVL_EINVALIDPARAMS);
    // Without this, text from an earlier message could satisfy the search. A second close changes
    // nothing and only leaves a trace.
    traced.clear();
    AnvlStats_close(h9);
    EXPECT_NE(traced.find("Stats is not open"), std::string::npos);
}

// Set by the test before the handler is registered, since the handler can run from then on.
AnvlStats_Handle gIsrStats = nullptr;
unsigned gIsrRuns = 0;

// Does what a statistics interrupt needs: collects the hardware counts through the sync command,
// which takes no record.
void statsIsr(uintptr_t)
{
    ++gIsrRuns;
    EXPECT_EQ(AnvlStats_ioctl(gIsrStats, ANVL_STATS_IOCTL_SYNC, nullptr), ANVL_SOK);
}

TEST_F(AnvlStatsTest, AnInterruptInsideACommandsReadNeitherLosesNorDoublesACount)
{
    gIsrStats = h9;
    gIsrRuns = 0;
    void* hwi = AnvlUtils_registerIntr(statsIsr, OKU_SOC_ANVL9G_IRQ_STATS, 1, nullptr);
    ASSERT_NE(hwi, nullptr);
    core9().setCounter(3, OKU_ANVL_STAT_RX_GOOD_FRAMES, 5);
    core9().raiseStatsInterruptAtRead(1);   // between reading the counter and writing it back
    ASSERT_EQ(getMac(h9, 2, &out), ANVL_SOK);
    AnvlUtils_unRegisterIntr(hwi);
    // Without this check the test would also pass if the interrupt had never struck.
    EXPECT_GE(gIsrRuns, 1u);
    EXPECT_EQ(core9().counter(3, OKU_ANVL_STAT_RX_GOOD_FRAMES), 0u);
    // Both the command and the handler may have seen the same 5. If both had added it the total
    // would be 10, and if the write-back had discarded it 0.
    ASSERT_EQ(getMac(h9, 2, &out), ANVL_SOK);
    EXPECT_EQ(out.val[OKU_ANVL_STAT_RX_GOOD_FRAMES], 5u);
}

}  // namespace
}  // namespace anvl_test
