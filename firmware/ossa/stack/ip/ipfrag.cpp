// IPv4 reassembly: fragments wait, in the buffers they arrived in, in one queue per datagram
// (identification, source, destination and protocol), sorted for assembly; a complete queue is
// copied into one new packet that goes through IPv4 receive again.
//
// Bounds: a fragment may not reach beyond IpReasmMaxSize payload bytes; a fragment at an offset
// already queued takes the place of the one there (so a repeated fragment holds one buffer, and
// the later copy supplies the bytes); one datagram holds at most IP_REASM_MAX_DATAGRAM_FRAGMENTS;
// at most IP_REASM_MAX_QUEUES queues and IP_REASM_MAX_FRAGMENTS fragments wait at once, the
// oldest other queue giving way. The header of the datagram is always the offset-0 fragment's,
// and every copy stays inside the packet sized from it. Every fragment let go counts in
// Fragdropped.
#include "ossa/hal/lltimer.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr uint32_t kFirst = 1u << 29, kMore = 1u << 30, kLast = 1u << 31;
constexpr uint32_t kOffsetBits = kFirst - 1;

bool is_first(const PBM_Pkt* f) { return f->Aux1 & kFirst; }
bool is_last(const PBM_Pkt* f) { return f->Aux1 & kLast; }
uint32_t offset_of(const PBM_Pkt* f) { return is_first(f) ? 0 : f->Aux1 & kOffsetBits; }
// An offset-0 fragment keeps its header in front of its payload.
const uint8_t* payload_of(const PBM_Pkt* f)
{
    return f->pDataBuffer + f->DataOffset + (is_first(f) ? (f->Aux1 & kOffsetBits) : 0);
}

REASM* find_queue(const IPHDR* h)
{
    const uint16_t id = HNC16(h->Id);
    for (REASM* r = _IPReasmPtr; r; r = r->pNext)
        if (r->Id == id && r->IPSrc == h->IPSrc && r->IPDst == h->IPDst && r->Protocol == h->Protocol) return r;
    return nullptr;
}

// The oldest queue other than `keep` (queues are linked newest first).
REASM* oldest_queue_but(const REASM* keep)
{
    REASM* oldest = nullptr;
    for (REASM* r = _IPReasmPtr; r; r = r->pNext)
        if (r != keep) oldest = r;
    return oldest;
}

uint32_t fragments_waiting()
{
    uint32_t n = 0;
    for (REASM* r = _IPReasmPtr; r; r = r->pNext) n += r->Count;
    return n;
}

// Makes room for one more queue (when `newQueue`) and one more fragment, oldest first, never
// at the cost of `keep`, the queue being filled: it alone stays below the overall cap, as it
// holds fewer than IP_REASM_MAX_DATAGRAM_FRAGMENTS.
void make_room(bool newQueue, const REASM* keep)
{
    uint32_t queues = 0;
    for (REASM* r = _IPReasmPtr; r; r = r->pNext) ++queues;
    while ((newQueue && queues >= IP_REASM_MAX_QUEUES) || fragments_waiting() >= IP_REASM_MAX_FRAGMENTS) {
        REASM* victim = oldest_queue_but(keep);
        if (!victim) return;
        IPReasmFree(victim, 1);
        --queues;
    }
}

// Takes out and frees the queued fragment at byte offset `off`, if there is one.
bool drop_same_offset(REASM* r, uint32_t off)
{
    for (PBM_Pkt** at = &r->pPkt; *at; at = &(*at)->pNext) {
        if (offset_of(*at) != off) continue;
        PBM_Pkt* old = *at;
        *at = old->pNext;
        --r->Count;
        ++OSSA_ips.Fragdropped;
        PBM_free(old);
        return true;
    }
    return false;
}

void drop_fragment_and_queue(PBM_Pkt* pPkt, REASM* r)
{
    ++OSSA_ips.Fragdropped;
    PBM_free(pPkt);
    if (r) IPReasmFree(r, 1);
}

REASM* new_queue(const IPHDR* h)
{
    auto* r = static_cast<REASM*>(mmAlloc(sizeof(REASM)));
    if (!r) return nullptr;
    mmZeroInit(r, sizeof(REASM));
    r->Type = HTYPE_REASM;
    r->Id = HNC16(h->Id);
    r->IPSrc = h->IPSrc;
    r->IPDst = h->IPDst;
    r->Protocol = h->Protocol;
    r->Timeout = llTimerGetTime(nullptr) + _ipcfg.IpReasmMaxTime;
    r->pNext = _IPReasmPtr;
    if (_IPReasmPtr) _IPReasmPtr->pPrev = r;
    _IPReasmPtr = r;
    return r;
}

void insert_in_key_order(REASM* r, PBM_Pkt* f)
{
    PBM_Pkt** at = &r->pPkt;
    while (*at && (*at)->Aux1 < f->Aux1) at = &(*at)->pNext;
    f->pNext = *at;
    *at = f;
    ++r->Count;
}

// The payload end covered without a hole up to the first last fragment; 0 while incomplete.
uint32_t complete_end(const REASM* r)
{
    if (!r->pPkt || !is_first(r->pPkt)) return 0;
    uint32_t covered = 0;
    for (const PBM_Pkt* f = r->pPkt; f; f = f->pNext) {
        const uint32_t off = offset_of(f);
        if (off > covered) return 0;
        if (off + f->Aux2 > covered) covered = off + f->Aux2;
        if (is_last(f)) return covered;
    }
    return 0;
}

void assemble(REASM* r, uint32_t end)
{
    const PBM_Pkt* first = r->pPkt;
    const uint32_t hl = first->Aux1 & kOffsetBits;
    const uint32_t size = hl + end;
    PBM_Pkt* p = DREBCreatePacket(size);
    if (!p) {
        IPReasmFree(r, 1);
        return;
    }
    p->ValidLen = size;
    p->hIFRx = first->hIFRx;
    uint8_t* out = p->pDataBuffer + p->DataOffset;
    mmCopy(out, first->pDataBuffer + first->DataOffset, hl);
    uint32_t copied = 0;   // payload bytes in place
    for (const PBM_Pkt* f = first; f; f = f->pNext) {
        const uint32_t off = offset_of(f), stop = off + f->Aux2 < end ? off + f->Aux2 : end;
        if (stop > copied && off <= copied) {
            mmCopy(out + hl + copied, payload_of(f) + (copied - off), stop - copied);
            copied = stop;
        }
        if (is_last(f)) break;
    }
    ++OSSA_ips.Reassembled;
    IPReasmFree(r, 0);
    auto* h = reinterpret_cast<IPHDR*>(out);
    h->TotalLen = HNC16(static_cast<uint16_t>(hl + copied));
    h->FlagOff = 0;
    IPChecksum(h);
    IPRxPacket(p);
}

}  // namespace

void IPReasm(PBM_Pkt* pPkt)
{
    ++OSSA_ips.Fragments;
    IPHDR* h = ip_header(pPkt);
    const uint32_t hl = pPkt->IpHdrLen;
    REASM* r = find_queue(h);
    pPkt->Aux2 = HNC16(h->TotalLen) - hl;
    const uint32_t field = HNC16(h->FlagOff);
    // The reserved bit stays in the offset and so lands beyond any size limit.
    const uint32_t off = 8 * (field & ~static_cast<uint32_t>(IP_DF | IP_MF));
    if (off + pPkt->Aux2 > _ipcfg.IpReasmMaxSize) return drop_fragment_and_queue(pPkt, r);
    if (r && !drop_same_offset(r, off) && r->Count >= IP_REASM_MAX_DATAGRAM_FRAGMENTS)
        return drop_fragment_and_queue(pPkt, r);   // more pieces than any datagram we take
    make_room(!r, r);
    if (!r && !(r = new_queue(h))) return drop_fragment_and_queue(pPkt, nullptr);
    if (off == 0) {
        pPkt->Aux1 = kFirst | hl;
    } else {
        pPkt->Aux1 = off | ((field & IP_MF) ? kMore : kLast);
        pPkt->DataOffset += hl;
        pPkt->ValidLen -= hl;
    }
    insert_in_key_order(r, pPkt);
    if (uint32_t end = complete_end(r)) assemble(r, end);
}

void IPReasmDeviceGone(const void* hIF)
{
    for (REASM *r = _IPReasmPtr, *next; r; r = next) {
        next = r->pNext;
        for (PBM_Pkt** at = &r->pPkt; *at;) {
            PBM_Pkt* f = *at;
            if (f->hIFRx != hIF) {
                at = &f->pNext;
                continue;
            }
            *at = f->pNext;
            --r->Count;
            ++OSSA_ips.Fragdropped;
            PBM_free(f);
        }
        if (!r->pPkt) IPReasmFree(r, 0);
    }
}
