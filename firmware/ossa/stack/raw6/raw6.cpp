// Raw IP over IPv6: a send is one datagram behind the socket's prefilled header (ICMPv6 gets
// its checksum filled), and input offers a datagram to every raw socket of its protocol.
#include "ossa/os/mem.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/res6/sb6.h"
#include "ossa/stack/route6/route6.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/udp6/udp6.h"
#include "ossa/stack/utils/byteorder.h"

RAWSTATS OSSA_raw6_stats;

namespace {

constexpr uint32_t kIcmpChecksumAt = 2;

}  // namespace

void Raw6Input(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr, int Protocol)
{
    ++OSSA_raw6_stats.RcvTotal;
    const IP6N LIP = ptr_ipv6hdr->DstAddr, FIP = ptr_ipv6hdr->SrcAddr;
    // What the socket reads: the bytes from where the caller left the data offset.
    const auto len = static_cast<int32_t>(pPkt->ValidLen);
    const auto prot = static_cast<uint32_t>(Protocol);
    pPkt->SrcAddress = FIP;
    pPkt->SrcPort = 0;
    bool handedOver = false;
    void* next = Sock6PcbResolveChain(nullptr, SOCKPROT_RAW, prot, LIP, 0, FIP, 0);
    while (next && !handedOver) {
        auto* ps = static_cast<SOCK6*>(next);
        next = Sock6PcbResolveChain(ps, SOCKPROT_RAW, prot, LIP, 0, FIP, 0);
        const auto* sb = static_cast<const SB*>(ps->hSBRx);
        if (len > sb->Max - sb->Total) {
            ++OSSA_raw6_stats.RcvFull;
            continue;
        }
        PBM_Pkt* give = pPkt;
        if (next) {
            give = PBM_copy(pPkt);
            if (!give) break;   // no buffer: neither this socket nor the later ones get it
        }
        handedOver = give == pPkt;
        SB6Write(ps->hSBRx, len, nullptr, give);
        Sock6Notify(ps, SOCK_NOTIFY_RCVDATA);
    }
    if (!handedOver) PBM_free(pPkt);
}

int Raw6Output(void* hSock, unsigned char* buf, int32_t size, int32_t* pRetSize)
{
    auto* ps = static_cast<SOCK6*>(hSock);
    *pRetSize = 0;
    PBM_Pkt* p = Sock6CreatePacket(ps, static_cast<uint32_t>(size), ps->Protocol);
    if (!p) {
        ++OSSA_raw6_stats.SndNoPacket;
        return OSSA_ENOBUFS;
    }
    IPV6HDR* h = IPv6Header(p);
    uint8_t* data = reinterpret_cast<uint8_t*>(h) + IPV6_HEADER_LEN;
    mmCopy(data, buf, static_cast<uint32_t>(size));
    ++OSSA_raw6_stats.SndTotal;
    if (ps->Protocol == IPV6_NEXTHDR_ICMPV6 && p->ValidLen >= kIcmpChecksumAt + 2) {
        PSEUDOV6 ph{};
        ph.SrcAddr = h->SrcAddr;
        ph.DstAddr = h->DstAddr;
        const uint16_t len = HNC16(static_cast<uint16_t>(p->ValidLen));
        mmCopy(&ph.PktLen, &len, sizeof len);
        ph.NxtHdr = IPV6_NEXTHDR_ICMPV6;
        data[kIcmpChecksumAt] = data[kIcmpChecksumAt + 1] = 0;
        const uint16_t sum = IPv6Layer4ComputeChecksum(data, &ph);
        mmCopy(data + kIcmpChecksumAt, &sum, sizeof sum);
    }
    Rt6IncRefCount(ps->hRoute6);
    if (p->hRoute6) Rt6Free(p->hRoute6);
    p->hRoute6 = ps->hRoute6;
    IPv6TxPacket(p, 0);
    *pRetSize = size;
    return 0;
}
