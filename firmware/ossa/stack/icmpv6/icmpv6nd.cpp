// Neighbour-discovery input that changes the host's tables: router advertisements (prefixes,
// autoconfigured addresses, link parameters, default routers), neighbour solicitations
// (answers, defence of our addresses, the solicitor learnt) and redirects (host routes).
#include <cstring>

#include "oku/src/OkuByteOrder.h"
#include "ossa/hal/lltimer.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind6/bind6.h"
#include "ossa/stack/icmpv6/icmpv6.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/lli6/lli6.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/route6/route6.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr uint8_t kNdHopLimit = 255;
constexpr uint8_t kPrefixOnLink = 0x80, kPrefixAutonomous = 0x40;
constexpr uint8_t kRaManaged = 0x80, kRaOther = 0x40;
constexpr int kInterfaceIdBits = 64;
// An advertised valid lifetime shorter than this does not cut an address's remaining lifetime
// below it, so that a forged advertisement cannot take the address away at once.
constexpr uint32_t kLifetimeWindow = 14400;

uint8_t* message(PBM_Pkt* p) { return p->pDataBuffer + p->DataOffset; }
NETIF_DEVICE* rx_if(PBM_Pkt* p) { return static_cast<NETIF_DEVICE*>(p->hIFRx); }

int bad_header()
{
    ++OSSA_icmp6drops.BadHeader;
    return -1;
}

uint32_t now() { return llTimerGetTime(nullptr); }
// Milliseconds as whole seconds, rounded up: a sub-second time is never taken as 0.
uint32_t seconds(uint32_t ms) { return ms / 1000 + (ms % 1000 ? 1 : 0); }

// The valid lifetime of an address the advertisement names again (both absolute or infinite).
uint32_t refreshed_lifetime(uint32_t stored, uint32_t advertised)
{
    if (advertised == INFINITE_LT) return INFINITE_LT;
    const uint32_t t = now();
    const uint32_t remaining = stored == INFINITE_LT ? INFINITE_LT : (stored > t ? stored - t : 0);
    if (advertised > kLifetimeWindow || advertised > remaining) return t + advertised;
    if (remaining <= kLifetimeWindow) return stored;
    return t + kLifetimeWindow;
}

// The cloning route of exactly this prefix on the interface, or null.
void* prefix_route(IP6N net, IP6N mask, NETIF_DEVICE* dev)
{
    auto* r = static_cast<RT6_ENTRY*>(Rt6Find(RTFLAG_CLONING, net, dev));
    return r && (r->Flags & RTFLAG_CLONING) && IPv6CompareAddress(r->NetworkAddr, net) && IPv6CompareAddress(r->IPMask, mask)
               ? r
               : nullptr;
}

// One prefix option: false refuses the advertisement.
bool apply_prefix(const uint8_t* o, uint32_t n, NETIF_DEVICE* dev)
{
    if (n < sizeof(ICMPV6_PREFIX_OPT)) {
        ++OSSA_icmp6drops.BadPrefix;
        return true;
    }
    ICMPV6_PREFIX_OPT opt;
    std::memcpy(&opt, o, sizeof opt);
    if (opt.PrefixLength > 128) {
        ++OSSA_icmp6drops.BadPrefix;
        return false;
    }
    const uint32_t valid = OKU_getBe32(opt.ValidLifetime), preferred = OKU_getBe32(opt.PreferredLifetime);
    if (IPv6IsLinkLocal(opt.Prefix) || preferred > valid || opt.PrefixLength > 64) {
        ++OSSA_icmp6drops.BadPrefix;
        return true;
    }
    IP6N mask{};
    IPv6GetSubnetMaskFromBits(&mask, opt.PrefixLength);
    const IP6N net = IPv6And(opt.Prefix, mask);
    if (opt.Flags & kPrefixOnLink) {
        void* r = prefix_route(net, mask, dev);
        if (!r && valid != 0) {
            if (void* made = Rt6Create(RTFLAG_CLONING, net, mask, IPV6_UNSPECIFIED_ADDRESS, nullptr, dev, valid))
                Rt6Free(made);
        } else if (r && valid == 0) {
            Rt6Withdraw(r);
        } else if (r) {
            Rt6Update(r, ND_ROUTER_ADVERT, nullptr, 0, valid);
        }
    }
    if (opt.Flags & kPrefixAutonomous) {
        // The prefix and the 64-bit interface identifier must make exactly 128 bits.
        if (opt.PrefixLength + kInterfaceIdBits != 128) {
            ++OSSA_icmp6drops.BadPrefix;
            return true;
        }
        IP6N a = opt.Prefix;
        std::memcpy(&a.u8[8], dev->ptr_ipv6device->EUI64, 8);
        if (void* b = Bind6FindByHost(dev, a)) {
            const uint32_t stored = Bind6GetLifetime(b);
            if (!(stored == INFINITE_LT && valid == INFINITE_LT)) Bind6SetLifetime(b, refreshed_lifetime(stored, valid));
        } else if (valid != 0) {
            Bind6NewAutoconf(dev, a, mask, valid, preferred);
        }
    }
    return true;
}

// The route to the first hop the host uses for dst now: its host route's next hop or the
// default router's; false when dst is reached on-link or not at all.
bool first_hop(IP6N dst, NETIF_DEVICE* dev, IP6N& hop)
{
    auto* r = static_cast<RT6_ENTRY*>(Rt6Find(RTFLAG_HOST | RTFLAG_CLONING | RTFLAG_GATEWAY, dst, dev));
    if (!r || (r->Flags & (RTFLAG_CLONING | RTFLAG_LOCAL))) return false;
    hop = r->NextHop;
    return true;
}

// True when the address is one of ours (its local route): no neighbour may claim it.
bool is_ours(IP6N a, NETIF_DEVICE* dev)
{
    const auto* r = static_cast<const RT6_ENTRY*>(Rt6Find(RTFLAG_HOST, a, dev));
    return r && (r->Flags & RTFLAG_LOCAL) && IPv6CompareAddress(r->IPAddr, a);
}

// A neighbour's link-layer address learnt: its host route or its router's route updated, or a
// host route made. The caller has made sure the address is not ours.
void learn(IP6N a, const uint8_t* mac, uint32_t type, NETIF_DEVICE* dev)
{
    void* r = Rt6Find(RTFLAG_HOST, a, dev);
    if (r && !IPv6CompareAddress(static_cast<RT6_ENTRY*>(r)->IPAddr, a)) r = nullptr;
    if (!r) r = Rt6FindDefaultRouter(a, dev);
    if (r) {
        Rt6Update(r, type, mac, 0, 0);
    } else if (void* made = Rt6Create(RTFLAG_HOST, a, IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS, mac, dev, 0)) {
        Rt6Free(made);
    }
}

}  // namespace

int ICMPv6RecvRA(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr)
{
    if (ptr_ipv6hdr->HopLimit != kNdHopLimit || pPkt->ValidLen < sizeof(ICMPV6_RA_HDR)) return bad_header();
    ICMPV6_RA_HDR ra;
    std::memcpy(&ra, message(pPkt), sizeof ra);
    NETIF_DEVICE* dev = rx_if(pPkt);
    if (ra.Code != 0 || !IPv6IsLinkLocal(ptr_ipv6hdr->SrcAddr) || is_ours(ptr_ipv6hdr->SrcAddr, dev))
        return bad_header();
    IPV6_DEV_RECORD* rec = dev->ptr_ipv6device;
    const uint8_t* mac = nullptr;
    uint32_t mtu = 0;
    bool refused = false;
    const bool whole = ICMPv6WalkOptions(
        message(pPkt) + sizeof ra, pPkt->ValidLen - sizeof ra, [&](uint8_t type, const uint8_t* o, uint32_t n) {
            if (refused) return;
            if (type == ND_OPT_SOURCE_LLADDR && n >= 8) {
                mac = o + 2;
            } else if (type == ND_OPT_MTU && n >= 8) {
                const uint32_t m = OKU_getBe32(o + 4);
                if (m >= IPV6_MIN_MTU && m <= dev->mtu) {
                    mtu = m;
                } else {
                    ++OSSA_icmp6drops.BadMtu;   // refuses the whole advertisement
                    refused = true;
                }
            } else if (type == ND_OPT_PREFIX) {
                refused = !apply_prefix(o, n, dev);
            }
        });
    if (!whole || refused) return -1;
    rec->ManagedFlag = (ra.Flags & kRaManaged) ? 1 : 0;
    rec->OtherConfigFlag = (ra.Flags & kRaOther) || rec->ManagedFlag ? 1 : 0;
    if (ra.CurHopLimit) rec->CurHopLimit = ra.CurHopLimit;
    if (const uint32_t t = OKU_getBe32(ra.RetransTime)) rec->RetransTimer = seconds(t);
    if (const uint32_t t = OKU_getBe32(ra.ReachableTime)) rec->ReachableTime = seconds(t);
    if (mtu) rec->LinkMTU = static_cast<uint16_t>(mtu);
    const uint32_t lifetime = HNC16(ra.RouterLifetime);
    void* r = Rt6FindDefaultRouter(ptr_ipv6hdr->SrcAddr, dev);
    if (!r && lifetime) {
        if (void* made = Rt6Create(RTFLAG_GATEWAY, IPV6_UNSPECIFIED_ADDRESS, IPV6_UNSPECIFIED_ADDRESS,
                                   ptr_ipv6hdr->SrcAddr, mac, dev, lifetime))
            Rt6Free(made);
    } else if (r && !lifetime) {
        Rt6Withdraw(r);
    } else if (r) {
        Rt6Update(r, ND_ROUTER_ADVERT, mac, 0, lifetime);
    }
    PBM_free(pPkt);
    return 0;
}

int ICMPv6RecvNS(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr)
{
    if (ptr_ipv6hdr->HopLimit != kNdHopLimit || pPkt->ValidLen < sizeof(ICMPV6_NS_HDR)) return bad_header();
    ICMPV6_NS_HDR ns;
    std::memcpy(&ns, message(pPkt), sizeof ns);
    if (ns.Code != 0 || IPv6IsMulticast(ns.TargetAddress)) return bad_header();
    const bool probe = IPv6CompareAddress(ptr_ipv6hdr->SrcAddr, IPV6_UNSPECIFIED_ADDRESS);
    const uint8_t* mac = nullptr;
    if (!ICMPv6WalkOptions(message(pPkt) + sizeof ns, pPkt->ValidLen - sizeof ns,
                           [&](uint8_t type, const uint8_t* o, uint32_t n) {
                               if (type == ND_OPT_SOURCE_LLADDR && n >= 8) mac = o + 2;
                           }))
        return -1;
    const bool toGroup = IPv6IsMulticast(ptr_ipv6hdr->DstAddr);
    NETIF_DEVICE* dev = rx_if(pPkt);
    // Our own address as the solicitor's would put a neighbour's route over our local one; a
    // group is nobody's address.
    if (!probe && (is_ours(ptr_ipv6hdr->SrcAddr, dev) || IPv6IsMulticast(ptr_ipv6hdr->SrcAddr)))
        return bad_header();
    if (probe && mac) return bad_header();
    if (!probe && toGroup && !mac) return bad_header();
    if (probe && !toGroup) return bad_header();
    if (probe && Bind6DADCheck(dev, ns.TargetAddress) < 0) {
        ++OSSA_icmp6drops.NotOurs;
        return -1;
    }
    void* b = Bind6FindByHost(dev, ns.TargetAddress);
    if (!b) {
        ++OSSA_icmp6drops.NotOurs;
        return -1;
    }
    NETIF_DEVICE* out = Bind6GetInterfaceHandle(b);
    const int router = OSSA_ipv6mcb.IsRouter ? static_cast<int>(ND_NA_FLAG_ROUTER) : 0;
    if (probe) {
        ICMPv6SendNA(out, IPV6_ALL_NODES_ADDRESS, ns.TargetAddress, ns.TargetAddress, ND_NA_FLAG_OVERRIDE | router);
    } else {
        learn(ptr_ipv6hdr->SrcAddr, mac, ND_NEIGHBOR_SOLICIT, dev);
        ICMPv6SendNA(out, ptr_ipv6hdr->SrcAddr, ns.TargetAddress, ns.TargetAddress,
                     ND_NA_FLAG_SOLICITED | ND_NA_FLAG_OVERRIDE | router);
    }
    PBM_free(pPkt);
    return 0;
}

int ICMPv6RecvRedirect(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr)
{
    if (ptr_ipv6hdr->HopLimit != kNdHopLimit || pPkt->ValidLen < sizeof(ICMPV6_REDIRECT_HDR)) return bad_header();
    ICMPV6_REDIRECT_HDR rd;
    std::memcpy(&rd, message(pPkt), sizeof rd);
    if (rd.Code != 0 || !IPv6IsLinkLocal(ptr_ipv6hdr->SrcAddr)) return bad_header();
    NETIF_DEVICE* dev = rx_if(pPkt);
    IP6N hop{};
    if (!first_hop(rd.DestinationAddress, dev, hop) || !IPv6CompareAddress(hop, ptr_ipv6hdr->SrcAddr)) {
        ++OSSA_icmp6drops.NoRoute;
        return -1;
    }
    if (IPv6IsMulticast(rd.DestinationAddress)) return bad_header();
    if (!IPv6IsLinkLocal(rd.TargetAddress) && !IPv6CompareAddress(rd.TargetAddress, rd.DestinationAddress))
        return bad_header();
    // Not ours (a destination of ours has no first hop): a route for it would lead our own
    // traffic onto the link.
    if (is_ours(rd.TargetAddress, dev)) return bad_header();
    const uint8_t* mac = nullptr;
    if (!ICMPv6WalkOptions(message(pPkt) + sizeof rd, pPkt->ValidLen - sizeof rd,
                           [&](uint8_t type, const uint8_t* o, uint32_t n) {
                               if (type == ND_OPT_TARGET_LLADDR && n >= 8)
                                   mac = o + 2;
                               else if (type != ND_OPT_REDIRECTED)
                                   DbgPrintf(DBG_INFO, "ICMPv6RecvRedirect: DEBUG: Received option %d in REDIRECT\n", type);
                           }))
        return -1;
    learn(rd.TargetAddress, mac, ND_REDIRECT, dev);
    void* r = Rt6Find(RTFLAG_HOST, rd.DestinationAddress, dev);
    if (r && IPv6CompareAddress(static_cast<RT6_ENTRY*>(r)->IPAddr, rd.DestinationAddress)) {
        Rt6Modify(r, RTFLAG_HOST, rd.DestinationAddress, IPV6_HOST_MASK, rd.TargetAddress, mac, dev, 0);
    } else if (void* made = Rt6Create(RTFLAG_HOST, rd.DestinationAddress, IPV6_HOST_MASK, rd.TargetAddress, mac, dev, 0)) {
        Rt6Free(made);
    }
    PBM_free(pPkt);
    return 0;
}
