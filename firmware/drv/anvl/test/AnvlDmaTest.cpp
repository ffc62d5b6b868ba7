// The switch packet DMA layer on a booted kernel with the virtual SoC's DMA engine and the
// 9-port switch's host port: instance and pools, transmit channels, the receive channel's flows
// and the data path between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drv/anvl/test/AnvlDmaFixture.h"
#include "drv/anvl/src/AnvlOsal.h"
#include "drv/pavclient/src/Pavclient.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"
#include "osal/HwiP.h"
#include "sim/core/Soc.h"
#include "vsoc/probe/Dma.h"

namespace {

using namespace anvl_dma_test;

korvo_testing::BeforeKernelStart initInMain([] { (void)Pavclient_init(nullptr); });

TEST(DmaInstance, OpenWithoutDriverHandleFailsAndASecondCloseIsRefused)
{
    anvl_test::installDriverUtilities();
    AnvlDma_Config cfg;
    AnvlDma_initParams(&cfg);
    EXPECT_EQ(cfg.rxChInitPrms.dmaPriority, 1);
    EXPECT_EQ(AnvlDma_open(ANVL_9G, &cfg), nullptr);
    EXPECT_NE(anvl_test::traced.find("pAnvlDmaConfig has null FENN handle"), std::string::npos);
    EXPECT_FALSE(gAnvlDmaObj[ANVL_9G].initFlag);
    cfg.hFennDrv = driver();
    AnvlDma_Handle h = AnvlDma_open(ANVL_9G, &cfg);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AnvlDma_close(h), ANVL_SOK);
    EXPECT_EQ(AnvlDma_close(h), ANVL_EFAIL);
    EXPECT_EQ(AnvlDma_close(nullptr), ANVL_EBADARGS);
}

using TxChannels = DmaLayer;

TEST_F(TxChannels, ANinthChannelFailsAndTakesNothing)
{
    // The DMA partition gives this core fewer plain transmit channels than the pool holds:
    // the pool's other objects are taken as other openers would hold them. A teardown ring
    // that an earlier test's close withheld (its message never came) stays out of the pool, so
    // what is free is counted here rather than assumed.
    constexpr uint32_t kOpened = 3;
    const uint32_t pooledRings = AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ);
    for (uint32_t i = 0; i < kOpened; ++i) ASSERT_NE(openTx(txPrms(i, 4)), nullptr) << i;
    std::vector<AnvlDma_TxChObj*> held;
    for (AnvlDma_TxChObj* obj = AnvlDma_memMgrAllocTxChObj(); obj != nullptr; obj = AnvlDma_memMgrAllocTxChObj())
        held.push_back(obj);
    EXPECT_LE(held.size() + kOpened, ANVL_DMA_NUM_TX_CH_OBJS);
    const Arena before = Arena::get();
    anvl_test::traced.clear();
    const AnvlDma_OpenTxChPrms p = txPrms(0, 4);
    EXPECT_EQ(AnvlDma_openTxCh(&p), nullptr);
    EXPECT_NE(anvl_test::traced.find("Memory allocation for TX channel object failed"), std::string::npos);
    EXPECT_EQ(Arena::get().descAllocs, before.descAllocs);
    EXPECT_EQ(Arena::get().ringAllocs, before.ringAllocs);
    EXPECT_EQ(AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ), pooledRings - kOpened);
    for (AnvlDma_TxChObj* obj : held) AnvlDma_memMgrFreeTxChObj(obj);
}

TEST_F(TxChannels, AnOpenChannelHasItsDescriptorsReturningToItsCompletionRing)
{
    AnvlDma_TxChHandle ch = openTx(txPrms(0, 4));
    ASSERT_NE(ch, nullptr);
    EXPECT_FALSE(ch->evtInitFlag);
    ASSERT_EQ(ch->txFreeDmaDescQ.count, 4u);
    for (AnvlDma_DmaDesc* d = ch->txFreeDmaDescQ.pHead; d != nullptr; d = d->pNextDesc) {
        EXPECT_EQ(d->hpdDesc.hostDesc.descInfo, 0x61000000u);
        EXPECT_EQ(d->hpdDesc.hostDesc.pktInfo2, Fenn_ringGetNum(ch->cqRing));
    }
}

TEST_F(TxChannels, RefusedParametersTakeNoObject)
{
    AnvlDma_OpenTxChPrms p = txPrms(0, 4);
    p.ringMemFreeFxn = nullptr;
    anvl_test::traced.clear();
    EXPECT_EQ(AnvlDma_openTxCh(&p), nullptr);
    EXPECT_NE(anvl_test::traced.find("ringMemFreeFxn is NULL"), std::string::npos);
    p = txPrms(0, 4);
    p.chNum = ANVL_DMA_INVALID_ID;
    EXPECT_EQ(AnvlDma_openTxCh(&p), nullptr);
    p = txPrms(0, 4);
    Arena::get().misalignRings = true;
    EXPECT_EQ(AnvlDma_openTxCh(&p), nullptr);
    Arena::get().misalignRings = false;
    EXPECT_EQ(AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.txChObjMemQ), ANVL_DMA_NUM_TX_CH_OBJS);
    EXPECT_EQ(AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ), ANVL_DMA_NUM_TDCQ_RING_MEMS - 1);
}

TEST_F(TxChannels, MorePacketsThanDescriptorsStayInTheLeftoverQueueInOrderBehindWhatItHeld)
{
    hostPort().setIngressStalled(true);
    AnvlDma_TxChHandle ch = openTx(txPrms(0, 4));
    ASSERT_NE(ch, nullptr);
    AnvlDma_PktInfo* earlier = pk.make(10, 60);
    AnvlDma_PktInfoQ leftover = queueOf({earlier});
    AnvlDma_PktInfoQ toCh = queueOf({pk.make(0, 60), pk.make(1, 60), pk.make(2, 60), pk.make(3, 60),
                                     pk.make(4, 60), pk.make(5, 60)});
    EXPECT_EQ(AnvlDma_submitTxReadyPackets(ch, &toCh, &leftover), ANVL_SOK);
    EXPECT_EQ(contents(leftover), (std::vector<AnvlDma_PktInfo*>{earlier, &pk.pkt[4], &pk.pkt[5]}));
    EXPECT_EQ(AnvlUtils_getQCount(&toCh), 0u);
    EXPECT_EQ(ch->txFreeDmaDescQ.count, 0u);

    AnvlDma_PktInfoQ empty = queueOf({});
    EXPECT_EQ(AnvlDma_submitTxReadyPackets(ch, &empty, &leftover), ANVL_SOK);
    EXPECT_EQ(AnvlUtils_getQCount(&leftover), 3u);
}

// An interrupt arriving at the k-th lock the task takes: `handler` runs, then the lock is taken.
// `disable` serves as the layer's lock hook (run) or the DMA instance's.
struct InterruptAtLock {
    static inline int countdown = 0, locks = 0;   // locks the task took before the handler ran
    static inline std::function<void()> handler;
    static inline AnvlDma_TxChHandle ch = nullptr;
    static inline AnvlDma_PktInfo* pkt = nullptr;
    static inline AnvlDma_PktInfoQ left;
    static inline int32_t status = ANVL_EFAIL;
    static uintptr_t disable()
    {
        if (countdown <= 0) return HwiP_disable();
        locks++;
        if (--countdown == 0) handler();
        return HwiP_disable();
    }
    static void submitOne()
    {
        AnvlDma_PktInfoQ q = queueOf({pkt});
        left = queueOf({});
        status = AnvlDma_submitTxReadyPackets(ch, &q, &left);
    }
    static void completion() { AnvlDma_txCqIsr(nullptr, FENN_EVENT_TYPE_RING, ch); }
    // Runs `task` with the interrupt at lock k (none when k is 0).
    template <class Task>
    static void run(int k, Task task)
    {
        AnvlOsal_Prms hooks;
        Anvl_initOsalPrms(&hooks);
        hooks.disableAllIntr = disable;
        countdown = k == 0 ? INT32_MAX : k;
        locks = 0;
        AnvlOsal_open(&hooks);
        task();
        Anvl_initOsalPrms(&hooks);
        AnvlOsal_open(&hooks);
    }
};

// A handler submitting to the same channel at each lock of a task's submit in turn: every
// packet goes out once or stays a leftover, the task's in their order, and no descriptor is lost.
TEST_F(TxChannels, AHandlerSubmittingToTheChannelAtAnyLockOfATasksSubmitLosesAndReordersNothing)
{
    InterruptAtLock::handler = InterruptAtLock::submitOne;
    // Round 0 has no interrupt and counts the locks of the submit.
    for (int k = 0, locks = 0; k <= locks; ++k) {
        hostPort().setIngressStalled(true);
        AnvlDma_TxChHandle ch = openTx(txPrms(0, 4));
        ASSERT_NE(ch, nullptr);
        InterruptAtLock::ch = ch;
        InterruptAtLock::pkt = pk.make(10, 60);
        InterruptAtLock::status = ANVL_EFAIL;
        AnvlDma_PktInfoQ toCh = queueOf({pk.make(0, 60), pk.make(1, 60), pk.make(2, 60), pk.make(3, 60),
                                         pk.make(4, 60), pk.make(5, 60)}),
                         leftover = queueOf({});
        int32_t status = ANVL_EFAIL;
        InterruptAtLock::run(k, [&] { status = AnvlDma_submitTxReadyPackets(ch, &toCh, &leftover); });
        if (k == 0) locks = InterruptAtLock::locks;
        ASSERT_EQ(status, ANVL_SOK) << k;
        const bool interrupted = k != 0;
        if (interrupted) ASSERT_EQ(InterruptAtLock::status, ANVL_SOK) << k;
        EXPECT_EQ(ch->txFreeDmaDescQ.count, 0u) << k;

        hostPort().setIngressStalled(false);
        std::vector<AnvlDma_PktInfo*> sent;
        waitFor([&] {
            AnvlDma_PktInfoQ done;
            EXPECT_EQ(AnvlDma_retrieveTxDonePackets(ch, &done), ANVL_SOK);
            for (AnvlDma_PktInfo* d : contents(done)) sent.push_back(d);
            return sent.size() == 4;
        });
        std::vector<AnvlDma_PktInfo*> tasks, all = sent;
        for (AnvlDma_PktInfo* p : sent)
            if (p != &pk.pkt[10]) tasks.push_back(p);
        for (AnvlDma_PktInfo* p : contents(leftover)) tasks.push_back(p), all.push_back(p);
        if (interrupted)
            for (AnvlDma_PktInfo* p : contents(InterruptAtLock::left)) all.push_back(p);
        std::vector<AnvlDma_PktInfo*> want;
        for (uint32_t i = 0; i < 6; ++i) want.push_back(&pk.pkt[i]);
        EXPECT_EQ(tasks, want) << "interrupt at lock " << k;
        EXPECT_EQ(all.size(), interrupted ? 7u : 6u) << k;
        EXPECT_EQ(std::count(all.begin(), all.end(), &pk.pkt[10]), interrupted ? 1 : 0) << k;
        AnvlDma_PktInfoQ fq, cq;
        ASSERT_EQ(AnvlDma_closeTxCh(ch, &fq, &cq), ANVL_SOK);
    }
}

// The completion handler at each lock of a retrieve in turn: what this retrieve and the next
// return together is every sent packet once, oldest first.
TEST_F(TxChannels, ACompletionAtAnyLockOfARetrieveKeepsThePacketsOnceAndInOrder)
{
    InterruptAtLock::handler = InterruptAtLock::completion;
    for (int k = 0, locks = 0; k <= locks; ++k) {
        AnvlDma_TxChHandle ch = openTx(txPrms(0, 4));
        ASSERT_NE(ch, nullptr);
        InterruptAtLock::ch = ch;
        const uint64_t before = hostPort().stats().framesFromHost;
        AnvlDma_PktInfoQ toCh = queueOf({pk.make(0, 60), pk.make(1, 60)}), leftover = queueOf({});
        ASSERT_EQ(AnvlDma_submitTxReadyPackets(ch, &toCh, &leftover), ANVL_SOK);
        waitFor([&] { return hostPort().stats().framesFromHost == before + 2; });
        InterruptAtLock::completion();   // the first two collected by the handler
        toCh = queueOf({pk.make(2, 60), pk.make(3, 60)});
        ASSERT_EQ(AnvlDma_submitTxReadyPackets(ch, &toCh, &leftover), ANVL_SOK);
        waitFor([&] { return hostPort().stats().framesFromHost == before + 4; });
        ASSERT_EQ(Osal_delay(1), 0);
        ASSERT_EQ(AnvlUtils_getQCount(&ch->cqIsrQ), 2u);   // and the other two still on the ring

        AnvlDma_PktInfoQ first, second;
        int32_t status = ANVL_EFAIL;
        InterruptAtLock::run(k, [&] { status = AnvlDma_retrieveTxDonePackets(ch, &first); });
        if (k == 0) locks = InterruptAtLock::locks;
        ASSERT_EQ(status, ANVL_SOK) << k;
        ASSERT_EQ(AnvlDma_retrieveTxDonePackets(ch, &second), ANVL_SOK) << k;
        std::vector<AnvlDma_PktInfo*> got = contents(first);
        for (AnvlDma_PktInfo* p : contents(second)) got.push_back(p);
        EXPECT_EQ(got, (std::vector<AnvlDma_PktInfo*>{&pk.pkt[0], &pk.pkt[1], &pk.pkt[2], &pk.pkt[3]}))
            << "interrupt at lock " << k;
        EXPECT_EQ(ch->txFreeDmaDescQ.count, 4u) << k;
        AnvlDma_PktInfoQ fq, cq;
        ASSERT_EQ(AnvlDma_closeTxCh(ch, &fq, &cq), ANVL_SOK);
    }
}

TEST_F(TxChannels, CloseReturnsUnsentAndSentButUnretrievedPackets)
{
    AnvlDma_TxChHandle ch = openTx(txPrms(0, 4));
    ASSERT_NE(ch, nullptr);
    AnvlDma_PktInfoQ leftover = queueOf({});
    AnvlDma_PktInfoQ toCh = queueOf({pk.make(0, 60), pk.make(1, 60)});
    ASSERT_EQ(AnvlDma_submitTxReadyPackets(ch, &toCh, &leftover), ANVL_SOK);
    waitFor([&] { return hostPort().stats().framesFromHost == 2; });
    hostPort().setIngressStalled(true);
    toCh = queueOf({pk.make(2, 60), pk.make(3, 60)});
    ASSERT_EQ(AnvlDma_submitTxReadyPackets(ch, &toCh, &leftover), ANVL_SOK);
    ASSERT_EQ(Osal_delay(1), 0);

    AnvlDma_PktInfoQ fq, cq;
    EXPECT_EQ(AnvlDma_closeTxCh(ch, &fq, &cq), ANVL_SOK);
    EXPECT_EQ(contents(fq), (std::vector<AnvlDma_PktInfo*>{&pk.pkt[2], &pk.pkt[3]}));
    EXPECT_EQ(contents(cq), (std::vector<AnvlDma_PktInfo*>{&pk.pkt[0], &pk.pkt[1]}));
    EXPECT_EQ(AnvlDma_closeTxCh(ch, &fq, &cq), ANVL_EFAIL);
}

// The hardware finishes the teardown only after the close has given up: the channel is then
// disabled, so a second teardown request would be refused; the retried close takes the
// teardown's message and releases everything.
TEST_F(TxChannels, AStuckTeardownFailsTheCloseBeforeAnythingIsReleasedAndARetryAfterItFinishesReleasesAll)
{
    const uint32_t pooledObjs = AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.txChObjMemQ);
    const uint32_t pooledRings = AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ);
    AnvlDma_TxChHandle ch = openTx(txPrms(7, 4));
    ASSERT_NE(ch, nullptr);
    vsoc::probe::dmaEngine().setTeardownStuck(true);
    AnvlDma_PktInfoQ fq, cq;
    EXPECT_NE(AnvlDma_closeTxCh(ch, &fq, &cq), ANVL_SOK);
    EXPECT_TRUE(ch->initFlag);
    EXPECT_EQ(Arena::get().ringFrees, 0);
    EXPECT_EQ(Arena::get().descFrees, 0);

    vsoc::probe::dmaEngine().setTeardownStuck(false);
    ASSERT_EQ(Osal_delay(1), 0);
    EXPECT_EQ(AnvlDma_closeTxCh(ch, &fq, &cq), ANVL_SOK);
    EXPECT_FALSE(ch->initFlag);
    EXPECT_EQ(Arena::get().descsHeld(), 0);
    EXPECT_EQ(Arena::get().ringsHeld(), 0);
    EXPECT_EQ(AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.txChObjMemQ), pooledObjs);
    EXPECT_EQ(AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ), pooledRings);
}

// The teardown completes but its message never reaches the teardown ring: the wait for it is
// bounded and the close reports a failed teardown; a second close releases the rest. The
// teardown ring's memory, where the message may still land late, never goes back to the pool:
// it is counted as withheld.
TEST_F(TxChannels, ATeardownMessageThatNeverComesFailsTheCloseAndKeepsItsRingOutOfThePool)
{
    const uint32_t pooled = AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ);
    const uint32_t withheld = gAnvlDmaMemMgrObj.tdCqRingMemsWithheld;
    AnvlDma_TxChHandle ch = openTx(txPrms(0, 4));
    ASSERT_NE(ch, nullptr);
    ASSERT_TRUE(vsoc::probe::dmaEngine().configureTxChannel(ch->fennChObj.txChNum, {}));
    AnvlDma_PktInfoQ fq, cq;
    EXPECT_EQ(AnvlDma_closeTxCh(ch, &fq, &cq), ANVL_EFAIL);
    EXPECT_EQ(AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ), pooled - 1);
    EXPECT_EQ(AnvlDma_closeTxCh(ch, &fq, &cq), ANVL_SOK);
    EXPECT_EQ(AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ), pooled - 1);
    EXPECT_EQ(gAnvlDmaMemMgrObj.tdCqRingMemsWithheld, withheld + 1);
}

// The message the first close missed comes later (here pushed onto the teardown ring as the
// engine would post it): the retried close takes it, and only then does the ring's memory go
// back to the pool.
TEST_F(TxChannels, ATeardownMessageThatComesLateIsTakenByTheRetryWhichGivesTheRingBack)
{
    const uint32_t pooled = AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ);
    const uint32_t withheld = gAnvlDmaMemMgrObj.tdCqRingMemsWithheld;
    AnvlDma_TxChHandle ch = openTx(txPrms(0, 4));
    ASSERT_NE(ch, nullptr);
    ASSERT_TRUE(vsoc::probe::dmaEngine().configureTxChannel(ch->fennChObj.txChNum, {}));
    AnvlDma_PktInfoQ fq, cq;
    EXPECT_EQ(AnvlDma_closeTxCh(ch, &fq, &cq), ANVL_EFAIL);
    constexpr uint64_t kTeardownDone = 1;   // indicator 1 in bits 3..0
    ASSERT_EQ(Fenn_ringQueueRaw(ch->tdCqRing, kTeardownDone | uint64_t{ch->fennChObj.txChNum} << 4), FENN_SOK);
    EXPECT_EQ(AnvlDma_closeTxCh(ch, &fq, &cq), ANVL_SOK);
    EXPECT_EQ(AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ), pooled);
    EXPECT_EQ(gAnvlDmaMemMgrObj.tdCqRingMemsWithheld, withheld);
}

using RxFlows = DmaLayer;

TEST_F(RxFlows, ASecondReceiveChannelCloseReleasesNothingAgain)
{
    EXPECT_EQ(AnvlDma_closeRxCh(dma), ANVL_SOK);
    const uint32_t pooled = AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ);
    EXPECT_EQ(pooled, ANVL_DMA_NUM_TDCQ_RING_MEMS);
    EXPECT_EQ(AnvlDma_closeRxCh(dma), ANVL_EFAIL);
    EXPECT_EQ(AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ), pooled);
    AnvlDma_Config cfg;
    AnvlDma_initParams(&cfg);
    ASSERT_EQ(AnvlDma_openRxCh(dma, &cfg.rxChInitPrms, kFlows), ANVL_SOK);
}

// The receive channel's teardown message never reaches its ring: the close fails and a second
// close releases the rest once; the teardown ring, where the message may still land late, stays
// out of the pool and is counted as withheld.
TEST_F(RxFlows, AReceiveTeardownMessageThatNeverComesFailsTheCloseAndKeepsItsRingOutOfThePool)
{
    const uint32_t pooled = AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ);
    const uint32_t withheld = gAnvlDmaMemMgrObj.tdCqRingMemsWithheld;
    ASSERT_TRUE(vsoc::probe::dmaEngine().configureRxChannel(dma->rxChObj.fennChObj.rxChNum, {}));
    EXPECT_EQ(AnvlDma_closeRxCh(dma), ANVL_EFAIL);
    EXPECT_EQ(AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ), pooled);
    EXPECT_EQ(AnvlDma_closeRxCh(dma), ANVL_SOK);
    EXPECT_EQ(AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ), pooled);
    EXPECT_EQ(gAnvlDmaMemMgrObj.tdCqRingMemsWithheld, withheld + 1);
    EXPECT_EQ(AnvlDma_closeRxCh(dma), ANVL_EFAIL);
    AnvlDma_Config cfg;
    AnvlDma_initParams(&cfg);
    ASSERT_EQ(AnvlDma_openRxCh(dma, &cfg.rxChInitPrms, kFlows), ANVL_SOK);
}

// A flow of four descriptors offered through a proxy thread, one element of its free ring taken
// by another descriptor (`foreign`, for packet 9) pushed by the driver's own thread.
class ProxyFlows : public DmaLayer {
protected:
    void openHoldingForeign()
    {
        AnvlDma_OpenRxFlowPrms p = flowPrms(0, 4);
        p.useProxy = true;
        flow = openFlow(p);
        ASSERT_NE(flow, nullptr);
        ASSERT_NE(flow->hFennProxy, nullptr);
        foreign = Arena::allocDesc(nullptr, ANVL_DMA_DESC_ALIGN);
        AnvlDma_dmaDescInit(foreign);
        foreign->pAppPktInfo = pk.make(9, 0);
        ASSERT_EQ(Fenn_ringQueueRaw(&flow->fqRingObj, reinterpret_cast<uintptr_t>(foreign)), FENN_SOK);
    }

    // Packets 0 to 3 offered: the fourth finds the ring full.
    void offerFourIntoThreeElements()
    {
        AnvlDma_PktInfoQ leftover = queueOf({});
        AnvlDma_PktInfoQ toFlow = queueOf({pk.make(0, 0), pk.make(1, 0), pk.make(2, 0), pk.make(3, 0)});
        EXPECT_EQ(AnvlDma_submitRxPackets(flow, &toFlow, &leftover), ANVL_EFAIL);
        EXPECT_EQ(contents(leftover), (std::vector<AnvlDma_PktInfo*>{&pk.pkt[3]}));
    }

    AnvlDma_RxFlowHandle flow = nullptr;
    AnvlDma_DmaDesc* foreign = nullptr;
};

TEST_F(ProxyFlows, AFullRingRefusesWithThePacketFirstAmongTheLeftovers)
{
    ASSERT_NO_FATAL_FAILURE(openHoldingForeign());
    offerFourIntoThreeElements();
    EXPECT_EQ(flow->rxReadyDmaDescQ.count, 1u);

    AnvlDma_PktInfoQ fq, cq;
    EXPECT_EQ(AnvlDma_closeRxFlow(flow, &fq, &cq), ANVL_SOK);
    EXPECT_EQ(contents(fq), (std::vector<AnvlDma_PktInfo*>{&pk.pkt[9], &pk.pkt[0], &pk.pkt[1], &pk.pkt[2]}));
    EXPECT_EQ(AnvlUtils_getQCount(&cq), 0u);
}

// Pushes through the flow's proxy count in the free ring's occupancy with the driver's own: the
// hardware is read only when the count says full, and a ring the engine took from takes again.
TEST_F(ProxyFlows, TheFreeRingIsReadOnlyWhenItsCountSaysFull)
{
    ASSERT_NO_FATAL_FAILURE(openHoldingForeign());
    auto& ra = vsoc::probe::ringAccelerator();
    const uint16_t ring = Fenn_ringGetNum(&flow->fqRingObj);
    const uint64_t reads = ra.occupancyReads(ring);
    offerFourIntoThreeElements();
    EXPECT_EQ(ra.occupancyReads(ring), reads + 1);   // the refusal's

    ASSERT_EQ(ra.pop(ring), std::optional<uint64_t>{reinterpret_cast<uintptr_t>(foreign)});
    Arena::freeDesc(nullptr, foreign);
    AnvlDma_PktInfoQ again = queueOf({&pk.pkt[3]});
    AnvlDma_PktInfoQ leftover = queueOf({});
    EXPECT_EQ(AnvlDma_submitRxPackets(flow, &again, &leftover), ANVL_SOK);
    EXPECT_EQ(AnvlUtils_getQCount(&leftover), 0u);
    EXPECT_EQ(ra.occupancyReads(ring), reads + 2);
    EXPECT_EQ(ra.occupancy(ring), 4u);

    AnvlDma_PktInfoQ fq, cq;
    EXPECT_EQ(AnvlDma_closeRxFlow(flow, &fq, &cq), ANVL_SOK);
    EXPECT_EQ(contents(fq), (std::vector<AnvlDma_PktInfo*>{&pk.pkt[0], &pk.pkt[1], &pk.pkt[2], &pk.pkt[3]}));
}

// With a translation that is not the identity, a pushed descriptor holds the physical address
// of its buffer and of its original buffer, whether submit bound them to one address or the
// caller of the raw push set them apart.
TEST_F(RxFlows, APushedDescriptorHoldsThePhysicalAddressesOfBothBufferFields)
{
    constexpr uint64_t kHigh = uint64_t{1} << 32;
    const auto translateWith = [](Anvl_VirtToPhyFxn v2p) {
        AnvlUtils_deInit();
        const AnvlUtils_Prms utils = {anvl_test::printCb, anvl_test::traceCb, v2p, nullptr};
        AnvlUtils_init(&utils);
    };
    AnvlDma_RxFlowHandle flow = openFlow(flowPrms(0, 4));
    ASSERT_NE(flow, nullptr);
    Fenn_RingHandle ring = &flow->fqRingObj;
    auto& ra = vsoc::probe::ringAccelerator();
    const auto pushed = [&]() -> AnvlDma_DmaDesc* {
        const std::optional<uint64_t> phys = ra.pop(Fenn_ringGetNum(ring));
        EXPECT_TRUE(phys.has_value() && (*phys & kHigh) != 0);
        return phys ? static_cast<AnvlDma_DmaDesc*>(AnvlUtils_phyToVirtFxn(*phys, nullptr)) : nullptr;
    };
    translateWith([](const void* v, void*) { return kHigh | reinterpret_cast<uintptr_t>(v); });

    AnvlDma_PktInfoQ toFlow = queueOf({pk.make(0, 0)}), leftover = queueOf({});
    ASSERT_EQ(AnvlDma_submitRxPackets(flow, &toFlow, &leftover), ANVL_SOK);
    AnvlDma_DmaDesc* bound = pushed();
    AnvlDma_DmaDesc* raw = AnvlDma_dmaDescDeque(&flow->rxReadyDmaDescQ);
    ASSERT_NE(raw, nullptr);
    raw->pAppPktInfo = pk.make(1, 0);
    raw->hpdDesc.hostDesc.bufPtr = reinterpret_cast<uintptr_t>(pk.buf[1]) + 64;
    raw->hpdDesc.hostDesc.orgBufPtr = reinterpret_cast<uintptr_t>(pk.buf[1]);
    EXPECT_EQ(AnvlDma_ringEnqueue(ring, raw, 64, false, ANVL_DMA_DIR_RX, nullptr), ANVL_SOK);
    EXPECT_EQ(pushed(), raw);
    translateWith(nullptr);

    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->hpdDesc.hostDesc.bufPtr, kHigh | reinterpret_cast<uintptr_t>(pk.buf[0]));
    EXPECT_EQ(bound->hpdDesc.hostDesc.orgBufPtr, kHigh | reinterpret_cast<uintptr_t>(pk.buf[0]));
    EXPECT_EQ(raw->hpdDesc.hostDesc.bufPtr, kHigh | (reinterpret_cast<uintptr_t>(pk.buf[1]) + 64));
    EXPECT_EQ(raw->hpdDesc.hostDesc.orgBufPtr, kHigh | reinterpret_cast<uintptr_t>(pk.buf[1]));
    // Both back on the ring by their own addresses, for the close to return.
    for (AnvlDma_DmaDesc* d : {bound, raw}) ASSERT_EQ(Fenn_ringQueueRaw(ring, reinterpret_cast<uintptr_t>(d)), FENN_SOK);
    AnvlDma_PktInfoQ fq, cq;
    EXPECT_EQ(AnvlDma_closeRxFlow(flow, &fq, &cq), ANVL_SOK);
    EXPECT_EQ(contents(fq), (std::vector<AnvlDma_PktInfo*>{&pk.pkt[0], &pk.pkt[1]}));
}

// With translations that are not the identity, a completed descriptor is found through the
// installed physical-to-virtual hook and its buffer fields are translated back through it.
TEST_F(RxFlows, APoppedDescriptorAndItsBufferAreTranslatedBackThroughTheInstalledHooks)
{
    constexpr uint64_t kHigh = uint64_t{1} << 32;
    static std::vector<uint64_t> seen;
    seen.clear();
    const auto translateWith = [](Anvl_VirtToPhyFxn v2p, Anvl_PhyToVirtFxn p2v) {
        AnvlUtils_deInit();
        const AnvlUtils_Prms utils = {anvl_test::printCb, anvl_test::traceCb, v2p, p2v};
        AnvlUtils_init(&utils);
    };
    AnvlDma_RxFlowHandle flow = openFlow(flowPrms(0, 4));
    ASSERT_NE(flow, nullptr);
    auto& ra = vsoc::probe::ringAccelerator();
    translateWith([](const void* v, void*) { return kHigh | reinterpret_cast<uintptr_t>(v); },
                  [](uint64_t p, void*) {
                      seen.push_back(p);
                      return reinterpret_cast<void*>(static_cast<uintptr_t>(p & ~kHigh));
                  });
    AnvlDma_PktInfoQ toFlow = queueOf({pk.make(0, 100)}), leftover = queueOf({});
    ASSERT_EQ(AnvlDma_submitRxPackets(flow, &toFlow, &leftover), ANVL_SOK);
    // The descriptor completes as the engine would complete it: off the free ring, onto the
    // completion ring by its physical address.
    const std::optional<uint64_t> phys = ra.pop(Fenn_ringGetNum(&flow->fqRingObj));
    ASSERT_TRUE(phys.has_value() && (*phys & kHigh) != 0);
    ASSERT_TRUE(ra.push(Fenn_ringGetNum(&flow->cqRingObj), *phys));
    AnvlDma_PktInfoQ got;
    EXPECT_EQ(AnvlDma_retrieveRxPackets(flow, &got), ANVL_SOK);
    translateWith(nullptr, nullptr);

    EXPECT_EQ(contents(got), (std::vector<AnvlDma_PktInfo*>{&pk.pkt[0]}));
    EXPECT_EQ(pk.pkt[0].userBufLen, 100u);
    const uint64_t bufPhys = kHigh | reinterpret_cast<uintptr_t>(pk.buf[0]);
    EXPECT_NE(std::find(seen.begin(), seen.end(), *phys), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), bufPhys), seen.end());
    const auto* desc = reinterpret_cast<const AnvlDma_DmaDesc*>(static_cast<uintptr_t>(*phys & ~kHigh));
    EXPECT_EQ(desc->hpdDesc.hostDesc.bufPtr, reinterpret_cast<uintptr_t>(pk.buf[0]));
    EXPECT_EQ(desc->hpdDesc.hostDesc.orgBufPtr, reinterpret_cast<uintptr_t>(pk.buf[0]));
    AnvlDma_PktInfoQ fq, cq;
    EXPECT_EQ(AnvlDma_closeRxFlow(flow, &fq, &cq), ANVL_SOK);
}

TEST_F(RxFlows, ANinthFlowFailsAndAFlowIndexOutsideTheRangeIsRefused)
{
    EXPECT_EQ(openFlow(flowPrms(kFlows, 2)), nullptr);
    EXPECT_NE(anvl_test::traced.find("Invalid flow id for ANVL RX flow open"), std::string::npos);
    for (uint32_t i = 0; i < kFlows; ++i) ASSERT_NE(openFlow(flowPrms(i, 2)), nullptr) << i;
    anvl_test::traced.clear();
    AnvlDma_OpenRxFlowPrms p = flowPrms(0, 2);
    EXPECT_EQ(AnvlDma_openRxFlow(&p), nullptr);
    EXPECT_NE(anvl_test::traced.find("Memory allocation for Rx flow object failed"), std::string::npos);
}

TEST_F(RxFlows, EnablingTheEventOfAFlowWithoutOneIsRefused)
{
    AnvlDma_RxFlowHandle flow = openFlow(flowPrms(0, 2));
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(AnvlDma_enableRxEvent(flow), ANVL_EBADARGS);
    EXPECT_EQ(AnvlDma_disableRxEvent(nullptr), ANVL_EBADARGS);
}

TEST_F(RxFlows, ACompletionHandlerThatCannotDrainCountsInsteadOfAsserting)
{
    AnvlDma_RxFlowObj broken = {};
    AnvlDma_rxCqIsr(nullptr, FENN_EVENT_TYPE_RING, &broken);
    EXPECT_EQ(gAnvlDmaStats.isrDrainErrors, 1u);
    EXPECT_EQ(AnvlUtils_getQCount(&broken.cqIsrQ), 0u);
    // A channel without a completion ring, and a drain given none.
    AnvlDma_TxChObj noRing = {};
    AnvlDma_txCqIsr(nullptr, FENN_EVENT_TYPE_RING, &noRing);
    EXPECT_EQ(gAnvlDmaStats.isrDrainErrors, 2u);
    AnvlDma_PktInfoQ q = queueOf({});
    AnvlDma_DmaDescQ descs;
    AnvlDma_dmaDescQInit(&descs);
    EXPECT_EQ(AnvlDma_retrievePkts(nullptr, &q, &descs, false, ANVL_DMA_DIR_RX), ANVL_EFAIL);
    EXPECT_EQ(AnvlUtils_getQCount(&q), 0u);
}

TEST(ReservedFlows, EachSwitchTypeHasItsOwnRingPairOverSharedPoolsAndASecondOneIsRefused)
{
    anvl_test::installDriverUtilities();
    AnvlDma_Config cfg;
    AnvlDma_initParams(&cfg);
    cfg.hFennDrv = driver();
    AnvlDma_Handle h[ANVL_NUM_TYPES];
    AnvlDma_RxFlowHandle rsvd[ANVL_NUM_TYPES];
    for (uint32_t t = 0; t < ANVL_NUM_TYPES; ++t) {
        // The second type's open leaves the shared pools as the first type's flow left them.
        const uint32_t freeFlowObjs = AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.rxFlowObjMemQ);
        h[t] = AnvlDma_open(static_cast<Anvl_Type>(t), &cfg);
        ASSERT_NE(h[t], nullptr);
        if (t != 0) EXPECT_EQ(AnvlUtils_getQCount(&gAnvlDmaMemMgrObj.rxFlowObjMemQ), freeFlowObjs);
        ASSERT_EQ(AnvlDma_openRxCh(h[t], &cfg.rxChInitPrms, 2), ANVL_SOK);
        const AnvlDma_RsvdRxFlowPrms p = {cfg.hFennDrv, AnvlDma_getRxChFlowStartIdx(h[t]), 1};
        rsvd[t] = AnvlDma_openRxRsvdFlow(&p);
        ASSERT_NE(rsvd[t], nullptr);
    }
    EXPECT_NE(Fenn_ringGetMemPtr(&rsvd[ANVL_2G]->fqRingObj), Fenn_ringGetMemPtr(&rsvd[ANVL_9G]->fqRingObj));
    EXPECT_NE(Fenn_ringGetMemPtr(&rsvd[ANVL_2G]->cqRingObj), Fenn_ringGetMemPtr(&rsvd[ANVL_9G]->cqRingObj));
    const AnvlDma_RsvdRxFlowPrms again = {cfg.hFennDrv, AnvlDma_getRxChFlowStartIdx(h[ANVL_9G]), 0};
    EXPECT_EQ(AnvlDma_openRxRsvdFlow(&again), nullptr);
    for (uint32_t t = 0; t < ANVL_NUM_TYPES; ++t) {
        EXPECT_EQ(AnvlDma_closeRxRsvdFlow(rsvd[t]), ANVL_SOK);
        EXPECT_EQ(AnvlDma_closeRxCh(h[t]), ANVL_SOK);
        EXPECT_EQ(AnvlDma_close(h[t]), ANVL_SOK);
    }
}

// The whole road: transmit channel, host port, receive flow.
class HostPortPath : public DmaLayer {
protected:
    static constexpr uint32_t kThread = 2;
    static constexpr uint32_t kChecksum = 0x00190000;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DmaLayer::SetUp());
        loop.setThread(kThread);
        tx = openTx(txPrms(0, 8));
        ASSERT_NE(tx, nullptr);
    }

    AnvlDma_RxFlowHandle openOfferedFlow(AnvlDma_OpenRxFlowPrms p, uint32_t buffers, uint32_t bufBytes = 1536)
    {
        AnvlDma_RxFlowHandle flow = openFlow(p);
        if (flow == nullptr) return nullptr;
        AnvlDma_PktInfoQ offer = queueOf({}), leftover = queueOf({});
        for (uint32_t i = 0; i < buffers; ++i) AnvlUtils_enQ(&offer, &pk.make(32 + i, bufBytes, bufBytes)->node);
        EXPECT_EQ(AnvlDma_submitRxPackets(flow, &offer, &leftover), ANVL_SOK);
        EXPECT_EQ(AnvlUtils_getQCount(&leftover), 0u);
        return flow;
    }

    // A flow offered `buffers` buffers, its event off, with `frames` sent frames on its ring;
    // `before` is the host port's count of frames to the host before them.
    AnvlDma_RxFlowHandle flowHoldingFrames(AnvlDma_OpenRxFlowPrms p, uint32_t buffers, uint32_t frames, uint64_t* before)
    {
        AnvlDma_RxFlowHandle flow = openOfferedFlow(p, buffers);
        if (flow == nullptr || AnvlDma_disableRxEvent(flow) != FENN_SOK) return nullptr;
        *before = hostPort().stats().framesToHost;
        for (uint32_t i = 0; i < frames; ++i) EXPECT_NO_FATAL_FAILURE(send(i, 60 + i));
        waitFor([&] { return hostPort().stats().framesToHost == *before + frames; });
        EXPECT_EQ(Osal_delay(1), 0);
        return flow;
    }

    void send(uint32_t i, uint32_t length)
    {
        AnvlDma_PktInfo* p = pk.make(i, length);
        for (uint32_t b = 0; b < length; ++b) pk.buf[i][b] = static_cast<uint8_t>(i + b);
        p->chkSumInfo = kChecksum;
        AnvlDma_PktInfoQ q = queueOf({p}), leftover = queueOf({});
        ASSERT_EQ(AnvlDma_submitTxReadyPackets(tx, &q, &leftover), ANVL_SOK);
        ASSERT_EQ(AnvlUtils_getQCount(&leftover), 0u);
    }

    // What the flow has received once something arrived (or ten ticks passed).
    static AnvlDma_PktInfoQ awaitReceived(AnvlDma_RxFlowHandle flow)
    {
        AnvlDma_PktInfoQ got = queueOf({});
        waitFor([&] {
            AnvlDma_PktInfoQ more;
            EXPECT_EQ(AnvlDma_retrieveRxPackets(flow, &more), ANVL_SOK);
            AnvlUtils_appendQ(&got, &more);
            return AnvlUtils_getQCount(&got) != 0;
        });
        return got;
    }

    vsoc::HostPortLoopback loop{hostPort()};
    AnvlDma_TxChHandle tx = nullptr;
};

TEST_F(HostPortPath, ASixtyByteFrameComesBackOnTheFlowWithItsLengthsAndChecksumWord)
{
    AnvlDma_RxFlowHandle flow = openOfferedFlow(flowPrms(kThread, 4), 2);
    ASSERT_NE(flow, nullptr);
    send(0, 60);
    AnvlDma_PktInfoQ got = awaitReceived(flow);
    ASSERT_EQ(AnvlUtils_getQCount(&got), 1u);
    AnvlDma_PktInfo* r = contents(got)[0];
    EXPECT_EQ(r->userBufLen, 60u);
    EXPECT_EQ(r->orgBufLen, 1536u);
    EXPECT_EQ(r->chkSumInfo, kChecksum);
    EXPECT_EQ(std::memcmp(r->bufPtr, pk.buf[0], 60), 0);

    AnvlDma_PktInfoQ done;
    EXPECT_EQ(AnvlDma_retrieveTxDonePackets(tx, &done), ANVL_SOK);
    EXPECT_EQ(contents(done), (std::vector<AnvlDma_PktInfo*>{&pk.pkt[0]}));
    EXPECT_EQ(done.pHead != nullptr ? pk.pkt[0].userBufLen : 0u, 60u);
}

// The MTU goes to the engine in whole 32-byte units (1518 bytes: 47 units); a frame of the MTU
// is taken, one of the next whole unit (1536 bytes: 48 units) dropped.
TEST_F(HostPortPath, AFlowTakesItsMtuAndDropsAFrameOfTheNextWholeUnit)
{
    AnvlDma_RxFlowHandle flow = openOfferedFlow(flowPrms(kThread, 4, 1518), 2, kBufBytes);
    ASSERT_NE(flow, nullptr);
    const uint64_t droppedBefore = vsoc::probe::dmaEngine().stats().rxDropped;
    send(0, 1536);
    send(1, 1518);
    AnvlDma_PktInfoQ got = awaitReceived(flow);
    ASSERT_EQ(AnvlUtils_getQCount(&got), 1u);
    EXPECT_EQ(contents(got)[0]->userBufLen, 1518u);
    EXPECT_EQ(vsoc::probe::dmaEngine().stats().rxDropped - droppedBefore, 1u);
}

// A buffer offered to the flow is invalidated over what the engine may write into it: the
// largest frame the flow takes (1518 bytes, 47 whole units: up to 1535 bytes), not the rest of
// a larger buffer.
TEST_F(HostPortPath, AnOfferedBufferIsInvalidatedOverTheLargestFrameTheFlowTakes)
{
    AnvlDma_RxFlowHandle flow = openOfferedFlow(flowPrms(kThread, 4, 1518), 0, kBufBytes);
    ASSERT_NE(flow, nullptr);
    auto& log = vsoc::Soc::get().cpu.cacheOps;
    log.clear();
    AnvlDma_PktInfo* p = pk.make(32, kBufBytes, kBufBytes);
    const auto start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p->bufPtr));
    AnvlDma_PktInfoQ offer = queueOf({p}), leftover = queueOf({});
    ASSERT_EQ(AnvlDma_submitRxPackets(flow, &offer, &leftover), ANVL_SOK);
    std::vector<uint32_t> lines;
    for (const auto& o : log)
        if (o.op == VSOC_DCIMVAC && o.operand >= start && o.operand < start + kBufBytes) lines.push_back(o.operand - start);
    ASSERT_EQ(lines.size(), 48u);
    EXPECT_EQ(lines.front(), 0u);
    EXPECT_EQ(lines.back(), 1504u);
}

// Flows of different MTUs taking the same buffer in turn, its bytes dirtied by the CPU before
// each offer: the largest frame each flow takes (its MTU's last whole 32-byte unit) is
// invalidated over and arrives whole; one byte more goes to the drop ring. Offered by the plain
// submit instead, the buffer is invalidated whole.
TEST_F(HostPortPath, TheLargestFrameOfEachFlowArrivesWholeInABufferInvalidatedOverIt)
{
    constexpr uint32_t kRx = 32, kLine = 32;
    auto& log = vsoc::Soc::get().cpu.cacheOps;
    const auto invalidatedUpTo = [&](const uint8_t* buf) {   // bytes from the start, whole lines
        const auto start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buf));
        uint32_t upTo = 0;
        for (const auto& o : log)
            if (o.op == VSOC_DCIMVAC && o.operand >= start && o.operand < start + kBufBytes && o.operand - start == upTo)
                upTo += kLine;
        return upTo;
    };
    for (uint32_t mtu : {64u, 1518u, 1536u, 2000u}) {
        SCOPED_TRACE(mtu);
        const uint32_t largest = mtu / 32 * 32 + 31;
        AnvlDma_RxFlowHandle flow = openOfferedFlow(flowPrms(kThread, 4, mtu), 0, kBufBytes);
        ASSERT_NE(flow, nullptr);
        std::memset(pk.buf[kRx], 0xEE, kBufBytes);
        log.clear();
        AnvlDma_PktInfoQ offer = queueOf({pk.make(kRx, kBufBytes)}), leftover = queueOf({});
        ASSERT_EQ(AnvlDma_submitRxPackets(flow, &offer, &leftover), ANVL_SOK);
        EXPECT_EQ(invalidatedUpTo(pk.buf[kRx]), largest + 1);
        const uint64_t droppedBefore = vsoc::probe::dmaEngine().stats().rxDropped;
        send(0, largest + 1);
        send(1, largest);
        AnvlDma_PktInfoQ got = awaitReceived(flow);
        ASSERT_EQ(contents(got), (std::vector<AnvlDma_PktInfo*>{&pk.pkt[kRx]}));
        EXPECT_EQ(pk.pkt[kRx].userBufLen, largest);
        EXPECT_EQ(std::memcmp(pk.buf[kRx], pk.buf[1], largest), 0);
        EXPECT_EQ(vsoc::probe::dmaEngine().stats().rxDropped - droppedBefore, 1u);

        log.clear();
        offer = queueOf({pk.make(kRx, kBufBytes)});
        ASSERT_EQ(AnvlDma_submitPkts(&flow->fqRingObj, &offer, &flow->rxReadyDmaDescQ, false, ANVL_DMA_DIR_RX,
                                     flow->hFennProxy),
                  ANVL_SOK);
        EXPECT_EQ(invalidatedUpTo(pk.buf[kRx]), kBufBytes);
        AnvlDma_PktInfoQ fq, cq;
        ASSERT_EQ(AnvlDma_closeRxFlow(flow, &fq, &cq), ANVL_SOK);
    }
}

TEST_F(HostPortPath, ACompletionLongerThanItsBufferIsDroppedCountedAndItsBufferOfferedAgain)
{
    AnvlDma_RxFlowHandle flow = openOfferedFlow(flowPrms(kThread, 4), 0);
    ASSERT_NE(flow, nullptr);
    // The hardware is told of a larger buffer than the owner gave: it reports 100 bytes into
    // a record of 64.
    AnvlDma_PktInfo* small = pk.make(40, 64, 64);
    AnvlDma_PktInfoQ offer = queueOf({small}), leftover = queueOf({});
    ASSERT_EQ(AnvlDma_submitRxPackets(flow, &offer, &leftover), ANVL_SOK);
    for (AnvlDma_DmaDesc& desc : Arena::get().descs)
        if (desc.pAppPktInfo == small) desc.hpdDesc.hostDesc.orgBufLen = kBufBytes;
    send(0, 100);
    waitFor([&] { return hostPort().stats().framesToHost == 1; });
    ASSERT_EQ(Osal_delay(1), 0);
    AnvlDma_PktInfoQ got;
    EXPECT_EQ(AnvlDma_retrieveRxPackets(flow, &got), ANVL_SOK);
    EXPECT_EQ(AnvlUtils_getQCount(&got), 0u);
    EXPECT_EQ(gAnvlDmaStats.rxOverlongDrops, 1u);

    // Its buffer is back on the free ring and takes the next frame that fits.
    send(1, 60);
    got = awaitReceived(flow);
    EXPECT_EQ(contents(got), (std::vector<AnvlDma_PktInfo*>{small}));
    EXPECT_EQ(small->userBufLen, 60u);
}

TEST_F(HostPortPath, AFrameForAFlowWithoutBuffersIsDroppedAndHoldsNothingBehindIt)
{
    AnvlDma_RxFlowHandle empty = openOfferedFlow(flowPrms(kThread, 4), 0);
    AnvlDma_RxFlowHandle other = openOfferedFlow(flowPrms(kThread + 1, 4), 1);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(other, nullptr);
    const uint64_t droppedBefore = vsoc::probe::dmaEngine().stats().rxDropped;
    send(0, 60);
    waitFor([&] { return hostPort().stats().framesToHost == 1; });
    loop.setThread(kThread + 1);
    send(1, 61);
    AnvlDma_PktInfoQ got = awaitReceived(other);
    ASSERT_EQ(AnvlUtils_getQCount(&got), 1u);
    EXPECT_EQ(contents(got)[0]->userBufLen, 61u);
    EXPECT_EQ(vsoc::probe::dmaEngine().stats().rxDropped - droppedBefore, 1u);
}

TEST_F(HostPortPath, AThreadBeyondTheHostPortsIsDroppedAndCounted)
{
    const uint8_t frame[60] = {};
    EXPECT_FALSE(hostPort().frameToHost(frame, vsoc::HostPortDma::kThreads, 0));
    EXPECT_EQ(hostPort().stats().egressDropped, 1u);
    EXPECT_EQ(hostPort().stats().framesToHost, 0u);
}

struct Notified {
    static inline int calls = 0;
    static void cb(void*) { calls++; }
};

TEST_F(HostPortPath, PacketsTheHandlerCollectedComeBeforeThoseStillOnTheRing)
{
    Notified::calls = 0;
    AnvlDma_OpenRxFlowPrms p = flowPrms(kThread, 4);
    p.notifyCb = Notified::cb;
    AnvlDma_RxFlowHandle flow = openOfferedFlow(p, 2);
    ASSERT_NE(flow, nullptr);
    ASSERT_TRUE(flow->evtInitFlag);
    ASSERT_EQ(AnvlDma_enableRxEvent(flow), FENN_SOK);
    send(0, 60);
    waitFor([&] { return Notified::calls != 0; });
    ASSERT_EQ(Notified::calls, 1);
    ASSERT_EQ(AnvlDma_disableRxEvent(flow), FENN_SOK);
    send(1, 61);
    waitFor([&] { return hostPort().stats().framesToHost == 2; });
    ASSERT_EQ(Osal_delay(1), 0);

    AnvlDma_PktInfoQ got;
    EXPECT_EQ(AnvlDma_retrieveRxPackets(flow, &got), ANVL_SOK);
    const auto r = contents(got);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->userBufLen, 60u);
    EXPECT_EQ(r[1]->userBufLen, 61u);
    EXPECT_EQ(Notified::calls, 1);
}

// The receive flow's completion handler drains its ring while a receiver task (above the
// runner) takes what arrived and offers the buffers again, and the runner sends and takes back
// what was sent: each can cut into the other's submit or retrieve. Every frame arrives once and
// whole, and every descriptor comes back to its free list.
struct Concurrent {
    static constexpr uint32_t kFrames = 300, kTxPkts = 8, kRxFirst = 40, kRxPkts = 8, kRxBufBytes = 1536;
    static inline AnvlDma_RxFlowHandle flow = nullptr;
    static inline Packets* pk = nullptr;
    static inline uint32_t received = 0, faults = 0;
    static inline uint8_t seen[kFrames] = {};

    static uint32_t lengthOf(uint32_t seq) { return 60 + seq * 7 % 1400; }
    static uint8_t byteOf(uint32_t seq, uint32_t b) { return b < 2 ? uint8_t(seq >> 8 * b) : uint8_t(seq * 13 + b); }
    static AnvlDma_PktInfo* offerable(uint32_t i) { return pk->make(i, kRxBufBytes, kRxBufBytes); }

    static void receiver(qel_UArg, qel_UArg)
    {
        while (received < kFrames) {
            AnvlDma_PktInfoQ got, offer = queueOf({}), leftover = queueOf({});
            if (AnvlDma_retrieveRxPackets(flow, &got) != ANVL_SOK) faults++;
            if (AnvlUtils_getQCount(&got) == 0) {
                (void)Osal_delay(1);
                continue;
            }
            for (AnvlDma_PktInfo* r : contents(got)) {
                const auto* b = static_cast<const uint8_t*>(r->bufPtr);
                const uint32_t seq = r->userBufLen >= 2 ? b[0] | uint32_t{b[1]} << 8 : kFrames;
                bool whole = seq < kFrames && r->userBufLen == lengthOf(seq);
                for (uint32_t i = 0; whole && i < r->userBufLen; ++i) whole = b[i] == byteOf(seq, i);
                if (whole) seen[seq]++;
                else faults++;
                received++;
                AnvlUtils_enQ(&offer, &offerable(static_cast<uint32_t>(r - pk->pkt))->node);
            }
            if (AnvlDma_submitRxPackets(flow, &offer, &leftover) != ANVL_SOK || AnvlUtils_getQCount(&leftover) != 0)
                faults++;
        }
        korvo_testing::block_self();
    }
};

TEST_F(HostPortPath, HandlersAndTwoTasksWorkingTheSameRingsAtOnceLoseAndDoubleNothing)
{
    using C = Concurrent;
    C::pk = &pk;
    C::received = C::faults = 0;
    std::memset(C::seen, 0, sizeof C::seen);
    Notified::calls = 0;
    AnvlDma_OpenRxFlowPrms fp = flowPrms(kThread, C::kRxPkts);
    fp.notifyCb = Notified::cb;
    C::flow = openOfferedFlow(fp, 0);
    ASSERT_NE(C::flow, nullptr);
    AnvlDma_PktInfoQ offer = queueOf({}), leftover = queueOf({});
    for (uint32_t i = 0; i < C::kRxPkts; ++i) AnvlUtils_enQ(&offer, &C::offerable(C::kRxFirst + i)->node);
    ASSERT_EQ(AnvlDma_submitRxPackets(C::flow, &offer, &leftover), ANVL_SOK);
    ASSERT_EQ(AnvlDma_enableRxEvent(C::flow), FENN_SOK);
    const uint32_t txDescs = tx->txFreeDmaDescQ.count;
    zel_korvo_knl_Task_Handle receiver = korvo_testing::start_task(2, C::receiver);

    std::vector<AnvlDma_PktInfo*> idle;
    for (uint32_t i = 0; i < C::kTxPkts; ++i) idle.push_back(&pk.pkt[i]);
    const auto takeBackSent = [&] {
        AnvlDma_PktInfoQ done;
        EXPECT_EQ(AnvlDma_retrieveTxDonePackets(tx, &done), ANVL_SOK);
        for (AnvlDma_PktInfo* d : contents(done)) idle.push_back(d);
    };
    for (uint32_t seq = 0, spins = 0; seq < C::kFrames && spins < 1000000; ++spins) {
        takeBackSent();
        if (seq - C::received >= C::kRxPkts) {   // the receiver's buffers all taken: let it run
            ASSERT_EQ(Osal_delay(1), 0);
            continue;
        }
        if (idle.empty()) continue;   // poll until something sent comes back
        AnvlDma_PktInfo* p = idle.back();
        idle.pop_back();
        const auto i = static_cast<uint32_t>(p - pk.pkt);
        for (uint32_t b = 0; b < C::lengthOf(seq); ++b) pk.buf[i][b] = C::byteOf(seq, b);
        pk.make(i, C::lengthOf(seq));
        AnvlDma_PktInfoQ q = queueOf({p}), left = queueOf({});
        ASSERT_EQ(AnvlDma_submitTxReadyPackets(tx, &q, &left), ANVL_SOK);
        ASSERT_EQ(AnvlUtils_getQCount(&left), 0u);
        ++seq;
    }
    for (int tick = 0; tick < 100 && (C::received < C::kFrames || idle.size() < C::kTxPkts); ++tick) {
        ASSERT_EQ(Osal_delay(1), 0);
        takeBackSent();
    }
    EXPECT_EQ(C::received, C::kFrames);
    EXPECT_EQ(C::faults, 0u);
    for (uint32_t seq = 0; seq < C::kFrames; ++seq) EXPECT_EQ(C::seen[seq], 1u) << "frame " << seq;
    EXPECT_GT(Notified::calls, 0);
    EXPECT_EQ(idle.size(), C::kTxPkts);
    EXPECT_EQ(tx->txFreeDmaDescQ.count, txDescs);
    EXPECT_EQ(C::flow->rxReadyDmaDescQ.count, 0u);   // all buffers offered again
    EXPECT_EQ(AnvlDma_disableRxEvent(C::flow), FENN_SOK);
    EXPECT_EQ(zel_korvo_knl_Task_getMode__E(receiver), zel_korvo_knl_Task_Mode_BLOCKED);
}

// A ring error part way through a retrieve: what was taken before it comes back with the error,
// the rest with the next retrieve, every buffer once and oldest first, every descriptor free.
TEST_F(HostPortPath, ARingErrorMidDrainHandsBackWhatWasTakenWithTheError)
{
    AnvlDma_RxFlowHandle flow = openOfferedFlow(flowPrms(kThread, 4), 3);
    ASSERT_NE(flow, nullptr);
    for (uint32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(send(i, 60 + i));
    waitFor([&] { return hostPort().stats().framesToHost == 3; });
    ASSERT_EQ(Osal_delay(1), 0);

    struct Case {
        const char* name;
        Fenn_RingHandle ring;
        int32_t (*retrieve)(void* obj, AnvlDma_PktInfoQ* q);
        void* obj;
        const AnvlDma_DmaDescQ* freeDescs;
        std::vector<AnvlDma_PktInfo*> want;
    };
    const Case cases[] = {
        {"receive flow", &flow->cqRingObj,
         [](void* o, AnvlDma_PktInfoQ* q) { return AnvlDma_retrieveRxPackets(static_cast<AnvlDma_RxFlowHandle>(o), q); },
         flow, &flow->rxReadyDmaDescQ, {&pk.pkt[32], &pk.pkt[33], &pk.pkt[34]}},
        {"transmit channel", tx->cqRing,
         [](void* o, AnvlDma_PktInfoQ* q) { return AnvlDma_retrieveTxDonePackets(static_cast<AnvlDma_TxChHandle>(o), q); },
         tx, &tx->txFreeDmaDescQ, {&pk.pkt[0], &pk.pkt[1], &pk.pkt[2]}},
    };
    const auto hook = drv->initPrms.osalPrms.disableAllIntr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t freeBefore = c.freeDescs->count;
        RingFailsMidDrain::ring = c.ring;
        drv->initPrms.osalPrms.disableAllIntr = RingFailsMidDrain::disable;
        AnvlDma_PktInfoQ first, second;
        const int32_t status = c.retrieve(c.obj, &first);
        drv->initPrms.osalPrms.disableAllIntr = hook;
        c.ring->ringInitDone = FENN_INIT_DONE;
        EXPECT_EQ(status, FENN_EBADARGS);
        EXPECT_EQ(contents(first), std::vector<AnvlDma_PktInfo*>{c.want[0]});
        ASSERT_EQ(c.retrieve(c.obj, &second), ANVL_SOK);
        std::vector<AnvlDma_PktInfo*> got = contents(first);
        for (AnvlDma_PktInfo* p : contents(second)) got.push_back(p);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(c.freeDescs->count, freeBefore + 3);
    }
}

// A frame arriving while the flow's ring is drained, at a pop of a retrieve (the frame sent,
// its event let through once it is on the ring, or only after the retrieve as a polling owner
// would) or of the completion handler (the engine's delivery made at once): the handler that
// runs for it takes it, so nothing waits on the ring once the handlers have run, and every
// frame comes back once and in order. The instance's lock hook counts the ring pops.
TEST_F(HostPortPath, AFrameArrivingDuringADrainIsTakenByTheHandlerThatRunsForIt)
{
    Notified::calls = 0;
    AnvlDma_OpenRxFlowPrms p = flowPrms(kThread, 4);
    p.notifyCb = Notified::cb;
    const auto hook = drv->initPrms.osalPrms.disableAllIntr;
    auto& ra = vsoc::probe::ringAccelerator();
    enum Drainer { kRetrieve, kPollingRetrieve, kHandler };
    const char* const names[] = {"retrieve", "polling retrieve", "handler"};
    for (const Drainer drainer : {kRetrieve, kPollingRetrieve, kHandler}) {
        const bool inHandler = drainer == kHandler;
        // Round 0 has no arrival and counts the pops of the drain.
        for (int k = 0, pops = 0; k <= pops; ++k) {
            SCOPED_TRACE(std::string(names[drainer]) + " pop " + std::to_string(k));
            uint64_t before = 0;
            AnvlDma_RxFlowHandle flow = flowHoldingFrames(p, 3, 2, &before);
            ASSERT_NE(flow, nullptr);
            const auto sendThird = [&] {
                send(2, 62);
                waitFor([&] { return hostPort().stats().framesToHost == before + 3; });
                EXPECT_EQ(Osal_delay(1), 0);
            };
            const auto deliverThird = [&] {
                const std::optional<uint64_t> addr = ra.pop(Fenn_ringGetNum(&flow->fqRingObj));
                ASSERT_TRUE(addr.has_value());
                OKU_FennpVosk5HMPD& h = static_cast<AnvlDma_DmaDesc*>(AnvlUtils_phyToVirtFxn(*addr, nullptr))->hpdDesc.hostDesc;
                h.bufInfo1 = AnvlDma_hpdFieldSet(h.bufInfo1, ANVLDMA_HPD_PKT_LEN, 62);
                h.bufPtr = h.orgBufPtr;
                EXPECT_TRUE(ra.push(Fenn_ringGetNum(&flow->cqRingObj), *addr));
            };
            const auto letEventsThrough = [&] {
                EXPECT_EQ(AnvlDma_enableRxEvent(flow), FENN_SOK);
                EXPECT_EQ(Osal_delay(1), 0);
            };
            InterruptAtLock::handler = [&] {
                if (inHandler) return deliverThird();
                sendThird();
                if (drainer == kRetrieve) letEventsThrough();
            };
            InterruptAtLock::countdown = k == 0 ? INT32_MAX : k;
            InterruptAtLock::locks = 0;
            drv->initPrms.osalPrms.disableAllIntr = InterruptAtLock::disable;
            AnvlDma_PktInfoQ first = queueOf({}), second;
            if (inHandler)
                letEventsThrough();
            else
                EXPECT_EQ(AnvlDma_retrieveRxPackets(flow, &first), ANVL_SOK);
            drv->initPrms.osalPrms.disableAllIntr = hook;
            InterruptAtLock::countdown = 0;
            if (k == 0) {
                pops = InterruptAtLock::locks;
                sendThird();
            }
            if (k == 0 || drainer == kPollingRetrieve) letEventsThrough();
            ASSERT_EQ(Osal_delay(1), 0);
            EXPECT_EQ(ra.occupancy(Fenn_ringGetNum(&flow->cqRingObj)), 0u);
            ASSERT_EQ(AnvlDma_retrieveRxPackets(flow, &second), ANVL_SOK);
            std::vector<AnvlDma_PktInfo*> got = contents(first);
            for (AnvlDma_PktInfo* r : contents(second)) got.push_back(r);
            EXPECT_EQ(got, (std::vector<AnvlDma_PktInfo*>{&pk.pkt[32], &pk.pkt[33], &pk.pkt[34]}));
            EXPECT_EQ(pk.pkt[34].userBufLen, 62u);
            EXPECT_EQ(flow->rxReadyDmaDescQ.count, 4u);
            AnvlDma_PktInfoQ done = queueOf({}), fq, cq;
            waitFor([&] {
                AnvlDma_PktInfoQ more;
                EXPECT_EQ(AnvlDma_retrieveTxDonePackets(tx, &more), ANVL_SOK);
                AnvlUtils_appendQ(&done, &more);
                return AnvlUtils_getQCount(&done) == (inHandler && k != 0 ? 2u : 3u);
            });
            ASSERT_EQ(AnvlDma_closeRxFlow(flow, &fq, &cq), ANVL_SOK);
        }
    }
    EXPECT_GT(Notified::calls, 0);
}

// An interrupt taken where the running code has interrupts on: at the k-th lock hook call that
// finds them on, `handler` runs first. Installed as both the layer's and the DMA instance's lock
// hook, so a lock taken inside another is no place for it, as on the core.
struct InterruptWhereUnmasked {
    static inline int countdown = 0, places = 0;
    static inline std::function<void()> handler;
    static uintptr_t disable()
    {
        const uintptr_t key = HwiP_disable();
        if ((key & VSOC_CPSR_I) != 0 || countdown <= 0) return key;
        places++;
        if (--countdown != 0) return key;
        HwiP_restore(key);
        handler();
        return HwiP_disable();
    }
};

// A burst through a flow whose completion handler drains the ring in the middle of a task's
// retrieve, a further frame arriving behind what the handler took: this retrieve and the next
// hand the flow's frames back in the order the wire gave them, wherever the handler ran.
TEST_F(HostPortPath, AHandlerDrainingMidRetrieveKeepsTheFlowsFramesInWireOrder)
{
    constexpr uint32_t kBurst = 3, kFrames = kBurst + 2, kFirstLength = 60;
    auto& ra = vsoc::probe::ringAccelerator();
    const auto layerHooks = [](uintptr_t (*disable)()) {
        AnvlOsal_Prms hooks;
        Anvl_initOsalPrms(&hooks);
        hooks.disableAllIntr = disable;
        AnvlOsal_open(&hooks);
    };
    const auto instanceHook = drv->initPrms.osalPrms.disableAllIntr;
    // Round 0 has no interrupt and counts the places one could come.
    for (int k = 0, places = 0; k <= places; ++k) {
        SCOPED_TRACE("interrupt at place " + std::to_string(k));
        AnvlDma_RxFlowHandle flow = openOfferedFlow(flowPrms(kThread, 8), kFrames);
        ASSERT_NE(flow, nullptr);
        uint32_t arrived = 0;
        // The engine's delivery of the next frame, its length naming its place on the wire.
        const auto arrive = [&] {
            const std::optional<uint64_t> addr = ra.pop(Fenn_ringGetNum(&flow->fqRingObj));
            ASSERT_TRUE(addr.has_value());
            OKU_FennpVosk5HMPD& h = static_cast<AnvlDma_DmaDesc*>(AnvlUtils_phyToVirtFxn(*addr, nullptr))->hpdDesc.hostDesc;
            h.bufInfo1 = AnvlDma_hpdFieldSet(h.bufInfo1, ANVLDMA_HPD_PKT_LEN, kFirstLength + arrived++);
            h.bufPtr = h.orgBufPtr;
            ASSERT_TRUE(ra.push(Fenn_ringGetNum(&flow->cqRingObj), *addr));
        };
        for (uint32_t i = 0; i < kBurst; ++i) ASSERT_NO_FATAL_FAILURE(arrive());
        InterruptWhereUnmasked::handler = [&] {
            arrive();
            AnvlDma_rxCqIsr(nullptr, FENN_EVENT_TYPE_RING, flow);
            arrive();
        };
        InterruptWhereUnmasked::countdown = k == 0 ? INT32_MAX : k;
        InterruptWhereUnmasked::places = 0;
        layerHooks(InterruptWhereUnmasked::disable);
        drv->initPrms.osalPrms.disableAllIntr = InterruptWhereUnmasked::disable;
        AnvlDma_PktInfoQ first, second;
        const int32_t status = AnvlDma_retrieveRxPackets(flow, &first);
        drv->initPrms.osalPrms.disableAllIntr = instanceHook;
        layerHooks(HwiP_disable);
        InterruptWhereUnmasked::countdown = 0;
        ASSERT_EQ(status, ANVL_SOK);
        if (k == 0) {
            places = InterruptWhereUnmasked::places;
            InterruptWhereUnmasked::handler();
        }
        ASSERT_EQ(AnvlDma_retrieveRxPackets(flow, &second), ANVL_SOK);
        std::vector<uint32_t> lengths;
        for (const AnvlDma_PktInfoQ* q : {&first, &second})
            for (AnvlDma_PktInfo* r : contents(*q)) lengths.push_back(r->userBufLen);
        std::vector<uint32_t> wire;
        for (uint32_t i = 0; i < kFrames; ++i) wire.push_back(kFirstLength + i);
        EXPECT_EQ(lengths, wire);
        EXPECT_EQ(flow->rxReadyDmaDescQ.count, 8u);
        AnvlDma_PktInfoQ fq, cq;
        ASSERT_EQ(AnvlDma_closeRxFlow(flow, &fq, &cq), ANVL_SOK);
    }
}

// The ring made invalid at the lock hook's `countdown`-th call: the pop after that one fails
// its check.
struct RingFailsAtPop {
    static inline Fenn_RingHandle ring = nullptr;
    static inline int countdown = 0;
    static uintptr_t disable()
    {
        if (ring != nullptr && --countdown == 0) ring->ringInitDone = 0, ring = nullptr;
        return HwiP_disable();
    }
};

// A ring error at the first, a middle or the last pop of a completion handler's drain (or none):
// what was popped before it is collected in order with its descriptors free, the error counted,
// the owner notified if anything was collected; the next retrieve hands back every packet once
// and in order.
TEST_F(HostPortPath, ARingErrorInAHandlersDrainKeepsWhatWasPoppedCollected)
{
    Notified::calls = 0;
    const auto hook = drv->initPrms.osalPrms.disableAllIntr;
    for (int taken = 0; taken <= 3; ++taken) {
        for (int dir = 0; dir < 2; ++dir) {
            SCOPED_TRACE(std::string(dir == 0 ? "rx" : "tx") + " taken " + std::to_string(taken));
            AnvlDma_OpenRxFlowPrms p = flowPrms(kThread, 4);
            p.notifyCb = Notified::cb;
            uint64_t before = 0;
            AnvlDma_RxFlowHandle flow = flowHoldingFrames(p, 3, 3, &before);
            ASSERT_NE(flow, nullptr);
            Fenn_RingHandle ring = dir == 0 ? &flow->cqRingObj : tx->cqRing;
            AnvlDma_PktInfoQ* collected = dir == 0 ? &flow->cqIsrQ : &tx->cqIsrQ;
            const AnvlDma_DmaDescQ* freeDescs = dir == 0 ? &flow->rxReadyDmaDescQ : &tx->txFreeDmaDescQ;
            const uint32_t freeBefore = freeDescs->count;
            const uint32_t errorsBefore = gAnvlDmaStats.isrDrainErrors;
            const int callsBefore = Notified::calls;
            if (taken == 0) ring->ringInitDone = 0;
            else RingFailsAtPop::ring = ring, RingFailsAtPop::countdown = taken;
            drv->initPrms.osalPrms.disableAllIntr = RingFailsAtPop::disable;
            if (dir == 0) AnvlDma_rxCqIsr(nullptr, FENN_EVENT_TYPE_RING, flow);
            else AnvlDma_txCqIsr(nullptr, FENN_EVENT_TYPE_RING, tx);
            drv->initPrms.osalPrms.disableAllIntr = hook;
            RingFailsAtPop::ring = nullptr;
            ring->ringInitDone = FENN_INIT_DONE;
            std::vector<AnvlDma_PktInfo*> want;
            for (int i = 0; i < 3; ++i) want.push_back(&pk.pkt[(dir == 0 ? 32 : 0) + i]);
            EXPECT_EQ(contents(*collected), std::vector<AnvlDma_PktInfo*>(want.begin(), want.begin() + taken));
            EXPECT_EQ(freeDescs->count, freeBefore + taken);
            EXPECT_EQ(gAnvlDmaStats.isrDrainErrors, errorsBefore + (taken < 3 ? 1 : 0));
            if (dir == 0) EXPECT_EQ(Notified::calls, callsBefore + (taken != 0 ? 1 : 0));
            AnvlDma_PktInfoQ got;
            if (dir == 0) ASSERT_EQ(AnvlDma_retrieveRxPackets(flow, &got), ANVL_SOK);
            else ASSERT_EQ(AnvlDma_retrieveTxDonePackets(tx, &got), ANVL_SOK);
            EXPECT_EQ(contents(got), want);
            EXPECT_EQ(freeDescs->count, freeBefore + 3);
            AnvlDma_PktInfoQ fq, cq, sent;
            ASSERT_EQ(AnvlDma_closeRxFlow(flow, &fq, &cq), ANVL_SOK);
            if (dir == 0) ASSERT_EQ(AnvlDma_retrieveTxDonePackets(tx, &sent), ANVL_SOK);
        }
    }
}

TEST_F(HostPortPath, FlowCloseReturnsOfferedBuffersAndUnretrievedFrames)
{
    AnvlDma_RxFlowHandle flow = openOfferedFlow(flowPrms(kThread, 4), 3);
    ASSERT_NE(flow, nullptr);
    send(0, 60);
    waitFor([&] { return hostPort().stats().framesToHost == 1; });
    ASSERT_EQ(Osal_delay(1), 0);
    AnvlDma_PktInfoQ fq, cq;
    EXPECT_EQ(AnvlDma_closeRxFlow(flow, &fq, &cq), ANVL_SOK);
    EXPECT_EQ(contents(fq), (std::vector<AnvlDma_PktInfo*>{&pk.pkt[33], &pk.pkt[34]}));
    EXPECT_EQ(contents(cq), (std::vector<AnvlDma_PktInfo*>{&pk.pkt[32]}));
}

// A burst beyond the DMA receive channel's queue waits at the host port; the channel is closed
// before the engine has taken it on. What waited is dropped and counted, not handed to the flows
// of the next open: the reopened flow gets only the frame that came after.
TEST_F(HostPortPath, FramesWaitingAtTheHostPortWhenItsReceiveChannelClosesAreDropped)
{
    constexpr int kBurst = 200;
    constexpr uint32_t kLater = 61;
    AnvlDma_RxFlowHandle flow = openOfferedFlow(flowPrms(kThread, 4), 2);
    ASSERT_NE(flow, nullptr);
    const uint8_t frame[60] = {};
    for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(hostPort().frameToHost(frame, kThread, 0)) << i;
    ASSERT_GT(hostPort().egressWaiting(), 0u);
    AnvlDma_PktInfoQ fq, cq;
    EXPECT_EQ(AnvlDma_closeRxFlow(flow, &fq, &cq), ANVL_SOK);
    EXPECT_EQ(AnvlDma_closeRxCh(dma), ANVL_SOK);
    EXPECT_EQ(hostPort().egressWaiting(), 0u);
    EXPECT_GT(hostPort().stats().egressDropped, 0u);
    AnvlDma_Config cfg;
    AnvlDma_initParams(&cfg);
    ASSERT_EQ(AnvlDma_openRxCh(dma, &cfg.rxChInitPrms, kFlows), ANVL_SOK);
    hostPort().setFlowIdOffset(AnvlDma_getRxChFlowStartIdx(dma));
    AnvlDma_RxFlowHandle again = openOfferedFlow(flowPrms(kThread, 4), 4);
    ASSERT_NE(again, nullptr);
    const uint8_t later[kLater] = {};
    ASSERT_TRUE(hostPort().frameToHost(later, kThread, 0));
    AnvlDma_PktInfoQ got = awaitReceived(again);
    ASSERT_EQ(AnvlUtils_getQCount(&got), 1u);
    EXPECT_EQ(contents(got)[0]->userBufLen, kLater);
}

}  // namespace
