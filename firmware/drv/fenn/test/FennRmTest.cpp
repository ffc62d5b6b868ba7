// The resource manager on this core's partition of the main DMA instance.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "drv/fenn/test/FennFixture.h"
#include "korvo/testing/TraceCapture.h"

namespace {

using fenn_test::DriverInstance;
using korvo_testing::TraceCapture;

using Rm = DriverInstance;

// Runs the resource manager's allocate and free calls against the fixture's driver object and
// checks both the returned numbers and the bitmaps behind them, where a set bit means free. Most
// tests follow one pattern: put the bitmap in a known state, make a call, then compare the bitmap
// or the captured trace. Refused calls must leave the bitmaps as they were. The RmPartition tests
// at the end need no driver object: they check the default partition tables and the overlap
// checker that guards them.
TEST_F(Rm, AnyTransmitChannelGivesThisCoresFourThenNoneAndAFreedOneComesBackFirst)
{
    // The range holds four channels from 121, and the lowest free one goes first, so the order of
    // the list matters.
    for (uint32_t ch : {121u, 122u, 123u, 124u}) EXPECT_EQ(Fenn_rmAllocTxCh(FENN_DMA_CH_ANY, drv), ch);
    EXPECT_EQ(Fenn_rmAllocTxCh(FENN_DMA_CH_ANY, drv), FENN_DMA_CH_INVALID);
    // 122 is now the only free channel, so the next request for any channel must return it.
    Fenn_rmFreeTxCh(122, drv);
    EXPECT_EQ(Fenn_rmAllocTxCh(FENN_DMA_CH_ANY, drv), 122u);
    // The refused request above must also have released the lock, or the count would stay above
    // zero.
    EXPECT_EQ(fenn_test::TestMutexes::held, 0);
}

TEST_F(Rm, SpecificRequestsOutsideTheRangeOrTakenAreRefusedWithoutChange)
{
    ASSERT_EQ(Fenn_rmAllocTxCh(123, drv), 123u);
    // Taken after 123 is allocated, so the comparison shows both a bit wrongly cleared and the bit
    // of 123 wrongly set again.
    const uint32_t before = drv->txChFlag[0];
    struct Case {
        uint32_t (*alloc)(uint32_t, Fenn_DrvHandle);
        uint32_t preferred;
    };
    // 125 is one past the last channel (121 + 4), 123 is taken and 120 is one below the range. The
    // two other kinds refuse even a request for any channel.
    for (const Case& c : {Case{Fenn_rmAllocTxCh, 125}, Case{Fenn_rmAllocTxCh, 123}, Case{Fenn_rmAllocTxCh, 120},
                          Case{Fenn_rmAllocTxUhcCh, FENN_DMA_CH_ANY}, Case{Fenn_rmAllocTxUhcCh, 0},
                          Case{Fenn_rmAllocRxUhcCh, FENN_DMA_CH_ANY}})
        EXPECT_EQ(c.alloc(c.preferred, drv), FENN_DMA_CH_INVALID) << c.preferred;
    EXPECT_EQ(drv->txChFlag[0], before);
}

TEST_F(Rm, EveryKindHandsOutThisCoresFirstNumber)
{
    EXPECT_EQ(Fenn_rmAllocBlkCopyCh(FENN_DMA_CH_ANY, drv), 118u);
    EXPECT_EQ(Fenn_rmAllocTxHcCh(FENN_DMA_CH_ANY, drv), 8u);
    // Receive channels have their own numbering and bitmap: 121 is also the first transmit
    // channel.
    EXPECT_EQ(Fenn_rmAllocRxCh(FENN_DMA_CH_ANY, drv), 121u);
    EXPECT_EQ(Fenn_rmAllocCoreIntr(FENN_CORE_INTR_ANY, drv), 228u);
    EXPECT_EQ(Fenn_rmAllocEvent(drv), 2918u);
    EXPECT_EQ(Fenn_rmAllocVintr(drv), 216u);
    EXPECT_EQ(Fenn_rmAllocProxy(drv), 37u);
    // Free rings are numbered after the rings the engine's channels own.
    const uint32_t channelRings = drv->fennpRegs.txChanCnt + drv->fennpRegs.txExtKebChanCnt + drv->fennpRegs.rxChanCnt;
    EXPECT_EQ(Fenn_rmAllocFreeRing(drv), channelRings + 304);
}

TEST_F(Rm, FreeingAChannelOwnedRingIsIgnoredSilently)
{
    // The whole bitmap is kept, because a wrongly computed offset could land in any of its words.
    const std::vector<uint32_t> before(std::begin(drv->freeRingFlag), std::end(drv->freeRingFlag));
    TraceCapture trace;
    Fenn_rmFreeFreeRing(100, drv);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(drv->freeRingFlag), std::end(drv->freeRingFlag)), before);
    // The empty trace sets this case apart from a double free, which is reported.
    EXPECT_EQ(trace.text(), "");
}

TEST_F(Rm, ADoubleFreeIsReportedAndChangesNothing)
{
    const uint32_t before = drv->txChFlag[0];
    TraceCapture trace;
    // 121 was never allocated, so its bit is still set, which is the state a second free would
    // find.
    Fenn_rmFreeTxCh(121, drv);
    EXPECT_EQ(drv->txChFlag[0], before);
    // The message is matched in two pieces around the line number, so edits that move the
    // assertion do not break the test.
    EXPECT_NE(trace.text().find("[FENN] Assertion @ Line: "), std::string::npos);
    EXPECT_NE(trace.text().find(" in src/fenn_rm: (drvHandle->txChFlag[offset] & bitMask) == 0U : failed !!!\n"),
              std::string::npos);
}

// A number past the range still has a bit inside the bitmap; setting it would make a
// resource this core does not own look free.
TEST_F(Rm, AFreeFailingItsRangeCheckChangesNothing)
{
    const std::array<uint32_t, FENN_RM_TX_CH_ARR_SIZE> tx = std::to_array(drv->txChFlag);
    const std::array<uint32_t, FENN_RM_GLOBAL_EVENT_ARR_SIZE> events = std::to_array(drv->globalEventFlag);
    TraceCapture trace;
    // 125 - 121 gives offset 4, the bit just after the four owned bits 0 to 3 of the first word.
    Fenn_rmFreeTxCh(125, drv);
    Fenn_rmFreeEvent(2918 + 206, drv);
    EXPECT_EQ(std::to_array(drv->txChFlag), tx);
    EXPECT_EQ(std::to_array(drv->globalEventFlag), events);
    // The trace quotes the failed condition, which shows that the range check refused the call and
    // not the double-free check.
    EXPECT_NE(trace.text().find("chNum < (rmInitPrms->startTxCh + rmInitPrms->numTxCh)"), std::string::npos);
    EXPECT_NE(trace.text().find("globalEvent < (rmInitPrms->startGlobalEvent + rmInitPrms->numGlobalEvent)"),
              std::string::npos);
}

TEST_F(Rm, AnExternalChannelWithoutItsDescriptionIsRefused)
{
    TraceCapture trace;
    // The description selects which range and bitmap apply, so neither call can go on without it.
    EXPECT_EQ(Fenn_rmAllocExtCh(FENN_DMA_CH_ANY, drv, nullptr), FENN_DMA_CH_INVALID);
    Fenn_rmFreeExtCh(0, drv, nullptr);
    EXPECT_NE(trace.text().find("kebInfo != NULL_PTR"), std::string::npos);
}

TEST_F(Rm, AnExternalChannelIndexGivesTheRangeStartAndItsFreeTakesTheNumber)
{
    // Slot 1 gets a range of its own: channels 40 and 41, both free (0x3).
    drv->initPrms.rmInitPrms.startKebCh[1] = 40;
    drv->initPrms.rmInitPrms.numKebCh[1] = 2;
    drv->kebChFlag[1][0] = 0x3;
    EXPECT_EQ(Fenn_rmAllocExtCh(0, drv, &drv->kebInfo[1]), 40u);
    // Index 0 means channel 40 and nothing else, so the request is refused although 41 is still
    // free.
    EXPECT_EQ(Fenn_rmAllocExtCh(0, drv, &drv->kebInfo[1]), FENN_DMA_CH_INVALID);
    // The free takes the channel number, not the index: 40 - 40 sets bit 0 again and the word
    // returns to 0x3.
    Fenn_rmFreeExtCh(40, drv, &drv->kebInfo[1]);
    EXPECT_EQ(drv->kebChFlag[1][0], 0x3u);
}

TEST_F(Rm, AMissingLockHookRefusesTheOperationWithoutCallingIt)
{
    drv->initPrms.osalPrms.lockMutex = nullptr;
    TraceCapture trace;
    EXPECT_EQ(Fenn_rmAllocTxCh(FENN_DMA_CH_ANY, drv), FENN_DMA_CH_INVALID);
    Fenn_rmFreeTxCh(121, drv);
    // 0xF is the untouched state of four free channels.
    EXPECT_EQ(drv->txChFlag[0], 0xFu);
    EXPECT_NE(trace.text().find("drvHandle->initPrms.osalPrms.lockMutex != (Fenn_OsalMutexLockFxn) NULL_PTR"),
              std::string::npos);
}

TEST_F(Rm, SixtyFourStatusBitsOnAMasterAndSharedEventsTakeTheirsFromIt)
{
    // The zeroed flag word means no status bit is in use: here a set bit means taken, the reverse
    // of the channel bitmaps.
    Fenn_EventObj master = {};
    Fenn_EventObj shared = {};
    master.drvHandle = shared.drvHandle = drv;
    shared.eventPrms.masterEventHandle = &master;
    EXPECT_EQ(Fenn_rmAllocVintrBit(&master), 0u);
    EXPECT_EQ(Fenn_rmAllocVintrBit(&shared), 1u);
    for (uint32_t n = 2; n < FENN_MAX_EVENTS_PER_VINTR; ++n) EXPECT_EQ(Fenn_rmAllocVintrBit(&master), n);
    // With all 64 bits of the master taken, the shared event is refused too; it does not fall back
    // on its own word.
    EXPECT_EQ(Fenn_rmAllocVintrBit(&shared), FENN_EVENT_INVALID);
    Fenn_rmFreeVintrBit(1, drv, &shared);
    // Only bit 1 (value 2) is cleared, although the free was made through the shared event.
    EXPECT_EQ(master.vintrBitAllocFlag, ~uint64_t{2});
    EXPECT_EQ(shared.vintrBitAllocFlag, 0u);
}

TEST(RmPartition, TheDefaultTablesPassTheCheck) { EXPECT_EQ(Fenn_rmCheckDefaultCfg(), 0); }

TEST(RmPartition, ATransmitRangeOverlappingAnotherCoresBlockCopyRangeFailsTheCheck)
{
    // A copy is changed, so the default table stays intact for the other tests.
    std::array<Fenn_RmInitPrms, FENN_RM_NUM_CORES> main = std::to_array(gFennRmDefCfg_MainHembo);
    main[0].startTxCh = main[1].startBlkCopyCh;
    Fenn_RmInstCheckPrms prms = {8, 0, 140, 140, 160, 534, 160, 4608, 256, 64, 32, main.data(), gFennRmDefCfg_McuHembo};
    EXPECT_LT(Fenn_rmCheckInstOverlap(&prms), 0);
}

TEST(RmPartition, OverlapCheckCases)
{
    struct Case {
        std::vector<uint32_t> start, num;
        uint32_t max;
        int32_t expected;
    };
    // In the overlap case 0..3 and 3..6 share 3. In the last case 4790 + 20 = 4810 is within the
    // limit of 5000, so only the scratch bitmap's size refuses it.
    const Case cases[] = {
        {{0, 4}, {4, 4}, 8, 0},         // adjacent ranges
        {{0, 3}, {4, 4}, 8, -1},        // overlap
        {{0, 4}, {4, 5}, 8, -1},        // beyond the limit
        {{8}, {0}, 8, 0},               // empty entry at the limit
        {{9}, {0}, 8, -1},              // empty entry above it
        {{4790}, {20}, 5000, -1},       // beyond the scratch bitmap
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fenn_rmCheckOverlap(c.start.data(), c.num.data(), c.start.size(), c.max), c.expected);
}

}  // namespace
