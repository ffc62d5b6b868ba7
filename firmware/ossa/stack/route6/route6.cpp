// The IPv6 route table: creation, lookup with cloning and the default-router choice,
// references and withdrawal with the routes that depend on a route, redirects, updates from
// neighbour discovery and the one-second lifetime check.
#include "ossa/stack/route6/route6.h"
#include "ossa/stack/sock6/sock6.h"

#include "ossa/hal/lltimer.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/lli6/lli6.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/route/route.h"

RT6STATS OSSA_rt6stats;

namespace {

OSSA_LIST_NODE* gIPv6RoutingTable;
RT6_ENTRY* gRoundRobinDefaultRoute;
void* hRoute6Timer;

RT6_ENTRY* rt(void* h) { return static_cast<RT6_ENTRY*>(h); }
RT6_ENTRY* head() { return rt(list_get_head(&gIPv6RoutingTable)); }
RT6_ENTRY* next(RT6_ENTRY* r) { return rt(list_get_next(&r->links)); }

uint32_t expiry(uint32_t flags, uint32_t lifetime)
{
    return (flags & (RTFLAG_CLONING | RTFLAG_GATEWAY)) && lifetime != INFINITE_LT ? llTimerGetTime(nullptr) + lifetime
                                                                                   : INFINITE_LT;
}

bool covers(const RT6_ENTRY* r, IP6N a) { return IPv6CompareAddress(IPv6And(a, r->IPMask), r->NetworkAddr) != 0; }

void free_entry(RT6_ENTRY* r)
{
    if (r->hLLI6) LLI6Free(r->hLLI6);
    mmFree(r);
}

void withdraw(RT6_ENTRY* r, bool dependents = true);

// The routes that depend on a route leaving the table: for a prefix, the routes inside it on
// its interface; for a host or gateway route, the routes through the same next hop there.
// Local routes belong to their bindings and stay.
void withdraw_dependents(RT6_ENTRY* gone)
{
    const bool prefix = gone->Flags & RTFLAG_CLONING;
    if (!prefix && !(gone->Flags & (RTFLAG_HOST | RTFLAG_GATEWAY))) return;
    for (RT6_ENTRY* r = head(); r;) {
        const bool depends = r->ptr_device == gone->ptr_device && !(r->Flags & RTFLAG_LOCAL) &&
                             (prefix ? covers(gone, r->IPAddr) : IPv6CompareAddress(r->NextHop, gone->NextHop) != 0);
        if (depends) {
            withdraw(r);
            r = head();   // the walk starts again: the withdrawal may have changed the list
        } else {
            r = next(r);
        }
    }
}

// Takes a route out of the table and gives back the table's reference, once; the routes that
// depend on it go along unless the caller keeps them.
void withdraw(RT6_ENTRY* r, bool dependents)
{
    if (!r->InTable) return;
    r->InTable = 0;
    list_remove_node(&gIPv6RoutingTable, &r->links);
    if (r->Flags & RTFLAG_GATEWAY) gRoundRobinDefaultRoute = nullptr;
    if (dependents) withdraw_dependents(r);
    Sock6PcbRtChange(r);   // sockets look for a new route when they next need one
    Rt6Free(r);
}

uint32_t host_route_count()
{
    uint32_t n = 0;
    for (RT6_ENTRY* r = head(); r; r = next(r))
        if ((r->Flags & (RTFLAG_HOST | RTFLAG_LOCAL)) == RTFLAG_HOST) ++n;
    return n;
}

// True when another route leads through the same next hop on the route's interface (a default
// route through a router, a redirected destination): withdrawing the route takes those along.
bool next_hop_shared(const RT6_ENTRY* r)
{
    for (RT6_ENTRY* o = head(); o; o = next(o))
        if (o != r && o->ptr_device == r->ptr_device && !(o->Flags & RTFLAG_LOCAL) &&
            IPv6CompareAddress(o->NextHop, r->NextHop))
            return true;
    return false;
}

// How readily a host route gives way to a new one; 0: not at all. Only a route the table alone
// holds, to a neighbour that is not a router and that no other route goes through, may go:
// first one whose neighbour is not in use (reachable, delayed, probing, or a packet waiting),
// then one whose entry other routes share (all routes of one MAC share one), whose neighbour
// stays known through them. Withdrawing the route drops one reference of the entry.
int give_way_rank(const RT6_ENTRY* r)
{
    if ((r->Flags & (RTFLAG_HOST | RTFLAG_LOCAL)) != RTFLAG_HOST || r->RefCount != 1) return 0;
    int rank = 2;
    if (const auto* n = static_cast<const LLI6_ENTRY*>(r->hLLI6)) {
        if (n->IsRouter) return 0;
        const bool inUse = n->status == LLI6_STATE_REACHABLE || n->status == LLI6_STATE_DELAY ||
                           n->status == LLI6_STATE_PROBE || (n->status == LLI6_STATE_INCOMPLETE && n->pPkt);
        if (inUse && n->RefCount == 1) return 0;
        if (inUse) rank = 1;
    }
    return next_hop_shared(r) ? 0 : rank;
}

// A full table's room: the victim goes, with what goes through it, and is counted; without one the
// new route is refused, counted and reported as the kind of route that hit its bound.
bool give_way(RT6_ENTRY* victim, uint32_t& limitCount, uint32_t& evictedCount, const char* kind)
{
    if (!victim) {
        ++limitCount;
        DbgPrintf(DBG_WARN, "Rt6Create: %s limit reached\n", kind);
        return false;
    }
    ++evictedCount;
    withdraw(victim);
    return true;
}

// Room for one more host route: the oldest of those that give way most readily goes.
bool make_room_for_host_route()
{
    if (host_route_count() < RT6_MAX_HOST_ROUTES) return true;
    RT6_ENTRY* victim = nullptr;
    int best = 0;
    for (RT6_ENTRY* r = head(); r; r = next(r)) {   // newest first
        const int rank = give_way_rank(r);
        if (rank > 0 && rank >= best) {
            victim = r;
            best = rank;
        }
    }
    return give_way(victim, OSSA_rt6stats.HostRouteLimit, OSSA_rt6stats.HostRouteEvicted, "host route");
}

// Room for one more default router: the oldest router (gateway routes sit at the tail in the
// order they were made) whose neighbour is not known reachable goes, with what goes through it.
bool make_room_for_router()
{
    uint32_t routers = 0;
    RT6_ENTRY* oldest = nullptr;
    for (RT6_ENTRY* r = head(); r; r = next(r)) {
        if (!(r->Flags & RTFLAG_GATEWAY)) continue;
        ++routers;
        const auto* n = static_cast<const LLI6_ENTRY*>(r->hLLI6);
        if (!oldest && (!n || n->status != LLI6_STATE_REACHABLE)) oldest = r;
    }
    if (routers < RT6_MAX_ROUTERS) return true;
    return give_way(oldest, OSSA_rt6stats.RouterLimit, OSSA_rt6stats.RouterEvicted, "default router");
}

// Whether anything but the table holds a prefix: an address binding made from it, a socket or a
// packet on it or on a route inside it (withdrawing the prefix takes those routes along).
bool prefix_in_use(RT6_ENTRY* p)
{
    if (p->RefCount > 1) return true;
    for (RT6_ENTRY* r = head(); r; r = next(r))
        if (r != p && r->ptr_device == p->ptr_device && !(r->Flags & RTFLAG_LOCAL) && covers(p, r->IPAddr) &&
            r->RefCount > 1)
            return true;
    return false;
}

// Room for one more prefix on the interface: the oldest prefix there (the head holds the newest)
// that nothing uses goes, with the routes inside it.
bool make_room_for_prefix(NETIF_DEVICE* dev)
{
    uint32_t prefixes = 0;
    RT6_ENTRY* oldest = nullptr;
    for (RT6_ENTRY* r = head(); r; r = next(r)) {
        if (r->ptr_device != dev || !(r->Flags & RTFLAG_CLONING)) continue;
        ++prefixes;
        if (!prefix_in_use(r)) oldest = r;
    }
    if (prefixes < RT6_MAX_PREFIXES) return true;
    return give_way(oldest, OSSA_rt6stats.PrefixLimit, OSSA_rt6stats.PrefixEvicted, "prefix");
}

// A host route to a router shares the router's neighbour entry with its gateway route, and
// the other way round; a MAC given makes a fresh router entry both move to.
void* neighbour_for(RT6_ENTRY* r, const uint8_t* mac, RT6_ENTRY* other)
{
    if (!other) return LLI6New(r, mac, (r->Flags & RTFLAG_GATEWAY) ? 1 : 0);
    if (!mac) {
        LLI6IncRefCount(other->hLLI6);
        return other->hLLI6;
    }
    void* n = LLI6New(r, mac, 1);
    if (!n) return nullptr;
    if (n != other->hLLI6) {
        if (other->hLLI6) LLI6Free(other->hLLI6);
        LLI6IncRefCount(n);
        other->hLLI6 = n;
    }
    return n;
}

}  // namespace

RT6_ENTRY* Rt6TableHead(void) { return head(); }

void* Rt6Create(uint32_t flags, IP6N IPAddr, IP6N IPMask, IP6N NextHop, const uint8_t* mac_address,
                NETIF_DEVICE* ptr_device, uint32_t ValidLifetime)
{
    if (!ptr_device) {
        DbgPrintf(DBG_ERROR, "Rt6Create: No device specified.\n");
        return nullptr;
    }
    if (!ptr_device->ptr_ipv6device) {
        DbgPrintf(DBG_ERROR, "Rt6Create: Route6 on %s but this is not IPv6 compatible\n", ptr_device->name);
        return nullptr;
    }
    if (flags & RTFLAG_CLONING) {
        if (RT6_ENTRY* same = rt(Rt6Find(RTFLAG_CLONING, IPAddr, ptr_device))) {
            Rt6IncRefCount(same);
            return same;
        }
    }
    if ((flags & RTFLAG_CLONING) && !make_room_for_prefix(ptr_device)) return nullptr;
    const bool neighbourRoute = !(flags & RTFLAG_LOCAL) && (flags & RTFLAG_HOST);
    if (neighbourRoute && !make_room_for_host_route()) return nullptr;
    if ((flags & RTFLAG_GATEWAY) && !(flags & RTFLAG_LOCAL) && !make_room_for_router()) return nullptr;
    auto* r = static_cast<RT6_ENTRY*>(mmAlloc(sizeof(RT6_ENTRY)));
    if (!r) {
        DbgPrintf(DBG_WARN, "Rt6Create: Error: OOM: failed to create route (alloc of %d bytes)\n",
                  static_cast<int>(sizeof(RT6_ENTRY)));
        NotifyLowResource();
        return nullptr;
    }
    mmZeroInit(r, sizeof *r);
    r->Flags = flags;
    r->IPAddr = IPAddr;
    r->IPMask = IPMask;
    r->NextHop = NextHop;
    r->ptr_device = ptr_device;
    r->RefCount = 2;   // the caller's and the table's
    r->dwTimeout = expiry(flags, ValidLifetime);
    r->NetworkAddr = IPv6And(IPAddr, IPMask);
    r->ProtMTU = ptr_device->mtu;
    bool atTail = false;
    if (flags & RTFLAG_LOCAL) {
        r->NextHop = IPAddr;
    } else if (flags & RTFLAG_HOST) {
        if (IPv6IsUnspecified(r->NextHop)) r->NextHop = IPAddr;
        r->hLLI6 = neighbour_for(r, mac_address, rt(Rt6FindDefaultRouter(r->NextHop, ptr_device)));
    } else if (flags & RTFLAG_GATEWAY) {
        r->hLLI6 = neighbour_for(r, mac_address, rt(Rt6Find(RTFLAG_HOST, r->NextHop, ptr_device)));
        atTail = true;
    }
    if ((flags & (RTFLAG_HOST | RTFLAG_GATEWAY)) && !(flags & RTFLAG_LOCAL) && !r->hLLI6) {
        ++OSSA_rt6stats.NoNeighbour;
        DbgPrintf(DBG_WARN, "Rt6Create: Error: Unable to create LLI6 for ROUTE6 0x%p\n", static_cast<void*>(r));
        mmFree(r);
        return nullptr;
    }
    r->InTable = 1;
    if (atTail) {
        OSSA_LIST_NODE* one = &r->links;
        one->p_next = one->p_prev = nullptr;
        list_cat(&gIPv6RoutingTable, &one);
    } else {
        list_add(&gIPv6RoutingTable, &r->links);
    }
    return r;
}

void* Rt6Find(uint32_t Flags, IP6N IPAddress, NETIF_DEVICE* ptr_device)
{
    RT6_ENTRY* r = head();
    for (; r; r = next(r)) {
        if (ptr_device && r->ptr_device != ptr_device) continue;
        if ((Flags & ~RTCALL_CLONE) && !(r->Flags & Flags & ~RTCALL_CLONE)) continue;
        if (covers(r, IPAddress)) break;
    }
    if (!r) return nullptr;
    if (r->Flags & RTFLAG_HOST) return r;
    if (r->Flags & RTFLAG_CLONING) {
        if (!(Flags & RTCALL_CLONE)) return r;
        const uint32_t f = (r->Flags & ~(RTFLAG_CLONING | RTFLAG_DYNAMIC | RTFLAG_STATIC)) | RTFLAG_HOST;
        RT6_ENTRY* clone = rt(Rt6Create(f, IPAddress, IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS, nullptr,
                                        r->ptr_device, INFINITE_LT));
        if (clone) --clone->RefCount;   // the clone is the table's; a lookup hands out no reference
        return clone;
    }
    if (r->Flags & RTFLAG_GATEWAY) {
        for (RT6_ENTRY* g = r; g; g = next(g))
            if (LLI6IsValid(g->hLLI6)) return g;
        RT6_ENTRY* pick = gRoundRobinDefaultRoute ? next(gRoundRobinDefaultRoute) : nullptr;
        if (!pick) pick = r;
        gRoundRobinDefaultRoute = pick;
        LLI6SetIncomplete(pick->hLLI6);
        return pick;
    }
    DbgPrintf(DBG_ERROR, "Rt6Find: Route6 0x%p has INVALID Flags 0x%x\n", static_cast<void*>(r),
              static_cast<unsigned>(r->Flags));
    return nullptr;
}

void* Rt6FindDefaultRouter(IP6N RouterAddress, NETIF_DEVICE* ptr_device)
{
    for (RT6_ENTRY* r = head(); r; r = next(r))
        if ((r->Flags & RTFLAG_GATEWAY) && (!ptr_device || r->ptr_device == ptr_device) &&
            IPv6CompareAddress(r->NextHop, RouterAddress))
            return r;
    return nullptr;
}

void Rt6Free(void* hRoute6)
{
    RT6_ENTRY* r = rt(hRoute6);
    if (!r) {
        DbgPrintf(DBG_ERROR, "Rt6Free: No Valid Routing Entry passed.\n");
        return;
    }
    if (--r->RefCount) return;
    // The table's reference is the last to go only through withdraw, which unlinks first.
    free_entry(r);
}

// A shared prefix stays in the table for its other owners. A local route has one owner, its
// address's binding or interface: it leaves with it, even while a socket or packet still holds
// it (they keep it usable until they let go), or the address would stay local after its removal.
void Rt6Release(void* hRoute6)
{
    RT6_ENTRY* r = rt(hRoute6);
    if (!r) return;
    if (r->InTable && (r->RefCount == 2 || (r->Flags & RTFLAG_LOCAL))) {
        --r->RefCount;
        withdraw(r);
        return;
    }
    Rt6Free(r);
}

void Rt6Withdraw(void* hRoute6)
{
    if (hRoute6) withdraw(rt(hRoute6));
}

void Rt6WithdrawAlone(void* hRoute6)
{
    if (hRoute6) withdraw(rt(hRoute6), false);
}

void Rt6WithdrawIF(NETIF_DEVICE* ptr_device)
{
    for (RT6_ENTRY* r = head(); r;) {
        if (r->ptr_device == ptr_device) {
            withdraw(r);
            r = head();   // the withdrawal may have taken its dependents along
        } else {
            r = next(r);
        }
    }
}

void Rt6IncRefCount(void* hRoute6)
{
    if (hRoute6) ++rt(hRoute6)->RefCount;
}

void* Rt6Modify(void* hRoute6, uint32_t flags, IP6N IPAddr, IP6N IPMask, IP6N NextHop, const uint8_t* mac_address,
                NETIF_DEVICE* ptr_device, uint32_t ValidLifetime)
{
    RT6_ENTRY* r = rt(hRoute6);
    if (!r) return nullptr;
    if (flags != r->Flags || !IPv6CompareAddress(NextHop, r->NextHop)) {
        withdraw(r);
        void* made = Rt6Create(flags, IPAddr, IPMask, NextHop, mac_address, ptr_device, ValidLifetime);
        if (made) --rt(made)->RefCount;   // like the route it replaces, the table's alone
        return made;
    }
    r->Flags = flags;
    r->IPAddr = IPAddr;
    r->IPMask = IPMask;
    r->NextHop = NextHop;
    r->ptr_device = ptr_device;
    r->dwTimeout = expiry(flags, ValidLifetime);
    r->NetworkAddr = IPv6And(IPAddr, IPMask);
    if (ptr_device) r->ProtMTU = ptr_device->mtu;
    return r;
}

void Rt6Update(void* hRoute, uint32_t RxPacketType, const uint8_t* mac_address, uint32_t Flags, uint32_t Lifetime)
{
    RT6_ENTRY* r = rt(hRoute);
    if (!r) return;
    if (RxPacketType == ND_ROUTER_ADVERT)
        r->dwTimeout = Lifetime == INFINITE_LT ? INFINITE_LT : llTimerGetTime(nullptr) + Lifetime;
    if (r->hLLI6) LLI6Update(r->hLLI6, mac_address, RxPacketType, Flags);
}

NETIF_DEVICE* Rt6GetIF(void* hRoute6) { return hRoute6 ? rt(hRoute6)->ptr_device : nullptr; }
void* Rt6GetLLI(void* hRoute6) { return hRoute6 ? rt(hRoute6)->hLLI6 : nullptr; }
uint32_t Rt6GetMTU(void* hRoute6) { return hRoute6 ? rt(hRoute6)->ProtMTU : 0; }
void Rt6GetNetworkAddr(void* hRoute6, IP6N* IPNet)
{
    *IPNet = IP6N{};
    if (hRoute6) *IPNet = rt(hRoute6)->NetworkAddr;
}
int Rt6IsLocalRoute(void* hRoute) { return hRoute && (rt(hRoute)->Flags & RTFLAG_LOCAL) ? 1 : 0; }
int Rt6IsDefaultRoute(void* hRoute6)
{
    return hRoute6 && Rt6FindDefaultRouter(rt(hRoute6)->NextHop, rt(hRoute6)->ptr_device) ? 1 : 0;
}

namespace {

// Once a second: expired prefixes and default routes go, and routes to dead neighbours that
// are not routers.
void Route6LifetimeMgmt()
{
    const uint32_t now = llTimerGetTime(nullptr);
    for (RT6_ENTRY* r = head(); r;) {
        const bool expired = (r->Flags & (RTFLAG_GATEWAY | RTFLAG_CLONING)) && r->dwTimeout != INFINITE_LT &&
                             r->dwTimeout < now;
        const bool dead = !(r->Flags & RTFLAG_LOCAL) && (r->Flags & (RTFLAG_HOST | RTFLAG_GATEWAY)) &&
                          !LLI6IsRouter(r->hLLI6) && LLI6IsDead(r->hLLI6);
        if (expired || dead) {
            ++(expired ? OSSA_rt6stats.Expired : OSSA_rt6stats.DeadNeighbour);
            withdraw(r);
            r = head();
        } else {
            r = next(r);
        }
    }
}

}  // namespace

void Route6Msg(uint32_t Msg)
{
    switch (Msg) {
    case MSG_EXEC_SYSTEM_INIT:
        hRoute6Timer = TimerNew(Route6Msg, 2, MSG_ROUTE6_TIMER);
        break;
    case MSG_EXEC_SYSTEM_SHUTDOWN:
        if (hRoute6Timer) TimerFree(hRoute6Timer);
        hRoute6Timer = nullptr;
        break;
    case MSG_ROUTE6_TIMER:
        Route6LifetimeMgmt();
        break;
    default:
        break;
    }
}

RT6_ENTRY* Rt6GetTable(void)
{
    llEnter();
    OSSA_LIST_NODE* copy =
        gIPv6RoutingTable ? list_replicate(gIPv6RoutingTable, static_cast<int>(sizeof(RT6_ENTRY)),
                                           [](int size) { return mmAlloc(static_cast<uint32_t>(size)); }, mmFree)
                          : nullptr;
    llExit();
    return rt(copy);
}

void Rt6CleanTable(RT6_ENTRY* ptr_list)
{
    llEnter();
    list_clean(ptr_list ? &ptr_list->links : nullptr, mmFree);
    llExit();
}
