// DMA channels on the virtual SoC's engine, controller and loopback peer: open with any
// channel, pairing, enable order, teardown (at once and stuck), and descriptors pushed on a
// transmit channel arriving on a receive flow, polled or through the flow's completion-ring
// event.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "drv/anvl/src/AnvlDmaDesc.h"
#include "drv/fenn/src/FennCh.h"
#include "drv/fenn/src/FennEvent.h"
#include "drv/fenn/test/FennFixture.h"
#include "drv/fenn/test/FennLoopback.h"
#include "korvo/knl/Clock.h"
#include "korvo/testing/TraceCapture.h"
#include "osal/osal.h"
#include "vsoc/probe/Control.h"
#include "vsoc/probe/Dma.h"

namespace {

using korvo_testing::TraceCapture;
using vsoc::DeviceManager;
using vsoc::DmaEngine;
using vsoc::LoopbackPeer;

using fenn_test::ChannelRings;

// In clock ticks, and small because a stuck channel is waited for twice, each time for the timeout
// plus one: 8 ticks here.
constexpr uint32_t kTimeout = 3;

// Each kind of channel has ring memory of its own, so that a transmit, a receive and a block-copy
// channel can be open together in one test.
ChannelRings gTxRings, gRxRings, gBlkRings;

// Holds one channel object of each kind and one event. A test may end with them open, even after a
// failed assertion: the init-done markers tell TearDown what is left to release.
class Channels : public fenn_test::DriverInstance {
protected:
    // The order matters. Faults and the stuck teardown go first, or the clean-up itself would be
    // refused or time out. The event goes before the channels because it is bound to a completion
    // ring that a channel's close frees.
    void TearDown() override
    {
        dm().clearFaults();
        engine().setTeardownStuck(false);
        if (cqEvent.eventInitDone == FENN_INIT_DONE) EXPECT_EQ(Fenn_eventUnRegister(&cqEvent), FENN_SOK);
        for (Fenn_ChObj* ch : {&tx, &rx, &blk}) {
            if (ch->chInitDone != FENN_INIT_DONE) continue;
            // A channel that is not enabled is skipped, since disabling a transmit channel in that
            // state reports an error. The result is ignored because a test may leave a channel
            // half torn down.
            if (control(*ch).enable == 1) (void)Fenn_chDisable(ch, kTimeout);
            // Number and direction are read before the close because the register writes after it
            // still need them, when the object is no longer valid.
            const uint32_t n = numberOf(*ch);
            const OKU_FennpChanDir dir = dirOf(ch->chType);
            EXPECT_EQ(Fenn_chClose(ch), FENN_SOK);
            // A teardown that timed out leaves its bits behind, as the hardware holds them:
            // the next test starts from clean registers.
            uint32_t zero = 0;
            (void)OKU_fennpSetChanEnable(&drv->fennpRegs, n, dir, 0);
            (void)OKU_fennpSetChanPeerReg(&drv->fennpRegs, n, dir, OKU_FENNP_RT_PEER_RT_ENABLE, &zero);
        }
    }

    static DeviceManager& dm() { return vsoc::probe::deviceManager(); }
    static DmaEngine& engine() { return vsoc::probe::dmaEngine(); }

    // Returns the status instead of asserting, so tests of refused opens can use it too. A
    // block-copy channel gets no peer number because its two sides are paired with each other.
    int32_t open(Fenn_ChObj& ch, uint32_t chType)
    {
        ChannelRings& mem = chType == FENN_CH_TYPE_TR_BLK_COPY ? gBlkRings : (chType == FENN_CH_TYPE_RX ? gRxRings : gTxRings);
        Fenn_ChPrms p = fenn_test::loopbackPrms(chType, mem);
        if (chType == FENN_CH_TYPE_TR_BLK_COPY) p.peerChNum = FENN_DMA_CH_NA;
        return Fenn_chOpen(drv, &ch, chType, &p);
    }

    // Opened and configured with the defaults.
    void openConfigured(Fenn_ChObj& ch, uint32_t chType)
    {
        ASSERT_EQ(open(ch, chType), FENN_SOK);
        ASSERT_EQ(fenn_test::configureDefaults(&ch), FENN_SOK);
    }

    // The controller's log grows until clearLog, so a test that counts requests has to clear it
    // just before the call it examines.
    std::vector<DeviceManager::Request> requestsOf(uint16_t type) const
    {
        std::vector<DeviceManager::Request> out;
        for (const auto& r : dm().log())
            if (r.type == type) out.push_back(r);
        return out;
    }

    Fenn_ChObj& objectOf(uint32_t chType)
    {
        if (chType == FENN_CH_TYPE_TR_BLK_COPY) return blk;
        return chType == FENN_CH_TYPE_TX ? tx : rx;
    }
    // A block-copy channel counts as transmit: its state is read and reset through the transmit
    // side, and numberOf picks the matching number. Both must agree, or a register of another
    // channel would be touched.
    static OKU_FennpChanDir dirOf(uint32_t chType) { return chType == FENN_CH_TYPE_RX ? OKU_FENNP_CHAN_DIR_RX : OKU_FENNP_CHAN_DIR_TX; }
    static uint32_t numberOf(const Fenn_ChObj& ch) { return ch.chType == FENN_CH_TYPE_RX ? ch.rxChNum : ch.txChNum; }

    OKU_FennpRT control(const Fenn_ChObj& ch) const
    {
        // Zeroed first because the read's result is ignored: the structure has defined contents
        // even if the read fails.
        OKU_FennpRT rt = {};
        if (dirOf(ch.chType) == OKU_FENNP_CHAN_DIR_TX)
            (void)OKU_fennpGetTxRT(&drv->fennpRegs, ch.txChNum, &rt);
        else
            (void)OKU_fennpGetRxRT(&drv->fennpRegs, ch.rxChNum, &rt);
        return rt;
    }

    uint32_t peer8(const Fenn_ChObj& ch) const
    {
        // Starts as all ones so that a failed read cannot pass for the 0 some tests expect.
        uint32_t value = 0xFFFFFFFF;
        EXPECT_EQ(OKU_fennpGetChanPeerReg(&drv->fennpRegs, numberOf(ch), dirOf(ch.chType), OKU_FENNP_RT_PEER_RT_ENABLE, &value), 0);
        return value;
    }

    // startFreeRing counts from the end of the channel rings, while a ring object holds the
    // absolute number. The three channel counts make up the difference.
    uint32_t freeRingBase() const
    {
        const OKU_FennpCfg& e = drv->fennpRegs;
        return e.txChanCnt + e.txExtKebChanCnt + e.rxChanCnt + drv->initPrms.rmInitPrms.startFreeRing;
    }

    // Zeroing is required, not cosmetic: an init-done field of 0 is what marks an object as not
    // open, both for Fenn_chOpen and for TearDown.
    Fenn_ChObj tx = {};
    Fenn_ChObj rx = {};
    Fenn_ChObj blk = {};
    Fenn_EventObj cqEvent = {};
};

// Copies the bytes because a message field may lie at an offset without the alignment a direct
// 32-bit read needs.
uint32_t u32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

TEST_F(Channels, OpeningWithAnyTakesTheLowestChannelItsOwnFreeRingPoolRingsAndOnePairing)
{
    // ringOffset is what the driver adds to a channel number to get the number of its free ring:
    // channel n uses ring n + ringOffset.
    struct Case {
        uint32_t chType;
        uint32_t ch;
        uint32_t ringOffset;
        uint32_t source;
        uint32_t destination;
    };
    const uint32_t ch = drv->initPrms.rmInitPrms.startTxCh;
    // The table uses a single number for transmit and receive, which holds just while both
    // partitions start at the same channel.
    ASSERT_EQ(ch, drv->initPrms.rmInitPrms.startRxCh);
    const uint32_t blkCh = drv->initPrms.rmInitPrms.startBlkCopyCh;
    // Packets run from source to destination, so the engine's thread is the source for transmit
    // and the destination for receive, with the loopback peer at the other end.
    const Case cases[] = {
        {FENN_CH_TYPE_TX, ch, drv->txChOffset, DmaEngine::kSourceThreadBase + ch, LoopbackPeer::kDestinationThread},
        {FENN_CH_TYPE_RX, ch, drv->rxChOffset, LoopbackPeer::kSourceThread, DmaEngine::kDestinationThreadBase + ch},
        // A block-copy channel pairs its own transmit side with its own receive side.
        {FENN_CH_TYPE_TR_BLK_COPY, blkCh, drv->txChOffset, DmaEngine::kSourceThreadBase + blkCh,
         DmaEngine::kDestinationThreadBase + blkCh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chType);
        dm().clearLog();
        Fenn_ChObj& obj = objectOf(c.chType);
        ASSERT_EQ(open(obj, c.chType), FENN_SOK);
        EXPECT_EQ(numberOf(obj), c.ch);
        EXPECT_EQ(obj.txChNum, c.chType == FENN_CH_TYPE_RX ? FENN_DMA_CH_INVALID : c.ch);
        EXPECT_EQ(obj.rxChNum, c.chType == FENN_CH_TYPE_TX ? FENN_DMA_CH_INVALID : c.ch);
        EXPECT_EQ(Fenn_ringGetNum(Fenn_chGetFqRingHandle(&obj)), c.ch + c.ringOffset);
        // Unlike the free ring, the completion and teardown rings have no fixed tie to the channel
        // number. The test therefore checks that they fall inside this core's range and not which
        // ones they are.
        for (Fenn_RingHandle pooled : {Fenn_chGetCqRingHandle(&obj), Fenn_chGetTdCqRingHandle(&obj)}) {
            ASSERT_NE(pooled, nullptr);
            EXPECT_GE(pooled->ringNum, freeRingBase());
            EXPECT_LT(pooled->ringNum, freeRingBase() + drv->initPrms.rmInitPrms.numFreeRing);
        }
        // One request and no more: a second pairing for the same open would show here. Its words
        // at offsets 8, 12 and 16 are the device, the source thread and the destination thread.
        const auto pairs = requestsOf(ZELPAV_MSG_RM_NUVI_PAIR);
        ASSERT_EQ(pairs.size(), 1u);
        EXPECT_EQ(u32At(pairs[0].bytes, 8), drv->devIdNuvi);
        EXPECT_EQ(u32At(pairs[0].bytes, 12), c.source);
        EXPECT_EQ(u32At(pairs[0].bytes, 16), c.destination);
    }
    // A receive channel's own flow has its number and is not the flow partition's.
    EXPECT_EQ(Fenn_flowGetNum(rx.defaultFlow), ch);
    EXPECT_EQ(Fenn_flowGetCount(rx.defaultFlow), 1u);
}

TEST_F(Channels, ARefusedPairingReleasesEverythingTheOpenTook)
{
    // Snapshots of the two flag tables. Pairing comes after the channel number and the rings have
    // been taken, so a refusal here tests the longest way back.
    const auto txFlags = std::to_array(drv->txChFlag);
    const auto ringFlags = std::to_array(drv->freeRingFlag);
    dm().setFault(ZELPAV_MSG_RM_NUVI_PAIR, {.kind = DeviceManager::Fault::Kind::NoAck});
    TraceCapture trace;
    EXPECT_EQ(open(tx, FENN_CH_TYPE_TX), FENN_EFAIL);
    EXPECT_NE(trace.text().find("[FENN] [Error] RM NUV Pairing failed!!!\n[FENN] [Error] FENN channel paring failed!!\n"),
              std::string::npos);
    EXPECT_EQ(tx.chInitDone, 0u);
    EXPECT_EQ(Fenn_chGetFqRingHandle(&tx), nullptr);
    EXPECT_EQ(std::to_array(drv->txChFlag), txFlags);
    EXPECT_EQ(std::to_array(drv->freeRingFlag), ringFlags);

    // The object may be used again, and gets the same numbers.
    dm().clearFaults();
    // Receiving the first channel of the range again shows that its number was released and that
    // the failed open left nothing in the object that blocks a new one.
    ASSERT_EQ(open(tx, FENN_CH_TYPE_TX), FENN_SOK);
    EXPECT_EQ(tx.txChNum, drv->initPrms.rmInitPrms.startTxCh);
}

// A ring refused late in the open gives back the channel numbers and every ring taken before it.
TEST_F(Channels, ARefusedLaterRingReleasesTheChannelAndTheRingsTakenBeforeIt)
{
    // The pointer to member selects which ring's parameters are spoiled, so one loop covers a
    // failure at the completion ring and one at the teardown ring.
    struct Case {
        Fenn_RingPrms Fenn_ChPrms::*refused;
        const char* message;
    };
    const Case cases[] = {
        {&Fenn_ChPrms::cqRingPrms, "[FENN] [Error] CQ ring alloc failed!!!\n"},
        {&Fenn_ChPrms::tdCqRingPrms, "[FENN] [Error] TD CQ ring alloc failed!!!\n"},
    };
    const auto txFlags = std::to_array(drv->txChFlag);
    const auto ringFlags = std::to_array(drv->freeRingFlag);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Built anew for each case, so that the bad order id of the previous one does not remain
        // and stop the open at an earlier ring.
        Fenn_ChPrms p = fenn_test::loopbackPrms(FENN_CH_TYPE_TX, gTxRings);
        (p.*c.refused).orderId = 16;
        TraceCapture trace;
        // The ring allocator's own status comes through the open unchanged. Order id 16 is one
        // above the highest valid value, which makes it a parameter error and not FENN_EFAIL.
        EXPECT_EQ(Fenn_chOpen(drv, &tx, FENN_CH_TYPE_TX, &p), FENN_EINVALID_PARAMS);
        EXPECT_NE(trace.text().find(std::string(c.message) + "[FENN] [Error] Channel resource allocation failed!!\n"),
                  std::string::npos);
        EXPECT_EQ(tx.chInitDone, 0u);
        EXPECT_EQ(tx.fqRing, nullptr);
        EXPECT_EQ(tx.cqRing, nullptr);
        EXPECT_EQ(tx.tdCqRing, nullptr);
        EXPECT_EQ(tx.txChNum, FENN_DMA_CH_INVALID);
        EXPECT_EQ(std::to_array(drv->txChFlag), txFlags);
        EXPECT_EQ(std::to_array(drv->freeRingFlag), ringFlags);
    }
}

// Opening anew would forget the numbers and rings the object holds: they would never return.
TEST_F(Channels, OpeningAnObjectThatIsStillOpenIsRefusedAndLeaksNothing)
{
    const auto txFlags = std::to_array(drv->txChFlag);
    const auto ringFlags = std::to_array(drv->freeRingFlag);
    ASSERT_EQ(open(tx, FENN_CH_TYPE_TX), FENN_SOK);
    // A byte copy of the open object, compared after the refused call. The refusal has to come
    // before the object is reset and before the controller is asked for anything.
    const Fenn_ChObj before = tx;
    const auto heldRings = std::to_array(drv->freeRingFlag);
    dm().clearLog();
    EXPECT_EQ(open(tx, FENN_CH_TYPE_TX), FENN_EFAIL);
    EXPECT_TRUE(dm().log().empty());
    EXPECT_EQ(std::memcmp(&before, &tx, sizeof tx), 0);
    EXPECT_EQ(std::to_array(drv->freeRingFlag), heldRings);
    ASSERT_EQ(Fenn_chClose(&tx), FENN_SOK);
    EXPECT_EQ(std::to_array(drv->txChFlag), txFlags);
    EXPECT_EQ(std::to_array(drv->freeRingFlag), ringFlags);
    // The first close cleared the init-done marker, so a second one is rejected as a bad handle
    // and cannot release the same numbers twice.
    EXPECT_EQ(Fenn_chClose(&tx), FENN_EBADARGS);
}

TEST_F(Channels, CloseIsRefusedWhileTheTransferRequestEventIsHeld)
{
    ASSERT_EQ(open(rx, FENN_CH_TYPE_RX), FENN_SOK);
    // Set by hand in place of registering an event. The refused close must keep the channel valid,
    // and the flag is cleared again below because TearDown's close would otherwise be refused as
    // well.
    rx.chOesAllocDone = 1;
    EXPECT_EQ(Fenn_chClose(&rx), FENN_EFAIL);
    EXPECT_EQ(rx.chInitDone, FENN_INIT_DONE);
    rx.chOesAllocDone = 0;
}

TEST_F(Channels, ConfigurationCarriesTheTeardownRingOrSuppressesTheMessageWithoutOne)
{
    Fenn_ChPrms p = fenn_test::loopbackPrms(FENN_CH_TYPE_TX, gTxRings);
    // Default parameters carry no ring memory, which the open takes to mean that the channel has
    // no teardown ring: it succeeds with a null handle.
    FennRingPrms_init(&p.tdCqRingPrms);
    ASSERT_EQ(Fenn_chOpen(drv, &tx, FENN_CH_TYPE_TX, &p), FENN_SOK);
    EXPECT_EQ(Fenn_chGetTdCqRingHandle(&tx), nullptr);
    Fenn_ChTxPrms txPrms;
    FennChTxPrms_init(&txPrms, FENN_CH_TYPE_TX);
    // Asks for the teardown message to be sent. The driver must override this to 1, as the check
    // below shows, because without a teardown ring the message has nowhere to go.
    txPrms.supressTdCqPkt = 0;
    ASSERT_EQ(Fenn_chConfigTx(&tx, &txPrms), FENN_SOK);
    const vsoc::DmaTxChannelConfig* cfg = dm().txChannel(drv->devIdFenn, static_cast<uint16_t>(tx.txChNum));
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(cfg->validParams, 0x7FFFu);
    EXPECT_EQ(cfg->teardownRing, FENN_RING_INVALID);
    EXPECT_EQ(cfg->suppressTeardownPacket, 1);
    EXPECT_EQ(cfg->fifoDepth, 128);

    openConfigured(rx, FENN_CH_TYPE_RX);
    const vsoc::DmaRxChannelConfig* rxCfg = dm().rxChannel(drv->devIdFenn, static_cast<uint16_t>(rx.rxChNum));
    ASSERT_NE(rxCfg, nullptr);
    EXPECT_EQ(rxCfg->teardownRing, Fenn_chGetTdCqRingHandle(&rx)->ringNum);
    // A receive channel's default flow has the channel's number, so the flow is looked up by
    // rxChNum. Arriving packets take descriptors from the channel's free ring and are reported on
    // its completion ring.
    const vsoc::DmaFlowConfig* flow = dm().flow(drv->devIdFenn, static_cast<uint16_t>(rx.rxChNum));
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->destRing, Fenn_chGetCqRingHandle(&rx)->ringNum);
    EXPECT_EQ(flow->freeRing[0], Fenn_chGetFqRingHandle(&rx)->ringNum);
    // The type check must catch transmit parameters applied to a receive channel, whose transmit
    // number is invalid.
    EXPECT_EQ(Fenn_chConfigTx(&rx, &txPrms), FENN_EBADARGS);
}

// Transmit and receive flags without block copy open a transmit channel only: its receive
// side has no number, so nothing is configured or routed for it (receive channel 0 belongs to
// someone else).
TEST_F(Channels, AReceiveSideWithoutAChannelNumberIsNeitherConfiguredNorRouted)
{
    for (const uint32_t chType : {FENN_CH_FLAG_TX | FENN_CH_FLAG_RX, FENN_CH_FLAG_TX | FENN_CH_FLAG_RX | FENN_CH_FLAG_NUVI}) {
        SCOPED_TRACE(chType);
        Fenn_ChPrms p = fenn_test::loopbackPrms(FENN_CH_TYPE_TX, gTxRings);
        ASSERT_EQ(Fenn_chOpen(drv, &tx, chType, &p), FENN_SOK);
        ASSERT_EQ(tx.rxChNum, FENN_DMA_CH_INVALID);
        // Cleared once after the open, so the empty log further down covers both refused calls:
        // neither may reach the controller.
        dm().clearLog();
        Fenn_ChRxPrms rxPrms;
        FennChRxPrms_init(&rxPrms, chType);
        TraceCapture trace;
        EXPECT_EQ(Fenn_chConfigRx(&tx, &rxPrms), FENN_EBADARGS);
        EXPECT_NE(trace.text().find("chHandle->rxChNum != FENN_DMA_CH_INVALID"), std::string::npos) << trace.text();
        EXPECT_TRUE(dm().log().empty());

        Fenn_EventPrms ev;
        FennEventPrms_init(&ev);
        ev.eventType = FENN_EVENT_TYPE_TR;
        ev.eventMode = FENN_EVENT_MODE_EXCLUSIVE;
        ev.chHandle = &tx;
        // The channel number must be checked before a global event is reserved, or each refused
        // registration would use one up.
        const auto events = std::to_array(drv->globalEventFlag);
        TraceCapture eventTrace;
        EXPECT_EQ(Fenn_eventRegister(drv, &cqEvent, &ev), FENN_EINVALID_PARAMS);
        EXPECT_EQ(eventTrace.text(), "[FENN] [Error] Channel has no channel number for its TR event!!!\n");
        EXPECT_EQ(std::to_array(drv->globalEventFlag), events);
        EXPECT_TRUE(dm().log().empty());
        EXPECT_EQ(tx.chOesAllocDone, 0u);
        // Closed inside the loop because the next type reuses the same object, and an open one is
        // refused.
        EXPECT_EQ(Fenn_chClose(&tx), FENN_SOK);
    }
}

TEST_F(Channels, EnableSetsThePeerFirstOnTransmitAndTheChannelFirstOnReceive)
{
    openConfigured(tx, FENN_CH_TYPE_TX);
    openConfigured(rx, FENN_CH_TYPE_RX);
    // Peer registers are 4 bytes apart, so the register's index is multiplied by 4 and added to
    // the address of the first.
    const uint32_t peer8 = OKU_FENNP_RT_PEER0 + 4 * OKU_FENNP_RT_PEER_RT_ENABLE;
    const uint32_t on = 1u << 31;
    // Opening and configuring may have written registers already; the comparison below is about
    // the two enables alone.
    engine().clearRegisterWrites();
    ASSERT_EQ(Fenn_chEnable(&tx), FENN_SOK);
    ASSERT_EQ(Fenn_chEnable(&rx), FENN_SOK);
    // The receiving end is switched on before the sending end: the peer first for transmit, the
    // channel first for receive. Otherwise data could arrive at an end that is still off. The
    // whole list is compared, so an additional write fails the test as well.
    const std::vector<DmaEngine::RegisterWrite> expected = {
        {true, tx.txChNum, peer8, on},
        {true, tx.txChNum, OKU_FENNP_RT_CTL, on},
        {false, rx.rxChNum, OKU_FENNP_RT_CTL, on},
        {false, rx.rxChNum, peer8, on},
    };
    EXPECT_EQ(engine().registerWrites(), expected);
}

TEST_F(Channels, ATeardownThatCompletesAtOnceLeavesOneTeardownMessage)
{
    for (uint32_t chType : {FENN_CH_TYPE_TX, FENN_CH_TYPE_RX, FENN_CH_TYPE_TR_BLK_COPY}) {
        SCOPED_TRACE(chType);
        Fenn_ChObj& ch = objectOf(chType);
        openConfigured(ch, chType);
        ASSERT_EQ(Fenn_chEnable(&ch), FENN_SOK);
        const uint32_t ticks = zel_korvo_knl_Clock_Module__state__V.ticks;
        ASSERT_EQ(Fenn_chDisable(&ch, 100), FENN_SOK);
        // The timeout is 100 ticks but at most one may pass: the wait has to end as soon as the
        // channel is down and not run its full length.
        EXPECT_LE(zel_korvo_knl_Clock_Module__state__V.ticks - ticks, 1u);

        OKU_FennpTdResponse resp = {};
        ASSERT_EQ(Fenn_chDequeueTdResponse(&ch, &resp), FENN_SOK);
        EXPECT_NE(resp.tdIndicator, 0u);
        EXPECT_EQ(resp.chId, numberOf(ch));
        EXPECT_EQ(resp.forced, 0u);
        // An empty ring answers FENN_ETIMEOUT, which proves that the teardown left one message and
        // not two.
        EXPECT_EQ(Fenn_chDequeueTdResponse(&ch, &resp), FENN_ETIMEOUT);

        // Cleaned up: CTL keeps nothing but its pause bit (0 here), PEER8 is written 0.
        const OKU_FennpRT rt = control(ch);
        // The fields are unsigned, so the sum is 0 just when each of the four is 0.
        EXPECT_EQ(rt.enable + rt.teardown + rt.forcedTeardown + rt.pause, 0u);
        EXPECT_EQ(peer8(ch), 0u);
    }
}

TEST_F(Channels, AStuckChannelReturnsTimeOutAfterTheBoundedWaitWithTheForcedBitSet)
{
    struct Case {
        uint32_t chType;
        const char* message;
    };
    for (const Case& c : {Case{FENN_CH_TYPE_TX, "[FENN] [Error] TX ch teardown timed out!!!\n"},
                          Case{FENN_CH_TYPE_RX, "[FENN] [Error] RX ch teardown timed out!!!\n"},
                          Case{FENN_CH_TYPE_TR_BLK_COPY, "[FENN] [Error] Blockcpy ch teardown timed out!!!\n"}}) {
        SCOPED_TRACE(c.chType);
        Fenn_ChObj& ch = objectOf(c.chType);
        openConfigured(ch, c.chType);
        ASSERT_EQ(Fenn_chEnable(&ch), FENN_SOK);
        // Set after the enable and before the disable: the engine now accepts the teardown request
        // but does not finish it.
        engine().setTeardownStuck(true);

        TraceCapture trace;
        const uint32_t ticks = zel_korvo_knl_Clock_Module__state__V.ticks;
        EXPECT_EQ(Fenn_chDisable(&ch, kTimeout), FENN_ETIMEOUT);
        // Two waits of timeout + 1 one-tick sleeps each: the plain one and the forced one.
        EXPECT_EQ(zel_korvo_knl_Clock_Module__state__V.ticks - ticks, 2 * (kTimeout + 1));
        EXPECT_NE(trace.text().find(c.message), std::string::npos);
        const OKU_FennpRT rt = control(ch);
        // Still enabled, because the timed-out call requests a forced teardown and then returns
        // without cleaning up. The caller has to reckon with a channel that may yet be running.
        EXPECT_EQ(rt.enable, 1u);
        EXPECT_EQ(rt.forcedTeardown, 1u);
        // The forced bit is expected at the peer for the transmit channel alone.
        if (c.chType == FENN_CH_TYPE_TX) EXPECT_EQ(OKU_fieldGet(peer8(ch), OKU_FENNP_PEER8_FORCED), 1u);

        // Once the hardware finishes, the message says the teardown was forced.
        engine().setTeardownStuck(false);
        // One tick gives the engine time to complete the pending teardown without a further driver
        // call.
        ASSERT_EQ(Osal_delay(1), 0);
        EXPECT_EQ(control(ch).enable, 0u);
        OKU_FennpTdResponse resp = {};
        ASSERT_EQ(Fenn_chDequeueTdResponse(&ch, &resp), FENN_SOK);
        EXPECT_EQ(resp.forced, 1u);
    }
}

TEST_F(Channels, DisablingATransmitChannelThatIsNotEnabledFailsAndAReceiveOneSucceeds)
{
    openConfigured(tx, FENN_CH_TYPE_TX);
    openConfigured(rx, FENN_CH_TYPE_RX);
    openConfigured(blk, FENN_CH_TYPE_TR_BLK_COPY);
    TraceCapture trace;
    EXPECT_EQ(Fenn_chDisable(&tx, kTimeout), FENN_EFAIL);
    // A refused normal teardown is followed by an attempt to force it, which fails for the same
    // reason, so two messages appear.
    EXPECT_EQ(trace.text(), "[FENN] [Error] FENN TX teardown failed!!\n[FENN] [Error] FENN TX force disable failed!!\n");
    TraceCapture blkTrace;
    EXPECT_EQ(Fenn_chDisable(&blk, kTimeout), FENN_EFAIL);
    EXPECT_EQ(blkTrace.text(), "[FENN] [Error] FENN Blkcpy teardown failed!!\n[FENN] [Error] FENN Blkcpy force disable failed!!\n");
    EXPECT_EQ(Fenn_chDisable(&rx, kTimeout), FENN_SOK);
    // Distinct filler values: an empty teardown ring must leave the caller's structure untouched,
    // so the result may be used just after FENN_SOK.
    OKU_FennpTdResponse resp = {0xA, 0xB, 0xC};
    EXPECT_EQ(Fenn_chDequeueTdResponse(&rx, &resp), FENN_ETIMEOUT);
    EXPECT_EQ(resp.tdIndicator, 0xAu);
}

// An external channel of a transfer-controller instance, with channels of that instance given
// to this core: its number comes from the core's range of the instance, its peer is the
// instance's thread, its free ring the one paired with it, and it is not paired. Enable and
// disable go through the thread's registers and the engine's external channel; close gives
// the number back. A second open finds the range empty.
TEST_F(Channels, AnExternalChannelTakesItsInstancesNumberThreadAndRingAndGivesThemBack)
{
    constexpr uint32_t kKebId = 1, kExtCh = 40;
    Fenn_InitPrms prms = fenn_test::testInitPrms();
    prms.rmInitPrms.startKebCh[kKebId] = kExtCh;
    // A range of exactly one channel: the first open empties it, and the second has to fail.
    prms.rmInitPrms.numKebCh[kKebId] = 1;
    // The range is part of the init parameters, so the driver is initialised again with the
    // changed ones. The instance record and the flags are read after this, when they reflect the
    // new setup.
    ASSERT_EQ(Fenn_init(drv, &prms), FENN_SOK);
    const Fenn_KebInstInfo* keb = Fenn_chGetKebInst(drv, kKebId);
    ASSERT_NE(keb, nullptr);
    const auto kebFlags = std::to_array(drv->kebChFlag[kKebId]);

    Fenn_ChPrms p;
    FennChPrms_init(&p, FENN_CH_TYPE_KEB);
    p.kebId = kKebId;
    // No other ring is given memory, which is why the completion ring handle is expected to be
    // null.
    p.fqRingPrms = fenn_test::loopbackRingPrms(gBlkRings.fq);
    Fenn_ChObj ext = {};
    dm().clearLog();
    ASSERT_EQ(Fenn_chOpen(drv, &ext, FENN_CH_TYPE_KEB, &p), FENN_SOK);
    // External channels share the transmit register bank, behind the ordinary transmit channels.
    // The offset turns the instance's channel 40 into its index in that bank, which is also its
    // free ring's number.
    const uint32_t bankCh = kExtCh + drv->extChOffset;
    // The channel's distance from the instance's first channel is added to the first thread id.
    // The destination bit is then masked off, since the thread's registers are looked up without
    // it, while peerThreadId keeps it.
    const uint32_t thread = (keb->startThreadId + kExtCh - keb->startCh) & ~FENN_NUVI_DEST_THREAD_OFFSET;
    EXPECT_EQ(ext.extChNum, kExtCh);
    EXPECT_EQ(ext.txChNum, FENN_DMA_CH_INVALID);
    EXPECT_EQ(ext.rxChNum, FENN_DMA_CH_INVALID);
    EXPECT_EQ(ext.peerThreadId, keb->startThreadId + kExtCh - keb->startCh);
    EXPECT_EQ(Fenn_ringGetNum(Fenn_chGetFqRingHandle(&ext)), bankCh);
    EXPECT_EQ(Fenn_chGetCqRingHandle(&ext), nullptr);
    EXPECT_EQ(ext.pExtRtRegs, drv->fennpRegs.pTxChanRtRegs + bankCh * OKU_FENNP_RT_CHAN_BYTES);
    EXPECT_TRUE(requestsOf(ZELPAV_MSG_RM_NUVI_PAIR).empty());

    Fenn_ChObj second = {};
    TraceCapture trace;
    EXPECT_EQ(Fenn_chOpen(drv, &second, FENN_CH_TYPE_KEB, &p), FENN_EALLOC);
    EXPECT_NE(trace.text().find("[FENN] [Error] RM Alloc Ext Ch failed!!!\n"), std::string::npos);
    EXPECT_EQ(second.chInitDone, 0u);
    // The number is taken before the ring, so an exhausted range fails the open with no ring to
    // give back.
    EXPECT_EQ(second.fqRing, nullptr);

    // Checks with EXPECT because a function that returns a value cannot contain gtest's ASSERT
    // macros, which return without one.
    const auto threadReg = [&](uint32_t reg) {
        uint32_t value = 0;
        EXPECT_TRUE(engine().readThreadRegister(thread, reg, value));
        return value;
    };
    ASSERT_EQ(Fenn_chEnable(&ext), FENN_SOK);
    EXPECT_TRUE(OKU_fennpIsChanEnabled(&drv->fennpRegs, bankCh, OKU_FENNP_CHAN_DIR_TX));
    EXPECT_EQ(threadReg(OKU_NUVICFG_REG_ENABLE) >> 31, 1u);
    EXPECT_EQ(threadReg(OKU_NUVICFG_REG_RT_ENABLE) >> 31, 1u);
    ASSERT_EQ(Fenn_chDisable(&ext, kTimeout), FENN_SOK);
    EXPECT_FALSE(OKU_fennpIsChanEnabled(&drv->fennpRegs, bankCh, OKU_FENNP_CHAN_DIR_TX));
    // The whole register is compared: bit 31, the enable, is gone and bit 30 alone is set. The
    // close afterwards is checked just for bit 31.
    EXPECT_EQ(threadReg(OKU_NUVICFG_REG_ENABLE), 1u << 30);

    ASSERT_EQ(Fenn_chClose(&ext), FENN_SOK);
    EXPECT_EQ(threadReg(OKU_NUVICFG_REG_ENABLE) >> 31, 0u);
    EXPECT_EQ(threadReg(OKU_NUVICFG_REG_RT_ENABLE) >> 31, 0u);
    EXPECT_EQ(std::to_array(drv->kebChFlag[kKebId]), kebFlags);
    ASSERT_EQ(Fenn_chOpen(drv, &ext, FENN_CH_TYPE_KEB, &p), FENN_SOK);
    EXPECT_EQ(ext.extChNum, kExtCh);
    EXPECT_EQ(Fenn_chClose(&ext), FENN_SOK);
}

// An external channel whose instance record is missing: the checks report it and the
// operations end there instead of reading through the null record.
TEST_F(Channels, AnExternalChannelWithoutItsInstanceRecordIsRefusedAfterTheReport)
{
    // Filled by hand, as Fenn_chOpen did not run and so left no instance record. The init-done
    // marker is needed to get past the handle check and reach the code under test.
    Fenn_ChObj ext = {};
    ext.chType = FENN_CH_TYPE_KEB;
    ext.drvHandle = drv;
    ext.extChNum = 40;
    ext.peerThreadId = 0xC828;
    ext.chInitDone = FENN_INIT_DONE;
    // Both values of the owner field are run, so the refusal does not depend on it.
    for (uint64_t owner : {0ull, 1ull}) {
        ext.kebPrms.vekOwner = owner;
        TraceCapture trace;
        EXPECT_EQ(Fenn_chEnable(&ext), FENN_EFAIL);
        EXPECT_EQ(Fenn_chDisable(&ext, kTimeout), FENN_EFAIL);
        EXPECT_NE(trace.text().find("src/fenn_ch: kebInfo != NULL_PTR : failed !!!"), std::string::npos);
    }
}

// Packets of different lengths and contents for the loopback: receive descriptors offered on
// the receive channel's free ring, transmit descriptors submitted on the transmit channel's
// ring and returned to its completion ring.
struct LoopbackPackets {
    static constexpr uint32_t kPackets = 8;
    static constexpr uint32_t kBufBytes = 256;
    // Static because the engine works on these by address after the submitting function has
    // returned. The results are recognised by comparing addresses with these arrays.
    static inline AnvlDma_AnvlHpdDesc txDesc[kPackets], rxDesc[kPackets];
    static inline uint8_t txBuf[kPackets][kBufBytes], rxBuf[kPackets][kBufBytes];

    // Runs from 60 to 60 + 13 * 7 = 151 bytes, within kBufBytes. Different lengths make a mix-up
    // of two packets visible.
    static uint32_t length(uint32_t i) { return 60 + 13 * i; }

    // Has to run before any packet is submitted, because an arriving packet needs a waiting
    // descriptor. Buffers are zeroed so that bytes left by an earlier test cannot pass the
    // comparison.
    static void offer(Fenn_ChObj& rx)
    {
        for (uint32_t i = 0; i < kPackets; ++i) {
            std::memset(rxBuf[i], 0, kBufBytes);
            fenn_test::prepareRxDesc(rxDesc[i], rxBuf[i], kBufBytes);
            ASSERT_EQ(fenn_test::pushDesc(Fenn_chGetFqRingHandle(&rx), rxDesc[i]), FENN_SOK);
        }
    }

    static void submitOne(Fenn_ChObj& tx, uint32_t i)
    {
        // The pattern starts at a different value for each packet and wraps at 256, so contents
        // from the wrong packet do not match.
        for (uint32_t b = 0; b < length(i); ++b) txBuf[i][b] = static_cast<uint8_t>(i * 31 + b);
        // The descriptor names the ring it returns to once sent. Buffer and descriptor must be
        // complete before the push, after which the engine may read them at once.
        fenn_test::prepareTxDesc(txDesc[i], txBuf[i], length(i), kBufBytes, Fenn_chGetCqRingHandle(&tx)->ringNum);
        txDesc[i].psInfo[ANVLDMA_HPD_PS_CHKSUM_WORD] = 0xC0DE0000 + i;
        ASSERT_EQ(fenn_test::pushDesc(Fenn_chGetFqRingHandle(&tx), txDesc[i]), FENN_SOK);
    }

    static void submit(Fenn_ChObj& tx)
    {
        // A fatal failure in submitOne leaves just that function; the wrapper ends the loop here
        // too.
        for (uint32_t i = 0; i < kPackets; ++i) ASSERT_NO_FATAL_FAILURE(submitOne(tx, i));
    }

    // The receive descriptors came back in order, each holding its packet.
    static void expectReceived(const std::vector<uint64_t>& received)
    {
        ASSERT_EQ(received.size(), kPackets);
        for (uint32_t i = 0; i < kPackets; ++i) {
            SCOPED_TRACE(i);
            // Fatal, as the checks after it read descriptor i and mean nothing if another one came
            // back in its place.
            ASSERT_EQ(received[i], reinterpret_cast<uintptr_t>(&rxDesc[i]));
            EXPECT_EQ(rxDesc[i].hostDesc.descInfo & ANVLDMA_HPD_PKT_LEN_MASK, length(i));
            EXPECT_EQ(std::memcmp(rxBuf[i], txBuf[i], length(i)), 0);
            EXPECT_EQ(rxDesc[i].psInfo[ANVLDMA_HPD_PS_CHKSUM_WORD], 0xC0DE0000 + i);
        }
    }

    static void expectReturned(const std::vector<uint64_t>& returned)
    {
        ASSERT_EQ(returned.size(), kPackets);
        for (uint32_t i = 0; i < kPackets; ++i) EXPECT_EQ(returned[i], reinterpret_cast<uintptr_t>(&txDesc[i]));
    }
};

// Appends and does not clear, so a caller can collect over several ticks. An empty ring ends the
// loop, but so does any other error: a shortfall shows up in the caller's count.
void drain(Fenn_RingHandle ring, std::vector<uint64_t>& out)
{
    uint64_t addr = 0;
    while (Fenn_ringDequeueRaw(ring, &addr) == FENN_SOK) out.push_back(addr);
}

// Descriptors submitted by pushing them on the transmit channel's ring come back, through the
// loopback peer, on the receive channel's completion ring with their bytes.
TEST_F(Channels, PacketsPushedOnATransmitChannelArriveOnTheReceiveFlowByteForByte)
{
    ASSERT_EQ(fenn_test::openLoopback(drv, tx, gTxRings, rx, gRxRings), FENN_SOK);
    ASSERT_NO_FATAL_FAILURE(LoopbackPackets::offer(rx));
    ASSERT_NO_FATAL_FAILURE(LoopbackPackets::submit(tx));

    std::vector<uint64_t> received, returned;
    // Gives the engine up to 10 ticks and stops early once both directions are complete. Both are
    // awaited because the transmit descriptors return separately from the packets' arrival.
    for (uint32_t tick = 0; tick < 10 && (received.size() < LoopbackPackets::kPackets || returned.size() < LoopbackPackets::kPackets);
         ++tick) {
        ASSERT_EQ(Osal_delay(1), 0);
        drain(Fenn_chGetCqRingHandle(&rx), received);
        drain(Fenn_chGetCqRingHandle(&tx), returned);
    }
    LoopbackPackets::expectReturned(returned);
    LoopbackPackets::expectReceived(received);
    EXPECT_EQ(engine().stats().descriptorErrors, 0u);
}

// What the receive flow's completion callback saw and took off the completion ring (fixed
// storage: it runs on the interrupt stack).
struct Completions {
    // Room for twice the packets sent, so that duplicates are recorded and fail the count check
    // instead of running past the array.
    static constexpr uint32_t kMax = 2 * LoopbackPackets::kPackets;

    Fenn_RingHandle ring;
    uint32_t calls;
    Fenn_EventHandle lastEvent;
    uint32_t lastEventType;
    uint32_t count;
    uint64_t addrs[kMax];
};
Completions gCompletions;

// The shape of the switch driver's completion callbacks: takes what the completion ring holds.
void onRxCompletion(Fenn_EventHandle ev, uint32_t eventType, void* appData)
{
    Completions& c = *static_cast<Completions*>(appData);
    ++c.calls;
    c.lastEvent = ev;
    c.lastEventType = eventType;
    uint64_t addr = 0;
    while (c.count < Completions::kMax && Fenn_ringDequeueRaw(c.ring, &addr) == FENN_SOK) c.addrs[c.count++] = addr;
}

// The whole road: the engine's pushes on the flow's completion ring raise its event at the
// interrupt aggregator, the interrupt manager's line is taken by the kernel's dispatcher and the
// event handler calls the callback.
class CompletionEvents : public Channels {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Channels::SetUp());
        ASSERT_EQ(fenn_test::openLoopback(drv, tx, gTxRings, rx, gRxRings), FENN_SOK);
        gCompletions = {};
        // The record is cleared and given its ring before the event is enabled, since the callback
        // may run from then on and uses it. Receive descriptors are offered last, when the whole
        // path is ready.
        gCompletions.ring = Fenn_chGetCqRingHandle(&rx);
        Fenn_EventPrms p;
        FennEventPrms_init(&p);
        p.eventType = FENN_EVENT_TYPE_RING;
        p.ringHandle = Fenn_chGetCqRingHandle(&rx);
        p.eventCb = onRxCompletion;
        p.appData = &gCompletions;
        ASSERT_EQ(Fenn_eventRegister(drv, &cqEvent, &p), FENN_SOK);
        ASSERT_EQ(Fenn_eventEnable(&cqEvent), FENN_SOK);
        ASSERT_NO_FATAL_FAILURE(LoopbackPackets::offer(rx));
    }

    // Returns after 10 ticks even if the count was not reached, without failing for that, so the
    // caller has to check the count itself.
    static void waitForCompletions(uint32_t count)
    {
        for (uint32_t tick = 0; tick < 10 && gCompletions.count < count; ++tick) ASSERT_EQ(Osal_delay(1), 0);
    }

    void expectAllArrived()
    {
        EXPECT_EQ(gCompletions.lastEvent, &cqEvent);
        EXPECT_EQ(gCompletions.lastEventType, FENN_EVENT_TYPE_RING);
        LoopbackPackets::expectReceived({gCompletions.addrs, gCompletions.addrs + gCompletions.count});
        std::vector<uint64_t> returned;
        drain(Fenn_chGetCqRingHandle(&tx), returned);
        LoopbackPackets::expectReturned(returned);
        // No event may still be pending at the aggregator: one left over would mean that it was
        // raised but not served.
        EXPECT_EQ(vsoc::probe::interruptAggregator().status(cqEvent.vintrNum), 0u);
    }
};

// Each packet is submitted once the previous one has completed: one callback per packet.
TEST_F(CompletionEvents, EachSubmittedPacketCompletesOnTheReceiveFlowWithOneCallback)
{
    for (uint32_t i = 0; i < LoopbackPackets::kPackets; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NO_FATAL_FAILURE(LoopbackPackets::submitOne(tx, i));
        ASSERT_NO_FATAL_FAILURE(waitForCompletions(i + 1));
        ASSERT_EQ(gCompletions.count, i + 1);
        // Waiting for each completion before the next submission keeps the events apart, so calls
        // and packets must grow together.
        EXPECT_EQ(gCompletions.calls, i + 1);
    }
    expectAllArrived();
}

// Submitted at once, completions land while an earlier one is being served: a callback may
// take several, and none is lost.
TEST_F(CompletionEvents, ABurstOfPacketsCompletesWithNoneLostThoughCallbacksMayTakeSeveral)
{
    ASSERT_NO_FATAL_FAILURE(LoopbackPackets::submit(tx));
    ASSERT_NO_FATAL_FAILURE(waitForCompletions(LoopbackPackets::kPackets));
    // With 8 packets anything from 1 to 8 calls is right, depending on how many completions land
    // while one is served. More than 8 would mean a callback without a new packet.
    EXPECT_GE(gCompletions.calls, 1u);
    EXPECT_LE(gCompletions.calls, LoopbackPackets::kPackets);
    expectAllArrived();
}

}  // namespace
