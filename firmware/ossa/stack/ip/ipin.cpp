// IPv4 receive: the single entry of IPv4. The header is checked before anything reads it
// (version, header length, total length, checksum, then every option's length inside the
// header); each rejected datagram is counted in the statistic named for its fault. Then the
// route-recording and source-route options, the address filter, the choice between delivery and
// forwarding, reassembly of fragments and the dispatch by protocol.
#include <cstring>

#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/igmp/igmp.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr uint32_t kAllHosts = IPN_ADDR(224, 0, 0, 1);
constexpr uint32_t kOptionBase = IPHDR_SIZE;   // option byte offsets count from the header start

struct Rx {
    PBM_Pkt* pkt;
    IPHDR* hdr;
    void* hIFRx;
    bool sourceRouted;
};

void drop(PBM_Pkt* p, uint32_t& counter)
{
    ++counter;
    PBM_free(p);
}

bool checksum_ok(IPHDR* h, void* hIFRx)
{
    if (hIFRx && (static_cast<NETIF_DEVICE*>(hIFRx)->flags & NETIF_FLAG_RXCSUM)) return true;
    uint16_t received = h->Checksum == 0xFFFF ? 0 : h->Checksum;
    IPChecksum(h);
    return h->Checksum == received;
}

// A parameter problem whose pointer names the faulty octet of the header.
void parameter_problem(Rx& r, uint32_t octet)
{
    ++OSSA_ips.Badoptions;
    ICMPGenPacket(r.hdr, r.hIFRx, ICMP_PARAMPROB, 0, HNC32(octet << 24));
    PBM_free(r.pkt);
}

void source_route_failed(Rx& r)
{
    ++OSSA_ips.Cantforward;
    ICMPGenPacket(r.hdr, r.hIFRx, ICMP_UNREACH, ICMP_UNREACH_SRCFAIL, 0);
    PBM_free(r.pkt);
}

uint32_t read_slot(const uint8_t* slot)
{
    uint32_t v;
    std::memcpy(&v, slot, 4);
    return v;
}

// Route recording: this host's address toward the destination goes into the next free slot.
bool record_route(Rx& r, uint8_t* opt, uint32_t len)
{
    const uint32_t ptr = opt[2];
    if (ptr + 3 > len) return true;   // full: passed over unchanged
    uint32_t own = IPRouteIP(r.hIFRx, r.hdr->IPDst, r.hdr->IPSrc, IPOPT_RR);
    if (!own) {
        ++OSSA_ips.Cantforward;
        if (_ipcfg.IpForwarding) ICMPGenPacket(r.hdr, r.hIFRx, ICMP_UNREACH, ICMP_UNREACH_HOST, 0);
        PBM_free(r.pkt);
        return false;
    }
    std::memcpy(opt + ptr - 1, &own, 4);
    opt[2] = static_cast<uint8_t>(ptr + 4);
    return true;
}

bool source_route(Rx& r, uint8_t* opt, uint32_t len)
{
    const bool strict = opt[0] == IPOPT_SSRR;
    if (!BindFindByHost(nullptr, r.hdr->IPDst)) {
        if (strict || !_ipcfg.IpForwarding) {
            source_route_failed(r);
            return false;
        }
        return true;
    }
    const uint32_t ptr = opt[2];
    if (ptr + 3 > len) return true;   // the route is used up: this host is the destination
    const uint32_t next = read_slot(opt + ptr - 1);
    if (!_ipcfg.IpForwarding) {
        source_route_failed(r);
        return false;
    }
    uint32_t own = IPRouteIP(r.hIFRx, next, r.hdr->IPSrc, opt[0]);
    if (!own) {
        source_route_failed(r);
        return false;
    }
    std::memcpy(opt + ptr - 1, &own, 4);
    r.hdr->IPDst = next;
    opt[2] = static_cast<uint8_t>(ptr + 4);
    r.sourceRouted = true;
    r.hIFRx = nullptr;
    r.pkt->hIFRx = nullptr;
    return true;
}

// Walks the options; false when the datagram was dropped. Every option's type, length and
// pointer bytes are inside the header before they are read.
bool process_options(Rx& r, uint32_t hl)
{
    uint8_t* opts = reinterpret_cast<uint8_t*>(r.hdr) + IPHDR_SIZE;
    const uint32_t n = hl - IPHDR_SIZE;
    for (uint32_t off = 0; off < n;) {
        uint8_t* opt = opts + off;
        if (opt[0] == IPOPT_EOL) break;
        if (opt[0] == IPOPT_NOP) {
            ++off;
            continue;
        }
        const uint32_t left = n - off;
        const uint32_t len = left >= 2 ? opt[1] : 0;
        if (len < 2 || len > left) {
            parameter_problem(r, kOptionBase + off + 1);
            return false;
        }
        if (opt[0] == IPOPT_RR || opt[0] == IPOPT_LSRR || opt[0] == IPOPT_SSRR) {
            if (len < 3 || opt[2] < 4) {
                parameter_problem(r, kOptionBase + off + 2);
                return false;
            }
            if (!(opt[0] == IPOPT_RR ? record_route(r, opt, len) : source_route(r, opt, len))) return false;
        }
        off += len;
    }
    return true;
}

void deliver(Rx& r)
{
    if (HNC16(r.hdr->FlagOff) & ~IP_DF) {
        IPReasm(r.pkt);
        return;
    }
    ++OSSA_ips.Delivered;
    switch (r.hdr->Protocol) {
    case IPPROTO_ICMP: return ICMPInput(r.pkt);
    case IPPROTO_IGMP: return IGMPInput(r.pkt);
    case IPPROTO_TCP: return TcpInput(r.pkt);
    case IPPROTO_UDP: return UdpInput(r.pkt);
    default:
        --OSSA_ips.Delivered;
        ++OSSA_ips.Noproto;
        return RawInput(r.pkt);
    }
}

void forward(Rx& r)
{
    const uint32_t dst = r.hdr->IPDst;
    if (!_ipcfg.IpForwarding || dst == IPN_ANY || IPN_RESERVED(dst) || IPN_MULTICAST(dst) || IPN_LOOPBACK(dst) ||
        (r.pkt->Flags & FLG_PKT_MACBCAST))
        return drop(r.pkt, OSSA_ips.CantforwardBA);
    if (r.hdr->Ttl < 2) {
        ++OSSA_ips.Expired;
        ICMPGenPacket(r.hdr, r.hIFRx, ICMP_TIMXCEED, 0, 0);
        PBM_free(r.pkt);
        return;
    }
    --r.hdr->Ttl;
    IPTxPacket(r.pkt, IPTX_FORWARD | (r.sourceRouted ? uint32_t{IPTX_SRCROUTE} : 0u));
}

bool joined(const Rx& r, uint32_t group)
{
    if (group == kAllHosts) return true;
    // A looped-back datagram has no receiving interface to have joined anything.
    return r.hIFRx && IGMPTestGroup(group, static_cast<NETIF_DEVICE*>(r.hIFRx)->index) == 1;
}

}  // namespace

void IPRxPacket(PBM_Pkt* pPkt)
{
    if (!_IPExecuting) {
        PBM_free(pPkt);
        return;
    }
    ++OSSA_ips.Total;
    Rx r{pPkt, ip_header(pPkt), pPkt->hIFRx, false};
    if (pPkt->ValidLen < IPHDR_SIZE) return drop(pPkt, OSSA_ips.Badhlen);
    if ((r.hdr->VerLen >> 4) != 4) return drop(pPkt, OSSA_ips.Badvers);
    const uint32_t hl = ip_header_length(r.hdr);
    if (hl < IPHDR_SIZE || hl > pPkt->ValidLen) return drop(pPkt, OSSA_ips.Badhlen);
    pPkt->IpHdrLen = hl;
    const uint32_t total = HNC16(r.hdr->TotalLen);
    if (pPkt->ValidLen < total || total < hl) return drop(pPkt, OSSA_ips.Badlen);
    if (!checksum_ok(r.hdr, r.hIFRx)) return drop(pPkt, OSSA_ips.Badsum);
    if (hl > IPHDR_SIZE && !process_options(r, hl)) return;

    const uint32_t src = r.hdr->IPSrc, dst = r.hdr->IPDst;
    if (_ipcfg.IpFilterEnable && _IPFltMask && (dst & _IPFltMask) == _IPFltAddr && (src & _IPFltMask) != _IPFltAddr)
        return drop(pPkt, OSSA_ips.Filtered);

    if (r.sourceRouted) return forward(r);
    if (dst == IPN_ANY || dst == IPN_BROADCAST) return deliver(r);
    if (IPN_MULTICAST(dst)) return joined(r, dst) ? deliver(r) : drop(pPkt, OSSA_ips.CantforwardBA);
    if (BindFindByHost(nullptr, dst)) return deliver(r);
    if (_ipcfg.IpDirectedBCast && BindGetIFByDBCast(dst)) return deliver(r);
    if (r.hIFRx) {
        if (pPkt->Flags & (FLG_PKT_MACMCAST | FLG_PKT_MACBCAST)) return forward(r);
        // An interface without an address takes unicast datagrams of every protocol but TCP,
        // whatever their destination (so a DHCP client hears its offer).
        if (!BindFindByIF(r.hIFRx) && r.hdr->Protocol != IPPROTO_TCP) return deliver(r);
        return forward(r);
    }
    if (IPN_LOOPBACK(dst)) return deliver(r);
    drop(pPkt, OSSA_ips.CantforwardBA);
}
