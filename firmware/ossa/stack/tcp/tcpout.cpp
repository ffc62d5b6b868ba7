// TCP segment output: decides whether a segment is due on a connection, builds it (header,
// options, payload copied from the send buffer and summed on the way, checksum), keeps the
// sequence variables and timers, hands it to the IP transmit of its family, and repeats while
// more full-size segments are due. In
// SACK retransmission mode each pass resends one transmitted segment the peer has not SACKed,
// and snd_nxt is put back afterwards.
//
// Bytes leave the send buffer only when acknowledged: a segment copies them at its offset from
// snd_una. Windows are advertised as the receive buffer's free room, never above 65535.
#include <cstring>

#include "oku/src/OkuByteOrder.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr uint8_t tcp_outflags[11] = {0x14, 0x00, 0x02, 0x12, 0x10, 0x10, 0x11, 0x11, 0x11, 0x10, 0x10};
constexpr uint32_t kRing = SACK_TABLE_SIZE;

uint32_t next(uint32_t i) { return (i + 1) % kRing; }

// SACK retransmission: the next transmitted segment not SACKed; false when there is none.
bool choose_hole(TCPPROT* pt, int32_t& len)
{
    SACK_Info* s = pt->pSack;
    s->rexmtIndex = s->rexmtIndex == 0xFFFFFFFF ? s->txTableTop : next(s->rexmtIndex);
    for (; s->rexmtIndex != s->txTableBottom; s->rexmtIndex = next(s->rexmtIndex)) {
        const SACK_TxEntry& e = s->SACK_txTable[s->rexmtIndex];
        if (e.sacked || SEQ_LT(e.rightEdge, pt->snd_una)) continue;
        // An entry partly acknowledged is resent from snd_una: nothing before it is buffered.
        pt->snd_nxt = SEQ_LT(e.leftEdge, pt->snd_una) ? pt->snd_una : e.leftEdge;
        len = static_cast<int32_t>(e.rightEdge - pt->snd_nxt + 1);
        return true;
    }
    return false;
}

// The SYN's options: MSS, and SACK-permitted while SACK is active.
uint32_t syn_options(TCPPROT* pt, uint8_t* opt)
{
    pt->snd_nxt = pt->iss;
    if (pt->t_flags & TF_NOOPT) return 0;
    const uint32_t mss = TcpValidateMetrics(pt, 0);
    const uint8_t o[8] = {2, 4, static_cast<uint8_t>(mss >> 8), static_cast<uint8_t>(mss), 4, 2, 1, 1};
    const uint32_t len = pt->sackActive ? 8 : 4;
    std::memcpy(opt, o, len);
    return len;
}

// Keeps options and payload within mss: the payload shrinks to the room the options leave,
// which is never below none (a segment size below the option bytes sends them alone), and
// another segment follows only when this one still carries some of it. A shortened segment no
// longer reaches the last buffered byte, so a FIN waits for the one that does.
void trim_to_room(uint32_t mss, uint32_t optlen, int32_t& len, bool& sendmore, uint8_t& flags)
{
    const int32_t room = mss > optlen ? static_cast<int32_t>(mss - optlen) : 0;
    if (room >= len) return;
    len = room;
    sendmore = room > 0;
    flags &= static_cast<uint8_t>(~TH_FIN);
}

// The SACK option from the out-of-order queue: adjacent or overlapping records form one block,
// the most recently received blocks first, as many as fit behind optlen.
uint32_t sack_option(TCPPROT* pt, uint8_t* opt, uint32_t optlen)
{
    SACK_Info* s = pt->pSack;
    SACK_RcvEntry* t = s->SACK_rcvTable;
    const TCPREASM* r = pt->pReasm;
    s->rcvTableTop = 0;
    t[0] = SACK_RcvEntry{r->seq, r->end_seq, r->arrival};
    s->rcvTableBottom = 1;
    for (r = r->pNext; r && s->rcvTableBottom < kRing; r = r->pNext) {
        uint32_t b = 0;
        for (; b < s->rcvTableBottom; ++b) {
            SACK_RcvEntry& e = t[b];
            if (SEQ_GEQ(r->seq, e.leftEdge) && SEQ_LEQ(r->seq, e.rightEdge + 1)) {
                if (SEQ_GT(r->end_seq, e.rightEdge + 1)) e.rightEdge = r->end_seq;
            } else if (SEQ_LEQ(r->end_seq, e.rightEdge) && SEQ_GEQ(r->end_seq, e.leftEdge - 1)) {
                if (SEQ_LT(r->seq, e.leftEdge - 1)) e.leftEdge = r->seq;
            } else {
                continue;
            }
            if (SEQ_GT(r->arrival, e.arrival)) e.arrival = r->arrival;
            break;
        }
        if (b == s->rcvTableBottom) t[s->rcvTableBottom++] = SACK_RcvEntry{r->seq, r->end_seq, r->arrival};
    }
    for (bool swapped = s->rcvTableBottom > 1; swapped;) {
        swapped = false;
        for (uint32_t b = s->rcvTableTop; b + 1 < s->rcvTableBottom; ++b) {
            if (SEQ_GT(t[b + 1].arrival, t[b].arrival)) {
                const SACK_RcvEntry x = t[b];
                t[b] = t[b + 1];
                t[b + 1] = x;
                swapped = true;
            }
        }
    }
    uint8_t* o = opt + optlen;
    o[0] = 1;
    o[1] = 1;
    o[2] = 5;
    uint32_t blocks = 0;
    for (uint32_t b = s->rcvTableTop; b < s->rcvTableBottom && optlen + 4 + 8 * (blocks + 1) <= TCP_MAX_OPTIONS; ++b) {
        OKU_putBe32(o + 4 + 8 * blocks, t[b].leftEdge);
        OKU_putBe32(o + 8 + 8 * blocks, t[b].rightEdge);
        ++blocks;
    }
    o[3] = static_cast<uint8_t>(2 + 8 * blocks);
    return optlen + 4 + 8 * blocks;
}

void count_kind(TCPPROT* pt, uint8_t flags, int32_t len)
{
    if (len == 0) {
        if (pt->t_flags & (TF_ACKNOW | TF_DELACK)) ++tcp_stats(pt).SndAcks;
        else if (flags & (TH_FIN | TH_SYN | TH_RST)) ++tcp_stats(pt).SndCtrl;
        else if (SEQ_GT(pt->snd_up, pt->snd_una)) ++tcp_stats(pt).SndUrg;
        else ++tcp_stats(pt).SndWinUp;
    } else if (pt->t_flags & TF_FORCE) {
        ++tcp_stats(pt).SndProbe;
    } else if (SEQ_LT(pt->snd_nxt, pt->snd_max)) {
        ++tcp_stats(pt).SndRexmitPack;
        tcp_stats(pt).SndRexmitByte += static_cast<uint32_t>(len);
    } else {
        ++tcp_stats(pt).SndPack;
        tcp_stats(pt).SndByte += static_cast<uint32_t>(len);
    }
}

void advance(TCPPROT* pt, uint8_t flags, int32_t len)
{
    if (pt->t_flags & TF_FORCE) {   // a window probe: snd_nxt stays
        if (SEQ_GT(pt->snd_nxt + static_cast<uint32_t>(len), pt->snd_max)) pt->snd_max = pt->snd_nxt + len;
        return;
    }
    const uint32_t before = pt->snd_nxt;
    if (flags & TH_SYN) ++pt->snd_nxt;
    if (flags & TH_FIN) {
        ++pt->snd_nxt;
        pt->t_flags |= TF_SENTFIN;
    }
    pt->snd_nxt += static_cast<uint32_t>(len);
    if (SEQ_GT(pt->snd_nxt, pt->snd_max)) {
        pt->snd_max = pt->snd_nxt;
        if (pt->t_trtt == 0) {
            pt->t_trtt = 1;
            pt->t_rttseq = before;
            ++tcp_stats(pt).SegsTimed;
        }
    }
    if (pt->TicksRexmt == 0 && pt->snd_una != pt->snd_nxt) {
        pt->TicksRexmt = pt->t_trtx;
        if (pt->TicksPersist != 0) {
            pt->TicksPersist = 0;
            pt->t_rtxindex = 0;
        }
    }
}

}  // namespace

int TcpOutput(TCPPROT* pt)
{
    SB* rx = static_cast<SB*>(pt->hSBRx);
    SB* tx = static_cast<SB*>(pt->hSBTx);
    const uint32_t advwin = TcpRcvWindow(pt);
    const bool sackMode = pt->sackActive && pt->pSack && pt->pSack->rexmtTimeout;
    uint32_t sackRexmitLen = 0;
    TCPENDS e;
    bool haveEnds = false;   // the ends are read once a segment is due, for its header and IP
    for (;;) {
        bool sendmore = false;
        const uint32_t savedSndNxt = pt->snd_nxt;
        int32_t len = 0;
        if (sackMode && !choose_hole(pt, len)) {
            pt->snd_nxt = savedSndNxt;
            return 0;
        }
        const int32_t TxbTotal = tx ? tx->Total : 0;
        const uint32_t mss = pt->t_mss;
        if (pt->snd_max == pt->snd_una && pt->t_tidle > 4 * pt->t_trtx) pt->snd_cwnd = pt->t_mss;
        const int32_t off = static_cast<int32_t>(pt->snd_nxt - pt->snd_una);
        uint32_t sndwin = pt->snd_wnd < pt->snd_cwnd ? pt->snd_wnd : pt->snd_cwnd;
        uint8_t flags = tcp_outflags[pt->t_state];
        if (pt->t_flags & TF_FORCE) {
            if (sndwin == 0) {
                sndwin = 1;
                if (TxbTotal > off) flags &= static_cast<uint8_t>(~TH_FIN);
            } else {
                pt->t_flags = (pt->t_flags & ~TF_FORCE) | TF_OUTRETRY;
                pt->TicksPersist = 0;
                pt->t_rtxindex = 0;
            }
        }
        if (sackMode) {
            if (len > TxbTotal - off) len = TxbTotal - off;   // never past what is buffered
        } else {
            const int32_t usable = TxbTotal < static_cast<int32_t>(sndwin) ? TxbTotal : static_cast<int32_t>(sndwin);
            len = usable - off;
        }
        if (len < 0) {
            len = 0;
            if (sndwin == 0) {   // the peer closed its window: back to the first unacknowledged byte
                pt->TicksRexmt = 0;
                pt->snd_nxt = pt->snd_una;
            }
        }
        if (len > static_cast<int32_t>(mss)) {
            len = static_cast<int32_t>(mss);
            sendmore = true;
        }

        if (SEQ_LT(pt->snd_nxt + static_cast<uint32_t>(len), pt->snd_una + static_cast<uint32_t>(TxbTotal)))
            flags &= static_cast<uint8_t>(~TH_FIN);
        bool send = false;
        if (len > 0)
            send = pt->snd_una == pt->snd_nxt || (pt->t_flags & TF_NODELAY) || len == static_cast<int32_t>(mss) ||
                   static_cast<uint32_t>(len) >= pt->snd_wnd_max / 2 ||
                   (!(pt->t_flags & TF_NOPUSH) && off + len >= TxbTotal) ||
                   (pt->t_flags & (TF_ACKNOW | TF_FORCE | TF_OUTRETRY)) || SEQ_LT(pt->snd_nxt, pt->snd_max);
        if ((pt->t_flags & TF_ACKNOW) || SEQ_GT(pt->snd_up, pt->snd_una) || (flags & (TH_SYN | TH_RST))) send = true;
        const int32_t gain = static_cast<int32_t>(pt->rcv_nxt + advwin - pt->rcv_adv);
        if (gain > 0 && (static_cast<uint32_t>(gain) >= 2 * mss || (rx && gain >= rx->Max / 2))) send = true;
        if ((flags & TH_FIN) && (!(pt->t_flags & TF_SENTFIN) || pt->snd_una == pt->snd_nxt)) send = true;
        if ((flags & TH_RST) && pt->fam->peerNotUnicast(pt)) {
            ++OSSA_tcpdrops.NotUnicast;
            send = false;
        }
        if (!send) {
            if (TxbTotal != 0 && pt->TicksRexmt == 0) {
                pt->t_rtxindex = 0;
                TcpSetPersist(pt);
            }
            if (sackMode) pt->snd_nxt = savedSndNxt;
            return 0;
        }

        uint8_t opt[TCP_MAX_OPTIONS];
        uint32_t optlen = 0;
        if (flags & TH_SYN) optlen = syn_options(pt, opt);
        if (flags & TH_SYN) trim_to_room(mss, optlen, len, sendmore, flags);
        if (pt->pReasm && pt->sackActive && pt->pSack) {
            optlen = sack_option(pt, opt, optlen);
            trim_to_room(mss, optlen, len, sendmore, flags);
        }

        const uint32_t seglen = TCPHDR_SIZE + optlen + static_cast<uint32_t>(len);
        PBM_Pkt* p = tcp_sock(pt)->createPacket(pt->hSock, seglen);
        if (!p) {
            if (sackMode) pt->snd_nxt = savedSndNxt;
            pt->t_flags |= TF_OUTRETRY;
            ++tcp_stats(pt).SndNoBufs;
            return pt->t_state == TSTATE_ESTAB ? 0 : OSSA_ENOBUFS;
        }
        count_kind(pt, flags, len);
        auto* th = reinterpret_cast<TCPHDR*>(p->pDataBuffer + p->DataOffset + p->IpHdrLen);
        uint8_t* payload = reinterpret_cast<uint8_t*>(th) + TCPHDR_SIZE + optlen;
        uint64_t payloadSum = 0;   // summed as it is copied, for the checksum
        if (len > 0) {
            SBPeekSum(tx, len, off, payload, &payloadSum);
            SACK_Info* s = pt->pSack;
            // A full ring records nothing more until acknowledgements free entries.
            if (pt->sackActive && s && !sackMode && next(s->txTableBottom) != s->txTableTop) {
                s->SACK_txTable[s->txTableBottom] =
                    SACK_TxEntry{pt->snd_nxt, pt->snd_nxt + static_cast<uint32_t>(len) - 1, 0};
                s->txTableBottom = next(s->txTableBottom);
            }
            if (off + len == TxbTotal) flags |= TH_PSH;
        }
        if (!haveEnds) {
            TcpEnds(pt, &e);
            haveEnds = true;
        }
        std::memset(th, 0, TCPHDR_SIZE);
        th->HdrLen = static_cast<uint8_t>(((TCPHDR_SIZE + optlen) / 4) << 4);
        th->SrcPort = e.LPort;
        th->DstPort = e.FPort;
        if ((flags & TH_FIN) && (pt->t_flags & TF_SENTFIN) && pt->snd_nxt == pt->snd_max) --pt->snd_nxt;
        // A bare acknowledgement carries snd_max, except while the persist timer runs: then
        // snd_max counts the probe byte the peer's shut window did not take, and only snd_nxt
        // lies inside that window.
        const bool atNext = len > 0 || (flags & (TH_SYN | TH_FIN)) || pt->TicksPersist != 0;
        th->Seq = HNC32(atNext ? pt->snd_nxt : pt->snd_max);
        th->Ack = HNC32(pt->rcv_nxt);
        if (optlen) std::memcpy(th + 1, opt, optlen);
        th->WindowSize = HNC16(static_cast<uint16_t>(advwin));
        if (SEQ_GT(pt->snd_up, pt->snd_nxt)) {
            th->UrgPtr = HNC16(static_cast<uint16_t>(pt->snd_up - pt->snd_nxt));
            flags |= TH_URG;
        } else {
            pt->snd_up = pt->snd_una;
        }
        th->Flags = flags;
        advance(pt, flags, len);
        if (advwin > 0 && SEQ_GT(pt->rcv_nxt + advwin, pt->rcv_adv)) pt->rcv_adv = pt->rcv_nxt + advwin;
        pt->t_flags &= ~(TF_ACKNOW | TF_DELACK | TF_FORCE | TF_OUTRETRY);
        ++tcp_stats(pt).SndTotal;
        const int rc = pt->fam->transmit(pt, &e, p, th, seglen, payloadSum);
        if (rc != 0) {
            if (sackMode) pt->snd_nxt = savedSndNxt;
            if ((rc == OSSA_EHOSTUNREACH || rc == OSSA_EHOSTDOWN) && pt->t_state > TSTATE_SYNSENT) {
                pt->t_softerror = rc;
                return 0;
            }
            return rc;
        }
        if (sackMode) {
            sackRexmitLen += static_cast<uint32_t>(len);
            pt->snd_nxt = savedSndNxt;
            if (pt->snd_cwnd < sackRexmitLen) return 0;
        } else if (!sendmore) {
            return 0;
        }
    }
}
