// IPv6 address bindings: creation with the binding's routes, release, and the lookups.
#include "ossa/stack/bind6/bind6.h"

#include "ossa/hal/lltimer.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/route6/route6.h"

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

}  // namespace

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
    }
    return b;
}

void Bind6Free(void* hBind6)
{
    auto* b = static_cast<BIND6_ENTRY*>(hBind6);
    if (!b) return;
    Rt6Release(b->hRtNet);
    Rt6Release(b->hRtHost);
    list_remove_node((b->flags & BIND6_TENTATIVE) ? &gBind6DADList : &gBind6List, &b->links);
    mmFree(b);
}

void* Bind6FindByHost(NETIF_DEVICE* ptr_device, IP6N IPHost) { return by_host(&gBind6List, ptr_device, IPHost); }
void* Bind6FindByNet(NETIF_DEVICE* ptr_device, IP6N IPNet) { return by_net(&gBind6List, ptr_device, IPNet); }
void* Bind6FindByIF(NETIF_DEVICE* ptr_device)
{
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
