// The DHCP client's lease state machine (dhcp.h): the task "DHCPclient", the installation and
// removal of the lease's configuration entries, and its open and close.
//
// The task pauses only in dhcpPause and in the receive's poll, which DHCPClose cuts short, and
// it checks the stop request before every configuration call. DHCPClose runs in the service
// layer's task, which holds the configuration's lock: a client task waiting for that lock holds
// nothing and is ended where it waits; any other is asked to stop and waited for. Either way the
// record is freed only once the task no longer runs on it.
#include <cstring>
#include <initializer_list>

#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/dhcp/dhcp.h"
#include "ossa/hal/lltimer.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr uint32_t kMaxRestarts = 13;
constexpr uint32_t kTries = 3;
constexpr uint32_t kSelectWindow = 2, kRenewWindow = 5, kRenewMargin = 10;   // seconds
constexpr uint32_t kPauseMs = 5000;
constexpr uint32_t kDay = 86400;
constexpr uint32_t kMinRenewal = DHCP_MIN_LEASE / 2;

uint32_t now() { return llTimerGetTime(nullptr); }

void report(DHCPLEASE* l, uint32_t code)
{
    if (l->pCb) l->pCb(l->hCb, code);
}

void remove_entry(void*& h)
{
    if (!h) return;
    CfgRemoveEntry(nullptr, h);
    h = nullptr;
}

// Receives until `window` seconds after `since` have passed: the message type of the first
// acceptable reply whose type is one of `wanted`, or 0.
int await(DHCPLEASE* l, uint32_t since, uint32_t window, std::initializer_list<int> wanted, uint32_t* ip = nullptr,
          uint32_t* server = nullptr)
{
    while (!l->Stopping && now() - since <= window) {
        dhcpPacketReceive(l);
        const int type = dhcpVerifyMessage(l, ip, server);
        for (int w : wanted)
            if (type == w) return type;
    }
    return 0;
}

void give_up_selecting(DHCPLEASE* l)
{
    l->StateNext = INIT;
    dhcpPause(l, kPauseMs);
}

int dhcpIPAdd(DHCPLEASE* l)
{
    if (!dhcpCfgEnter(l)) return -1;
    CI_IPNET net{};
    net.NetType = 1;
    net.IPAddr = l->IPAddress;
    net.IPMask = l->IPSubnetMask;
    if (std::strlen(l->DomainName) < sizeof net.Domain) std::strcpy(net.Domain, l->DomainName);
    int rc = CfgAddEntry(nullptr, CFG_TAG_IFADDR, l->IfIdx, CFG_ADD_NOSAVE, sizeof net, &net, &l->hCE_IPAddr);
    if (rc < 0) {
        if (rc <= CFGERR_SERVICEFAIL) remove_entry(l->hCE_IPAddr);
        if (l->hCE_IPAddr) CfgEntryDeRef(l->hCE_IPAddr);
        l->hCE_IPAddr = nullptr;
        dhcpCfgLeave(l);
        return rc <= CFGERR_SERVICEFAIL ? 0 : -1;
    }
    if (l->IPGate) {
        CI_ROUTE route{0, 0, l->IPGate, nullptr};
        rc = CfgAddEntry(nullptr, CFG_TAG_ROUTE, 0, 0, sizeof route, &route, &l->hCE_IPGate);
        if (rc < 0) {
            if (rc <= CFGERR_SERVICEFAIL) remove_entry(l->hCE_IPGate);
            if (l->hCE_IPGate) CfgEntryDeRef(l->hCE_IPGate);
            l->hCE_IPGate = nullptr;
        }
    }
    dhcpCfgLeave(l);
    report(l, DHCPREPORT_INSTALLED);
    return 1;
}

void dhcpIPRemove(DHCPLEASE* l)
{
    if (!dhcpCfgEnter(l)) return;
    remove_entry(l->hCE_IPAddr);
    remove_entry(l->hCE_IPGate);
    dhcpCfgLeave(l);
    dhcpOptionsClear(l);
    report(l, DHCPREPORT_REMOVED);
}

void StateSelecting(DHCPLEASE* l)
{
    for (uint32_t i = 0; i < kTries && !l->Stopping; ++i) {
        dhcpBuildDiscover(l);
        dhcpPacketSend(l, IPN_BROADCAST);
        uint32_t ip = 0, server = 0;
        if (await(l, now(), kSelectWindow, {DHCPOFFER}, &ip, &server) == DHCPOFFER) {
            l->IPAddress = ip;
            l->IPServer = server;
            l->StateNext = REQUESTING;
            return;
        }
    }
    give_up_selecting(l);
}

void StateRequesting(DHCPLEASE* l)
{
    for (uint32_t i = 0; i < kTries && !l->Stopping; ++i) {
        dhcpBuildRequest(l);
        dhcpPacketSend(l, IPN_BROADCAST);
        const uint32_t sent = now();
        const int type = await(l, sent, kSelectWindow, {DHCPACK, DHCPNAK});
        if (type == DHCPNAK) break;
        if (type != DHCPACK) continue;
        dhcpPacketProcess(l);
        const int rc = dhcpIPAdd(l);
        if (rc == 1) {
            l->LeaseStartTime = sent;
            l->StateNext = BOUND;
            return;
        }
        if (rc == 0) {
            dhcpBuildDecline(l);
            dhcpPacketSend(l, IPN_BROADCAST);
        }
        break;
    }
    give_up_selecting(l);
}

// The uptime `after` seconds past `start`, held at the clock's end rather than wrapped.
uint32_t uptime_after(uint32_t start, uint32_t after)
{
    const uint32_t at = start + after;
    return at < start ? UINT32_MAX : at;
}

void StateBound(DHCPLEASE* l)
{
    if (!dhcpLeaseTimes(l)) {
        dhcpPause(l, OSSA_WAIT_FOREVER);
        return;
    }
    for (uint32_t t = now(); t < l->T1 && !l->Stopping; t = now()) {
        const uint32_t wait = l->T1 - t;
        if (dhcpPause(l, (wait > kDay ? kDay : wait) * 1000)) return;
    }
    l->StateNext = RENEWING;
}

void StateRenewRebind(DHCPLEASE* l)
{
    const uint32_t limit = l->State == RENEWING ? l->T2 : l->T3;
    while (!l->Stopping) {
        dhcpBuildRequest(l);
        dhcpPacketSend(l, l->IPServer);
        const uint32_t sent = now();
        const int type = await(l, sent, kRenewWindow, {DHCPACK, DHCPNAK});
        if (type == DHCPACK) {
            dhcpPacketProcess(l);
            report(l, DHCPREPORT_RENEWED);
            l->LeaseStartTime = sent;
            l->StateNext = BOUND;
            return;
        }
        if (type == DHCPNAK) {
            dhcpIPRemove(l);
            l->StateNext = INIT;
            return;
        }
        // The times never wrap (held at the clock's end), so an unsigned distance is right
        // even for a limit more than 2^31 seconds away.
        if (limit <= sent || limit - sent <= kRenewMargin) break;
    }
    if (l->Stopping) return;
    if (l->State == RENEWING) {
        l->StateNext = REBINDING;
    } else {
        dhcpIPRemove(l);
        l->StateNext = INIT;
    }
}

void restart(DHCPLEASE* l)
{
    l->IPAddress = l->LeaseTime = l->RenewalT1Time = l->RenewalT2Time = 0;
    l->StateNext = SELECTING;
}

// One pass of the machine: false when it stops.
bool run_state(DHCPLEASE* l, uint32_t& restarts)
{
    l->State = l->StateNext;
    l->StateNext = STATEZERO;
    if (l->State != BOUND && dhcpSocketOpen(l) != 0) return false;
    switch (l->State) {
    case SELECTING:
        l->IPServer = IPN_BROADCAST;
        dhcpNewXid(l);
        StateSelecting(l);
        break;
    case REQUESTING: StateRequesting(l); break;
    case BOUND:
        StateBound(l);
        restarts = 0;
        break;
    case RENEWING:
        dhcpNewXid(l);
        StateRenewRebind(l);
        break;
    case REBINDING:
        l->IPServer = IPN_BROADCAST;
        dhcpNewXid(l);
        StateRenewRebind(l);
        break;
    case INIT:
        dhcpSocketClose(l);
        if (++restarts >= kMaxRestarts) return false;
        restart(l);
        return true;
    default: return false;
    }
    dhcpSocketClose(l);
    return true;
}

void dhcpState(uintptr_t arg, uintptr_t)
{
    auto* l = reinterpret_cast<DHCPLEASE*>(arg);
    fdOpenSession(TaskSelf());
    report(l, DHCPREPORT_RUNNING);
    uint32_t restarts = 1;
    restart(l);
    while (!l->Stopping && l->StateNext != STATEZERO && run_state(l, restarts)) {
    }
    dhcpSocketClose(l);
    if (!l->Stopping) {
        // Given up: reported, then the task waits for DHCPClose; the service stays enabled.
        report(l, DHCPREPORT_FAULT + l->State);
        dhcpPause(l, OSSA_WAIT_FOREVER);
    }
    fdCloseSession(TaskSelf());
    SemPost(l->hDone);
}

void free_lease(DHCPLEASE* l)
{
    if (l->hWake) SemDelete(l->hWake);
    if (l->hDone) SemDelete(l->hDone);
    if (l->pOptions) mmFree(l->pOptions);
    mmBulkFree(l);
}

void* open_service(NTARGS* pNTA, void* pParams) { return DHCPOpen(pNTA, static_cast<NTPARAM_DHCP*>(pParams)); }

}  // namespace

extern "C" {

bool dhcpLeaseTimes(DHCPLEASE* pLease)
{
    uint32_t lease = HNC32(pLease->LeaseTime), t1 = HNC32(pLease->RenewalT1Time), t2 = HNC32(pLease->RenewalT2Time);
    if (lease == DHCP_LEASE_ENDLESS) return false;
    // A lease of a few seconds (or none) would have the client renew at round-trip pace.
    if (lease < DHCP_MIN_LEASE) lease = DHCP_MIN_LEASE;
    if (t1 == 0) t1 = lease - lease / 2;
    if (t2 == 0) t2 = lease - lease / 8;
    // Rebinding starts within the lease and renewal no later than rebinding, whatever the
    // server sent.
    if (t2 > lease) t2 = lease;
    if (t1 > t2) t1 = t2;
    if (t1 < kMinRenewal) t1 = kMinRenewal;
    if (t2 < t1) t2 = t1;
    const uint32_t s = pLease->LeaseStartTime;
    pLease->T1 = uptime_after(s, t1);
    pLease->T2 = uptime_after(s, t2);
    pLease->T3 = uptime_after(s, lease);
    return true;
}

bool dhcpPause(DHCPLEASE* pLease, uint32_t ms)
{
    if (pLease->Stopping) return true;
    SemPend(pLease->hWake, ms);
    return pLease->Stopping != 0;
}

void* DHCPOpen(NTARGS* pNTA, NTPARAM_DHCP* pParams)
{
    if (!pNTA || pNTA->CallMode != NT_MODE_IFIDX) return nullptr;
    auto* l = static_cast<DHCPLEASE*>(mmBulkAlloc(sizeof(DHCPLEASE)));
    if (!l) return nullptr;
    mmZeroInit(l, sizeof(DHCPLEASE));
    l->IfIdx = static_cast<uint32_t>(pNTA->IfIdx);
    l->Sock = INVALID_SOCKET;
    DREB_IF_REQ req{};
    req.index = l->IfIdx;
    if (int rc = DREBIoctl(DREB_GET_DEVICE_MAC, &req, l->MacAddress, sizeof l->MacAddress); rc < 0) {
        DbgPrintf(DBG_INFO, "DHCPOpen: DREBIOCTL (DREB_GET_DEVICE_MAC) Failed with error code: %d\n", rc);
        mmBulkFree(l);
        return nullptr;
    }
    l->hCb = pNTA->hCallback;
    l->pCb = pNTA->pCb;
    // The service entry's configuration, whose lock DHCPClose may be called under.
    const auto* entry = static_cast<const CFGENTRY*>(l->hCb);
    if (entry && entry->Type == HTYPE_CFGENTRY) l->pCfg = entry->hCfg;
    const int name = CfgGetImmediate(nullptr, CFG_TAG_SYSTEMINFO, 12, 1, 255, l->HostName);
    l->HostName[name > 0 ? name : 0] = 0;
    const int id = CfgGetImmediate(nullptr, CFG_TAG_SYSTEMINFO, 61, 1, 255, l->ClientID);
    // A length byte that claims more than was configured is refused: the MAC form is sent.
    if (id <= 0 || l->ClientID[0] + 1 > id) l->ClientID[0] = 0;
    if (pParams && pParams->len > 0) {
        if (pParams->len > static_cast<int>(DHCP_MAX_REQUESTED)) pParams->len = DHCP_MAX_REQUESTED;
        if (pParams->pOptions && (l->pOptions = static_cast<uint8_t*>(mmAlloc(static_cast<uint32_t>(pParams->len))))) {
            mmCopy(l->pOptions, pParams->pOptions, static_cast<uint32_t>(pParams->len));
            l->options_len = pParams->len;
        }
    }
    l->hWake = SemCreate(0);
    l->hDone = SemCreate(0);
    if (l->hWake && l->hDone)
        l->dhcpTASK = TaskCreate(dhcpState, "DHCPclient", _oscfg.TaskPriNorm, _oscfg.TaskStkLow,
                                 reinterpret_cast<uintptr_t>(l), 0, 0);
    if (!l->dhcpTASK) {
        DbgPrintf(DBG_INFO, "DHCPOpen: failed to create dhcpState thread\n");
        free_lease(l);
        return nullptr;
    }
    return l;
}

void DHCPClose(void* hDHCP)
{
    auto* l = static_cast<DHCPLEASE*>(hDHCP);
    if (!l) return;
    l->Stopping = 1;
    if (l->InCfg && l->pCfg && l->pCfg->hOwner == TaskSelf()) {
        // Waiting for the lock we hold: it holds nothing, and would wait for ever. Deleting it
        // closes its descriptor session too.
        dhcpSocketClose(l);
        TaskDestroy(l->dhcpTASK);
    } else {
        SemPost(l->hWake);
        fdSelectAbort(l->dhcpTASK);
        SemPend(l->hDone, OSSA_WAIT_FOREVER);
    }
    dhcpSocketClose(l);
    remove_entry(l->hCE_IPGate);
    remove_entry(l->hCE_IPAddr);
    // The last reply's system-information entries go too: a client started later on the same
    // configuration (a stack restart) would otherwise add its own behind them, and readers of
    // the first instances (the resolver's name servers) would keep the old lease's.
    dhcpOptionsRemove(l);
    free_lease(l);
}

void DHCPRegisterService(void)
{
    static const NS_SERVICE_OPS ops = {open_service, DHCPClose};
    NS_SetServiceOps(CFGITEM_SERVICE_DHCPCLIENT, &ops);
}

}  // extern "C"
