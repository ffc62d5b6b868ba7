// The packet pool and the packet queues.
//
// The free queue is built once, at the first open: a later open (a restart of the stack) only
// reopens the pool, so packets that owners still hold across the restart are never handed out
// twice; they return through PBM_free. Each pool packet carries an on-free-queue mark, so a
// second PBM_free of the same packet is refused instead of queuing it twice.
#include "ossa/stack/pbm/pbm.h"

#include <cstring>

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/route6/route6.h"

PBMQ PBMQ_free;

namespace {

constexpr uint32_t kLargestHeapBuffer = 3068;

uint32_t IsOpen;
bool built;
uint8_t onFreeQueue[PBM_POOL_FRAMES];

bool in_pool(PBM_Handle p)
{
    const auto at = reinterpret_cast<uintptr_t>(p), first = reinterpret_cast<uintptr_t>(zel_ossa_config_Global_pHdrMem);
    return at >= first && at < first + sizeof(PBM_Pkt) * PBM_POOL_FRAMES;
}

// A heap packet's record is a memory-manager block: once freed, its bytes are not read again.
bool valid(PBM_Handle p)
{
    if (!p) return false;
    if (in_pool(p)) return p->Type == PBM_TYPE_POOL;
    return mmInUse(p) && p->Type == PBM_TYPE_HEAP;
}

uint32_t pool_index(PBM_Handle p) { return static_cast<uint32_t>(p - zel_ossa_config_Global_pHdrMem); }

// Everything from Flags to the end of the header: what allocation clears and a copy takes.
constexpr size_t kOwnerFields = offsetof(PBM_Pkt, Flags);

void reset_owner_fields(PBM_Handle p)
{
    std::memset(reinterpret_cast<uint8_t*>(p) + kOwnerFields, 0, sizeof(PBM_Pkt) - kOwnerFields);
    p->PktPriority = PBM_PRIORITY_UNSET;
}

PBM_Handle take_pool_packet()
{
    PBM_Handle p = PBMQ_deq(&PBMQ_free);
    if (p) onFreeQueue[pool_index(p)] = 0;
    return p;
}

// Marks a pool packet free; false when it already was.
bool mark_free(PBM_Handle p)
{
    uintptr_t key = OEMSysCritOn();
    uint8_t& mark = onFreeQueue[pool_index(p)];
    bool wasFree = mark;
    mark = 1;
    OEMSysCritOff(key);
    return !wasFree;
}

PBM_Handle build_heap_packet(uint32_t MaxSize)
{
    if (MaxSize > kLargestHeapBuffer) return nullptr;
    auto* p = static_cast<PBM_Handle>(mmAlloc(sizeof(PBM_Pkt)));
    if (!p) return nullptr;
    p->pDataBuffer = static_cast<uint8_t*>(mmAlloc(MaxSize));
    if (!p->pDataBuffer) {
        mmFree(p);
        return nullptr;
    }
    p->Type = PBM_TYPE_HEAP;
    p->BufferLen = MaxSize;
    p->pPrev = p->pNext = nullptr;
    return p;
}

}  // namespace

uint32_t PBM_open(void)
{
    if (!built) {
        PBMQ_free = {};
        for (uint32_t i = 0; i < zel_ossa_config_Global_numFrameBuf; ++i) {
            PBM_Pkt& p = zel_ossa_config_Global_pHdrMem[i];
            p.Type = PBM_TYPE_POOL;
            p.pDataBuffer = zel_ossa_config_Global_pBufMem + i * zel_ossa_config_Global_sizeFrameBuf;
            p.BufferLen = zel_ossa_config_Global_sizeFrameBuf;
            p.pTimestampFxn = nullptr;
            onFreeQueue[i] = 1;
            PBMQ_enq(&PBMQ_free, &p);
        }
        built = true;
    }
    IsOpen = 1;
    return 1;
}

void PBM_close(void) { IsOpen = 0; }

PBM_Handle PBM_alloc(uint32_t MaxSize)
{
    if (!IsOpen) return nullptr;
    PBM_Handle p = MaxSize <= zel_ossa_config_Global_sizeFrameBuf ? take_pool_packet() : build_heap_packet(MaxSize);
    if (p) reset_owner_fields(p);
    return p;
}

void PBM_free(PBM_Handle hPkt)
{
    if (!valid(hPkt)) {
        DbgPrintf(DBG_ERROR, "PBM_free: Invalid Packet");
        return;
    }
    // A packet holding a route is freed under the kernel lock (stack code); devices never
    // see such packets, ARP releases the route before the send.
    if (hPkt->hRoute) RtDeRef(hPkt->hRoute);
    hPkt->hRoute = nullptr;
    if (hPkt->hRoute6) Rt6Free(hPkt->hRoute6);
    hPkt->hRoute6 = nullptr;
    if (hPkt->Type == PBM_TYPE_POOL) {
        if (!mark_free(hPkt)) {
            DbgPrintf(DBG_WARN, "PBM_free: Packet already free");
            return;
        }
        PBMQ_enq(&PBMQ_free, hPkt);
        return;
    }
    // A heap packet loses its type word first, so a second free finds an invalid packet.
    hPkt->Type = 0;
    mmFree(hPkt->pDataBuffer);
    mmFree(hPkt);
}

PBM_Handle PBM_copy(PBM_Handle hPkt)
{
    PBM_Handle p = PBM_alloc(hPkt->DataOffset + hPkt->ValidLen);
    if (!p) return nullptr;
    std::memcpy(reinterpret_cast<uint8_t*>(p) + kOwnerFields, reinterpret_cast<const uint8_t*>(hPkt) + kOwnerFields,
                sizeof(PBM_Pkt) - kOwnerFields);
    mmCopy(p->pDataBuffer + p->DataOffset, hPkt->pDataBuffer + hPkt->DataOffset, hPkt->ValidLen);
    // The copy's IP header pointer points into its own buffer, so it outlives the source.
    if (hPkt->pIpHdr >= hPkt->pDataBuffer && hPkt->pIpHdr < hPkt->pDataBuffer + hPkt->BufferLen)
        p->pIpHdr = p->pDataBuffer + (hPkt->pIpHdr - hPkt->pDataBuffer);
    if (p->hRoute) ExecHRef(p->hRoute);
    Rt6IncRefCount(p->hRoute6);
    return p;
}

void PBMQ_enq(PBMQ* pQ, PBM_Handle hPkt)
{
    if (!valid(hPkt)) {
        DbgPrintf(DBG_ERROR, "PBM_enq: Invalid Packet");
        return;
    }
    uintptr_t key = OEMSysCritOn();
    hPkt->pNext = nullptr;
    if (!pQ->pHead) {
        pQ->pHead = hPkt;
        pQ->Count = 1;
    } else {
        pQ->pTail->pNext = hPkt;
        pQ->Count = pQ->Count + 1;
    }
    pQ->pTail = hPkt;
    OEMSysCritOff(key);
}

PBM_Handle PBMQ_deq(PBMQ* pQ)
{
    uintptr_t key = OEMSysCritOn();
    PBM_Handle p = pQ->pHead;
    if (p) {
        pQ->pHead = p->pNext;
        if (!pQ->pHead) pQ->pTail = nullptr;
        pQ->Count = pQ->Count - 1;
        p->pPrev = p->pNext = nullptr;
    }
    OEMSysCritOff(key);
    return p;
}
