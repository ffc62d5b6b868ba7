// The network-interface glue on a booted kernel, against the switch's packet DMA layer and the
// virtual SoC's DMA engine and host port. The application behind the interface callbacks is the
// test's: it opens a transmit channel to the host port's first thread and receive flow 0 on the
// application's packet memory pools, and says whether a port has link. The host port's switch
// side is a recorder that can hand each frame back to the host.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drv/anvl/drebanvl/dreb_ossa.h"
#include "drv/anvl/drebanvl/ossa2anvl.h"
#include "drv/anvl/drebanvl/test/TestAppPaths.h"
#include "drv/pavclient/src/Pavclient.h"
#include "korvo/testing/KernelTest.h"
#include "osal/HwiP.h"
#include "osal/osal.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "vsoc/probe/Switch.h"
#include "vsoc/probe/Timers.h"

namespace {

using namespace drebanvl_test;

korvo_testing::BeforeKernelStart initInMain([] { (void)Pavclient_init(nullptr); });

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kHostMac[6] = {0x02, 0x76, 0x6e, 0x10, 0x00, 0x03};
constexpr uint32_t kFlowIdx = 0;
constexpr uint32_t kRxMtu = 1518;
constexpr qel_Int kPokeLine = 62;   // a line no device drives: the test raises it

// The host port's switch side: every frame from the host recorded, handed back to the host
// on receive thread 0 when asked, and the test's line raised with the n-th frame.
struct SwitchSide final : vsoc::HostPortIngress {
    std::vector<Bytes> fromHost;
    bool loopBack = false;
    size_t pokeAt = 0;   // 1-based; 0 never
    void frameFromHost(std::span<const uint8_t> frame, unsigned, uint32_t) override
    {
        fromHost.emplace_back(frame.begin(), frame.end());
        if (fromHost.size() == pokeAt)
            vsoc::probe::vim().pulse(kPokeLine);
        if (loopBack)
            vsoc::probe::hostPort9g().frameToHost(frame, kFlowIdx, 0);
    }
};

// The application behind the interface callbacks.
struct App {
    AnvlDma_Handle dma = nullptr;
    bool linked = true;
    uint8_t isRingMonUsed = 1;
    uint8_t disbleTxEvent = 0;
    std::string printed;
    int gets = 0, releases = 0;
} app;

void appPrint(const char* format, ...)
{
    char buf[256];
    va_list va;
    va_start(va, format);
    std::vsnprintf(buf, sizeof buf, format, va);
    va_end(va);
    app.printed += buf;
}

uint8_t appLinked(Anvl_Handle)
{
    return app.linked ? 1 : 0;
}

}  // namespace

void DrebAnvlAppCb_getHandle(const DrebAnvlAppIf_GetHandleInArgs* in, DrebAnvlAppIf_GetHandleOutArgs* out)
{
    app.gets++;
    const uint32_t startIdx = AnvlDma_getRxChFlowStartIdx(app.dma);
    out->hAnvl = reinterpret_cast<Anvl_Handle>(&app);
    out->hFennDrv = anvl_dma_test::driver();
    out->printFxnCb = appPrint;
    out->hostPortRxMtu = kRxMtu;
    out->isPortLinkedFxn = appLinked;
    out->txInfo = {openTx(in->txCfg, vsoc::HostPortDma::kFirstTxThread), vsoc::HostPortDma::kFirstTxThread};
    out->rxInfo.hRxFlow = openRx(in->rxCfg, startIdx, kFlowIdx, kRxMtu);
    out->rxInfo.rxFlowStartIdx = startIdx;
    out->rxInfo.rxFlowIdx = kFlowIdx;
    std::memcpy(out->rxInfo.macAddr, kHostMac, sizeof kHostMac);
    out->isRingMonUsed = app.isRingMonUsed;
    out->disbleTxEvent = app.disbleTxEvent;
    out->timerPeriodUs = 1000;
}

void DrebAnvlAppCb_releaseHandle(const DrebAnvlAppIf_ReleaseHandleInfo* rel)
{
    app.releases++;
    closePaths(rel);
}

namespace {

class GlueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        _mmInit();
        PBM_open();
        anvl_test::installDriverUtilities();
        ASSERT_EQ(AnvlAppMemUtils_init(), 0);
        AnvlDma_Config cfg;
        AnvlDma_initParams(&cfg);
        cfg.hFennDrv = anvl_dma_test::driver();
        app.dma = AnvlDma_open(ANVL_9G, &cfg);
        ASSERT_NE(app.dma, nullptr);
        ASSERT_EQ(AnvlDma_openRxCh(app.dma, &cfg.rxChInitPrms, 8), ANVL_SOK);
        hostPort().setFlowIdOffset(AnvlDma_getRxChFlowStartIdx(app.dma));
    }

    void SetUp() override
    {
        hostPort().attachIngress(&side);
        app.linked = true;
        app.isRingMonUsed = 1;
        app.disbleTxEvent = 0;
        app.printed.clear();
        app.gets = app.releases = 0;
        freeAtStart = PBMQ_free.Count;
        event = {};
        event.hSemEvent = SemCreateBinary(0);
        h = Ossa2Anvl_open(&event);
        dev = {};
        dev.pvt_data = h;
    }

    void TearDown() override
    {
        if (h != nullptr)
            close();
        hostPort().setIngressStalled(false);
        hostPort().attachIngress(nullptr);
        SemDelete(event.hSemEvent);
        EXPECT_EQ(PBMQ_free.Count, freeAtStart) << "stack buffers lost";
        EXPECT_TRUE(poolsWhole());
    }

    void close()
    {
        Ossa2Anvl_close(h);
        h = nullptr;
        EXPECT_EQ(app.printed.find("Ossa2Anvl_stopRxTx"), std::string::npos) << app.printed;
    }

    static vsoc::HostPortDma& hostPort() { return vsoc::probe::hostPort9g(); }

    // A frame from the stack: Ethernet header, then its tag in two bytes.
    static PBM_Handle frame(uint16_t tag, uint32_t len = 64)
    {
        PBM_Handle p = PBM_alloc(1536);
        EXPECT_NE(p, nullptr);
        p->DataOffset = 30;
        p->ValidLen = len;
        uint8_t* d = p->pDataBuffer + p->DataOffset;
        std::memset(d, 0, len);
        std::memcpy(d, kHostMac, 6);
        d[12] = 0x88;
        d[13] = 0xb5;
        d[14] = static_cast<uint8_t>(tag >> 8);
        d[15] = static_cast<uint8_t>(tag);
        return p;
    }
    static uint16_t tagOf(const uint8_t* d) { return static_cast<uint16_t>(d[14] << 8 | d[15]); }
    static Bytes bytesOf(uint16_t tag)
    {
        PBM_Handle p = frame(tag);
        Bytes b(p->pDataBuffer + p->DataOffset, p->pDataBuffer + p->DataOffset + p->ValidLen);
        PBM_free(p);
        return b;
    }
    std::vector<uint16_t> sentTags() const
    {
        std::vector<uint16_t> tags;
        for (const Bytes& b : side.fromHost) tags.push_back(tagOf(b.data()));
        return tags;
    }
    // Tags of the frames waiting for the stack, oldest first.
    std::vector<uint16_t> readyTags() const
    {
        std::vector<uint16_t> tags;
        for (PBM_Pkt* p = h->rxReadyPBMPktQ.pHead; p != nullptr; p = p->pNext)
            tags.push_back(tagOf(p->pDataBuffer + p->DataOffset));
        return tags;
    }
    static std::vector<uint16_t> range(uint16_t first, uint16_t count)
    {
        std::vector<uint16_t> v;
        for (uint16_t i = 0; i < count; ++i) v.push_back(static_cast<uint16_t>(first + i));
        return v;
    }

    // Lets virtual time run a tick at a time until `done` holds, at most 50 ticks.
    template <class Done>
    static bool waitFor(Done done)
    {
        for (int tick = 0; tick < 50 && !done(); ++tick) (void)Osal_delay(1);
        return done();
    }
    void send(uint16_t tag) { EXPECT_EQ(DREB_OSSA_send(&dev, frame(tag)), 0); }
    uint32_t txRecordsFree() const { return AnvlUtils_getQCount(&h->txFreePktInfoQ); }

    SwitchSide side;
    STKEVENT event{};
    Ossa2Anvl_Handle h = nullptr;
    NETIF_DEVICE dev{};
    uint32_t freeAtStart = 0;
};

TEST_F(GlueTest, OpenPostsHalfTheReceiveBuffersOfTheMtuRoundedToWholeBlocks)
{
    ASSERT_EQ(h, &gOssa2AnvlObj);
    EXPECT_EQ(h->initDone, 1u);
    EXPECT_EQ(h->linkIsUp, 1u);
    EXPECT_EQ(Ossa2Anvl_rxBufSize(h), 1536u);
    EXPECT_EQ(txRecordsFree(), OSSA2ANVL_NUM_TX_PKTS);
    EXPECT_EQ(AnvlUtils_getQCount(&h->rxFreePktInfoQ), 0u);   // every receive record at the flow
    EXPECT_EQ(h->rxFreePBMPktQ.Count, OSSA2ANVL_NUM_RX_PKTS);
    for (PBM_Pkt* p = h->rxFreePBMPktQ.pHead; p != nullptr; p = p->pNext)
        EXPECT_GE(p->BufferLen, 1536u + OSSA2ANVL_RX_FRAME_OFFSET);
    EXPECT_EQ(app.gets, 1);
}

TEST_F(GlueTest, SentFramesLeaveInOrderAndComeBackToTheStackWithItsEventSignalled)
{
    side.loopBack = true;
    for (uint16_t tag = 1; tag <= 3; ++tag) send(tag);
    ASSERT_TRUE(waitFor([&] { return h->rxReadyPBMPktQ.Count == 3; }));
    EXPECT_EQ(sentTags(), range(1, 3));
    EXPECT_EQ(readyTags(), range(1, 3));
    const PBM_Pkt* first = h->rxReadyPBMPktQ.pHead;
    EXPECT_EQ(first->ValidLen, 64u);
    // The IPv4 header behind the Ethernet header is word aligned, as the stack reads it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first->pDataBuffer + first->DataOffset + 14) % 4, 0u);
    EXPECT_EQ(event.EventCodes[STKEVENT_ETHERNET], 1u);
    EXPECT_EQ(SemPend(event.hSemEvent, 0), 1);
    // Sent buffers go back to the stack once the channel has sent them.
    EXPECT_TRUE(waitFor([&] { return txRecordsFree() == OSSA2ANVL_NUM_TX_PKTS; }));
}

// One batch of received frames, each with its own checksum word: only a word that says the
// checksum was checked (bit 19 or 20) can make bit 16 an error.
TEST_F(GlueTest, ChecksumVerdictIsEachFramesOwn)
{
    const struct {
        uint32_t word;
        bool dropped;
    } cases[] = {
        {0x000000, false}, {0x010000, false}, {0x080000, false}, {0x090000, true},
        {0x100000, false}, {0x110000, true},  {0x180000, false}, {0x190000, true},
        {0x0100FF, false}, {0x09FFFF, true},
    };
    std::vector<uint16_t> delivered;
    uint16_t tag = 0;
    const uintptr_t key = HwiP_disable();   // one batch: the flow's interrupt waits for all of them
    for (const auto& c : cases) {
        ASSERT_TRUE(hostPort().frameToHost(bytesOf(tag), kFlowIdx, c.word));
        if (!c.dropped)
            delivered.push_back(tag);
        ++tag;
    }
    HwiP_restore(key);
    const uint32_t drops = static_cast<uint32_t>(std::size(cases) - delivered.size());
    ASSERT_TRUE(waitFor([&] { return h->rxReadyPBMPktQ.Count + gOssa2AnvlStats.rxChkSumErr == std::size(cases); }));
    EXPECT_EQ(readyTags(), delivered);
    EXPECT_EQ(gOssa2AnvlStats.rxChkSumErr, drops);
    EXPECT_EQ(gOssa2AnvlStats.rxStats.dataNotifyCnt, 1u);
    EXPECT_EQ(gOssa2AnvlStats.rxStats.pktsPerNotify[0], delivered.size());
    // A dropped frame's buffer is a spare again.
    EXPECT_EQ(h->rxFreePBMPktQ.Count + h->rxReadyPBMPktQ.Count, OSSA2ANVL_NUM_RX_PKTS);
}

// A flow's worth of frames back to back from the wire, more than the DMA receive channel's
// queue takes at once: the rest wait at the host port, and every frame reaches the stack's
// queue, in the wire's order.
TEST_F(GlueTest, ABurstOfAFlowsWorthOfFramesReachesTheStackWholeAndInOrder)
{
    const uint64_t droppedBefore = hostPort().stats().egressDropped;
    const uintptr_t key = HwiP_disable();   // the burst arrives before the CPU can take any of it
    for (uint16_t tag = 0; tag < OSSA2ANVL_NUM_RX_PKTS; ++tag)
        EXPECT_TRUE(hostPort().frameToHost(bytesOf(tag), kFlowIdx, 0)) << tag;
    HwiP_restore(key);
    ASSERT_TRUE(waitFor([&] { return h->rxReadyPBMPktQ.Count == OSSA2ANVL_NUM_RX_PKTS; }));
    EXPECT_EQ(readyTags(), range(0, OSSA2ANVL_NUM_RX_PKTS));
    EXPECT_EQ(hostPort().stats().egressDropped, droppedBefore);
    EXPECT_EQ(hostPort().egressWaiting(), 0u);
}

TEST_F(GlueTest, PacingTimerAloneDrivesReceiveWithoutTheFlowsEvent)
{
    Ossa2Anvl_close(h);
    app.isRingMonUsed = 0;
    h = Ossa2Anvl_open(&event);
    dev.pvt_data = h;
    ASSERT_TRUE(hostPort().frameToHost(bytesOf(7), kFlowIdx, 0));
    ASSERT_TRUE(waitFor([&] { return h->rxReadyPBMPktQ.Count == 1; }));
    EXPECT_EQ(readyTags(), std::vector<uint16_t>{7});
    // The timer keeps looking at the flow, traffic or not: a frame after a quiet spell comes in
    // within a period.
    (void)Osal_delay(10);
    ASSERT_TRUE(hostPort().frameToHost(bytesOf(8), kFlowIdx, 0));
    (void)Osal_delay(2);
    EXPECT_EQ(readyTags(), (std::vector<uint16_t>{7, 8}));
}

// A flow with nothing on it wakes the receive task on no pacing period, with the flow's event on
// or off; the next frame still comes in.
TEST_F(GlueTest, AnIdleFlowWakesTheReceiveTaskForNothing)
{
    for (const uint8_t ringMon : {1, 0}) {
        SCOPED_TRACE(ringMon != 0 ? "event on" : "event off");
        Ossa2Anvl_close(h);
        app.isRingMonUsed = ringMon;
        h = Ossa2Anvl_open(&event);
        dev.pvt_data = h;
        (void)Osal_delay(2);
        const uint32_t passes = gOssa2AnvlStats.rxStats.rawNotifyCnt;
        (void)Osal_delay(20);
        EXPECT_EQ(gOssa2AnvlStats.rxStats.rawNotifyCnt, passes);
        ASSERT_TRUE(hostPort().frameToHost(bytesOf(9), kFlowIdx, 0));
        ASSERT_TRUE(waitFor([&] { return h->rxReadyPBMPktQ.Count == 1; }));
        EXPECT_EQ(readyTags(), std::vector<uint16_t>{9});
    }
}

TEST_F(GlueTest, FramesSentWhileEveryPortIsDownLeaveFirstWhenALinkComesUp)
{
    app.linked = false;
    Ossa2Anvl_periodicFxn(h);
    for (uint16_t tag = 1; tag <= 3; ++tag) send(tag);
    (void)Osal_delay(5);
    EXPECT_TRUE(side.fromHost.empty());
    EXPECT_EQ(h->txReadyPBMPktQ.Count, 3u);
    app.linked = true;
    Ossa2Anvl_periodicFxn(h);
    send(4);
    ASSERT_TRUE(waitFor([&] { return side.fromHost.size() == 4; }));
    EXPECT_EQ(sentTags(), range(1, 4));
}

TEST_F(GlueTest, FramesWaitingForALinkAreBoundedAndTheRestCounted)
{
    app.linked = false;
    Ossa2Anvl_periodicFxn(h);
    const uint32_t extra = 5;
    for (uint16_t tag = 0; tag < OSSA2ANVL_TX_QUEUE_MAX + extra; ++tag) send(tag);
    EXPECT_EQ(h->txReadyPBMPktQ.Count, OSSA2ANVL_TX_QUEUE_MAX);
    EXPECT_EQ(gOssa2AnvlStats.txDroppedPktCnt, extra);
    EXPECT_EQ(gOssa2AnvlStats.txBusyDroppedPktCnt, 0u);
    app.linked = true;
    Ossa2Anvl_periodicFxn(h);
    ASSERT_TRUE(waitFor([&] { return side.fromHost.size() == OSSA2ANVL_TX_QUEUE_MAX; }));
    EXPECT_EQ(sentTags(), range(0, OSSA2ANVL_TX_QUEUE_MAX));
}

// With a link and all 128 transmit records at the DMA, a frame waits for a record; it leaves
// once records come free, without another send, behind the frames before it.
TEST_F(GlueTest, WithEveryTransmitRecordAtTheDmaAFrameLeavesOnceOneCompletes)
{
    hostPort().setIngressStalled(true);   // the host port takes nothing: no record completes
    for (uint16_t tag = 0; tag < OSSA2ANVL_NUM_TX_PKTS; ++tag) send(tag);
    EXPECT_EQ(txRecordsFree(), 0u);
    send(OSSA2ANVL_NUM_TX_PKTS);
    EXPECT_EQ(h->txReadyPBMPktQ.Count, 1u);
    EXPECT_EQ(txRecordsFree(), 0u);
    hostPort().setIngressStalled(false);
    ASSERT_TRUE(waitFor([&] { return side.fromHost.size() == OSSA2ANVL_NUM_TX_PKTS + 1; }));
    EXPECT_EQ(sentTags(), range(0, OSSA2ANVL_NUM_TX_PKTS + 1));
    EXPECT_TRUE(waitFor([&] { return txRecordsFree() == OSSA2ANVL_NUM_TX_PKTS; }));
    EXPECT_EQ(h->txReadyPBMPktQ.Count + h->txUnUsedPBMPktQ.Count, 0u);
}

// A frame waiting for a transmit record while the completion event is off, or while the link
// went down: the periodic service sends it once records are free and a port has link, behind
// the frames before it, without another send.
TEST_F(GlueTest, AFrameWaitingForARecordLeavesAtThePeriodicServiceWithoutEventsOrOnceTheLinkIsBack)
{
    for (const bool eventOff : {true, false}) {
        SCOPED_TRACE(eventOff ? "completion event off" : "link lost while it waited");
        Ossa2Anvl_close(h);
        side.fromHost.clear();
        app.disbleTxEvent = eventOff ? 1 : 0;
        h = Ossa2Anvl_open(&event);
        dev.pvt_data = h;
        hostPort().setIngressStalled(true);
        for (uint16_t tag = 0; tag <= OSSA2ANVL_NUM_TX_PKTS; ++tag) send(tag);
        EXPECT_EQ(h->txReadyPBMPktQ.Count, 1u);
        if (!eventOff) {
            app.linked = false;
            Ossa2Anvl_periodicFxn(h);
        }
        hostPort().setIngressStalled(false);
        ASSERT_TRUE(waitFor([&] { return side.fromHost.size() == OSSA2ANVL_NUM_TX_PKTS; }));
        (void)Osal_delay(5);
        EXPECT_EQ(side.fromHost.size(), OSSA2ANVL_NUM_TX_PKTS);   // still waiting
        app.linked = true;
        Ossa2Anvl_periodicFxn(h);
        ASSERT_TRUE(waitFor([&] { return side.fromHost.size() == OSSA2ANVL_NUM_TX_PKTS + 1; }));
        EXPECT_EQ(sentTags(), range(0, OSSA2ANVL_NUM_TX_PKTS + 1));
        EXPECT_EQ(h->txReadyPBMPktQ.Count + h->txUnUsedPBMPktQ.Count, 0u);
    }
}

// With a link, what waits for transmit records is bounded as what waits for a link is; the
// frames beyond it are counted under their own name, and the rest all leave in order.
TEST_F(GlueTest, FramesWaitingForTransmitRecordsAreBoundedAndTheRestCountedApart)
{
    hostPort().setIngressStalled(true);
    const uint32_t extra = 5, kept = OSSA2ANVL_NUM_TX_PKTS + OSSA2ANVL_TX_QUEUE_MAX;
    for (uint16_t tag = 0; tag < kept + extra; ++tag) send(tag);
    EXPECT_EQ(h->txReadyPBMPktQ.Count, OSSA2ANVL_TX_QUEUE_MAX);
    EXPECT_EQ(gOssa2AnvlStats.txBusyDroppedPktCnt, extra);
    EXPECT_EQ(gOssa2AnvlStats.txDroppedPktCnt, 0u);
    hostPort().setIngressStalled(false);
    ASSERT_TRUE(waitFor([&] { return side.fromHost.size() == kept; }));
    EXPECT_EQ(sentTags(), range(0, static_cast<uint16_t>(kept)));
    EXPECT_TRUE(waitFor([&] { return txRecordsFree() == OSSA2ANVL_NUM_TX_PKTS; }));
}

// The periodic service sends what waited for the link; a send at a higher priority comes in
// while that batch is going to the channel (the test's line is raised by the batch's first
// frame and wakes the sender). The batch still leaves whole, before the later frame.
zel_korvo_knl_Semaphore_Handle wakeSender;
NETIF_DEVICE* senderDev;

void pokeIsr(uintptr_t)
{
    zel_korvo_knl_Semaphore_post__E(wakeSender);
}

void senderTask(qel_UArg, qel_UArg)
{
    (void)zel_korvo_knl_Semaphore_pend__E(wakeSender, zel_korvo_knl_Semaphore_WAIT_FOREVER);
    PBM_Handle p = PBM_alloc(1536);
    p->DataOffset = 0;
    p->ValidLen = 64;
    std::memset(p->pDataBuffer, 0, 64);
    p->pDataBuffer[15] = 0xEE;
    (void)DREB_OSSA_send(senderDev, p);
}

TEST_F(GlueTest, TransmitFromTheStackAndFromThePeriodicServiceIsSerialised)
{
    constexpr uint16_t kBatch = 20;
    wakeSender = zel_korvo_knl_Semaphore_create(0, nullptr, nullptr);
    senderDev = &dev;
    HwiP_Params hp;
    HwiP_Params_init(&hp);
    HwiP_Handle line = HwiP_create(kPokeLine, pokeIsr, &hp);
    ASSERT_NE(line, nullptr);
    zel_korvo_knl_Task_Params tp;
    zel_korvo_knl_Task_Params__init__S(&tp);
    tp.priority = _oscfg.TaskPriKern;
    zel_korvo_knl_Task_Handle sender = zel_korvo_knl_Task_create(senderTask, &tp, nullptr);
    ASSERT_NE(sender, nullptr);

    app.linked = false;
    Ossa2Anvl_periodicFxn(h);
    for (uint16_t tag = 0; tag < kBatch; ++tag) send(tag);
    side.pokeAt = 1;
    app.linked = true;
    Ossa2Anvl_periodicFxn(h);
    ASSERT_TRUE(waitFor([&] { return side.fromHost.size() == kBatch + 1; }));
    std::vector<uint16_t> expected = range(0, kBatch);
    expected.push_back(0xEE);
    EXPECT_EQ(sentTags(), expected);

    EXPECT_TRUE(waitFor([&] { return zel_korvo_knl_Task_getMode__E(sender) == zel_korvo_knl_Task_Mode_TERMINATED; }));
    EXPECT_EQ(HwiP_delete(line), HwiP_OK);
    zel_korvo_knl_Semaphore_delete(&wakeSender);
}

TEST_F(GlueTest, InterfaceControlCommands)
{
    auto mac = [](uint8_t last) { return Bytes{0x01, 0x00, 0x5e, 0x00, 0x00, last}; };
    auto ioctl = [&](uint32_t cmd, void* buf, uint32_t size) { return DREB_OSSA_ioctl(&dev, cmd, buf, size); };
    auto list = [&] { return Bytes(h->bMCast, h->bMCast + 6 * h->MCastCnt); };

    Bytes a = mac(1), b = mac(2), c = mac(3);
    EXPECT_EQ(ioctl(OSSA2ANVL_IOCTL_ADD_MCAST, a.data(), 6), 0);
    EXPECT_EQ(ioctl(OSSA2ANVL_IOCTL_ADD_MCAST, a.data(), 6), 0);   // twice: one copy
    EXPECT_EQ(h->MCastCnt, 1u);
    EXPECT_EQ(ioctl(OSSA2ANVL_IOCTL_ADD_MCAST, b.data(), 6), 0);
    EXPECT_EQ(ioctl(OSSA2ANVL_IOCTL_ADD_MCAST, c.data(), 6), 0);
    EXPECT_EQ(ioctl(OSSA2ANVL_IOCTL_DEL_MCAST, b.data(), 6), 0);   // from the middle: order kept
    Bytes ac = a;
    ac.insert(ac.end(), c.begin(), c.end());
    EXPECT_EQ(list(), ac);
    EXPECT_EQ(ioctl(OSSA2ANVL_IOCTL_DEL_MCAST, b.data(), 6), OSSA2ANVL_EINVAL);   // absent
    for (uint8_t i = 10; h->MCastCnt < OSSA2ANVL_MAX_MCAST; ++i) {
        Bytes m = mac(i);
        ASSERT_EQ(ioctl(OSSA2ANVL_IOCTL_ADD_MCAST, m.data(), 6), 0);
    }
    Bytes full = mac(200);
    EXPECT_EQ(ioctl(OSSA2ANVL_IOCTL_ADD_MCAST, full.data(), 6), OSSA2ANVL_ENOMEM);
    EXPECT_EQ(h->MCastCnt, OSSA2ANVL_MAX_MCAST);

    const struct {
        uint32_t cmd;
        bool withBuffer;
        uint32_t size;
        int result;
    } cases[] = {
        {OSSA2ANVL_IOCTL_ADD_MCAST, true, 5, OSSA2ANVL_EINVAL},
        {OSSA2ANVL_IOCTL_ADD_MCAST, false, 6, OSSA2ANVL_EINVAL},
        {OSSA2ANVL_IOCTL_DEL_MCAST, true, 7, OSSA2ANVL_EINVAL},
        {OSSA2ANVL_IOCTL_SET_DEVICE_MAC, true, 6, 0},
        {OSSA2ANVL_IOCTL_SET_DEVICE_MAC, true, 4, OSSA2ANVL_EINVAL},
        {OSSA2ANVL_IOCTL_SET_DEVICE_MAC, false, 6, OSSA2ANVL_EINVAL},
        {OSSA2ANVL_IOCTL_LINK_STATUS, true, 3, OSSA2ANVL_EINVAL},
        {OSSA2ANVL_IOCTL_LINK_STATUS, false, 4, OSSA2ANVL_EINVAL},
        {0x7A, true, 8, OSSA2ANVL_EOPNOTSUPP},   // nobody's command: refused, nothing stops
        {0, false, 0, OSSA2ANVL_EOPNOTSUPP},
    };
    for (const auto& k : cases) {
        uint8_t buf[8] = {};
        EXPECT_EQ(ioctl(k.cmd, k.withBuffer ? buf : nullptr, k.size), k.result) << std::hex << k.cmd << " " << k.size;
    }
    EXPECT_EQ(h->MCastCnt, OSSA2ANVL_MAX_MCAST);

    for (bool linked : {true, false}) {
        app.linked = linked;
        uint32_t state = 7;
        EXPECT_EQ(ioctl(OSSA2ANVL_IOCTL_LINK_STATUS, &state, 4), 0);
        EXPECT_EQ(state, linked ? 1u : 0u);
    }
    for (uint32_t cmd : {OSSA2ANVL_IOCTL_RX_TASK_LOAD, OSSA2ANVL_IOCTL_TX_TASK_LOAD}) {
        const int load = ioctl(cmd, nullptr, 0);
        EXPECT_GE(load, 0);
        EXPECT_LE(load, 100);
    }
}

TEST_F(GlueTest, CloseAndOpenAgainHoldEveryRecordAndBufferAgainAndLoseNone)
{
    side.loopBack = true;
    for (uint16_t tag = 0; tag < 10; ++tag) send(tag);
    ASSERT_TRUE(waitFor([&] { return h->rxReadyPBMPktQ.Count == 10; }));
    app.linked = false;
    Ossa2Anvl_periodicFxn(h);
    send(99);   // still waiting for the link at close
    close();
    EXPECT_EQ(app.releases, 1);
    EXPECT_EQ(gOssa2AnvlObj.initDone, 0u);
    EXPECT_EQ(PBMQ_free.Count, freeAtStart);
    EXPECT_TRUE(poolsWhole());
    app.linked = true;
    h = Ossa2Anvl_open(&event);
    dev.pvt_data = h;
    EXPECT_EQ(txRecordsFree(), OSSA2ANVL_NUM_TX_PKTS);
    EXPECT_EQ(h->rxFreePBMPktQ.Count, OSSA2ANVL_NUM_RX_PKTS);
    send(5);
    ASSERT_TRUE(waitFor([&] { return h->rxReadyPBMPktQ.Count == 1; }));
    EXPECT_EQ(readyTags(), std::vector<uint16_t>{5});
}

}  // namespace
