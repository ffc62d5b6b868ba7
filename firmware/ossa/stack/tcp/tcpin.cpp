// TCP segment input: every received segment is checked before anything reads it (length,
// header length, checksum, options walked within their area, addresses), each drop counted by
// name; then the connection is found by its four ends (a SYN to a listening socket spawns the
// socket of a new connection), the state machine runs, the data goes to the receive buffer or
// the out-of-order queue, and an acknowledgement or a reset answers where one is due.
//
// A reset acts only when it carries exactly the next expected sequence number, and a SYN on a
// synchronised connection never does: either draws an acknowledgement instead (the challenge
// ACK), so a blind attacker cannot tear down or desynchronise a connection by guessing inside
// the window. Nothing is ever sent to, or accepted from, a broadcast or multicast address.
//
// Acknowledgements for segments outside the window and challenge ACKs are rationed per
// connection (TCP_OOW_ACK_BURST in TCP_OOW_ACK_SPAN_MS): two ends that each see the other's
// segments outside their window would otherwise answer each other without end.
//
// A routine that may close the connection (TcpClose, TcpDrop, TcpEnterTimeWait's notification)
// may get the control block and its socket freed: after one, the block is not touched again.
#include <cstring>

#include "ossa/hal/lltimer.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

void drop(PBM_Pkt* p, uint32_t& counter)
{
    ++counter;
    PBM_free(p);
}

// The checks before anything reads the segment: false (packet freed, drop counted) when the
// segment is not one to read. On success the packet's data is the segment's data.
bool check(PBM_Pkt* p, TcpSegment& s)
{
    IPHDR* ip = ip_header(p);
    s.ip = ip;
    const uint32_t iphl = p->IpHdrLen, total = HNC16(ip->TotalLen);
    if (total < iphl + TCPHDR_SIZE || total > p->ValidLen) {
        drop(p, OSSA_tcps.RcvShort);
        return false;
    }
    const uint32_t tcplen = total - iphl;
    s.th = reinterpret_cast<TCPHDR*>(reinterpret_cast<uint8_t*>(ip) + iphl);
    const uint32_t hl = (s.th->HdrLen >> 2) & ~3u;
    if (hl < TCPHDR_SIZE || hl > tcplen) {
        drop(p, OSSA_tcps.RcvHdrSize);
        return false;
    }
    if ((p->Flags & (FLG_PKT_MACMCAST | FLG_PKT_MACBCAST)) || TcpNotUnicast(ip->IPDst) || TcpNotUnicast(ip->IPSrc)) {
        drop(p, OSSA_tcpdrops.NotUnicast);
        return false;
    }
    tpseudo = PSEUDO{ip->IPSrc, ip->IPDst, HNC16(static_cast<uint16_t>(tcplen)), 0, IPPROTO_TCP};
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
    s.urp = HNC16(s.th->UrgPtr);
    s.optlen = hl - TCPHDR_SIZE;
    p->DataOffset += iphl + hl;
    p->ValidLen = s.len;
    return true;
}

// One segment's run through the state machine. Exits free the packet unless the data step
// took it; `pt` is null once the connection may have been freed.
class Input {
public:
    Input(const TcpFamily* fam, PBM_Pkt* p, const TcpSegment& s)
        : fam_(fam), so_(*fam->sock), st_(*fam->stats), p_(p), s_(s) {}
    void run();

private:
    enum Exit { kDone, kDrop, kDropAfterAck, kDropWithReset };
    Exit find();
    bool options();
    Exit listen();
    Exit syn_sent();
    Exit trim();
    Exit reset_arrived();
    Exit acknowledge();
    void window_update();
    void data_and_fin();
    void take_window();
    void finish(Exit e);
    void reset_for();
    bool may_answer_outside_window();
    static Exit unacceptable()
    {
        ++OSSA_tcpdrops.Unacceptable;
        return kDrop;
    }
    void close_block(void (*how)(TCPPROT*))
    {
        how(pt_);
        pt_ = nullptr;
    }

    const TcpFamily* fam_;
    const TcpSockOps* so_;
    TCPSTATS& st_;
    PBM_Pkt* p_;
    TcpSegment s_;
    TCPPROT* pt_ = nullptr;
    void* spawn_ = nullptr;   // a child whose passive open has not yet been taken up
    uint32_t win_ = 0;
    bool canOutput_ = false;
};

Input::Exit Input::find()
{
    if ((s_.flags & (TH_SYN | TH_ACK)) == TH_SYN) {
        uint32_t refused = 0;
        if (void* child = fam_->resolve(&s_, SOCK_RESOLVE_SPAWN, &refused, &pt_)) {
            spawn_ = child;
            if (!pt_) return kDropWithReset;
            pt_->t_state = TSTATE_LISTEN;
            return kDone;
        }
        if (refused) {
            ++OSSA_tcpdrops.ListenFull;
            return kDrop;
        }
    }
    fam_->resolve(&s_, SOCK_RESOLVE_EXACT, nullptr, &pt_);
    if (!pt_) return kDropWithReset;
    if (pt_->sackActive) TcpSackAckPrune(pt_, s_.ack);
    if (pt_->t_state == TSTATE_CLOSED) {
        ++st_.RcvAfterClose;
        return kDrop;
    }
    return kDone;
}

// The option walk; false (drop counted by the walk) when the options are malformed.
bool Input::options()
{
    TCPOPTS o;
    if (!TcpParseOptions(reinterpret_cast<const uint8_t*>(s_.th + 1), s_.optlen, s_.flags & TH_SYN, pt_->snd_una,
                         pt_->snd_max, &o))
        return false;
    if (o.mss) TcpValidateMetrics(pt_, o.mss);
    if (o.sackPermitted && (pt_->t_flags & TF_SACKPERMIT) && pt_->pSack) pt_->sackActive = 1;
    if (pt_->sackActive && o.sackCount) TcpSackMark(pt_, o.sackLeft, o.sackRight, o.sackCount);
    return true;
}

void Input::take_window()
{
    pt_->snd_wnd = s_.window;
    if (s_.window > pt_->snd_wnd_max) pt_->snd_wnd_max = s_.window;
    canOutput_ = true;
    pt_->snd_wndack = s_.ack;
}

Input::Exit Input::listen()
{
    if (s_.flags & TH_RST) return unacceptable();
    if (s_.flags & TH_ACK) return kDropWithReset;
    if (!(s_.flags & TH_SYN)) return unacceptable();
    pt_->iss = pt_->snd_una = pt_->snd_nxt = pt_->snd_max = pt_->snd_up = fam_->newIss(pt_);
    pt_->rcv_nxt = pt_->rcv_adv = s_.seq + 1;
    pt_->t_flags |= TF_ACKNOW;
    pt_->t_state = TSTATE_SYNRCVD;
    pt_->TicksKeep = 750;
    ++st_.Accepts;
    TcpValidateMetrics(pt_, 0);
    spawn_ = nullptr;
    return kDone;
}

Input::Exit Input::syn_sent()
{
    if ((s_.flags & TH_ACK) && (SEQ_LEQ(s_.ack, pt_->iss) || SEQ_GT(s_.ack, pt_->snd_max))) return kDropWithReset;
    if (s_.flags & TH_RST) {
        if (!(s_.flags & TH_ACK)) return unacceptable();
        close_block([](TCPPROT* pt) { TcpDrop(pt, OSSA_ECONNREFUSED); });
        return kDrop;
    }
    if (!(s_.flags & TH_SYN)) return unacceptable();
    pt_->rcv_nxt = pt_->rcv_adv = s_.seq + 1;
    pt_->t_flags |= TF_ACKNOW;
    if (!(s_.flags & TH_ACK)) {
        pt_->t_state = TSTATE_SYNRCVD;
        return kDone;
    }
    pt_->TicksKeep = _ipcfg.TcpKeepIdle;
    ++st_.Connects;
    if (pt_->t_trtt) TcpXmitTimer(pt_, pt_->t_trtt);
    pt_->snd_una = s_.ack;
    if (SEQ_LT(pt_->snd_nxt, pt_->snd_una)) pt_->snd_nxt = pt_->snd_una;
    pt_->t_state = TSTATE_ESTAB;
    pt_->TicksRexmt = 0;
    so_->notify(pt_->hSock, SOCK_NOTIFY_CONNECT);
    return kDone;
}

// Whether an acknowledgement for a segment outside the window (or a challenge) may go now: true
// while the connection's allowance for the current span lasts.
bool Input::may_answer_outside_window()
{
    const uint32_t now = llTimerGetMs();
    if (pt_->oowAcks == 0 || now - pt_->oowAckSpanStart >= TCP_OOW_ACK_SPAN_MS) {
        pt_->oowAckSpanStart = now;
        pt_->oowAcks = 0;
    }
    if (pt_->oowAcks >= TCP_OOW_ACK_BURST) {
        ++OSSA_tcpdrops.AckThrottled;
        return false;
    }
    ++pt_->oowAcks;
    return true;
}

// A RST in a synchronised state acts only at exactly rcv_nxt; inside the window it is
// challenged, outside it is ignored. It is never answered.
Input::Exit Input::reset_arrived()
{
    if (s_.seq != pt_->rcv_nxt) {
        if (SEQ_GEQ(s_.seq, pt_->rcv_nxt) && SEQ_LT(s_.seq, pt_->rcv_nxt + (win_ ? win_ : 1))) {
            ++OSSA_tcpdrops.ChallengeAcks;
            if (may_answer_outside_window()) {
                pt_->t_flags |= TF_ACKNOW;
                TcpOutput(pt_);
            }
        } else {
            ++st_.RcvAfterWinPack;
        }
        return kDrop;
    }
    const int st = pt_->t_state;
    if (st == TSTATE_SYNRCVD || st == TSTATE_ESTAB || st == TSTATE_CLOSEWAIT || st == TSTATE_FINWAIT1 ||
        st == TSTATE_FINWAIT2) {
        so_->setError(pt_->hSock, st == TSTATE_SYNRCVD ? OSSA_ECONNREFUSED : OSSA_ECONNRESET);
        ++st_.Drops;
    }
    if (so_->endLinger(pt_->hSock)) return kDrop;   // the waiting close finishes the connection
    close_block(TcpClose);
    return kDrop;
}

// Trims the segment to the sequence space it may occupy.
Input::Exit Input::trim()
{
    int32_t todrop = static_cast<int32_t>(pt_->rcv_nxt - s_.seq);
    if (todrop > 0) {
        if (s_.flags & TH_URG) {
            if (static_cast<uint32_t>(todrop & 0xFFFF) < s_.urp) s_.urp = static_cast<uint16_t>(s_.urp - todrop);
            else s_.flags &= static_cast<uint8_t>(~TH_URG);
        }
        if (s_.flags & TH_SYN) {
            s_.flags &= static_cast<uint8_t>(~TH_SYN);
            ++s_.seq;
            --todrop;
        }
        const uint32_t d = static_cast<uint32_t>(todrop);
        if (d > s_.len || (d == s_.len && !(s_.flags & TH_FIN))) {
            ++st_.RcvDupPack;
            st_.RcvDupByte += s_.len;
            todrop = static_cast<int32_t>(s_.len);
            pt_->t_flags |= TF_ACKNOW;
            s_.flags &= static_cast<uint8_t>(~TH_FIN);
        } else {
            ++st_.RcvPartDupPack;
            st_.RcvPartDupByte += d;
        }
        p_->DataOffset += static_cast<uint32_t>(todrop);
        s_.seq += static_cast<uint32_t>(todrop);
        s_.len -= static_cast<uint32_t>(todrop);
    }
    // New data after the peer's FIN is refused; so is data after ours once the application has
    // closed the socket, for nobody will read it: the reset tells the peer it was lost. A
    // connection only shut for sending still takes it.
    const int st = pt_->t_state;
    const bool ourFinOnly = st == TSTATE_FINWAIT1 || st == TSTATE_FINWAIT2;
    if (st > TSTATE_ESTAB && s_.len != 0 && (!ourFinOnly || so_->closedByApp(pt_->hSock))) {
        close_block(TcpClose);
        ++st_.RcvAfterClose;
        return kDropWithReset;
    }
    todrop = static_cast<int32_t>(s_.seq + s_.len - pt_->rcv_nxt - win_);
    if (todrop > 0) {
        ++st_.RcvAfterWinPack;
        const uint32_t d = static_cast<uint32_t>(todrop);
        if (d >= s_.len) {
            if ((s_.flags & TH_SYN) && st == TSTATE_TIMEWAIT && SEQ_GT(s_.seq, pt_->rcv_nxt)) {
                close_block(TcpClose);
                return kDone;   // looked up again: it may now reach a listener
            }
            if (win_ == 0 && s_.seq == pt_->rcv_nxt) {
                pt_->t_flags |= TF_ACKNOW;
                ++st_.RcvWinProbe;
            } else {
                return kDropAfterAck;
            }
        } else {
            st_.RcvAfterWinByte += d;
        }
        s_.len -= d < s_.len ? d : s_.len;
        s_.flags &= static_cast<uint8_t>(~(TH_FIN | TH_PSH));
    }
    p_->ValidLen = s_.len;
    return kDone;
}

Input::Exit Input::acknowledge()
{
    if (pt_->t_state == TSTATE_SYNRCVD) {
        if (SEQ_LEQ(s_.ack, pt_->snd_una) || SEQ_GT(s_.ack, pt_->snd_max)) return kDropWithReset;
        ++st_.Connects;
        pt_->t_state = TSTATE_ESTAB;
        spawn_ = nullptr;
        so_->notify(pt_->hSock, SOCK_NOTIFY_CONNECT);
    }
    if (!SEQ_GT(s_.ack, pt_->snd_una)) return kDone;
    if (SEQ_GT(s_.ack, pt_->snd_max)) {
        ++st_.RcvAckTooMuch;
        return kDropAfterAck;
    }
    if (pt_->t_trtt && SEQ_GT(s_.ack, pt_->t_rttseq)) TcpXmitTimer(pt_, pt_->t_trtt);
    if (s_.ack == pt_->snd_max) {
        pt_->TicksRexmt = 0;
        if (pt_->sackActive && pt_->pSack) {
            pt_->TicksSackRexmt = 0;
            pt_->pSack->txTableTop = pt_->pSack->txTableBottom = 0;
        }
    } else if (pt_->TicksPersist == 0) {
        pt_->TicksRexmt = pt_->t_trtx;
    }
    if (pt_->t_mss + pt_->snd_cwnd < 65536) pt_->snd_cwnd += pt_->t_mss;
    const uint32_t acked = s_.ack - pt_->snd_una;
    pt_->snd_una = s_.ack;
    pt_->snd_wnd = pt_->snd_wnd > acked ? pt_->snd_wnd - acked : 0;
    ++st_.RcvAckPack;
    st_.RcvAckByte += acked;
    bool finAcked = false;
    if (SB* tx = static_cast<SB*>(pt_->hSBTx)) {
        if (acked > static_cast<uint32_t>(tx->Total)) {
            SBFlush(tx, 0);
            finAcked = true;
        } else {
            SBRead(tx, static_cast<int32_t>(acked), 0, nullptr, nullptr, nullptr, 0);
        }
    } else {
        finAcked = true;
    }
    so_->notify(pt_->hSock, SOCK_NOTIFY_RCVACK);
    if (SEQ_LT(pt_->snd_nxt, pt_->snd_una)) pt_->snd_nxt = pt_->snd_una;
    if (pt_->snd_una == pt_->snd_nxt) canOutput_ = true;
    if (!finAcked) return kDone;
    switch (pt_->t_state) {
    case TSTATE_FINWAIT1:
        pt_->TicksWait2 = fam_->wait2Ticks;
        pt_->t_state = TSTATE_FINWAIT2;
        break;
    case TSTATE_CLOSING: TcpEnterTimeWait(pt_); break;
    case TSTATE_LASTACK: close_block(TcpClose); return kDrop;
    default: break;
    }
    return kDone;
}

void Input::window_update()
{
    if (s_.ack != pt_->snd_una || s_.window == pt_->snd_wnd) return;
    if (s_.len == 0 && s_.ack == pt_->snd_wndack) ++st_.RcvWinUpd;
    take_window();
}

void Input::data_and_fin()
{
    if (pt_->t_state != TSTATE_TIMEWAIT) {
        uint8_t* data = p_->pDataBuffer + p_->DataOffset;
        const TcpUrgent urg = TcpUrgentStep(so_, pt_, data, s_.seq, s_.len, s_.flags, s_.urp);
        TcpDataStep(so_, pt_, p_, s_.seq, s_.len, &s_.flags, urg);
        if (s_.len > 0) p_ = nullptr;
    }
    if (!(s_.flags & TH_FIN)) return;
    pt_->t_flags |= TF_ACKNOW;
    switch (pt_->t_state) {
    case TSTATE_SYNRCVD:
    case TSTATE_ESTAB:
        ++pt_->rcv_nxt;
        pt_->t_state = TSTATE_CLOSEWAIT;
        so_->notify(pt_->hSock, SOCK_NOTIFY_RCVFIN);
        break;
    case TSTATE_FINWAIT1:
        ++pt_->rcv_nxt;
        pt_->t_state = TSTATE_CLOSING;
        so_->notify(pt_->hSock, SOCK_NOTIFY_RCVFIN);
        break;
    case TSTATE_FINWAIT2:
        ++pt_->rcv_nxt;
        TcpEnterTimeWait(pt_);
        break;
    case TSTATE_TIMEWAIT: pt_->TicksWait2 = 600; break;
    default: break;
    }
}

// A segment for no connection or an unacceptable one: answered with a reset unless it is one.
void Input::reset_for()
{
    if (s_.flags & TH_RST) return;
    ++OSSA_tcpdrops.Refused;
    if (s_.flags & TH_ACK) {
        fam_->reset(&s_, 0, s_.ack, TH_RST);
        return;
    }
    const uint32_t span = s_.len + ((s_.flags & TH_SYN) ? 1 : 0);
    fam_->reset(&s_, s_.seq + span, 0, TH_RST | TH_ACK);
}

void Input::finish(Exit e)
{
    if (e == kDropWithReset) reset_for();
    if (e == kDropAfterAck && pt_ && !(s_.flags & TH_RST) && may_answer_outside_window()) {
        pt_->t_flags |= TF_ACKNOW;
        TcpOutput(pt_);
    }
    if (e == kDone && pt_) {
        const SB* tx = static_cast<const SB*>(pt_->hSBTx);
        if ((canOutput_ && tx && tx->Total != 0) || (pt_->t_flags & TF_ACKNOW)) TcpOutput(pt_);
    }
    if (p_) PBM_free(p_);
    if (spawn_) so_->spawnAbort(spawn_);
}

void Input::run()
{
    Exit e;
    for (;;) {
        e = find();
        if (e != kDone) return finish(e);
        if (!options()) return finish(kDrop);   // counted by the walk
        pt_->t_tidle = 0;
        win_ = TcpRcvWindow(pt_);
        if (pt_->t_state == TSTATE_LISTEN || pt_->t_state == TSTATE_SYNSENT) {
            e = pt_->t_state == TSTATE_LISTEN ? listen() : syn_sent();
            if (e != kDone || !pt_) return finish(e);
            if (win_ < s_.len) {
                s_.len = win_;
                s_.flags &= static_cast<uint8_t>(~TH_FIN);
            }
            ++s_.seq;
            pt_->rcv_up = s_.seq;
            take_window();
            p_->ValidLen = s_.len;
            data_and_fin();
            return finish(kDone);
        }
        pt_->TicksKeep = _ipcfg.TcpKeepIdle;
        if (s_.flags & TH_RST) return finish(reset_arrived());
        e = trim();
        if (e != kDone) return finish(e);
        if (!pt_) continue;   // an old TIME_WAIT connection gave way to a new request
        break;
    }
    if (s_.flags & TH_SYN) {   // on a synchronised connection: challenged, never obeyed
        ++OSSA_tcpdrops.ChallengeAcks;
        return finish(kDropAfterAck);
    }
    if (!(s_.flags & TH_ACK)) return finish(unacceptable());
    e = acknowledge();
    if (e != kDone || !pt_) return finish(e);
    if (pt_->t_state != TSTATE_TIMEWAIT) window_update();
    data_and_fin();
    finish(kDone);
}

}  // namespace

void TcpInput(PBM_Pkt* pPkt)
{
    if (!pPkt) return;
    ++OSSA_tcps.RcvTotal;
    TcpSegment s;
    if (!check(pPkt, s)) return;
    Input(&TcpIpv4, pPkt, s).run();
}

void TcpSegmentInput(const TcpFamily* fam, PBM_Pkt* pPkt, const TcpSegment& seg) { Input(fam, pPkt, seg).run(); }
