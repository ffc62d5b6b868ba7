// UDP over IPv6: input checks the length and the (always present) checksum, counts every drop
// in OSSA_udp6_stats and queues the datagram on the one matching socket (unicast, with port
// unreachable when there is none) or on every socket that joined the group (multicast); output
// sends one datagram per call behind the socket's prefilled header.
#include "ossa/stack/udp6/udp6.h"

#include "ossa/os/mem.h"
#include "ossa/stack/icmpv6/icmpv6.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/res6/sb6.h"
#include "ossa/stack/route6/route6.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/utils/byteorder.h"

UDPSTATS OSSA_udp6_stats;

namespace {

constexpr int32_t kDefaultMtu = 1500;
constexpr uint32_t kMaxUdpLength = 0xFFFF;
constexpr uint8_t kIcmpPortUnreachable = 4;

int32_t free_space(const SOCK6* ps)
{
    const auto* sb = static_cast<const SB*>(ps->hSBRx);
    return sb->Max - sb->Total;
}

PSEUDOV6 pseudo(IP6N src, IP6N dst, uint32_t length)
{
    PSEUDOV6 ph{};
    ph.SrcAddr = src;
    ph.DstAddr = dst;
    const uint16_t len = HNC16(static_cast<uint16_t>(length));
    mmCopy(&ph.PktLen, &len, sizeof len);
    ph.NxtHdr = IPPROTO_UDP;
    return ph;
}

void deliver(SOCK6* ps, PBM_Pkt* p, int32_t len, IP6N src, uint16_t srcPort)
{
    p->SrcAddress = src;
    p->SrcPort = srcPort;
    SB6Write(ps->hSBRx, len, nullptr, p);
    Sock6Notify(ps, SOCK_NOTIFY_RCVDATA);
}

// Every socket on the port that joined the group gets the datagram: copies to all but the
// last, the packet itself to the last (or to the one whose copy could not be had).
void processMulticast(PBM_Pkt* pPkt, IP6N srcAddr, int srcPort, IP6N dstAddr, int dstPort, int UDPLen)
{
    const auto sport = static_cast<uint32_t>(srcPort), dport = static_cast<uint32_t>(dstPort);
    void* next = Sock6PcbResolveChain(nullptr, SOCKPROT_UDP, 0, dstAddr, dport, srcAddr, sport);
    if (!next) {
        ++OSSA_udp6_stats.RcvNoPortB;
        PBM_free(pPkt);
        return;
    }
    bool handedOver = false;
    while (next && !handedOver) {
        auto* ps = static_cast<SOCK6*>(next);
        next = Sock6PcbResolveChain(ps, SOCKPROT_UDP, 0, dstAddr, dport, srcAddr, sport);
        if (UDPLen > free_space(ps)) {
            ++OSSA_udp6_stats.RcvFull;
            continue;
        }
        PBM_Pkt* copy = next ? PBM_copy(pPkt) : nullptr;
        handedOver = copy == nullptr;
        deliver(ps, copy ? copy : pPkt, UDPLen, srcAddr, static_cast<uint16_t>(sport));
    }
    if (!handedOver) PBM_free(pPkt);
}

}  // namespace

void Udp6Input(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr)
{
    ++OSSA_udp6_stats.RcvTotal;
    const IP6N src = ptr_ipv6hdr->SrcAddr, dst = ptr_ipv6hdr->DstAddr;
    auto* udp = reinterpret_cast<UDPHDR*>(pPkt->pDataBuffer + pPkt->DataOffset);
    // The datagram is what the packet holds from the UDP header on; the IPv6 payload length
    // also counts any extension headers in front of it.
    if (pPkt->ValidLen < sizeof(UDPHDR)) {
        ++OSSA_udp6_stats.RcvShort;
        PBM_free(pPkt);
        return;
    }
    const uint16_t received = udp->UDPChecksum == 0xFFFF ? 0 : udp->UDPChecksum;
    const PSEUDOV6 ph = pseudo(src, dst, pPkt->ValidLen);
    udp->UDPChecksum = 0;
    udp->UDPChecksum = IPv6Layer4ComputeChecksum(reinterpret_cast<const unsigned char*>(udp), &ph);
    if (udp->UDPChecksum != received) {
        ++OSSA_udp6_stats.RcvBadSum;
        PBM_free(pPkt);
        return;
    }
    pPkt->DataOffset += sizeof(UDPHDR);
    pPkt->ValidLen -= sizeof(UDPHDR);
    const auto len = static_cast<int32_t>(pPkt->ValidLen);
    if (IPv6IsMulticast(dst)) {
        processMulticast(pPkt, src, udp->SrcPort, dst, udp->DstPort, len);
        return;
    }
    auto* ps = static_cast<SOCK6*>(
        Sock6PcbResolve(SOCKPROT_UDP, dst, udp->DstPort, src, udp->SrcPort, SOCK_RESOLVE_BEST, nullptr));
    if (!ps) {
        ICMPv6SendDstUnreachable(kIcmpPortUnreachable, pPkt);
        ++OSSA_udp6_stats.RcvNoPort;
        PBM_free(pPkt);
        return;
    }
    if (len > free_space(ps)) {
        ++OSSA_udp6_stats.RcvFull;
        PBM_free(pPkt);
        return;
    }
    deliver(ps, pPkt, len, src, udp->SrcPort);
}

int Udp6Output(void* hSock, unsigned char* buf, int32_t size, int32_t* pRetSize)
{
    auto* ps = static_cast<SOCK6*>(hSock);
    *pRetSize = 0;
    int32_t limit = kDefaultMtu;
    if (ps->TxBufSize) limit = static_cast<int32_t>(ps->TxBufSize);
    else if (ps->hRoute6) limit = static_cast<int32_t>(Rt6GetMTU(ps->hRoute6));
    // A datagram must also fit the 16-bit length fields.
    if (limit - static_cast<int32_t>(IPV6_HEADER_LEN + sizeof(UDPHDR)) < size ||
        static_cast<uint32_t>(size) + sizeof(UDPHDR) > kMaxUdpLength)
        return OSSA_EMSGSIZE;
    const uint32_t udpLen = static_cast<uint32_t>(size) + sizeof(UDPHDR);
    PBM_Pkt* p = Sock6CreatePacket(ps, udpLen, IPPROTO_UDP);
    if (!p) {
        ++OSSA_udp6_stats.SndNoPacket;
        return OSSA_ENOBUFS;
    }
    Rt6IncRefCount(ps->hRoute6);
    if (p->hRoute6) Rt6Free(p->hRoute6);
    p->hRoute6 = ps->hRoute6;
    auto* udp = reinterpret_cast<UDPHDR*>(p->pDataBuffer + p->DataOffset + IPV6_HEADER_LEN);
    udp->SrcPort = ps->LPort;
    udp->DstPort = ps->FPort;
    udp->Length = HNC16(static_cast<uint16_t>(udpLen));
    udp->UDPChecksum = 0;
    mmCopy(udp + 1, buf, static_cast<uint32_t>(size));
    const PSEUDOV6 ph = pseudo(ps->LIP, ps->FIP, udpLen);
    const uint16_t sum = IPv6Layer4ComputeChecksum(reinterpret_cast<const unsigned char*>(udp), &ph);
    udp->UDPChecksum = sum == 0 ? 0xFFFF : sum;
    ++OSSA_udp6_stats.SndTotal;
    IPv6TxPacket(p, 0);
    *pRetSize = size;
    return 0;
}
