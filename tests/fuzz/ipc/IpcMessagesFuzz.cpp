// Fuzz target: the inter-core transport as the other cores drive it. The input plays a remote
// core that writes whatever it likes where a remote core can write: the entries of its own
// ring (descriptors, the published indices and flags), the message headers and payloads in its
// buffers, the entries it hands back on the firmware's transmit ring, and the mailbox words it
// kicks with; the firmware also sends into that ring while the input runs. Behind it: the
// mailbox interrupt, the virtqueue checks of every peer-written entry (Virtio_Stats), the
// receive software interrupts, delivery into endpoints (gRPMessageStats) and the control
// endpoint's name service.
//
// The transport is started once, by the first input, as the start-up tasks start it: pool cores
// 4 and 1 up at start, the host-OS core (0) reporting ready and its pair created late, and two
// endpoints of this core open. An input is a sequence of steps (at most 32); each step is a
// control byte (bits 3..0 the operation, modulo nine; bits 5..4 the peer, modulo three: 4, 1, 0)
// and the operation's own bytes, read as it runs. At the input's end every peer lays its ring
// out afresh, as a core that restarts does, and this core's side of each pair is put back as
// its creation left it; then each peer must still exchange a message both ways with an
// endpoint, through the firmware's own paths. The name table carries over between inputs, as
// it does on a running system; it is bounded.
#include <cstring>
#include <memory>

#include "drv/ipc/Ipc.h"
#include "drv/ipc/RPMessage.h"
#include "drv/ipc/Virtio.h"
#include "drv/ipc/soc/IpcSocMap.h"
#include "drv/ipc/test/StartTransport.h"
#include "drv/pavclient/src/Pavclient.h"
#include "korvo/knl/Task.h"
#include "sim/ipc/AppCoreModel.h"
#include "tests/fuzz/FuzzTarget.h"
#include "vsoc/probe/Control.h"

namespace {

using vornet_fuzz::Input;

constexpr int kMaxSteps = 32;
constexpr uint32_t kPeerEndpoint = 77;

struct Endpoint {
    alignas(8) uint8_t buf[RPMESSAGE_OBJECT_BYTES + 4 * RPMESSAGE_BUF_SIZE];
    RPMessage_Handle handle = nullptr;
    uint32_t number = 0;
};
Endpoint endpoints[2];

struct Peer {
    uint32_t procId;
    std::unique_ptr<vsoc::AppCoreModel> model;
    uint32_t ownBuffers;   // where its buffers lie
};
Peer peers[3] = {{4, nullptr, 0}, {1, nullptr, 0}, {0, nullptr, vsoc::RemoteCore::kHostOsBuffers}};
bool started;

void sleepTicks(uint32_t n) { zel_korvo_knl_Task_sleep__E(n); }

bool openEndpoint(Endpoint& e)
{
    RPMessage_Params p;
    RPMessageParams_init(&p);
    p.numBufs = 4;
    p.buf = e.buf;
    p.bufSize = sizeof e.buf;
    e.handle = RPMessage_create(&p, &e.number);
    return e.handle != nullptr;
}

void startOnce()
{
    if (started) return;
    started = true;
    vsoc::Mailbox& mb = vsoc::probe::mailbox();
    for (Peer& p : peers) p.model = std::make_unique<vsoc::AppCoreModel>(p.procId, mb);
    if (!peers[0].model->comeUp() || !peers[1].model->comeUp()) vornet_fuzz::fail("pool cores did not come up");
    ipc_testing::TransportStatus s = ipc_testing::startTransport();
    if (s.virtio != IPC_SOK || s.messaging != IPC_SOK) vornet_fuzz::fail("the transport did not start");
    for (Endpoint& e : endpoints)
        if (!openEndpoint(e)) vornet_fuzz::fail("an endpoint did not open");
    if (!peers[2].model->comeUp(0)) vornet_fuzz::fail("the host-OS core did not come up");
    for (int i = 0; i < 10 && !Ipc_isRemoteReady(IPC_MPU1_0); ++i) sleepTicks(1);
    if (Ipc_lateVirtioCreate(IPC_MPU1_0) != IPC_SOK || RPMessage_lateInit(IPC_MPU1_0) != IPC_SOK)
        vornet_fuzz::fail("the host-OS pair was not created");
    for (Peer& p : peers) {
        Virtio_Handle rx = Virtio_getHandle(p.procId, VIRTIO_RX);
        if (!rx || !Virtio_getHandle(p.procId, VIRTIO_TX)) vornet_fuzz::fail("a pair has no queues");
        if (p.procId != IPC_MPU1_0)
            p.ownBuffers = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rx->vring.desc)) + VRING_POOL_SLOT_SIZE;
    }
}

// Little-endian, as the peer writes them.
uint16_t word16(Input& in)
{
    uint16_t lo = in.byte();
    return static_cast<uint16_t>(lo | in.byte() << 8);
}
uint32_t word32(Input& in)
{
    uint32_t lo = word16(in);
    return lo | uint32_t{word16(in)} << 16;
}

// The peer's own ring (the firmware's receive queue) and the firmware's transmit ring.
Virtio_Handle ownRing(const Peer& p) { return Virtio_getHandle(p.procId, VIRTIO_RX); }
Virtio_Handle firmwareRing(const Peer& p) { return Virtio_getHandle(p.procId, VIRTIO_TX); }
bool hostOs(const Peer& p) { return p.procId == IPC_MPU1_0; }

// Publishes descriptor `id` on the peer's own ring: the host-OS core offers it on the available
// side, a pool core marks it used with `len`.
void publish(const Peer& p, uint16_t id, uint32_t len)
{
    VRing& r = ownRing(p)->vring;
    if (hostOs(p)) {
        r.avail->ring[r.avail->idx % r.num] = id;
        ++r.avail->idx;
    } else {
        r.used->ring[r.used->idx % r.num] = {id, len};
        ++r.used->idx;
    }
}

void writeDescriptor(const Peer& p, Input& in)
{
    vring_desc& d = ownRing(p)->vring.desc[in.byte()];
    uint8_t mode = in.byte();
    d.addr = mode & 1 ? word32(in) : p.ownBuffers + in.byte() * VRING_BUF_SIZE;
    d.len = word16(in);
    d.flags = word16(in);
    d.padding = mode & 2 ? word32(in) : 0;
    d.next = 0;
}

// A header and payload in one of the peer's buffers; the mode byte makes fields sound (bit 0
// the sender's processor, bits 2..1 the destination: an endpoint of ours or the control
// endpoint, bit 3 the length) and bit 4 publishes the buffer at once.
void writeMessage(const Peer& p, Input& in)
{
    uint8_t b = in.byte();
    uint8_t* buf = reinterpret_cast<uint8_t*>(uintptr_t{p.ownBuffers + b * VRING_BUF_SIZE});
    RPMessage_MsgHeader hdr;
    in.copy(reinterpret_cast<uint8_t*>(&hdr), sizeof hdr);
    uint8_t mode = in.byte();
    uint32_t len = word16(in) % (RPMESSAGE_MAX_PAYLOAD + 1);
    if (mode & 1) hdr.srcProcId = p.procId;
    switch ((mode >> 1) & 3) {
    case 1: hdr.dstAddr = endpoints[0].number; break;
    case 2: hdr.dstAddr = endpoints[1].number; break;
    case 3: hdr.dstAddr = RPMESSAGE_CTRL_ENDPOINT; break;
    default: break;
    }
    if (mode & 8) hdr.dataLen = static_cast<uint16_t>(len);
    std::memcpy(buf, &hdr, sizeof hdr);
    in.copy(buf + sizeof hdr, len);
    if (mode & 16) publish(p, b, static_cast<uint32_t>(sizeof hdr + len));
}

void writeIndex(const Peer& p, Input& in)
{
    VRing& own = ownRing(p)->vring;
    VRing& fw = firmwareRing(p)->vring;
    uint8_t which = in.byte() % 5;
    uint16_t value = word16(in);
    switch (which) {
    case 0: own.used->idx = value; break;
    case 1: own.avail->idx = value; break;
    case 2: own.avail->flags = value; break;
    case 3: fw.avail->idx = value; break;
    default: fw.avail->flags = value; break;
    }
}

void kick(const Peer& p, uint32_t word)
{
    const IpcSocMailboxPair& m = IPC_MCU2_0_MAILBOXES[p.procId];
    (void)vsoc::probe::mailbox().push(m.rxCluster, m.rxFifo, word);
}

void step(Input& in)
{
    uint8_t c = in.byte();
    Peer& p = peers[(c >> 4) % 3];
    switch ((c & 0x0F) % 9) {
    case 0: {
        uint16_t id = word16(in);
        publish(p, id, word32(in));
        break;
    }
    case 1: writeDescriptor(p, in); break;
    case 2: writeMessage(p, in); break;
    case 3: writeIndex(p, in); break;
    case 4: in.copy(reinterpret_cast<uint8_t*>(&firmwareRing(p)->vring.desc[in.byte()]), sizeof(vring_desc)); break;
    case 5: {
        VRing& fw = firmwareRing(p)->vring;
        uint8_t slot = in.byte();
        fw.avail->ring[slot] = word16(in);
        break;
    }
    case 6: kick(p, word32(in)); break;
    case 7: {
        static const uint8_t data[RPMESSAGE_BUF_SIZE + 8] = {};
        uint32_t len = word16(in) % sizeof data;
        (void)RPMessage_send(endpoints[0].handle, p.procId, in.byte(), 0, data, len);
        break;
    }
    default: sleepTicks(in.byte() % 3 + 1); break;
    }
}

// Everything the input left: messages in the endpoints, the rings on both sides of each pair.
void putRight()
{
    sleepTicks(1);
    for (Endpoint& e : endpoints) {
        uint8_t buf[RPMESSAGE_MAX_PAYLOAD];
        uint16_t len;
        uint32_t src, proc;
        while (RPMessage_recv(e.handle, buf, &len, &src, &proc, 0) == IPC_SOK) {
        }
    }
    for (Peer& p : peers) {
        if (!p.model->core().setUp()) vornet_fuzz::fail("a peer could not lay its ring out again");
        Virtio_Handle rx = ownRing(p);
        rx->last_avail_idx = rx->last_used_idx = 0;
        Virtio_Handle tx = firmwareRing(p);
        Ipc_VirtioInfo info{};
        if (Ipc_updateVirtioInfo(Ipc_mpGetSelfId(), p.procId, &info) != IPC_SOK) vornet_fuzz::fail("no pair info");
        std::memset(tx->vring.desc, 0, Vring_clearBytes(tx->vring.num, VRING_ALIGN));
        tx->vring.used->flags |= VRING_USED_F_NO_NOTIFY;
        tx->last_avail_idx = tx->last_used_idx = 0;
        Virtio_prime(tx, info.primeBuf, tx->vring.num);
        p.model->pollNow();
        p.model->received().clear();
    }
}

// Each peer still gets a message to an endpoint and one back from it.
void checkExchange()
{
    for (Peer& p : peers) {
        Endpoint& e = endpoints[0];
        if (!p.model->core().send(kPeerEndpoint, e.number, "ping", 4)) vornet_fuzz::fail("a sound peer cannot send");
        char buf[RPMESSAGE_MAX_PAYLOAD];
        uint16_t len = 0;
        uint32_t src = 0, proc = 0;
        if (RPMessage_recv(e.handle, buf, &len, &src, &proc, 10) != IPC_SOK || len != 4 ||
            std::memcmp(buf, "ping", 4) != 0 || src != kPeerEndpoint || proc != p.procId)
            vornet_fuzz::fail("an endpoint did not receive a sound peer's message");
        if (RPMessage_send(e.handle, p.procId, kPeerEndpoint, 0, "pong", 4) != IPC_SOK)
            vornet_fuzz::fail("the firmware cannot send to a sound peer");
        for (int i = 0; i < 10 && p.model->received().empty(); ++i) sleepTicks(1);
        const std::vector<vsoc::PeerMessage>& got = p.model->received();
        if (got.size() != 1 || got[0].data.size() != 4 || std::memcmp(got[0].data.data(), "pong", 4) != 0 ||
            got[0].src != e.number || got[0].dst != kPeerEndpoint)
            vornet_fuzz::fail("a sound peer did not receive the firmware's message");
        p.model->received().clear();
    }
}

}  // namespace

void vornet_fuzz::startUp() { (void)Pavclient_init(nullptr); }

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    startOnce();
    Input in(bytes);
    for (int i = 0; i < kMaxSteps && !in.empty(); ++i) step(in);
    putRight();
    checkExchange();
}
