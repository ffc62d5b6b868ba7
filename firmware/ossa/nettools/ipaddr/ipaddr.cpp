// Address helpers over the binding list, the route table and the interface registry
// (ipaddr.h).
#include "ossa/nettools/ipaddr/ipaddr.h"

#include <cstring>

#include "ossa/netctrl/netsrv.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/rtc/rtc.h"

namespace {

constexpr uint32_t kStaticGateway = RTFLAG_GATEWAY | RTFLAG_STATIC;
constexpr uint32_t kLocalDomainNet = 2;   // CI_IPNET NetType bit: the resolver answers for it

// The address NtAddNetwork is binding; cleared by a duplicate-address report for it. Under the
// stack lock only.
uint32_t IPTrialAddress;

void RouteHook(uint32_t msg, uintptr_t param1, uintptr_t)
{
    if (msg == RTCMSG_DUPIP && param1 == IPTrialAddress) IPTrialAddress = 0;
}

// The first instance of interface idx's address entries without the local-domain bit; else the
// last one read. False when the interface has none.
bool public_entry(uint32_t idx, CI_IPNET& ci)
{
    bool found = false;
    for (uint32_t instance = 1; CfgGetImmediate(nullptr, CFG_TAG_IFADDR, idx, instance, sizeof ci, &ci) != 0;
         ++instance) {
        found = true;
        if (!(ci.NetType & kLocalDomainNet)) break;
    }
    return found;
}

}  // namespace

extern "C" {

void* NtAddNetwork(void* hIF, uint32_t dwIP, uint32_t dwIPMask)
{
    llEnter();
    RTCAddHook(RouteHook);   // with every slot taken the binding is made without the watch
    IPTrialAddress = dwIP;
    void* hBind = BindNew(hIF, dwIP, dwIPMask);
    if (hBind && IPTrialAddress == 0) {
        BindFree(hBind);   // another host reported the address while we bound it
        hBind = nullptr;
    }
    RTCRemoveHook(RouteHook);
    llExit();
    return hBind;
}

void NtRemoveNetwork(void* hBind)
{
    llEnter();
    BindFree(hBind);
    llExit();
}

int NtIfIdx2Ip(uint32_t IfIdx, uint32_t* pIPAddr)
{
    DREB_IF_REQ req{};
    req.index = IfIdx;
    void* hIF = nullptr;
    if (DREBIoctl(DREB_GET_DEVICE_HANDLE, &req, &hIF, sizeof hIF) < 0) return -1;
    uint32_t ip = 0;
    if (hIF) {
        llEnter();
        ip = BindIF2IPHost(hIF);
        llExit();
    }
    if (!hIF || !ip) return 0;
    if (pIPAddr) *pIPAddr = ip;
    return 1;
}

void* NtAddStaticGateway(uint32_t IPTargetAddr, uint32_t IPTargetMask, uint32_t IPGateway)
{
    llEnter();
    void* hRt = RtCreate(RTCALL_REPORT, kStaticGateway, IPTargetAddr, IPTargetMask, nullptr, IPGateway, nullptr);
    if (hRt) RtDeRef(hRt);   // the static flag keeps the route in the table
    llExit();
    return hRt;
}

int NtRemoveStaticGateway(uint32_t IPTarget)
{
    llEnter();
    RT* r = static_cast<RT*>(RtWalkBegin());
    while (r && !(r->IPAddr == IPTarget && (r->Flags & kStaticGateway) == kStaticGateway))
        r = static_cast<RT*>(RtWalkNext(r));
    if (r) RtRemove(r, RTCALL_REPORT, RT_FAIL_CONFIG);
    RtWalkEnd(r);
    llExit();
    return r ? 1 : 0;
}

int NtGetPublicHost(uint32_t* pIPAddr, uint32_t MaxSize, char* pDomain)
{
    uint16_t count = 0;
    int rc = DREBIoctl(DREB_GET_NUM_DREB_OBJ, nullptr, &count, sizeof count);
    if (rc < 0) {
        DbgPrintf(DBG_INFO, "NtGetPublicHost: DREBIOCTL (DREB_GET_NUM_DREB_OBJ) Failed with error code: %d\n", rc);
        return 0;
    }
    if (count == 0) return 0;
    auto* indices = static_cast<uint16_t*>(mmAlloc(count * sizeof(uint16_t)));
    if (!indices) return 0;
    rc = DREBIoctl(DREB_GET_ALL_INDEX, nullptr, indices, count * sizeof(uint16_t));
    if (rc < 0) {
        DbgPrintf(DBG_INFO, "NtGetPublicHost: DREBIOCTL (DREB_GET_ALL_INDEX) Failed with error code: %d\n", rc);
        mmFree(indices);
        return 0;
    }
    CI_IPNET ci{};
    bool found = false;
    for (uint16_t i = 0; i < count; ++i) {
        if (!public_entry(indices[i], ci)) continue;
        found = true;
        if (!(ci.NetType & kLocalDomainNet)) break;
    }
    mmFree(indices);
    if (!found) return 0;
    if (pIPAddr) *pIPAddr = ci.IPAddr;
    if (MaxSize != 0 && pDomain) {
        const size_t len = strnlen(ci.Domain, sizeof ci.Domain);
        const size_t n = len < MaxSize ? len : MaxSize - 1;
        std::memcpy(pDomain, ci.Domain, n);
        pDomain[n] = 0;
    }
    return 1;
}

}  // extern "C"
