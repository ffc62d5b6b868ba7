// The receive data path and the SACK scoreboard, shared by TCP over both address families:
// pruning and marking the transmit table from the peer's acknowledgements and SACK blocks, the
// urgent byte, in-order delivery to the receive buffer and the out-of-order queue, whose
// records live in the first bytes of each queued packet's own buffer (over the headers input
// has consumed), so queuing allocates nothing. The queue holds at most TcpReasmMaxPkt segments.
#include <cstring>

#include "ossa/os/mem.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/tcp/tcp.h"

namespace {

constexpr uint32_t kRing = SACK_TABLE_SIZE;

uint32_t next(uint32_t i) { return (i + 1) % kRing; }

// Hands n bytes at pData to the receive buffer, which takes the packet over.
void deliver(TCPPROT* pt, PBM_Pkt* p, uint8_t* pData, uint32_t n)
{
    if (n == 0 || !pt->hSBRx) {
        PBM_free(p);
        return;
    }
    SBWrite(pt->hSBRx, static_cast<int32_t>(n), pData, p);
}

void queue_out_of_order(TCPPROT* pt, PBM_Pkt* p, uint32_t seq, uint32_t len, TcpUrgent urg)
{
    if (pt->reasm_pkt_cnt >= static_cast<uint32_t>(_ipcfg.TcpReasmMaxPkt)) {
        ++OSSA_tcpdrops.ReasmFull;
        PBM_free(p);
        return;
    }
    ++pt->reasm_pkt_cnt;
    tcp_stats(pt).RcvOOByte += len;
    ++tcp_stats(pt).RcvOOPack;
    static_assert(sizeof(TCPREASM) <= 40, "the record fits before any segment's data");
    auto* r = reinterpret_cast<TCPREASM*>(p->pDataBuffer);
    *r = TCPREASM{nullptr, p, seq, seq + len, urg.eatseq, urg.eatflag, pt->arrivalOrder, p->pDataBuffer + p->DataOffset};
    TCPREASM** at = &pt->pReasm;
    while (*at && !SEQ_GT((*at)->seq, seq)) at = &(*at)->pNext;
    r->pNext = *at;
    *at = r;
}

// Delivers every queued record the in-order data reached.
void drain(TCPPROT* pt)
{
    while (TCPREASM* r = pt->pReasm) {
        if (SEQ_GT(r->seq, pt->rcv_nxt)) break;
        pt->pReasm = r->pNext;
        --pt->reasm_pkt_cnt;
        if (SEQ_GEQ(pt->rcv_nxt, r->end_seq)) {
            ++tcp_stats(pt).RcvDupPack;
            tcp_stats(pt).RcvDupByte += r->end_seq - r->seq;
            PBM_free(r->pPkt);
            continue;
        }
        if (SEQ_LT(r->seq, pt->rcv_nxt)) {
            // Bytes after a removed urgent byte sit one place lower than their numbers say.
            uint32_t skip = pt->rcv_nxt - r->seq;
            if (r->eatflag && SEQ_LEQ(r->eatseq, pt->rcv_nxt)) --skip;
            r->pData += skip;
            r->seq = pt->rcv_nxt;
        }
        uint32_t n = r->end_seq - r->seq;
        ++tcp_stats(pt).RcvPack;
        tcp_stats(pt).RcvByte += n;
        pt->rcv_nxt += n;
        if (r->eatflag && SEQ_LT(r->seq, r->eatseq) && SEQ_LEQ(r->eatseq, r->end_seq)) --n;
        PBM_Pkt* p = r->pPkt;
        deliver(pt, p, r->pData, n);
    }
}

}  // namespace

void TcpSackAckPrune(TCPPROT* pt, uint32_t ack)
{
    SACK_Info* s = pt->pSack;
    if (!s) return;
    if (SEQ_GT(ack, pt->snd_una)) {
        for (uint32_t i = s->txTableTop; i != s->txTableBottom; i = next(i))
            if (SEQ_LEQ(s->SACK_txTable[i].rightEdge, ack)) s->txTableTop = next(s->txTableTop);
    }
    if (s->txTableTop == s->txTableBottom) {
        pt->TicksSackRexmt = 0;
        s->rexmtTimeout = 0;
        s->txTableTop = s->txTableBottom = 0;
    }
}

void TcpSackMark(TCPPROT* pt, const uint32_t* pLeft, const uint32_t* pRight, uint32_t Count)
{
    SACK_Info* s = pt->pSack;
    if (!s) return;
    bool marked = false;
    for (uint32_t b = 0; b < Count; ++b) {
        for (uint32_t i = s->txTableTop; i != s->txTableBottom; i = next(i)) {
            SACK_TxEntry& e = s->SACK_txTable[i];
            if (SEQ_GEQ(e.leftEdge, pLeft[b]) && SEQ_LEQ(e.rightEdge, pRight[b])) {
                e.sacked = 1;
                marked = true;
            }
        }
    }
    if (marked && pt->TicksSackRexmt == 0) {
        pt->TicksSackRexmt = pt->t_trtx / 4 ? pt->t_trtx / 4 : 1;
        s->rexmtTimeout = 0;
        pt->TicksRexmt += 2;
    }
}

TcpUrgent TcpUrgentStep(const TcpSockOps* so, TCPPROT* pt, uint8_t* pData, uint32_t seq, uint32_t len, uint8_t flags,
                        uint16_t urp)
{
    const int st = pt->t_state;
    if (!(flags & TH_URG) || urp == 0 || len < urp ||
        !(st < TSTATE_CLOSEWAIT || st == TSTATE_FINWAIT1 || st == TSTATE_FINWAIT2))
        return {0, 0};
    if (SEQ_GT(seq + urp, pt->rcv_up)) {
        pt->rcv_up = seq + urp;
        const SB* rx = static_cast<const SB*>(pt->hSBRx);
        const int32_t held = rx ? rx->Total : 0;
        so->setOOBMark(pt->hSock, held + static_cast<int32_t>(pt->rcv_up - pt->rcv_nxt) - 1);
    }
    if (so->oobInline(pt->hSock)) return {0, 0};
    so->setOOBData(pt->hSock, pData[urp - 1]);
    if (len > urp) std::memmove(pData + urp - 1, pData + urp, len - urp);
    return {1, seq + urp};
}

void TcpDataStep(const TcpSockOps* so, TCPPROT* pt, PBM_Pkt* pPkt, uint32_t seq, uint32_t len, uint8_t* pFlags,
                 TcpUrgent urg)
{
    if ((*pFlags & TH_FIN) && SEQ_GT(seq, pt->rcv_nxt)) *pFlags &= static_cast<uint8_t>(~TH_FIN);
    if (len == 0) return;
    ++pt->arrivalOrder;
    // A segment after a gap, or one that fills a gap, is acknowledged at once: the duplicate
    // acknowledgements drive the peer's fast retransmit, the next one its recovery.
    if (SEQ_GT(seq, pt->rcv_nxt)) {
        queue_out_of_order(pt, pPkt, seq, len, urg);
        pt->t_flags |= TF_ACKNOW;
    } else {
        ++tcp_stats(pt).RcvPack;
        tcp_stats(pt).RcvByte += len;
        pt->rcv_nxt += len;
        pt->t_flags |= pt->pReasm ? TF_ACKNOW : TF_DELACK;
        const uint32_t n = urg.eatflag ? len - 1 : len;
        deliver(pt, pPkt, pPkt->pDataBuffer + pPkt->DataOffset, n);
        drain(pt);
        if (so->notify(pt->hSock, SOCK_NOTIFY_RCVDATA) == 0) pt->t_flags |= TF_ACKNOW;
    }
    if ((*pFlags & TH_PSH) && (pt->t_flags & TF_DELACK)) pt->t_flags |= TF_ACKNOW;
}
