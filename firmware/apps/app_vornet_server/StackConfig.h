// The network stack's start-up task and the application's stack hooks. The kernel's static
// task 0 runs zel_ossa_config_Global_stackThread (priority 5, 8 KB): it makes the stack's 100 ms
// clock, opens the stack, builds one configuration (host name, DHCP client, HTTP and telnet
// services, socket buffers, stack task settings, the web account) and runs the stack with the
// callbacks below for as long as the stack asks to be restarted.
//
// The hooks run in the stack's own tasks, never under the stack's kernel lock: the open hook in
// the boot task, the address hook in the task that adds or removes the address, the status hook
// in the reporting service's task, the close and delete hooks in the start-up task.
//
// Settings (the board's settings store, vsoc/Settings.h): "web-user" (the web account's user
// name, "username" when not given), "web-password" (without it no account is added and the
// protected realm refuses every login) and "console-password" (without it a password is made
// for the run and shown once on the console). The passwords are never printed or logged,
// except the made one, on the console, once.
#pragma once

#include <cstdint>

#include "ossa/netctrl/netsrv.h"
#include "ossa/nettools/dhcp/dhcp.h"
#include "ossa/nettools/http/http.h"
#include "ossa/nettools/telnet/telnet.h"

struct CI_SERVICE_DHCPC {
    CISARGS cisargs;
    NTPARAM_DHCP param;
};
static_assert(sizeof(CI_SERVICE_DHCPC) == 40);
struct CI_SERVICE_HTTP {
    CISARGS cisargs;
    NTPARAM_HTTP param;
};
static_assert(sizeof(CI_SERVICE_HTTP) == 40);
struct CI_SERVICE_TELNET {
    CISARGS cisargs;
    NTPARAM_TELNET param;
};
static_assert(sizeof(CI_SERVICE_TELNET) == 44);

// Runs of the stack (its open and close hooks) and what the DHCP give-up path did: replacements
// of the failed client's entry, and replacements the configuration refused (the stack had
// stopped for good, or no memory).
struct APPSTACKSTATS {
    uint32_t NetOpens;
    uint32_t NetCloses;
    uint32_t DhcpRetries;
    uint32_t DhcpRetryFailed;
};

constexpr int SERVICE_STATUS_LINE_BYTES = 64;

extern "C" {
extern APPSTACKSTATS zel_ossa_config_stats;
// The test servers' daemon handles, null outside a run of the stack.
extern void* hEcho;
extern void* hEchoUdp;
extern void* hData;
extern void* hNull;
extern void* hSock;
extern void* hOob;

// Puts the stack's task hook set into slot 1 of the kernel's hook table and gives it its slot
// number. main calls it before the kernel starts (the kernel's own registration pass is over).
void zel_ossa_config_Global_installTaskHooks(void);

// Static task 0's entry function.
void zel_ossa_config_Global_stackThread(qel_UArg arg0, qel_UArg arg1);

// The configuration entries, each added to hCfg (results not looked at).
void zel_ossa_config_ip_init(void* hCfg);
void zel_ossa_config_http_init(void* hCfg);
void zel_ossa_config_telnet_init(void* hCfg);
void zel_ossa_config_tcp_init(void* hCfg);
void zel_ossa_config_udp_init(void* hCfg);
void zel_ossa_config_global_addUserAccts(void* hCfg);

// The stack's callbacks and the hooks behind them.
void zel_ossa_config_Global_NetworkOpen(void);
void zel_ossa_config_Global_NetworkClose(void);
void zel_ossa_config_Global_NetworkIPAddr(uint32_t IPAddr, uint32_t IfIdx, uint32_t fAdd);
void zel_ossa_config_Global_serviceReport(uint32_t Item, uint32_t Status, uint32_t Report, void* h);
// The status line the service report prints, formatted into out.
void zel_ossa_config_serviceStatusLine(char (&out)[SERVICE_STATUS_LINE_BYTES], uint32_t Item, uint32_t Status,
                                       uint32_t Report);
void netOpenHook(void);
void netCloseHook(void);
// On the DHCP client's give-up report: prints the retry line and has the client's entry
// replaced by a fresh one, in the retry task (not in the reporting client's task, which the
// replacement closes, nor under the configuration's lock).
void ServiceReportHook(uint32_t Item, uint32_t Status, uint32_t Report, void* h);
void stackDeleteHook(void* hCfg, int rc);
// The address hook's body (AddressHook.cpp): announces the address and refreshes the
// broadcast entry.
void IpAddrHookFxn(uint32_t IPAddr, uint32_t IfIdx, uint32_t fAdd);
// Adds a lookup-engine multicast entry on the open switch (of gAnvlMainAppObj.anvlType); the
// switch command's status, and a failure printed. Task context: it issues a switch command.
int32_t AnvlApp_setTarnMulticastEntry(const uint8_t macAddr[6], uint32_t vlanId, uint32_t numIgnBits, uint32_t portMask);
// The broadcast entry: broadcasts on any VLAN go to the host port and every MAC port.
void AnvlApp_floodBroadcasts(void);

// The DHCP retry task's start, from the start-up task before the stack first runs.
void zel_ossa_config_dhcpRetryOpen(void);
}
