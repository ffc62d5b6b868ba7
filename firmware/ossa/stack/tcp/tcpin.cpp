// TCP segment input: every received segment is checked before anything reads it (length,
// header length, checksum, options walked within their area, addresses), each drop counted by
// name; then the connection is found by its four ends and the state machine runs. A reset acts
// only when it carries exactly the next expected sequence number and a SYN on a synchronised
// connection never does: either draws an acknowledgement instead (the challenge ACK), so a
// blind attacker cannot tear down or desynchronise a connection by guessing inside the window.
// Nothing is ever sent to, or accepted from, a broadcast or multicast address.
//
// The receive data path joins with the socket buffers: until then a segment's data is not
// taken (it is counted as beyond the window and acknowledged), and only control and
// acknowledgement processing runs.
#include <cstring>

#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr int kEconnreset = 54;

struct Segment {
    IPHDR* ip;
    TCPHDR* th;
    uint32_t seq, ack, len, optlen;
    uint8_t flags;
    uint16_t window;
};

void drop(PBM_Pkt* p, uint32_t& counter)
{
    ++counter;
    PBM_free(p);
}

// The checks before anything reads the segment: false (packet freed, drop counted) when the segment is not one to read.
bool check(PBM_Pkt* p, Segment& s)
{
    s.ip = ip_header(p);
    const uint32_t iphl = p->IpHdrLen, total = HNC16(s.ip->TotalLen);
    if (total < iphl + TCPHDR_SIZE || total > p->ValidLen) {
        drop(p, OSSA_tcps.RcvShort);
        return false;
    }
    const uint32_t tcplen = total - iphl;
    s.th = reinterpret_cast<TCPHDR*>(reinterpret_cast<uint8_t*>(s.ip) + iphl);
    const uint32_t hl = (s.th->HdrLen >> 2) & ~3u;
    if (hl < TCPHDR_SIZE || hl > tcplen) {
        drop(p, OSSA_tcps.RcvHdrSize);
        return false;
    }
    if ((p->Flags & (FLG_PKT_MACMCAST | FLG_PKT_MACBCAST)) || TcpNotUnicast(s.ip->IPDst) ||
        TcpNotUnicast(s.ip->IPSrc)) {
        drop(p, OSSA_tcpdrops.NotUnicast);
        return false;
    }
    tpseudo = PSEUDO{s.ip->IPSrc, s.ip->IPDst, HNC16(static_cast<uint16_t>(tcplen)), 0, IPPROTO_TCP};
    auto* dev = static_cast<NETIF_DEVICE*>(p->hIFRx);
    if (!dev || !(dev->flags & NETIF_FLAG_RXCSUM)) {
        uint16_t got = s.th->TCPChecksum;
        if (got == 0xFFFF) got = 0;
        TcpChecksum(s.th);
        uint16_t want = s.th->TCPChecksum;
        if (want == 0xFFFF) want = 0;
        if (got != want) {
            drop(p, OSSA_tcps.RcvBadSum);
            return false;
        }
    }
    s.seq = HNC32(s.th->Seq);
    s.ack = HNC32(s.th->Ack);
    s.len = tcplen - hl;
    s.flags = s.th->Flags;
    s.window = HNC16(s.th->WindowSize);
    const uint16_t urp = HNC16(s.th->UrgPtr);
    if ((s.flags & TH_URG) && (urp == 0 || urp > s.len)) s.flags &= static_cast<uint8_t>(~TH_URG);   // points nowhere
    s.optlen = hl - TCPHDR_SIZE;
    return true;
}

// The option walk, against the connection's send sequence for SACK blocks (none outstanding
// when there is no connection); false (packet freed, drop counted by the walk) when malformed.
bool options(PBM_Pkt* p, const Segment& s, const TCPPROT* pt, TCPOPTS& opts)
{
    const auto* opt = reinterpret_cast<const uint8_t*>(s.th + 1);
    const uint32_t una = pt ? pt->snd_una : 0, max = pt ? pt->snd_max : 0;
    if (TcpParseOptions(opt, s.optlen, s.flags & TH_SYN, una, max, &opts)) return true;
    PBM_free(p);
    return false;
}

TCPPROT* find(const Segment& s)
{
    for (TCPPROT* pt = ptTimeFirst; pt; pt = pt->pNext) {
        TCPENDS e;
        TcpEnds(pt, &e);
        if (e.LIP == s.ip->IPDst && e.FIP == s.ip->IPSrc && e.LPort == s.th->DstPort && e.FPort == s.th->SrcPort)
            return pt;
    }
    return nullptr;
}

// A segment for no connection: answered with a reset unless it is one.
void reset_for(const Segment& s)
{
    if (s.flags & TH_RST) return;
    if (s.flags & TH_ACK) {
        TcpGenPacket(nullptr, s.ip->IPSrc, s.ip->IPDst, s.th->SrcPort, s.th->DstPort, 0, s.ack, TH_RST);
        return;
    }
    const uint32_t span = s.len + ((s.flags & TH_SYN) ? 1 : 0) + ((s.flags & TH_FIN) ? 1 : 0);
    TcpGenPacket(nullptr, s.ip->IPSrc, s.ip->IPDst, s.th->SrcPort, s.th->DstPort, s.seq + span, 0, TH_RST | TH_ACK);
}

void challenge_ack(TCPPROT* pt)
{
    ++OSSA_tcpdrops.ChallengeAcks;
    pt->t_flags |= TF_ACKNOW;
    TcpOutput(pt);
}

void take_window(TCPPROT* pt, const Segment& s)
{
    pt->snd_wnd = s.window;
    if (pt->snd_wnd > pt->snd_wnd_max) pt->snd_wnd_max = pt->snd_wnd;
    pt->snd_wndack = s.ack;
}

void syn_sent(TCPPROT* pt, const Segment& s, const TCPOPTS& opts)
{
    if ((s.flags & TH_ACK) && (SEQ_LEQ(s.ack, pt->iss) || SEQ_GT(s.ack, pt->snd_max))) {
        reset_for(s);
        return;
    }
    if (s.flags & TH_RST) {
        if (s.flags & TH_ACK) TcpDrop(pt, OSSA_ECONNREFUSED);
        return;
    }
    if (!(s.flags & TH_SYN)) return;
    if (opts.mss) TcpValidateMetrics(pt, opts.mss);
    pt->rcv_nxt = pt->rcv_adv = s.seq + 1;
    pt->t_flags |= TF_ACKNOW;
    if (!(s.flags & TH_ACK)) {
        pt->t_state = TSTATE_SYNRCVD;
    } else {
        pt->TicksKeep = _ipcfg.TcpKeepIdle;
        ++OSSA_tcps.Connects;
        if (pt->t_trtt) TcpXmitTimer(pt, pt->t_trtt);
        pt->snd_una = s.ack;
        pt->t_state = TSTATE_ESTAB;
        pt->TicksRexmt = 0;
        if (pt->hSock && TcpSock) TcpSock->notify(pt->hSock, SOCK_NOTIFY_CONNECT);
    }
    take_window(pt, s);
    TcpOutput(pt);
}

// RST in a synchronised state: only at exactly rcv_nxt; inside the window it is challenged.
void reset_arrived(TCPPROT* pt, const Segment& s)
{
    if (s.seq != pt->rcv_nxt) {
        if (SEQ_GEQ(s.seq, pt->rcv_nxt) && SEQ_LT(s.seq, pt->rcv_adv)) challenge_ack(pt);
        else ++OSSA_tcps.RcvAfterWinPack;
        return;
    }
    // A reset is never answered: the connection closes with the error, sending nothing.
    if ((pt->t_state < TSTATE_CLOSING || pt->t_state == TSTATE_FINWAIT2) && pt->hSock && TcpSock)
        TcpSock->setError(pt->hSock, pt->t_state == TSTATE_SYNRCVD ? OSSA_ECONNREFUSED : kEconnreset);
    ++OSSA_tcps.Drops;
    TcpClose(pt);
}

// Our FIN is acknowledged: move on from the closing states.
void fin_acked(TCPPROT* pt)
{
    switch (pt->t_state) {
        case TSTATE_FINWAIT1: pt->t_state = TSTATE_FINWAIT2; pt->TicksWait2 = 6000; break;
        case TSTATE_CLOSING: TcpEnterTimeWait(pt); break;
        case TSTATE_LASTACK: TcpClose(pt); break;
        default: break;
    }
}

// Acknowledgement processing; false when the segment goes no further.
bool ack_arrived(TCPPROT* pt, const Segment& s)
{
    if (SEQ_GT(s.ack, pt->snd_max)) {
        ++OSSA_tcps.RcvAckTooMuch;
        pt->t_flags |= TF_ACKNOW;
        return false;
    }
    if (pt->t_state == TSTATE_SYNRCVD) {
        if (SEQ_LEQ(s.ack, pt->snd_una)) {
            reset_for(s);
            return false;
        }
        ++OSSA_tcps.Connects;
        pt->t_state = TSTATE_ESTAB;
        if (pt->hSock && TcpSock) TcpSock->notify(pt->hSock, SOCK_NOTIFY_CONNECT);
    }
    if (SEQ_GT(s.ack, pt->snd_una)) {
        ++OSSA_tcps.RcvAckPack;
        OSSA_tcps.RcvAckByte += s.ack - pt->snd_una;
        if (pt->t_trtt && SEQ_GT(s.ack, pt->t_rttseq)) TcpXmitTimer(pt, pt->t_trtt);
        pt->snd_una = s.ack;
        if (SEQ_LT(pt->snd_nxt, pt->snd_una)) pt->snd_nxt = pt->snd_una;
        pt->TicksRexmt = s.ack == pt->snd_max ? 0 : pt->t_trtx;
        pt->snd_cwnd = pt->snd_cwnd + pt->t_mss > 65535 ? 65535 : pt->snd_cwnd + pt->t_mss;
        if ((pt->t_flags & TF_SENTFIN) && s.ack == pt->snd_max) fin_acked(pt);
    }
    if (pt->t_state != TSTATE_CLOSED) take_window(pt, s);
    return pt->t_state != TSTATE_CLOSED;
}

void fin_arrived(TCPPROT* pt)
{
    ++pt->rcv_nxt;
    pt->t_flags |= TF_ACKNOW;
    switch (pt->t_state) {
        case TSTATE_ESTAB:
            pt->t_state = TSTATE_CLOSEWAIT;
            if (pt->hSock && TcpSock) TcpSock->notify(pt->hSock, SOCK_NOTIFY_RCVFIN);
            break;
        case TSTATE_FINWAIT1: pt->t_state = TSTATE_CLOSING; break;
        case TSTATE_FINWAIT2: TcpEnterTimeWait(pt); break;
        case TSTATE_TIMEWAIT: pt->TicksWait2 = 600; break;
        default: break;
    }
}

void synchronised(TCPPROT* pt, const Segment& s)
{
    pt->TicksKeep = _ipcfg.TcpKeepIdle;
    if (s.flags & TH_RST) {
        reset_arrived(pt, s);
        return;
    }
    if (s.flags & TH_SYN) {
        challenge_ack(pt);
        return;
    }
    if (s.len > 0) {   // not taken until the receive buffer joins: the peer sends it again
        ++OSSA_tcps.RcvAfterWinPack;
        OSSA_tcps.RcvAfterWinByte += s.len;
        pt->t_flags |= TF_ACKNOW;
    }
    if ((s.flags & TH_ACK) && !ack_arrived(pt, s)) {
        if (pt->t_state != TSTATE_CLOSED && (pt->t_flags & TF_ACKNOW)) TcpOutput(pt);
        return;
    }
    if (!(s.flags & TH_ACK)) return;
    if ((s.flags & TH_FIN) && s.len == 0 && s.seq == pt->rcv_nxt) fin_arrived(pt);
    if (pt->t_state != TSTATE_CLOSED && (pt->t_flags & TF_ACKNOW)) TcpOutput(pt);
}

}  // namespace

void TcpInput(PBM_Pkt* pPkt)
{
    if (!pPkt) return;
    ++OSSA_tcps.RcvTotal;
    Segment s;
    TCPOPTS opts;
    if (!check(pPkt, s)) return;
    TCPPROT* pt = find(s);
    if (!options(pPkt, s, pt, opts)) return;
    if (!pt || pt->t_state == TSTATE_CLOSED) {
        if (!pt) reset_for(s);
        ++OSSA_tcps.RcvAfterClose;
        PBM_free(pPkt);
        return;
    }
    pt->t_tidle = 0;
    if (pt->t_state == TSTATE_SYNSENT) syn_sent(pt, s, opts);
    else synchronised(pt, s);
    PBM_free(pPkt);
}
