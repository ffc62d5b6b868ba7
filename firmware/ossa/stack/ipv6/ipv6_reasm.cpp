// IPv6 reassembly: one queue per datagram (source, destination, identification) holding its
// fragments sorted first, middle by offset, last; a complete datagram is rebuilt in one packet
// and received again without its fragment header. A fragment that overlaps one already queued,
// names a second end, ends past the datagram's end or past what one packet holds discards the
// whole datagram. Queues and the fragments they hold are capped (the oldest queue makes room);
// a queue lives 60 seconds.
#include <cstring>

#include "ossa/hal/lltimer.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/icmpv6/icmpv6.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/stack/utils/list.h"

namespace {

// Flags kept in the top bits of a queued fragment's Aux1, with a 16-bit value below them. Their
// numeric order, first below middle below last, lets one comparison of Aux1 sort the queue.
constexpr uint32_t FRAG6_FIRST = 0x20000000, FRAG6_MIDDLE = 0x40000000, FRAG6_LAST = 0x80000000;
constexpr uint32_t kKeyValue = 0xFFFF;
constexpr uint16_t kFragMore = 0x0001, kFragOffsetMask = 0xFFF8;
constexpr uint32_t kMaxDatagram = 65535;
constexpr uint32_t kBlockHeader = 4;   // the allocator's word in front of every block
constexpr int kPPErroneousField = 0;
constexpr int kTimeExceededReassembly = 1;

// Fragments heads a chain linked by pPrev and pNext and sorted by Aux1. Each queued packet has its
// flag and value in Aux1, its data length in Aux2, and its data pointer already past the fragment
// header.
struct FRAG6Q {
    OSSA_LIST_NODE Links;
    uint32_t Type;
    uint32_t Id;
    IP6N Srcaddr;
    IP6N Dstaddr;
    PBM_Pkt* Fragments;
    uint32_t Timeout;
    uint32_t NextHdrOffset;
    uint8_t NextHdrValue;
    uint16_t NumFrags;
    // 0 can stand for "not known yet" because empty fragments are refused, so no real end is 0.
    uint32_t End;   // data bytes of the whole datagram once its last fragment came, else 0
};

OSSA_LIST_NODE* gFragQList;
void* hIPv6ReasmTimer;
uint32_t gFragsHeld;   // fragments in all queues

// The cast holds only while Links stays the first member of FRAG6Q.
FRAG6Q* q(OSSA_LIST_NODE* n) { return static_cast<FRAG6Q*>(static_cast<void*>(n)); }
uint32_t key_value(const PBM_Pkt* f) { return f->Aux1 & kKeyValue; }
// A first fragment's low bits hold the length of the headers in front of its fragment header, not
// an offset, so its offset has to be given as 0.
uint32_t frag_offset(const PBM_Pkt* f) { return (f->Aux1 & FRAG6_FIRST) ? 0 : key_value(f); }

// The largest datagram one packet from DREBCreatePacket holds.
uint32_t datagram_limit()
{
    int header = 0, trailer = 0;
    DREBGetRsvdSizeInfo(&header, &trailer);
    const uint32_t room = zel_ossa_config_Global_largest - kBlockHeader - static_cast<uint32_t>(header + trailer);
    return room < kMaxDatagram ? room : kMaxDatagram;
}

// Releases the queue with every fragment still linked to it, so the caller must not touch fq or
// those packets afterwards.
void IPv6FragQFree(FRAG6Q* fq)
{
    for (PBM_Pkt* f = fq->Fragments; f;) {
        PBM_Pkt* next = f->pNext;
        f->pPrev = f->pNext = nullptr;
        PBM_free(f);
        --gFragsHeld;
        f = next;
    }
    list_remove_node(&gFragQList, &fq->Links);
    mmFree(fq);
}

// The oldest queue other than `keep` (the list's tail end), or null.
FRAG6Q* oldest_other(const FRAG6Q* keep)
{
    FRAG6Q* oldest = nullptr;
    // The walk runs to the end, so the last match wins.
    for (OSSA_LIST_NODE* l = list_get_head(&gFragQList); l; l = list_get_next(l))
        if (q(l) != keep) oldest = q(l);
    return oldest;
}

uint32_t queue_count()
{
    uint32_t n = 0;
    for (OSSA_LIST_NODE* l = list_get_head(&gFragQList); l; l = list_get_next(l)) ++n;
    return n;
}

FRAG6Q* IPv6CreateFragQ(uint32_t id, IP6N src, IP6N dst)
{
    // At the cap the list cannot be empty, so oldest_other(nullptr) finds a queue to free.
    if (queue_count() >= IPV6_FRAG_MAX_QUEUES) {
        ++OSSA_ipv6mcb.ip6stats.InReasmFails;
        IPv6FragQFree(oldest_other(nullptr));
    }
    auto* fq = static_cast<FRAG6Q*>(mmAlloc(sizeof(FRAG6Q)));
    if (!fq) {
        NotifyLowResource();
        return nullptr;
    }
    mmZeroInit(fq, sizeof *fq);
    fq->Type = HTYPE_REASM;
    fq->Id = id;
    fq->Srcaddr = src;
    fq->Dstaddr = dst;
    fq->Timeout = llTimerGetTime(nullptr) + IPV6_FRAG_LIFETIME;
    list_add(&gFragQList, &fq->Links);
    // Asks for the expiry timer on each new queue; the request does nothing while the timer is
    // already running.
    IPv6FragMsg(MSG_IPV6FRAG_TIMER_START);
    return fq;
}

// A miss creates the queue, so null means only that the allocation failed. Creating one may free
// the oldest queue, so no other queue pointer may be held across this call.
FRAG6Q* IPv6FindFragQ(uint32_t id, IP6N src, IP6N dst)
{
    for (OSSA_LIST_NODE* l = list_get_head(&gFragQList); l; l = list_get_next(l))
        if (q(l)->Id == id && IPv6CompareAddress(q(l)->Srcaddr, src) && IPv6CompareAddress(q(l)->Dstaddr, dst))
            return q(l);
    return IPv6CreateFragQ(id, src, dst);
}

// Queues the fragment (data at its fragment header): false when it is refused, after the
// parameter problem a malformed one draws.
bool IPv6FragQEnqueueFrag(FRAG6Q* fq, PBM_Pkt* pPkt, const IPV6_FRAGHDR& fh)
{
    const uint32_t U = static_cast<uint32_t>(pPkt->pDataBuffer + pPkt->DataOffset - pPkt->pIpHdr);
    const uint32_t L = pPkt->ValidLen - sizeof(IPV6_FRAGHDR);
    const uint16_t field = HNC16(fh.FragOffset);
    const uint32_t O = field & kFragOffsetMask;
    const bool M = field & kFragMore;
    // O can reach 65528, so a last piece of 8 bytes there would end at 65536 and is refused. The
    // pointer U + 2 names the offset field of the fragment header.
    if (L == 0 || O + L > kMaxDatagram) {
        ICMPv6SendParameterProblem(kPPErroneousField, pPkt, U + 2);
        return false;
    }
    // Only the last fragment may end off an 8-byte boundary, since offsets count in units of 8.
    // Pointer 4 is PayloadLength in the IPv6 header.
    if (M && ((O + L) & 7)) {
        ICMPv6SendParameterProblem(kPPErroneousField, pPkt, 4);
        return false;
    }
    if (!M && fq->End && fq->End != O + L) return false;
    const uint32_t end = M ? fq->End : O + L;
    if (end && O + L > end) return false;
    // Until the first fragment is queued, this fragment's own header length stands in for the real
    // one in the size check.
    const uint32_t first = fq->Fragments && (fq->Fragments->Aux1 & FRAG6_FIRST) ? key_value(fq->Fragments) : U;
    if ((O == 0 ? U : first) + (end ? end : O + L) > datagram_limit()) return false;
    for (const PBM_Pkt* f = fq->Fragments; f; f = f->pNext) {
        const uint32_t fo = frag_offset(f);
        // Ranges are half open: with bytes 0 to 1232 queued, a fragment at 1232 passes because
        // 1232 < 1232 is false, while one at 1224 overlaps.
        if (O < fo + f->Aux2 && fo < O + L) return false;   // overlaps, duplicates among them
        // A last fragment arriving late may set an end that lies before data already queued.
        if (end && fo + f->Aux2 > end) return false;
        // The first fragment brings the real header length, so the pieces accepted on an assumed
        // one are measured again.
        if (O == 0 && U + fo + f->Aux2 > datagram_limit()) return false;
    }
    // Passing fq keeps the queue being filled from being evicted; when it is the only one, the
    // fragment is refused instead.
    if (gFragsHeld >= IPV6_FRAG_MAX_HELD) {
        FRAG6Q* other = oldest_other(fq);
        if (!other) return false;
        ++OSSA_ipv6mcb.ip6stats.InReasmFails;
        IPv6FragQFree(other);
    }
    if (!M) fq->End = O + L;
    if (O == 0) {
        // Aux1 arrives holding the offset of the NextHeader byte that led to the fragment header.
        // It must be saved here, before Aux1 is overwritten with the sort key.
        fq->NextHdrOffset = pPkt->Aux1;
        fq->NextHdrValue = fh.NextHeader;
    }
    // A first fragment behind a bare 40-byte header gets 0x20000028; a middle one at offset 1232
    // gets 0x400004D0.
    pPkt->Aux1 = O == 0 ? FRAG6_FIRST | U : (M ? FRAG6_MIDDLE : FRAG6_LAST) | O;
    pPkt->Aux2 = L;
    pPkt->DataOffset += sizeof(IPV6_FRAGHDR);
    pPkt->ValidLen -= sizeof(IPV6_FRAGHDR);
    PBM_Pkt* prev = nullptr;
    PBM_Pkt* f = fq->Fragments;
    while (f && f->Aux1 < pPkt->Aux1) {
        prev = f;
        f = f->pNext;
    }
    pPkt->pPrev = prev;
    pPkt->pNext = f;
    if (f) f->pPrev = pPkt;
    if (prev)
        prev->pNext = pPkt;
    else
        fq->Fragments = pPkt;
    ++fq->NumFrags;
    ++gFragsHeld;
    return true;
}

// Rebuilds the datagram once the first fragment, the last and every byte between have come:
// false when no packet could be had for it (the queue is left to the caller), true otherwise.
bool IPv6FragReasm(FRAG6Q* fq)
{
    PBM_Pkt* first = fq->Fragments;
    if (!first || !(first->Aux1 & FRAG6_FIRST)) return true;
    // C counts the bytes present without a break from 0. Pieces 0 to 1232 and 1232 to 1300 take it
    // to 1232, then 1300; had the second begun at 1240, 1240 > 1232 would show a gap. An
    // incomplete datagram also returns true, and its queue stays.
    uint32_t C = 0;
    const PBM_Pkt* last = nullptr;
    for (const PBM_Pkt* f = first; f; f = f->pNext) {
        const uint32_t o = frag_offset(f);
        if (o > C) return true;   // a gap
        if (o + f->Aux2 > C) C = o + f->Aux2;
        if (f->Aux1 & FRAG6_LAST) {
            last = f;
            break;
        }
    }
    if (!last) return true;
    const uint32_t H = key_value(first) & ~7u;
    const uint32_t total = H + C;
    PBM_Pkt* p = total <= datagram_limit() ? DREBCreatePacket(total) : nullptr;
    if (!p) {
        NotifyLowResource();
        return false;
    }
    p->ValidLen = total;
    p->hIFRx = first->hIFRx;
    uint8_t* d = p->pDataBuffer + p->DataOffset;
    std::memcpy(d, first->pIpHdr, H);
    // The byte that named the fragment header now names what followed it, so the rebuilt packet
    // parses as if never fragmented.
    d[fq->NextHdrOffset] = fq->NextHdrValue;
    for (const PBM_Pkt* f = first; f; f = f->pNext) {
        std::memcpy(d + H + frag_offset(f), f->pDataBuffer + f->DataOffset, f->Aux2);
        if (f == last) break;
    }
    // With 48 bytes of headers and 1300 of data, total is 1348 and the payload length 1308, which
    // includes the extension headers.
    reinterpret_cast<IPV6HDR*>(d)->PayloadLength = HNC16(static_cast<uint16_t>(total - IPV6_HEADER_LEN));
    // The queue goes before the packet is received again, because that may lead back into this
    // code and change the queue list. fq is invalid from here on.
    IPv6FragQFree(fq);
    ++OSSA_ipv6mcb.ip6stats.InReasmOKs;
    IPv6RxPacket(p);
    return true;
}

void IPv6ReasmTimeout()
{
    const uint32_t now = llTimerGetTime(nullptr);
    for (OSSA_LIST_NODE* l = list_get_head(&gFragQList); l;) {
        FRAG6Q* fq = q(l);
        // The next node is fetched first because fq may be freed below.
        l = list_get_next(l);
        // A queue made at second 100 has Timeout 160; it is kept at 160 and given up from 161.
        if (fq->Timeout >= now) continue;
        // The error is sent only when the first fragment came, and before the queue is freed, as
        // it is built from that fragment.
        if (fq->Fragments && (fq->Fragments->Aux1 & FRAG6_FIRST))
            ICMPv6SendTimeExceeded(kTimeExceededReassembly, fq->Fragments);
        IPv6FragQFree(fq);
    }
}

}  // namespace

void IPv6ReasmDeviceGone(const NETIF_DEVICE* dev)
{
    for (OSSA_LIST_NODE* l = list_get_head(&gFragQList); l;) {
        FRAG6Q* fq = q(l);
        l = list_get_next(l);
        const PBM_Pkt* f = fq->Fragments;
        while (f && f->hIFRx != dev) f = f->pNext;
        // One fragment from the device condemns the whole queue, even if the others came through
        // another interface.
        if (!f) continue;
        ++OSSA_ipv6mcb.ip6stats.InReasmFails;
        IPv6FragQFree(fq);
    }
}

int IPv6ParseFragHdr(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr)
{
    IPV6STATS& st = OSSA_ipv6mcb.ip6stats;
    if (pPkt->ValidLen < sizeof(IPV6_FRAGHDR)) {
        ++st.InExtnHdrErrors;
        ICMPv6SendParameterProblem(kPPErroneousField, pPkt, offsetof(IPV6HDR, PayloadLength));
        PBM_free(pPkt);
        return -1;
    }
    IPV6_FRAGHDR fh;
    std::memcpy(&fh, pPkt->pDataBuffer + pPkt->DataOffset, sizeof fh);
    // Offset 0 with no more to follow is a whole datagram in one fragment: it bypasses the queues,
    // and the mask ignores the two reserved bits.
    if ((HNC16(fh.FragOffset) & (kFragOffsetMask | kFragMore)) == 0) {
        pPkt->DataOffset += sizeof fh;
        pPkt->ValidLen -= sizeof fh;
        return fh.NextHeader;
    }
    uint32_t id;
    std::memcpy(&id, fh.FragId, sizeof id);
    FRAG6Q* fq = IPv6FindFragQ(HNC32(id), ptr_ipv6hdr->SrcAddr, ptr_ipv6hdr->DstAddr);
    if (!fq) {
        ++st.InReasmFails;
        PBM_free(pPkt);
        return -1;
    }
    // The queue is dropped even if it was created just now for this fragment, so an empty one does
    // not linger.
    if (!IPv6FragQEnqueueFrag(fq, pPkt, fh)) {
        ++st.InExtnHdrErrors;
        IPv6FragQFree(fq);
        PBM_free(pPkt);
        return -1;
    }
    ++st.InReasmReqds;
    // After true, fq may already be freed and must not be used. After false, the packet is linked
    // in the queue, so freeing the queue frees it too.
    if (!IPv6FragReasm(fq)) {
        ++st.InReasmFails;
        IPv6FragQFree(fq);
    }
    return IPV6_FRAG_TAKEN;
}

// Serves both as the module's message entry and as the callback of its own timer, which runs only
// while there are queues to watch.
void IPv6FragMsg(uint32_t Msg)
{
    switch (Msg) {
    case MSG_EXEC_SYSTEM_INIT:
        hIPv6ReasmTimer = nullptr;
        break;
    case MSG_EXEC_SYSTEM_SHUTDOWN:
        while (OSSA_LIST_NODE* l = list_get_head(&gFragQList)) IPv6FragQFree(q(l));
        if (hIPv6ReasmTimer) TimerFree(hIPv6ReasmTimer);
        hIPv6ReasmTimer = nullptr;
        break;
    case MSG_IPV6FRAG_TIMER_START:
        if (!hIPv6ReasmTimer) hIPv6ReasmTimer = TimerNew(IPv6FragMsg, 2, MSG_IPV6FRAG_TIMER);
        break;
    case MSG_IPV6FRAG_TIMER:
        // The timer is released by the first tick that finds no queue; the next new queue starts
        // it again.
        if (gFragQList) {
            IPv6ReasmTimeout();
        } else if (hIPv6ReasmTimer) {
            TimerFree(hIPv6ReasmTimer);
            hIPv6ReasmTimer = nullptr;
        }
        break;
    default:
        break;
    }
}
