// Ring operations on a queue over local memory, and the pool's carving as the transport set it
// up: where each pair's rings and buffers lie, an empty ring asking to be notified, indices
// wrapping at 65536, and descriptors from the peer checked before use.
#include <gtest/gtest.h>

#include "drv/ipc/Virtio.h"
#include "drv/ipc/soc/IpcSocMap.h"

namespace {

// A queue laid out by hand over a ring in local memory, its buffers in `bufs`.
struct LocalQueue {
    alignas(VRING_ALIGN) uint8_t ring[3 * VRING_ALIGN] = {};
    alignas(8) uint8_t bufs[4 * VRING_BUF_SIZE] = {};
    Virtio_Object vq{};
    LocalQueue()
    {
        uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ring));
        vq.vring = {VRING_NUM, reinterpret_cast<vring_desc*>(a), reinterpret_cast<vring_avail*>(a + Vring_availOffset(VRING_NUM)),
                    reinterpret_cast<vring_used*>(a + Vring_usedOffset(VRING_NUM, VRING_ALIGN))};
        vq.bufBase = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bufs));
        vq.bufSize = sizeof bufs;
    }
    uint8_t* buf(unsigned i) { return bufs + i * VRING_BUF_SIZE; }
};

TEST(VirtioTest, PairsLieWhereThePoolRuleSays)
{
    const struct {
        uint32_t remote;
        uint32_t tx, prime, rx, txId, rxId, rxBufs;
    } cases[] = {
        {1, 0x5C0000, 0x5E0000, 0x580000, 0, 1, 0x5A0000},   // pair 11: this core is the higher id
        {4, 0xD80000, 0xDA0000, 0xDC0000, 1, 0, 0xDE0000},   // pair 27: the lower
    };
    for (const auto& c : cases) {
        Ipc_VirtioInfo info{};
        ASSERT_EQ(Ipc_updateVirtioInfo(3, c.remote, &info), 0);
        EXPECT_EQ(info.daTx, IPC_VRING_POOL_BASE + c.tx) << c.remote;
        EXPECT_EQ(info.primeBuf, IPC_VRING_POOL_BASE + c.prime);
        EXPECT_EQ(info.daRx, IPC_VRING_POOL_BASE + c.rx);
        EXPECT_EQ(info.txNotifyId, c.txId);
        EXPECT_EQ(info.rxNotifyId, c.rxId);
        // Each ring's buffers lie in its owner's slot beside it, and nowhere else.
        EXPECT_EQ(info.txBufBase, info.primeBuf);
        EXPECT_EQ(info.rxBufBase, IPC_VRING_POOL_BASE + c.rxBufs);
        EXPECT_EQ(info.bufSize, VRING_POOL_SLOT_SIZE);
    }
}

TEST(VirtioTest, APoolSmallerThanTheCarvingIsRefused)
{
    Ipc_VirtIoParams p{nullptr, 0, reinterpret_cast<void*>(uintptr_t{IPC_VRING_POOL_BASE}), VRING_POOL_MIN_SIZE - 1, 100};
    EXPECT_EQ(Ipc_initVirtIO(&p), IPC_EFAIL);
    EXPECT_EQ(Ipc_initVirtIO(nullptr), IPC_EFAIL);
    EXPECT_EQ(Ipc_isRemoteVirtioCreated(4), 1u);   // nothing was undone
}

TEST(VirtioTest, AnEmptyRingAsksToBeNotified)
{
    LocalQueue q;
    q.vq.vring.used->flags = VRING_USED_F_NO_NOTIFY;
    void* buf;
    uint32_t len;
    EXPECT_EQ(Virtio_getAvailBuf(&q.vq, &buf, &len), -1);
    EXPECT_EQ(q.vq.vring.used->flags & VRING_USED_F_NO_NOTIFY, 0);
    EXPECT_EQ(Virtio_getUsedBuf(&q.vq), nullptr);
}

TEST(VirtioTest, IndicesWrapAfter65536Buffers)
{
    LocalQueue q;
    Virtio_prime(&q.vq, q.vq.bufBase, 1);
    for (uint32_t n = 0; n < 65536 + 300; ++n) {
        void* buf = nullptr;
        uint32_t len = 0;
        int32_t head = Virtio_getAvailBuf(&q.vq, &buf, &len);
        ASSERT_EQ(head, static_cast<int32_t>(n % VRING_NUM)) << n;
        ASSERT_EQ(buf, q.buf(0));
        Virtio_addUsedBuf(&q.vq, head, len);
        ASSERT_EQ(Virtio_getUsedBuf(&q.vq), q.buf(0));
        Virtio_addAvailBuf(&q.vq, buf);
    }
    EXPECT_EQ(q.vq.vring.avail->idx, static_cast<uint16_t>(65536 + 301));
}

// Entries the peer wrote wrongly are skipped and counted; the good one behind them is taken.
TEST(VirtioTest, DescriptorsFromThePeerAreCheckedBeforeUse)
{
    const struct {
        const char* what;
        uint16_t head;
        int32_t offset;   // of the buffer from the area's start
        uint32_t padding, len;
        uint32_t Virtio_Stats::*counter;
    } cases[] = {
        {"index past the ring", 300, 0, 0, 512, &Virtio_Stats::badIndex},
        {"buffer below the area", 1, -0x1000, 0, 512, &Virtio_Stats::badDescriptor},
        {"buffer running past the area", 1, 3 * VRING_BUF_SIZE + 4, 0, 512, &Virtio_Stats::badDescriptor},
        {"longer than a buffer", 1, 0, 0, 513, &Virtio_Stats::badDescriptor},
        {"upper address half set", 1, 0, 1, 512, &Virtio_Stats::badDescriptor},
    };
    for (const auto& c : cases) {
        LocalQueue q;
        q.vq.vring.desc[1] = {q.vq.bufBase + static_cast<uint32_t>(c.offset), c.padding, c.len, 0, 0};
        q.vq.vring.desc[2] = {q.vq.bufBase + VRING_BUF_SIZE, 0, VRING_BUF_SIZE, 0, 0};
        q.vq.vring.avail->ring[0] = c.head;
        q.vq.vring.avail->ring[1] = 2;
        q.vq.vring.avail->idx = 2;
        void* buf = nullptr;
        uint32_t len = 0;
        EXPECT_EQ(Virtio_getAvailBuf(&q.vq, &buf, &len), 2) << c.what;
        EXPECT_EQ(buf, q.buf(1));
        EXPECT_EQ(q.vq.stats.*c.counter, 1u) << c.what;
        // The same on the used side.
        q.vq.vring.used->ring[0] = {c.head, 16};
        q.vq.vring.used->ring[1] = {2, 16};
        q.vq.vring.used->idx = 2;
        EXPECT_EQ(Virtio_getUsedBuf(&q.vq), q.buf(1)) << c.what;
        EXPECT_EQ(q.vq.stats.*c.counter, 2u) << c.what;
    }
}

// A peer index that moved by more than the ring holds (a restarted peer) names no buffers: the
// move is counted, this side follows the peer's index, and what the peer offers next is taken.
TEST(VirtioTest, AnIndexMovedPastTheRingIsCountedAndFollowed)
{
    for (uint16_t moved : {uint16_t{VRING_NUM + 1}, uint16_t{1000}, uint16_t{65534}}) {
        LocalQueue q;
        q.vq.vring.desc[0] = {q.vq.bufBase, 0, VRING_BUF_SIZE, 0, 0};
        q.vq.vring.avail->idx = moved;
        q.vq.vring.used->idx = moved;
        void* buf = nullptr;
        uint32_t len = 0;
        EXPECT_EQ(Virtio_getAvailBuf(&q.vq, &buf, &len), -1) << moved;
        EXPECT_EQ(Virtio_getUsedBuf(&q.vq), nullptr);
        EXPECT_EQ(q.vq.stats.indexJump, 2u);
        EXPECT_EQ(q.vq.last_avail_idx, moved);
        EXPECT_EQ(q.vq.last_used_idx, moved);
        q.vq.vring.avail->ring[moved % VRING_NUM] = 0;
        ++q.vq.vring.avail->idx;
        EXPECT_EQ(Virtio_getAvailBuf(&q.vq, &buf, &len), 0);
        q.vq.vring.used->ring[moved % VRING_NUM] = {0, 16};
        ++q.vq.vring.used->idx;
        EXPECT_EQ(Virtio_getUsedBuf(&q.vq), q.buf(0));
        EXPECT_EQ(q.vq.stats.indexJump, 2u);
    }
    // A full ring is no jump.
    LocalQueue q;
    q.vq.vring.avail->idx = VRING_NUM;
    void* buf = nullptr;
    uint32_t len = 0;
    EXPECT_EQ(Virtio_getAvailBuf(&q.vq, &buf, &len), -1);   // entries name descriptor 0 of length 0: dropped
    EXPECT_EQ(q.vq.stats.indexJump, 0u);
}

}  // namespace
