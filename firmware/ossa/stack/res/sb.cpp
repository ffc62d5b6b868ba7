// Socket buffers: byte rings and packet queues.
#include "ossa/stack/res/sb.h"

#include <algorithm>

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/utils/sum.h"

namespace {

SB* sb(void* h) { return static_cast<SB*>(h); }

// Total counts an empty datagram as one, so a zero-length datagram is still "something to read".
int32_t held_by(const SB* p, const PBM_Pkt* pkt)
{
    if (p->Mode == SB_MODE_DATAGRAM && pkt->ValidLen == 0) return 1;
    return static_cast<int32_t>(pkt->ValidLen);
}

void write_sender(const PBM_Pkt* pkt, uint32_t* pIPFrom, uint32_t* pPortFrom)
{
    if (pIPFrom) *pIPFrom = pkt->Aux2;
    if (pPortFrom) *pPortFrom = pkt->Aux1;
}

// Needs a non-empty queue. Total and pPktLast are left as they were, so callers adjust Total
// themselves, and pPktLast means nothing once pPktFirst is null.
PBM_Pkt* unlink_head(SB* p)
{
    PBM_Pkt* pkt = p->pPktFirst;
    p->pPktFirst = pkt->pNext;
    pkt->pNext = nullptr;
    return pkt;
}

void free_queue(SB* p)
{
    while (p->pPktFirst) PBM_free(unlink_head(p));
}

uint8_t* payload(PBM_Pkt* pkt) { return pkt->pDataBuffer + pkt->DataOffset; }

int32_t ring_write(SB* p, int32_t Size, const uint8_t* src)
{
    // A write is cut to the free room, so the return value may be less than asked: with Max 100
    // and Total 90, 30 bytes become 10.
    Size = std::min(Size, p->Max - p->Total);
    if (!p->pData || Size <= 0) return 0;
    // The free room may wrap: with Max 100, Head 90 and Size 30, 10 bytes go to 90..99, 20 to
    // 0..19, and Head becomes 20.
    int32_t first = std::min(Size, p->Max - p->Head);
    mmCopy(p->pData + p->Head, src, static_cast<uint32_t>(first));
    if (Size > first) mmCopy(p->pData, src + first, static_cast<uint32_t>(Size - first));
    p->Head = (p->Head + Size) % p->Max;
    p->Total += Size;
    return Size;
}

// Copies n bytes; with a sum, adds theirs, shifted up 8 when they start at an odd byte of what
// the read hands out.
void ring_copy(uint8_t* dst, const uint8_t* src, int32_t n, int32_t at, uint64_t* sum)
{
    if (!sum) {
        mmCopy(dst, src, static_cast<uint32_t>(n));
        return;
    }
    const uint64_t s = CopySumBytes(dst, src, static_cast<uint32_t>(n));
    *sum += (at & 1) ? s << 8 : s;
}

int32_t ring_read(SB* p, int32_t Size, int32_t Off, uint8_t* dst, bool peek, uint64_t* sum = nullptr)
{
    // An Off at or past Total leaves zero or less, which is returned as it is with nothing
    // consumed.
    Size = std::min(Size, p->Total - Off);
    if (Size <= 0) return Size;
    if (dst) {
        int32_t from = p->Tail + Off;
        // The skip itself can pass the end: Max 100, Tail 80 and Off 30 start at index 10. What
        // follows is then in one piece, since Total never exceeds Max.
        if (from >= p->Max) {
            ring_copy(dst, p->pData + from - p->Max, Size, 0, sum);
        } else {
            int32_t first = std::min(Size, p->Max - from);
            ring_copy(dst, p->pData + from, first, 0, sum);
            // The second piece passes its offset in the output, not in the ring: after a first
            // piece of 5 bytes it starts at an odd byte and its sum is shifted.
            if (Size > first) ring_copy(dst + first, p->pData, Size - first, first, sum);
        }
    }
    if (!peek) {
        // The skipped bytes are consumed too: Tail 80, Off 30 and Size 20 in a ring of 100 give
        // Tail 30 and take 50 off Total.
        p->Tail = (p->Tail + Off + Size) % p->Max;
        p->Total -= Off + Size;
    }
    return Size;
}

int32_t datagram_read(SB* p, int32_t Size, uint8_t* dst, bool peek)
{
    PBM_Pkt* pkt = p->pPktFirst;
    int32_t n = std::min(Size, static_cast<int32_t>(pkt->ValidLen));
    if (n > 0) mmCopy(dst, payload(pkt), static_cast<uint32_t>(n));
    // An empty datagram returns 0 yet still leaves the queue here, taking back the 1 it added to
    // Total.
    if (!peek) {
        p->Total -= held_by(p, pkt);
        PBM_free(unlink_head(p));   // what did not fit is lost
    }
    return n;
}

// Reads across packet boundaries: with packets of 100 and 50 bytes, a read of 120 frees the first
// and leaves 30 bytes in the second.
int32_t stream_read(SB* p, int32_t Size, uint8_t* dst, bool peek)
{
    int32_t read = 0;
    PBM_Pkt* pkt = p->pPktFirst;
    while (pkt && read < Size) {
        int32_t n = std::min(static_cast<int32_t>(pkt->ValidLen), Size - read);
        mmCopy(dst + read, payload(pkt), static_cast<uint32_t>(n));
        read += n;
        if (peek) {
            pkt = pkt->pNext;
            continue;
        }
        p->Total -= n;
        if (n == static_cast<int32_t>(pkt->ValidLen)) {
            PBM_free(unlink_head(p));
            pkt = p->pPktFirst;
        } else {
            // Shrinking ValidLen by the n already taken off Total keeps the two in step for later
            // reads and for SBReadNC.
            pkt->ValidLen -= static_cast<uint32_t>(n);
            pkt->DataOffset += static_cast<uint32_t>(n);
            break;
        }
    }
    return read;
}

}  // namespace

void* SBNew(int32_t Max, int32_t Min, uint32_t Mode)
{
    auto* p = static_cast<SB*>(mmAlloc(sizeof(SB)));
    if (!p) {
        NotifyLowResource();
        return nullptr;
    }
    mmZeroInit(p, sizeof *p);
    // A ring of size 0 starts without storage and accepts no bytes until SBSetMax gives it some.
    if (Mode == SB_MODE_RING && Max != 0) {
        p->pData = static_cast<uint8_t*>(mmBulkAlloc(Max));
        if (!p->pData) {
            DbgPrintf(DBG_WARN, "SBNew: Buffer OOM");
            mmFree(p);
            return nullptr;
        }
    }
    p->Mode = Mode;
    p->Max = Max;
    p->Min = Min;
    p->Type = HTYPE_SB;
    return p;
}

void SBFree(void* h)
{
    SB* p = sb(h);
    p->Type = 0;
    if (p->Mode == SB_MODE_RING) {
        if (p->pData) mmBulkFree(p->pData);
    } else {
        free_queue(p);
    }
    mmFree(p);
}

void SBFlush(void* h, uint32_t fFree)
{
    SB* p = sb(h);
    p->Total = 0;
    if (p->Mode != SB_MODE_RING) {
        free_queue(p);
        return;
    }
    p->Head = p->Tail = 0;
    // Without its storage the ring takes no writes until SBSetMax allocates again; Max keeps its
    // old value.
    if (fFree && p->pData) {
        mmBulkFree(p->pData);
        p->pData = nullptr;
    }
}

int32_t SBRead(void* h, int32_t Size, int32_t Off, uint8_t* pbDst, uint32_t* pIPFrom, uint32_t* pPortFrom,
               uint8_t flagPeek)
{
    SB* p = sb(h);
    if (p->Mode == SB_MODE_RING) return ring_read(p, Size, Off, pbDst, flagPeek != 0);
    if (!p->pPktFirst) {
        DbgPrintf(DBG_ERROR, "SBRead: Internal ATOMIC error");
        return 0;
    }
    // The sender is copied out first because a read without peek may free the head packet. Off
    // plays no part in the queue modes.
    write_sender(p->pPktFirst, pIPFrom, pPortFrom);
    if (p->Mode == SB_MODE_DATAGRAM) return datagram_read(p, Size, pbDst, flagPeek != 0);
    return stream_read(p, Size, pbDst, flagPeek != 0);
}

int32_t SBPeekSum(void* h, int32_t Size, int32_t Off, uint8_t* pbDst, uint64_t* pSum)
{
    *pSum = 0;
    SB* p = sb(h);
    if (p->Mode == SB_MODE_RING) return ring_read(p, Size, Off, pbDst, true, pSum);
    const int32_t n = SBRead(h, Size, Off, pbDst, nullptr, nullptr, 1);
    // Queued packets are summed in a second pass over the copy, so a null pbDst leaves the sum at
    // 0.
    if (n > 0 && pbDst) *pSum = SumBytes(pbDst, static_cast<uint32_t>(n));
    return n;
}

// Hands over the whole head packet without copying; the caller owns it from then on. A ring has no
// packets to give.
PBM_Pkt* SBReadNC(void* h, uint32_t* pIPFrom, uint32_t* pPortFrom)
{
    SB* p = sb(h);
    if (p->Mode == SB_MODE_RING) return nullptr;
    if (!p->pPktFirst) {
        DbgPrintf(DBG_ERROR, "SBReadNC: Internal ATOMIC error");
        return nullptr;
    }
    write_sender(p->pPktFirst, pIPFrom, pPortFrom);
    p->Total -= held_by(p, p->pPktFirst);
    return unlink_head(p);
}

int32_t SBWrite(void* h, int32_t Size, const void* pData, PBM_Pkt* pPkt)
{
    SB* p = sb(h);
    if (p->Mode == SB_MODE_RING) {
        int32_t n = ring_write(p, Size, static_cast<const uint8_t*>(pData));
        // The ring has copied what fitted, so the packet is freed even after a short write.
        if (pPkt) PBM_free(pPkt);
        return n;
    }
    if (!pPkt) {
        DbgPrintf(DBG_ERROR, "SBWrite: No Pkt");
        return 0;
    }
    // pData must point into the packet's own buffer, as it becomes the payload's offset there. A
    // Size of 0 keeps the ValidLen already set.
    if (pData) pPkt->DataOffset = static_cast<uint32_t>(static_cast<const uint8_t*>(pData) - pPkt->pDataBuffer);
    if (Size != 0) pPkt->ValidLen = static_cast<uint32_t>(Size);
    pPkt->pNext = nullptr;
    // pPktLast may still name a packet that has left, so pPktFirst decides whether there is a tail
    // to link to.
    pPkt->pPrev = p->pPktFirst ? p->pPktLast : nullptr;
    if (p->pPktFirst) p->pPktLast->pNext = pPkt;
    else p->pPktFirst = pPkt;
    p->pPktLast = pPkt;
    p->Total += held_by(p, pPkt);
    return Size;
}

int32_t SBSetMax(void* h, int32_t Max)
{
    SB* p = sb(h);
    // The size changes only while the buffer is empty; the return value is the size in force, by
    // which a caller can tell a refusal.
    if (Max == 0 || p->Total != 0) return p->Max;
    if (p->Mode == SB_MODE_RING) {
        auto* data = static_cast<uint8_t*>(mmBulkAlloc(Max));
        // The new storage is obtained before the old is freed, so a failed allocation leaves the
        // ring usable at its old size.
        if (!data) return p->Max;
        // The old indexes could lie outside a smaller ring, such as Head 90 with a new Max of 50.
        p->Head = p->Tail = 0;
        if (p->pData) mmBulkFree(p->pData);
        p->pData = data;
    }
    p->Max = Max;
    return Max;
}
