// ICMPv6 output: neighbour solicitations and advertisements, router solicitations, and the
// error messages with the rules that keep them from answering errors.
#include <cstring>

#include "oku/src/OkuByteOrder.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind6/bind6.h"
#include "ossa/stack/icmpv6/icmpv6.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/lli6/lli6.h"
#include "ossa/stack/route6/route6.h"
#include "ossa/stack/utils/byteorder.h"

ICMPV6STATS OSSA_icmp6stats;
ICMPV6DROPSTATS OSSA_icmp6drops;

namespace {

constexpr uint8_t kNdHopLimit = 255;
constexpr uint8_t kDefaultHopLimit = 64;
constexpr uint32_t kLinkOptionLen = 8;   // a link-layer address option
constexpr uint32_t kErrorHdrLen = 8;
// The most of the offending packet an error quotes: the error then fits the minimum MTU.
constexpr uint32_t kMaxQuote = IPV6_MIN_MTU - IPV6_HEADER_LEN - kErrorHdrLen;

// A packet with room for the IPv6 header and `len` bytes of message, both zeroed; null when
// none is available (signalled as low resources).
PBM_Pkt* new_message(uint32_t len)
{
    PBM_Pkt* p = DREBCreatePacket(IPV6_HEADER_LEN + len);
    if (!p) {
        NotifyLowResource();
        return nullptr;
    }
    std::memset(IPv6Header(p), 0, IPV6_HEADER_LEN + len);
    p->ValidLen = len;
    return p;
}

uint8_t* message(PBM_Pkt* p) { return reinterpret_cast<uint8_t*>(IPv6Header(p)) + IPV6_HEADER_LEN; }

void put_link_option(uint8_t* at, uint8_t type, const NETIF_DEVICE* dev)
{
    at[0] = type;
    at[1] = 1;
    std::memcpy(at + 2, dev->mac_address, 6);
}

// Fills the header and the checksum and hands the packet to IPv6 transmit.
void send_message(PBM_Pkt* p, IP6N src, IP6N dst, uint8_t hopLimit)
{
    IPV6HDR* h = IPv6Header(p);
    h->NextHeader = IPV6_NEXTHDR_ICMPV6;
    h->HopLimit = hopLimit;
    h->SrcAddr = src;
    h->DstAddr = dst;
    uint8_t* m = message(p);
    std::memset(m + 2, 0, 2);
    const uint16_t sum = ICMPv6Checksum(m, p->ValidLen, src, dst);
    std::memcpy(m + 2, &sum, 2);
    IPv6TxPacket(p, 0);
}

PBM_Pkt* nd_message(uint32_t len, const char* oom)
{
    ++OSSA_icmp6stats.OutMsgs;
    PBM_Pkt* p = new_message(len);
    if (!p) DbgPrintf(DBG_INFO, "%s", oom);
    return p;
}

// The common part of the three errors: the rules, the quote and the route back.
int send_error(uint8_t type, int code, PBM_Pkt* pOrg, uint32_t word, const char* noHeader, bool toMulticast)
{
    if (!pOrg->pIpHdr) {
        DbgPrintf(DBG_ERROR, "%s", noHeader);
        return -1;
    }
    IPV6HDR* org = reinterpret_cast<IPV6HDR*>(pOrg->pIpHdr);
    IP6N src = org->DstAddr;
    if (IPv6IsMulticast(org->DstAddr)) {
        if (!toMulticast) return 0;
        if (Bind6GetLinkLocalAddress(static_cast<NETIF_DEVICE*>(pOrg->hIFRx), &src) < 0) return -1;
    }
    if (IsICMPv6ErrorPkt(pOrg)) return -1;
    // Never about our own unspecified or multicast source: there is nobody to tell.
    if (IPv6IsUnspecified(org->SrcAddr) || IPv6IsMulticast(org->SrcAddr)) return -1;
    // The quote stays inside the packet as it arrived, whatever its header claims.
    const uint8_t* end = pOrg->pDataBuffer + pOrg->DataOffset + pOrg->ValidLen;
    uint32_t quote = HNC16(org->PayloadLength) + IPV6_HEADER_LEN;
    const uint32_t have = end > pOrg->pIpHdr ? static_cast<uint32_t>(end - pOrg->pIpHdr) : 0;
    if (quote > have) quote = have;
    if (quote > kMaxQuote) quote = kMaxQuote;
    PBM_Pkt* p = new_message(kErrorHdrLen + quote);
    if (!p) return -1;
    uint8_t* m = message(p);
    m[0] = type;
    m[1] = static_cast<uint8_t>(code);
    const uint32_t w = HNC32(word);
    std::memcpy(m + 4, &w, 4);
    std::memcpy(m + kErrorHdrLen, org, quote);
    p->hRoute6 = IPv6GetRoute(org->SrcAddr);
    if (!p->hRoute6) {
        PBM_free(p);
        return -1;
    }
    uint8_t hop = kDefaultHopLimit;
    // The hop limit of the interface the answer leaves by: its neighbour's, or the route's own.
    NETIF_DEVICE* dev = LLI6GetNetDevice(Rt6GetLLI(p->hRoute6));
    if (!dev) dev = Rt6GetIF(p->hRoute6);
    if (dev && dev->ptr_ipv6device) hop = dev->ptr_ipv6device->CurHopLimit;
    send_message(p, src, org->SrcAddr, hop);
    return 0;
}

}  // namespace

uint16_t ICMPv6Checksum(const uint8_t* msg, uint32_t len, IP6N src, IP6N dst)
{
    PSEUDOV6 ph{};
    ph.SrcAddr = src;
    ph.DstAddr = dst;
    const uint16_t be = HNC16(static_cast<uint16_t>(len));
    std::memcpy(&ph.PktLen, &be, 2);
    ph.NxtHdr = IPV6_NEXTHDR_ICMPV6;
    return IPv6Layer4ComputeChecksum(msg, &ph);
}

int ICMPv6SendNS(NETIF_DEVICE* ptr_device, IP6N DstAddress, IP6N SrcAddress, IP6N TargetAddress)
{
    const bool withOption = !IPv6IsUnspecified(SrcAddress);
    const uint32_t len = sizeof(ICMPV6_NS_HDR) + (withOption ? kLinkOptionLen : 0);
    PBM_Pkt* p = nd_message(len, "ICMPv6SendNS: OOM\n");
    if (!p) return -1;
    auto* ns = reinterpret_cast<ICMPV6_NS_HDR*>(message(p));
    ns->Type = ICMPV6_NEIGHBOR_SOLICIT;
    ns->TargetAddress = TargetAddress;
    if (withOption) put_link_option(message(p) + sizeof(ICMPV6_NS_HDR), ND_OPT_SOURCE_LLADDR, ptr_device);
    p->hIFTx = ptr_device;
    send_message(p, SrcAddress, DstAddress, kNdHopLimit);
    return 0;
}

int ICMPv6SendNA(NETIF_DEVICE* ptr_device, IP6N DstAddress, IP6N SrcAddress, IP6N TargetAddress, int Flags)
{
    PBM_Pkt* p = nd_message(sizeof(ICMPV6_NA_HDR) + kLinkOptionLen, "ICMPv6SendNA: OOM\n");
    if (!p) return -1;
    auto* na = reinterpret_cast<ICMPV6_NA_HDR*>(message(p));
    na->Type = ICMPV6_NEIGHBOR_ADVERT;
    na->Flags = static_cast<uint8_t>(Flags);
    na->TargetAddress = TargetAddress;
    put_link_option(message(p) + sizeof(ICMPV6_NA_HDR), ND_OPT_TARGET_LLADDR, ptr_device);
    p->hIFTx = ptr_device;
    send_message(p, SrcAddress, DstAddress, kNdHopLimit);
    return 0;
}

int ICMPv6SendRS(NETIF_DEVICE* ptr_device, IP6N SrcAddress)
{
    const bool withOption = !IPv6IsUnspecified(SrcAddress);
    PBM_Pkt* p = nd_message(8 + (withOption ? kLinkOptionLen : 0), "ICMPv6SendRS: OOM\n");
    if (!p) return -1;
    message(p)[0] = ICMPV6_ROUTER_SOLICIT;
    if (withOption) put_link_option(message(p) + 8, ND_OPT_SOURCE_LLADDR, ptr_device);
    p->hIFTx = ptr_device;
    send_message(p, SrcAddress, IPV6_ALL_ROUTER_ADDRESS, kNdHopLimit);
    return 0;
}

int ICMPv6SendDstUnreachable(int Code, PBM_Pkt* pOrgPkt)
{
    if (Code != 0 && Code != 1 && Code != 3 && Code != 4) return -1;
    return send_error(ICMPV6_DST_UNREACHABLE, Code, pOrgPkt, 0,
                      "ICMPv6SendDstUnreachableError: ICMPv6 Dst Unreachable; but no IPv6 header present\n", false);
}

int ICMPv6SendTimeExceeded(int Code, PBM_Pkt* pOrgPkt)
{
    if (Code != 0 && Code != 1) return -1;
    return send_error(ICMPV6_TIME_EXCEEDED, Code, pOrgPkt, 0,
                      "ICMPv6SendTimeExceeded: Error: ICMPv6 Time Exceeded; but no IPv6 header present\n", false);
}

int ICMPv6SendParameterProblem(int Code, PBM_Pkt* pOrgPkt, uint32_t Pointer)
{
    if (Code < 0 || Code > 2) return -1;
    return send_error(ICMPV6_PARAM_PROBLEM, Code, pOrgPkt, Pointer,
                      "ICMPv6SendParameterProblem: Error: ICMPv6 Parameter Problem; but no IPv6 header present\n", true);
}

// Walks the chain from the IPv6 header inside the packet's valid bytes; a chain that runs out
// of them is not known to be an error.
int IsICMPv6ErrorPkt(PBM_Pkt* pPkt)
{
    if (!pPkt->pIpHdr) return 0;
    const uint8_t* h = pPkt->pIpHdr;
    const uint8_t* end = pPkt->pDataBuffer + pPkt->DataOffset + pPkt->ValidLen;
    if (end < h + IPV6_HEADER_LEN) return 0;
    uint8_t nh = h[offsetof(IPV6HDR, NextHeader)];
    const uint8_t* at = h + IPV6_HEADER_LEN;
    for (;;) {
        if (end - at < 2) return 0;
        switch (nh) {
        case IPV6_NEXTHDR_HOPOPTS:
        case IPV6_NEXTHDR_ROUTING:
        case IPV6_NEXTHDR_DSTOPTS: {
            const uint32_t n = (static_cast<uint32_t>(at[1]) + 1) * 8;
            nh = at[0];
            if (static_cast<uint32_t>(end - at) < n) return 0;
            at += n;
            break;
        }
        case IPV6_NEXTHDR_FRAGMENT:
            if (end - at < 8 || (OKU_getBe16(at + 2) & 0xFFF9) != 0) return 0;
            nh = at[0];
            at += 8;
            break;
        case IPV6_NEXTHDR_ICMPV6:
            return (at[0] >= ICMPV6_DST_UNREACHABLE && at[0] <= ICMPV6_PARAM_PROBLEM) || at[0] == ICMPV6_REDIRECT;
        default:
            return 0;
        }
    }
}
