// The host port module on the switch core model: what the open programs, the shaping
// conversion both ways with its failing priorities, priority-map checks, the commands on a
// closed port, and frames over the receive length the open set dropped and counted.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drv/anvl/src/AnvlHostPort.h"
#include "drv/anvl/src/AnvlStats.h"
#include "drv/anvl/test/AnvlFixture.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {
namespace {

// At this clock a count of 1 stands for 320000000 / 32768 = 9765.625 bit/s, the step in which the
// shaping rates below move.
constexpr uint64_t kClock9 = 320000000;
// Written into the rate registers ahead of a shaping command. It is neither zero nor a count that
// a case expects, so finding it afterwards shows that the command did not reach that register.
constexpr uint32_t kSentinel = 0x0ABCDEF;

// The bit rate that a register count stands for, as the read-back gives it.
constexpr uint64_t rateOf(uint64_t count)
{
    // The division truncates: a count of 1 gives 9765, while 10240 gives exactly 100000000. Even
    // the 29-bit count 0x10000000 used below multiplies out within 64 bits.
    return count * kClock9 / 32768;
}

// Each test opens the port itself, so it can first preset the core's registers or change cfg. The
// switch core model is shared by the whole binary and has to be reset before each use.
class AnvlHostPortTest : public ::testing::Test {
protected:
    // The shaping test also calls this between its cases. It empties the trace, clears the core's
    // registers and restores the default configuration, so nothing from one case can satisfy the
    // checks of the next.
    void SetUp() override
    {
        installDriverUtilities();
        core().reset();
        AnvlHostPort_initParams(&cfg);
    }
    static vsoc::SwitchCore& core() { return vsoc::probe::switchCore9g(); }
    // The rate registers are consecutive 32-bit words, one for each priority from 0 to 7.
    static uint32_t cir(uint32_t pri) { return core().word(OKU_ANVL_P0_BASE + OKU_ANVL_PN_PRI_CIR + 4 * pri); }
    static uint32_t eir(uint32_t pri) { return core().word(OKU_ANVL_P0_BASE + OKU_ANVL_PN_PRI_EIR + 4 * pri); }

    // Sends through whatever h holds, even a port already closed. The sizes travel with the
    // pointers, so a test can pass a wrong one on purpose.
    int32_t command(uint32_t cmd, const void* in, uint32_t inSize, void* out, uint32_t outSize)
    {
        const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
        return AnvlHostPort_ioctl(h, cmd, &prms);
    }
    int32_t shape(const AnvlPort_TrafficShapingConfig& s)
    {
        return command(ANVL_HOSTPORT_IOCTL_SET_TRAFFIC_SHAPING, &s, sizeof s, nullptr, 0);
    }

    AnvlHostPort_Config cfg{};
    // Keeps its value after AnvlHostPort_close, which lets the closed-port test send a command
    // through it.
    AnvlHostPort_Handle h = nullptr;
};

TEST_F(AnvlHostPortTest, OpenWithTheDefaultsProgramsThePortAndLeavesItDisabled)
{
    // Both bits start out set, so the zero checks below show that the open clears them.
    core().setWord(OKU_ANVL_CONTROL_REG, 0x1004);   // enabled, Castagnoli CRC
    h = AnvlHostPort_open(ANVL_9G, &cfg);
    ASSERT_NE(h, nullptr);
    const uint32_t control = core().word(OKU_ANVL_CONTROL_REG);
    EXPECT_EQ(control & OKU_ANVL_CONTROL_P0_ENABLE.mask, 0u);
    EXPECT_EQ(control & OKU_ANVL_CONTROL_P0_TX_CASTAGNOLI.mask, 0u);
    EXPECT_NE(control & OKU_ANVL_CONTROL_P0_RX_PAD.mask, 0u);
    // 1518 is the longest untagged Ethernet frame, 1514 bytes and the 4-byte FCS.
    EXPECT_EQ(core().word(OKU_ANVL_P0_BASE + OKU_ANVL_PN_RX_MAXLEN), 1518u);
    EXPECT_EQ(core().word(OKU_ANVL_P0_BASE + OKU_ANVL_PN_CONTROL), OKU_ANVL_P0_RX_CHKSUM_EN.mask);
    EXPECT_EQ(core().word(OKU_ANVL_P0_BASE + OKU_ANVL_PN_PORT_VLAN), 0u);
    EXPECT_EQ(core().word(OKU_ANVL_PTYPE_REG), 0u);
    uint32_t mtu = 0;
    EXPECT_EQ(command(ANVL_HOSTPORT_IOCTL_GET_RX_MTU, nullptr, 0, &mtu, sizeof mtu), ANVL_SOK);
    EXPECT_EQ(mtu, 1518u);
    const uint32_t offset = 0x1234;
    EXPECT_EQ(command(ANVL_HOSTPORT_SET_FLOW_ID_OFFSET, &offset, sizeof offset, nullptr, 0), ANVL_SOK);
    uint32_t back = 0;
    EXPECT_EQ(command(ANVL_HOSTPORT_GET_FLOW_ID_OFFSET, nullptr, 0, &back, sizeof back), ANVL_SOK);
    EXPECT_EQ(back, offset);
    bool csum = false;
    EXPECT_EQ(command(ANVL_HOSTPORT_IS_CSUM_OFFLOAD_ENABLE, nullptr, 0, &csum, sizeof csum), ANVL_SOK);
    EXPECT_TRUE(csum);
}

TEST_F(AnvlHostPortTest, ShapingRatesConvertToCountsAndBackAndAFailingPriorityStopsTheLoop)
{
    struct Case {
        const char* name;
        // Priorities not listed stay at rate zero, which means unshaped.
        std::vector<std::pair<uint32_t, AnvlPort_TrafficShapingRates>> rates;   // priority -> rates
        int32_t status;
        // 8 means that all the registers were written.
        uint32_t firstUnwritten;   // priorities from here keep the sentinel
        std::vector<std::pair<uint32_t, uint32_t>> cirs;   // priority -> expected CIR
        const char* trace;
    };
    // Counts are rate * 32768 / 320000000, rounded up: 100 Mbit/s gives 10240, 1 Mbit/s gives
    // 102.4 and so 103, and 5000 bit/s gives 1. Priorities are handled from 0 upwards, and once
    // one is shaped all higher ones must be too, which is why cases that shape priority 0 and
    // succeed give the others 1 bit/s. A count must fit 28 bits; a rate too large for that is
    // reported as 268435456, one above the largest count.
    const Case cases[] = {
        {"100 Mbit/s at 7", {{7, {100000000, 0}}}, ANVL_SOK, 8, {{0, 0}, {6, 0}, {7, 10240}}, ""},
        {"1 bit/s rounds up", {{0, {1, 1}}, {1, {1, 0}}, {2, {1, 0}}, {3, {1, 0}}, {4, {1, 0}}, {5, {1, 0}},
                                {6, {1, 0}}, {7, {1, 0}}}, ANVL_SOK, 8, {{0, 1}, {7, 1}}, ""},
        {"priority 4 unshaped above 3", {{3, {1000000, 0}}}, ANVL_EINVALIDPARAMS, 4, {{3, 103}},
         "rate limiting disabled for priority 4"},
        {"excess without committed", {{0, {0, 5000}}}, ANVL_EINVALIDPARAMS, 0, {}, "EIR is enabled (5000bps = 1) but CIR is not (0bps = 0) for priority 0"},
        {"largest count", {{0, {rateOf(0x0FFFFFFF), 0}}, {1, {1, 0}}, {2, {1, 0}}, {3, {1, 0}}, {4, {1, 0}},
                           {5, {1, 0}}, {6, {1, 0}}, {7, {1, 0}}}, ANVL_SOK, 8, {{0, 0x0FFFFFFF}}, ""},
        {"count over 28 bits", {{0, {rateOf(0x10000000), 0}}}, ANVL_EINVALIDPARAMS, 0, {}, "invalid CIR=268435456 (2621440000000bps) EIR=0 (0bps) for priority 0"},
        {"one bit/s above the largest count", {{0, {rateOf(0x0FFFFFFF) + 1, 0}}}, ANVL_EINVALIDPARAMS, 0, {},
         "invalid CIR=268435456 (2621439990235bps) EIR=0 (0bps) for priority 0"},
        // 2^49 + 1 times 32768 wraps 64 bits to a count of 1: refused before the multiplication.
        {"committed 2^49 + 1", {{0, {(uint64_t{1} << 49) + 1, 0}}}, ANVL_EINVALIDPARAMS, 0, {},
         "invalid CIR=268435456 (562949953421313bps) EIR=0 (0bps) for priority 0"},
        {"excess 2^49 + 1", {{0, {100000000, (uint64_t{1} << 49) + 1}}}, ANVL_EINVALIDPARAMS, 0, {},
         "invalid CIR=10240 (100000000bps) EIR=268435456 (562949953421313bps) for priority 0"},
        {"committed 2^64 - 1", {{0, {~uint64_t{0}, 0}}}, ANVL_EINVALIDPARAMS, 0, {}, "invalid CIR=268435456"},
    };
    for (const Case& c : cases) {
        SetUp();
        h = AnvlHostPort_open(ANVL_9G, &cfg);
        // Filled after the open and just before the command, so a register that has lost the
        // sentinel was written by the shaping command.
        for (uint32_t p = 0; p < 8; ++p) {
            core().setWord(OKU_ANVL_P0_BASE + OKU_ANVL_PN_PRI_CIR + 4 * p, kSentinel);
            core().setWord(OKU_ANVL_P0_BASE + OKU_ANVL_PN_PRI_EIR + 4 * p, kSentinel);
        }
        AnvlPort_TrafficShapingConfig s = {};
        for (const auto& [p, r] : c.rates) s.rates[p] = r;
        EXPECT_EQ(shape(s), c.status) << c.name;
        for (uint32_t p = c.firstUnwritten; p < 8; ++p) EXPECT_EQ(cir(p), kSentinel) << c.name << " " << p;
        for (const auto& [p, v] : c.cirs) EXPECT_EQ(cir(p), v) << c.name << " " << p;
        EXPECT_NE(traced.find(c.trace), std::string::npos) << c.name << ": " << traced;
    }
}

TEST_F(AnvlHostPortTest, ReadBackGivesTheRateACountStandsForAndRefusesExcessWithoutCommitted)
{
    h = AnvlHostPort_open(ANVL_9G, &cfg);
    AnvlPort_TrafficShapingConfig s = {};
    // Priority 0 is shaped here, so every priority above it needs a committed rate as well.
    for (auto& r : s.rates) r = {1, 0};
    s.rates[7] = {100000000, 50000000};
    ASSERT_EQ(shape(s), ANVL_SOK);
    AnvlPort_TrafficShapingConfig back = {};
    ASSERT_EQ(command(ANVL_HOSTPORT_IOCTL_GET_TRAFFIC_SHAPING, nullptr, 0, &back, sizeof back), ANVL_SOK);
    // The read-back gives the rate of the programmed count, not the one asked for: 1 bit/s became
    // a count of 1, which reads as 9765.
    EXPECT_EQ(back.rates[0].committedRateBitsPerSec, 9765u);
    EXPECT_EQ(back.rates[7].committedRateBitsPerSec, 100000000u);
    EXPECT_EQ(back.rates[7].excessRateBitsPerSec, rateOf(5120));
    // Written straight to the registers, since the set command refuses an excess rate without a
    // committed one.
    OKU_ANVL_setVoskPriCirEir(reinterpret_cast<OKU_Xge_anvlRegs*>(OKU_SOC_ANVL9G_CORE_BASE), 2, 0, 9);
    // Cleared so that the zeros checked below cannot be hidden by values from the first read.
    back = {};
    // Priorities are read upwards too, so a failure leaves the entries below the bad one filled
    // in.
    EXPECT_EQ(command(ANVL_HOSTPORT_IOCTL_GET_TRAFFIC_SHAPING, nullptr, 0, &back, sizeof back), ANVL_EHWSTATE);
    EXPECT_EQ(back.rates[1].committedRateBitsPerSec, 9765u);
    EXPECT_EQ(back.rates[2].committedRateBitsPerSec, 0u);   // not written from the failing one on
    EXPECT_EQ(back.rates[7].committedRateBitsPerSec, 0u);
}

TEST_F(AnvlHostPortTest, PriorityMapsWithAnEntryAboveSevenChangeNothing)
{
    h = AnvlHostPort_open(ANVL_9G, &cfg);
    AnvlPort_TxPriority tx = {{0, 1, 2, 3, 4, 5, 6, 7}};
    ASSERT_EQ(command(ANVL_HOSTPORT_IOCTL_SET_TX_PRIORITY, &tx, sizeof tx, nullptr, 0), ANVL_SOK);
    // Only entry 5 is out of range, but entries 0 to 4 differ from the map already set, so writing
    // any of them before the check failed would show in the read-back.
    AnvlPort_TxPriority bad = {{7, 7, 7, 7, 7, 8, 7, 7}};
    EXPECT_EQ(command(ANVL_HOSTPORT_IOCTL_SET_TX_PRIORITY, &bad, sizeof bad, nullptr, 0), ANVL_EINVALIDPARAMS);
    EXPECT_NE(traced.find("invalid priority map 5 -> 8"), std::string::npos);
    AnvlPort_TxPriority back = {};
    ASSERT_EQ(command(ANVL_HOSTPORT_IOCTL_GET_TX_PRIORITY, nullptr, 0, &back, sizeof back), ANVL_SOK);
    EXPECT_EQ(std::memcmp(&back, &tx, sizeof tx), 0);
    AnvlPort_DscpPriority dscp = {};
    // Gives values 0 to 7 only, so all 64 entries are valid.
    for (uint32_t d = 0; d < 64; ++d) dscp.tosMap[d] = d % 8;
    dscp.enableDscpIPv6 = true;
    ASSERT_EQ(command(ANVL_HOSTPORT_IOCTL_SET_RX_DSCP_PRIORITY, &dscp, sizeof dscp, nullptr, 0), ANVL_SOK);
    AnvlPort_DscpPriority dback = {};
    ASSERT_EQ(command(ANVL_HOSTPORT_IOCTL_GET_RX_DSCP_PRIORITY, nullptr, 0, &dback, sizeof dback), ANVL_SOK);
    EXPECT_EQ(std::memcmp(dback.tosMap, dscp.tosMap, sizeof dscp.tosMap), 0);
    // Only the IPv6 flag was set, so mixing up the two flags would show here.
    EXPECT_FALSE(dback.enableDscpIPv4);
    EXPECT_TRUE(dback.enableDscpIPv6);
    // The map itself is valid; the size, 4 bytes short, is what gets refused.
    EXPECT_EQ(command(ANVL_HOSTPORT_IOCTL_SET_TX_PRIORITY, &tx, sizeof tx - 4, nullptr, 0), ANVL_EMALFORMEDIOCTL);
    EXPECT_NE(traced.find("invalid SET_TX_PRIORITY params"), std::string::npos);
}

TEST_F(AnvlHostPortTest, EveryCommandOnAClosedPortFails)
{
    h = AnvlHostPort_open(ANVL_9G, &cfg);
    // Enabled first, so the cleared bit after the close is the work of the close.
    EXPECT_EQ(command(ANVL_HOSTPORT_IOCTL_ENABLE, nullptr, 0, nullptr, 0), ANVL_SOK);
    AnvlHostPort_close(h);
    EXPECT_EQ(core().word(OKU_ANVL_CONTROL_REG) & OKU_ANVL_CONTROL_P0_ENABLE.mask, 0u);
    EXPECT_EQ(command(ANVL_HOSTPORT_IOCTL_ENABLE, nullptr, 0, nullptr, 0), ANVL_EINVALIDPARAMS);
    EXPECT_NE(traced.find("Host port is not open"), std::string::npos);
    // Open again, so the next refusal is due to the command number and not to a closed port.
    h = AnvlHostPort_open(ANVL_9G, &cfg);
    EXPECT_EQ(command(ANVL_IOCTL_HOSTPORT_BASE + 0x0F, nullptr, 0, nullptr, 0), ANVL_EINVALIDPARAMS);
}

TEST_F(AnvlHostPortTest, FramesLongerThanTheReceiveLengthAreDroppedAndCounted)
{
    // Set before the open, which programs the receive length from it.
    cfg.rxMtu = 1000;
    h = AnvlHostPort_open(ANVL_9G, &cfg);
    AnvlStats_Handle stats = AnvlStats_open(ANVL_9G);
    // With the 4-byte FCS these are 1000 and 1001 bytes, exactly at the limit and one above it.
    const std::vector<uint8_t> fits(1000 - 4, 0x11), tooLong(1000 - 3, 0x11);   // the MAC adds the FCS
    EXPECT_FALSE(core().hostPortReceive(fits));   // disabled: nothing passes
    ASSERT_EQ(command(ANVL_HOSTPORT_IOCTL_ENABLE, nullptr, 0, nullptr, 0), ANVL_SOK);
    EXPECT_TRUE(core().hostPortReceive(fits));
    EXPECT_FALSE(core().hostPortReceive(tooLong));
    AnvlStats_PortStats out = {};
    const Anvl_IoctlPrms prms = {nullptr, 0, &out, sizeof out};
    ASSERT_EQ(AnvlStats_ioctl(stats, ANVL_STATS_IOCTL_GET_HOSTPORT_STATS, &prms), ANVL_SOK);
    EXPECT_EQ(out.val[OKU_ANVL_STAT_RX_GOOD_FRAMES], 1u);
    EXPECT_EQ(out.val[OKU_ANVL_STAT_RX_OVERSIZED], 1u);
    // The 996 bytes and FCS of the one accepted frame; the frame sent while disabled and the
    // oversized one add nothing.
    EXPECT_EQ(out.val[OKU_ANVL_STAT_RX_OCTETS], 1000u);
}

}  // namespace
}  // namespace anvl_test
