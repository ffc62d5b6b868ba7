// TCP over IPv6: the family's steps, its protocol entries, bare segments and its tick.
#include "ossa/stack/tcp6/tcp6.h"

#include <cstring>

#include "ossa/os/mem.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/route6/route6.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/utils/byteorder.h"

TCPPROT* pt6TimeFirst = nullptr;
TCPSTATS OSSA_tcp6_stats;

namespace {

constexpr uint32_t kDefaultMtu = 1500;
constexpr uint32_t kWait2Ticks = 60;
constexpr uint8_t kNextHeaderTcp = 6;
constexpr uint32_t kSackPermitted = 16;
const TcpSockOps* const sock6Table = &Sock6TcpOps;

SOCK6* sock(const TCPPROT* pt) { return static_cast<SOCK6*>(pt->hSock); }
bool not_unicast(IP6N a) { return IPv6IsMulticast(a) || IPv6IsUnspecified(a); }

PSEUDOV6 pseudo(IP6N src, IP6N dst, uint32_t length)
{
    PSEUDOV6 ph{};
    ph.SrcAddr = src;
    ph.DstAddr = dst;
    const uint16_t len = HNC16(static_cast<uint16_t>(length));
    std::memcpy(&ph.PktLen, &len, sizeof len);
    ph.NxtHdr = kNextHeaderTcp;
    return ph;
}

// The checksum of a segment of seglen bytes whose first `summed` are read here and whose rest
// has the plain sum restSum.
void checksum(TCPHDR* th, IP6N src, IP6N dst, uint32_t seglen, uint32_t summed, uint64_t restSum)
{
    const PSEUDOV6 ph = pseudo(src, dst, seglen);
    th->TCPChecksum = 0;
    th->TCPChecksum = IPv6Layer4ChecksumSummed(reinterpret_cast<const unsigned char*>(th), summed, restSum, &ph);
}

void checksum(TCPHDR* th, IP6N src, IP6N dst, uint32_t seglen) { checksum(th, src, dst, seglen, seglen, 0); }

// The route's MTU, and no more than the link carries: a router may have advertised a link
// MTU below the interface's own, and a segment must not need fragmenting on the way.
uint32_t route_mss(TCPPROT* pt)
{
    SOCK6* ps = sock(pt);
    void* route = ps ? (ps->hRoute6 ? ps->hRoute6 : Sock6ValidateRoute(ps)) : nullptr;
    uint32_t mtu = route ? Rt6GetMTU(route) : kDefaultMtu;
    if (const NETIF_DEVICE* dev = Rt6GetIF(route))
        if (dev->ptr_ipv6device && dev->ptr_ipv6device->LinkMTU && dev->ptr_ipv6device->LinkMTU < mtu)
            mtu = dev->ptr_ipv6device->LinkMTU;
    return mtu - IPV6_HEADER_LEN - TCPHDR_SIZE;
}

uint32_t new_iss(TCPPROT* pt)
{
    const SOCK6* ps = sock(pt);
    uint8_t m[36];
    std::memcpy(m, ps->LIP.u8, 16);
    std::memcpy(m + 16, ps->FIP.u8, 16);
    std::memcpy(m + 32, &ps->LPort, 2);
    std::memcpy(m + 34, &ps->FPort, 2);
    return TcpNewIssOf(m, sizeof m);
}

bool peer_not_unicast(TCPPROT* pt) { return !sock(pt) || not_unicast(sock(pt)->FIP); }

// The IPv6 header and its addresses came from the socket (the ends hold only the ports). The
// checksum covers every segment, whatever the interface offers (the header and its options
// summed here, the payload's sum taken from its copy), and IPv6 transmit's result does not
// reach the connection.
int transmit(TCPPROT* pt, const TCPENDS*, PBM_Pkt* p, TCPHDR* th, uint32_t seglen, uint64_t payloadSum)
{
    checksum(th, sock(pt)->LIP, sock(pt)->FIP, seglen, (th->HdrLen >> 4) * 4u, payloadSum);
    IPv6TxPacket(p, 0);
    return 0;
}

void probe(TCPPROT* pt, uint32_t ack, uint32_t seq)
{
    const SOCK6* ps = sock(pt);
    TCP6GenPacket(pt, ps->FIP, ps->FPort, ps->LIP, ps->LPort, ack, seq, TH_ACK);
}

void* resolve(const TcpSegment* s, uint32_t Match, uint32_t* MaxFlag, TCPPROT** ppt)
{
    const auto* ip = static_cast<const IPV6HDR*>(s->ip);
    auto* ps = static_cast<SOCK6*>(
        Sock6PcbResolve(SOCKPROT_TCP, ip->DstAddr, s->th->DstPort, ip->SrcAddr, s->th->SrcPort, Match, MaxFlag));
    *ppt = ps ? static_cast<TCPPROT*>(ps->hTP) : nullptr;
    return ps;
}

void reset(const TcpSegment* s, uint32_t ack, uint32_t seq, uint8_t flags)
{
    const auto* ip = static_cast<const IPV6HDR*>(s->ip);
    TCP6GenPacket(nullptr, ip->SrcAddr, s->th->SrcPort, ip->DstAddr, s->th->DstPort, ack, seq, flags);
}

// The checks before anything reads a segment, in order: length, checksum (always in
// software), header length, then addresses; false when the packet went (freed, counted).
bool check(PBM_Pkt* p, IPV6HDR* ip, TcpSegment& s)
{
    TCPSTATS& st = OSSA_tcp6_stats;
    const uint32_t tcplen = p->ValidLen;
    auto drop = [&](uint32_t& counter) {
        ++counter;
        PBM_free(p);
        return false;
    };
    if (tcplen < TCPHDR_SIZE) return drop(st.RcvShort);
    s.ip = ip;
    s.th = reinterpret_cast<TCPHDR*>(p->pDataBuffer + p->DataOffset);
    const uint16_t got = s.th->TCPChecksum == 0xFFFF ? 0 : s.th->TCPChecksum;
    checksum(s.th, ip->SrcAddr, ip->DstAddr, tcplen);
    if (s.th->TCPChecksum != got) return drop(st.RcvBadSum);
    const uint32_t hl = (s.th->HdrLen >> 2) & ~3u;
    if (hl < TCPHDR_SIZE || hl > tcplen) return drop(st.RcvHdrSize);
    if ((p->Flags & (FLG_PKT_MACMCAST | FLG_PKT_MACBCAST)) || not_unicast(ip->DstAddr) || not_unicast(ip->SrcAddr))
        return drop(OSSA_tcpdrops.NotUnicast);
    s.seq = HNC32(s.th->Seq);
    s.ack = HNC32(s.th->Ack);
    s.len = tcplen - hl;
    s.optlen = hl - TCPHDR_SIZE;
    s.flags = s.th->Flags;
    s.window = HNC16(s.th->WindowSize);
    s.urp = HNC16(s.th->UrgPtr);
    p->DataOffset += hl;
    p->ValidLen = s.len;
    return true;
}

}  // namespace

const TcpFamily TcpIpv6 = {&sock6Table, &OSSA_tcp6_stats, &pt6TimeFirst, kWait2Ticks, route_mss, new_iss,
                           peer_not_unicast, transmit, probe, resolve, reset};

int TCP6Input(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr)
{
    if (!pPkt) return 0;
    ++OSSA_tcp6_stats.RcvTotal;
    TcpSegment s;
    if (check(pPkt, ptr_ipv6hdr, s)) TcpSegmentInput(&TcpIpv6, pPkt, s);
    return 0;
}

int TCP6PrAttach(void* h, void** phTcp) { return TcpAttachTo(&TcpIpv6, h, phTcp); }

int TCP6PrDetach(void* h, void** phTcp, int fatal) { return TcpPrDetach(h, phTcp, fatal); }

int TCP6PrSetOption(TCPPROT* pt, int Prop, void* pBuf, int size)
{
    if (Prop != static_cast<int>(kSackPermitted)) return TcpPrSetOption(pt, Prop, pBuf, size);
    if (size != 4 || !pBuf || pt->pSack || pt->t_state != TSTATE_CLOSED) return OSSA_EINVAL;
    int32_t v;
    std::memcpy(&v, pBuf, 4);
    if (!v) {
        pt->t_flags &= ~TF_SACKPERMIT;
        return 0;
    }
    pt->pSack = static_cast<SACK_Info*>(mmAlloc(sizeof(SACK_Info)));
    if (!pt->pSack) return OSSA_EINVAL;
    mmZeroInit(pt->pSack, sizeof(SACK_Info));
    pt->TicksSackRexmt = 0;
    pt->t_flags |= TF_SACKPERMIT;
    return 0;
}

uint32_t TCP6ValidateMetrics(TCPPROT* pt, uint32_t rcvmss) { return TcpValidateMetrics(pt, rcvmss); }

void TCP6GenPacket(TCPPROT* pt, IP6N IPDst, uint32_t PortDst, IP6N IPSrc, uint32_t PortSrc, uint32_t ack, uint32_t seq,
                   int flags)
{
    if (not_unicast(IPDst)) {
        ++OSSA_tcpdrops.NotUnicast;
        return;
    }
    PBM_Pkt* p = Sock6CreatePacket(pt ? sock(pt) : nullptr, TCPHDR_SIZE, kNextHeaderTcp);
    if (!p) return;
    IPV6HDR* ip = IPv6Header(p);
    ip->SrcAddr = IPSrc;
    ip->DstAddr = IPDst;
    auto* th = reinterpret_cast<TCPHDR*>(reinterpret_cast<uint8_t*>(ip) + IPV6_HEADER_LEN);
    std::memset(th, 0, TCPHDR_SIZE);
    th->SrcPort = static_cast<uint16_t>(PortSrc);
    th->DstPort = static_cast<uint16_t>(PortDst);
    th->Seq = HNC32(seq);
    th->Ack = HNC32(ack);
    th->HdrLen = 0x50;
    th->Flags = static_cast<uint8_t>(flags);
    th->WindowSize = HNC16(static_cast<uint16_t>(pt ? TcpRcvWindow(pt) : 0));
    checksum(th, IPSrc, IPDst, TCPHDR_SIZE);
    ++OSSA_tcp6_stats.SndTotal;
    IPv6TxPacket(p, 0);
}

void TCP6TimeoutCheck(void) { TcpTimeoutCheckList(&pt6TimeFirst); }
