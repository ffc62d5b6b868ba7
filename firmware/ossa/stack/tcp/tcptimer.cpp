// TCP's 100 ms tick over every connection (retransmission, SACK retransmission, persist, keep
// and FIN_WAIT_2/TIME_WAIT timers, delayed acknowledgements, output retries, idle and RTT
// counters, early reaping of TIME_WAIT under load), the expiry handlers, the persist arming
// and the RTT estimator. A handler may get its block freed: the walk re-reads the successor of
// the previous block after each one.
#include "ossa/os/osif.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/tcp/tcp.h"

const uint32_t tcp_backoff[13] = {1, 2, 4, 8, 16, 32, 64, 64, 64, 128, 128, 128, 128};

namespace {

constexpr int kMaxRtxIndex = 12;
constexpr uint32_t kReapThreshold = 20;

uint32_t clamp(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The block that follows `prev` in the list (the head when prev is null).
TCPPROT* after(TCPPROT** list, TCPPROT* prev) { return prev ? prev->pNext : *list; }

// Counts one timer down; true when the block is gone after its handler ran.
bool run_timer(TCPPROT** list, TCPPROT* prev, TCPPROT* pt, uint32_t& ticks, void (*handler)(TCPPROT*))
{
    if (ticks == 0 || --ticks != 0) return false;
    handler(pt);
    return after(list, prev) != pt;
}

struct TimeWaitSpread {
    uint32_t count = 0, least = 0xFFFFFFFF, most = 0;
    void note(uint32_t ticks)
    {
        ++count;
        if (ticks < least) least = ticks;
        if (ticks > most) most = ticks;
    }
};

// One block's tick; false when the block went away in a handler.
bool tick(TCPPROT** list, TCPPROT* prev, TCPPROT* pt, TimeWaitSpread& spread)
{
    if (run_timer(list, prev, pt, pt->TicksRexmt, TcpTimeoutRexmt)) return false;
    if (run_timer(list, prev, pt, pt->TicksSackRexmt, TcpTimeoutSackRexmt)) return false;
    if (run_timer(list, prev, pt, pt->TicksPersist, TcpTimeoutPersist)) return false;
    if (run_timer(list, prev, pt, pt->TicksKeep, TcpTimeoutKeep)) return false;
    if (pt->TicksWait2 != 0) {
        if (--pt->TicksWait2 == 0) {
            TcpTimeoutWait2(pt);
            if (after(list, prev) != pt) return false;
        } else if (pt->t_state == TSTATE_TIMEWAIT) {
            spread.note(pt->TicksWait2);
        }
    }
    if (pt->t_flags & TF_DELACK) {
        pt->t_flags = (pt->t_flags & ~TF_DELACK) | TF_ACKNOW;
        ++tcp_stats(pt).DelAck;
        TcpOutput(pt);
        if (after(list, prev) != pt) return false;
    } else if (pt->t_flags & TF_OUTRETRY) {
        TcpOutput(pt);
        if (after(list, prev) != pt) return false;
    }
    ++pt->t_tidle;
    if (pt->t_trtt) ++pt->t_trtt;
    return true;
}

void reap_time_wait(TCPPROT** list, uint32_t threshold)
{
    TCPPROT* prev = nullptr;
    for (TCPPROT* pt = *list; pt; pt = after(list, prev)) {
        if (pt->t_state == TSTATE_TIMEWAIT && pt->TicksWait2 != 0 && pt->TicksWait2 <= threshold) {
            pt->TicksWait2 = 0;
            TcpTimeoutWait2(pt);
            if (after(list, prev) != pt) continue;
        }
        prev = pt;
    }
}

}  // namespace

void TcpTimeoutCheck(void) { TcpTimeoutCheckList(&ptTimeFirst); }

void TcpTimeoutCheckList(TCPPROT** list)
{
    TimeWaitSpread spread;
    TCPPROT* prev = nullptr;
    for (TCPPROT* pt = *list; pt; pt = after(list, prev))
        if (tick(list, prev, pt, spread)) prev = pt;
    if (spread.count >= kReapThreshold) reap_time_wait(list, (spread.least + spread.most) / 2);
}

void TcpTimeoutRexmt(TCPPROT* pt)
{
    DbgPrintf(DBG_INFO, "TcpTimeoutRexmt: Retransmit Timeout");
    const int i = pt->t_rtxindex + 1;
    if (i > kMaxRtxIndex) {
        pt->t_rtxindex = kMaxRtxIndex;
        ++tcp_stats(pt).TimeoutDrops;
        TcpDrop(pt, OSSA_ETIMEDOUT);
        return;
    }
    ++tcp_stats(pt).RexmtTimeout;
    pt->t_rtxindex = i;
    const uint32_t base = static_cast<uint32_t>((pt->t_srtt + 4 * pt->t_rttvar) >> 4);
    pt->t_trtx = pt->TicksRexmt = clamp(base * tcp_backoff[i], 2, 600);
    if (i >= 4) {
        if (pt->hSock) tcp_sock(pt)->validateRoute(pt->hSock);
        pt->t_rttvar += pt->t_srtt / 4;
        pt->t_srtt = 0;
    }
    pt->snd_nxt = pt->snd_una;
    pt->t_flags |= TF_ACKNOW;
    pt->t_trtt = 0;
    pt->snd_cwnd = pt->t_mss;
    if (pt->sackActive && pt->pSack) {
        pt->pSack->txTableTop = pt->pSack->txTableBottom = 0;
        pt->TicksSackRexmt = 0;
    }
    TcpOutput(pt);
}

void TcpTimeoutSackRexmt(TCPPROT* pt)
{
    DbgPrintf(DBG_INFO, "TcpTimeoutSackRexmt: SACK Rexmit Timeout");
    if (!pt->pSack) return;
    pt->pSack->rexmtTimeout = 1;
    pt->snd_cwnd = pt->t_mss;
    pt->t_flags |= TF_ACKNOW;
    pt->pSack->rexmtIndex = 0xFFFFFFFF;
    TcpOutput(pt);
    pt->pSack->rexmtTimeout = 0;
    pt->TicksSackRexmt = pt->t_trtx / 4 ? pt->t_trtx / 4 : 1;
}

void TcpSetPersist(TCPPROT* pt)
{
    const uint32_t base = static_cast<uint32_t>((pt->t_srtt + 2 * pt->t_rttvar) >> 4);
    pt->TicksPersist = clamp(base * tcp_backoff[pt->t_rtxindex], 50, 600);
    if (pt->t_rtxindex < kMaxRtxIndex) ++pt->t_rtxindex;
}

// A peer that keeps its window shut is probed for as long as it answers; one that has sent
// nothing for as long as keep-alive probing would wait for an answer, through probes backed
// off to their longest interval, is given up, as a connection whose retransmissions go
// unanswered is. A peer merely quiet before data waited for it is probed first. Without this a
// peer that shuts its window and falls silent would hold the connection, its buffers and its
// socket for ever.
void TcpTimeoutPersist(TCPPROT* pt)
{
    DbgPrintf(DBG_INFO, "TcpTimeoutPersist: Persist Timeout");
    ++tcp_stats(pt).PersistTimeout;
    if (pt->t_tidle >= _ipcfg.TcpKeepMaxIdle && pt->t_rtxindex >= kMaxRtxIndex) {
        ++tcp_stats(pt).TimeoutDrops;
        TcpDrop(pt, OSSA_ETIMEDOUT);
        return;
    }
    TcpSetPersist(pt);
    pt->t_flags |= TF_FORCE;
    TcpOutput(pt);
}

void TcpTimeoutKeep(TCPPROT* pt)
{
    DbgPrintf(DBG_INFO, "TcpTimeoutKeep: Keep Timeout");
    ++tcp_stats(pt).KeepTimeout;
    if (pt->t_state < TSTATE_ESTAB) {
        ++tcp_stats(pt).KeepDrops;
        TcpDrop(pt, OSSA_ETIMEDOUT);
        return;
    }
    const bool keepAlive = pt->hSock && tcp_sock(pt) && tcp_sock(pt)->keepAlive(pt->hSock);
    if (keepAlive && (pt->t_state == TSTATE_ESTAB || pt->t_state == TSTATE_CLOSEWAIT)) {
        if (pt->t_tidle >= _ipcfg.TcpKeepIdle + _ipcfg.TcpKeepMaxIdle) {
            ++tcp_stats(pt).KeepDrops;
            TcpDrop(pt, OSSA_ETIMEDOUT);
            return;
        }
        ++tcp_stats(pt).KeepProbe;
        pt->fam->probe(pt, pt->rcv_nxt, pt->snd_una - 1);
        pt->TicksKeep = _ipcfg.TcpKeepIntvl;
        return;
    }
    pt->TicksKeep = _ipcfg.TcpKeepIdle;
}

void TcpTimeoutWait2(TCPPROT* pt)
{
    if (pt->t_state != TSTATE_TIMEWAIT && pt->t_tidle <= pt->fam->wait2Ticks) pt->TicksWait2 = _ipcfg.TcpKeepIntvl;
    else TcpClose(pt);
}

void TcpXmitTimer(TCPPROT* pt, uint32_t urtt)
{
    if (urtt > pt->t_maxrtt) return;
    ++tcp_stats(pt).RttUpdated;
    const int32_t m = static_cast<int32_t>(16 * urtt);
    uint32_t rto;
    if (pt->t_srtt != 0) {
        int32_t d = m - pt->t_srtt;
        pt->t_srtt += d >> 3;
        if (pt->t_srtt < 3) pt->t_srtt = 8;
        d = (d < 0 ? -d : d) - pt->t_rttvar;
        pt->t_rttvar += d >> 2;
        if (pt->t_rttvar < 4) pt->t_rttvar = 4;
        rto = static_cast<uint32_t>((pt->t_srtt + 4 * pt->t_rttvar) >> 4);
    } else {
        pt->t_srtt = m;
        pt->t_rttvar = m / 2;
        rto = static_cast<uint32_t>(m >> 3);
    }
    pt->t_rtxindex = 0;
    pt->t_trtt = 0;
    pt->t_trtx = clamp(rto, 2, 600);
}
