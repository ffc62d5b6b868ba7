// TCP protocol control: the control block's life (attach, detach), the opens and closes the
// socket layer asks for, ICMP-derived errors, the MSS to use, teardown (drop, close, TIME_WAIT),
// bare segments (keep-alive probes and resets), the checksum and the list every tick walks.
// No connection is opened to, and no bare segment sent to, a broadcast or multicast address.
#include <algorithm>
#include <cstring>

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/stack/utils/sum.h"

// Keeps one body of connection code for both IP families: steps that differ, such as the route's
// MSS, sending and probing, go through the TcpFamily table that attach stores in the block.
// Requests from the socket layer mostly set t_state or a flag and then call TcpOutput, which does
// the sending. Every teardown path ends in TcpClose, which stops timers and tells the socket but
// leaves the block allocated; TcpPrDetach unlinks and frees it. Since a notification may lead to
// that detach, a block must not be touched after TcpClose unless the caller is the detach itself.
TCPPROT* ptTimeFirst = nullptr;
// Single shared scratch for the IPv4 pseudo header: it must be filled for a segment immediately
// before that segment's checksum, with no other segment in between.
PSEUDO tpseudo;
TCPSTATS OSSA_tcps;
TCPDROPS OSSA_tcpdrops;
const TcpSockOps* TcpSock = &SockTcpOps;

const char* const TcpStateName[11] = {"CLOSED",   "LISTEN",  "SYNSENT", "SYNRCVD",  "ESTABLISHED", "CLOSEWAIT",
                                      "FINWAIT1", "CLOSING", "LASTACK", "FINWAIT2", "TIMEWAIT"};

namespace {

constexpr uint32_t kIcmpSourceQuench = 4;
constexpr uint32_t kDefaultMtu = 1500;

void notify(TCPPROT* pt, int code)
{
    if (pt->hSock) tcp_sock(pt)->notify(pt->hSock, code);
}

void set_error(TCPPROT* pt, int error)
{
    if (pt->hSock) tcp_sock(pt)->setError(pt->hSock, error);
}

void free_reassembly(TCPPROT* pt)
{
    while (TCPREASM* r = pt->pReasm) {
        pt->pReasm = r->pNext;
        PBM_free(r->pPkt);
    }
    pt->reasm_pkt_cnt = 0;
}

// Takes what fits of the caller's bytes into the send buffer and sends what is due. Urgent data
// moves the urgent pointer past the last byte buffered, but only when all of it was taken.
int buffer_and_send(TCPPROT* pt, unsigned char* pBuf, int32_t Size, int32_t* pRetSize, bool urgent)
{
    SB* tx = static_cast<SB*>(pt->hSBTx);
    // Room left bounds the take: with Size 1000, Max 8192 and Total 7800, n is 392. It goes
    // negative if Total exceeds Max, which the later clamp turns into 0.
    int32_t n = tx ? std::min(Size, tx->Max - tx->Total) : 0;
    if (n > 0) n = SBWrite(tx, n, pBuf, nullptr);
    if (n < 0) n = 0;
    *pRetSize = n;
    if (n == 0) return 0;
    // The send buffer starts at snd_una, so snd_una 1000 with 300 bytes buffered gives 1300, one
    // past the last byte. After a partial take the end of the urgent data is not buffered yet, so
    // the pointer stays.
    if (urgent && n == Size) pt->snd_up = pt->snd_una + static_cast<uint32_t>(tx->Total);
    return TcpOutput(pt);
}

// TCP over IPv4's own steps. Its control blocks belong to IPv4 sockets.
// The connection's cached route (looked up and cached when there is none) gives the MTU; the
// IP header takes the socket's options, or nothing when the socket writes its own header.
uint32_t ipv4_route_mss(TCPPROT* pt)
{
    auto* ps = static_cast<SOCK*>(pt->hSock);
    if (!ps) return kDefaultMtu - IPHDR_SIZE - TCPHDR_SIZE;
    const auto* r = static_cast<const RT*>(ps->hRoute ? ps->hRoute : SockValidateRoute(ps));
    const uint32_t mtu = r && r->ProtMTU ? r->ProtMTU : kDefaultMtu;
    // Four bytes of IP options on a 1500-byte MTU give 1500 - 24 - 20 = 1456. TCP options are not
    // deducted here.
    const uint32_t ipHeader = (ps->IpFlags & IPHDRINCL_FLAG) ? 0 : IPHDR_SIZE + ps->IpOptSize;
    return mtu - ipHeader - TCPHDR_SIZE;
}

uint32_t ipv4_new_iss(TCPPROT* pt)
{
    TCPENDS e;
    TcpEnds(pt, &e);
    return TcpNewIss(&e);
}

bool ipv4_peer_not_unicast(TCPPROT* pt)
{
    TCPENDS e;
    TcpEnds(pt, &e);
    return TcpNotUnicast(e.FIP);
}

int ipv4_transmit(TCPPROT* pt, const TCPENDS* e, PBM_Pkt* p, TCPHDR* th, uint32_t seglen, uint64_t payloadSum)
{
    IPHDR* ip = ip_header(p);
    ip->Protocol = IPPROTO_TCP;
    ip->IPSrc = e->LIP;
    ip->IPDst = e->FIP;
    tpseudo = PSEUDO{e->LIP, e->FIP, HNC16(static_cast<uint16_t>(seglen)), 0, IPPROTO_TCP};
    // Only the TCP header and its options are read here, as payloadSum already covers the data; a
    // HdrLen of 0x60 means 6 words, so 24 bytes.
    TcpChecksumSummed(th, (th->HdrLen >> 4) * 4u, payloadSum);
    return IPTxPacket(p, pt->hSock ? tcp_sock(pt)->txFlags(pt->hSock) : 0);
}

// The keep timer passes snd_una - 1 as seq, a number the peer has already acknowledged, so a live
// peer answers with an ACK and no data is consumed.
void ipv4_probe(TCPPROT* pt, uint32_t ack, uint32_t seq)
{
    TCPENDS e;
    TcpEnds(pt, &e);
    TcpGenPacket(pt, e.FIP, e.LIP, e.FPort, e.LPort, ack, seq, TH_ACK);
}

// The packet's destination is the local end of the lookup. Without a match both the returned
// socket and *ppt are null.
void* ipv4_resolve(const TcpSegment* s, uint32_t Match, uint32_t* MaxFlag, TCPPROT** ppt)
{
    const auto* ip = static_cast<const IPHDR*>(s->ip);
    auto* ps = static_cast<SOCK*>(
        SockPcbResolve(SOCKPROT_TCP, ip->IPDst, s->th->DstPort, ip->IPSrc, s->th->SrcPort, Match, MaxFlag));
    *ppt = ps ? static_cast<TCPPROT*>(ps->hTP) : nullptr;
    return ps;
}

// Answers a segment by swapping its addresses and ports. It passes no control block, so the reply
// advertises a zero window.
void ipv4_reset(const TcpSegment* s, uint32_t ack, uint32_t seq, uint8_t flags)
{
    const auto* ip = static_cast<const IPHDR*>(s->ip);
    TcpGenPacket(nullptr, ip->IPSrc, ip->IPDst, s->th->SrcPort, s->th->DstPort, ack, seq, flags);
}

// Idle limit in 100 ms ticks, ten minutes: outside TIME_WAIT, the FIN_WAIT_2 timer is rearmed
// until t_tidle exceeds it.
constexpr uint32_t kWait2Ticks = 6000;

}  // namespace

const TcpFamily TcpIpv4 = {&TcpSock,          &OSSA_tcps,      &ptTimeFirst,    kWait2Ticks,
                           ipv4_route_mss,    ipv4_new_iss,    ipv4_peer_not_unicast, ipv4_transmit,
                           ipv4_probe,        ipv4_resolve,    ipv4_reset};

bool TcpNotUnicast(uint32_t IP) { return IPN_NOT_UNICAST(IP) || BindGetIFByDBCast(IP) != nullptr; }

void TcpEnds(TCPPROT* pt, TCPENDS* pEnds)
{
    *pEnds = TCPENDS{};
    if (pt->hSock) tcp_sock(pt)->ends(pt->hSock, pEnds);
}

void TcpTimeoutAdd(TCPPROT* pt)
{
    TCPPROT*& head = *pt->fam->list;
    pt->pPrev = nullptr;
    pt->pNext = head;
    if (head) head->pPrev = pt;
    head = pt;
}

void TcpTimeoutRemove(TCPPROT* pt)
{
    TCPPROT*& head = *pt->fam->list;
    // A block that is not listed has no pPrev and is not the head, so removing it again changes
    // nothing.
    if (pt->pPrev) pt->pPrev->pNext = pt->pNext;
    else if (head == pt) head = pt->pNext;
    if (pt->pNext) pt->pNext->pPrev = pt->pPrev;
    pt->pNext = pt->pPrev = nullptr;
}

int TcpPrAttach(void* h, void** phTcp) { return TcpAttachTo(&TcpIpv4, h, phTcp); }

int TcpAttachTo(const TcpFamily* fam, void* h, void** phTcp)
{
    auto* pt = static_cast<TCPPROT*>(mmAlloc(sizeof(TCPPROT)));
    if (!pt) {
        DbgPrintf(DBG_WARN, "TcpPrAttach: OOM");
        NotifyLowResource();
        return OSSA_ENOMEM;
    }
    // Zero also means "stopped" for every tick counter, so a new block has no timer running.
    std::memset(pt, 0, sizeof *pt);
    pt->hSock = h;
    pt->fam = fam;
    pt->t_mss = 536;
    // RTT figures are scaled by 16. With t_srtt still 0, the first timeout computes (4 * 480) >> 4
    // = 120 ticks, doubled by the backoff to 240.
    pt->t_rttvar = 480;
    pt->t_trtx = 60;
    pt->snd_cwnd = 65535;
    pt->t_maxrtt = 3600000;
    tcp_sock(pt)->buffers(h, &pt->hSBRx, &pt->hSBTx);
    *phTcp = pt;
    // The list is found through pt->fam, so the family must be set before this.
    TcpTimeoutAdd(pt);
    return 0;
}

int TcpPrDetach(void*, void** phTcp, int fatal)
{
    auto* pt = static_cast<TCPPROT*>(*phTcp);
    // Set before the teardown below, so that TcpClose does not notify the socket that is already
    // letting go of this block.
    pt->t_flags |= TF_DETACHED;
    if (fatal || pt->t_state <= TSTATE_SYNSENT || pt->t_state == TSTATE_TIMEWAIT) TcpClose(pt);
    else TcpDrop(pt, 0);
    // Must precede the free, or the next tick would walk into released memory.
    TcpTimeoutRemove(pt);
    *phTcp = nullptr;
    if (pt->pSack) mmFree(pt->pSack);
    mmFree(pt);
    return 0;
}

int TcpPrListen(TCPPROT* pt)
{
    pt->t_state = TSTATE_CLOSED;
    free_reassembly(pt);
    // With no buffers, a send on a listener takes 0 bytes and TcpPrRecv does nothing.
    pt->hSBRx = pt->hSBTx = nullptr;
    return 0;
}

int TcpPrConnect(TCPPROT* pt)
{
    if (pt->fam->peerNotUnicast(pt)) return OSSA_EADDRNOTAVAIL;
    ++tcp_stats(pt).ConnAttempt;
    pt->iss = pt->fam->newIss(pt);
    // All send marks start at iss, so nothing counts as outstanding until the SYN, which itself
    // uses up that number, is sent.
    pt->snd_una = pt->snd_nxt = pt->snd_max = pt->snd_up = pt->iss;
    pt->t_state = TSTATE_SYNSENT;
    // 75 seconds to get connected: if the state is still below ESTAB when this runs out, the keep
    // handler drops the connection with a timeout.
    pt->TicksKeep = 750;
    return TcpOutput(pt);
}

int TcpPrDisconnect(TCPPROT* pt)
{
    if (pt->t_state < TSTATE_ESTAB) {
        TcpClose(pt);   // the block may be gone now
        return 0;
    }
    if (pt->t_state == TSTATE_ESTAB) {
        pt->t_state = TSTATE_FINWAIT1;
        TcpOutput(pt);
    } else if (pt->t_state == TSTATE_CLOSEWAIT) {
        pt->t_state = TSTATE_LASTACK;
        TcpOutput(pt);
    }
    // The state is read again after TcpOutput. A connection that just entered FINWAIT1 is not
    // reported here; its notice comes when it reaches TIME_WAIT.
    if (pt->t_state == TSTATE_CLOSING || pt->t_state == TSTATE_LASTACK || pt->t_state == TSTATE_TIMEWAIT)
        notify(pt, SOCK_NOTIFY_DISCONNECT);
    return 0;
}

int TcpPrSend(TCPPROT* pt, unsigned char* pBuf, int32_t Size, int32_t* pRetSize)
{
    return buffer_and_send(pt, pBuf, Size, pRetSize, false);
}

int TcpPrSendOOB(TCPPROT* pt, unsigned char* pBuf, int32_t Size, int32_t* pRetSize)
{
    return buffer_and_send(pt, pBuf, Size, pRetSize, true);
}

int TcpPrRecv(TCPPROT* pt) { return pt->hSBRx ? TcpOutput(pt) : 0; }

int TcpPrGetState(TCPPROT* pt) { return pt->t_state; }

void TcpPrInherit(TCPPROT* ptParent, TCPPROT* ptChild)
{
    ptChild->t_maxrtt = ptParent->t_maxrtt;
    ptChild->t_flags |= ptParent->t_flags & (TF_SACKPERMIT | TF_NOPUSH | TF_NOOPT | TF_NODELAY);
    if (!(ptChild->t_flags & TF_SACKPERMIT)) return;
    // The child needs its own table because detach frees pSack with each block. If memory is short
    // it carries on without SACK.
    ptChild->pSack = static_cast<SACK_Info*>(mmAlloc(sizeof(SACK_Info)));
    if (!ptChild->pSack) {
        ptChild->t_flags &= ~TF_SACKPERMIT;
        return;
    }
    mmZeroInit(ptChild->pSack, sizeof(SACK_Info));
    ptChild->TicksSackRexmt = 0;
}

int TcpPrSetOption(TCPPROT* pt, int Prop, void* pBuf, int size)
{
    if (size != 4 || !pBuf) return OSSA_EINVAL;
    int32_t v;
    std::memcpy(&v, pBuf, 4);
    auto flag = [&](uint32_t bit) {
        if (v) pt->t_flags |= bit;
        else pt->t_flags &= ~bit;
        return 0;
    };
    switch (Prop) {
    case TCP_NODELAY: return flag(TF_NODELAY);
    case TCP_MAXSEG: {
        // Below the floor a peer's MSS is held at, a segment would not hold its own options.
        const uint32_t mss = v < static_cast<int32_t>(TCP_MSS_MIN) ? TCP_MSS_MIN : static_cast<uint32_t>(v);
        // The option can only lower the MSS: at 1460, asking for 1000 takes effect, while 2000,
        // zero or a negative value is ignored and still reports success.
        if (v > 0 && mss < pt->t_mss) TcpValidateMetrics(pt, mss);
        return 0;
    }
    case TCP_NOPUSH: return flag(TF_NOPUSH);
    case TCP_NOOPT: return flag(TF_NOOPT);
    case TCP_SACKPERMITTED:
        // SACK is agreed in the SYN exchange, so it cannot change once a connection has begun.
        if (pt->t_state != TSTATE_CLOSED) return OSSA_EINVAL;
        if (v) {
            if (pt->pSack) return OSSA_EALREADY;
            pt->pSack = static_cast<SACK_Info*>(mmAlloc(sizeof(SACK_Info)));
            if (!pt->pSack) return OSSA_EINVAL;
            mmZeroInit(pt->pSack, sizeof(SACK_Info));
            pt->TicksSackRexmt = 0;
            pt->t_flags |= TF_SACKPERMIT;
        } else {
            pt->t_flags &= ~TF_SACKPERMIT;
            if (pt->pSack) mmFree(pt->pSack);
            pt->pSack = nullptr;
            pt->sackActive = 0;
            pt->TicksSackRexmt = 0;
        }
        return 0;
    case TCP_MAXRTT: {
        // Milliseconds become ticks, rounded up: 250 gives 3, which reads back as 300. Zero
        // becomes 1, since RTT samples above this limit are discarded.
        const uint32_t t = (static_cast<uint32_t>(v) + 99) / 100;
        pt->t_maxrtt = t ? t : 1;
        return 0;
    }
    default: return OSSA_EINVAL;
    }
}

int TcpPrGetOption(TCPPROT* pt, int Prop, void* pBuf, int* psize)
{
    if (!psize || !pBuf || *psize < 4) return OSSA_EINVAL;
    *psize = 4;
    int32_t v;
    switch (Prop) {
    case TCP_NODELAY: v = (pt->t_flags & TF_NODELAY) ? 1 : 0; break;
    case TCP_MAXSEG: v = static_cast<int32_t>(pt->t_mss); break;
    case TCP_NOPUSH: v = (pt->t_flags & TF_NOPUSH) ? 1 : 0; break;
    case TCP_NOOPT: v = (pt->t_flags & TF_NOOPT) ? 1 : 0; break;
    case TCP_SACKPERMITTED: v = (pt->t_flags & TF_SACKPERMIT) ? 1 : 0; break;
    case TCP_MAXRTT: v = static_cast<int32_t>(pt->t_maxrtt * 100); break;
    default: return OSSA_EINVAL;
    }
    std::memcpy(pBuf, &v, 4);
    return 0;
}

// An ICMP error about a segment of this connection. Source quench is ignored (it carries no
// trustworthy signal and would collapse the window on anyone's say-so), and an error whose
// quoted sequence number is not one we have sent and not yet seen acknowledged is forged or
// stale: it is counted and changes nothing.
void TcpPrCtlError(TCPPROT* pt, uint32_t Code, int Error, uint32_t QuotedSeq)
{
    if (Code == kIcmpSourceQuench) {
        ++OSSA_tcpdrops.SourceQuench;
        return;
    }
    // Both bounds are accepted: with snd_una 1000 and snd_max 3000, 999 and 3001 are refused. The
    // SEQ macros keep the comparison right across wraparound.
    if (SEQ_LT(QuotedSeq, pt->snd_una) || SEQ_GT(QuotedSeq, pt->snd_max)) {
        ++OSSA_tcpdrops.CtlBadSeq;
        return;
    }
    if (Error == 0) return;
    if (pt->t_state == TSTATE_ESTAB && (Error == OSSA_EHOSTUNREACH || Error == OSSA_EHOSTDOWN)) return;
    // During the handshake an error reaches the socket only after four retransmission timeouts and
    // an earlier soft error. Otherwise it is remembered, and TcpDrop reports it in place of a
    // plain timeout.
    if (pt->t_state < TSTATE_ESTAB && pt->t_rtxindex >= 4 && pt->t_softerror != 0) set_error(pt, Error);
    else pt->t_softerror = Error;
    notify(pt, SOCK_NOTIFY_ERROR);
}

uint32_t TcpValidateMetrics(TCPPROT* pt, uint32_t rcvmss)
{
    uint32_t mss = pt->fam->routeMss(pt);
    // Once fixed, the MSS never grows: a route of 1460 and a peer's 1400 fix 1400, a later 1300
    // lowers it, a later 1450 does not raise it. A rcvmss of 0 only asks and stores nothing.
    if ((pt->t_flags & TF_MSSFIXED) && pt->t_mss < mss) mss = pt->t_mss;
    if (rcvmss) {
        pt->t_flags |= TF_MSSFIXED;
        pt->t_mss = mss < rcvmss ? mss : rcvmss;
    }
    return (pt->t_flags & TF_MSSFIXED) ? pt->t_mss : mss;
}

void TcpDrop(TCPPROT* pt, int Error)
{
    if (pt->t_state > TSTATE_SYNSENT) {
        // The state changes before TcpOutput so that the peer is sent what a closed connection
        // sends, and this must happen before TcpClose, after which the block may be gone.
        pt->t_state = TSTATE_CLOSED;
        TcpOutput(pt);
        ++tcp_stats(pt).Drops;
    } else {
        ++tcp_stats(pt).ConnDrops;
    }
    if (Error == OSSA_ETIMEDOUT && pt->t_softerror) Error = pt->t_softerror;
    set_error(pt, Error);
    TcpClose(pt);
}

void TcpClose(TCPPROT* pt)
{
    pt->t_state = TSTATE_CLOSED;
    pt->TicksRexmt = pt->TicksPersist = pt->TicksKeep = pt->TicksWait2 = 0;
    free_reassembly(pt);
    pt->sackActive = 0;
    if (!(pt->t_flags & TF_DETACHED)) notify(pt, SOCK_NOTIFY_CLOSED);
}

void TcpEnterTimeWait(TCPPROT* pt)
{
    pt->TicksRexmt = pt->TicksPersist = pt->TicksKeep = 0;
    // 60 seconds, though the tick may reap the block sooner when 20 or more are waiting.
    pt->TicksWait2 = 600;
    pt->t_state = TSTATE_TIMEWAIT;
    if (pt->hSBTx) SBFlush(pt->hSBTx, 1);
    notify(pt, SOCK_NOTIFY_DISCONNECT);
}

void TcpGenPacket(TCPPROT* pt, uint32_t IPDst, uint32_t IPSrc, uint16_t PortDst, uint16_t PortSrc, uint32_t ack,
                  uint32_t seq, uint8_t flags)
{
    if (TcpNotUnicast(IPDst)) {
        ++OSSA_tcpdrops.NotUnicast;
        return;
    }
    PBM_Pkt* p = TcpSock->createPacket(pt ? pt->hSock : nullptr, TCPHDR_SIZE);
    if (!p) return;
    IPHDR* ip = ip_header(p);
    ip->Protocol = IPPROTO_TCP;
    ip->IPSrc = IPSrc;
    ip->IPDst = IPDst;
    // The IP header may carry options, so the TCP header is located by the packet's own header
    // length.
    auto* th = reinterpret_cast<TCPHDR*>(reinterpret_cast<uint8_t*>(ip) + p->IpHdrLen);
    std::memset(th, 0, TCPHDR_SIZE);
    th->SrcPort = PortSrc;
    th->DstPort = PortDst;
    th->Seq = HNC32(seq);
    th->Ack = HNC32(ack);
    th->HdrLen = 0x50;
    th->Flags = flags;
    th->WindowSize = HNC16(static_cast<uint16_t>(pt ? TcpRcvWindow(pt) : 0));
    tpseudo = PSEUDO{IPSrc, IPDst, HNC16(static_cast<uint16_t>(TCPHDR_SIZE)), 0, IPPROTO_TCP};
    TcpChecksum(th);
    ++OSSA_tcps.SndTotal;
    IPTxPacket(p, pt && pt->hSock ? TcpSock->txFlags(pt->hSock) : 0);
}

// Takes the length from tpseudo, so the pseudo header must be filled first and the whole segment
// must lie contiguously after the header.
void TcpChecksum(TCPHDR* pTcpHdr) { TcpChecksumSummed(pTcpHdr, HNC16(tpseudo.Length), 0); }

void TcpChecksumSummed(TCPHDR* pTcpHdr, uint32_t Summed, uint64_t RestSum)
{
    // The field lies inside the bytes being summed, so it must be zero first.
    pTcpHdr->TCPChecksum = 0;
    // RestSum can simply be added because a TCP header is a multiple of 4 bytes, which keeps the
    // payload's 16-bit pairs aligned.
    const uint64_t sum = SumBytes(reinterpret_cast<const uint8_t*>(pTcpHdr), Summed) + RestSum +
                         SumBytes(reinterpret_cast<const uint8_t*>(&tpseudo), sizeof tpseudo);
    // Carries are folded back in before inverting: 0x2F00F becomes 0xF00F + 2 = 0xF011, and the
    // stored value is 0x0FEE.
    pTcpHdr->TCPChecksum = static_cast<uint16_t>(~FoldSum(sum));
}
