// The network stack's start-up task, its configuration entries and the stack's callbacks
// (StackConfig.h).
#include "apps/app_vornet_server/StackConfig.h"

#include <cstring>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "apps/app_vornet_server/webpages/WebFiles.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Clock.h"
#include "ossa/hal/lltimer.h"
#include "ossa/netctrl/netctrl.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/daemon/daemon.h"
#include "ossa/nettools/inet/inet.h"
#include "ossa/os/efs.h"
#include "ossa/os/osif.h"
#include "ossa/tools/console/console.h"
#include "qel/runtime/Error.h"
#include "vsoc/Settings.h"

namespace {

constexpr int kStackHookSet = 1;
constexpr uint32_t kTickMs = 100;
constexpr char kHostName[] = "zelsoc";
constexpr char kDefaultWebUser[] = "username";
constexpr uint32_t kHostNameItem = 12;
uint8_t DHCP_OPTIONS[] = {1};   // subnet mask

// Tag-1 and tag-2 items the configuration replaces, with their values.
struct Setting {
    uint32_t tag;
    uint32_t item;
    uint32_t value;
};
constexpr Setting kTcpSettings[] = {
    {CFG_TAG_IPSTACK, 26, 262144},   // SockTcpTxBufSize
    {CFG_TAG_IPSTACK, 27, 262144},   // SockTcpRxBufSize
    {CFG_TAG_IPSTACK, 28, 131072},   // SockTcpRxLimit
};
constexpr Setting kUdpSettings[] = {
    {CFG_TAG_IPSTACK, 29, 262144},   // SockUdpRxLimit
};
constexpr Setting kOsSettings[] = {
    {CFG_TAG_OSENV, 1, DBG_NONE},   // DbgPrintLevel: no stack debug message is printed
    {CFG_TAG_OSENV, 2, DBG_NONE},   // DbgAbortLevel: none stops the stack
    {CFG_TAG_OSENV, 7, 8192},       // TaskStkLow
    {CFG_TAG_OSENV, 8, 8192},       // TaskStkNorm
    {CFG_TAG_OSENV, 9, 8192},       // TaskStkHigh
};

template <size_t N>
void add_settings(void* hCfg, const Setting (&settings)[N])
{
    for (const Setting& s : settings)
        (void)CfgAddEntry(hCfg, s.tag, s.item, CFG_ADD_UNIQUE, sizeof s.value, &s.value, nullptr);
}

// The text of a dotted address field, "INADDR_ANY" being no address: 0, any local address.
uint32_t any_address() { return inet_addr("INADDR_ANY"); }

// The service layer's open and close of the HTTP and telnet servers.
void* open_http(NTARGS* a, void* p) { return httpOpen(a, static_cast<NTPARAM_HTTP*>(p)); }
void* open_telnet(NTARGS* a, void* p) { return TelnetOpen(a, static_cast<NTPARAM_TELNET*>(p)); }
constexpr NS_SERVICE_OPS kHttpOps = {open_http, httpClose};
constexpr NS_SERVICE_OPS kTelnetOps = {open_telnet, TelnetClose};

// A console password for this run: shown once, on the console, when none was set.
const char* made_console_password()
{
    static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static char made[17];
    uint8_t bytes[sizeof made - 1];
    if (OSSA_randomFill(bytes, sizeof bytes) != 0) return nullptr;
    for (size_t i = 0; i < sizeof bytes; ++i) made[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
    AnvlAppUtils_print("Console password for this run: %s\n", made);
    return made;
}

const char* const TaskName[] = {"Telnet", "HTTP", "NAT", "DHCPS", "DHCPC", "DNS"};
const char* const StatusStr[] = {"Disabled", "Waiting", "IPTerm", "Failed", "Enabled"};
const char* const ReportStr[] = {"", "Running", "Updated", "Complete", "Fault"};

template <size_t N>
const char* word_of(const char* const (&words)[N], uint32_t index)
{
    return index < N ? words[index] : "?";
}

void make_stack_clock()
{
    zel_korvo_knl_Clock_Params p;
    zel_korvo_knl_Clock_Params__init__S(&p);
    p.period = kTickMs;
    p.startFlag = qel_TRUE;
    if (!zel_korvo_knl_Clock_create(llTimerTick, kTickMs, &p, &qel_runtime_Error_IgnoreBlock))
        DbgPrintf(DBG_ERROR, "No stack clock\n");
}

}  // namespace

extern "C" {

void zel_ossa_config_Global_installTaskHooks(void)
{
    zel_korvo_knl_Task_hooks__A[kStackHookSet] = OSSA_taskHookSet;
    OSSA_hookInit(kStackHookSet);
}

void zel_ossa_config_Global_stackThread(qel_UArg, qel_UArg)
{
    make_stack_clock();
    if (int rc = NC_SystemOpen(NC_PRIORITY_HIGH(), NC_OPMODE_INTERRUPT)) DbgPrintf(DBG_ERROR, "NC_SystemOpen Failed (%d)\n", rc);
    void* hCfg = CfgNew();
    if (!hCfg) {
        DbgPrintf(DBG_INFO, "Unable to create configuration\n");
        NC_SystemClose();
        return;
    }
    stackInitHook(hCfg);
    zel_ossa_config_ip_init(hCfg);
    zel_ossa_config_http_init(hCfg);
    zel_ossa_config_telnet_init(hCfg);
    zel_ossa_config_tcp_init(hCfg);
    zel_ossa_config_udp_init(hCfg);
    add_settings(hCfg, kOsSettings);
    zel_ossa_config_global_addUserAccts(hCfg);
    zel_ossa_config_dhcpRetryOpen();
    int rc;
    do {
        rc = NC_NetStart(hCfg, zel_ossa_config_Global_NetworkOpen, zel_ossa_config_Global_NetworkClose,
                         zel_ossa_config_Global_NetworkIPAddr);
    } while (rc > 0);
    stackDeleteHook(hCfg, rc);
    CfgFree(hCfg);
    NC_SystemClose();
}

void zel_ossa_config_ip_init(void* hCfg)
{
    (void)CfgAddEntry(hCfg, CFG_TAG_SYSTEMINFO, kHostNameItem, 0, sizeof kHostName - 1, kHostName, nullptr);
    DHCPRegisterService();
    CI_SERVICE_DHCPC dhcpc{};
    dhcpc.cisargs.Mode = SRVMODE_IFIDX;
    dhcpc.cisargs.IfIdx = 1;
    dhcpc.cisargs.pCbSrv = zel_ossa_config_Global_serviceReport;
    dhcpc.param.pOptions = DHCP_OPTIONS;
    dhcpc.param.len = sizeof DHCP_OPTIONS;
    (void)CfgAddEntry(hCfg, CFG_TAG_SERVICE, CFGITEM_SERVICE_DHCPCLIENT, 0, sizeof dhcpc, &dhcpc, nullptr);
}

void zel_ossa_config_http_init(void* hCfg)
{
    NS_SetServiceOps(CFGITEM_SERVICE_HTTP, &kHttpOps);
    CI_SERVICE_HTTP http{};
    http.cisargs.IfIdx = 1;
    http.cisargs.IPAddr = any_address();
    http.cisargs.pCbSrv = zel_ossa_config_Global_serviceReport;
    http.param = {2, 80};
    (void)CfgAddEntry(hCfg, CFG_TAG_SERVICE, CFGITEM_SERVICE_HTTP, 0, sizeof http, &http, nullptr);
}

void zel_ossa_config_telnet_init(void* hCfg)
{
    const char* password = vsoc_setting("console-password");
    if (!password) password = made_console_password();
    if (!password || ConsoleSetPassword(password) != 0) AnvlAppUtils_print("No console password: no login succeeds\n");
    NS_SetServiceOps(CFGITEM_SERVICE_TELNET, &kTelnetOps);
    CI_SERVICE_TELNET telnet{};
    telnet.cisargs.IfIdx = 1;
    telnet.cisargs.IPAddr = any_address();
    telnet.cisargs.pCbSrv = zel_ossa_config_Global_serviceReport;
    telnet.param = {8, 23, ConsoleOpen};
    (void)CfgAddEntry(hCfg, CFG_TAG_SERVICE, CFGITEM_SERVICE_TELNET, 0, sizeof telnet, &telnet, nullptr);
}

void zel_ossa_config_tcp_init(void* hCfg) { add_settings(hCfg, kTcpSettings); }

void zel_ossa_config_udp_init(void* hCfg) { add_settings(hCfg, kUdpSettings); }

// The account of realm 1, its password kept as its salted hash. Without a password setting
// there is no account, so no login to the realm succeeds.
void zel_ossa_config_global_addUserAccts(void* hCfg)
{
    const char* password = vsoc_setting("web-password");
    if (!password) return;
    const char* user = vsoc_setting("web-user");
    if (!user) user = kDefaultWebUser;
    CI_ACCT acct{};
    acct.Flags = CFG_ACCT_REALM1;
    if (std::strlen(user) >= sizeof acct.Username) {
        AnvlAppUtils_print("The web account was not set up: a user name takes at most %d characters\n",
                           static_cast<int>(sizeof acct.Username - 1));
        return;
    }
    if (!password[0] || std::strlen(password) > EFS_PASSWORD_MAX) {
        AnvlAppUtils_print("The web account was not set up: a password takes 1 to %d characters\n",
                           static_cast<int>(EFS_PASSWORD_MAX));
        return;
    }
    if (efs_setpassword(&acct, password) != 0) {
        AnvlAppUtils_print("The web account was not set up: its password could not be hashed\n");
        return;
    }
    std::strcpy(acct.Username, user);
    (void)CfgAddEntry(hCfg, CFG_TAG_ACCOUNT, 1, 0, sizeof acct, &acct, nullptr);
}

void zel_ossa_config_Global_NetworkOpen(void) { netOpenHook(); }

void zel_ossa_config_Global_NetworkClose(void) { netCloseHook(); }

void zel_ossa_config_Global_NetworkIPAddr(uint32_t IPAddr, uint32_t IfIdx, uint32_t fAdd)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&IPAddr);   // network order: first byte first
    DbgPrintf(DBG_INFO, "%sIf-%d:%d.%d.%d.%d", fAdd ? "Network Added: " : "Network Removed: ", static_cast<int>(IfIdx),
              b[0], b[1], b[2], b[3]);
    IpAddrHookFxn(IPAddr, IfIdx, fAdd);
}

void zel_ossa_config_serviceStatusLine(char (&out)[SERVICE_STATUS_LINE_BYTES], uint32_t Item, uint32_t Status,
                                       uint32_t Report)
{
    OSSA_snprintf(out, sizeof out, "Service Status: %-9s: %-9s: %-9s: %03d\n", word_of(TaskName, Item - 1),
                  word_of(StatusStr, Status), word_of(ReportStr, Report >> 8), static_cast<int>(Report & 0xFF));
}

void zel_ossa_config_Global_serviceReport(uint32_t Item, uint32_t Status, uint32_t Report, void* h)
{
    char line[SERVICE_STATUS_LINE_BYTES];
    zel_ossa_config_serviceStatusLine(line, Item, Status, Report);
    DbgPrintf(DBG_INFO, "%s", line);
    ServiceReportHook(Item, Status, Report, h);
}

}  // extern "C"
