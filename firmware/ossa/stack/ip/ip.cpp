// IPv4 layer services (see ip.h): the layer's message handler and timer, route resolution
// with its one-entry cache, the header checksum, the reassembly contexts' release and
// time-out, the address for route options, and the absent NAT module's handler.
#include "ossa/stack/ip/ip.h"

#include "ossa/hal/lltimer.h"
#include "ossa/os/mem.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/stack/utils/sum.h"

// Resolves a destination to a route and keeps one host route cached, while a periodic timer
// message ages out the linked list of unfinished reassemblies. Routes are reference counted: the
// cache holds one reference of its own and each successful lookup hands the caller another to
// release. IPMsg drives the lifetime, creating the timer at init and emptying list and cache at
// shutdown.
IPSTATS OSSA_ips;
uint32_t _IPExecuting;
REASM* _IPReasmPtr;
// The address filter: no setter exists, so it never acts while both stay 0.
uint32_t _IPFltAddr, _IPFltMask;

namespace {

// 14.5 s between sweeps, so an expired reassembly can linger that long past its deadline.
constexpr uint32_t kIpPeriod = 29;   // half-seconds

void* hRtCache;
uint32_t IPCache;
void* hTimer;

void* cache_hit()
{
    ++OSSA_ips.CacheHit;
    ExecHRef(hRtCache);
    return hRtCache;
}

void flush_cache()
{
    if (hRtCache) RtDeRef(hRtCache);
    hRtCache = nullptr;
}

}  // namespace

void* IPGetRoute(uint32_t RtCallFlags, uint32_t IPDst)
{
    if (hRtCache && IPCache == IPDst) return cache_hit();
    auto* r = static_cast<RT*>(RtFind(RtCallFlags, IPDst));
    if (!r) return nullptr;
    uint32_t looked_up = IPDst;
    if (r->Flags & RTFLAG_GATEWAY) {
        looked_up = r->IPGate;
        RtDeRef(r);
        if (hRtCache && IPCache == looked_up) return cache_hit();
        r = static_cast<RT*>(RtFind(RtCallFlags | RTCALL_DIRECT, looked_up));
        if (!r) return nullptr;
    }
    ++OSSA_ips.CacheMiss;
    // A network route covers many addresses, which the single-address key cannot express, so only
    // host routes are cached.
    if (r->Flags & RTFLAG_HOST) {
        flush_cache();
        // The cache's own reference; the one from RtFind passes to the caller.
        ExecHRef(r);
        hRtCache = r;
        IPCache = looked_up;
    }
    return r;
}

void IPRtChange(void* hRt)
{
    if (hRt && hRt == hRtCache) flush_cache();
}

void IPChecksum(IPHDR* pIpHdr)
{
    pIpHdr->Checksum = 0;
    // The header's 32-bit words (at least one).
    const uint32_t words = (pIpHdr->VerLen & 0x0F) ? (pIpHdr->VerLen & 0x0F) : 1u;
    pIpHdr->Checksum = static_cast<uint16_t>(~FoldSum(SumBytes(reinterpret_cast<const uint8_t*>(pIpHdr), 4 * words)));
}

void IPReasmFree(REASM* pr, uint32_t fUpateStats)
{
    if (pr->pPrev)
        pr->pPrev->pNext = pr->pNext;
    else
        _IPReasmPtr = pr->pNext;
    if (pr->pNext) pr->pNext->pPrev = pr->pPrev;
    // The head moves on before its packet is freed, because the link lives in that packet.
    while (PBM_Pkt* p = pr->pPkt) {
        pr->pPkt = p->pNext;
        if (fUpateStats) ++OSSA_ips.Fragdropped;
        PBM_free(p);
    }
    pr->Type = 0;
    mmFree(pr);
}

void IPReasmTimeout(void)
{
    const uint32_t now = llTimerGetTime(nullptr);
    for (REASM *pr = _IPReasmPtr, *next; pr; pr = next) {
        // Read first, since IPReasmFree releases pr.
        next = pr->pNext;
        if (now > pr->Timeout) {
            ++OSSA_ips.Fragtimeout;
            IPReasmFree(pr, 1);
        }
    }
}

uint32_t IPRouteIP(void* hIF, uint32_t IPDst, uint32_t IPSrc, uint32_t Opt)
{
    if (IPDst == IPN_ANY || IPDst == IPN_BROADCAST || IPN_MULTICAST(IPDst)) {
        uint32_t a = BindIFNet2IPHost(hIF, IPSrc);
        return a ? a : BindIF2IPHost(hIF);
    }
    if (uint32_t a = BindIFNet2IPHost(nullptr, IPDst)) return a;
    // A strict source route must reach its next hop directly, so no routed address is offered.
    if (Opt == IPOPT_SSRR) return 0;
    auto* r = static_cast<RT*>(IPGetRoute(0, IPDst));
    if (!r) return 0;
    uint32_t a = BindIFNet2IPHost(r->hIF, r->IPAddr);
    RtDeRef(r);
    return a;
}

void IPMsg(uint32_t Msg)
{
    switch (Msg) {
    case MSG_EXEC_SYSTEM_INIT:
        hTimer = TimerNew(IPMsg, kIpPeriod, TIMERMSG_IP);
        OSSA_ips = {};
        _IPExecuting = 1;
        break;
    case MSG_EXEC_SYSTEM_SHUTDOWN:
        _IPExecuting = 0;
        while (_IPReasmPtr) IPReasmFree(_IPReasmPtr, 1);
        flush_cache();
        if (hTimer) TimerFree(hTimer);
        hTimer = nullptr;
        break;
    case TIMERMSG_IP:
        if (_IPReasmPtr) IPReasmTimeout();
        break;
    default:
        break;
    }
}

void NatMsg(uint32_t) {}
