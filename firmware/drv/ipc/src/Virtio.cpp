// Virtqueue objects and their ring operations. A transmit queue's ring belongs to this core:
// it is cleared and primed with this core's buffers at creation. A receive queue's ring
// belongs to the peer and is used as found. Both sides meet only through the free-running
// 16-bit indices; every descriptor the peer may have written is copied once and checked
// against the buffers its queue may name before a buffer address or length from it is used,
// and a peer's index that moved by more than the ring holds is counted and followed.
#include <string.h>

#include "drv/ipc/Virtio.h"
#include "vsoc/Cpu.h"

namespace {
constexpr uint32_t kRegistrySize = 2 * IPC_MAX_PROCS;
Virtio_Handle queueRegistry[kRegistrySize];

uint8_t* vqBaseAddr;
uint32_t vqSizeLeft;
uint32_t virtio_cnt;

uint32_t slotOf(const Virtio_Object* vq, uint16_t idx) { return idx & (vq->vring.num - 1u); }

bool inArea(const Virtio_Object* vq, uint32_t addr, uint32_t len)
{
    return addr >= vq->bufBase && len <= vq->bufSize && addr - vq->bufBase <= vq->bufSize - len;
}

// A copy of descriptor `head`, taken once, when its index and buffer are sound; else counts
// the drop. Only the copy is used: the peer may write the shared one at any time.
bool checkedDesc(Virtio_Object* vq, uint32_t head, vring_desc* out)
{
    if (head >= vq->vring.num) {
        ++vq->stats.badIndex;
        return false;
    }
    vring_desc d = vq->vring.desc[head];
    if (d.padding != 0 || d.len > VRING_BUF_SIZE || !inArea(vq, d.addr, d.len)) {
        ++vq->stats.badDescriptor;
        return false;
    }
    *out = d;
    return true;
}

// Entries waiting between this side's position and the peer's free-running index. A move of
// more than the ring holds (a peer that restarted, or a broken one) names no buffers: it is
// counted and this side starts again at the peer's index, taking nothing.
uint16_t waiting(Virtio_Object* vq, uint16_t peerIdx, uint16_t* own)
{
    uint16_t n = static_cast<uint16_t>(peerIdx - *own);
    if (n <= vq->vring.num) return n;
    ++vq->stats.indexJump;
    *own = peerIdx;
    return 0;
}

Virtio_Object* takeObject()
{
    if (!vqBaseAddr || vqSizeLeft < sizeof(Virtio_Object)) return nullptr;
    auto* vq = reinterpret_cast<Virtio_Object*>(vqBaseAddr);
    vqBaseAddr += sizeof(Virtio_Object);
    vqSizeLeft -= sizeof(Virtio_Object);
    ++virtio_cnt;
    return vq;
}

void layOut(Virtio_Object* vq, const Vring_Params* p)
{
    vq->vring.num = p->num;
    vq->vring.desc = reinterpret_cast<vring_desc*>(p->addr);
    vq->vring.avail = reinterpret_cast<vring_avail*>(p->addr + Vring_availOffset(p->num));
    vq->vring.used = reinterpret_cast<vring_used*>(p->addr + Vring_usedOffset(p->num, p->align));
}
}  // namespace

// Object area, used by the pair set-up.
void Virtio_setObjectArea(void* base, uint32_t size)
{
    memset(queueRegistry, 0, sizeof queueRegistry);
    vqBaseAddr = static_cast<uint8_t*>(base);
    vqSizeLeft = base ? size : 0;
    virtio_cnt = 0;
}

Virtio_Handle Virtio_create(uint32_t id, uint32_t procId, Virtio_callback callback, const Vring_Params* params,
                            VIRTIO_DIR direction, uint8_t ready, uint32_t tries)
{
    if (procId >= IPC_MAX_PROCS || !params) return nullptr;
    Virtio_Object* vq = takeObject();
    if (!vq) return nullptr;
    memset(vq, 0, sizeof *vq);
    vq->id = static_cast<uint16_t>(id);
    vq->callback = callback;
    vq->procId = static_cast<uint16_t>(procId);
    vq->status = ready;
    vq->direction = direction;
    vq->timeoutCnt = tries;
    vq->bufBase = params->bufBase;
    vq->bufSize = params->bufSize;
    layOut(vq, params);
    if (direction == VIRTIO_TX) {
        memset(reinterpret_cast<void*>(params->addr), 0, Vring_clearBytes(params->num, params->align));
        vq->vring.used->flags |= VRING_USED_F_NO_NOTIFY;
        queueRegistry[2 * procId] = vq;
    } else {
        queueRegistry[2 * procId + 1] = vq;
        if (Ipc_mailboxRegister(Ipc_mpGetSelfId(), procId, Virtio_isr, procId) != IPC_SOK)
            SystemP_printf("Virtio_create : Failed to register mailbox\n");
    }
    return vq;
}

Virtio_Handle Virtio_getHandle(uint32_t procId, VIRTIO_DIR direction)
{
    if (procId >= IPC_MAX_PROCS) return nullptr;
    return queueRegistry[2 * procId + (direction == VIRTIO_RX ? 1 : 0)];
}

int32_t Virtio_setCallback(uint32_t procId, Virtio_callback callback, uint32_t* priv)
{
    Virtio_Handle vq = Virtio_getHandle(procId, VIRTIO_RX);
    if (!vq) return 1;
    vq->callback = callback;
    vq->callback_priv = priv;
    return 0;
}

uint32_t Virtio_getProcId(Virtio_Handle vq) { return vq->procId; }
uint32_t Virtio_isReady(Virtio_Handle vq) { return vq->status; }

int32_t Virtio_getAvailBuf(Virtio_Handle vq, void** buf, uint32_t* len)
{
    for (uint16_t n = waiting(vq, vq->vring.avail->idx, &vq->last_avail_idx); n > 0; --n) {
        uint32_t head = vq->vring.avail->ring[slotOf(vq, vq->last_avail_idx)];
        ++vq->last_avail_idx;
        vring_desc d;
        if (!checkedDesc(vq, head, &d)) continue;
        *buf = reinterpret_cast<void*>(d.addr);
        *len = d.len;
        return static_cast<int32_t>(head);
    }
    vq->vring.used->flags &= static_cast<uint16_t>(~VRING_USED_F_NO_NOTIFY);
    return -1;
}

int32_t Virtio_addUsedBuf(Virtio_Handle vq, int32_t head, uint32_t len)
{
    vring_used_elem& e = vq->vring.used->ring[slotOf(vq, vq->vring.used->idx)];
    e.id = static_cast<uint32_t>(head);
    e.len = len;
    vsoc_dmb();
    ++vq->vring.used->idx;
    return 0;
}

void* Virtio_getUsedBufLen(Virtio_Handle vq, uint32_t* len)
{
    for (uint16_t n = waiting(vq, vq->vring.used->idx, &vq->last_used_idx); n > 0; --n) {
        uint32_t head = vq->vring.used->ring[slotOf(vq, vq->last_used_idx)].id;
        ++vq->last_used_idx;
        vring_desc d;
        if (!checkedDesc(vq, head, &d)) continue;
        *len = d.len;
        return reinterpret_cast<void*>(d.addr);
    }
    return nullptr;
}

void* Virtio_getUsedBuf(Virtio_Handle vq)
{
    uint32_t len;
    return Virtio_getUsedBufLen(vq, &len);
}

void Virtio_addAvailBuf(Virtio_Handle vq, void* buf)
{
    // The index moves last: the peer may read the slot as soon as it sees the index.
    uint16_t slot = static_cast<uint16_t>(slotOf(vq, vq->vring.avail->idx));
    vq->vring.desc[slot] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buf)), 0, VRING_BUF_SIZE,
                            VRING_DESC_F_WRITE, 0};
    vq->vring.avail->ring[slot] = slot;
    vsoc_dmb();
    ++vq->vring.avail->idx;
}

void Virtio_kick(Virtio_Handle vq)
{
    if (vq->vring.avail->flags & VRING_AVAIL_F_NO_INTERRUPT) return;
    if (Ipc_mailboxSend(Ipc_mpGetSelfId(), vq->procId, vq->id, vq->timeoutCnt) != IPC_SOK)
        SystemP_printf("Virtio_kick: Ipc_mailboxSend failed\n");
}

void Virtio_prime(Virtio_Handle vq, uint32_t addr, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) Virtio_addAvailBuf(vq, reinterpret_cast<void*>(addr + i * VRING_BUF_SIZE));
}

void Virtio_isr(uint32_t*, uint32_t procId)
{
    if (procId >= IPC_MAX_PROCS) return;
    Virtio_Handle vq = queueRegistry[2 * procId + 1];
    if (vq && vq->procId == procId && vq->callback) vq->callback(vq->callback_priv);
}
