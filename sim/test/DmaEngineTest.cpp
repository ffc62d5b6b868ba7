// The DMA engine: capabilities against the resource partition, the loopback path from a
// transmit channel's submission ring to a receive flow's completion ring, size classes,
// back-pressure, teardown and its fault switch, pairing rules, descriptor faults, and a waiting
// packet's bytes when the buffer they came from is reused.
#include <algorithm>
#include <cstring>
#include <vector>

#include "DmaFixture.h"

namespace vsoc::test {
namespace {

constexpr unsigned kTx = 121, kRx = 121;   // this core's first transmit and receive channels
constexpr unsigned kTxDone = 500, kRxFree = 501, kRxDone = 502, kTxTeardown = 503,
                   kRxTeardown = 504;
constexpr unsigned kRxFreeLarger[3] = {505, 506, 507};
constexpr unsigned kRxDoneEvent = 3000, kVint = 216, kLine = 228;
constexpr std::uint32_t kPeer8 = 0x220;

// A 64-byte packet from the loopback's source thread, sent by an event of its own.
struct ArrivingPacket {
    DmaEngine& engine;
    std::uint8_t data[64] = {};
    Event event{[](void* p) {
                    auto* a = static_cast<ArrivingPacket*>(p);
                    StreamPacket packet;
                    packet.data = a->data;
                    ASSERT_TRUE(a->engine.sendFromThread(LoopbackPeer::kSourceThread, packet));
                },
                this};
};

class DmaEngineTest : public DmaTest {
protected:
    static constexpr unsigned kRxFirst = kDescriptors / 2;   // descriptors from here: receive

    void SetUp() override
    {
        DmaTest::SetUp();
        const unsigned rings[] = {kTx, kTxDone, kRxFree, kRxDone, kTxTeardown, kRxTeardown,
                                  kRxFreeLarger[0], kRxFreeLarger[1], kRxFreeLarger[2]};
        for (unsigned i = 0; i < std::size(rings); ++i)
            configureRing(rings[i], i);
        ASSERT_TRUE(engine.configureTxChannel(kTx, {kTxTeardown, false}));
        ASSERT_TRUE(engine.configureRxChannel(kRx, {kRxTeardown, 0, 0}));
        ASSERT_TRUE(engine.configureFlow(kRx, {kRxDone, kRxFree}));
        ASSERT_TRUE(engine.pairThreads(DmaEngine::kSourceThreadBase + kTx,
                                       LoopbackPeer::kDestinationThread));
        ASSERT_TRUE(engine.pairThreads(LoopbackPeer::kSourceThread,
                                       DmaEngine::kDestinationThreadBase + kRx));
    }

    // The enable order the driver uses: transmit peer then channel, receive channel then peer.
    void enableTx()
    {
        vsoc_wr32(txRt(kTx, kPeer8), vsoc_rd32(txRt(kTx, kPeer8)) | DmaEngine::kPeerEnable);
        vsoc_wr32(txRt(kTx, 0), DmaEngine::kCtlEnable);
    }
    void enableRx()
    {
        vsoc_wr32(rxRt(kRx, 0), DmaEngine::kCtlEnable);
        vsoc_wr32(rxRt(kRx, kPeer8), vsoc_rd32(rxRt(kRx, kPeer8)) | DmaEngine::kPeerEnable);
    }

    // Transmit descriptor i carrying `length` bytes of a pattern of its own.
    std::uint32_t txDescriptor(unsigned i, std::uint32_t length, std::uint32_t returnRing = kTxDone)
    {
        for (std::uint32_t b = 0; b < length; ++b)
            buffers[i][b] = static_cast<std::uint8_t>(i * 31 + b);
        OKU_FennpVosk5HMPD& h = descriptors[i].hostDesc;
        h.descInfo = 0x61000000 | length;
        h.pktInfo2 = returnRing;
        h.bufPtr = h.orgBufPtr = addressOf(buffers[i]);
        h.bufInfo1 = length;
        h.orgBufLen = kBufferBytes;
        descriptors[i].psInfo[ANVLDMA_HPD_PS_CHKSUM_WORD] = 0xC0DE0000 + i;
        return addressOf(&descriptors[i]);
    }

    // An empty receive descriptor over buffer i.
    std::uint32_t rxDescriptor(unsigned i)
    {
        OKU_FennpVosk5HMPD& h = descriptors[i].hostDesc;
        h.descInfo = 0x61000000;
        h.pktInfo2 = kRxDone;
        h.bufPtr = h.orgBufPtr = addressOf(buffers[i]);
        h.bufInfo1 = kBufferBytes;
        h.orgBufLen = kBufferBytes;
        return addressOf(&descriptors[i]);
    }

    void routeRxCompletions()
    {
        soc.interrupts = &lines;
        ASSERT_TRUE(ra.setEvent(kRxDone, kRxDoneEvent));
        ASSERT_TRUE(ia.mapEvent(kRxDoneEvent, kVint, 0));
        ASSERT_TRUE(ia.routeVint(kVint, kLine));
        vsoc_wr32(vintReg(kVint, 0x00), 1);
    }
};

TEST_F(DmaEngineTest, CapabilitiesFitThePartitionOfThisCore)
{
    std::uint32_t cap2 = vsoc_rd32(DmaEngine::kGeneralConfigBase + 0x28);
    std::uint32_t cap3 = vsoc_rd32(DmaEngine::kGeneralConfigBase + 0x2C);
    std::uint32_t tx = cap2 & 0x1FF, ext = cap2 >> 9 & 0x1FF, rx = cap2 >> 18 & 0x1FF;
    std::uint32_t flows = cap3 & 0x3FFF, hc = cap3 >> 14 & 0x1FF, uhc = cap3 >> 23 & 0x1FF;
    EXPECT_EQ(tx, DmaEngine::kTxChannels);
    EXPECT_EQ(ext, DmaEngine::kExtChannels);
    EXPECT_EQ(rx, DmaEngine::kRxChannels);
    EXPECT_EQ(flows, DmaEngine::kFlows);
    // The default partition's limits: 140 transmit and receive channels, 160 external
    // channels, 534 free rings and 160 shared flows after the channels' own.
    EXPECT_EQ(tx, 140u);
    EXPECT_EQ(rx, 140u);
    EXPECT_EQ(ext, 160u);
    EXPECT_LE(tx + ext + rx + 534, RingAccelerator::kRings);
    EXPECT_EQ(flows, rx + 160);
    // This core: channels 118..124, high-capacity channels 8..9, flows rx + 32..95.
    EXPECT_LT(124u, tx);
    EXPECT_LE(uhc, 8u);
    EXPECT_GT(uhc + hc, 9u);
    EXPECT_LT(rx + 95, flows);
}

// A long run of register writes keeps the latest ones only: the record stays bounded.
TEST_F(DmaEngineTest, TheRecordOfRegisterWritesKeepsTheLatestOnly)
{
    constexpr std::uint32_t kKept = BoundedLog<DmaEngine::RegisterWrite>::kKeptEntries;
    for (std::uint32_t i = 0; i < 3 * kKept; ++i)
        vsoc_wr32(txRt(kTx, kPeer8), i);
    const auto& writes = engine.registerWrites();
    EXPECT_GE(writes.size(), kKept);
    EXPECT_LE(writes.size(), 2 * kKept);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), (DmaEngine::RegisterWrite{true, kTx, kPeer8, 3 * kKept - 1}));
    EXPECT_EQ(writes.front().value, 3 * kKept - writes.size());
}

TEST_F(DmaEngineTest, LoopbackTurnsEverySubmittedDescriptorIntoACompletionByteForByte)
{
    constexpr unsigned kPackets = 12;
    routeRxCompletions();
    for (unsigned i = 0; i < kPackets; ++i)
        pushBySoftware(kRxFree, rxDescriptor(kRxFirst + i));
    enableTx();
    enableRx();
    for (unsigned i = 0; i < kPackets; ++i)
        pushBySoftware(kTx, txDescriptor(i, 60 + 37 * i));
    runFor(10000);

    EXPECT_EQ(occupancy(kTx), 0u);
    ASSERT_EQ(occupancy(kTxDone), kPackets);
    ASSERT_EQ(occupancy(kRxDone), kPackets);
    for (unsigned i = 0; i < kPackets; ++i) {
        EXPECT_EQ(popBySoftware(kTxDone), addressOf(&descriptors[i]));
        ASSERT_EQ(popBySoftware(kRxDone), addressOf(&descriptors[kRxFirst + i]));
        const AnvlDma_AnvlHpdDesc& d = descriptors[kRxFirst + i];
        std::uint32_t length = 60 + 37 * i;
        EXPECT_EQ(d.hostDesc.descInfo, 0x61000000 | length);
        EXPECT_EQ(d.hostDesc.bufInfo1 & ANVLDMA_HPD_PKT_LEN_MASK, length);
        EXPECT_EQ(d.psInfo[ANVLDMA_HPD_PS_CHKSUM_WORD], 0xC0DE0000 + i);
        EXPECT_EQ(std::memcmp(buffers[kRxFirst + i], buffers[i], length), 0) << i;
    }
    EXPECT_EQ(ia.raisedCount(kRxDoneEvent), kPackets);
    EXPECT_EQ(engine.stats().txPackets, kPackets);
    EXPECT_EQ(engine.stats().rxPackets, kPackets);
    EXPECT_TRUE(lines.level[kLine]);
}

// A descriptor pushed through a window wakes the idle engine as a doorbell does: through a
// proxy thread's data window with an element of the ring's size or wider (cut to it), and
// through the ring's own FIFO window.
TEST_F(DmaEngineTest, ADescriptorPushedThroughAWindowStartsTheEngine)
{
    constexpr unsigned kThread = 5;
    const std::uint32_t proxyData = ProxyBlock::kRingTargetBase + kThread * ProxyBlock::kPageBytes + 0x200;
    struct Case {
        const char* what;
        std::uint32_t data;       // the window's first word
        std::uint32_t sizeCode;   // the proxy thread's element size, or none for the FIFO window
        unsigned elementWord;     // the window word where the descriptor's address goes
    };
    const Case cases[] = {
        {"proxy, 8 bytes", proxyData, 1, 126},
        {"proxy, 16 bytes", proxyData, 2, 124},
        {"FIFO window", ringFifo(kTx, 0x200), 0, 126},
    };
    enableTx();
    enableRx();
    for (unsigned i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        pushBySoftware(kRxFree, rxDescriptor(kRxFirst + i));
        std::uint32_t descriptor = txDescriptor(i, 64);
        if (c.data == proxyData)
            vsoc_wr32(proxyData - 0x200, c.sizeCode << 24 | ProxyBlock::kModePush << 16 | kTx);
        for (unsigned w = c.elementWord; w < RingAccelerator::kWindowBytes / 4; ++w)
            vsoc_wr32(c.data + 4 * w, w == c.elementWord ? descriptor : 0);
        runFor(100);
        EXPECT_EQ(engine.stats().txPackets, i + 1);
        EXPECT_EQ(popBySoftware(kTxDone), descriptor);
    }
    EXPECT_EQ(ra.windowErrors(), 0u);
    EXPECT_EQ(proxy.errors(), 0u);
}

TEST_F(DmaEngineTest, AReceivedPacketWaitsForAFreeDescriptor)
{
    enableTx();
    enableRx();
    pushBySoftware(kTx, txDescriptor(0, 100));
    runFor(10000);
    EXPECT_EQ(occupancy(kTxDone), 1u);
    EXPECT_EQ(occupancy(kRxDone), 0u);
    pushBySoftware(kRxFree, rxDescriptor(kRxFirst));
    runFor(10000);
    EXPECT_EQ(occupancy(kRxDone), 1u);
    EXPECT_EQ(engine.stats().rxDropped, 0u);
}

// A peer whose packet found its receive channel's queue full hears once that there is room
// again, when the engine has taken a packet on; not before, and not for later pops that follow
// no refusal.
TEST_F(DmaEngineTest, APeerRefusedByAFullReceiveQueueHearsWhenThereIsRoomAgain)
{
    struct Sender : StreamPeer {
        int roomCalls = 0;
        std::uint32_t sourceThread() const override { return 0x7100; }
        std::uint32_t destinationThread() const override { return 0xF200; }
        bool accept(const StreamPacket&) override { return false; }
        void roomAgain() override { roomCalls++; }
    } sender;
    engine.attachPeer(sender);
    ASSERT_TRUE(engine.unpairThreads(LoopbackPeer::kSourceThread, DmaEngine::kDestinationThreadBase + kRx));
    ASSERT_TRUE(engine.pairThreads(sender.sourceThread(), DmaEngine::kDestinationThreadBase + kRx));
    EXPECT_FALSE(engine.sourceReceiving(sender.sourceThread()));   // paired, its channel not yet enabled
    enableRx();
    EXPECT_TRUE(engine.sourceReceiving(sender.sourceThread()));
    EXPECT_FALSE(engine.sourceReceiving(LoopbackPeer::kSourceThread));
    std::vector<std::uint8_t> frame(64, 0x11);
    StreamPacket packet;
    packet.data = frame;
    for (std::size_t i = 0; i < DmaEngine::kThreadQueuePackets; ++i)
        ASSERT_TRUE(engine.sendFromThread(sender.sourceThread(), packet)) << i;
    EXPECT_FALSE(engine.sendFromThread(sender.sourceThread(), packet));   // no free descriptor: all wait
    runFor(10000);
    EXPECT_EQ(sender.roomCalls, 0);
    pushBySoftware(kRxFree, rxDescriptor(kRxFirst));
    runFor(10000);
    EXPECT_EQ(occupancy(kRxDone), 1u);
    EXPECT_EQ(sender.roomCalls, 1);
    pushBySoftware(kRxFree, rxDescriptor(kRxFirst + 1));
    runFor(10000);
    EXPECT_EQ(occupancy(kRxDone), 2u);
    EXPECT_EQ(sender.roomCalls, 1);
}

// A packet waiting on its thread keeps the bytes it was sent with, though the buffer they came
// from is reused before the step that writes it out: a transmit buffer software refills once
// it is returned, a peer's buffer that carries its next frame.
TEST_F(DmaEngineTest, AWaitingPacketKeepsItsBytesWhenItsSourceBufferIsReused)
{
    enableTx();
    enableRx();
    pushBySoftware(kTx, txDescriptor(0, 100));
    const std::vector<std::uint8_t> transmitted(buffers[0], buffers[0] + 100);
    runFor(10000);
    ASSERT_EQ(popBySoftware(kTxDone), addressOf(&descriptors[0]));   // returned, no free descriptor yet
    std::memset(buffers[0], 0xEE, kBufferBytes);

    std::vector<std::uint8_t> frame(64, 0x11);
    StreamPacket packet;
    packet.data = frame;
    ASSERT_TRUE(engine.sendFromThread(LoopbackPeer::kSourceThread, packet));
    std::fill(frame.begin(), frame.end(), 0x22);
    ASSERT_TRUE(engine.sendFromThread(LoopbackPeer::kSourceThread, packet));
    std::fill(frame.begin(), frame.end(), 0x33);

    for (unsigned i = 0; i < 3; ++i)
        pushBySoftware(kRxFree, rxDescriptor(kRxFirst + i));
    runFor(10000);
    ASSERT_EQ(occupancy(kRxDone), 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffers[kRxFirst], buffers[kRxFirst] + 100), transmitted);
    EXPECT_EQ(std::vector<std::uint8_t>(buffers[kRxFirst + 1], buffers[kRxFirst + 1] + 64),
              std::vector<std::uint8_t>(64, 0x11));
    EXPECT_EQ(std::vector<std::uint8_t>(buffers[kRxFirst + 2], buffers[kRxFirst + 2] + 64),
              std::vector<std::uint8_t>(64, 0x22));
}

// Room that software makes on a full ring (a doorbell release or a pop through the head
// window) lets the channel waiting on that ring go on without any other traffic.
TEST_F(DmaEngineTest, AChannelHeldByAFullRingGoesOnWhenSoftwareMakesRoom)
{
    struct Case {
        const char* what;
        bool throughWindow;
    };
    const Case cases[] = {{"doorbell release", false}, {"head window pop", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(engine.configureFlow(kRx, {kRxDone, kRxFree}));
        configureRing(kRxDone, 3);
        configureRing(kTxDone, 1);
        enableTx();
        enableRx();
        for (unsigned i = 0; i < kRingElements; ++i)
            pushBySoftware(kRxDone, 0x1000 + i);   // the completion ring full
        pushBySoftware(kRxFree, rxDescriptor(kRxFirst));
        pushBySoftware(kTx, txDescriptor(0, 100));
        std::uint64_t received = engine.stats().rxPackets;
        runFor(10000);
        ASSERT_EQ(occupancy(kRxFree), 1u);   // the packet waits on its thread
        if (c.throughWindow) {
            for (unsigned w = 0; w < 128; ++w)
                vsoc_rd32(ringFifo(kRxDone, 4 * w));
        } else {
            popBySoftware(kRxDone);
        }
        runFor(10000);
        EXPECT_EQ(occupancy(kRxFree), 0u);
        EXPECT_EQ(occupancy(kRxDone), kRingElements);
        EXPECT_EQ(engine.stats().rxPackets, received + 1);
        vsoc_wr32(txRt(kTx, 0), 0);
        vsoc_wr32(rxRt(kRx, 0), 0);
    }
}

TEST_F(DmaEngineTest, ThePacketsSizeClassPicksTheFreeRing)
{
    struct Case {
        std::uint32_t length;
        std::uint8_t thresholdEnable;
        unsigned freeRing;
    };
    const Case cases[] = {
        {64, 0b111, kRxFree},           {95, 0b111, kRxFree},
        {96, 0b111, kRxFreeLarger[0]},  {159, 0b111, kRxFreeLarger[0]},
        {160, 0b111, kRxFreeLarger[1]}, {300, 0b111, kRxFreeLarger[2]},
        {300, 0b001, kRxFreeLarger[0]}, {300, 0b000, kRxFree},
    };
    enableTx();
    enableRx();
    unsigned next = kRxFirst;
    for (const Case& c : cases) {
        FlowSizeClasses classes;
        classes.thresholdEnable = c.thresholdEnable;
        classes.thresholds = {2, 4, 8};   // 2, 4 and 8 whole 32-byte units
        classes.freeRings = {kRxFreeLarger[0], kRxFreeLarger[1], kRxFreeLarger[2]};
        ASSERT_TRUE(engine.configureFlowSizeClasses(kRx, classes));
        pushBySoftware(c.freeRing, rxDescriptor(next));
        pushBySoftware(kTx, txDescriptor(0, c.length));
        runFor(10000);
        EXPECT_EQ(occupancy(c.freeRing), 0u) << c.length;
        ASSERT_EQ(occupancy(kRxDone), 1u) << c.length;
        EXPECT_EQ(popBySoftware(kRxDone), addressOf(&descriptors[next])) << c.length;
        popBySoftware(kTxDone);
        ++next;
    }
}

TEST_F(DmaEngineTest, TeardownFinishesWithOneMessageUnlessSuppressedOrStuck)
{
    struct Case {
        const char* what;
        bool receive, suppress, forced, stuck;
        bool message;
    };
    const Case cases[] = {
        {"transmit", false, false, false, false, true},
        {"transmit, message suppressed", false, true, false, false, false},
        {"transmit, forced", false, false, true, false, true},
        {"transmit, stuck", false, false, false, true, false},
        {"receive, from the peer side", true, false, false, false, true},
        {"receive, forced", true, false, true, false, true},
        {"receive, stuck", true, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(engine.configureTxChannel(kTx, {kTxTeardown, c.suppress}));
        engine.setTeardownStuck(c.stuck);
        auto rt = c.receive ? &DmaTest::rxRt : &DmaTest::txRt;
        unsigned teardownRing = c.receive ? kRxTeardown : kTxTeardown;
        unsigned channel = c.receive ? kRx : kTx;
        c.receive ? enableRx() : enableTx();

        // The requests as the driver writes them.
        std::uint32_t ctl = vsoc_rd32(rt(channel, 0));
        if (c.forced) {
            vsoc_wr32(rt(channel, 0), ctl | DmaEngine::kCtlTeardown | DmaEngine::kCtlForced);
            if (!c.receive)
                vsoc_wr32(rt(channel, kPeer8), vsoc_rd32(rt(channel, kPeer8)) | DmaEngine::kPeerForced);
        } else if (c.receive) {
            vsoc_wr32(rt(channel, kPeer8), vsoc_rd32(rt(channel, kPeer8)) | DmaEngine::kPeerTeardown);
        } else {
            vsoc_wr32(rt(channel, 0), ctl | DmaEngine::kCtlTeardown);
        }
        // Finished by the next access, or never.
        bool finished = (vsoc_rd32(rt(channel, 0)) & DmaEngine::kCtlEnable) == 0;
        runFor(1000000);
        EXPECT_EQ(finished, !c.stuck);
        EXPECT_EQ((vsoc_rd32(rt(channel, 0)) & DmaEngine::kCtlEnable) == 0, !c.stuck);
        EXPECT_EQ((vsoc_rd32(rt(channel, kPeer8)) & DmaEngine::kPeerEnable) == 0, !c.stuck);
        ASSERT_EQ(occupancy(teardownRing), c.message ? 1u : 0u);
        if (c.message) {
            auto message = static_cast<std::uint32_t>(popBySoftware(teardownRing));
            EXPECT_NE(message & 0xF, 0u);
            EXPECT_EQ(message >> 4 & 0x3FF, channel);
            EXPECT_EQ((message >> 31) != 0, c.forced);
        }

        // Back to disabled and empty for the next case.
        engine.setTeardownStuck(false);
        runFor(1000);
        while (occupancy(teardownRing) != 0)
            popBySoftware(teardownRing);
        vsoc_wr32(rt(channel, 0), 0);
        vsoc_wr32(rt(channel, kPeer8), 0);
    }
}

TEST_F(DmaEngineTest, PairingConnectsOnlyWhatCanCarryPackets)
{
    constexpr std::uint32_t kSrc = DmaEngine::kSourceThreadBase, kDst = DmaEngine::kDestinationThreadBase;
    struct Case {
        const char* what;
        std::uint32_t source, destination;
    };
    const Case cases[] = {
        {"transmit to transmit", kSrc + 1, kSrc + 2},
        {"receive thread as a source", kDst + 1, kDst + 2},
        {"to a thread nobody owns", kSrc + 1, 0xFFFF},
        {"peer to peer", LoopbackPeer::kSourceThread, LoopbackPeer::kDestinationThread},
        {"transmit channel beyond the engine", kSrc + DmaEngine::kTxChannels, kDst + 1},
        {"source paired already", kSrc + kTx, kDst + 1},
        {"destination paired already", kSrc + 1, kDst + kRx},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(engine.pairThreads(c.source, c.destination)) << c.what;
    EXPECT_TRUE(engine.pairThreads(kSrc + 118, kDst + 118));   // block copy: own receive side
    EXPECT_FALSE(engine.unpairThreads(kSrc + 118, kDst + 119));
    EXPECT_TRUE(engine.unpairThreads(kSrc + 118, kDst + 118));
}

TEST_F(DmaEngineTest, AFaultyDescriptorIsCountedAndTheChannelGoesOn)
{
    enableTx();
    enableRx();
    pushBySoftware(kRxFree, rxDescriptor(kRxFirst));
    pushBySoftware(kTx, txDescriptor(0, 100, /*returnRing=*/900));   // ring not configured
    std::uint32_t nullBuffer = txDescriptor(1, 100);
    descriptors[1].hostDesc.bufPtr = 0;
    pushBySoftware(kTx, nullBuffer);
    pushBySoftware(kTx, 0);   // no descriptor at all
    pushBySoftware(kTx, txDescriptor(2, 100));
    runFor(10000);
    EXPECT_EQ(engine.stats().descriptorErrors, 3u);
    EXPECT_NE(vsoc_rd32(txRt(kTx, 0)) & DmaEngine::kCtlError, 0u);
    EXPECT_EQ(occupancy(kTx), 0u);
    EXPECT_EQ(occupancy(kTxDone), 1u);
    EXPECT_EQ(occupancy(kRxDone), 1u);
}

// Lengths in descriptors are outside input: a packet longer than the receive buffer is cut to
// the buffer and counted, and a transmit descriptor whose packet is longer than its own buffer
// is a descriptor fault; neither touches memory past a buffer.
TEST_F(DmaEngineTest, APacketLongerThanItsBufferIsCutOrRefusedAndNoBufferIsOverrun)
{
    constexpr std::uint32_t kRoom = 100, kLength = 300;
    constexpr std::uint8_t kGuard = 0xEE;
    enableTx();
    enableRx();
    std::uint32_t rx = rxDescriptor(kRxFirst);
    descriptors[kRxFirst].hostDesc.orgBufLen = kRoom;
    std::memset(buffers[kRxFirst], kGuard, kBufferBytes);
    pushBySoftware(kRxFree, rx);
    pushBySoftware(kTx, txDescriptor(0, kLength));
    runFor(10000);
    ASSERT_EQ(popBySoftware(kRxDone), rx);
    const OKU_FennpVosk5HMPD& h = descriptors[kRxFirst].hostDesc;
    EXPECT_EQ(h.descInfo & ANVLDMA_HPD_PKT_LEN_MASK, kRoom);
    EXPECT_EQ(h.bufInfo1 & ANVLDMA_HPD_PKT_LEN_MASK, kRoom);
    EXPECT_EQ(std::memcmp(buffers[kRxFirst], buffers[0], kRoom), 0);
    for (std::uint32_t b = kRoom; b < kBufferBytes; ++b)
        ASSERT_EQ(buffers[kRxFirst][b], kGuard) << b;
    EXPECT_EQ(engine.stats().rxTruncated, 1u);

    std::uint32_t tooLong = txDescriptor(1, kLength);
    descriptors[1].hostDesc.bufInfo1 = kRoom;   // the buffer holds less than the packet
    pushBySoftware(kTx, tooLong);
    runFor(10000);
    EXPECT_EQ(engine.stats().descriptorErrors, 1u);
    EXPECT_EQ(engine.stats().txPackets, 1u);
    EXPECT_EQ(occupancy(kTx), 0u);
    EXPECT_EQ(occupancy(kTxDone), 1u);
}

// A receive changes only the lengths, the data pointer and the protocol-specific words of the
// descriptor it fills: every other byte keeps what software (or an earlier packet) left there,
// here in a descriptor reused for each case.
TEST_F(DmaEngineTest, AReceiveChangesOnlyTheLengthsTheDataPointerAndTheProtocolWords)
{
    struct Case {
        std::uint32_t length, room;
    };
    const Case cases[] = {{1, kBufferBytes}, {60, kBufferBytes}, {kBufferBytes, kBufferBytes}, {300, 100}, {60, 0}};
    enableTx();
    enableRx();
    AnvlDma_AnvlHpdDesc& d = descriptors[kRxFirst];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        auto* bytes = reinterpret_cast<std::uint8_t*>(&d);
        if (i % 2 == 0)   // stale bytes of software's own; otherwise the previous packet's
            for (std::size_t b = 0; b < sizeof d; ++b)
                bytes[b] = static_cast<std::uint8_t>(0xA5 ^ (b * 7 + i));
        d.hostDesc.orgBufPtr = addressOf(buffers[kRxFirst]);
        d.hostDesc.orgBufLen = cases[i].room;
        AnvlDma_AnvlHpdDesc want = d;
        std::uint32_t length = std::min(cases[i].length, cases[i].room);
        want.hostDesc.descInfo = (d.hostDesc.descInfo & ~ANVLDMA_HPD_PKT_LEN_MASK) | length;
        want.hostDesc.bufInfo1 = (d.hostDesc.bufInfo1 & ~ANVLDMA_HPD_PKT_LEN_MASK) | length;
        want.hostDesc.bufPtr = d.hostDesc.orgBufPtr;
        std::uint32_t tx = txDescriptor(0, cases[i].length);
        for (unsigned w = 0; w < 4; ++w)
            want.psInfo[w] = descriptors[0].psInfo[w] = 0x5100 + static_cast<std::uint32_t>(i * 4 + w);
        pushBySoftware(kRxFree, addressOf(&d));
        pushBySoftware(kTx, tx);
        runFor(10000);
        ASSERT_EQ(popBySoftware(kRxDone), addressOf(&d));
        EXPECT_EQ(popBySoftware(kTxDone), tx);
        EXPECT_EQ(std::memcmp(&d, &want, sizeof d), 0);
        EXPECT_EQ(std::memcmp(buffers[kRxFirst], buffers[0], length), 0);
    }
}

// The engine's steps keep their grid: work that arrives after a step, before the step kStepNanos
// later would have come, is done at that step; work that arrives after it waits a whole step.
// Here a step at time t moves a transmitted packet round the loopback; a second packet comes
// from the loopback's source thread `arrival` later, from an event of its own.
TEST_F(DmaEngineTest, WorkArrivingBetweenStepsIsDoneAtTheNextStepInItsPlace)
{
    struct Case {
        Nanos arrival;    // after the first packet's step
        Nanos received;   // when its completion is on the ring, after that step
    };
    const Case cases[] = {{1, 10}, {5, 10}, {10, 10}, {11, 21}, {25, 35}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arrival);
        configureRing(kTx, 0);
        configureRing(kRxFree, 2);
        configureRing(kRxDone, 3);
        enableTx();
        enableRx();
        pushBySoftware(kRxFree, rxDescriptor(kRxFirst));
        pushBySoftware(kRxFree, rxDescriptor(kRxFirst + 1));
        pushBySoftware(kTx, txDescriptor(0, 64));
        const Nanos step = soc.sched.now() + DmaEngine::kStepNanos;
        ArrivingPacket arrival{engine};
        soc.sched.schedule(arrival.event, step + c.arrival);
        std::vector<Nanos> completions;
        for (Nanos t = 0; t < 100; ++t) {
            std::uint32_t before = ra.occupancy(kRxDone);
            soc.sched.advance(1);
            if (ra.occupancy(kRxDone) != before)
                completions.push_back(soc.sched.now() - step);
        }
        EXPECT_EQ(completions, (std::vector<Nanos>{0, c.received}));
        vsoc_wr32(txRt(kTx, 0), 0);
        vsoc_wr32(rxRt(kRx, 0), 0);
        runFor(100);
    }
}

// A change that gives no channel work still places the next step: a free descriptor software
// adds at time t, then a packet arriving `arrival` later from an event of its own, is written
// out at the step of t + kStepNanos when the packet is there before it (that step, placed
// first, runs first at a tie).
TEST_F(DmaEngineTest, AChangeThatGivesNoWorkStillPlacesTheNextStep)
{
    const Nanos arrivals[] = {1, 5, 9, 10, 11, 30};
    for (Nanos arrival : arrivals) {
        SCOPED_TRACE(arrival);
        configureRing(kRxFree, 2);
        configureRing(kRxDone, 3);
        enableTx();
        enableRx();
        runFor(100);
        pushBySoftware(kRxFree, rxDescriptor(kRxFirst));
        const Nanos filled = soc.sched.now();
        ArrivingPacket packet{engine};
        soc.sched.schedule(packet.event, filled + arrival);
        Nanos received = 0;
        for (Nanos t = 0; t < 100 && received == 0; ++t) {
            soc.sched.advance(1);
            if (ra.occupancy(kRxDone) != 0)
                received = soc.sched.now() - filled;
        }
        EXPECT_EQ(received, arrival < DmaEngine::kStepNanos ? DmaEngine::kStepNanos : arrival + DmaEngine::kStepNanos);
        vsoc_wr32(txRt(kTx, 0), 0);
        vsoc_wr32(rxRt(kRx, 0), 0);
        runFor(100);
    }
}

// A packet a step queues on its receive channel keeps the next step's place where it arrived,
// ahead of what the step's peer schedules after handing it on: a second packet the peer sends
// kStepNanos later comes after that place, so it waits for the step after it. The same across
// 2^32 ns: a second round starts where that step runs just before it and keeps a place after.
TEST_F(DmaEngineTest, APacketQueuedInAStepKeepsTheNextStepsPlaceWhereItArrived)
{
    struct PassOnThenSendAgain : StreamPeer {
        explicit PassOnThenSendAgain(DmaEngine& e) : engine(e) {}
        DmaEngine& engine;
        ArrivingPacket again{engine};
        std::uint32_t sourceThread() const override { return kNoThread; }
        std::uint32_t destinationThread() const override { return 0xF100; }
        bool accept(const StreamPacket& packet) override
        {
            if (!engine.sendFromThread(LoopbackPeer::kSourceThread, packet))
                return false;
            Soc::get().sched.scheduleAfter(again.event, DmaEngine::kStepNanos);
            return true;
        }
    } peer{engine};
    engine.attachPeer(peer);
    ASSERT_TRUE(engine.unpairThreads(DmaEngine::kSourceThreadBase + kTx, LoopbackPeer::kDestinationThread));
    ASSERT_TRUE(engine.pairThreads(DmaEngine::kSourceThreadBase + kTx, peer.destinationThread()));
    enableTx();
    enableRx();
    constexpr Nanos k4G = Nanos{1} << 32;
    Nanos start = soc.sched.now(), queuedAfter = 0;   // the step that queues it, from the start
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            runFor(k4G - DmaEngine::kStepNanos / 2 - queuedAfter - soc.sched.now());
            start = soc.sched.now();
        }
        pushBySoftware(kRxFree, rxDescriptor(kRxFirst));
        pushBySoftware(kRxFree, rxDescriptor(kRxFirst + 1));
        pushBySoftware(kTx, txDescriptor(0, 64));
        Nanos completed[2] = {};
        for (Nanos t = 0; t < 200 && completed[1] == 0; ++t) {
            soc.sched.advance(1);
            std::uint32_t done = ra.occupancy(kRxDone);
            if (done != 0 && completed[done - 1] == 0)
                completed[done - 1] = soc.sched.now();
        }
        ASSERT_NE(completed[0], 0u);
        EXPECT_EQ(completed[1] - completed[0], 2 * DmaEngine::kStepNanos);
        EXPECT_EQ(engine.stats().rxPackets, 2u * (round + 1));
        if (round == 0)
            queuedAfter = completed[0] - DmaEngine::kStepNanos - start;
        else
            EXPECT_EQ(completed[0] - DmaEngine::kStepNanos, k4G - DmaEngine::kStepNanos / 2);
        popBySoftware(kRxDone);
        popBySoftware(kRxDone);
        popBySoftware(kTxDone);
        runFor(100);
    }
    soc.sched.cancel(peer.again.event);
}

}  // namespace
}  // namespace vsoc::test
