// ICMPv6 input: the checksum check and dispatch by type, echo requests, router solicitations,
// neighbour advertisements, and received errors handed to the sockets they concern.
#include <cstring>

#include "ossa/os/osif.h"
#include "ossa/stack/bind6/bind6.h"
#include "ossa/stack/icmpv6/icmpv6.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/udp6/udp6.h"
#include "ossa/stack/lli6/lli6.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/route6/route6.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

// Routers lower the hop limit on every forward, so 255 on arrival means the sender is on this
// link.
constexpr uint8_t kNdHopLimit = 255;
// Type, code, checksum and a four-byte field; the quoted packet starts right behind them.
constexpr uint32_t kErrorHdrLen = 8;
constexpr uint8_t kIpprotoTcp = 6, kIpprotoUdp = 17;
// Error numbers received errors map to.
constexpr uint32_t kEHOSTUNREACH = 65, kEACCES = 13, kECONNREFUSED = 61, kEMSGSIZE = 40, kEOPNOTSUPP = 45;

uint8_t* message(PBM_Pkt* p) { return p->pDataBuffer + p->DataOffset; }
NETIF_DEVICE* rx_if(PBM_Pkt* p) { return static_cast<NETIF_DEVICE*>(p->hIFRx); }

// The -1 leaves the packet with ICMPv6RxPacket, which frees it; a handler must not free it before
// returning this.
int bad_header()
{
    ++OSSA_icmp6drops.BadHeader;
    return -1;
}

// Returns 0 because the packet now belongs to Raw6Input; a -1 would make ICMPv6RxPacket free it a
// second time.
int raw_echo_reply(PBM_Pkt* pPkt, IPV6HDR* h)
{
    Raw6Input(pPkt, h, IPV6_NEXTHDR_ICMPV6);
    return 0;
}

// A received error: its quote must hold the offending IPv6 header, and for TCP and UDP the
// two port words behind it, before any socket hears of it.
int deliver_error(PBM_Pkt* pPkt, uint32_t error)
{
    const uint32_t len = pPkt->ValidLen;
    // With the 40-byte IPv6 header a quote needs 48 bytes of message, and 52 when it is TCP or
    // UDP.
    if (len < kErrorHdrLen + IPV6_HEADER_LEN) {
        ++OSSA_icmp6drops.ShortQuote;
        return -1;
    }
    auto* quoted = reinterpret_cast<IPV6HDR*>(message(pPkt) + kErrorHdrLen);
    // Looks only at the first next-header value, so a quote that begins with an extension header
    // is delivered without ports.
    const bool ports = quoted->NextHeader == kIpprotoTcp || quoted->NextHeader == kIpprotoUdp;
    if (ports && len < kErrorHdrLen + IPV6_HEADER_LEN + 4) {
        ++OSSA_icmp6drops.ShortQuote;
        return -1;
    }
    // The quoted header lies inside pPkt's buffer, so the sockets must be told before the packet
    // is freed.
    ICMPv6SocketErrorInterface(error, quoted);
    PBM_free(pPkt);
    return 0;
}

int refuse_code()
{
    ++OSSA_icmp6drops.BadCode;
    return -1;
}

}  // namespace

int ICMPv6RxPacket(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr)
{
    // Counted ahead of the checks, so messages that end up in InErrors are included here too.
    ++OSSA_icmp6stats.InMsgs;
    if (pPkt->ValidLen < sizeof(ICMPV6HDR)) {
        ++OSSA_icmp6stats.InErrors;
        PBM_free(pPkt);
        return -1;
    }
    auto* m = reinterpret_cast<ICMPV6HDR*>(message(pPkt));
    uint16_t received = m->Checksum;
    // 0xFFFF and 0 are both zero in one's complement arithmetic; the comparison below is exact, so
    // one form is folded into the other.
    if (received == 0xFFFF) received = 0;
    // ICMPv6Checksum sums the field as it stands, so it must be zero first. After a match it holds
    // the received value again, with 0 in place of 0xFFFF.
    m->Checksum = 0;
    m->Checksum = ICMPv6Checksum(message(pPkt), pPkt->ValidLen, ptr_ipv6hdr->SrcAddr, ptr_ipv6hdr->DstAddr);
    if (m->Checksum != received) {
        ++OSSA_icmp6stats.InErrors;
        PBM_free(pPkt);
        return -1;
    }
    int rc;
    // Handlers share one contract: 0 means the packet was consumed, -1 means it is still whole and
    // is freed below. Breaking it leaks the packet or frees it twice.
    switch (m->Type) {
    case ICMPV6_DST_UNREACHABLE: rc = ICMPv6RecvDstUnreachable(pPkt); break;
    case ICMPV6_PKT_TOO_BIG: rc = ICMPv6RecvPktTooBig(pPkt); break;
    case ICMPV6_TIME_EXCEEDED: rc = ICMPv6RecvTimeExceeded(pPkt); break;
    case ICMPV6_PARAM_PROBLEM: rc = ICMPv6RecvParamProblem(pPkt); break;
    case ICMPV6_ECHO_REQUEST: rc = ICMPv6RecvEchoRequest(pPkt, ptr_ipv6hdr); break;
    case ICMPV6_ECHO_REPLY: rc = raw_echo_reply(pPkt, ptr_ipv6hdr); break;
    case ICMPV6_ROUTER_SOLICIT: rc = ICMPv6RecvRS(pPkt, ptr_ipv6hdr); break;
    case ICMPV6_ROUTER_ADVERT: rc = ICMPv6RecvRA(pPkt, ptr_ipv6hdr); break;
    case ICMPV6_NEIGHBOR_SOLICIT: rc = ICMPv6RecvNS(pPkt, ptr_ipv6hdr); break;
    case ICMPV6_NEIGHBOR_ADVERT: rc = ICMPv6RecvNA(pPkt, ptr_ipv6hdr); break;
    case ICMPV6_REDIRECT: rc = ICMPv6RecvRedirect(pPkt, ptr_ipv6hdr); break;
    default:
        DbgPrintf(DBG_INFO, "ICMPv6RxPacket: Error: Unknown ICMPv6 Type %d received\n", m->Type);
        ++OSSA_icmp6drops.UnknownType;
        rc = -1;
        break;
    }
    if (rc < 0) {
        PBM_free(pPkt);
        return -1;
    }
    return 0;
}

// The reply echoes identifier, sequence number and data, from the address the request went to
// (for a group: the interface's link-local address), with the interface's hop limit.
int ICMPv6RecvEchoRequest(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr)
{
    const uint8_t* req = message(pPkt);
    // Nobody to answer: a request from :: or from a group.
    if (pPkt->ValidLen < 8 || IPv6IsUnspecified(ptr_ipv6hdr->SrcAddr) || IPv6IsMulticast(ptr_ipv6hdr->SrcAddr))
        return bad_header();
    if (req[1] != 0) return refuse_code();
    NETIF_DEVICE* dev = rx_if(pPkt);
    IP6N src = ptr_ipv6hdr->DstAddr;
    // A group address cannot be a source; without a link-local address to stand in, the request is
    // refused.
    if (IPv6IsMulticast(src) && Bind6GetLinkLocalAddress(dev, &src) < 0) return bad_header();
    const uint32_t len = pPkt->ValidLen;
    // The reply gets its own packet. A request with 1000 data bytes has len 1008 and needs 1048
    // with the IPv6 header.
    PBM_Pkt* p = DREBCreatePacket(IPV6_HEADER_LEN + len);
    if (!p) {
        NotifyLowResource();
        return -1;
    }
    IPV6HDR* h = IPv6Header(p);
    std::memcpy(h, ptr_ipv6hdr, IPV6_HEADER_LEN);
    h->DstAddr = ptr_ipv6hdr->SrcAddr;
    h->SrcAddr = src;
    // The message is placed directly behind the fixed header, so this must name ICMPv6 even if the
    // copied header named something else.
    h->NextHeader = IPV6_NEXTHDR_ICMPV6;
    h->HopLimit = dev && dev->ptr_ipv6device ? dev->ptr_ipv6device->CurHopLimit : ptr_ipv6hdr->HopLimit;
    uint8_t* m = reinterpret_cast<uint8_t*>(h) + IPV6_HEADER_LEN;
    std::memcpy(m, req, len);
    m[0] = ICMPV6_ECHO_REPLY;
    // Cleared before summing, and summed only once both addresses are set, since the pseudo header
    // must be the reply's.
    m[2] = m[3] = 0;
    const uint16_t sum = ICMPv6Checksum(m, len, h->SrcAddr, h->DstAddr);
    std::memcpy(m + 2, &sum, 2);
    p->ValidLen = len;
    ++OSSA_icmp6stats.OutMsgs;
    IPv6TxPacket(p, 0);
    // Freed last because req points into this packet; the error returns above leave that to
    // ICMPv6RxPacket.
    PBM_free(pPkt);
    return 0;
}

// No reply in either case: as a host the message is consumed silently, as a router it is logged
// and the caller frees it.
int ICMPv6RecvRS(PBM_Pkt* pPkt, IPV6HDR*)
{
    if (OSSA_ipv6mcb.IsRouter) {
        DbgPrintf(DBG_INFO, "ICMPv6RecvRS: OSSA IPv6 Stack operates only in HOST Mode\n");
        return -1;
    }
    PBM_free(pPkt);
    return 0;
}

// Advertisements update the entry of the neighbour they advertise: the host route to the
// target, or the default-router route when the target is a router of ours.
int ICMPv6RecvNA(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr)
{
    if (ptr_ipv6hdr->HopLimit != kNdHopLimit || pPkt->ValidLen < sizeof(ICMPV6_NA_HDR)) return bad_header();
    const auto* na = reinterpret_cast<const ICMPV6_NA_HDR*>(message(pPkt));
    if (na->Code != 0 || IPv6IsMulticast(na->TargetAddress)) return bad_header();
    // A solicited answer goes to the one node that asked, so the flag contradicts a group
    // destination.
    if (IPv6IsMulticast(ptr_ipv6hdr->DstAddr) && (na->Flags & ND_NA_FLAG_SOLICITED)) return bad_header();
    // Stays null when no target link-layer option is present, and points into the packet
    // otherwise, so it may be used only until PBM_free.
    const uint8_t* mac = nullptr;
    if (!ICMPv6WalkOptions(message(pPkt) + sizeof *na, pPkt->ValidLen - sizeof *na,
                           [&](uint8_t type, const uint8_t* o, uint32_t n) {
                               // An option of Length 1 gives n = 8, with the six address bytes at
                               // offsets 2 to 7. If the option is repeated, the last one wins.
                               if (type == ND_OPT_TARGET_LLADDR && n >= 8) mac = o + 2;
                           }))
        return -1;
    NETIF_DEVICE* dev = rx_if(pPkt);
    const IP6N target = na->TargetAddress;
    // Duplicate address detection comes first; a negative result ends processing before any route
    // is touched.
    if (Bind6DADCheck(dev, target) < 0) {
        ++OSSA_icmp6drops.NotOurs;
        return -1;
    }
    // Another node is advertising an address bound here; returning now keeps its link-layer
    // address out of our routes.
    if (Bind6FindByHost(dev, target)) {
        DbgPrintf(DBG_INFO, "ICMPv6RecvNA: WARNING --> Misbehaving IPv6 Node detected on network\n");
        ++OSSA_icmp6drops.NotOurs;
        return -1;
    }
    // Only existing entries are updated. With neither a host route nor a router route, the
    // advertisement is consumed without creating one.
    void* r = Rt6Find(RTFLAG_HOST, target, dev);
    if (!r) r = Rt6FindDefaultRouter(target, dev);
    if (r) Rt6Update(r, ND_NEIGHBOR_ADVERT, mac, na->Flags, 0);
    PBM_free(pPkt);
    return 0;
}

// The code byte can be read without a length check because ICMPv6RxPacket has already required
// four bytes. Codes 2 and anything above 4 are refused.
int ICMPv6RecvDstUnreachable(PBM_Pkt* pPkt)
{
    switch (message(pPkt)[1]) {
    case 0:
    case 3: return deliver_error(pPkt, kEHOSTUNREACH);
    case 1: return deliver_error(pPkt, kEACCES);
    case 4: return deliver_error(pPkt, kECONNREFUSED);
    default: return refuse_code();
    }
}

int ICMPv6RecvPktTooBig(PBM_Pkt* pPkt) { return deliver_error(pPkt, kEMSGSIZE); }

int ICMPv6RecvTimeExceeded(PBM_Pkt* pPkt)
{
    return message(pPkt)[1] <= 1 ? deliver_error(pPkt, kEHOSTUNREACH) : refuse_code();
}

int ICMPv6RecvParamProblem(PBM_Pkt* pPkt)
{
    return message(pPkt)[1] <= 2 ? deliver_error(pPkt, kEOPNOTSUPP) : refuse_code();
}

void ICMPv6SocketErrorInterface(uint32_t Code, IPV6HDR* ptr_Orgipv6hdr)
{
    const uint8_t nh = ptr_Orgipv6hdr->NextHeader;
    // Anything but TCP and UDP goes to raw sockets, matched by protocol and addresses with both
    // ports 0.
    uint32_t prot = SOCKPROT_RAW, lport = 0, fport = 0;
    if (nh == kIpprotoTcp || nh == kIpprotoUdp) {
        prot = nh == kIpprotoTcp ? SOCKPROT_TCP : SOCKPROT_UDP;
        const uint8_t* ports = reinterpret_cast<const uint8_t*>(ptr_Orgipv6hdr) + IPV6_HEADER_LEN;
        // Ports stay in network order: port 80, bytes 00 50, reads as 0x5000 on a little-endian
        // machine. The copy avoids an unaligned read.
        uint16_t w;
        std::memcpy(&w, ports, 2);
        lport = w;
        std::memcpy(&w, ports + 2, 2);
        fport = w;
    }
    // The quote is a packet this host sent, so its source is the local side and its destination
    // the foreign side.
    void* s = Sock6PcbResolveChain(nullptr, prot, nh, ptr_Orgipv6hdr->SrcAddr, lport, ptr_Orgipv6hdr->DstAddr, fport);
    while (s) {
        // The successor is looked up before the error is delivered, so the walk does not depend on
        // what delivery does to s.
        void* next = Sock6PcbResolveChain(s, prot, nh, ptr_Orgipv6hdr->SrcAddr, lport, ptr_Orgipv6hdr->DstAddr, fport);
        Sock6PrCtlError(s, Code);
        s = next;
    }
}
