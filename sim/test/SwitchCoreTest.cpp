// Frames a MAC port sends: padded to the Ethernet minimum as a MAC pads them, and only the last
// few kept for tests, however many go out, and only while no back-end takes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drv/anvl/src/AnvlDmaDesc.h"
#include "oku/src/OkuByteOrder.h"
#include "oku/src/OkuEthFrame.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSliver.h"
#include "sim/core/Soc.h"
#include "sim/devices/switch/SwitchCore.h"
#include "sim/devices/switch/TimeSync.h"
#include "sim/devices/timers/Vim.h"
#include "sim/wires/Wire.h"

namespace vsoc::test {
namespace {

class SwitchCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startSocStack();
        soc.reset();
        core.attach(soc.bus);
        core.setWord(OKU_ULVAR_SL_reg(kPort, OKU_ULVAR_SL_MAC_CONTROL), OKU_ULVAR_SL_CTL_GMII_EN.mask);
    }
    static constexpr unsigned kPort = 2;
    Soc& soc = Soc::get();
    Vim vim{soc.cpu};
    SwitchCore core{SwitchCore::k9Port, vim};
};

// Keeps what the line's back-end is given.
struct LineCapture : WireBackend {
    std::vector<Frame> frames;
    bool transmit(std::span<const std::uint8_t> frame) override
    {
        frames.emplace_back(frame.begin(), frame.end());
        return true;
    }
};

// Padded in the sent log while the line has no cable, and on its way to the back-end once it
// has one (and then not kept).
TEST_F(SwitchCoreTest, AShortFrameLeavesPaddedToTheMinimum)
{
    const struct {
        std::size_t in, out;
    } cases[] = {{14, 60}, {59, 60}, {60, 60}, {61, 61}};
    Wire line{kPort, soc.sched};
    core.connectLine(kPort, &line);
    auto backend = std::make_unique<LineCapture>();
    const LineCapture& got = *backend;
    for (const bool cabled : {false, true}) {
        if (cabled)
            line.setBackend(std::move(backend), true);
        for (const auto& c : cases) {
            Frame f(c.in, 0xAB);
            core.macPortTransmit(kPort, f, 0);
            const Frame& out = cabled ? got.frames.back() : core.sent(kPort).back();
            ASSERT_EQ(out.size(), c.out) << c.in << (cabled ? " to the back-end" : "");
            EXPECT_TRUE(std::equal(f.begin(), f.end(), out.begin()));
            EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(c.in), out.end(), [](std::uint8_t b) { return b == 0; }));
        }
    }
    EXPECT_EQ(got.frames.size(), std::size(cases));
    EXPECT_EQ(core.sent(kPort).size(), std::size(cases));
}

// The statistics interrupt follows every way a counter changes: set, counted up by a frame
// (and wrapped by one), lowered by a write (which subtracts, and wraps below zero), several
// counters high at once, the reset.
TEST_F(SwitchCoreTest, TheStatisticsInterruptIsAssertedWhileAnyCounterIsInItsUpperHalf)
{
    constexpr std::uint32_t T = SwitchCore::kStatsIrqThreshold;
    constexpr unsigned kTxPort = kPort + 1, kTxFrames = OKU_ANVL_STAT_TX_GOOD_FRAMES;
    const auto subtract = [](unsigned port, unsigned word, std::uint32_t v) {
        vsoc_wr32(OKU_SOC_ANVL9G_CORE_BASE + OKU_ANVL_STATS_BASE + OKU_ANVL_STATS_STRIDE * port + 4 * word, v);
    };
    core.setWord(OKU_ANVL_STAT_PORT_EN, OKU_ANVL_bit(kTxPort).mask);
    const struct {
        const char* step;
        std::function<void()> act;
        bool asserted;
    } steps[] = {
        {"a counter just below", [&] { core.setCounter(1, 3, T - 1); }, false},
        {"set to the threshold", [&] { core.setCounter(1, 3, T); }, true},
        {"a second one high", [&] { core.setCounter(4, 7, T + 5); }, true},
        {"the first cleared", [&] { subtract(1, 3, T); }, true},
        {"the second lowered to the threshold", [&] { subtract(4, 7, 5); }, true},
        {"the second below", [&] { subtract(4, 7, 1); }, false},
        {"a write below zero", [&] { subtract(0, 0, 1); }, true},
        {"back to zero", [&] { subtract(0, 0, 0xFFFFFFFFu); }, false},
        {"the frame counter below", [&] { core.setCounter(kTxPort, kTxFrames, T - 1); }, false},
        {"a frame sent", [&] { core.macPortTransmit(kPort, Frame(64, 0xAB), 0); }, true},
        {"the frame counter at the top", [&] { core.setCounter(kTxPort, kTxFrames, 0xFFFFFFFFu); }, true},
        {"a frame wraps it", [&] { core.macPortTransmit(kPort, Frame(64, 0xAB), 0); }, false},
        {"the reset", [&] { core.reset(); }, false},
        {"after the reset, set again", [&] { core.setCounter(8, 1, T); }, true},
    };
    for (const auto& s : steps) {
        s.act();
        if (s.asserted) {
            EXPECT_TRUE(vim.pending(SwitchCore::k9Port.statsLine)) << s.step;
        }
        EXPECT_EQ(core.statsInterruptAsserted(), s.asserted) << s.step;
    }
    EXPECT_EQ(core.counter(kTxPort, kTxFrames), 0u);
}

// Each counter a frame adds to (a broadcast's five, a multicast's own) brings the interrupt
// up as it reaches the threshold and down as it wraps to zero, the others staying low.
TEST_F(SwitchCoreTest, EachCounterAFrameAddsToRaisesTheStatisticsInterruptAtTheThreshold)
{
    constexpr std::uint32_t T = SwitchCore::kStatsIrqThreshold, kWire = 64;
    constexpr unsigned kSwitchPort = kPort + 1;
    const struct {
        bool rx;
        unsigned word;
        std::uint32_t added;
        std::uint8_t first;   // the destination's first byte
    } counters[] = {
        {true, OKU_ANVL_STAT_RX_GOOD_FRAMES, 1, 0xFF},      {true, OKU_ANVL_STAT_RX_BCAST_FRAMES, 1, 0xFF},
        {true, OKU_ANVL_STAT_RX_MCAST_FRAMES, 1, 0x01},     {true, OKU_ANVL_STAT_RX_OCTETS, kWire, 0xFF},
        {true, OKU_ANVL_STAT_FRAME64, 1, 0xFF},             {true, OKU_ANVL_STAT_NET_OCTETS, kWire, 0xFF},
        {false, OKU_ANVL_STAT_TX_GOOD_FRAMES, 1, 0xFF},     {false, OKU_ANVL_STAT_TX_BCAST_FRAMES, 1, 0xFF},
        {false, OKU_ANVL_STAT_TX_MCAST_FRAMES, 1, 0x01},    {false, OKU_ANVL_STAT_TX_OCTETS, kWire, 0xFF},
        {false, OKU_ANVL_STAT_NET_OCTETS, kWire, 0x01},
    };
    for (const auto& c : counters)
        for (const std::uint32_t before : {T - c.added - 1, T - c.added, 0u - c.added - 1, 0u - c.added}) {
            core.reset();
            core.setWord(OKU_ANVL_STAT_PORT_EN, OKU_ANVL_bit(kSwitchPort).mask);
            core.setWord(OKU_ULVAR_SL_reg(kPort, OKU_ULVAR_SL_MAC_CONTROL), OKU_ULVAR_SL_CTL_GMII_EN.mask);
            core.setCounter(kSwitchPort, c.word, before);
            Frame f(kWire - 4, 0xFF);
            f[0] = c.first;
            if (c.rx)
                core.macPortReceive(kPort, f);
            else
                core.macPortTransmit(kPort, f, 0);
            const std::uint32_t after = before + c.added;
            EXPECT_EQ(core.counter(kSwitchPort, c.word), after) << c.word << " from " << before;
            EXPECT_EQ(core.statsInterruptAsserted(), after >= T) << c.word << " from " << before;
        }
}

// A frame counts in its direction's counters by kind and in the size bucket of its length on
// the wire (with the FCS), at every bucket's edges.
TEST_F(SwitchCoreTest, EachFrameIsCountedByDirectionKindAndSizeBucket)
{
    constexpr unsigned kSwitchPort = kPort + 1;
    core.setWord(OKU_ANVL_STAT_PORT_EN, OKU_ANVL_bit(kSwitchPort).mask);
    core.setWord(OKU_ULVAR_SL_reg(kPort, OKU_ANVL_PN_RX_MAXLEN), OKU_ANVL_MAXLEN.mask);
    const struct {
        std::size_t wireBytes;
        unsigned bucket;
    } sizes[] = {{64, 0},  {65, 1},  {127, 1},  {128, 2},  {255, 2},  {256, 3},
                 {511, 3}, {512, 4}, {1023, 4}, {1024, 5}, {1518, 5}, {9022, 5}};
    const struct {
        const char* kind;
        std::uint8_t first;   // the destination's first byte
        unsigned rxWord, txWord;   // besides the good frames
    } kinds[] = {
        {"unicast", 0x02, 0, 0},
        {"multicast", 0x01, OKU_ANVL_STAT_RX_MCAST_FRAMES, OKU_ANVL_STAT_TX_MCAST_FRAMES},
        {"broadcast", 0xFF, OKU_ANVL_STAT_RX_BCAST_FRAMES, OKU_ANVL_STAT_TX_BCAST_FRAMES},
    };
    for (const bool rx : {true, false})
        for (const auto& k : kinds)
            for (const auto& s : sizes) {
                std::vector<std::uint32_t> before(OKU_ANVL_NUM_STATS);
                for (unsigned w = 0; w < OKU_ANVL_NUM_STATS; ++w) before[w] = core.counter(kSwitchPort, w);
                Frame f(s.wireBytes - 4, 0xFF);
                if (k.first != 0xFF)
                    f[0] = k.first;
                if (rx)
                    core.macPortReceive(kPort, f);
                else
                    core.macPortTransmit(kPort, f, 0);
                std::vector<std::uint32_t> expected = before;
                ++expected[rx ? OKU_ANVL_STAT_RX_GOOD_FRAMES : OKU_ANVL_STAT_TX_GOOD_FRAMES];
                if (const unsigned w = rx ? k.rxWord : k.txWord; w != 0)
                    ++expected[w];
                expected[rx ? OKU_ANVL_STAT_RX_OCTETS : OKU_ANVL_STAT_TX_OCTETS] += static_cast<std::uint32_t>(s.wireBytes);
                ++expected[OKU_ANVL_STAT_FRAME64 + s.bucket];
                expected[OKU_ANVL_STAT_NET_OCTETS] += static_cast<std::uint32_t>(s.wireBytes);
                for (unsigned w = 0; w < OKU_ANVL_NUM_STATS; ++w)
                    EXPECT_EQ(core.counter(kSwitchPort, w), expected[w])
                        << (rx ? "received " : "sent ") << k.kind << ", " << s.wireBytes << " bytes, counter " << w;
            }
}

// One frame sent on several cabled ports in turn, as a flood delivers it, each port with its own
// rewrite in the same route slot (a tag, new addresses, none) or no slot: each back-end gets
// its own port's frame, and the frame the ports share is left as it was.
TEST_F(SwitchCoreTest, AFrameSentOnSeveralPortsReachesEachBackEndWithThatPortsOwnRewrite)
{
    constexpr unsigned kSlot = 3;
    const auto macReg = [](unsigned port, std::uint32_t reg, std::uint32_t v) {
        vsoc_wr32(OKU_SOC_ANVL9G_CORE_BASE + OKU_ULVAR_SL_reg(port, reg), v);
    };
    Frame in(64);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i + 1);
    in[12] = 0x08;
    in[13] = 0x00;
    const Frame original = in;
    Frame tagged = in;   // port 0: VLAN 100 inserted
    const std::uint8_t tag[] = {0x81, 0x00, 0x00, 100};
    tagged.insert(tagged.begin() + 12, std::begin(tag), std::end(tag));
    Frame readdressed = in;   // port 1: both addresses replaced
    for (unsigned b = 0; b < 12; ++b) readdressed[b] = static_cast<std::uint8_t>(0xC0 + b);
    const struct {
        unsigned port, slot;
        std::uint32_t routeD;
        const Frame& want;
    } cases[] = {
        {0, kSlot, OKU_fieldMake(1, OKU_ULVAR_SL_ROUTE_REPLACE_VID) | OKU_fieldMake(100, OKU_ULVAR_SL_ROUTE_VID), tagged},
        {1, kSlot, OKU_fieldMake(1, OKU_ULVAR_SL_ROUTE_REPLACE_DASA), readdressed},
        {3, kSlot, 0, original},
        {4, 0, OKU_fieldMake(1, OKU_ULVAR_SL_ROUTE_REPLACE_DASA), original},
    };
    std::vector<std::unique_ptr<Wire>> lines;
    std::vector<const LineCapture*> got;
    for (const auto& c : cases) {
        core.setWord(OKU_ULVAR_SL_reg(c.port, OKU_ULVAR_SL_MAC_CONTROL), OKU_ULVAR_SL_CTL_GMII_EN.mask);
        macReg(c.port, OKU_ULVAR_SL_INTERVLAN_POINTER, kSlot);
        for (unsigned b = 0; b < 12; ++b) {
            const std::uint32_t reg = OKU_ULVAR_SL_routeByteReg(b);
            const std::uint32_t was = vsoc_rd32(OKU_SOC_ANVL9G_CORE_BASE + OKU_ULVAR_SL_reg(c.port, reg));
            macReg(c.port, reg, (was & ~OKU_ULVAR_SL_routeByteLane(b).mask) | OKU_fieldMake(0xC0 + b, OKU_ULVAR_SL_routeByteLane(b)));
        }
        macReg(c.port, OKU_ULVAR_SL_INTERVLAN_D, c.routeD);
        lines.push_back(std::make_unique<Wire>(c.port, soc.sched));
        core.connectLine(c.port, lines.back().get());
        auto backend = std::make_unique<LineCapture>();
        got.push_back(backend.get());
        lines.back()->setBackend(std::move(backend), true);
    }
    for (const auto& c : cases) core.macPortTransmit(c.port, in, c.slot);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_EQ(got[i]->frames.size(), 1u) << "port " << cases[i].port;
        EXPECT_EQ(got[i]->frames[0], cases[i].want) << "port " << cases[i].port;
        EXPECT_TRUE(core.sent(cases[i].port).empty());
    }
    EXPECT_EQ(in, original);
}

// Takes the frames a MAC port in loopback turns back.
struct IngressCapture : SwitchFabric {
    std::vector<Frame> frames;
    void ingress(unsigned, std::span<const std::uint8_t> frame) override { frames.emplace_back(frame.begin(), frame.end()); }
};

// A short PTP frame sent every way a MAC port sends: on its line as it is or tagged by its route
// slot, into the sent log without a cable, back into the switch in loopback (stamped on the way
// out and again on the way in), or not at all while the MAC is disabled. Where it goes it is
// padded to the minimum; the frame handed over is left as it was.
TEST_F(SwitchCoreTest, EachWayAMacPortSendsAFramePadsAndStampsIt)
{
    constexpr std::uint32_t kEnabled = OKU_ULVAR_SL_CTL_GMII_EN.mask, kLoopback = OKU_ULVAR_SL_CTL_LOOPBACK.mask;
    constexpr unsigned kSlot = 1;
    enum Where { kLine, kSentLog, kBack, kNowhere };
    const struct {
        const char* what;
        std::uint32_t control;
        bool cabled;
        unsigned slot;
        Where where;
        std::size_t bytes;
        std::uint64_t stamps;
    } cases[] = {
        {"on the line", kEnabled, true, 0, kLine, 60, 1},
        {"on the line, tagged by its route", kEnabled, true, kSlot, kLine, 62, 1},
        {"without a cable", kEnabled, false, 0, kSentLog, 60, 1},
        {"without a cable, tagged by its route", kEnabled, false, kSlot, kSentLog, 62, 1},
        {"in loopback", kEnabled | kLoopback, true, 0, kBack, 60, 2},
        {"in loopback, tagged by its route", kEnabled | kLoopback, true, kSlot, kBack, 62, 2},
        {"in loopback while disabled", kLoopback, true, 0, kBack, 60, 2},
        {"disabled", 0, true, 0, kNowhere, 0, 0},
    };
    TimeSync timeSync{TimeSync::k9Port};
    core.setTimeSync(&timeSync);
    IngressCapture back;
    core.setFabric(&back);
    const auto macReg = [](std::uint32_t reg, std::uint32_t v) {
        vsoc_wr32(OKU_SOC_ANVL9G_CORE_BASE + OKU_ULVAR_SL_reg(kPort, reg), v);
    };
    macReg(OKU_ANVL_PN_RX_MAXLEN, OKU_ANVL_MAXLEN.mask);
    macReg(OKU_ANVL_PN_TS_CTL, OKU_ANVL_TS_RX_ANNEX_F_EN.mask | OKU_ANVL_TS_TX_ANNEX_F_EN.mask |
                                   OKU_ANVL_TS_RX_VLAN_LTYPE1_EN.mask | OKU_ANVL_TS_TX_VLAN_LTYPE1_EN.mask |
                                   OKU_ANVL_TS_MSG_TYPE_EN.mask);
    macReg(OKU_ANVL_PN_TS_SEQ_LTYPE, OKU_fieldMake(0x88F7, OKU_ANVL_TS_LTYPE1) | OKU_fieldMake(30, OKU_ANVL_TS_SEQ_ID_OFFSET));
    macReg(OKU_ANVL_PN_TS_VLAN_LTYPE, OKU_fieldMake(OKU_ETHERTYPE_VLAN, OKU_ANVL_TS_VLAN_LTYPE1));
    macReg(OKU_ULVAR_SL_INTERVLAN_POINTER, kSlot);
    macReg(OKU_ULVAR_SL_INTERVLAN_D, OKU_fieldMake(1, OKU_ULVAR_SL_ROUTE_REPLACE_VID) | OKU_fieldMake(7, OKU_ULVAR_SL_ROUTE_VID));
    Frame in(58, 0);   // a Sync over Ethernet: the header and 44 bytes of message
    for (unsigned b = 0; b < 12; ++b) in[b] = static_cast<std::uint8_t>(0x10 + b);
    OKU_putBe16(&in[12], 0x88F7);
    OKU_putBe16(&in[14 + 30], 0x1234);   // the sequence id
    const Frame original = in;
    Wire line{kPort, soc.sched};
    core.connectLine(kPort, &line);
    auto backend = std::make_unique<LineCapture>();
    const LineCapture& onLine = *backend;
    line.setBackend(std::move(backend), false);
    for (const auto& c : cases) {
        line.setCable(c.cabled);
        core.setWord(OKU_ULVAR_SL_reg(kPort, OKU_ULVAR_SL_MAC_CONTROL), c.control);
        const std::size_t lineBefore = onLine.frames.size(), logBefore = core.sent(kPort).size(),
                          backBefore = back.frames.size();
        const std::uint64_t stampsBefore = timeSync.stats().queued;
        core.macPortTransmit(kPort, in, c.slot);
        EXPECT_EQ(onLine.frames.size() - lineBefore, c.where == kLine ? 1u : 0u) << c.what;
        EXPECT_EQ(core.sent(kPort).size() - logBefore, c.where == kSentLog ? 1u : 0u) << c.what;
        EXPECT_EQ(back.frames.size() - backBefore, c.where == kBack ? 1u : 0u) << c.what;
        EXPECT_EQ(timeSync.stats().queued - stampsBefore, c.stamps) << c.what;
        EXPECT_EQ(in, original) << c.what;
        if (c.where == kNowhere)
            continue;
        const Frame& out = c.where == kLine ? onLine.frames.back() : c.where == kSentLog ? core.sent(kPort).back() : back.frames.back();
        Frame want = original;
        if (c.slot == kSlot)
            want.insert(want.begin() + 12, {0x81, 0x00, 0x00, 7});
        want.resize(std::max(want.size(), Wire::kMinFrameBytes), 0);
        ASSERT_EQ(out.size(), c.bytes) << c.what;
        EXPECT_EQ(out, want) << c.what;
    }
}

TEST_F(SwitchCoreTest, OnlyTheLastFramesSentAreKept)
{
    for (unsigned i = 0; i < 10 * SwitchCore::kSentKept; ++i) {
        Frame f(64, 0);
        f[20] = static_cast<std::uint8_t>(i);
        f[21] = static_cast<std::uint8_t>(i >> 8);
        core.macPortTransmit(kPort, f, 0);
    }
    ASSERT_EQ(core.sent(kPort).size(), SwitchCore::kSentKept);
    const unsigned last = 10 * SwitchCore::kSentKept - 1;
    EXPECT_EQ(core.sent(kPort).back()[20], static_cast<std::uint8_t>(last));
    EXPECT_EQ(core.sent(kPort).front()[20], static_cast<std::uint8_t>(last - SwitchCore::kSentKept + 1));
}

// A host-bound frame: Ethernet (with `tags` VLAN tags), then an IPv4 or IPv6 header and a UDP or
// TCP segment whose checksum is right.
struct Segment {
    bool ipv6 = false;
    std::uint8_t proto = 17;
    unsigned tags = 0;
    std::uint16_t fragment = 0;   // IPv4 flags and offset
    std::size_t data = 11;        // payload bytes
    std::uint8_t fill = 0;        // every payload byte; 0: a ramp from 'a'
};

std::uint32_t sum16(const Frame& f, std::size_t from, std::size_t n)
{
    std::uint32_t s = 0;
    for (std::size_t i = 0; i < n; i += 2) s += std::uint32_t{f[from + i]} << 8 | (i + 1 < n ? f[from + i + 1] : 0);
    return s;
}

Frame hostFrame(const Segment& g)
{
    const std::size_t l4 = g.proto == 6 ? 20 : 8, data = g.data, ipHeader = g.ipv6 ? 40 : 20;
    Frame f(12, 0x02);
    for (unsigned t = 0; t < g.tags; ++t) f.insert(f.end(), {0x81, 0x00, 0x00, 0x05});
    f.push_back(g.ipv6 ? 0x86 : 0x08);
    f.push_back(g.ipv6 ? 0xDD : 0x00);
    const std::size_t ip = f.size();
    f.resize(ip + ipHeader + l4 + data, 0);
    for (std::size_t i = 0; i < data; ++i) f[ip + ipHeader + l4 + i] = g.fill != 0 ? g.fill : static_cast<std::uint8_t>('a' + i);
    std::size_t addrs = 0, addrBytes = 0;
    if (g.ipv6) {
        f[ip] = 0x60;
        OKU_putBe16(&f[ip + 4], static_cast<std::uint16_t>(l4 + data));
        f[ip + 6] = g.proto;
        for (std::size_t i = 8; i < 40; ++i) f[ip + i] = static_cast<std::uint8_t>(i);
        addrs = ip + 8;
        addrBytes = 32;
    } else {
        f[ip] = 0x45;
        OKU_putBe16(&f[ip + 2], static_cast<std::uint16_t>(ipHeader + l4 + data));
        OKU_putBe16(&f[ip + 6], g.fragment);
        f[ip + 9] = g.proto;
        for (std::size_t i = 12; i < 20; ++i) f[ip + i] = static_cast<std::uint8_t>(i);
        addrs = ip + 12;
        addrBytes = 8;
    }
    const std::size_t seg = ip + ipHeader;
    if (g.proto == 17)
        OKU_putBe16(&f[seg + 4], static_cast<std::uint16_t>(l4 + data));
    else
        f[seg + 12] = 0x50;
    std::uint32_t s = sum16(f, addrs, addrBytes) + g.proto + l4 + data + sum16(f, seg, l4 + data);
    while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
    OKU_putBe16(&f[seg + (g.proto == 17 ? 6 : 16)], static_cast<std::uint16_t>(~s));
    return f;
}

TEST_F(SwitchCoreTest, HostPortChecksumWordSaysWhatWasCheckedAndWhetherItFailed)
{
    constexpr std::uint32_t v4 = ANVLDMA_RX_CHKSUM_IPV4, v6 = ANVLDMA_RX_CHKSUM_IPV6, bad = ANVLDMA_RX_CHKSUM_ERROR;
    const struct {
        const char* what;
        Segment segment;
        bool corrupt;
        std::uint32_t word;
    } cases[] = {
        {"IPv4 UDP", {}, false, v4},
        {"IPv4 UDP corrupted", {}, true, v4 | bad},
        {"IPv4 TCP", {.proto = 6}, false, v4},
        {"IPv4 TCP corrupted", {.proto = 6}, true, v4 | bad},
        {"IPv4 TCP, full size", {.proto = 6, .data = 1460}, false, v4},
        {"IPv4 TCP, full size, corrupted", {.proto = 6, .data = 1460}, true, v4 | bad},
        {"IPv6 UDP, even length", {.ipv6 = true, .data = 1024}, false, v6},
        {"IPv4 UDP behind two tags", {.tags = 2}, false, v4},
        {"IPv4 fragment", {.fragment = 0x2000}, true, 0},
        {"IPv4 ICMP", {.proto = 1}, true, 0},
        {"IPv6 UDP", {.ipv6 = true}, false, v6},
        {"IPv6 TCP corrupted", {.ipv6 = true, .proto = 6}, true, v6 | bad},
        {"IPv6 behind an extension header", {.ipv6 = true, .proto = 0}, true, 0},
    };
    const std::uint32_t p0Control = OKU_anvlPortReg(0, OKU_ANVL_PN_CONTROL);
    for (const auto& c : cases) {
        Frame f = hostFrame(c.segment);
        if (c.corrupt)
            f.back() ^= 0x01;
        core.setWord(p0Control, OKU_ANVL_P0_RX_CHKSUM_EN.mask);
        EXPECT_EQ(core.hostPortChecksumWord(f), c.word) << c.what;
        core.setWord(p0Control, 0);
        EXPECT_EQ(core.hostPortChecksumWord(f), 0u) << c.what << " with the offload off";
    }
    core.setWord(p0Control, OKU_ANVL_P0_RX_CHKSUM_EN.mask);
    // A UDP checksum of 0: over IPv4 the sender sent none; over IPv6 there is no such datagram,
    // so the verdict is an error and the stack drops it.
    for (const bool ipv6 : {false, true}) {
        Frame zero = hostFrame({.ipv6 = ipv6});
        OKU_putBe16(&zero[zero.size() - 11 - 2], 0);
        EXPECT_EQ(core.hostPortChecksumWord(zero), ipv6 ? v6 | bad : v4) << (ipv6 ? "IPv6" : "IPv4");
    }
    Frame cut = hostFrame({});
    cut.resize(cut.size() - 4);   // shorter than its IPv4 header says
    EXPECT_EQ(core.hostPortChecksumWord(cut), 0u);
    EXPECT_EQ(core.hostPortChecksumWord(Frame(10, 0)), 0u);
}

// The verdict at every payload length from 0 through a few 16-byte blocks and at full size,
// odd and even, over a ramp and over all-ones bytes (a carry on every word), for UDP and TCP
// over IPv4 and IPv6: a right checksum is good, one flipped bit in the last byte is an error.
TEST_F(SwitchCoreTest, HostPortChecksumVerdictAtEveryLengthAndCarryPattern)
{
    core.setWord(OKU_anvlPortReg(0, OKU_ANVL_PN_CONTROL), OKU_ANVL_P0_RX_CHKSUM_EN.mask);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 70; ++n) lengths.push_back(n);
    for (std::size_t n : {1439u, 1440u, 1452u, 1460u, 1471u, 1472u, 8972u, 16300u}) lengths.push_back(n);
    for (const bool ipv6 : {false, true})
        for (const std::uint8_t proto : {std::uint8_t{17}, std::uint8_t{6}})
            for (const std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{0xFF}})
                for (std::size_t n : lengths) {
                    Frame f = hostFrame({.ipv6 = ipv6, .proto = proto, .data = n, .fill = fill});
                    const std::uint32_t checked = ipv6 ? ANVLDMA_RX_CHKSUM_IPV6 : ANVLDMA_RX_CHKSUM_IPV4;
                    const std::string what = std::string(ipv6 ? "IPv6 " : "IPv4 ") + (proto == 6 ? "TCP" : "UDP") +
                                             (fill != 0 ? " all ones" : " ramp") + ", payload " + std::to_string(n);
                    EXPECT_EQ(core.hostPortChecksumWord(f), checked) << what;
                    f.back() ^= 0x01;
                    EXPECT_EQ(core.hostPortChecksumWord(f), checked | ANVLDMA_RX_CHKSUM_ERROR) << what << " corrupted";
                }
}

}  // namespace
}  // namespace vsoc::test
