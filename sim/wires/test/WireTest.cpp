// A wire between a test endpoint (where a port's model attaches) and a back-end: frames and
// the cable both ways, the bounded receive queue, impairments, and the capture file.
#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <ctime>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <thread>

#include "sim/wires/UdpTunnel.h"
#include "sim/wires/test/WireFixture.h"

namespace vsoc::test {
namespace {

constexpr Nanos kMs = 1000000;

// A wire whose host side is played by the test.
struct TestWire {
    explicit TestWire(Scheduler& sched, std::size_t queue = Wire::kReceiveQueueFrames)
        : wire(0, sched, queue), endpoint(sched)
    {
        auto b = std::make_unique<TestBackend>(sched);
        backend = b.get();
        backend->frames = &sent;
        backend->times = &sentAt;
        wire.setBackend(std::move(b), true);
        wire.attach(&endpoint);
    }
    Wire wire;
    TestEndpoint endpoint;
    TestBackend* backend = nullptr;
    std::vector<Frame> sent;
    std::vector<Nanos> sentAt;
};

// A socket on 127.0.0.1 that plays the far end of a datagram tunnel.
struct HostSocket {
    HostSocket() : fd(loopbackUdpSocket(port)) {}
    ~HostSocket() { close(fd); }
    void sendTo(std::uint16_t to, const Frame& frame) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(to);
        ASSERT_EQ(sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&a),
                         sizeof a),
                  static_cast<ssize_t>(frame.size()));
    }
    std::uint16_t port = 0;
    int fd;
};

std::unique_ptr<UdpTunnel> tunnel(Wire& wire, Scheduler& sched, std::uint16_t local,
                                  std::uint16_t peer, const char* host = "127.0.0.1")
{
    WireBackendSpec spec{WireKind::Udp, "", local, host, peer};
    std::string error;
    auto t = UdpTunnel::open(spec, wire, sched, error);
    EXPECT_NE(t, nullptr) << error;
    return t;
}

TEST_F(WireTest, FramesRoundTripThroughADatagramTunnelBetweenTwoPorts)
{
    for (const char* host : {"127.0.0.1", "localhost", "::1"}) {
        SCOPED_TRACE(host);
        std::uint16_t portA = freeUdpPort(), portB = freeUdpPort();
        Wire a(0, sched), b(1, sched);
        TestEndpoint atA(sched), atB(sched);
        a.setBackend(tunnel(a, sched, portA, portB, host), true);
        b.setBackend(tunnel(b, sched, portB, portA, host), true);
        a.attach(&atA);
        b.attach(&atB);
        atB.onFrame = [&](const Frame& f) {
            Frame answer = f;
            answer[15] = 0xAA;
            b.send(answer);
        };

        for (std::uint8_t tag : {1, 2, 3})
            EXPECT_TRUE(a.send(testFrame(tag, 60 + tag)));
        ASSERT_TRUE(waitFor([&] { return atA.frames.size() == 3; }));

        EXPECT_EQ(tagsOf(atB.frames), (std::vector<std::uint8_t>{1, 2, 3}));
        for (std::uint8_t tag : {1, 2, 3}) {
            EXPECT_EQ(atB.frames[tag - 1], testFrame(tag, 60 + tag));
            Frame answer = testFrame(tag, 60 + tag);
            answer[15] = 0xAA;
            EXPECT_EQ(atA.frames[tag - 1], answer);
        }
        EXPECT_EQ(a.stats().txFrames, 3u);
        EXPECT_EQ(b.stats().rxFrames, 3u);
    }
}

TEST_F(WireTest, TunnelTakesFramesOnlyFromItsPeerAndOnlyWhole)
{
    HostSocket peer, stranger;
    std::uint16_t local = freeUdpPort();
    Wire wire(0, sched);
    TestEndpoint endpoint(sched);
    wire.setBackend(tunnel(wire, sched, local, peer.port), true);
    wire.attach(&endpoint);

    stranger.sendTo(local, testFrame(9));
    peer.sendTo(local, testFrame(8, Wire::kMaxFrameBytes + 100));
    peer.sendTo(local, testFrame(1));
    ASSERT_TRUE(waitFor([&] { return endpoint.frames.size() == 1; }));
    EXPECT_EQ(tagsOf(endpoint.frames), std::vector<std::uint8_t>{1});
    EXPECT_EQ(wire.stats().rxForeign, 1u);
    EXPECT_EQ(wire.stats().rxBadLength, 1u);
}

TEST_F(WireTest, FramesArrivingWhileTheCpuIsBusyAreDeliveredInOrderAtTheNextWait)
{
    HostSocket peer;
    std::uint16_t local = freeUdpPort();
    Wire wire(0, sched);
    TestEndpoint endpoint(sched);
    wire.setBackend(tunnel(wire, sched, local, peer.port), true);
    wire.attach(&endpoint);

    for (std::uint8_t tag : {1, 2, 3, 4}) {
        peer.sendTo(local, testFrame(tag));
        sched.advance(Bus::kAccessCost);   // the CPU computes and touches registers
    }
    EXPECT_TRUE(endpoint.frames.empty());

    ASSERT_TRUE(waitFor([&] { return endpoint.frames.size() == 4; }));
    EXPECT_EQ(tagsOf(endpoint.frames), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

// A burst larger than the receive queue waits in the host's socket while the queue is full:
// the back-end stops reading and starts again as the queue drains, so every frame arrives, in
// order. A frame handed to a full queue all the same is dropped and counted.
TEST_F(WireTest, BurstLargerThanTheReceiveQueueWaitsInTheHostSocket)
{
    constexpr std::size_t kQueue = 8, kBurst = 20;
    HostSocket peer;
    std::uint16_t local = freeUdpPort();
    Wire wire(0, sched, kQueue);
    TestEndpoint endpoint(sched);
    wire.setBackend(tunnel(wire, sched, local, peer.port), true);
    wire.attach(&endpoint);

    for (std::size_t i = 0; i < kBurst; ++i)
        peer.sendTo(local, testFrame(static_cast<std::uint8_t>(i)));
    ASSERT_TRUE(waitFor([&] { return endpoint.frames.size() == kBurst; }));
    std::vector<std::uint8_t> tags(kBurst);
    std::iota(tags.begin(), tags.end(), 0);
    EXPECT_EQ(tagsOf(endpoint.frames), tags);
    EXPECT_EQ(wire.stats().rxQueueOverflow, 0u);

    TestWire t(sched, kQueue);
    for (std::size_t i = 0; i < kQueue + 2; ++i)
        t.wire.fromHost(testFrame(static_cast<std::uint8_t>(i)));
    EXPECT_EQ(t.wire.stats().rxQueueOverflow, 2u);
}

// A flood from a loopback sender is read a bounded share at a time: the first wait that sees
// it delivers one share, not the whole flood, and the rest follows at later waits.
TEST_F(WireTest, AFloodIsReadABoundedShareAtATime)
{
    constexpr std::size_t kFlood = 200;
    HostSocket peer;
    std::uint16_t local = freeUdpPort();
    Wire wire(0, sched);
    TestEndpoint endpoint(sched);
    wire.setBackend(tunnel(wire, sched, local, peer.port), true);
    wire.attach(&endpoint);
    HostSocket stranger;
    stranger.sendTo(local, testFrame(0xEE));   // foreign datagrams count against the share too
    for (std::size_t i = 0; i < kFlood; ++i)
        peer.sendTo(local, testFrame(static_cast<std::uint8_t>(i)));
    ASSERT_TRUE(waitFor([&] { return !endpoint.frames.empty(); }));
    EXPECT_EQ(endpoint.frames.size(), Wire::kReadsPerCallback - 1);
    ASSERT_TRUE(waitFor([&] { return endpoint.frames.size() == kFlood; }));
    EXPECT_EQ(wire.stats().rxForeign, 1u);
}

TEST_F(WireTest, LengthsAreCheckedAndShortFramesFromTheHostArePadded)
{
    TestWire t(sched);
    EXPECT_FALSE(t.wire.send(Frame(13, 0)));
    EXPECT_FALSE(t.wire.send(Frame(Wire::kMaxFrameBytes + 1, 0)));
    EXPECT_TRUE(t.wire.send(Frame(14, 0)));   // the port's own business to pad what it sends
    EXPECT_EQ(t.wire.stats().txBadLength, 2u);
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.sent[0].size(), 14u);

    t.wire.fromHost(Frame(13, 0));
    t.wire.fromHost(Frame(Wire::kMaxFrameBytes + 1, 0));
    Frame arp = testFrame(5, 42);
    t.wire.fromHost(arp);
    t.wire.fromHost(Frame(Wire::kMaxFrameBytes, 0));
    sched.advance(0);
    EXPECT_EQ(t.wire.stats().rxBadLength, 2u);
    ASSERT_EQ(t.endpoint.frames.size(), 2u);
    arp.resize(Wire::kMinFrameBytes, 0);
    EXPECT_EQ(t.endpoint.frames[0], arp);
    EXPECT_EQ(t.endpoint.frames[1].size(), Wire::kMaxFrameBytes);
}

// A frame read straight into the receive queue (as a TAP reads) is checked as one handed over
// whole: too short or too long is dropped, and one read while the queue is full goes into a
// spare buffer and is dropped; neither touches the frames already queued.
TEST_F(WireTest, FramesReadInPlaceAreCheckedAndDroppedWhenTheQueueIsFull)
{
    TestWire t(sched, 2);
    const auto readInPlace = [&](const Frame& f) {
        const std::span<std::uint8_t> buffer = t.wire.receiveBuffer(f.size());
        ASSERT_GE(buffer.size(), f.size());
        std::copy(f.begin(), f.end(), buffer.begin());
        t.wire.receivedInPlace(f.size());
    };
    Frame first = testFrame(1, 42);
    const Frame second = testFrame(2, 1514);
    for (const Frame& f : {first, Frame(Wire::kMaxFrameBytes + 1, 0xEE), Frame(13, 0xEE), second, testFrame(3, 64),
                           Frame(Wire::kMaxFrameBytes, 0xEE)})
        readInPlace(f);
    sched.advance(0);
    EXPECT_EQ(t.wire.stats().rxBadLength, 2u);
    EXPECT_EQ(t.wire.stats().rxQueueOverflow, 2u);
    first.resize(Wire::kMinFrameBytes, 0);
    EXPECT_EQ(t.endpoint.frames, (std::vector<Frame>{first, second}));
}

// The receive queue reuses its buffers: rounds of frames of other lengths, through a queue that
// has wrapped round and grows while wrapped, arrive whole and in order, a short frame padded
// with zeros in a buffer that held a longer one.
TEST_F(WireTest, FramesKeepTheirBytesAndOrderAsTheQueueWrapsAndGrows)
{
    TestWire t(sched, 8);
    const std::vector<std::vector<std::size_t>> rounds{
        {1514, 1514, 1514}, {200, 64}, {42, 1000, 14, 1514, 600}, {60, 61, 1514, 42, 300, 128, 9000, 64}};
    std::uint8_t tag = 0;
    for (const std::vector<std::size_t>& lengths : rounds) {
        std::vector<Frame> expected;
        for (std::size_t length : lengths) {
            Frame f = testFrame(tag, length);
            for (std::size_t i = Wire::kHeaderBytes + 1; i < length; ++i)
                f[i] = static_cast<std::uint8_t>(tag * 7 + i);   // a stale byte would show
            ++tag;
            t.wire.fromHost(f);
            f.resize(std::max(length, Wire::kMinFrameBytes), 0);
            expected.push_back(f);
        }
        t.endpoint.frames.clear();
        sched.advance(0);
        EXPECT_EQ(t.endpoint.frames, expected);
    }
    EXPECT_EQ(t.wire.stats().rxQueueOverflow, 0u);
}

// A frame the host puts on the wire while the endpoint is still reading the one it was given
// (a back-end that answers at once) leaves that one as it was, whatever the queue holds: empty,
// or frames behind it, with the queue at its bound too.
TEST_F(WireTest, AFrameFromTheHostDuringADeliveryLeavesTheDeliveredFrameWhole)
{
    struct Answering final : WireEndpoint {
        Wire* wire = nullptr;
        std::vector<Frame> seen;
        std::uint8_t next = 100;
        void frameReceived(std::span<const std::uint8_t> frame) override
        {
            if (frame[OKU_ETH_HEADER_LEN] < 100)
                wire->fromHost(testFrame(next++, 1514));   // an answer, delivered at its turn
            seen.emplace_back(frame.begin(), frame.end());
        }
        void cableChanged(bool) override {}
    };
    for (std::uint8_t queued : {1, 2, 3}) {
        TestWire t(sched, queued);
        Answering endpoint;
        endpoint.wire = &t.wire;
        t.wire.attach(&endpoint);
        std::vector<Frame> sent;
        for (std::uint8_t tag = 0; tag < queued; ++tag) {
            sent.push_back(testFrame(tag, 64 + tag));
            t.wire.fromHost(sent.back());
        }
        sched.advance(0);
        std::vector<Frame> expected = sent;
        for (std::uint8_t tag = 100; tag < 100 + queued; ++tag)
            expected.push_back(testFrame(tag, 1514));
        EXPECT_EQ(endpoint.seen, expected) << +queued;
        EXPECT_EQ(t.wire.stats().rxQueueOverflow, 0u) << +queued;
    }
}

// One random sequence of frames from the host (handed over or read in place, of random
// lengths), deliveries after random bursts and answers from the endpoint, against a queue of
// frames as it should be: each frame arrives whole, in order, and is dropped only with the
// queue full.
TEST_F(WireTest, RandomFramesAndDeliveriesKeepEveryFrameWholeAndInOrder)
{
    constexpr std::size_t kQueue = 5;
    struct Checking final : WireEndpoint {
        Wire* wire = nullptr;
        std::deque<Frame> expected;   // queued as the wire should hold them
        std::mt19937* rng = nullptr;
        std::function<void(const Frame&)> fromHost;
        unsigned delivered = 0, wrong = 0;
        void frameReceived(std::span<const std::uint8_t> frame) override
        {
            const Frame f(frame.begin(), frame.end());
            if (expected.empty() || expected.front() != f)
                ++wrong;
            if (!expected.empty())
                expected.pop_front();
            ++delivered;
            if ((*rng)() % 4 == 0)
                fromHost(testFrame(static_cast<std::uint8_t>((*rng)()), 14 + (*rng)() % 1600));
            if (frame.size() != f.size() || !std::equal(frame.begin(), frame.end(), f.begin()))
                ++wrong;   // the frame given changed under the endpoint
        }
        void cableChanged(bool) override {}
    };
    std::mt19937 rng(51);
    TestWire t(sched, kQueue);
    Checking endpoint;
    endpoint.wire = &t.wire;
    endpoint.rng = &rng;
    std::uint64_t dropped = 0;
    endpoint.fromHost = [&](const Frame& f) {
        Frame arrives = f;
        arrives.resize(std::max(f.size(), Wire::kMinFrameBytes), 0);
        if (endpoint.expected.size() == kQueue)
            ++dropped;
        else
            endpoint.expected.push_back(arrives);
        if (rng() % 2 == 0) {
            t.wire.fromHost(f);
            return;
        }
        const std::span<std::uint8_t> buffer = t.wire.receiveBuffer(f.size());
        std::copy(f.begin(), f.end(), buffer.begin());
        t.wire.receivedInPlace(f.size());
    };
    t.wire.attach(&endpoint);
    for (unsigned step = 0; step < 2000; ++step) {
        for (unsigned n = rng() % 8; n > 0; --n) {
            Frame f = testFrame(static_cast<std::uint8_t>(step), 14 + rng() % 1600);
            for (std::size_t i = Wire::kHeaderBytes + 1; i < f.size(); ++i)
                f[i] = static_cast<std::uint8_t>(rng());
            endpoint.fromHost(f);
        }
        sched.advance(0);
        ASSERT_TRUE(endpoint.expected.empty()) << step;
    }
    EXPECT_EQ(endpoint.wrong, 0u);
    EXPECT_GT(endpoint.delivered, 0u);
    EXPECT_EQ(t.wire.stats().rxQueueOverflow, dropped);
}

TEST_F(WireTest, CableChangesReachTheEndpointAtTheNextEventAndStopTheFrames)
{
    TestWire t(sched);
    EXPECT_TRUE(t.wire.connected());
    t.wire.setCable(false);
    EXPECT_TRUE(t.endpoint.cable.empty());
    sched.advance(0);
    EXPECT_EQ(t.endpoint.cable, std::vector<bool>{false});
    EXPECT_FALSE(t.wire.send(testFrame(1)));
    EXPECT_EQ(t.wire.stats().txNoCable, 1u);
    EXPECT_TRUE(t.sent.empty());

    // Out and in again before the endpoint heard of it: no change for the endpoint.
    t.wire.setCable(true);
    sched.advance(0);
    t.wire.setCable(false);
    t.wire.setCable(true);
    sched.advance(0);
    EXPECT_EQ(t.endpoint.cable, (std::vector<bool>{false, true}));
    EXPECT_TRUE(t.wire.send(testFrame(2)));
    EXPECT_EQ(t.sent.size(), 1u);
}

TEST_F(WireTest, FramesWithNobodyAttachedOrRefusedByTheHostAreCounted)
{
    TestWire t(sched);
    t.wire.attach(nullptr);
    t.wire.fromHost(testFrame(1));
    sched.advance(0);
    EXPECT_EQ(t.wire.stats().rxNoEndpoint, 1u);
    t.backend->refuse = true;
    t.wire.send(testFrame(2));
    EXPECT_EQ(t.wire.stats().txHostErrors, 1u);
    EXPECT_EQ(t.wire.stats().txFrames, 0u);
    // What the image reports at its stop: only the counters that are not zero.
    EXPECT_EQ(t.wire.dropSummary(), "txHostErrors 1, rxNoEndpoint 1");
    EXPECT_EQ(TestWire(sched).wire.dropSummary(), "");
}

// Frames 0..kFrames-1 sent kGap apart, out through the impaired wire and in through it.
struct Journey {
    std::vector<std::uint8_t> outTags, inTags;
    std::vector<Nanos> outDelays, inDelays;   // from each frame's sending
    WireStats stats;
};

constexpr int kFrames = 60;
constexpr Nanos kGap = 100000;

Journey travel(Scheduler& sched, const ImpairmentSpec& spec)
{
    TestWire t(sched);
    t.wire.setImpairment(spec);
    Nanos start = sched.now();
    for (int i = 0; i < kFrames; ++i) {
        sched.advance(kGap);
        t.wire.send(testFrame(static_cast<std::uint8_t>(i)));
        t.wire.fromHost(testFrame(static_cast<std::uint8_t>(i)));
        sched.advance(0);   // what is due now leaves now
    }
    // In steps of the gap, so every frame leaves at its own time.
    for (Nanos waited = 0; waited <= spec.delayMs * kMs + WireImpairment::kReorderHoldNs;
         waited += kGap)
        sched.advance(kGap);
    Journey j{tagsOf(t.sent), tagsOf(t.endpoint.frames), {}, {}, t.wire.stats()};
    for (std::size_t k = 0; k < t.sent.size(); ++k)
        j.outDelays.push_back(t.sentAt[k] - start - (j.outTags[k] + 1) * kGap);
    for (std::size_t k = 0; k < t.endpoint.frames.size(); ++k)
        j.inDelays.push_back(t.endpoint.times[k] - start - (j.inTags[k] + 1) * kGap);
    return j;
}

std::vector<std::uint8_t> allTags()
{
    std::vector<std::uint8_t> tags;
    for (int i = 0; i < kFrames; ++i)
        tags.push_back(static_cast<std::uint8_t>(i));
    return tags;
}

TEST_F(WireTest, DelayHoldsEveryFrameAndLossOfAllLosesEveryFrame)
{
    Journey delayed = travel(sched, ImpairmentSpec{.delayMs = 5});
    EXPECT_EQ(delayed.outTags, allTags());
    EXPECT_EQ(delayed.inTags, allTags());
    EXPECT_EQ(delayed.outDelays, std::vector<Nanos>(kFrames, 5 * kMs));
    EXPECT_EQ(delayed.inDelays, std::vector<Nanos>(kFrames, 5 * kMs));

    Journey lost = travel(sched, ImpairmentSpec{.lossPercent = 100});
    EXPECT_TRUE(lost.outTags.empty());
    EXPECT_TRUE(lost.inTags.empty());
    EXPECT_EQ(lost.stats.txImpairLost, std::uint64_t{kFrames});
    EXPECT_EQ(lost.stats.rxImpairLost, std::uint64_t{kFrames});
}

TEST_F(WireTest, ReorderedFramesAreOvertakenByTheFramesBehindThem)
{
    Journey j = travel(sched, ImpairmentSpec{.reorderPercent = 25, .seed = 3});
    ASSERT_EQ(j.outTags.size(), std::size_t{kFrames});
    EXPECT_NE(j.outTags, allTags());
    for (std::size_t k = 0; k < j.outTags.size(); ++k)
        EXPECT_TRUE(j.outDelays[k] == 0 || j.outDelays[k] == WireImpairment::kReorderHoldNs);
    std::vector<std::uint8_t> sorted = j.outTags;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, allTags());
}

TEST_F(WireTest, ImpairmentsRepeatExactlyForASeed)
{
    ImpairmentSpec spec{.lossPercent = 20, .reorderPercent = 20, .delayMs = 2, .seed = 7};
    Journey first = travel(sched, spec);
    Journey again = travel(sched, spec);
    spec.seed = 8;
    Journey other = travel(sched, spec);

    EXPECT_EQ(first.outTags, again.outTags);
    EXPECT_EQ(first.inTags, again.inTags);
    EXPECT_EQ(first.outDelays, again.outDelays);
    EXPECT_NE(first.outTags, other.outTags);
    EXPECT_NE(first.outTags, first.inTags);   // each direction has its own sequence
    EXPECT_EQ(first.outTags.size() + first.stats.txImpairLost, std::size_t{kFrames});
}

std::string run(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr)
        out += buf;
    pclose(p);
    return out;
}

TEST_F(WireTest, CaptureOpensInTsharkWithTheFramesOfBothDirectionsInOrder)
{
    std::string path = testing::TempDir() + "wire_capture_" + std::to_string(getpid()) + ".pcap";
    TestWire t(sched);
    std::string error;
    ASSERT_TRUE(t.wire.capture(path, error)) << error;

    sched.advance(1000);
    t.wire.send(testFrame(1));
    sched.advance(1000);
    t.wire.fromHost(testFrame(2));
    sched.advance(0);   // delivered, and captured, now
    sched.advance(1000);
    t.wire.send(testFrame(3));
    t.wire.close();

    std::string fields = run("tshark -r " + path +
                             " -T fields -e frame.number -e eth.src -e frame.time_epoch 2>/dev/null");
    unlink(path.c_str());
    EXPECT_EQ(fields, "1\t02:01:01:01:01:01\t0.000001000\n"
                      "2\t02:02:02:02:02:02\t0.000002000\n"
                      "3\t02:03:03:03:03:03\t0.000003000\n");
}

TEST_F(WireTest, CaptureInRealTimeIsStampedWithTheHostsClock)
{
    std::string path = testing::TempDir() + "wire_capture_real_" + std::to_string(getpid()) + ".pcap";
    sched.setPacing(Pacing::Real);
    TestWire t(sched);
    std::string error;
    ASSERT_TRUE(t.wire.capture(path, error)) << error;
    // The host's fine clock on both sides: time() reads a coarse clock that may lag it by a tick.
    auto hostSeconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
    };
    double before = hostSeconds() - 1e-6;
    t.wire.send(testFrame(1));
    double after = hostSeconds() + 1e-6;
    t.wire.close();

    std::string stamp = run("tshark -r " + path + " -T fields -e frame.time_epoch 2>/dev/null");
    unlink(path.c_str());
    double seconds = std::strtod(stamp.c_str(), nullptr);
    EXPECT_GE(seconds, before) << stamp;
    EXPECT_LE(seconds, after) << stamp;
}

// A capture is written in blocks of whole frames. The frames a block holds reach the file when
// the CPU waits once the first of them is the writer's hold time old, and at the SoC's halt;
// a block that fills goes at once, and the file ends after a whole frame even then.
TEST_F(WireTest, CaptureReadWhileTheWireRunsHoldsItsFramesOnceTheCpuHasWaited)
{
    std::string path = testing::TempDir() + "wire_capture_wait_" + std::to_string(getpid()) + ".pcap";
    sched.setPacing(Pacing::Real);   // a wait looks at host I/O
    TestWire t(sched);
    std::string error;
    ASSERT_TRUE(t.wire.capture(path, error)) << error;
    t.wire.send(testFrame(1));
    std::this_thread::sleep_for(std::chrono::nanoseconds(PcapWriter::kHoldNanos + 20 * kMs));
    sched.waitUntil([] { return true; });   // virtual time catches up with the host's clock
    bool ran = false;
    Event tick([](void* p) { *static_cast<bool*>(p) = true; }, &ran);
    sched.scheduleAfter(tick, kMs);
    sched.waitUntil([&] { return ran; });   // the CPU waits for it

    EXPECT_EQ(run("tshark -r " + path + " -T fields -e eth.src 2>/dev/null"), "02:01:01:01:01:01\n");
    t.wire.close();
    unlink(path.c_str());
}

TEST_F(WireTest, CaptureHeldInItsBlockReachesTheFileAtTheHalt)
{
    std::string path = testing::TempDir() + "wire_capture_halt_" + std::to_string(getpid()) + ".pcap";
    TestWire t(sched);
    std::string error;
    ASSERT_TRUE(t.wire.capture(path, error)) << error;
    t.wire.send(testFrame(1));
    t.wire.fromHost(testFrame(2));
    sched.advance(0);
    sched.flushHost(true);   // what the SoC's halt does before it ends the process

    EXPECT_EQ(run("tshark -r " + path + " -T fields -e eth.src 2>/dev/null"),
              "02:01:01:01:01:01\n02:02:02:02:02:02\n");
    t.wire.close();
    unlink(path.c_str());
}

TEST_F(WireTest, CaptureOfMoreThanABlockIsReadableWholeFramesWhileTheWireRuns)
{
    std::string path = testing::TempDir() + "wire_capture_blocks_" + std::to_string(getpid()) + ".pcap";
    TestWire t(sched);
    std::string error;
    ASSERT_TRUE(t.wire.capture(path, error)) << error;
    constexpr std::size_t kFrameBytes = 1514;
    const std::size_t frames = 3 * PcapWriter::kBlockBytes / kFrameBytes;
    for (std::size_t n = 0; n < frames; ++n)
        t.wire.send(testFrame(static_cast<std::uint8_t>(n), kFrameBytes));

    // No wait and no halt yet: the full blocks only, each a whole number of frames (tshark
    // ends with status 0 only when the file does not end in the middle of one).
    std::string read = run("tshark -r " + path + " -T fields -e frame.len 2>/dev/null; echo status $?");
    std::size_t lines = static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n')) - 1;
    EXPECT_GE(lines, 2 * PcapWriter::kBlockBytes / (kFrameBytes + 16)) << read;
    EXPECT_LT(lines, frames) << read;
    EXPECT_TRUE(read.ends_with("1514\nstatus 0\n")) << read;
    t.wire.close();
    EXPECT_EQ(run("tshark -r " + path + " 2>/dev/null | wc -l"), std::to_string(frames) + "\n");
    unlink(path.c_str());
}

TEST_F(WireTest, CaptureFileThatCannotBeCreatedIsReported)
{
    Wire wire(3, sched);
    std::string error;
    EXPECT_FALSE(wire.capture("/nonexistent-dir/x.pcap", error));
    EXPECT_NE(error.find("port 3: cannot open the capture file '/nonexistent-dir/x.pcap'"),
              std::string::npos)
        << error;
}

}  // namespace
}  // namespace vsoc::test
