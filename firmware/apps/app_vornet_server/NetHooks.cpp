// The application's stack hooks (StackConfig.h): the test servers from each network open to
// the following close, the DHCP client's retry after a give-up, and the stack's end.
//
// The retry runs in a task of its own. The give-up report comes in the failed client's task,
// and replacing the client's entry closes that client, which waits for its task to end; the
// stack's stop, too, closes the clients with the configuration's lock held. So the hook only
// wakes the retry task: it takes no lock and never waits.
#include <cstddef>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "apps/app_vornet_server/StackConfig.h"
#include "apps/app_vornet_server/webpages/WebFiles.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/os/osif.h"
#include "ossa/tools/servers/servers.h"

extern "C" {
APPSTACKSTATS zel_ossa_config_stats;
void* hEcho;
void* hEchoUdp;
void* hData;
void* hNull;
void* hSock;
void* hOob;
}

namespace {

constexpr uint32_t kDhcpGiveUpCode = 2;   // the client's state when it gave up
constexpr int kRetryTaskStack = 8192;

// The test servers' handles in kTestServers' order, and the order the close hook frees them.
void** const kServerHandles[] = {&hEcho, &hEchoUdp, &hData, &hNull, &hSock, &hOob};
static_assert(sizeof kServerHandles / sizeof kServerHandles[0] == sizeof kTestServers / sizeof kTestServers[0]);
void** const kCloseOrder[] = {&hOob, &hNull, &hData, &hEchoUdp, &hEcho, &hSock};

// The retry task's wake-up and the lock that keeps a replacement apart from the stack's end.
struct DhcpRetry {
    void* hWake;
    void* hLock;
    bool ended;   // the stack has stopped for good: no more replacements
} retry;

// Replaces every DHCP-client entry of the running configuration (the failed one) by a fresh
// client whose reports come straight to ServiceReportHook.
void replace_dhcp_client()
{
    CI_SERVICE_DHCPC dhcpc{};
    dhcpc.cisargs.Mode = SRVMODE_IFIDX;
    dhcpc.cisargs.IfIdx = 1;
    dhcpc.cisargs.pCbSrv = ServiceReportHook;
    const int rc = CfgAddEntry(nullptr, CFG_TAG_SERVICE, CFGITEM_SERVICE_DHCPCLIENT, CFG_ADD_UNIQUE, sizeof dhcpc,
                               &dhcpc, nullptr);
    if (rc < 0) {
        ++zel_ossa_config_stats.DhcpRetryFailed;
        AnvlAppUtils_print("DHCP client retry: the configuration refused the new client\n");
    } else {
        ++zel_ossa_config_stats.DhcpRetries;
    }
}

void dhcp_retry_task(uintptr_t, uintptr_t)
{
    for (;;) {
        SemPend(retry.hWake, OSSA_WAIT_FOREVER);
        SemPend(retry.hLock, OSSA_WAIT_FOREVER);
        if (!retry.ended) replace_dhcp_client();
        SemPost(retry.hLock);
    }
}

}  // namespace

extern "C" {

void zel_ossa_config_dhcpRetryOpen(void)
{
    retry.hWake = SemCreate(0);
    retry.hLock = SemCreate(1);
    if (!retry.hWake || !retry.hLock ||
        !TaskCreate(dhcp_retry_task, "DHCPretry", _oscfg.TaskPriNorm, kRetryTaskStack, 0, 0, 0))
        AnvlAppUtils_print("No DHCP retry task: a DHCP client that gives up is not restarted\n");
}

// The broadcast entry goes in first: the DHCP client's broadcasts must reach the ports before
// there is any address whose hook would add it.
void netOpenHook(void)
{
    ++zel_ossa_config_stats.NetOpens;
    AnvlApp_floodBroadcasts();
    for (size_t i = 0; i < sizeof kServerHandles / sizeof kServerHandles[0]; ++i) {
        const TESTSERVER& t = kTestServers[i];
        *kServerHandles[i] = DaemonNew(t.Type, 0, t.LocalPort, t.pCb, static_cast<uint32_t>(_oscfg.TaskPriNorm),
                                       static_cast<uint32_t>(_oscfg.TaskStkNorm), 0, t.MaxSpawn);
    }
}

void netCloseHook(void)
{
    ++zel_ossa_config_stats.NetCloses;
    for (void** h : kCloseOrder) {
        DaemonFree(*h);   // a null handle is ignored
        *h = nullptr;
    }
}

void ServiceReportHook(uint32_t Item, uint32_t, uint32_t Report, void*)
{
    if (Item != CFGITEM_SERVICE_DHCPCLIENT || (Report & 0xFF) != kDhcpGiveUpCode) return;
    AnvlAppUtils_print("DHCP client timed out. Retrying..... \n");
    if (retry.hWake) SemPost(retry.hWake);
}

void stackDeleteHook(void*, int)
{
    if (retry.hLock) {
        SemPend(retry.hLock, OSSA_WAIT_FOREVER);
        retry.ended = true;
        SemPost(retry.hLock);
    }
    RemoveWebFiles();
}

}  // extern "C"
