// Fuzz target: HTTP requests as the server reads them (httpClientProcess in a session of the
// server daemon) on a running stack, from a client on the stack's own address (the loop-back
// path): the request line and headers, Basic credentials against the configured accounts, the
// path's mapping to the embedded files and their realms, and the CGI functions that read a
// body (args.cgi, echo.cgi, upload.cgi with its multipart parser; see HttpTestFiles.h). Built
// with HTTP_FUZZ_WEB_PAGES=1 it serves the firmware's own web pages instead (WebFiles.h:
// inform.cgi's selector from the query or a POST body, the sample forms' URL-encoded and
// multipart echoes, realm 1 on protected/).
//
// Input: the bytes the client sends, after which it closes its sending half and reads the
// reply to its end. Checked: every session ends with its connection, so none outlives its
// request. Accounts: "admin" / "s3cret" in realm 1. Between inputs: nothing carries over.
#include <cstring>

#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/daemon/daemon.h"
#include "ossa/nettools/http/http.h"
#if HTTP_FUZZ_WEB_PAGES
#include "apps/app_vornet_server/webpages/WebFiles.h"
#else
#include "ossa/nettools/http/test/HttpTestFiles.h"
#endif
#include "ossa/os/efs.h"
#include "ossa/os/osif.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/services/FuzzStack.h"

namespace {

constexpr uint16_t kPort = 8080;
constexpr uint32_t kSessionPriority = 4;
constexpr uint32_t kSessionStack = 8192;
constexpr int32_t kClientSeconds = 30;

// The files served: the firmware's web pages or the server's test files.
void add_files()
{
#if HTTP_FUZZ_WEB_PAGES
    AddWebFiles();
#else
    http_test_files_add();
#endif
}

void configure(void* hCfg)
{
    CI_ACCT a{};
    a.Flags = CFG_ACCT_REALM1;
    std::strcpy(a.Username, "admin");
    if (efs_setpassword(&a, "s3cret") != 0 ||
        CfgAddEntry(hCfg, CFG_TAG_ACCOUNT, 1, CFG_ADD_DUPLICATE, sizeof a, &a, nullptr) < 0)
        vornet_fuzz::fail("the account cannot be configured");
}

}  // namespace

void vornet_fuzz::startUp() { installStackHooks(); }

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    static void* service = nullptr;
    startStackOnce(configure);
    if (service == nullptr) {
        add_files();
        service = DaemonNew(DAEMON_TYPE_STREAM, 0, kPort, httpClientProcess, kSessionPriority, kSessionStack, 0, 2);
        if (service == nullptr)
            fail("the HTTP service cannot be registered");
        TaskSleep(1);   // the daemon's pass makes the listener
    }
    SOCKET s = connectToStack(AF_INET, kPort, kClientSeconds);
    if (s == INVALID_SOCKET)
        fail("the HTTP service takes no connection");
    if (!bytes.empty())
        OSSA_send(s, const_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), 0);
    OSSA_shutdown(s, SHUT_WR);
    drainUntilClosed(s);
    fdClose(s);
    awaitSessions(service);
    letIdleRun();
}
