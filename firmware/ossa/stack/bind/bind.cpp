// IPv4 address bindings (see bind.h).
#include "ossa/stack/bind/bind.h"

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/lli/lli.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr uint32_t kHostMask = 0xFFFFFFFF;

BIND* pbindFirst;

BIND* bind(void* h) { return static_cast<BIND*>(h); }
bool no_arp(void* hIF) { return static_cast<NETIF_DEVICE*>(hIF)->type == NETIF_TYPE_NOARP; }

template <typename Match>
BIND* first(Match match)
{
    for (BIND* b = pbindFirst; b; b = b->pNext)
        if (match(*b)) return b;
    return nullptr;
}

void remove_route(void*& hRt)
{
    if (!hRt) return;
    RtRemove(hRt, RTCALL_REPORT, RT_FAIL_CONFIG);
    RtDeRef(hRt);
    hRt = nullptr;
}

}  // namespace

void* BindNew(void* hIF, uint32_t IPHost, uint32_t IPMask)
{
    if (!hIF) {
        DbgPrintf(DBG_ERROR, "BindNew: Illegal Device Handle");
        return nullptr;
    }
    if (!RtMaskContiguous(IPMask)) {
        DbgPrintf(DBG_WARN, "BindNew: Mask not contiguous");
        return nullptr;
    }
    const uint32_t IPNet = IPMask == kHostMask ? kHostMask : IPHost & IPMask;
    BIND* clash = bind(BindFindByHost(nullptr, IPHost));
    if (!clash && IPNet != kHostMask) clash = bind(BindFindByNet(nullptr, IPNet));
    if (clash && !no_arp(hIF) && !no_arp(clash->hIF)) {
        DbgPrintf(DBG_WARN, "BindNew: Duplicate bindings ignored");
        return nullptr;
    }
    auto* b = static_cast<BIND*>(mmAlloc(sizeof(BIND)));
    if (!b) {
        DbgPrintf(DBG_WARN, "BindNew: OOM");
        NotifyLowResource();
        return nullptr;
    }
    *b = {};
    b->Type = HTYPE_BIND;
    b->hIF = hIF;
    b->IPHost = IPHost;
    b->IPNet = IPNet;
    b->IPMask = IPMask;
    b->hRtHost = RtCreate(RTCALL_REPORT, RTFLAG_HOST | RTFLAG_LOCAL, IPHost, kHostMask, hIF, 0, nullptr);
    if (IPNet != kHostMask && !no_arp(hIF))
        b->hRtNet = RtCreate(RTCALL_REPORT, RTFLAG_CLONING, IPNet, IPMask, hIF, 0, nullptr);
    b->pNext = pbindFirst;
    pbindFirst = b;
    if (static_cast<NETIF_DEVICE*>(hIF)->type == NETIF_TYPE_ETHERNET && IPHost != IPN_ANY && IPHost != IPN_BROADCAST)
        LLIGenArpPacket(hIF, IPHost);
    return b;
}

void BindFree(void* hBind)
{
    BIND* b = bind(hBind);
    b->Type = 0;
    for (BIND** at = &pbindFirst; *at; at = &(*at)->pNext) {
        if (*at == b) {
            *at = b->pNext;
            break;
        }
    }
    remove_route(b->hRtHost);
    remove_route(b->hRtNet);
    mmFree(b);
}

void* BindFindByHost(void* hIF, uint32_t IP)
{
    return first([&](const BIND& b) { return b.IPHost == IP && (!hIF || b.hIF == hIF); });
}

void* BindFindByNet(void* hIF, uint32_t IP)
{
    return first([&](const BIND& b) { return (IP & b.IPMask) == b.IPNet && (!hIF || b.hIF == hIF); });
}

void* BindFindByIF(void* hIF)
{
    return first([&](const BIND& b) { return !hIF || b.hIF == hIF; });
}

void* BindGetFirst(void) { return pbindFirst; }

void BindGetIP(void* hBind, uint32_t* pIPHost, uint32_t* pIPNet, uint32_t* pIPMask)
{
    const BIND* b = bind(hBind);
    if (pIPHost) *pIPHost = b->IPHost;
    if (pIPNet) *pIPNet = b->IPNet;
    if (pIPMask) *pIPMask = b->IPMask;
}

void* BindIPHost2IF(uint32_t IP)
{
    BIND* b = bind(BindFindByHost(nullptr, IP));
    return b ? b->hIF : nullptr;
}

uint32_t BindIF2IPHost(void* hIF)
{
    BIND* b = bind(BindFindByIF(hIF));
    return b ? b->IPHost : 0;
}

uint32_t BindIFNet2IPHost(void* hIF, uint32_t IP)
{
    BIND* b = bind(BindFindByNet(hIF, IP));
    return b ? b->IPHost : 0;
}

void* BindGetIFByDBCast(uint32_t IP)
{
    BIND* b = bind(BindFindByNet(nullptr, IP));
    if (b && b->IPMask != kHostMask && (IP | b->IPMask) == kHostMask) return b->hIF;
    return nullptr;
}

void* BindGetIF(void* hBind) { return bind(hBind)->hIF; }
void* BindGetNext(void* hBind) { return bind(hBind)->pNext; }
