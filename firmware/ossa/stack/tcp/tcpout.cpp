// TCP segment output for control segments: SYN (with the MSS option), SYN-ACK, FIN, RST-ACK,
// acknowledgements and window updates, with the sequence and retransmission-timer upkeep that
// goes with them. Payload joins when the socket buffers do; until then nothing is buffered to
// send, so every segment built here is a header with its options.
#include <cstring>

#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr uint8_t tcp_outflags[11] = {0x14, 0x00, 0x02, 0x12, 0x10, 0x10, 0x11, 0x11, 0x11, 0x10, 0x10};
constexpr uint32_t kMaxWindow = 65535;

uint32_t advertised_window(TCPPROT* pt)
{
    const uint32_t room = (pt->hSock && TcpSock) ? TcpSock->rxRoom(pt->hSock) : 0;
    return room > kMaxWindow ? kMaxWindow : room;
}

bool segment_due(TCPPROT* pt, uint8_t flags, uint32_t advwin)
{
    if (pt->t_flags & TF_ACKNOW) return true;
    if (flags & (TH_SYN | TH_RST)) return true;
    const int32_t gain = static_cast<int32_t>(pt->rcv_nxt + advwin - pt->rcv_adv);
    if (gain > 0 && static_cast<uint32_t>(gain) >= 2 * pt->t_mss) return true;
    return (flags & TH_FIN) && (!(pt->t_flags & TF_SENTFIN) || pt->snd_una == pt->snd_nxt);
}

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

void advance(TCPPROT* pt, uint8_t flags)
{
    const uint32_t before = pt->snd_nxt;
    if (flags & TH_SYN) ++pt->snd_nxt;
    if (flags & TH_FIN) {
        ++pt->snd_nxt;
        pt->t_flags |= TF_SENTFIN;
    }
    if (SEQ_GT(pt->snd_nxt, pt->snd_max)) {
        pt->snd_max = pt->snd_nxt;
        if (pt->t_trtt == 0) {
            pt->t_trtt = 1;
            pt->t_rttseq = before;
            ++OSSA_tcps.SegsTimed;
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

void count_kind(TCPPROT* pt, uint8_t flags)
{
    if (pt->t_flags & (TF_ACKNOW | TF_DELACK)) ++OSSA_tcps.SndAcks;
    else if (flags & (TH_FIN | TH_SYN | TH_RST)) ++OSSA_tcps.SndCtrl;
    else ++OSSA_tcps.SndWinUp;
}

}  // namespace

int TcpOutput(TCPPROT* pt)
{
    const uint32_t advwin = advertised_window(pt);
    uint8_t flags = tcp_outflags[pt->t_state];
    if (!segment_due(pt, flags, advwin)) return 0;
    TCPENDS e;
    TcpEnds(pt, &e);
    if ((flags & TH_RST) && TcpNotUnicast(e.FIP)) {
        ++OSSA_tcpdrops.NotUnicast;
        return 0;
    }
    uint8_t opt[TCP_MAX_OPTIONS];
    const uint32_t optlen = (flags & TH_SYN) ? syn_options(pt, opt) : 0;
    const uint32_t size = IPHDR_SIZE + TCPHDR_SIZE + optlen;
    PBM_Pkt* p = DREBCreatePacket(size);
    if (!p) {
        pt->t_flags |= TF_OUTRETRY;
        ++OSSA_tcps.SndNoBufs;
        return pt->t_state == TSTATE_ESTAB ? 0 : OSSA_ENOBUFS;
    }
    count_kind(pt, flags);
    p->ValidLen = size;
    IPHDR* ip = ip_header(p);
    std::memset(ip, 0, size);
    ip->VerLen = 0x45;
    ip->Ttl = 64;
    ip->Protocol = IPPROTO_TCP;
    ip->IPSrc = e.LIP;
    ip->IPDst = e.FIP;
    auto* th = reinterpret_cast<TCPHDR*>(ip + 1);
    th->HdrLen = static_cast<uint8_t>(((TCPHDR_SIZE + optlen) / 4) << 4);
    th->SrcPort = e.LPort;
    th->DstPort = e.FPort;
    if ((flags & TH_FIN) && (pt->t_flags & TF_SENTFIN) && pt->snd_nxt == pt->snd_max) --pt->snd_nxt;
    th->Seq = HNC32((flags & (TH_SYN | TH_FIN)) ? pt->snd_nxt : pt->snd_max);
    th->Ack = HNC32(pt->rcv_nxt);
    std::memcpy(th + 1, opt, optlen);
    th->WindowSize = HNC16(static_cast<uint16_t>(advwin));
    pt->snd_up = pt->snd_una;
    th->Flags = flags;
    tpseudo = PSEUDO{e.LIP, e.FIP, HNC16(static_cast<uint16_t>(TCPHDR_SIZE + optlen)), 0, IPPROTO_TCP};
    TcpChecksum(th);
    advance(pt, flags);
    if (advwin > 0 && SEQ_GT(pt->rcv_nxt + advwin, pt->rcv_adv)) pt->rcv_adv = pt->rcv_nxt + advwin;
    pt->t_flags &= ~(TF_ACKNOW | TF_DELACK | TF_FORCE | TF_OUTRETRY);
    ++OSSA_tcps.SndTotal;
    const int rc = IPTxPacket(p, (pt->hSock && TcpSock) ? TcpSock->txFlags(pt->hSock) : 0);
    if (rc == 0) return 0;
    if ((rc == OSSA_EHOSTUNREACH || rc == OSSA_EHOSTDOWN) && pt->t_state > TSTATE_SYNSENT) {
        pt->t_softerror = rc;
        return 0;
    }
    return rc;
}
