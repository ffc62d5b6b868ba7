// The interrupt aggregator register layer on the virtual SoC's aggregator.
#include <gtest/gtest.h>

#include "oku/src/ip/intaggr/OkuIntaggr.h"
#include "oku/src/OkuSocMap.h"
#include "vsoc/probe/Dma.h"

namespace {

// Drives the register layer through one configuration and compares what it returns with the state
// of the modelled aggregator. A status bit number stands for bit n % 64 of virtual interrupt n /
// 64, so the tests build it as vint * 64 + bit. The pending tests map an event to such a bit,
// raise it through the model, then query, clear or take it through the layer. The fixture does not
// reset the model between tests, so a test that maps events unmaps them again at its end.
class Intaggr : public ::testing::Test {
protected:
    // Fills in the counts, which the initializer of ia leaves at zero; it needs the base addresses
    // set there first.
    void SetUp() override { OKU_intaggrGetCfg(&ia); }

    static vsoc::InterruptAggregator& model() { return vsoc::probe::interruptAggregator(); }

    // The bases are matched by position, so their order must follow the members of OKU_IntaggrCfg.
    OKU_IntaggrCfg ia = {OKU_SOC_INTAGGR_CFG_BASE,   OKU_SOC_INTAGGR_IMAP_BASE,     OKU_SOC_INTAGGR_INTR_BASE,
                         OKU_SOC_INTAGGR_L2G_BASE,   OKU_SOC_INTAGGR_MCAST_BASE,
                         OKU_SOC_INTAGGR_GCNT_CFG_BASE, OKU_SOC_INTAGGR_GCNT_RT_BASE};
};

TEST_F(Intaggr, CapabilitiesComeFromTheAggregator)
{
    EXPECT_EQ(ia.srcEventCnt, vsoc::InterruptAggregator::kSourceEvents);
    EXPECT_EQ(ia.virtIntrCnt, vsoc::InterruptAggregator::kVirtualInterrupts);
    EXPECT_EQ(ia.globalEventCnt, vsoc::InterruptAggregator::kGlobalEvents);
    EXPECT_EQ(ia.localEventCnt, vsoc::InterruptAggregator::kLocalEvents);
    EXPECT_EQ(ia.mcastEventCnt, vsoc::InterruptAggregator::kMulticastEvents);
    EXPECT_EQ(ia.unmapEventCnt, 0u);
}

TEST_F(Intaggr, AStatusBitNumberNamesItsVirtualInterruptAndBit)
{
    // 130 is 2 * 64 + 2: virtual interrupt 2, bit 2, hence the mask 4 below.
    ASSERT_EQ(OKU_intaggrSetIntrEnable(&ia, 130, true), 0);
    EXPECT_EQ(model().enabled(2), 4u);
    ASSERT_EQ(OKU_intaggrSetIntrEnable(&ia, 2 * 64 + 40, true), 0);
    EXPECT_EQ(model().enabled(2), 4u | uint64_t{1} << 40);
    // Disabling bit 2 has to leave bit 40 enabled, so an enable or disable may act on the named
    // bit alone.
    ASSERT_EQ(OKU_intaggrSetIntrEnable(&ia, 130, false), 0);
    EXPECT_EQ(model().enabled(2), uint64_t{1} << 40);
}

TEST_F(Intaggr, NumbersBeyondTheVirtualInterruptsAreRefusedWithoutAccess)
{
    // The highest valid number is bit 63 of the last virtual interrupt; one more would name an
    // interrupt that does not exist.
    const uint32_t last = ia.virtIntrCnt * 64 - 1;
    EXPECT_TRUE(OKU_intaggrIsValidStatusBitNum(&ia, last));
    EXPECT_FALSE(OKU_intaggrIsValidStatusBitNum(&ia, last + 1));
    EXPECT_EQ(OKU_intaggrSetIntrEnable(&ia, last, true), 0);
    EXPECT_EQ(OKU_intaggrSetIntrEnable(&ia, last + 1, true), -1);
    EXPECT_EQ(OKU_intaggrClrIntr(&ia, last + 1), -1);
    EXPECT_FALSE(OKU_intaggrIsIntrPending(&ia, last + 1, false));
    EXPECT_EQ(OKU_intaggrSetIntrEnable(&ia, last, false), 0);
}

TEST_F(Intaggr, APendingMaskedBitIsRawButNotMaskedStatus)
{
    const unsigned vint = 10, bit = 33, event = 4000;
    ASSERT_TRUE(model().mapEvent(event, vint, bit));
    // 10 * 64 + 33 = 673, a bit in the high word of the status register.
    const uint32_t n = vint * 64 + bit;
    ASSERT_EQ(OKU_intaggrSetIntrEnable(&ia, n, false), 0);
    model().raise(event);
    // The last argument picks the status: false reads the raw one, true the one filtered by the
    // enable bits.
    EXPECT_TRUE(OKU_intaggrIsIntrPending(&ia, n, false));
    EXPECT_FALSE(OKU_intaggrIsIntrPending(&ia, n, true));
    ASSERT_EQ(OKU_intaggrSetIntrEnable(&ia, n, true), 0);
    EXPECT_TRUE(OKU_intaggrIsIntrPending(&ia, n, true));
    ASSERT_EQ(OKU_intaggrClrIntr(&ia, n), 0);
    EXPECT_FALSE(OKU_intaggrIsIntrPending(&ia, n, false));
    // Clearing a bit that is not set is still a write, and succeeds.
    EXPECT_EQ(OKU_intaggrClrIntr(&ia, n), 0);
    ASSERT_EQ(OKU_intaggrSetIntrEnable(&ia, n, false), 0);
    ASSERT_TRUE(model().unmapEvent(event));
}

// Bits 32 apart sit at the same place of the register's two words: each is tested and
// cleared alone.
TEST_F(Intaggr, BitsInTheLowAndHighWordAreTestedAndClearedApart)
{
    // 37 is 5 + 32, so both bits have the same mask within their word. A layer that picked the
    // wrong word would confuse 709 with 741.
    const unsigned vint = 11, low = 5, high = 37, lowEvent = 4001, highEvent = 4002;
    ASSERT_TRUE(model().mapEvent(lowEvent, vint, low));
    ASSERT_TRUE(model().mapEvent(highEvent, vint, high));
    for (const unsigned cleared : {low, high}) {
        SCOPED_TRACE(cleared);
        const unsigned kept = cleared == low ? high : low;
        model().raise(cleared == low ? lowEvent : highEvent);
        EXPECT_TRUE(OKU_intaggrIsIntrPending(&ia, vint * 64 + cleared, false));
        EXPECT_FALSE(OKU_intaggrIsIntrPending(&ia, vint * 64 + kept, false));
        // The other bit is raised only now, after it was seen clear, so that the clear below has a
        // pending bit it could wrongly disturb.
        model().raise(cleared == low ? highEvent : lowEvent);
        ASSERT_EQ(OKU_intaggrClrIntr(&ia, vint * 64 + cleared), 0);
        EXPECT_FALSE(OKU_intaggrIsIntrPending(&ia, vint * 64 + cleared, false));
        EXPECT_TRUE(OKU_intaggrIsIntrPending(&ia, vint * 64 + kept, false));
        ASSERT_EQ(OKU_intaggrClrIntr(&ia, vint * 64 + kept), 0);
        EXPECT_FALSE(OKU_intaggrIsIntrPending(&ia, vint * 64 + kept, false));
    }
    ASSERT_TRUE(model().unmapEvent(lowEvent));
    ASSERT_TRUE(model().unmapEvent(highEvent));
}

// Taking a bit: only one pending in the masked status is taken, and cleared alone (its
// neighbour in the same word and the bit at its place in the other word stay pending); a
// masked one stays pending, and a number beyond the virtual interrupts is never taken.
TEST_F(Intaggr, TakingABitClearsItOnlyWhenPendingInTheMaskedStatus)
{
    const unsigned vint = 12;
    const unsigned events[] = {4003, 4004, 4005};
    for (const unsigned taken : {6u, 38u}) {
        SCOPED_TRACE(taken);
        // For 6 the bits are 6, 7 and 38; for 38 they are 38, 39 and 6. The exclusive or with 32
        // moves to the other word.
        const unsigned bits[] = {taken, taken + 1, taken ^ 32u};
        uint32_t n[3];
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(model().mapEvent(events[i], vint, bits[i]));
            n[i] = vint * 64 + bits[i];
            // Only the bit to be taken starts masked; its two companions are enabled from the
            // start.
            ASSERT_EQ(OKU_intaggrSetIntrEnable(&ia, n[i], i != 0), 0);
            model().raise(events[i]);
        }
        EXPECT_FALSE(OKU_intaggrTakeIntr(&ia, n[0]));   // masked: left pending
        EXPECT_TRUE(OKU_intaggrIsIntrPending(&ia, n[0], false));
        ASSERT_EQ(OKU_intaggrSetIntrEnable(&ia, n[0], true), 0);
        EXPECT_TRUE(OKU_intaggrTakeIntr(&ia, n[0]));
        EXPECT_FALSE(OKU_intaggrIsIntrPending(&ia, n[0], false));
        EXPECT_FALSE(OKU_intaggrTakeIntr(&ia, n[0]));   // taken once
        // The companions must still be pending after the first bit was taken, and each can then be
        // taken in turn.
        for (int i = 1; i < 3; ++i) {
            EXPECT_TRUE(OKU_intaggrIsIntrPending(&ia, n[i], true)) << i;
            EXPECT_TRUE(OKU_intaggrTakeIntr(&ia, n[i])) << i;
            EXPECT_FALSE(OKU_intaggrIsIntrPending(&ia, n[i], false)) << i;
        }
        // The second pass maps the same events to other bits, so this pass has to release them
        // first.
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(OKU_intaggrSetIntrEnable(&ia, n[i], false), 0);
            ASSERT_TRUE(model().unmapEvent(events[i]));
        }
    }
    EXPECT_FALSE(OKU_intaggrTakeIntr(&ia, ia.virtIntrCnt * 64));
}

}  // namespace
