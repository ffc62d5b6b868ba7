// The interrupt aggregator: capabilities, write-one-to-act halves, masked status, and the
// level of a routed line.
#include <functional>
#include <map>
#include <random>

#include "DmaFixture.h"

namespace vsoc::test {
namespace {

using InterruptAggregatorTest = DmaTest;

constexpr std::uint32_t kEnableSet = 0x00, kEnableClear = 0x08, kStatusSet = 0x10,
                        kStatusClear = 0x18, kStatusMasked = 0x20;

TEST_F(InterruptAggregatorTest, CapabilitiesCoverTheVirtualInterruptsAndEventsInUse)
{
    std::uint64_t intcap = vsoc_rd64(InterruptAggregator::kConfigBase + 0x08);
    std::uint64_t auxcap = vsoc_rd64(InterruptAggregator::kConfigBase + 0x10);
    EXPECT_EQ(intcap >> 16 & 0xFFFF, InterruptAggregator::kVirtualInterrupts);
    EXPECT_EQ(intcap & 0xFFFF, InterruptAggregator::kSourceEvents);
    EXPECT_EQ(auxcap & 0xFFFF, InterruptAggregator::kGlobalEvents);
    EXPECT_EQ(auxcap >> 16 & 0xFFFF, InterruptAggregator::kLocalEvents);
    EXPECT_EQ(auxcap >> 32 & 0xFFFF, InterruptAggregator::kMulticastEvents);
    // This core's virtual interrupts on both instances (up to 223) and global events (up to
    // 3173) exist.
    EXPECT_GT(intcap >> 16 & 0xFFFF, 223u);
    EXPECT_GT(auxcap & 0xFFFF, 3173u);
}

TEST_F(InterruptAggregatorTest, EachHalfActsOnItsOwnBitsAndMaskedStatusIsTheirAnd)
{
    constexpr unsigned kVint = 2;
    struct Step {
        std::uint32_t offset;
        std::uint32_t value;
        std::uint64_t enable, status;
    };
    const Step steps[] = {
        {kEnableSet, 0x4, 0x4, 0},                         // status bit 130: vint 2, bit 2
        {kEnableSet + 4, 0x1, 0x100000004, 0},             // bit 32, from the high half
        {kStatusSet, 0x6, 0x100000004, 0x6},
        {kStatusSet + 4, 0x3, 0x100000004, 0x300000006},
        {kEnableClear, 0x4, 0x100000000, 0x300000006},
        {kStatusClear + 4, 0x2, 0x100000000, 0x100000006},
        {kStatusClear, 0x1, 0x100000000, 0x100000006},     // clearing a clear bit: no change
    };
    for (const Step& s : steps) {
        vsoc_wr32(vintReg(kVint, s.offset), s.value);
        EXPECT_EQ(vsoc_rd64(vintReg(kVint, kEnableSet)), s.enable) << s.offset;
        EXPECT_EQ(vsoc_rd64(vintReg(kVint, kEnableClear)), s.enable) << s.offset;
        EXPECT_EQ(vsoc_rd64(vintReg(kVint, kStatusSet)), s.status) << s.offset;
        EXPECT_EQ(vsoc_rd64(vintReg(kVint, kStatusMasked)), s.enable & s.status) << s.offset;
    }
}

// STATUSM takes no write, and past it each page is reserved: reads 0, writes change nothing.
TEST_F(InterruptAggregatorTest, APageHoldsOnlyItsFiveRegisters)
{
    constexpr unsigned kVint = 3;
    vsoc_wr64(vintReg(kVint, kEnableSet), 0x0000000500000003);
    vsoc_wr64(vintReg(kVint, kStatusSet), 0x0000000600000001);
    for (std::uint32_t offset : {kStatusMasked, kStatusMasked + 4, 0x28u, 0x2Cu, 0x100u, 0xFFCu}) {
        vsoc_wr32(vintReg(kVint, offset), ~0u);
        EXPECT_EQ(vsoc_rd64(vintReg(kVint, kEnableSet)), 0x0000000500000003u) << offset;
        EXPECT_EQ(vsoc_rd64(vintReg(kVint, kStatusSet)), 0x0000000600000001u) << offset;
        if (offset >= 0x28) {
            EXPECT_EQ(vsoc_rd32(vintReg(kVint, offset)), 0u) << offset;
        }
    }
    EXPECT_EQ(vsoc_rd64(vintReg(kVint, kStatusMasked)), 0x0000000400000001u);
    EXPECT_EQ(vsoc_rd64(vintReg(kVint + 1, kStatusSet)), 0u);   // the next page is its own
}

TEST_F(InterruptAggregatorTest, ARoutedEventHoldsItsLineWhileTheMaskedStatusIsNonZero)
{
    constexpr unsigned kEvent = 2918, kVint = 216, kBit = 3, kLine = 228;
    soc.interrupts = &lines;
    ASSERT_TRUE(ia.mapEvent(kEvent, kVint, kBit));
    ASSERT_TRUE(ia.routeVint(kVint, kLine));

    ia.raise(kEvent);
    EXPECT_EQ(vsoc_rd64(vintReg(kVint, kStatusSet)), 1ull << kBit);
    EXPECT_FALSE(lines.level[kLine]);   // masked
    vsoc_wr32(vintReg(kVint, kEnableSet), 1u << kBit);
    EXPECT_TRUE(lines.level[kLine]);
    vsoc_wr32(vintReg(kVint, kEnableClear), 1u << kBit);
    EXPECT_FALSE(lines.level[kLine]);
    vsoc_wr32(vintReg(kVint, kEnableSet), 1u << kBit);
    EXPECT_TRUE(lines.level[kLine]);
    vsoc_wr32(vintReg(kVint, kStatusClear), 1u << kBit);
    EXPECT_FALSE(lines.level[kLine]);

    ia.raise(kEvent);
    ASSERT_TRUE(ia.unrouteVint(kVint));
    EXPECT_FALSE(lines.level[kLine]);
    EXPECT_EQ(ia.raisedCount(kEvent), 2u);
}

TEST_F(InterruptAggregatorTest, TwoVirtualInterruptsOnOneLineDriveItTogether)
{
    constexpr unsigned kLine = 230;
    soc.interrupts = &lines;
    ASSERT_TRUE(ia.routeVint(217, kLine));
    ASSERT_TRUE(ia.routeVint(218, kLine));
    for (unsigned v : {217u, 218u}) {
        vsoc_wr32(vintReg(v, kEnableSet), 1);
        vsoc_wr32(vintReg(v, kStatusSet), 1);
    }
    vsoc_wr32(vintReg(217, kStatusClear), 1);
    EXPECT_TRUE(lines.level[kLine]);
    vsoc_wr32(vintReg(218, kStatusClear), 1);
    EXPECT_FALSE(lines.level[kLine]);
}

// Routes added and removed while a virtual interrupt is pending, and bits of either half: the
// line is the OR of what is routed to it at every step.
TEST_F(InterruptAggregatorTest, ALineIsTheOrOfItsVirtualInterruptsThroughRouteChanges)
{
    constexpr unsigned kA = 220, kB = 221, kEvent = 2920, kLine = 232;
    soc.interrupts = &lines;
    ASSERT_TRUE(ia.mapEvent(kEvent, kB, 40));
    vsoc_wr32(vintReg(kA, kEnableSet), 1);
    vsoc_wr32(vintReg(kA, kStatusSet), 1);   // pending before it is routed
    vsoc_wr32(vintReg(kB, kEnableSet + 4), 1u << 8);
    struct Step {
        const char* what;
        std::function<void()> act;
        bool level;
    };
    const Step steps[] = {
        {"route A, pending", [&] { ASSERT_TRUE(ia.routeVint(kA, kLine)); }, true},
        {"route B, quiet", [&] { ASSERT_TRUE(ia.routeVint(kB, kLine)); }, true},
        {"B's high-half bit", [&] { ia.raise(kEvent); }, true},
        {"unroute A, pending", [&] { ASSERT_TRUE(ia.unrouteVint(kA)); }, true},
        {"mask B's high half", [&] { vsoc_wr32(vintReg(kB, kEnableClear + 4), 1u << 8); }, false},
        {"route A again", [&] { ASSERT_TRUE(ia.routeVint(kA, kLine)); }, true},
        {"unmask B's high half", [&] { vsoc_wr32(vintReg(kB, kEnableSet + 4), 1u << 8); }, true},
        {"clear A", [&] { vsoc_wr32(vintReg(kA, kStatusClear), 1); }, true},
        {"clear B's low half", [&] { vsoc_wr32(vintReg(kB, kStatusClear), ~0u); }, true},
        {"clear B's high half", [&] { vsoc_wr32(vintReg(kB, kStatusClear + 4), 1u << 8); }, false},
        {"set A", [&] { vsoc_wr32(vintReg(kA, kStatusSet), 1); }, true},
        {"unroute A, pending", [&] { ASSERT_TRUE(ia.unrouteVint(kA)); }, false},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(lines.level[kLine], s.level) << s.what;
        EXPECT_EQ(ia.lineAsserted(kLine), s.level) << s.what;
    }
}

TEST_F(InterruptAggregatorTest, ALevelRaisedBeforeTheInterruptManagerExistsReachesIt)
{
    constexpr unsigned kVint = 219, kLine = 231;
    ASSERT_TRUE(ia.routeVint(kVint, kLine));
    vsoc_wr32(vintReg(kVint, kEnableSet), 1);
    vsoc_wr32(vintReg(kVint, kStatusSet), 1);
    EXPECT_TRUE(ia.lineAsserted(kLine));
    soc.interrupts = &lines;
    ia.syncLines();
    EXPECT_TRUE(lines.level[kLine]);
}

TEST_F(InterruptAggregatorTest, RoutesRefuseWhatIsOutOfRangeTakenOrAbsent)
{
    ASSERT_TRUE(ia.mapEvent(100, 1, 1));
    ASSERT_TRUE(ia.routeVint(1, 240));
    EXPECT_FALSE(ia.mapEvent(100, 2, 2));   // mapped already
    EXPECT_FALSE(ia.mapEvent(InterruptAggregator::kGlobalEvents, 1, 2));
    EXPECT_FALSE(ia.mapEvent(101, InterruptAggregator::kVirtualInterrupts, 0));
    EXPECT_FALSE(ia.mapEvent(101, 1, 64));
    EXPECT_FALSE(ia.routeVint(1, 241));     // routed already
    EXPECT_FALSE(ia.routeVint(InterruptAggregator::kVirtualInterrupts, 241));
    EXPECT_FALSE(ia.unmapEvent(101));
    EXPECT_FALSE(ia.unrouteVint(2));
    EXPECT_TRUE(ia.unmapEvent(100));
    ia.raise(100);
    EXPECT_EQ(ia.unmappedRaises(), 1u);
    EXPECT_EQ(ia.status(1), 0u);
}

// An event sets its own bit in either half, at each half's edges, and after it is mapped
// anew the bit it is mapped to now.
TEST_F(InterruptAggregatorTest, AnEventSetsTheBitItIsMappedTo)
{
    constexpr unsigned kEvent = 2940, kVint = 225;
    for (unsigned bit : {0u, 31u, 32u, 63u}) {
        ASSERT_TRUE(ia.mapEvent(kEvent, kVint, bit));
        ia.raise(kEvent);
        EXPECT_EQ(ia.status(kVint), std::uint64_t{1} << bit) << bit;
        vsoc_wr32(vintReg(kVint, kStatusClear + 4 * (bit / 32)), 1u << (bit % 32));
        ASSERT_TRUE(ia.unmapEvent(kEvent));
    }
    EXPECT_EQ(ia.status(kVint), 0u);
}

// Whatever mix of status and enable changes of either half, raised events, and routes moved
// between two lines while pending: each line is asserted exactly while a virtual interrupt
// routed to it has a pending unmasked bit.
TEST_F(InterruptAggregatorTest, EachLineFollowsItsRoutedVirtualInterruptsThroughEveryMixOfChanges)
{
    constexpr unsigned kVints[] = {222, 223, 224}, kLines[] = {233, 234};
    constexpr unsigned kEvent = 2930;   // mapped to the first virtual interrupt's bit 33
    constexpr std::uint32_t kRegisters[] = {kEnableSet, kEnableClear, kStatusSet, kStatusClear};
    soc.interrupts = &lines;
    ASSERT_TRUE(ia.mapEvent(kEvent, kVints[0], 33));
    std::minstd_rand random(1);
    auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    std::map<unsigned, unsigned> routedTo;   // virtual interrupt -> line
    for (int op = 0; op < 3000; ++op) {
        unsigned v = kVints[pick(3)];
        switch (pick(4)) {
        case 0:
        case 1:   // a register half, bits 0, 1 or 33 of either half
            vsoc_wr32(vintReg(v, kRegisters[pick(4)] + 4 * pick(2)), pick(4));
            break;
        case 2:
            ia.raise(kEvent);
            break;
        case 3:   // route, unroute, or move to the other line
            if (routedTo.count(v) != 0) {
                ASSERT_TRUE(ia.unrouteVint(v));
                routedTo.erase(v);
            }
            if (pick(3) != 0) {
                unsigned line = kLines[pick(2)];
                ASSERT_TRUE(ia.routeVint(v, line));
                routedTo[v] = line;
            }
            break;
        }
        for (unsigned line : kLines) {
            bool want = false;
            for (auto [vint, to] : routedTo)
                want = want || (to == line && (ia.status(vint) & ia.enabled(vint)) != 0);
            ASSERT_EQ(lines.level[line], want) << "op " << op << " line " << line;
            ASSERT_EQ(ia.lineAsserted(line), want) << "op " << op << " line " << line;
        }
    }
}

}  // namespace
}  // namespace vsoc::test
