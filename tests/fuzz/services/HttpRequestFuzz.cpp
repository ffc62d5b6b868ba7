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
// request; a complete request that is no POST (whose answer is the CGI function's) is answered
// with a status line; the session gives back its task and blocks. Accounts: "admin" / "s3cret" in realm 1. Between inputs: nothing carries over.
#include <algorithm>
#include <cstring>
#include <iterator>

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

// Whether the server itself owes the request an answer: its head is complete (up to the empty
// line) and it is no POST, whose answer is the CGI function's to give (those of the web pages
// send nothing when the body they were promised does not come).
bool answerOwed(std::span<const uint8_t> bytes)
{
    static constexpr char kEnd[] = "\r\n\r\n";
    static constexpr char kPost[] = "POST ";
    const auto end = std::search(bytes.begin(), bytes.end(), kEnd, kEnd + sizeof kEnd - 1);
    if (end == bytes.end()) return false;
    return !(end - bytes.begin() >= static_cast<long>(sizeof kPost - 1) &&
             std::equal(kPost, kPost + sizeof kPost - 1, bytes.begin()));
}

// Reads the reply's first bytes: whether they are "HTTP/1.0 " and a three-digit status.
bool startsWithStatusLine(SOCKET s)
{
    static constexpr char kVersion[] = "HTTP/1.0 ";
    constexpr int kLen = sizeof kVersion - 1 + 3;
    char got[kLen];
    if (OSSA_recv(s, got, kLen, MSG_WAITALL) != kLen || std::memcmp(got, kVersion, kLen - 3) != 0)
        return false;
    return std::all_of(got + kLen - 3, got + kLen, [](char c) { return c >= '0' && c <= '9'; });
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
    const Holdings before = holdings();
    SOCKET s = connectToStack(AF_INET, kPort, kClientSeconds);
    if (s == INVALID_SOCKET)
        fail("the HTTP service takes no connection");
    if (!bytes.empty())
        OSSA_send(s, const_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), 0);
    OSSA_shutdown(s, SHUT_WR);
    const bool answered = startsWithStatusLine(s);
    drainUntilClosed(s);
    fdClose(s);
    awaitSessions(service);
    letIdleRun();
    if (answerOwed(bytes) && !answered)
        fail("a complete request got no status line");
    expectGivenBack(before);
}
