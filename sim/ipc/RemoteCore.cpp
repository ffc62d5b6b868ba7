#include "sim/ipc/RemoteCore.h"

#include <atomic>
#include <cstring>

#include "drv/ipc/soc/IpcSocMap.h"
#include "drv/ipc/src/IpcResourceTable.h"

namespace vsoc {
namespace {
template <class T>
T* at(std::uint32_t addr)
{
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(addr));
}
constexpr std::uint32_t kProcs = 11;
}  // namespace

RemoteCore::Ring RemoteCore::ringAt(std::uint32_t addr, std::uint32_t num, std::uint32_t align)
{
    return Ring{num, at<vring_desc>(addr), at<vring_avail>(addr + Vring_availOffset(num)),
                at<vring_used>(addr + Vring_usedOffset(num, align))};
}

bool RemoteCore::inArea(std::uint32_t addr, std::uint32_t len) const
{
    return addr >= areaBase_ && len <= areaSize_ && addr - areaBase_ <= areaSize_ - len;
}

// Where this core's rings and buffers lie; false when the host-OS table names rings outside
// its area.
bool RemoteCore::locate()
{
    if (hostOs()) {
        const auto* table = at<const Ipc_ResourceTable>(IPC_RSC_TABLE_ADDR);
        const Ipc_VDevVRing& r0 = table->rpmsg_vring0;
        const Ipc_VDevVRing& r1 = table->rpmsg_vring1;
        areaBase_ = IPC_HOSTOS_AREA_BASE;
        areaSize_ = IPC_RSC_TABLE_ADDR - IPC_HOSTOS_AREA_BASE;
        if (r0.num != VRING_NUM || r1.num != VRING_NUM || !inArea(r0.da, 0x3000) || !inArea(r1.da, 0x3000))
            return false;
        peer_ = ringAt(r0.da, r0.num, r0.align);
        own_ = ringAt(r1.da, r1.num, r1.align);
        ownAlign_ = r1.align;
        ownBuffers_ = kHostOsBuffers;
        return true;
    }
    std::uint32_t lo = procId_ < kFirmwareProc ? procId_ : kFirmwareProc;
    std::uint32_t hi = procId_ < kFirmwareProc ? kFirmwareProc : procId_;
    areaBase_ = IPC_VRING_POOL_BASE + Vring_pairIndex(lo, hi, kProcs) * VRING_POOL_SLOTS_PER_PAIR * VRING_POOL_SLOT_SIZE;
    areaSize_ = VRING_POOL_SLOTS_PER_PAIR * VRING_POOL_SLOT_SIZE;
    bool selfIsLo = procId_ == lo;
    std::uint32_t ownRingAddr = areaBase_ + (selfIsLo ? 0 : 2) * VRING_POOL_SLOT_SIZE;
    ownBuffers_ = ownRingAddr + VRING_POOL_SLOT_SIZE;
    own_ = ringAt(ownRingAddr, VRING_NUM, VRING_ALIGN);
    ownAlign_ = VRING_ALIGN;
    peer_ = ringAt(areaBase_ + (selfIsLo ? 2 : 0) * VRING_POOL_SLOT_SIZE, VRING_NUM, VRING_ALIGN);
    return true;
}

bool RemoteCore::setUp()
{
    if (!locate()) return false;
    std::memset(own_.desc, 0, Vring_clearBytes(own_.num, ownAlign_));
    freeBuffers_.clear();
    if (hostOs()) {
        for (std::uint32_t i = own_.num; i-- > 0;) {
            own_.desc[i] = {ownBuffers_ + i * VRING_BUF_SIZE, 0, VRING_BUF_SIZE, 0, 0};
            freeBuffers_.push_back(static_cast<std::uint16_t>(i));
        }
    } else {
        own_.used->flags = VRING_USED_F_NO_NOTIFY;
        for (std::uint32_t i = 0; i < own_.num; ++i) {
            own_.desc[i] = {ownBuffers_ + i * VRING_BUF_SIZE, 0, VRING_BUF_SIZE, VRING_DESC_F_WRITE, 0};
            own_.avail->ring[i] = static_cast<std::uint16_t>(i);
        }
        own_.avail->idx = static_cast<std::uint16_t>(own_.num);
    }
    ownLastUsed_ = ownLastAvail_ = peerLastUsed_ = 0;
    ready_ = true;
    return true;
}

// An earlier session left this side's buffers in the descriptors (a fresh file has none).
bool RemoteCore::ownRingLaidOut() const
{
    std::uint32_t first = own_.desc[0].addr;
    return first >= ownBuffers_ && first - ownBuffers_ < own_.num * VRING_BUF_SIZE;
}

bool RemoteCore::attachAsFound()
{
    if (!locate()) return false;
    if (!ownRingLaidOut()) return setUp();
    freeBuffers_.clear();
    if (hostOs()) {
        // The firmware hands offered buffers back in the order they were offered: the ones
        // between its used index and the available index are still out.
        ownLastUsed_ = own_.used->idx;
        std::uint16_t out = static_cast<std::uint16_t>(own_.avail->idx - ownLastUsed_);
        if (out > own_.num) return false;
        std::vector<bool> offered(own_.num, false);
        for (std::uint16_t k = 0; k < out; ++k) {
            std::uint16_t id = own_.avail->ring[static_cast<std::uint16_t>(ownLastUsed_ + k) % own_.num];
            if (id < own_.num) offered[id] = true;
        }
        for (std::uint32_t i = own_.num; i-- > 0;)
            if (!offered[i]) freeBuffers_.push_back(static_cast<std::uint16_t>(i));
    } else {
        // Each buffer this side took was marked used at once.
        ownLastAvail_ = own_.used->idx;
    }
    // The firmware's buffers this core has not given back: the primed ring's count of returns
    // behind its used index. They go back unread.
    std::uint16_t returned = static_cast<std::uint16_t>(peer_.avail->idx - peer_.num);
    std::uint16_t behind = static_cast<std::uint16_t>(peer_.used->idx - returned);
    peerLastUsed_ = behind <= peer_.num ? returned : peer_.used->idx;
    ready_ = true;
    (void)drain();
    names_.clear();
    return true;
}

void RemoteCore::reportReady()
{
    at<Ipc_ResourceTable>(IPC_RSC_TABLE_ADDR)->rpmsg_vdev.status = IPC_VDEV_STATUS_READY;
}

// A full FIFO already holds a kick the firmware has not taken: it will look at the ring.
void RemoteCore::kick()
{
    std::uint32_t word = hostOs() || procId_ > kFirmwareProc ? 0 : 1;
    (void)port_.send(word);
}

bool RemoteCore::sendRaw(const RPMessage_MsgHeader& hdr, const void* payload, std::size_t len)
{
    if (!ready_ || len > RPMESSAGE_MAX_PAYLOAD) return false;
    std::uint32_t head;
    if (hostOs()) {
        // Buffers the firmware has handed back become free again.
        while (own_.used->idx != ownLastUsed_) {
            std::uint32_t id = own_.used->ring[ownLastUsed_ % own_.num].id;
            ++ownLastUsed_;
            if (id < own_.num) freeBuffers_.push_back(static_cast<std::uint16_t>(id));
        }
        if (freeBuffers_.empty()) return false;
        head = freeBuffers_.back();
        freeBuffers_.pop_back();
    } else {
        if (own_.avail->idx == ownLastAvail_) return false;
        head = own_.avail->ring[ownLastAvail_ % own_.num];
        ++ownLastAvail_;
        if (head >= own_.num) return false;
        // The firmware gives buffers back by address; it must be one of this side's.
        own_.desc[head].addr = ownBuffers_ + head * VRING_BUF_SIZE;
        own_.desc[head].len = VRING_BUF_SIZE;
    }
    std::uint8_t* buf = at<std::uint8_t>(own_.desc[head].addr);
    std::memcpy(buf, &hdr, sizeof hdr);
    if (len != 0) std::memcpy(buf + sizeof hdr, payload, len);   // an empty message may come with no payload
    if (hostOs()) {
        own_.avail->ring[own_.avail->idx % own_.num] = static_cast<std::uint16_t>(head);
        std::atomic_thread_fence(std::memory_order_release);
        ++own_.avail->idx;
    } else {
        own_.used->ring[own_.used->idx % own_.num] = {head, static_cast<std::uint32_t>(len + sizeof hdr)};
        std::atomic_thread_fence(std::memory_order_release);
        ++own_.used->idx;
    }
    kick();
    return true;
}

bool RemoteCore::send(std::uint32_t src, std::uint32_t dst, const void* data, std::size_t len)
{
    if (len > RPMESSAGE_MAX_PAYLOAD) return false;
    RPMessage_MsgHeader hdr{src, dst, procId_, static_cast<std::uint16_t>(len), 0};
    return sendRaw(hdr, data, len);
}

bool RemoteCore::announce(const std::string& name, std::uint32_t endPt)
{
    RPMessage_Announcement a{};
    std::strncpy(a.name, name.c_str(), sizeof a.name - 1);
    a.endPt = endPt;
    a.ctrl.type = RPMESSAGE_NS_CREATE;
    return send(RPMESSAGE_CTRL_ENDPOINT, RPMESSAGE_CTRL_ENDPOINT, &a, sizeof a);
}

void RemoteCore::takeMessage(const vring_desc& d, std::uint32_t usedLen, std::vector<PeerMessage>& out)
{
    std::uint32_t len = d.len < usedLen ? d.len : usedLen;
    if (!inArea(d.addr, d.len) || len < sizeof(RPMessage_MsgHeader)) {
        ++dropped_;
        return;
    }
    RPMessage_MsgHeader hdr;
    std::memcpy(&hdr, at<const void>(d.addr), sizeof hdr);
    if (hdr.dataLen > len - sizeof hdr) {
        ++dropped_;
        return;
    }
    const std::uint8_t* payload = at<const std::uint8_t>(d.addr) + sizeof hdr;
    PeerMessage m{hdr.srcAddr, hdr.dstAddr, hdr.srcProcId, std::vector<std::uint8_t>(payload, payload + hdr.dataLen)};
    if (m.dst == RPMESSAGE_CTRL_ENDPOINT && m.data.size() == sizeof(RPMessage_Announcement)) {
        RPMessage_Announcement a;
        std::memcpy(&a, m.data.data(), sizeof a);
        a.name[sizeof a.name - 1] = '\0';
        names_.push_back({a.name, a.endPt});
    }
    out.push_back(std::move(m));
}

std::vector<PeerMessage> RemoteCore::poll()
{
    std::uint32_t word;
    while (port_.receive(word)) {
    }
    return drain();
}

std::vector<PeerMessage> RemoteCore::drain()
{
    std::vector<PeerMessage> out;
    if (!ready_) return out;
    while (peer_.used->idx != peerLastUsed_) {
        vring_used_elem e = peer_.used->ring[peerLastUsed_ % peer_.num];
        ++peerLastUsed_;
        if (e.id >= peer_.num) {
            ++dropped_;
            continue;
        }
        vring_desc d = peer_.desc[e.id];
        takeMessage(d, e.len, out);
        if (hostOs()) {
            // The same descriptor goes back to the firmware.
            peer_.avail->ring[peer_.avail->idx % peer_.num] = static_cast<std::uint16_t>(e.id);
            std::atomic_thread_fence(std::memory_order_release);
            ++peer_.avail->idx;
        } else {
            std::uint16_t slot = static_cast<std::uint16_t>(peer_.avail->idx % peer_.num);
            peer_.desc[slot] = {d.addr, 0, VRING_BUF_SIZE, VRING_DESC_F_WRITE, 0};
            peer_.avail->ring[slot] = slot;
            std::atomic_thread_fence(std::memory_order_release);
            ++peer_.avail->idx;
        }
    }
    return out;
}

}  // namespace vsoc
