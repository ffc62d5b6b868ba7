// IPv6 address bindings: creation with the binding's routes and solicited-node group,
// duplicate-address detection, lifetimes, release, the lookups and the console's copy.
#include "ossa/stack/bind6/bind6.h"

#include <cstring>

#include "ossa/hal/lltimer.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/icmpv6/icmpv6.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/mld/mld.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/route6/route6.h"

BIND6STATS OSSA_bind6stats;

namespace {

constexpr uint16_t kDadProbes = 2;

OSSA_LIST_NODE* gBind6List;      // established bindings, in the order they became usable
OSSA_LIST_NODE* gBind6DADList;   // tentative bindings

BIND6_ENTRY* bind(OSSA_LIST_NODE* n) { return static_cast<BIND6_ENTRY*>(static_cast<void*>(n)); }

template <typename Match>
BIND6_ENTRY* find_in(OSSA_LIST_NODE** list, NETIF_DEVICE* dev, Match match)
{
    for (OSSA_LIST_NODE* n = list_get_head(list); n; n = list_get_next(n)) {
        BIND6_ENTRY* b = bind(n);
        if ((!dev || b->ptr_device == dev) && match(b)) return b;
    }
    return nullptr;
}

BIND6_ENTRY* by_host(OSSA_LIST_NODE** list, NETIF_DEVICE* dev, IP6N a)
{
    return find_in(list, dev, [&](BIND6_ENTRY* b) { return IPv6CompareAddress(b->IPHost, a) != 0; });
}
BIND6_ENTRY* by_net(OSSA_LIST_NODE** list, NETIF_DEVICE* dev, IP6N net)
{
    return find_in(list, dev, [&](BIND6_ENTRY* b) { return IPv6CompareAddress(b->IPNet, net) != 0; });
}

uint32_t absolute(uint32_t lifetime) { return lifetime == INFINITE_LT ? INFINITE_LT : llTimerGetTime(nullptr) + lifetime; }

void* hBind6LifetimeTimer;
void* hBind6DADTimer;

// A finished detection the interface's callback hears of once the pass is over.
struct DadReport {
    IPV6_DAD_STATUS cb;
    IP6N address;
    int index;
};
// Reports one pass collects at most; a pass that fills them ends early and the next goes on.
constexpr int kPassReports = 4;

void report(const DadReport& r, int status)
{
    llExit();
    r.cb(r.address, r.index, status);
    llEnter();
}

// One half-second pass over the detection list: probe, wait out the retransmission time after
// the last probe, then establish. True while bindings remain under detection.
bool Bind6RunDAD()
{
    DadReport done[kPassReports];
    int nDone = 0;
    OSSA_LIST_NODE* n = list_get_head(&gBind6DADList);
    while (n && nDone < kPassReports) {
        BIND6_ENTRY* b = bind(n);
        n = list_get_next(n);
        const IPV6_DEV_RECORD* rec = b->ptr_device->ptr_ipv6device;
        if (!rec) {
            // Its interface stopped IPv6 under it: no address to establish.
            DbgPrintf(DBG_ERROR, "Bind6RunDAD: Error: Executing DAD on interface %s with no IPv6 record",
                      b->ptr_device->name);
            Bind6Free(b);
            continue;
        }
        if (b->NumProbes > 0) {
            ICMPv6SendNS(b->ptr_device, IPv6SolicitedNode(b->IPHost), IPV6_UNSPECIFIED_ADDRESS, b->IPHost);
            if (--b->NumProbes == 0) b->WaitTicks = static_cast<uint16_t>(rec->RetransTimer ? 2 * rec->RetransTimer : 1);
            continue;
        }
        if (b->WaitTicks > 1) {
            --b->WaitTicks;
            continue;
        }
        b->WaitTicks = 0;
        b->flags &= ~BIND6_TENTATIVE;
        ++OSSA_icmp6stats.DADSuccess;
        list_remove_node(&gBind6DADList, &b->links);
        OSSA_LIST_NODE* one = &b->links;
        one->p_next = one->p_prev = nullptr;
        list_cat(&gBind6List, &one);
        if (rec->DADStatus) done[nDone++] = {rec->DADStatus, b->IPHost, static_cast<int>(b->ptr_device->index)};
    }
    for (int i = 0; i < nDone; ++i) report(done[i], 1);
    return list_get_head(&gBind6DADList) != nullptr;
}

// Once a second: deprecate what passed its preferred lifetime, free what passed its valid one.
void Bind6LifetimeCheck()
{
    const uint32_t now = llTimerGetTime(nullptr);
    OSSA_LIST_NODE* n = list_get_head(&gBind6List);
    while (n) {
        BIND6_ENTRY* b = bind(n);
        n = list_get_next(n);
        if (b->ValidLifetime == INFINITE_LT && b->PreferredLifetime == INFINITE_LT) continue;
        if (b->PreferredLifetime != INFINITE_LT && b->PreferredLifetime < now) {
            b->PreferredLifetime = 0;
            b->flags = BIND6_DEPRECATED;
        }
        if (b->ValidLifetime != INFINITE_LT && b->ValidLifetime < now) Bind6Free(b);
    }
}

void* table_alloc(int size) { return mmAlloc(static_cast<uint32_t>(size)); }

// Takes the binding down: its routes, the sockets bound to its address, the record. With
// `joined`, also its own use of the solicited-node group, which each binding joins once when it
// is made (other users of the group keep it, counted by the group's record).
void release(BIND6_ENTRY* b, bool joined)
{
    Rt6Release(b->hRtNet);
    Rt6Release(b->hRtHost);
    Sock6CleanPcb(SOCKPROT_TCP, b->IPHost);
    Sock6CleanPcb(SOCKPROT_UDP, b->IPHost);
    Sock6CleanPcb(SOCKPROT_RAW, b->IPHost);
    NETIF_DEVICE* dev = b->ptr_device;
    const IP6N group = IPv6SolicitedNode(b->IPHost);
    list_remove_node((b->flags & BIND6_TENTATIVE) ? &gBind6DADList : &gBind6List, &b->links);
    mmFree(b);
    if (joined) MLDLeaveGroup(dev, group);
}

// Whether b is an address formed from an advertisement on dev.
bool formed_on(const BIND6_ENTRY* b, const NETIF_DEVICE* dev) { return b->ptr_device == dev && b->Autoconf; }

// Room for one more address formed from an advertisement on the interface: the oldest such
// address that no socket uses goes. Established addresses are older than tentative ones; the
// established list runs oldest first, the detection list newest first. A tentative address
// has no sockets.
bool make_room_for_autoconf(NETIF_DEVICE* dev)
{
    uint32_t formed = 0;
    BIND6_ENTRY* oldest = nullptr;
    for (OSSA_LIST_NODE* n = list_get_head(&gBind6List); n; n = list_get_next(n)) {
        BIND6_ENTRY* b = bind(n);
        if (!formed_on(b, dev)) continue;
        ++formed;
        if (!oldest && !Sock6PcbAddressInUse(b->IPHost)) oldest = b;
    }
    BIND6_ENTRY* oldestTentative = nullptr;
    for (OSSA_LIST_NODE* n = list_get_head(&gBind6DADList); n; n = list_get_next(n)) {
        if (!formed_on(bind(n), dev)) continue;
        ++formed;
        oldestTentative = bind(n);
    }
    if (formed < BIND6_MAX_AUTOCONF) return true;
    if (!oldest) oldest = oldestTentative;
    if (!oldest) {
        ++OSSA_bind6stats.AutoconfLimit;
        DbgPrintf(DBG_WARN, "Bind6New: limit of addresses formed from advertisements reached\n");
        return false;
    }
    ++OSSA_bind6stats.AutoconfEvicted;
    Bind6Free(oldest);
    return true;
}

}  // namespace

void Bind6Msg(uint32_t Msg)
{
    switch (Msg) {
    case MSG_EXEC_SYSTEM_INIT:
        hBind6LifetimeTimer = TimerNew(Bind6Msg, 2, MSG_BIND6_TIMER);
        break;
    case MSG_EXEC_SYSTEM_SHUTDOWN:
        if (hBind6LifetimeTimer) TimerFree(hBind6LifetimeTimer);
        if (hBind6DADTimer) TimerFree(hBind6DADTimer);
        hBind6LifetimeTimer = hBind6DADTimer = nullptr;
        break;
    case MSG_BIND6_TIMER:
        Bind6LifetimeCheck();
        break;
    case MSG_BIND6_DAD_TIMER_START:
        if (!hBind6DADTimer) hBind6DADTimer = TimerNew(Bind6Msg, 1, MSG_BIND6_DAD_TIMER);
        break;
    case MSG_BIND6_DAD_TIMER:
        if (!Bind6RunDAD() && hBind6DADTimer) {
            TimerFree(hBind6DADTimer);
            hBind6DADTimer = nullptr;
        }
        break;
    default:
        break;
    }
}

void* Bind6New(NETIF_DEVICE* ptr_device, IP6N IPHost, IP6N IPMask, uint32_t ValidLifetime,
               uint32_t PreferredLifetime, int IsAnycast)
{
    if (!ptr_device) {
        DbgPrintf(DBG_ERROR, "Bind6New: Illegal Device Handle");
        return nullptr;
    }
    if (IPv6IsMulticast(IPHost)) return nullptr;
    const IP6N net = IPv6And(IPHost, IPMask);
    // A peer's advertisement can ask for either: a warning, never a stop.
    if (by_host(&gBind6List, ptr_device, IPHost)) {
        DbgPrintf(DBG_WARN, "Bind6New: Duplicate Host Binding Detected");
        return nullptr;
    }
    if (by_net(&gBind6List, ptr_device, net)) {
        DbgPrintf(DBG_WARN, "Bind6New: Duplicate Net Binding Detected");
        return nullptr;
    }
    if (BIND6_ENTRY* b = by_host(&gBind6DADList, ptr_device, IPHost)) return b;
    if (BIND6_ENTRY* b = by_net(&gBind6DADList, ptr_device, net)) return b;
    auto* b = static_cast<BIND6_ENTRY*>(mmAlloc(sizeof(BIND6_ENTRY)));
    if (!b) {
        DbgPrintf(DBG_WARN, "Bind6New: Error: OOM: failed to create binding (alloc of %d bytes)",
                  static_cast<int>(sizeof(BIND6_ENTRY)));
        NotifyLowResource();
        return nullptr;
    }
    mmZeroInit(b, sizeof *b);
    b->ptr_device = ptr_device;
    b->IPHost = IPHost;
    b->IPMask = IPMask;
    b->IPNet = net;
    b->NumProbes = kDadProbes;
    b->ValidLifetime = absolute(ValidLifetime);
    b->PreferredLifetime = absolute(PreferredLifetime);
    b->hRtNet = Rt6Create(RTFLAG_CLONING, net, IPMask, IPV6_UNSPECIFIED_ADDRESS, nullptr, ptr_device, ValidLifetime);
    if (!b->hRtNet) {
        DbgPrintf(DBG_WARN, "Bind6New: Error: failed to create network route.\n");
        mmFree(b);
        return nullptr;
    }
    b->hRtHost = Rt6Create(RTFLAG_HOST | RTFLAG_LOCAL, IPHost, IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS, nullptr,
                           ptr_device, ValidLifetime);
    if (!b->hRtHost) {
        DbgPrintf(DBG_WARN, "Bind6New: Error: failed to create host route.\n");
        Rt6Release(b->hRtNet);
        mmFree(b);
        return nullptr;
    }
    if (IsAnycast) {
        b->flags = BIND6_ANYCAST;
        OSSA_LIST_NODE* one = &b->links;
        one->p_next = one->p_prev = nullptr;
        list_cat(&gBind6List, &one);
    } else {
        b->flags = BIND6_TENTATIVE;
        list_add(&gBind6DADList, &b->links);
        Bind6Msg(MSG_BIND6_DAD_TIMER_START);
    }
    if (MLDJoinGroup(ptr_device, IPv6SolicitedNode(IPHost)) < 0) {
        DbgPrintf(DBG_ERROR, "Bind6New: Unable to JOIN the Solicited Node Multicast Group\n");
        release(b, false);
        return nullptr;
    }
    return b;
}

void* Bind6NewAutoconf(NETIF_DEVICE* ptr_device, IP6N IPHost, IP6N IPMask, uint32_t ValidLifetime,
                       uint32_t PreferredLifetime)
{
    // An address or network Bind6New answers without a new binding costs no other its place.
    const IP6N net = IPv6And(IPHost, IPMask);
    const bool known = ptr_device && (by_host(&gBind6List, ptr_device, IPHost) || by_net(&gBind6List, ptr_device, net) ||
                                      by_host(&gBind6DADList, ptr_device, IPHost) ||
                                      by_net(&gBind6DADList, ptr_device, net));
    if (!known && ptr_device && !make_room_for_autoconf(ptr_device)) return nullptr;
    auto* b = static_cast<BIND6_ENTRY*>(Bind6New(ptr_device, IPHost, IPMask, ValidLifetime, PreferredLifetime, 0));
    if (b && !known) b->Autoconf = 1;
    return b;
}

void Bind6Free(void* hBind6)
{
    if (hBind6) release(static_cast<BIND6_ENTRY*>(hBind6), true);
}

int Bind6DADCheck(NETIF_DEVICE* ptr_device, IP6N TargetAddress)
{
    BIND6_ENTRY* b = by_host(&gBind6DADList, ptr_device, TargetAddress);
    if (!b) return 0;
    Bind6Free(b);
    const IPV6_DEV_RECORD* rec = ptr_device->ptr_ipv6device;
    if (!rec) {
        DbgPrintf(DBG_ERROR, "Bind6DADCheck: Error: Executing DAD on interface %s with no IPv6 record",
                  ptr_device->name);
        return -1;
    }
    ++OSSA_icmp6stats.DADFailures;
    if (rec->DADStatus) report({rec->DADStatus, TargetAddress, static_cast<int>(ptr_device->index)}, 0);
    return -1;
}

int Bind6GetGlobalAddress(NETIF_DEVICE* ptr_device, IP6N IPNetworkAddr, IP6N* IPAddress)
{
    if (!ptr_device || !IPAddress) return -1;
    *IPAddress = IPV6_UNSPECIFIED_ADDRESS;
    const BIND6_ENTRY* b = find_in(&gBind6List, ptr_device, [&](BIND6_ENTRY* e) {
        return !IPv6IsLinkLocal(e->IPHost) && !(e->flags & BIND6_DEPRECATED) &&
               (IPv6IsUnspecified(IPNetworkAddr) || IPv6CompareAddress(IPv6And(IPNetworkAddr, e->IPMask), e->IPNet));
    });
    if (!b) return -1;
    *IPAddress = b->IPHost;
    return 0;
}

int Bind6GetLinkLocalAddress(NETIF_DEVICE* ptr_device, IP6N* IPAddress)
{
    if (!ptr_device || !IPAddress) return -1;
    *IPAddress = IPV6_UNSPECIFIED_ADDRESS;
    const BIND6_ENTRY* b = find_in(&gBind6List, ptr_device, [](BIND6_ENTRY* e) { return IPv6IsLinkLocal(e->IPHost) != 0; });
    if (!b) return -1;
    *IPAddress = b->IPHost;
    return 0;
}

uint32_t Bind6GetLifetime(void* hBind6) { return hBind6 ? static_cast<BIND6_ENTRY*>(hBind6)->ValidLifetime : 0; }
void Bind6SetLifetime(void* hBind6, uint32_t Lifetime)
{
    if (hBind6) static_cast<BIND6_ENTRY*>(hBind6)->ValidLifetime = Lifetime;
}

BIND6_ENTRY* Bind6GetTable(void)
{
    llEnter();
    OSSA_LIST_NODE* copy = gBind6List ? list_replicate(gBind6List, sizeof(BIND6_ENTRY), table_alloc, mmFree) : nullptr;
    llExit();
    return bind(copy);
}

void Bind6CleanTable(BIND6_ENTRY* ptr_list)
{
    llEnter();
    list_clean(ptr_list ? &ptr_list->links : nullptr, mmFree);
    llExit();
}

void* Bind6FindByHost(NETIF_DEVICE* ptr_device, IP6N IPHost) { return by_host(&gBind6List, ptr_device, IPHost); }
void* Bind6FindByNet(NETIF_DEVICE* ptr_device, IP6N IPNet) { return by_net(&gBind6List, ptr_device, IPNet); }
// Unlike the look-ups by address, no interface here means no binding: "the address of this
// interface" has no answer without one.
void* Bind6FindByIF(NETIF_DEVICE* ptr_device)
{
    if (!ptr_device) return nullptr;
    return find_in(&gBind6List, ptr_device, [](BIND6_ENTRY*) { return true; });
}
void* Bind6FindTentativeByIF(NETIF_DEVICE* ptr_device)
{
    return find_in(&gBind6DADList, ptr_device, [](BIND6_ENTRY*) { return true; });
}
IP6N Bind6IF2IPHost(NETIF_DEVICE* ptr_device)
{
    auto* b = static_cast<BIND6_ENTRY*>(Bind6FindByIF(ptr_device));
    return b ? b->IPHost : IPV6_UNSPECIFIED_ADDRESS;
}
NETIF_DEVICE* Bind6GetInterfaceHandle(void* hBind6) { return hBind6 ? static_cast<BIND6_ENTRY*>(hBind6)->ptr_device : nullptr; }
