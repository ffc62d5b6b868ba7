// The IPv4 route table (see route.h): creation with its checks, longest-match lookup with
// cloning, redirects, removal, failure, the expiry list and its timer, flush and walks.
#include "ossa/stack/route/route.h"

#include "ossa/hal/lltimer.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/lli/lli.h"
#include "ossa/stack/node/node.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/rtc/rtc.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr uint32_t kPermanent = 0xFFFF;
constexpr uint32_t kRoutePeriod = 23;   // half-seconds
constexpr uint32_t kHostMask = 0xFFFFFFFF;

RT* prtFirstExp;
uint32_t _RtNoTimer;
void* hTimer;

RT* rt(void* h) { return static_cast<RT*>(h); }

uint32_t leading_ones(uint32_t mask)
{
    uint32_t host = ~HNC32(mask);
    return host ? static_cast<uint32_t>(__builtin_clz(host)) : 32;
}

void report(uint32_t msg, const RT* r) { RTCReport(msg, r->IPAddr, r->IPMask); }

RT* RtNew()
{
    auto* r = static_cast<RT*>(mmAlloc(sizeof(RT)));
    if (!r) {
        DbgPrintf(DBG_WARN, "RtNew: OOM");
        NotifyLowResource();
        return nullptr;
    }
    *r = {};
    r->Type = HTYPE_RT;
    r->RefCount = 1;
    r->ProtMTU = _ipcfg.RtDefaultMTU;
    return r;
}

// Leaf order: longer masks first, then higher addresses, then higher flags; a new route goes
// behind the routes that compare equal to it.
bool goes_before(const RT* a, const RT* b)
{
    if (a->MaskBits != b->MaskBits) return a->MaskBits > b->MaskBits;
    if (a->IPAddr != b->IPAddr) return a->IPAddr > b->IPAddr;
    return a->Flags > b->Flags;
}

bool _RtNodeInsert(RT* r)
{
    if (r->hNode) return true;
    void* leaf = NodeAdd(r->IPAddr, r->IPMask, r->MaskBits);
    if (!leaf) return false;
    RT** at = reinterpret_cast<RT**>(&static_cast<NODE*>(leaf)->hRt);
    while (*at && !goes_before(r, *at)) at = &(*at)->pNext;
    r->pNext = *at;
    *at = r;
    r->hNode = leaf;
    return true;
}

void _RtNodeRemove(RT* r)
{
    if (!r->hNode) return;
    for (RT** at = reinterpret_cast<RT**>(&static_cast<NODE*>(r->hNode)->hRt); *at; at = &(*at)->pNext) {
        if (*at == r) {
            *at = r->pNext;
            break;
        }
    }
    NodeDeRef(r->hNode);
    r->hNode = nullptr;
    r->pNext = nullptr;
}

void _RtExpListRemove(RT* r)
{
    r->dwTimeout = 0;
    for (RT** at = &prtFirstExp; *at; at = &(*at)->pNextExp) {
        if (*at == r) {
            *at = r->pNextExp;
            r->pNextExp = nullptr;
            return;
        }
    }
}

void _RtExpListInsert(RT* r, uint32_t dwExp)
{
    if (dwExp == 0) {
        _RtExpListRemove(r);
        return;
    }
    if (r->dwTimeout) _RtExpListRemove(r);
    r->dwTimeout = dwExp;
    RT** at = &prtFirstExp;
    while (*at && (*at)->dwTimeout < dwExp) at = &(*at)->pNextExp;
    r->pNextExp = *at;
    *at = r;
}

void RtFree(RT* r)
{
    r->Type = 0;
    if (r->hLLI) LLIFree(r->hLLI);
    _RtExpListRemove(r);
    _RtNodeRemove(r);
    mmFree(r);
}

// Tells the IPv4 layer's cache and the sockets that the route left the table.
void tell_holders(RT* r)
{
    IPRtChange(r);
    SockPcbRtChange(r);
}

bool refused(uint32_t F, uint32_t IPAddr, uint32_t IPMask, void* hIF, uint32_t IPGate, const uint8_t* pMacAddr)
{
    // A mask with holes would share its leaf key with routes it does not cover.
    if (!(F & RTFLAG_HOST) && !RtMaskContiguous(IPMask)) return true;
    if ((F & RTFLAG_PROXYPUB) && (!(F & RTFLAG_HOST) || !pMacAddr)) return true;
    if ((F & RTFLAG_HOST) && (F & RTFLAG_CLONING)) return true;
    if ((F & RTFLAG_HOST) && (F & RTFLAG_DYNAMIC) && !(F & RTFLAG_GATEWAY)) return true;
    if (F & RTFLAG_GATEWAY)
        return (F & RTFLAG_CLONING) || IPGate == 0 || IPGate == IPAddr || !BindFindByNet(nullptr, IPGate);
    return !hIF;
}

// Whether a matching route passes the call's filter (only the first of direct, proxy and
// published acts).
bool passes(uint32_t call, const RT* r)
{
    if (call & RTCALL_DIRECT)
        return !(r->Flags & RTFLAG_GATEWAY) &&
               ((r->Flags & RTFLAG_HOST) || ((r->Flags & RTFLAG_CLONING) && (call & RTCALL_CLONE)));
    if (call & RTCALL_PROXY) return r->Flags & RTFLAG_PROXY;
    return r->Flags & RTFLAG_PROXYPUB;
}

bool is_end_leaf(void* leaf) { return static_cast<NODE*>(leaf)->Flags & (NODEFLAG_LEFTEND | NODEFLAG_RIGHTEND); }

RT* first_route_from(void* leaf)
{
    for (; leaf; leaf = NodeWalk(leaf))
        if (void* r = NodeGetRt(leaf)) return rt(r);
    return nullptr;
}

// A route leaving the table by expiry also gives back the table's reference when it holds one
// (the routes made by redirects are static and expire); the caller gives back the list's.
void give_back_static(RT* r)
{
    if (!(r->Flags & RTFLAG_STATIC)) return;
    r->Flags &= ~RTFLAG_STATIC;
    RtDeRef(r);
}

// Host routes of one kind (flag) are bounded: at the bound the oldest on the expiry list that
// passes `may_go` leaves the table as RtRemove takes it. False when none may go.
bool make_room(uint32_t flag, uint32_t bound, bool (*may_go)(const RT*))
{
    uint32_t count = 0;
    RT* oldest = nullptr;
    for (RT* r = prtFirstExp; r; r = r->pNextExp) {
        if (!(r->Flags & flag)) continue;
        ++count;
        // The list is in time order and a new entry goes before those of its time: the oldest
        // is the last of the earliest time.
        if (may_go(r) && (!oldest || r->dwTimeout == oldest->dwTimeout)) oldest = r;
    }
    if (count < bound) return true;
    if (!oldest) return false;
    ExecHRef(oldest);
    RtRemove(oldest, RTCALL_REPORT, 0);
    RtDeRef(oldest);
    return true;
}

bool any_route(const RT*) { return true; }
// Idle: held by the expiry list alone (no socket, packet, cache or caller holds it).
bool idle_route(const RT* r) { return r->RefCount == 1; }

void RtTimeoutCheck()
{
    if (_RtNoTimer) return;
    const uint32_t now = llTimerGetTime(nullptr);
    while (prtFirstExp && prtFirstExp->dwTimeout <= now) {
        RT* r = prtFirstExp;
        prtFirstExp = r->pNextExp;
        r->pNextExp = nullptr;
        r->dwTimeout = 0;
        if ((r->Flags & RTFLAG_CLONED) && r->hLLI) {
            uint32_t valid = LLIGetValidTime(r->hLLI);
            if (valid > now) {
                _RtExpListInsert(r, valid);
                continue;
            }
        }
        r->Flags |= RTFLAG_EXPIRED;
        _RtNodeRemove(r);
        report(RTCMSG_EXPIRED, r);
        tell_holders(r);
        give_back_static(r);
        RtDeRef(r);
    }
}

void RtFlush()
{
    while (RT* r = prtFirstExp) {
        prtFirstExp = r->pNextExp;
        r->pNextExp = nullptr;
        r->Flags |= RTFLAG_EXPIRED;
        r->dwTimeout = 0;
        _RtNodeRemove(r);
        give_back_static(r);
        RtDeRef(r);
    }
    for (bool found = true; found;) {
        found = false;
        for (RT* r = first_route_from(NodeWalk(nullptr)); r; r = r->pNext ? r->pNext : first_route_from(NodeWalk(r->hNode))) {
            if (r->Flags & RTFLAG_STATIC) {
                r->Flags &= ~RTFLAG_STATIC;
                _RtNodeRemove(r);
                RtDeRef(r);
                found = true;
                break;
            }
        }
    }
}

}  // namespace

void* RtCreate(uint32_t CallFlags, uint32_t Flags, uint32_t IPAddr, uint32_t IPMask, void* hIF, uint32_t IPGate,
               const uint8_t* pMacAddr)
{
    const uint32_t F = (Flags | RTFLAG_UP) & ~(RTFLAG_EXPIRED | RTFLAG_MODIFIED);
    if (refused(F, IPAddr, IPMask, hIF, IPGate, pMacAddr)) return nullptr;
    if ((F & RTFLAG_CLONED) && !make_room(RTFLAG_CLONED, RT_MAX_CLONED, idle_route)) return nullptr;
    RT* r = RtNew();
    if (!r) return nullptr;
    r->hIF = hIF;
    r->Flags = F;
    r->IPAddr = IPAddr;
    r->IPMask = IPMask;
    r->IPGate = IPGate;
    if (hIF) r->ProtMTU = static_cast<NETIF_DEVICE*>(hIF)->mtu;
    if (F & RTFLAG_HOST) {
        r->IPMask = kHostMask;
        r->MaskBits = 32;
        const bool arp_link = !hIF || static_cast<NETIF_DEVICE*>(hIF)->type == NETIF_TYPE_ETHERNET;
        if (arp_link && (pMacAddr || !(F & (RTFLAG_GATEWAY | RTFLAG_LOCAL)))) {
            r->hLLI = LLINew(r, pMacAddr);
            if (!r->hLLI) {
                RtFree(r);
                return nullptr;
            }
        }
    } else {
        r->MaskBits = leading_ones(IPMask);
    }
    if (!_RtNodeInsert(r)) {
        RtFree(r);
        return nullptr;
    }
    if (F & RTFLAG_STATIC) ExecHRef(r);
    if (CallFlags & RTCALL_REPORT) report(RTCMSG_NEW, r);
    return r;
}

void* RtFind(uint32_t wCallFlags, uint32_t IP)
{
    if (!pRoot) return nullptr;   // the stack is down: no tree, no route
    const bool filtered = wCallFlags & (RTCALL_DIRECT | RTCALL_PROXY | RTCALL_PROXYPUB);
    void* leaf = NodeFind(IP, nullptr);
    RT* found = nullptr;
    for (;;) {
        bool matched = false, go_on = false;
        for (RT* r = rt(NodeGetRt(leaf)); r && !found; r = r->pNext) {
            if ((IP & r->IPMask) != (r->IPAddr & r->IPMask)) continue;
            matched = true;
            if (!filtered) {
                found = r;
            } else {
                if ((r->IPAddr & r->IPMask) != 0) go_on = true;
                if (passes(wCallFlags, r)) found = r;
            }
        }
        // A leaf whose widest mask outlived its route holds no match at all: the less
        // specific leaves still serve the address. The end leaves end every search.
        if (found || is_end_leaf(leaf) || (matched && !go_on)) break;
        leaf = NodeFind(IP, leaf);
    }
    if (found) ExecHRef(found);
    NodeDeRef(leaf);
    if (found && (found->Flags & RTFLAG_CLONING) && (wCallFlags & RTCALL_CLONE)) {
        RT* cloning = found;
        const uint32_t flags =
            (cloning->Flags & ~(RTFLAG_CLONING | RTFLAG_DYNAMIC | RTFLAG_STATIC)) | RTFLAG_HOST | RTFLAG_CLONED;
        found = rt(RtCreate(wCallFlags, flags, IP, kHostMask, cloning->hIF, cloning->IPGate, nullptr));
        if (!found)
            DbgPrintf(DBG_WARN, "RtFind: Clone creation failed!");
        else
            RtSetTimeout(found, _ipcfg.RtCloneTimeout);
        RtDeRef(cloning);
    }
    if (!found && (wCallFlags & RTCALL_REPORT)) RTCReport(RTCMSG_MISS, IP, kHostMask);
    return found;
}

void RtRedirect(uint32_t IPHost, uint32_t IPGate)
{
    if (IPGate == 0 || IPGate == IPHost || !BindFindByNet(nullptr, IPGate)) return;
    RT* r = rt(RtFind(0, IPHost));
    if (r && (r->Flags & RTFLAG_HOST) && (r->Flags & RTFLAG_GATEWAY)) {
        r->Flags |= RTFLAG_MODIFIED;
        r->IPGate = IPGate;
        if (r->Flags & RTFLAG_DYNAMIC) RtSetTimeout(r, _ipcfg.RtCloneTimeout);   // a repeat renews it
        RtDeRef(r);
        return;
    }
    if (r) RtDeRef(r);
    // Redirects come from the wire: their routes live for a while and are bounded in number.
    make_room(RTFLAG_DYNAMIC, RT_MAX_REDIRECT, any_route);
    constexpr uint32_t kRedirectFlags = RTFLAG_HOST | RTFLAG_GATEWAY | RTFLAG_DYNAMIC | RTFLAG_STATIC;
    if (void* made = RtCreate(RTCALL_REPORT, kRedirectFlags, IPHost, kHostMask, nullptr, IPGate, nullptr)) {
        RtSetTimeout(made, _ipcfg.RtCloneTimeout);
        RtDeRef(made);
    }
}

void RtRemove(void* hRt, uint32_t CallFlags, uint32_t FailCode)
{
    RT* r = rt(hRt);
    r->FailCode = FailCode;
    int owed = 0;
    if (r->dwTimeout) {
        _RtExpListRemove(r);
        ++owed;
    }
    if (r->Flags & RTFLAG_STATIC) {
        r->Flags &= ~RTFLAG_STATIC;
        ++owed;
    }
    if (CallFlags & RTCALL_REPORT) report(RTCMSG_REMOVED, r);
    _RtNodeRemove(r);
    tell_holders(r);
    while (owed--) RtDeRef(r);
}

void RtSetFailure(void* hRt, uint32_t CallFlags, uint32_t FailCode)
{
    RT* r = rt(hRt);
    r->FailCode = FailCode;
    if (FailCode == 0)
        r->Flags |= RTFLAG_UP;
    else
        r->Flags &= ~RTFLAG_UP;
    if (CallFlags & RTCALL_REPORT) report((r->Flags & RTFLAG_UP) ? RTCMSG_UP : RTCMSG_DOWN, r);
}

void RtSetTimeout(void* hRt, uint32_t dwTimeout)
{
    RT* r = rt(hRt);
    if (r->Flags & RTFLAG_EXPIRED) return;
    if (!r->dwTimeout) ExecHRef(r);
    _RtExpListInsert(r, llTimerGetTime(nullptr) + dwTimeout);
}

void RtDeRef(void* hRt)
{
    RT* r = rt(hRt);
    if (r->RefCount == kPermanent) return;
    if (r->RefCount > 1) {
        --r->RefCount;
        return;
    }
    if (r->hNode) report(RTCMSG_REMOVED, r);
    RtFree(r);
}

void* RtWalkBegin(void)
{
    ++_RtNoTimer;
    RT* r = first_route_from(NodeWalk(nullptr));
    if (r) ExecHRef(r);
    return r;
}

void* RtWalkNext(void* hRt)
{
    RT* r = rt(hRt);
    if (r->Type != HTYPE_RT) {
        DbgPrintf(DBG_ERROR, "RtWalkGetNext: HTYPE %04x", static_cast<unsigned>(r->Type));
        return nullptr;
    }
    // A route that left the tree meanwhile has no neighbours: the walk starts again.
    RT* next = r->pNext ? r->pNext : first_route_from(r->hNode ? NodeWalk(r->hNode) : NodeWalk(nullptr));
    if (next) ExecHRef(next);
    RtDeRef(r);
    return next;
}

void RtWalkEnd(void* hRt)
{
    if (hRt) {
        if (rt(hRt)->Type == HTYPE_RT)
            RtDeRef(hRt);
        else
            DbgPrintf(DBG_ERROR, "RtWalkEnd: Bad HTYPE");
    }
    if (_RtNoTimer > 0) --_RtNoTimer;
}

void RouteMsg(uint32_t Msg)
{
    switch (Msg) {
    case MSG_EXEC_SYSTEM_INIT:
        hTimer = TimerNew(RouteMsg, kRoutePeriod, TIMERMSG_ROUTE);
        NodeTreeNew();
        break;
    case MSG_EXEC_SYSTEM_SHUTDOWN:
        RtFlush();
        NodeTreeFree();
        if (hTimer) TimerFree(hTimer);
        hTimer = nullptr;
        break;
    case TIMERMSG_ROUTE:
        RtTimeoutCheck();
        break;
    default:
        break;
    }
}
