// The stack image's services (Services.h).
#include "tests/system/stackimage/Services.h"

#include <cstring>

#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/daemon/daemon.h"
#include "ossa/nettools/http/http.h"
#include "ossa/nettools/http/test/HttpTestFiles.h"
#include "ossa/nettools/telnet/telnet.h"
#include "ossa/os/efs.h"
#include "ossa/os/osif.h"
#include "ossa/stack/res/exec.h"
#include "ossa/tools/console/console.h"
#include "ossa/tools/servers/servers.h"
#include "qel/runtime/System.h"

namespace {

constexpr uint32_t kTcpBufferBytes = 65536;   // windows reach their 65535-byte ceiling
constexpr size_t kTestServerCount = sizeof kTestServers / sizeof kTestServers[0];

bool testServers;
// One slot per row of kTestServers; a server that was skipped or refused leaves its slot null.
void* handles[kTestServerCount];

void test_servers_start(bool withUdpEcho)
{
    // These are settings of the whole stack, not of the test servers alone, and test_servers_stop
    // leaves them as they are.
    _ipcfg.SockTcpTxBufSize = _ipcfg.SockTcpRxBufSize = _ipcfg.SockTcpRxLimit = kTcpBufferBytes;
    for (size_t i = 0; i < kTestServerCount; ++i) {
        const TESTSERVER& t = kTestServers[i];
        // Without withUdpEcho every datagram server is passed over, which leaves UDP port 7 to the
        // image's own echo.
        if (t.Type == DAEMON_TYPE_DATAGRAM && !withUdpEcho) continue;
        handles[i] = DaemonNew(t.Type, 0, t.LocalPort, t.pCb, static_cast<uint32_t>(_oscfg.TaskPriNorm),
                               static_cast<uint32_t>(_oscfg.TaskStkNorm), 0, t.MaxSpawn);
        if (!handles[i]) DbgPrintf(DBG_WARN, "stack image: no test server on port %u", static_cast<unsigned>(t.LocalPort));
    }
}

void test_servers_stop()
{
    for (void*& h : handles) {
        DaemonFree(h);   // a null handle is ignored
        // Cleared so that a restarted stack begins with empty slots and no handle is freed twice.
        h = nullptr;
    }
}

bool http;
const char* webPassword;
void* httpHandle;
void* webAccount;

constexpr char kWebUser[] = "username";
constexpr int kHttpPort = 80;
constexpr int kHttpMaxCon = 2;

// The web account of realm 1 (its password hashed), the test web files, and the server on port
// 80 of every local address.
void http_start(bool)
{
    // Without a password only the account is left out; the files and the server still start.
    if (webPassword) {
        CI_ACCT a{};
        a.Flags = CFG_ACCT_REALM1;
        std::strcpy(a.Username, kWebUser);
        // The password is hashed into the account before the account is added, so the entry never
        // holds the plain text. The handle returned in webAccount is what http_stop removes.
        if (efs_setpassword(&a, webPassword) != 0 ||
            CfgAddEntry(nullptr, CFG_TAG_ACCOUNT, 1, CFG_ADD_DUPLICATE | CFG_ADD_NOSAVE, sizeof a, &a, &webAccount) < 0)
            DbgPrintf(DBG_WARN, "stack image: no web account");
    }
    // The files are in place before the server opens, so the first request can find them;
    // http_stop goes the other way and closes the server before it removes them.
    http_test_files_add();
    NTARGS args{};
    args.CallMode = 2;
    NTPARAM_HTTP params = {kHttpMaxCon, kHttpPort};
    httpHandle = httpOpen(&args, &params);
    if (!httpHandle) DbgPrintf(DBG_WARN, "stack image: no HTTP server");
}

void http_stop()
{
    httpClose(httpHandle);
    httpHandle = nullptr;
    http_test_files_remove();
    if (webAccount) CfgRemoveEntry(nullptr, webAccount);
    webAccount = nullptr;
}

bool telnet;
const char* consolePassword;
// Sixteen characters and a terminating zero, which is never written because static storage starts
// out zeroed. An empty first character means that no password has been made yet.
char madePassword[17];
void* telnetHandle;

constexpr int kTelnetMaxCon = 4;

// A password for this run when none was given: shown once, on the local terminal only.
const char* made_password()
{
    // Leaves out characters that are easily confused in print, such as l, I, O, 0 and 1. That
    // makes 56 characters, and a random byte picks one by its remainder: 200 % 56 is 32, the
    // letter J.
    static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // A restart of the stack within the same run keeps the password already shown.
    if (madePassword[0]) return madePassword;
    uint8_t bytes[sizeof madePassword - 1];
    if (OSSA_randomFill(bytes, sizeof bytes) != 0) return nullptr;
    for (size_t i = 0; i < sizeof bytes; ++i) madePassword[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
    qel_runtime_System_printf__E("stack image: console password for this run: %s\n", madePassword);
    qel_runtime_System_flush__E();   // at once, not when the image stops
    return madePassword;
}

// The console behind the telnet server on port 23 of every local address.
void telnet_start(bool)
{
    const char* password = consolePassword ? consolePassword : made_password();
    // The password is set before the server opens; if there is none, or the console refuses it,
    // telnet does not start at all.
    if (!password || ConsoleSetPassword(password) != 0) {
        DbgPrintf(DBG_WARN, "stack image: no console password, so no telnet server");
        return;
    }
    NTARGS args{};
    args.CallMode = 2;
    static NTPARAM_TELNET params;
    params = {kTelnetMaxCon, 0, ConsoleOpen};
    telnetHandle = TelnetOpen(&args, &params);
    if (!telnetHandle) DbgPrintf(DBG_WARN, "stack image: no telnet server");
}

void telnet_stop()
{
    TelnetClose(telnetHandle);
    telnetHandle = nullptr;
}

// Ties a name in --services to its flag and its two hooks. Selection, start and stop all walk the
// table, so a new service needs only a row, and the row order is both the start order and the stop
// order.
struct Service {
    const char* name;
    bool* selected;
    void (*start)(bool withUdpEcho);
    void (*stop)();
};
const Service kServices[] = {
    {"test-servers", &testServers, test_servers_start, test_servers_stop},
    {"http", &http, http_start, http_stop},
    {"telnet", &telnet, telnet_start, telnet_stop},
};

}  // namespace

// Sets flags and never clears them, so repeated calls add up, and names ahead of an unknown one
// stay selected. For "http,telnet" the first name has length 4, the list moves on by 5 past the
// comma, and "telnet" ends it. An empty list is accepted and selects nothing.
bool services_select(const char* list)
{
    while (*list) {
        const char* end = std::strchr(list, ',');
        const size_t len = end ? static_cast<size_t>(end - list) : std::strlen(list);
        bool known = false;
        for (const Service& s : kServices) {
            // The length is compared too, so a mere beginning such as "htt" does not match.
            if (std::strlen(s.name) == len && std::strncmp(s.name, list, len) == 0) {
                *s.selected = known = true;
            }
        }
        if (!known) return false;
        list += len + (end ? 1 : 0);
    }
    return true;
}

bool services_test_servers() { return testServers; }

// Only the pointer is kept, so the string must stay valid until http_start has run, also after a
// restart of the stack; null means no web account.
void services_web_password(const char* password) { webPassword = password; }

void services_console_password(const char* password) { consolePassword = password; }

const char* services_usage()
{
    return "  --services NAME[,NAME...]\n"
           "                        services to start: test-servers (behind the server daemon, IPv4:\n"
           "                        TCP echo 7, UDP echo 7, data sources 1000 and 1002, null sink\n"
           "                        1001, out-of-band sender 999), http (as --http), telnet (as\n"
           "                        --telnet)\n"
           "  --http                the HTTP server on port 80 with the test web files and CGIs;\n"
           "                        --web-password PW gives the web account \"username\" of\n"
           "                        realm 1 (protected/)\n"
           "  --telnet              the console behind the telnet server on port 23\n";
}

void services_start(bool withUdpEcho)
{
    for (const Service& s : kServices)
        if (*s.selected) s.start(withUdpEcho);
}

void services_stop()
{
    // Goes by what was selected, not by what started, so a stop hook also runs for a service whose
    // start failed.
    for (const Service& s : kServices)
        if (*s.selected) s.stop();
}
