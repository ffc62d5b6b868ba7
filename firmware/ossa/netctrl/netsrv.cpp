// The configuration boot task "ConfigBoot" and the service providers it installs: settings,
// network services, interface addresses and static routes.
#include "ossa/netctrl/netsrv.h"

#include "ossa/netctrl/netctrl.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/ipaddr/ipaddr.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/sock/sock.h"

namespace {

IPCONFIG ipcfgcopy;
OSENVCFG oscfgcopy;
const uint32_t OpenOrder[CFG_MAXTAG] = {1, 2, 3, 4, 5, 6, 7, 8};
const uint32_t CloseOrder[CFG_MAXTAG] = {3, 5, 4, 2, 1, 6, 7, 8};
int fBooting;
NS_SERVICE_OPS serviceOps[CFGITEM_SERVICE_MAX];

constexpr uint32_t kOsItems = sizeof(OSENVCFG) / 4;
constexpr uint32_t kIpItems = sizeof(IPCONFIG) / 4;
constexpr int kRouteFailCode = 3;

// Service record sizes by item: the common head and the service's parameters.
constexpr int32_t kServiceSize[CFGITEM_SERVICE_MAX] = {44, 40, 44, 44, 40, 32};

// The entry's data in place when it holds at least `size` bytes, else null.
template <typename T>
T* record(void* hCfgEntry, int32_t size = sizeof(T))
{
    int32_t have = 0;
    uint8_t* data = nullptr;
    if (CfgEntryInfo(hCfgEntry, &have, &data) != 0 || have < size || !data) return nullptr;
    return reinterpret_cast<T*>(data);
}

CISARGS* service_record(void* hCfgEntry)
{
    const auto* e = static_cast<const CFGENTRY*>(hCfgEntry);
    int32_t size = sizeof(CISARGS);
    if (e && e->Item >= 1 && e->Item <= CFGITEM_SERVICE_MAX) size = kServiceSize[e->Item - 1];
    return record<CISARGS>(hCfgEntry, size);
}

// True while the entry is in its configuration.
bool listed(void* hCfgEntry) { return static_cast<const CFGENTRY*>(hCfgEntry)->hCfg != nullptr; }

const NS_SERVICE_OPS* ops_of(uint32_t item)
{
    return (item >= 1 && item <= CFGITEM_SERVICE_MAX) ? &serviceOps[item - 1] : nullptr;
}

void report(CISARGS* ci, uint32_t status, uint32_t code, void* hCfgEntry)
{
    if (ci->pCbSrv) ci->pCbSrv(ci->Item, status, code, hCfgEntry);
}

}  // namespace

extern "C" {

void NS_PreBoot(void)
{
    ipcfgcopy = _ipcfg;
    oscfgcopy = _oscfg;
}

void NS_SetServiceOps(uint32_t Item, const NS_SERVICE_OPS* pOps)
{
    if (Item < 1 || Item > CFGITEM_SERVICE_MAX) return;
    serviceOps[Item - 1] = pOps ? *pOps : NS_SERVICE_OPS{};
}

void NS_BootTask(uintptr_t hCfgArg, uintptr_t)
{
    void* hCfg = reinterpret_cast<void*>(hCfgArg);
    if (!NC_NetHalted()) {
        CfgSetService(hCfg, CFG_TAG_OSENV, SPConfig);
        CfgSetService(hCfg, CFG_TAG_IPSTACK, SPConfig);
        CfgSetService(hCfg, CFG_TAG_SERVICE, SPService);
        CfgSetService(hCfg, CFG_TAG_IFADDR, SPIpNet);
        CfgSetService(hCfg, CFG_TAG_ROUTE, SPRoute);
        CfgSetExecuteOrder(hCfg, CFG_MAXTAG, OpenOrder, CloseOrder);
        fBooting = 1;
        CfgExecute(hCfg, 1);
        fBooting = 0;
        ServiceScan(hCfg);
        NC_BootComplete();
    }
    NC_BootTaskDone();
}

int SPConfig(void*, uint32_t Tag, uint32_t Item, uint32_t Op, void* hCfgEntry)
{
    const uint32_t* value = record<const uint32_t>(hCfgEntry);
    if (!value || Item == 0) return -1;
    uint32_t* field;
    const uint32_t* saved;
    if (Tag == CFG_TAG_IPSTACK && Item <= kIpItems) {
        field = reinterpret_cast<uint32_t*>(&_ipcfg) + (Item - 1);
        saved = reinterpret_cast<const uint32_t*>(&ipcfgcopy) + (Item - 1);
    } else if (Tag == CFG_TAG_OSENV && Item <= kOsItems) {
        field = reinterpret_cast<uint32_t*>(&_oscfg) + (Item - 1);
        saved = reinterpret_cast<const uint32_t*>(&oscfgcopy) + (Item - 1);
    } else {
        return -1;
    }
    *field = Op == CFG_OP_ADD ? *value : *saved;
    return 1;
}

int SPIpNet(void* hCfg, uint32_t, uint32_t Item, uint32_t Op, void* hCfgEntry)
{
    CI_IPNET* ci = record<CI_IPNET>(hCfgEntry);
    if (!ci) return -1;
    if (Op == CFG_OP_ADD) {
        ci->hBind = nullptr;
        DREB_IF_REQ req{};
        req.index = Item;
        void* hIF = nullptr;
        if (DREBIoctl(DREB_GET_DEVICE_HANDLE, &req, &hIF, sizeof hIF) != 0 || !hIF) return -1;
        ci->hBind = NtAddNetwork(hIF, ci->IPAddr, ci->IPMask);
        if (!ci->hBind) return -1;
        NC_IPUpdate(ci->IPAddr, Item, 1);
    } else {
        if (!ci->hBind) return 0;
        NtRemoveNetwork(ci->hBind);
        ci->hBind = nullptr;
        llEnter();
        SockCleanPcb(SOCKPROT_TCP, ci->IPAddr);
        SockCleanPcb(SOCKPROT_UDP, ci->IPAddr);
        SockCleanPcb(SOCKPROT_RAW, ci->IPAddr);
        llExit();
        NC_IPUpdate(ci->IPAddr, Item, 0);
    }
    if (!fBooting) ServiceScan(hCfg);
    return 1;
}

int SPRoute(void*, uint32_t, uint32_t, uint32_t Op, void* hCfgEntry)
{
    CI_ROUTE* ci = record<CI_ROUTE>(hCfgEntry);
    if (!ci) return -1;
    if (Op == CFG_OP_ADD) {
        llEnter();
        ci->hRoute = RtCreate(RTCALL_REPORT, RTFLAG_GATEWAY, ci->IPDestAddr & ci->IPDestMask, ci->IPDestMask,
                              nullptr, ci->IPGateAddr, nullptr);
        llExit();
        return ci->hRoute ? 1 : -1;
    }
    if (!ci->hRoute) return 0;
    llEnter();
    RtRemove(ci->hRoute, RTCALL_REPORT, kRouteFailCode);
    RtDeRef(ci->hRoute);
    llExit();
    ci->hRoute = nullptr;
    return 1;
}

int SPService(void* hCfg, uint32_t, uint32_t Item, uint32_t Op, void* hCfgEntry)
{
    CISARGS* ci = service_record(hCfgEntry);
    if (!ci) return -1;
    if (Op == CFG_OP_ADD) {
        ci->hService = nullptr;
        ci->Item = Item;
        ci->ReportCode = 0;
        ci->Status = SRVSTAT_WAITING;
        if (Item == CFGITEM_SERVICE_DHCPCLIENT)
            ServiceSpawn(hCfg, hCfgEntry);
        else if (!fBooting)
            ServiceScan(hCfg);
    } else {
        ServiceKill(hCfg, hCfgEntry);
    }
    return 1;
}

void ServiceScan(void* hCfg)
{
    for (uint32_t item = 1; item <= CFGITEM_SERVICE_MAX; ++item) {
        void* entry = nullptr;
        int found = CfgGetEntry(hCfg, CFG_TAG_SERVICE, item, 1, &entry);
        while (found == 1) {
            if (CISARGS* ci = service_record(entry)) {
                if (ci->Status == SRVSTAT_WAITING) {
                    if (!(ci->Mode & SRVMODE_NEEDIP) || NtIfIdx2Ip(ci->IfIdx, &ci->IPAddr) == 1)
                        ServiceSpawn(hCfg, entry);
                } else if (ci->Status == SRVSTAT_ENABLED && (ci->Mode & SRVMODE_NEEDIP)) {
                    llEnter();
                    bool held = BindIPHost2IF(ci->IPAddr) != nullptr;
                    llExit();
                    if (!held) {
                        ServiceKill(hCfg, entry);
                        ci->Status = (ci->Mode & SRVMODE_RESTART) ? SRVSTAT_WAITING : SRVSTAT_IPTERM;
                    }
                }
            }
            found = CfgGetNextEntry(hCfg, entry, &entry);
        }
    }
}

void ServiceSpawn(void*, void* hCfgEntry)
{
    CISARGS* ci = service_record(hCfgEntry);
    if (!ci || ci->hService) return;
    // The open function and the report may run application hooks that remove the entry: the
    // record is held until both are over.
    CfgEntryRef(hCfgEntry);
    ci->Status = SRVSTAT_ENABLED;
    ci->ReportCode = 0;
    NTARGS args{};
    if ((ci->Mode & SRVMODE_IFIDX) && !(ci->Mode & SRVMODE_CALLBYIP)) {
        args.CallMode = NT_MODE_IFIDX;
        args.IfIdx = static_cast<int>(ci->IfIdx);
    } else {
        args.CallMode = NT_MODE_IPADDR;
        args.IPAddr = ci->IPAddr;
    }
    args.hCallback = hCfgEntry;
    args.pCb = ServiceCallback;
    const NS_SERVICE_OPS* ops = ops_of(ci->Item);
    void* h = ops && ops->open ? ops->open(&args, reinterpret_cast<uint8_t*>(ci) + sizeof(CISARGS)) : nullptr;
    if (!listed(hCfgEntry)) {
        // Removed meanwhile, and stopped then: nobody else would close what was opened.
        if (h && ops->close) ops->close(h);
    } else {
        ci->hService = h;
        if (!h) {
            ci->Status = SRVSTAT_FAILED;
            ci->ReportCode = 0;
        }
        report(ci, ci->Status, ci->ReportCode, hCfgEntry);
    }
    CfgEntryDeRef(hCfgEntry);
}

void ServiceKill(void*, void* hCfgEntry)
{
    CISARGS* ci = service_record(hCfgEntry);
    if (!ci || ci->Status != SRVSTAT_ENABLED) return;
    ci->Status = SRVSTAT_DISABLED;
    ci->ReportCode = 0;
    const NS_SERVICE_OPS* ops = ops_of(ci->Item);
    if (ci->hService && ops && ops->close) ops->close(ci->hService);
    ci->hService = nullptr;
    report(ci, SRVSTAT_DISABLED, 0, hCfgEntry);
}

void ServiceCallback(void* hCfgEntry, uint32_t ReportCode)
{
    CISARGS* ci = service_record(hCfgEntry);
    if (!ci) return;
    ci->ReportCode = ReportCode;
    report(ci, ci->Status, ReportCode, hCfgEntry);
}

}  // extern "C"
