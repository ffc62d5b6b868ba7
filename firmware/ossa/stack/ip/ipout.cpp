// IPv4 transmit: the single exit of IPv4. It completes the header, picks the interface and the
// route, loops traffic for this host back to input, counts forwarding and sends redirects,
// fragments what exceeds the MTU, and hands each packet to ARP or straight to the device.
//
// Checksums are decided where the packet leaves: a looped-back packet always gets a software
// checksum (input verifies packets that came from no interface), and offload is the outgoing
// interface's, never the one guessed before routing.
#include <cstring>

#include "oku/src/OkuEthFrame.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/loopback.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/lli/lli.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr int kEinval = 22;
constexpr uint32_t kMaxDatagram = 0xFFFF;   // what the total length field can say

struct Tx {
    PBM_Pkt* pkt;
    IPHDR* hdr;
    uint32_t flags;
    void* hIFRx;      // on entry: the interface a forwarded packet came in on
    uint32_t dst;     // the working destination
};

void take_id(IPHDR* h)
{
    h->Id = HNC16(static_cast<uint16_t>(_ipcfg.IpIndex));
    ++_ipcfg.IpIndex;
}

bool offloads(void* hIF) { return hIF && (static_cast<NETIF_DEVICE*>(hIF)->flags & NETIF_FLAG_TXCSUM); }

void set_checksum(IPHDR* h, void* hIF)
{
    if (offloads(hIF))
        h->Checksum = 0;
    else
        IPChecksum(h);
}

void release_route(PBM_Pkt* p)
{
    if (p->hRoute) RtDeRef(p->hRoute);
    p->hRoute = nullptr;
}

int drop(PBM_Pkt* p, int result)
{
    PBM_free(p);
    return result;
}

// An error about a forwarded datagram goes to its source with the interface it came in on.
void icmp_error(const Tx& t, uint32_t type, uint32_t code, uint32_t aux = 0)
{
    ICMPGenPacket(t.hdr, t.hIFRx, type, code, aux);
}

void release_route(PBM_Pkt* p);

// A device frees what it sent without the kernel lock, so no packet reaches it holding a route
// (ARP drops the route itself once the neighbour is resolved).
void send(PBM_Pkt* p, uint32_t dst)
{
    auto* dev = static_cast<NETIF_DEVICE*>(p->hIFTx);
    if (dev->flags & NETIF_FLAG_NOARP) {
        release_route(p);
        DREBSendPacket(dev, p);
    } else {
        LLITxIpPacket(p, dst);
    }
}

int loop_back(Tx& t)
{
    if (t.hIFRx) {
        t.pkt->hIFRx = nullptr;
        DbgPrintf(DBG_WARN, "IPTxPacket: Route loop");
    }
    release_route(t.pkt);
    IPChecksum(t.hdr);
    LoopbackQueue(t.pkt, IPRxPacket);   // received on the scheduler's next pass
    return 0;
}

// A header supplied by the caller must describe the packet it sits in.
bool header_fits(const PBM_Pkt* p, const IPHDR* h)
{
    const uint32_t hl = ip_header_length(h), total = HNC16(h->TotalLen);
    return hl >= IPHDR_SIZE && hl <= total && total <= p->ValidLen;
}

// Too big with DF, or no room: the source learns the MTU it must use.
int refuse_size(Tx& t, uint32_t mtu)
{
    ++OSSA_ips.Cantfrag;
    icmp_error(t, ICMP_UNREACH, ICMP_UNREACH_NEEDFRAG, HNC32(mtu & 0xFFFF));
    return drop(t.pkt, IPTX_EMSGSIZE);
}

int fragment(Tx& t)
{
    auto* dev = static_cast<NETIF_DEVICE*>(t.pkt->hIFTx);
    const uint32_t hlen = ip_header_length(t.hdr);
    if (HNC16(t.hdr->FlagOff) & IP_DF) return refuse_size(t, dev->mtu);
    const uint32_t chunk = dev->mtu >= hlen ? ((dev->mtu - hlen) & ~7u) : 0;
    if (chunk == 0) return refuse_size(t, dev->mtu);
    const uint32_t total = HNC16(t.hdr->TotalLen);
    if (total <= hlen) {
        ++OSSA_ips.Fragmented;
        return drop(t.pkt, 0);
    }
    const uint32_t payload = total - hlen;
    const uint16_t base = HNC16(t.hdr->FlagOff);
    // A forwarded fragment reaching past the largest datagram has offsets the field cannot hold.
    if ((base & IP_OFFMASK) * 8u + payload > kMaxDatagram - hlen) {
        ++OSSA_ips.Cantfrag;
        return drop(t.pkt, IPTX_EMSGSIZE);
    }
    const uint8_t* data = reinterpret_cast<const uint8_t*>(t.hdr) + hlen;
    for (uint32_t off = 0; off < payload; off += chunk) {
        const uint32_t size = payload - off < chunk ? payload - off : chunk;
        PBM_Pkt* f = DREBCreatePacket(hlen + size);
        if (!f) {
            // Out of buffers is our shortage, not the path's MTU: count it and tell no one.
            ++OSSA_ips.Cantfrag;
            return drop(t.pkt, IPTX_EMSGSIZE);
        }
        f->ValidLen = hlen + size;
        auto* fh = ip_header(f);
        std::memcpy(fh, t.hdr, hlen);
        std::memcpy(reinterpret_cast<uint8_t*>(fh) + hlen, data + off, size);
        uint16_t flagoff = static_cast<uint16_t>(base + off / 8);
        if (off + size < payload) flagoff |= IP_MF;
        fh->FlagOff = HNC16(flagoff);
        fh->TotalLen = HNC16(static_cast<uint16_t>(hlen + size));
        set_checksum(fh, dev);
        f->pIpHdr = reinterpret_cast<uint8_t*>(fh);
        f->hIFTx = dev;
        f->EtherType = OKU_ETHERTYPE_IPV4;
        f->hRoute = t.pkt->hRoute;
        if (f->hRoute) ExecHRef(f->hRoute);
        ++OSSA_ips.Ofragments;
        send(f, t.dst);
    }
    ++OSSA_ips.Fragmented;
    return drop(t.pkt, 0);
}

// The route for a unicast destination; null when the packet was answered with an error.
RT* resolve(Tx& t, int& result)
{
    RT* r;
    if (!(t.flags & IPTX_DONTROUTE) && t.pkt->hRoute) {
        r = static_cast<RT*>(t.pkt->hRoute);
    } else {
        const uint32_t call = RTCALL_REPORT | RTCALL_CLONE | ((t.flags & IPTX_DONTROUTE) ? uint32_t{RTCALL_DIRECT} : 0u);
        r = static_cast<RT*>(IPGetRoute(call, t.dst));
        if (r) {
            ExecHRef(r);
            release_route(t.pkt);
            RtDeRef(r);
            t.pkt->hRoute = r;
        }
    }
    const bool forwarding = t.flags & IPTX_FORWARD;
    if (!r || !(r->Flags & RTFLAG_UP) || (r->Flags & RTFLAG_REJECT)) {
        if (forwarding) {
            ++OSSA_ips.Cantforward;
            icmp_error(t, ICMP_UNREACH, r ? ICMP_UNREACH_HOST : ICMP_UNREACH_NET);
        } else {
            ++OSSA_ips.Localnoroute;
        }
        result = drop(t.pkt, r ? IPTX_EHOSTDOWN : IPTX_EHOSTUNREACH);
        return nullptr;
    }
    return r;
}

}  // namespace

int IPTxPacket(PBM_Pkt* pPkt, uint32_t Flags)
{
    if (!_IPExecuting) return drop(pPkt, 0);
    Tx t{pPkt, ip_header(pPkt), Flags, pPkt->hIFRx, 0};
    pPkt->pIpHdr = reinterpret_cast<uint8_t*>(t.hdr);
    if ((Flags & IPTX_HDRINCL) && !header_fits(pPkt, t.hdr)) {
        ++OSSA_ips.Odropped;
        return drop(pPkt, kEinval);
    }
    if (!(Flags & (IPTX_FORWARD | IPTX_HDRINCL))) {
        t.hdr->TotalLen = HNC16(static_cast<uint16_t>(pPkt->ValidLen));
        take_id(t.hdr);
        t.hdr->FlagOff = HNC16((Flags & IPTX_DONTFRAG) ? IP_DF : 0);
    } else if ((Flags & IPTX_HDRINCL) && t.hdr->Id == 0) {
        take_id(t.hdr);
    }
    pPkt->EtherType = OKU_ETHERTYPE_IPV4;
    t.dst = t.hdr->IPDst;

    void* ifBefore = nullptr;
    if (_ipcfg.IpDirectedBCast && (ifBefore = BindGetIFByDBCast(t.dst)))
        t.dst = IPN_BROADCAST;
    else
        ifBefore = pPkt->hIFTx ? pPkt->hIFTx : BindIPHost2IF(t.hdr->IPSrc);

    RT* route = nullptr;
    if (t.dst == IPN_ANY) t.dst = IPN_BROADCAST;
    if (t.dst == IPN_BROADCAST || IPN_MULTICAST(t.dst)) {
        if (t.dst == IPN_BROADCAST && !(Flags & IPTX_BROADCAST)) return drop(pPkt, IPTX_EACCES);
        if (!ifBefore) return drop(pPkt, IPTX_EADDRNOTAVAIL);
        pPkt->hIFTx = ifBefore;
        release_route(pPkt);
    } else if (IPN_LOOPBACK(t.dst)) {
        return loop_back(t);
    } else {
        int result = 0;
        route = resolve(t, result);
        if (!route) return result;
        if (route->Flags & RTFLAG_BLACKHOLE) return drop(pPkt, 0);
        if (route->Flags & RTFLAG_LOCAL) return loop_back(t);
        pPkt->hIFTx = route->hIF;
    }

    if (Flags & IPTX_FORWARD) {
        ++OSSA_ips.Forward;
        if (route && t.hIFRx == pPkt->hIFTx && !(route->Flags & (RTFLAG_MODIFIED | RTFLAG_DYNAMIC)) &&
            !(Flags & IPTX_SRCROUTE) && route->IPMask && (t.hdr->IPSrc & route->IPMask) == route->IPAddr) {
            ++OSSA_ips.Redirectsent;
            icmp_error(t, ICMP_REDIRECT, ICMP_REDIRECT_HOST, route->IPAddr);
        }
    } else {
        ++OSSA_ips.Localout;
    }

    auto* dev = static_cast<NETIF_DEVICE*>(pPkt->hIFTx);
    if (HNC16(t.hdr->TotalLen) <= dev->mtu) {
        set_checksum(t.hdr, dev);
        send(pPkt, t.dst);
        return 0;
    }
    return fragment(t);
}
