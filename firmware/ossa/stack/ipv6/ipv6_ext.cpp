// The IPv6 extension-header walk: hop-by-hop and destination options (skipped or rejected by
// their action bits), the routing header (skipped when spent, else dropped), the fragment
// header (reassembly in ipv6_reasm.cpp), and delivery to TCP, UDP or ICMPv6. Every header and
// option is read only inside its own length and the packet's valid bytes: one that claims more
// is dropped, counted in InExtnHdrErrors, and answered with a parameter problem pointing at
// its length field.
#include "ossa/os/osif.h"
#include "ossa/stack/icmpv6/icmpv6.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/tcp6/tcp6.h"
#include "ossa/stack/udp6/udp6.h"

namespace {

constexpr uint8_t kNextTcp = 6, kNextUdp = 17, kNextNone = 59;
constexpr uint8_t kOptPad1 = 0, kOptPadN = 1;
constexpr int kPPErroneousField = 0, kPPUnknownNextHeader = 1, kPPUnknownOption = 2;

uint8_t* at(PBM_Pkt* p) { return p->pDataBuffer + p->DataOffset; }
// The offset of the header being examined from the start of the IPv6 header.
uint32_t offset(PBM_Pkt* p) { return static_cast<uint32_t>(at(p) - p->pIpHdr); }

int drop(PBM_Pkt* p, int code, uint32_t pointer, bool answer = true)
{
    ++OSSA_ipv6mcb.ip6stats.InExtnHdrErrors;
    if (answer) ICMPv6SendParameterProblem(code, p, pointer);
    PBM_free(p);
    return -1;
}

// The header's length in bytes when it fits the packet; 0 (packet dropped) otherwise.
uint32_t header_length(PBM_Pkt* p)
{
    const uint32_t off = offset(p);
    if (p->ValidLen < 2) {
        drop(p, kPPErroneousField, off);
        return 0;
    }
    const uint32_t len = (static_cast<uint32_t>(at(p)[1]) + 1) * 8;
    if (len > p->ValidLen) {
        drop(p, kPPErroneousField, off + 1);
        return 0;
    }
    return len;
}

int skip(PBM_Pkt* p, uint32_t len)
{
    const uint8_t next = at(p)[0];
    p->ValidLen -= len;
    p->DataOffset += len;
    p->IpHdrLen += len;
    return next;
}

}  // namespace

int IPv6ParseHopOptions(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr)
{
    const uint32_t len = header_length(pPkt);
    if (!len) return -1;
    pPkt->Aux1 = offset(pPkt);
    const uint8_t* h = at(pPkt);
    for (uint32_t i = 2; i < len;) {
        const uint8_t type = h[i];
        if (type == kOptPad1) {
            ++i;
            continue;
        }
        // The option's length byte and its data must lie inside the header.
        if (i + 2 > len) return drop(pPkt, kPPErroneousField, pPkt->Aux1 + i);
        if (i + 2 + h[i + 1] > len) return drop(pPkt, kPPErroneousField, pPkt->Aux1 + i + 1);
        switch (type == kOptPadN ? 0 : type >> 6) {
        case 0: break;
        case 1: return drop(pPkt, 0, 0, false);
        case 2: return drop(pPkt, kPPUnknownOption, pPkt->Aux1 + i);
        default: return drop(pPkt, kPPUnknownOption, pPkt->Aux1 + i, !IPv6IsMulticast(ptr_ipv6hdr->DstAddr));
        }
        i += 2u + h[i + 1];
    }
    return skip(pPkt, len);
}

int IPv6ParseRoutingHdr(PBM_Pkt* pPkt, IPV6HDR*)
{
    const uint32_t len = header_length(pPkt);
    if (!len) return -1;
    // The fixed part up to SegmentsLeft is inside every routing header of at least 8 bytes.
    if (at(pPkt)[3] != 0) return drop(pPkt, 0, 0, false);
    pPkt->Aux1 = offset(pPkt);
    return skip(pPkt, len);
}

void IPv6ParseExtnHeaders(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr)
{
    IPV6STATS& st = OSSA_ipv6mcb.ip6stats;
    int next = ptr_ipv6hdr->NextHeader;
    int hopByHop = 0;
    for (;;) {
        switch (next) {
        case IPV6_NEXTHDR_HOPOPTS:
            if (++hopByHop > 1) {
                drop(pPkt, 0, 0, false);
                return;
            }
            if (ptr_ipv6hdr->NextHeader != IPV6_NEXTHDR_HOPOPTS) {
                drop(pPkt, kPPUnknownNextHeader, pPkt->Aux1);
                return;
            }
            next = IPv6ParseHopOptions(pPkt, ptr_ipv6hdr);
            break;
        case IPV6_NEXTHDR_DSTOPTS: next = IPv6ParseHopOptions(pPkt, ptr_ipv6hdr); break;
        case IPV6_NEXTHDR_ROUTING: next = IPv6ParseRoutingHdr(pPkt, ptr_ipv6hdr); break;
        case IPV6_NEXTHDR_FRAGMENT: next = IPv6ParseFragHdr(pPkt, ptr_ipv6hdr); break;
        case kNextTcp:
            ++st.InDelivers;
            TCP6Input(pPkt, ptr_ipv6hdr);
            return;
        case kNextUdp:
            ++st.InDelivers;
            Udp6Input(pPkt, ptr_ipv6hdr);
            return;
        case IPV6_NEXTHDR_ICMPV6:
            ++st.InDelivers;
            ICMPv6RxPacket(pPkt, ptr_ipv6hdr);
            return;
        case kNextNone:
            ++st.InDelivers;
            PBM_free(pPkt);
            return;
        default:
            ++st.InUnknownProtos;
            ICMPv6SendParameterProblem(kPPUnknownNextHeader, pPkt, pPkt->Aux1);
            PBM_free(pPkt);
            return;
        }
        if (next < 0) return;   // dropped, or taken for reassembly
    }
}
