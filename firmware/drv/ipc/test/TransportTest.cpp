// The transport with the other cores as peers: pool pairs served at start, the host-OS pair
// created only once the host reports ready, messages both ways through endpoints, every
// malformed message from a peer dropped and counted, and the name service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "TransportFixture.h"
#include "drv/ipc/soc/IpcSocMap.h"
#include "korvo/knl/Clock.h"
#include "korvo/testing/TaskControl.h"
#include "korvo/testing/TraceCapture.h"
#include "sim/ipc/SharedMemory.h"
#include "vsoc/probe/Control.h"

namespace ipc_testing {
namespace {

// An endpoint with its buffer, for the tests' own use. Endpoints live as long as the
// firmware, so their storage is static.
struct Endpoint {
    alignas(8) uint8_t buf[RPMESSAGE_OBJECT_BYTES + 4 * RPMESSAGE_BUF_SIZE];
    RPMessage_Handle handle = nullptr;
    uint32_t number = 0;
};

Endpoint& newEndpoint(uint32_t requested = RPMESSAGE_ANY)
{
    static Endpoint pool[32];
    static unsigned used;
    if (used == std::size(pool)) std::abort();
    Endpoint& e = pool[used++];
    RPMessage_Params p;
    RPMessageParams_init(&p);
    p.requestedEndpt = requested;
    p.numBufs = 4;
    p.buf = e.buf;
    p.bufSize = sizeof e.buf;
    e.handle = RPMessage_create(&p, &e.number);
    return e;
}

// The next message of an endpoint as text, with its sender; empty with status on failure.
struct Received {
    int32_t status;
    std::string text;
    uint32_t src, proc;
};
Received receive(RPMessage_Handle ep, uint32_t timeout)
{
    char buf[RPMESSAGE_MAX_PAYLOAD];
    uint16_t len = 0;
    Received r{};
    r.status = RPMessage_recv(ep, buf, &len, &r.src, &r.proc, timeout);
    if (r.status == IPC_SOK) r.text.assign(buf, len);
    return r;
}

std::string text(const vsoc::PeerMessage& m) { return std::string(m.data.begin(), m.data.end()); }

uint32_t nowTicks() { return zel_korvo_knl_Clock_Module__state__V.ticks; }

TEST(TransportTest, PoolPairsAreServedAtStart)
{
    EXPECT_EQ(transport().initVirtio, 0);
    EXPECT_EQ(transport().initMessaging, 0);
    for (uint32_t p : {1u, 2u, 4u, 5u, 6u, 7u, 8u, 9u}) EXPECT_EQ(Ipc_isRemoteVirtioCreated(p), 1u) << p;
    EXPECT_EQ(transport().atStart.virtioCreated, 0u);   // the host had not reported ready
    EXPECT_EQ(transport().atStart.ready, 0u);
    EXPECT_FALSE(transport().atStart.txQueue);
    // Three users: (5, 0), (1, 1), (5, 1).
    EXPECT_EQ(transport().atStart.mailboxUsers, 3u);
}

// A processor bound at start is bound once: a late init for it binds nothing, so it is
// served and announced to once.
TEST(TransportTest, LateInitOfAProcessorBoundAtStartBindsNothing)
{
    uint32_t bound = module.numCallbacks;
    EXPECT_EQ(RPMessage_lateInit(4), 0);
    EXPECT_EQ(module.numCallbacks, bound);
    vsoc::RemoteCore& peer = transport().mcu2_1->core();
    peer.poll();
    std::size_t names = peer.names().size();
    EXPECT_EQ(RPMessage_announce(RPMESSAGE_ANY, 27, "zel.test.once"), 0);
    zel_korvo_knl_Task_sleep__E(1);
    peer.poll();
    EXPECT_EQ(peer.names().size(), names + 1);
}

TEST(TransportTest, EndpointNumbering)
{
    Endpoint &any1 = newEndpoint(), &any2 = newEndpoint(), &hundred = newEndpoint(100), &past = newEndpoint(101),
             &taken = newEndpoint(100);
    ASSERT_NE(any1.handle, nullptr);
    // The lowest free number from 101 up; endpoints are never deleted, so earlier tests' are
    // below it and the next is one above.
    EXPECT_GE(any1.number, 101u);
    for (uint32_t e = 101; e < any1.number; ++e) EXPECT_NE(module.globalPool.obj[e], nullptr) << e;
    EXPECT_EQ(any2.number, any1.number + 1);
    EXPECT_NE(hundred.handle, nullptr);
    EXPECT_EQ(past.handle, nullptr);
    EXPECT_EQ(taken.handle, nullptr);

    // A buffer of exactly 96 + 512 n bytes, and one byte less.
    alignas(8) static uint8_t exact[RPMESSAGE_OBJECT_BYTES + 2 * RPMESSAGE_BUF_SIZE];
    RPMessage_Params p;
    RPMessageParams_init(&p);
    p.numBufs = 2;
    p.buf = exact;
    p.bufSize = sizeof exact - 1;
    EXPECT_EQ(RPMessage_create(&p, nullptr), nullptr);
    p.bufSize = sizeof exact;
    EXPECT_NE(RPMessage_create(&p, nullptr), nullptr);
}

TEST(TransportTest, MessagesBothWaysWithAPoolCore)
{
    Endpoint& ep = newEndpoint();
    ASSERT_NE(ep.handle, nullptr);
    vsoc::AppCoreModel& peer = *transport().mcu2_1;
    peer.received().clear();
    ASSERT_EQ(RPMessage_send(ep.handle, 4, 77, 0, "hello", 5), 0);
    ASSERT_TRUE(waitFor([&] { return !peer.received().empty(); }));
    EXPECT_EQ(text(peer.received()[0]), "hello");
    EXPECT_EQ(peer.received()[0].src, ep.number);
    EXPECT_EQ(peer.received()[0].dst, 77u);
    EXPECT_EQ(peer.received()[0].srcProcId, 3u);

    ASSERT_TRUE(peer.core().send(77, ep.number, "reply", 5));
    Received r = receive(ep.handle, 100);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.text, "reply");
    EXPECT_EQ(r.src, 77u);
    EXPECT_EQ(r.proc, 4u);
}

// A peer's empty message, given without a payload, arrives as an empty message.
TEST(TransportTest, AnEmptyMessageFromAPeerArrivesEmpty)
{
    Endpoint& ep = newEndpoint();
    ASSERT_NE(ep.handle, nullptr);
    ASSERT_TRUE(transport().mcu2_1->core().send(78, ep.number, nullptr, 0));
    Received r = receive(ep.handle, 100);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.src, 78u);
}

TEST(TransportTest, ReceiveTimesOutAfterItsTicksAndALaterMessageIsQueued)
{
    Endpoint& ep = newEndpoint();
    char buf[RPMESSAGE_MAX_PAYLOAD] = {};
    uint16_t len = 0;
    uint32_t src = 0, proc = 0;
    uint32_t start = nowTicks();
    EXPECT_EQ(RPMessage_recv(ep.handle, buf, &len, &src, &proc, 10), IPC_ETIMEOUT);
    EXPECT_EQ(nowTicks() - start, 10u);
    ASSERT_TRUE(transport().mcu2_1->core().send(5, ep.number, "late", 4));
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_EQ(buf[0], 0);   // not written into the old buffer
    Received r = receive(ep.handle, 0);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.text, "late");
}

TEST(TransportTest, LargestPayloadGoesAndALongerOneIsRefusedWithoutLosingItsBuffer)
{
    Endpoint& ep = newEndpoint();
    vsoc::AppCoreModel& peer = *transport().mcu2_1;
    peer.received().clear();
    std::vector<uint8_t> big(RPMESSAGE_MAX_PAYLOAD + 1, 0x5A);
    Virtio_Handle tx = Virtio_getHandle(4, VIRTIO_TX);
    uint16_t taken = tx->last_avail_idx;
    korvo_testing::TraceCapture trace;
    EXPECT_EQ(RPMessage_send(ep.handle, 4, 9, 0, big.data(), 497), IPC_EFAIL);
    EXPECT_NE(trace.text().find("RPMessage_rawSend ...length 512, reqrd 513\n"), std::string::npos);
    EXPECT_EQ(tx->last_avail_idx, taken);
    // A length whose low 16 bits would fit is refused all the same, not cut to them.
    EXPECT_EQ(RPMessage_send(ep.handle, 4, 9, 0, big.data(), 0x10000 + 5), IPC_EFAIL);
    EXPECT_EQ(tx->last_avail_idx, taken);
    EXPECT_TRUE(peer.received().empty());
    EXPECT_EQ(RPMessage_send(ep.handle, 4, 9, 0, big.data(), 496), 0);
    ASSERT_TRUE(waitFor([&] { return !peer.received().empty(); }));
    EXPECT_EQ(peer.received()[0].data.size(), 496u);
}

TEST(TransportTest, APeersSuppressFlagSuppressesTheKick)
{
    Endpoint& ep = newEndpoint();
    Virtio_Handle tx = Virtio_getHandle(4, VIRTIO_TX);
    vsoc::Mailbox& mb = vsoc::probe::mailbox();
    tx->vring.avail->flags |= VRING_AVAIL_F_NO_INTERRUPT;
    std::size_t before = mb.count(1, 5);
    EXPECT_EQ(RPMessage_send(ep.handle, 4, 9, 0, "quiet", 5), 0);
    EXPECT_EQ(mb.count(1, 5), before);
    tx->vring.avail->flags &= static_cast<uint16_t>(~VRING_AVAIL_F_NO_INTERRUPT);
    transport().mcu2_1->pollNow();   // the message is in the ring all the same
    ASSERT_FALSE(transport().mcu2_1->received().empty());
    EXPECT_EQ(text(transport().mcu2_1->received().back()), "quiet");
}

// Messages a peer gets wrong: each is dropped and counted by cause, and the endpoint still
// receives the good message after them.
TEST(TransportTest, MalformedMessagesFromAPeerAreDroppedAndCounted)
{
    Endpoint& ep = newEndpoint();
    vsoc::RemoteCore& peer = transport().mcu2_1->core();
    const uint8_t payload[RPMESSAGE_MAX_PAYLOAD] = {};
    const struct {
        const char* what;
        RPMessage_MsgHeader hdr;
        uint32_t RPMessage_Stats::*counter;
    } cases[] = {
        {"longer than a buffer", {1, ep.number, 4, 600, 0}, &RPMessage_Stats::tooLong},
        {"past the largest payload", {1, ep.number, 4, 497, 0}, &RPMessage_Stats::tooLong},
        {"another processor's name", {1, ep.number, 0, 4, 0}, &RPMessage_Stats::wrongSource},
        {"no such endpoint", {1, 200, 4, 4, 0}, &RPMessage_Stats::noEndpoint},
        {"endpoint number past the table", {1, 70000, 4, 4, 0}, &RPMessage_Stats::noEndpoint},
    };
    for (const auto& c : cases) {
        uint32_t before = gRPMessageStats.*c.counter;
        ASSERT_TRUE(peer.sendRaw(c.hdr, payload, sizeof payload)) << c.what;
        zel_korvo_knl_Task_sleep__E(1);
        EXPECT_EQ(gRPMessageStats.*c.counter, before + 1) << c.what;
    }
    ASSERT_TRUE(peer.send(1, ep.number, "fine", 4));
    Received r = receive(ep.handle, 10);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.text, "fine");
}

TEST(TransportTest, AnEndpointWithoutFreeBlocksDropsAndCounts)
{
    Endpoint& ep = newEndpoint();   // four blocks
    vsoc::RemoteCore& peer = transport().mcu2_1->core();
    uint32_t before = gRPMessageStats.noBuffer;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(peer.send(1, ep.number, "x", 1));
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_EQ(gRPMessageStats.noBuffer, before + 1);
}

TEST(TransportTest, AnnouncementWakesAWaiterForAnyProcessor)
{
    struct Wait {
        uint32_t proc = 0, endPt = 0;
        int32_t status = -100;
    };
    static Wait w;
    korvo_testing::start_task(2, [](qel_UArg, qel_UArg) {
        w.status = RPMessage_getRemoteEndPt(RPMESSAGE_ANY, "zel.test.waiter", &w.proc, &w.endPt, 1000);
    });
    EXPECT_EQ(w.status, -100);   // waiting
    ASSERT_TRUE(transport().mcu1_0->core().announce("zel.test.waiter", 44));
    ASSERT_TRUE(waitFor([] { return w.status != -100; }));
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.proc, 1u);
    EXPECT_EQ(w.endPt, 44u);
    // Recorded: a later wait finds it at once.
    uint32_t proc = 0, endPt = 0;
    EXPECT_EQ(RPMessage_getRemoteEndPt(1, "zel.test.waiter", &proc, &endPt, 0), 0);
    EXPECT_EQ(endPt, 44u);
    EXPECT_EQ(RPMessage_getRemoteEndPt(4, "zel.test.waiter", &proc, &endPt, 5), IPC_ETIMEOUT);
}

TEST(TransportTest, AnnouncementsFromTheWrongEndpointOrOfTheWrongSizeAreDropped)
{
    vsoc::RemoteCore& peer = transport().mcu2_1->core();
    RPMessage_Announcement a{};
    std::strcpy(a.name, "zel.test.bad");
    uint32_t before = gRPMessageStats.badAnnouncement;
    ASSERT_TRUE(peer.send(54, RPMESSAGE_CTRL_ENDPOINT, &a, sizeof a));
    ASSERT_TRUE(peer.send(RPMESSAGE_CTRL_ENDPOINT, RPMESSAGE_CTRL_ENDPOINT, &a, sizeof a - 1));
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_EQ(gRPMessageStats.badAnnouncement, before + 2);
    uint32_t proc, endPt;
    EXPECT_EQ(RPMessage_getRemoteEndPt(RPMESSAGE_ANY, "zel.test.bad", &proc, &endPt, 0), IPC_ETIMEOUT);
}

// A failed receive on the control endpoint is logged and the name service goes on: the next
// announcement is recorded.
TEST(TransportTest, ControlTaskGoesOnAfterAFailedReceive)
{
    vsoc::RemoteCore& peer = transport().mcu2_1->core();
    RPMessage_Handle ctrl = module.globalPool.obj[RPMESSAGE_CTRL_ENDPOINT];
    korvo_testing::TraceCapture trace;
    uint32_t errors = gRPMessageStats.recvErrors;
    ctrl->unblocked = 1;
    ASSERT_TRUE(peer.announce("zel.during.error", 45));
    zel_korvo_knl_Task_sleep__E(2);
    EXPECT_EQ(gRPMessageStats.recvErrors, errors + 1);
    EXPECT_NE(trace.text().find("RPMessage_recv failed with code -50 for endPt 53\n"), std::string::npos);
    ctrl->unblocked = 0;
    ASSERT_TRUE(peer.announce("zel.after.error", 46));
    uint32_t proc = 0, endPt = 0;
    EXPECT_EQ(RPMessage_getRemoteEndPt(4, "zel.after.error", &proc, &endPt, 10), 0);
    EXPECT_EQ(endPt, 46u);
}

// A peer that starts its ring's index again from zero (a restarted peer) is followed, not
// walked: the move is counted, and what the peer sends from then on arrives once each.
TEST(TransportTest, APoolPeerThatStartsItsIndexAgainIsFollowed)
{
    Endpoint& ep = newEndpoint();
    vsoc::RemoteCore& peer = transport().mcu2_1->core();
    Virtio_Handle rx = Virtio_getHandle(4, VIRTIO_RX);
    while (rx->last_used_idx < 2) {
        ASSERT_TRUE(peer.send(1, ep.number, "warm", 4));
        ASSERT_EQ(receive(ep.handle, 10).status, 0);
    }
    uint32_t jumps = rx->stats.indexJump;
    rx->vring.used->idx = 0;
    ASSERT_TRUE(peer.send(1, ep.number, "lost", 4));   // its move is the one counted
    zel_korvo_knl_Task_sleep__E(1);
    ASSERT_TRUE(peer.send(1, ep.number, "heard", 5));
    Received r = receive(ep.handle, 10);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.text, "heard");
    EXPECT_EQ(receive(ep.handle, 10).status, IPC_ETIMEOUT);
    EXPECT_EQ(rx->stats.indexJump, jumps + 1);
}

// A transmit buffer the peer hands back shorter than a header is skipped and counted; the
// send takes the next one.
TEST(TransportTest, ATransmitBufferHandedBackTooShortIsSkipped)
{
    Endpoint& ep = newEndpoint();
    vsoc::AppCoreModel& peer = *transport().mcu2_1;
    peer.pollNow();
    peer.received().clear();
    Virtio_Handle tx = Virtio_getHandle(4, VIRTIO_TX);
    uint16_t head = tx->vring.avail->ring[tx->last_avail_idx % tx->vring.num];
    tx->vring.desc[head].len = sizeof(RPMessage_MsgHeader) - 1;
    uint32_t skipped = gRPMessageStats.shortTxBuffer;
    EXPECT_EQ(RPMessage_send(ep.handle, 4, 9, 0, "past it", 7), 0);
    EXPECT_EQ(gRPMessageStats.shortTxBuffer, skipped + 1);
    ASSERT_TRUE(waitFor([&] { return !peer.received().empty(); }));
    EXPECT_EQ(text(peer.received().back()), "past it");
}

// Before the host-OS core is up only the pool cores hear an announcement to all; the host
// then reports ready and its pair is created as the table describes, and from then on it is
// served like the others.
TEST(TransportTest, HostOsPairIsCreatedOnceTheHostReportsReady)
{
    vsoc::AppCoreModel& host = *transport().hostOs;
    vsoc::AppCoreModel& pool = *transport().mcu2_1;
    pool.core().poll();
    std::size_t poolNames = pool.core().names().size();
    EXPECT_EQ(RPMessage_announce(RPMESSAGE_ANY, 26, "rpmsg-kdrv"), 0);
    ASSERT_TRUE(waitFor([&] { return pool.core().names().size() > poolNames; }));
    EXPECT_EQ(pool.core().names().back().name, "rpmsg-kdrv");
    EXPECT_EQ(RPMessage_send(nullptr, 0, 26, 26, "x", 1), IPC_EFAIL);   // no queue yet
    EXPECT_EQ(RPMessage_lateInit(0), IPC_EFAIL);

    // The host lays out its ring and reports ready two seconds later.
    ASSERT_TRUE(host.comeUp(2'000'000'000));
    const auto* vring1 = reinterpret_cast<const vring_desc*>(uintptr_t{IPC_HOSTOS_AREA_BASE + 0x10000});
    uint32_t hostBuf0 = vring1[0].addr;
    EXPECT_EQ(Ipc_lateVirtioCreate(0), 0);   // not ready: nothing created
    EXPECT_EQ(Ipc_isRemoteVirtioCreated(0), 0u);
    uint32_t start = nowTicks();
    while (!Ipc_isRemoteReady(0)) zel_korvo_knl_Task_sleep__E(10);
    uint32_t waited = nowTicks() - start;
    EXPECT_GE(waited, 2000u);
    EXPECT_LT(waited, 2020u);
    // The table lies in memory the host writes: rings it names outside the host-OS area are
    // refused.
    auto* table = reinterpret_cast<Ipc_ResourceTable*>(uintptr_t{IPC_RSC_TABLE_ADDR});
    uint32_t da = table->rpmsg_vring0.da;
    table->rpmsg_vring0.da = IPC_RSC_TABLE_ADDR - 0x1000;
    korvo_testing::TraceCapture trace;
    EXPECT_EQ(Ipc_lateVirtioCreate(0), IPC_EFAIL);
    EXPECT_NE(trace.text().find("Ipc_lateVirtioCreate: Failed to create VirtIO for procId..\n"), std::string::npos);
    EXPECT_EQ(Ipc_isRemoteVirtioCreated(0), 0u);
    table->rpmsg_vring0.da = da;
    ASSERT_EQ(Ipc_lateVirtioCreate(0), 0);
    ASSERT_EQ(RPMessage_lateInit(0), 0);

    // Its own ring primed with this core's buffers 0x40000 above it; the host's left alone.
    const auto* vring0 = reinterpret_cast<const vring_desc*>(uintptr_t{IPC_HOSTOS_AREA_BASE});
    const auto* avail0 = reinterpret_cast<const vring_avail*>(uintptr_t{IPC_HOSTOS_AREA_BASE + 0x1000});
    EXPECT_EQ(avail0->idx, 256u);
    EXPECT_EQ(vring0[0].addr, IPC_HOSTOS_AREA_BASE + 0x40000);
    EXPECT_EQ(vring0[255].addr, IPC_HOSTOS_AREA_BASE + 0x40000 + 255 * 512);
    EXPECT_EQ(vring1[0].addr, hostBuf0);

    // Both ways, and an announcement to all reaches the host too.
    Endpoint& ep = newEndpoint();
    host.received().clear();
    ASSERT_EQ(RPMessage_send(ep.handle, 0, 1024, 0, "to host", 7), 0);
    ASSERT_TRUE(waitFor([&] { return !host.received().empty(); }));
    EXPECT_EQ(text(host.received()[0]), "to host");
    ASSERT_TRUE(host.core().send(1024, ep.number, "from host", 9));
    Received r = receive(ep.handle, 10);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.text, "from host");
    EXPECT_EQ(r.proc, 0u);
    EXPECT_EQ(RPMessage_announce(RPMESSAGE_ANY, 21, "rpmsg_chrdev"), 0);
    ASSERT_TRUE(waitFor([&] { return !host.core().names().empty(); }));
    EXPECT_EQ(host.core().names().back().name, "rpmsg_chrdev");
    EXPECT_EQ(host.core().names().back().endPt, 21u);

    // The host's messages keep flowing past the ring's size: buffers come back both ways.
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(host.core().send(1024, ep.number, "n", 1)) << i;
        ASSERT_EQ(receive(ep.handle, 10).status, 0) << i;
        ASSERT_EQ(RPMessage_send(ep.handle, 0, 1024, 0, "r", 1), 0) << i;
        host.pollNow();
    }
}

}  // namespace
}  // namespace ipc_testing
