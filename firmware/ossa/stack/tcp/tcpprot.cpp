// TCP protocol control: the control block's life (attach, detach), the opens and closes the
// socket layer asks for, ICMP-derived errors, the MSS to use, teardown (drop, close, TIME_WAIT),
// bare segments (keep-alive probes and resets), the checksum and the list every tick walks.
// No connection is opened to, and no bare segment sent to, a broadcast or multicast address.
#include <cstring>

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/utils/byteorder.h"

TCPPROT* ptTimeFirst = nullptr;
PSEUDO tpseudo;
TCPSTATS OSSA_tcps;
TCPDROPS OSSA_tcpdrops;
const TcpSockOps* TcpSock = nullptr;

const char* const TcpStateName[11] = {"CLOSED",   "LISTEN",  "SYNSENT", "SYNRCVD",  "ESTABLISHED", "CLOSEWAIT",
                                      "FINWAIT1", "CLOSING", "LASTACK", "FINWAIT2", "TIMEWAIT"};

namespace {

constexpr uint32_t kIcmpSourceQuench = 4;
constexpr uint32_t kDefaultMtu = 1500;

void notify(TCPPROT* pt, uint32_t code)
{
    if (pt->hSock && TcpSock) TcpSock->notify(pt->hSock, code);
}

void set_error(TCPPROT* pt, int error)
{
    if (pt->hSock && TcpSock) TcpSock->setError(pt->hSock, error);
}

void free_reassembly(TCPPROT* pt)
{
    while (TCPREASM* r = pt->pReasm) {
        pt->pReasm = r->pNext;
        PBM_free(r->pPkt);
    }
    pt->reasm_pkt_cnt = 0;
}

}  // namespace

bool TcpNotUnicast(uint32_t IP) { return IPN_NOT_UNICAST(IP) || BindGetIFByDBCast(IP) != nullptr; }

void TcpEnds(TCPPROT* pt, TCPENDS* pEnds)
{
    *pEnds = TCPENDS{};
    if (pt->hSock && TcpSock) TcpSock->ends(pt->hSock, pEnds);
}

void TcpTimeoutAdd(TCPPROT* pt)
{
    pt->pPrev = nullptr;
    pt->pNext = ptTimeFirst;
    if (ptTimeFirst) ptTimeFirst->pPrev = pt;
    ptTimeFirst = pt;
}

void TcpTimeoutRemove(TCPPROT* pt)
{
    if (pt->pPrev) pt->pPrev->pNext = pt->pNext;
    else if (ptTimeFirst == pt) ptTimeFirst = pt->pNext;
    if (pt->pNext) pt->pNext->pPrev = pt->pPrev;
    pt->pNext = pt->pPrev = nullptr;
}

int TcpPrAttach(void* h, void** phTcp)
{
    auto* pt = static_cast<TCPPROT*>(mmAlloc(sizeof(TCPPROT)));
    if (!pt) {
        DbgPrintf(DBG_WARN, "TcpPrAttach: OOM");
        NotifyLowResource();
        return OSSA_ENOMEM;
    }
    std::memset(pt, 0, sizeof *pt);
    pt->hSock = h;
    pt->t_mss = 536;
    pt->t_rttvar = 480;
    pt->t_trtx = 60;
    pt->snd_cwnd = 65535;
    pt->t_maxrtt = 3600000;
    *phTcp = pt;
    TcpTimeoutAdd(pt);
    return 0;
}

int TcpPrDetach(void*, void** phTcp, int fatal)
{
    auto* pt = static_cast<TCPPROT*>(*phTcp);
    pt->t_flags |= TF_DETACHED;
    if (fatal || pt->t_state <= TSTATE_SYNSENT || pt->t_state == TSTATE_TIMEWAIT) TcpClose(pt);
    else TcpDrop(pt, 0);
    TcpTimeoutRemove(pt);
    *phTcp = nullptr;
    if (pt->pSack) mmFree(pt->pSack);
    mmFree(pt);
    return 0;
}

int TcpPrConnect(TCPPROT* pt)
{
    TCPENDS e;
    TcpEnds(pt, &e);
    if (TcpNotUnicast(e.FIP)) return OSSA_EADDRNOTAVAIL;
    ++OSSA_tcps.ConnAttempt;
    pt->iss = TcpNewIss(&e);
    pt->snd_una = pt->snd_nxt = pt->snd_max = pt->snd_up = pt->iss;
    pt->t_state = TSTATE_SYNSENT;
    pt->TicksKeep = 750;
    return TcpOutput(pt);
}

int TcpPrDisconnect(TCPPROT* pt)
{
    if (pt->t_state < TSTATE_ESTAB) {
        TcpClose(pt);
    } else if (pt->t_state == TSTATE_ESTAB) {
        pt->t_state = TSTATE_FINWAIT1;
        TcpOutput(pt);
    } else if (pt->t_state == TSTATE_CLOSEWAIT) {
        pt->t_state = TSTATE_LASTACK;
        TcpOutput(pt);
    }
    if (pt->t_state == TSTATE_CLOSING || pt->t_state == TSTATE_LASTACK || pt->t_state == TSTATE_TIMEWAIT)
        notify(pt, SOCK_NOTIFY_DISCONNECT);
    return 0;
}

int TcpPrGetState(TCPPROT* pt) { return pt->t_state; }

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
    if (SEQ_LT(QuotedSeq, pt->snd_una) || SEQ_GT(QuotedSeq, pt->snd_max)) {
        ++OSSA_tcpdrops.CtlBadSeq;
        return;
    }
    if (Error == 0) return;
    if (pt->t_state == TSTATE_ESTAB && (Error == OSSA_EHOSTUNREACH || Error == OSSA_EHOSTDOWN)) return;
    if (pt->t_state < TSTATE_ESTAB && pt->t_rtxindex >= 4 && pt->t_softerror != 0) set_error(pt, Error);
    else pt->t_softerror = Error;
    notify(pt, SOCK_NOTIFY_ERROR);
}

uint32_t TcpValidateMetrics(TCPPROT* pt, uint32_t rcvmss)
{
    TCPENDS e;
    TcpEnds(pt, &e);
    uint32_t mtu = kDefaultMtu;
    if (auto* r = static_cast<RT*>(IPGetRoute(0, e.FIP))) {
        if (r->ProtMTU) mtu = r->ProtMTU;
        RtDeRef(r);
    }
    uint32_t mss = mtu - IPHDR_SIZE - TCPHDR_SIZE;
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
        pt->t_state = TSTATE_CLOSED;
        TcpOutput(pt);
        ++OSSA_tcps.Drops;
    } else {
        ++OSSA_tcps.ConnDrops;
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
    pt->TicksWait2 = 600;
    pt->t_state = TSTATE_TIMEWAIT;
    notify(pt, SOCK_NOTIFY_DISCONNECT);
}

void TcpGenPacket(TCPPROT* pt, uint32_t IPDst, uint32_t IPSrc, uint16_t PortDst, uint16_t PortSrc, uint32_t ack,
                  uint32_t seq, uint8_t flags)
{
    if (TcpNotUnicast(IPDst)) {
        ++OSSA_tcpdrops.NotUnicast;
        return;
    }
    PBM_Pkt* p = DREBCreatePacket(IPHDR_SIZE + TCPHDR_SIZE);
    if (!p) return;
    p->ValidLen = IPHDR_SIZE + TCPHDR_SIZE;
    IPHDR* ip = ip_header(p);
    std::memset(ip, 0, IPHDR_SIZE + TCPHDR_SIZE);
    ip->VerLen = 0x45;
    ip->Ttl = 64;
    ip->Protocol = IPPROTO_TCP;
    ip->IPSrc = IPSrc;
    ip->IPDst = IPDst;
    auto* th = reinterpret_cast<TCPHDR*>(ip + 1);
    th->SrcPort = PortSrc;
    th->DstPort = PortDst;
    th->Seq = HNC32(seq);
    th->Ack = HNC32(ack);
    th->HdrLen = 0x50;
    th->Flags = flags;
    uint32_t win = 0;
    if (pt && pt->hSock && TcpSock) win = TcpSock->rxRoom(pt->hSock);
    th->WindowSize = HNC16(static_cast<uint16_t>(win > 65535 ? 65535 : win));
    tpseudo = PSEUDO{IPSrc, IPDst, HNC16(static_cast<uint16_t>(TCPHDR_SIZE)), 0, IPPROTO_TCP};
    TcpChecksum(th);
    ++OSSA_tcps.SndTotal;
    const uint32_t txFlags = (pt && pt->hSock && TcpSock) ? TcpSock->txFlags(pt->hSock) : 0;
    IPTxPacket(p, txFlags);
}

void TcpChecksum(TCPHDR* pTcpHdr)
{
    const uint32_t len = HNC16(tpseudo.Length);
    pTcpHdr->TCPChecksum = 0;
    uint32_t sum = 0;
    const auto* b = reinterpret_cast<const uint8_t*>(pTcpHdr);
    for (uint32_t i = 0; i + 1 < len; i += 2) sum += static_cast<uint32_t>(b[i]) | static_cast<uint32_t>(b[i + 1]) << 8;
    if (len & 1) sum += b[len - 1];
    const auto* ps = reinterpret_cast<const uint16_t*>(&tpseudo);
    for (int i = 0; i < 6; ++i) sum += ps[i];
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    pTcpHdr->TCPChecksum = static_cast<uint16_t>(~sum & 0xFFFF);
}
