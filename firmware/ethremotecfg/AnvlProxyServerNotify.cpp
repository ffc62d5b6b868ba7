// The proxy server's notification callbacks: a client's request for a diagnostics dump on the
// console (the lookup table, the policers, every port's statistics) or its CPU-load report; and
// the address registrations: an IPv4 address with its MAC becomes a static ARP entry of the
// stack (and goes again on request), the IPv6 registration only prints.
#include <string.h>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/ipc/soc/IpcSocMap.h"
#include "ethremotecfg/AnvlProxyServer.h"
#include "ossa/nettools/inet/inet.h"
#include "ossa/os/osif.h"
#include "ossa/stack/lli/lli.h"
#include "ossa/tools/console/conroute.h"
#include "utils/stats/AnvlAppStatsPrint.h"

namespace {

const char* const kNotifyNames[RPMSG_KDRV_TP_ETHSWITCH_CLIENTNOTIFY_MAX] = {
    "RPMSG_KDRV_TP_ETHSWITCH_CLIENTNOTIFY_DUMPSTATS",
    "RPMSG_KDRV_TP_ETHSWITCH_CLIENTNOTIFY_CUSTOM",
};

// The client's load report: names are addresses in the client's memory.
#pragma pack(push, 1)
struct appProfileTskLoad {
    uint32_t tskName;
    uint32_t load;
};
struct appProfileAvgLoadInfo {
    appProfileTskLoad tskLoad[8];
    uint32_t isr;
    uint32_t swi;
    uint32_t cpuLoad;
    uint32_t activeTaskCount;
    uint32_t totalTaskCount;
    uint32_t packetCount;
};
#pragma pack(pop)
static_assert(sizeof(appProfileAvgLoadInfo) == 88);
static_assert(offsetof(appProfileAvgLoadInfo, isr) == 64);
static_assert(offsetof(appProfileAvgLoadInfo, packetCount) == 84);

constexpr uint32_t kTaskNameMax = 31;

bool inWindow(uint32_t addr, uint32_t base, uint32_t size)
{
    return addr >= base && addr - base <= size - (kTaskNameMax + 1);
}

// A task name is read only where the client's memory is shared with this core (the host-OS
// area and the vring pool), and at most kTaskNameMax characters of it; any other address is
// printed as the number it is.
void printTaskName(uint32_t addr, uint32_t load)
{
    if (!inWindow(addr, IPC_HOSTOS_AREA_BASE, IPC_HOSTOS_AREA_SIZE) &&
        !inWindow(addr, IPC_VRING_POOL_BASE, IPC_VRING_POOL_SIZE)) {
        AnvlAppUtils_print("TASK:0x%08x:%d\n", static_cast<unsigned>(addr), static_cast<int>(load));
        return;
    }
    char name[kTaskNameMax + 1];
    memcpy(name, reinterpret_cast<const char*>(static_cast<uintptr_t>(addr)), kTaskNameMax);
    name[kTaskNameMax] = '\0';
    AnvlAppUtils_print("TASK:%s:%d\n", name, static_cast<int>(load));
}

// A failed dump command is printed and the dump goes on: a client must not halt the task.
void dumpCommand(Anvl_Handle hAnvl, uint32_t hostId, uint32_t cmd, const char* name)
{
    const Anvl_IoctlPrms prms = {nullptr, 0, nullptr, 0};
    int32_t status = Anvl_ioctl(hAnvl, hostId, cmd, &prms);
    if (status != ANVL_SOK)
        AnvlAppUtils_print("AnvlProxyServer_clientNotifyHandlerCb() %s failed: %d\n", name, static_cast<int>(status));
}

// The address as it came, first byte first: the stack's network-order word.
uint32_t ipv4Word(const uint8_t* a)
{
    uint32_t ip;
    memcpy(&ip, a, sizeof ip);
    return ip;
}

// The stack's lock is entered only below the stack's kernel priority, and the endpoint-26
// receive task runs above it. While a registration calls into the stack its task runs at the
// stack's high priority, the highest a task of the stack's users holds, and it has its own
// priority back afterwards; a task already at or below that is left as it is.
class AtStackPriority {
public:
    AtStackPriority() : self_(static_cast<zel_korvo_knl_Task_Handle>(TaskSelf())), own_(self_->priority)
    {
        if (lowered())
            (void)TaskSetPri(self_, _oscfg.TaskPriHigh);
    }
    ~AtStackPriority()
    {
        if (lowered())
            (void)TaskSetPri(self_, own_);
    }
    AtStackPriority(const AtStackPriority&) = delete;
    AtStackPriority& operator=(const AtStackPriority&) = delete;

private:
    bool lowered() const { return own_ > _oscfg.TaskPriHigh; }
    zel_korvo_knl_Task_Handle self_;
    int own_;
};

// The stack's static ARP entries as they are now; the list is the stack's and goes back to it.
void printStaticArpTable()
{
    uint32_t count = 0;
    LLI_INFO* list = nullptr;
    LLIGetStaticARPTable(&count, &list);
    AnvlProxyServer_dumpLliTable(list, count);
    LLIFreeStaticARPTable(list);
}

}  // namespace

void AnvlProxyServer_printStats(Anvl_Handle hAnvl, Anvl_Type anvlType, uint32_t coreId)
{
    AnvlStats_PortStats stats;
    const Anvl_IoctlPrms host = {nullptr, 0, &stats, sizeof stats};
    int32_t status = Anvl_ioctl(hAnvl, coreId, ANVL_STATS_IOCTL_GET_HOSTPORT_STATS, &host);
    if (status != ANVL_SOK) {
        AnvlAppUtils_print("AnvlProxyServer_printStats() failed to get host stats: %d\n", static_cast<int>(status));
        return;
    }
    AnvlAppUtils_print("\n Port 0 Statistics\n");
    AnvlAppUtils_print("-----------------------------------------\n");
    if (anvlType == ANVL_2G)
        AnvlAppUtils_printHostPortStats2G(reinterpret_cast<const AnvlStats_HostPort_2g*>(&stats));
    else
        AnvlAppUtils_printHostPortStats9G(reinterpret_cast<const AnvlStats_HostPort_9g*>(&stats));
    AnvlAppUtils_print("\n");
    for (uint32_t p = 0; p < Anvl_getMacPortMax(anvlType); ++p) {
        AnvlStats_GenericMacPortInArgs in = {static_cast<Anvl_MacPort>(p)};
        const Anvl_IoctlPrms mac = {&in, sizeof in, &stats, sizeof stats};
        status = Anvl_ioctl(hAnvl, coreId, ANVL_STATS_IOCTL_GET_MACPORT_STATS, &mac);
        if (status != ANVL_SOK) {
            AnvlAppUtils_print("AnvlProxyServer_printStats() failed to get MAC stats: %d\n", static_cast<int>(status));
            continue;
        }
        AnvlAppUtils_print("\n External Port %d Statistics\n", static_cast<int>(p));
        AnvlAppUtils_print("-----------------------------------------\n");
        if (anvlType == ANVL_2G)
            AnvlAppUtils_printMacPortStats2G(reinterpret_cast<const AnvlStats_MacPort_2g*>(&stats));
        else
            AnvlAppUtils_printMacPortStats9G(reinterpret_cast<const AnvlStats_MacPort_9g*>(&stats));
        AnvlAppUtils_print("\n");
    }
}

void AnvlProxyServer_clientNotifyHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, uint8_t notifyId,
                                           const void* data, uint32_t dataLen)
{
    if (notifyId >= RPMSG_KDRV_TP_ETHSWITCH_CLIENTNOTIFY_MAX)
        return;
    AnvlAppUtils_print("Function:%s,HostId:%u,Handle:%p,CoreKey:%x,NotifyId:%s,NotifyLen\n", __func__,
                       static_cast<unsigned>(hostId), reinterpret_cast<void*>(static_cast<uintptr_t>(id)),
                       static_cast<unsigned>(coreKey), kNotifyNames[notifyId]);
    AnvlProxyServer_Lock lock;
    Anvl_Handle h = AnvlProxyServer_validateHandle(id);
    Anvl_Type type;
    if (!h || AnvlProxyServer_getAnvlType(&gProxyServerObj.handleTbl, h, &type) != 0)
        return;
    if (notifyId == RPMSG_KDRV_TP_ETHSWITCH_CLIENTNOTIFY_DUMPSTATS) {
        dumpCommand(h, hostId, ANVL_TARN_IOCTL_DUMP_TABLE, "ANVL_TARN_IOCTL_DUMP_TABLE");
        dumpCommand(h, hostId, ANVL_TARN_IOCTL_DUMP_POLICER_ENTRIES, "ANVL_TARN_IOCTL_DUMP_POLICER_ENTRIES");
        AnvlProxyServer_printStats(h, type, hostId);
    } else if (gProxyServerObj.notifyCb) {
        gProxyServerObj.notifyCb(hostId, h, type, coreKey, notifyId, static_cast<const uint8_t*>(data), dataLen);
    }
}

int32_t AnvlProxyServer_registerIpv6MacHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, const uint8_t* mac,
                                                 const uint8_t* a)
{
    AnvlAppUtils_print("Function:%s,HostId:%u,Handle:%p,CoreKey:%x, MacAddress:%x:%x:%x:%x:%x:%x "
                       "IPv6Addr:%x:%x:%x:%x:%x:%x:%x:%x:%x:%x:%x:%x:%x:%x:%x:%x\n",
                       __func__, static_cast<unsigned>(hostId), reinterpret_cast<void*>(static_cast<uintptr_t>(id)),
                       static_cast<unsigned>(coreKey), mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], a[0], a[1], a[2],
                       a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15]);
    return 0;
}

int32_t AnvlProxyServer_registerIpv4MacHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, const uint8_t* mac,
                                                 const uint8_t* a)
{
    AnvlAppUtils_print("Function:%s,HostId:%u,Handle:%p,CoreKey:%x, MacAddress:%x:%x:%x:%x:%x:%x "
                       "IPv4Addr:%d.%d.%d.%d\n",
                       __func__, static_cast<unsigned>(hostId), reinterpret_cast<void*>(static_cast<uintptr_t>(id)),
                       static_cast<unsigned>(coreKey), mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], a[0], a[1], a[2],
                       a[3]);
    AnvlProxyServer_Lock lock;
    if (!AnvlProxyServer_validateHandle(id))
        return ANVL_PROXY_SERVER_EFAIL;
    AtStackPriority atStackPriority;
    char print[] = "print";
    char* tok[] = {print};
    ConCmdRoute(1, tok);
    // Tried twice before the client is refused.
    const uint32_t ip = ipv4Word(a);
    const bool added = LLIAddStaticEntry(ip, mac) == 0 || LLIAddStaticEntry(ip, mac) == 0;
    if (!added)
        AnvlAppUtils_print("Failed to add Static ARP Entry \n");
    printStaticArpTable();
    return added ? 0 : ANVL_PROXY_SERVER_EFAIL;
}

int32_t AnvlProxyServer_unregisterIpv4MacHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, const uint8_t* a)
{
    AnvlAppUtils_print("Function:%s,HostId:%u,Handle:%p,CoreKey:%x,IPv4Addr:%x:%x:%x:%x\n", __func__,
                       static_cast<unsigned>(hostId), reinterpret_cast<void*>(static_cast<uintptr_t>(id)),
                       static_cast<unsigned>(coreKey), a[0], a[1], a[2], a[3]);
    AnvlProxyServer_Lock lock;
    if (!AnvlProxyServer_validateHandle(id))
        return ANVL_PROXY_SERVER_EFAIL;
    AtStackPriority atStackPriority;
    const bool removed = LLIRemoveStaticEntry(ipv4Word(a)) == 0;
    printStaticArpTable();
    return removed ? 0 : ANVL_PROXY_SERVER_EFAIL;
}

void AnvlProxyServer_dumpLliTable(LLI_INFO* list, uint32_t count)
{
    AnvlAppUtils_print("\n================LLI Table entries=========== \n");
    AnvlAppUtils_print("\nNumber of Static ARP Entries: %d \n", static_cast<int>(count));
    AnvlAppUtils_print("\nSNo.      IP Address         MAC Address  \n");
    AnvlAppUtils_print("------    -------------      --------------- \n");
    OSSA_LIST_NODE* head = reinterpret_cast<OSSA_LIST_NODE*>(list);
    uint32_t index = 1;
    for (OSSA_LIST_NODE* n = list_get_head(&head); n != nullptr; n = list_get_next(n))
        AnvlProxyServer_printLliEntry(index++, reinterpret_cast<const LLI_INFO*>(n));
}

void AnvlProxyServer_printLliEntry(uint32_t index, const LLI_INFO* e)
{
    char ip[IPN_TEXT_LEN];
    NtIPN2Str(e->IPAddr, ip);
    AnvlAppUtils_print("%d ", static_cast<int>(index));
    AnvlAppUtils_print("        %-15s  ", ip);
    AnvlAppUtils_print("  %02X:%02X:%02X:%02X:%02X:%02X", e->MacAddr[0], e->MacAddr[1], e->MacAddr[2], e->MacAddr[3],
                       e->MacAddr[4], e->MacAddr[5]);
    AnvlAppUtils_print("\n");
}

void AnvlApp_proxyProfileInfoNotifyHandler(uint32_t, Anvl_Handle hAnvl, Anvl_Type anvlType, uint32_t,
                                           uint32_t notifyId, const uint8_t* data, uint32_t dataLen)
{
    if (Anvl_getHandle(anvlType) != hAnvl || notifyId != RPMSG_KDRV_TP_ETHSWITCH_CLIENTNOTIFY_CUSTOM ||
        dataLen != sizeof(appProfileAvgLoadInfo))
        return;
    appProfileAvgLoadInfo info;
    memcpy(&info, data, sizeof info);
    AnvlAppUtils_print("\n********\n");
    AnvlAppUtils_print("CPU Load:%d\n", static_cast<int>(info.cpuLoad));
    AnvlAppUtils_print("Packet Processing Count:%d\n", static_cast<int>(info.packetCount));
    AnvlAppUtils_print("ISR:%d\n", static_cast<int>(info.isr));
    AnvlAppUtils_print("SWI:%d\n", static_cast<int>(info.swi));
    AnvlAppUtils_print("Total task count:%d\n", static_cast<int>(info.totalTaskCount));
    AnvlAppUtils_print("Active task count:%d\n", static_cast<int>(info.activeTaskCount));
    for (uint32_t i = 0; i < info.activeTaskCount && i < 8; ++i)
        printTaskName(info.tskLoad[i].tskName, info.tskLoad[i].load);
    AnvlAppUtils_print("********\n");
}
