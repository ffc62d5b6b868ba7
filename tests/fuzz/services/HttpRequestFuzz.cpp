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
// request; a complete request (its head up to the empty line) is answered with a status line;
// the session gives back its task and blocks. The test files' CGI functions answer every
// request; the web pages' send nothing for a body that does not all come, nor the sample forms'
// for a request without one, so those alone owe no answer there (a Content-length that is not a
// number gets the server's 400 before any CGI runs). Accounts: "admin" / "s3cret" in realm 1. Between inputs: nothing carries over.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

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

using Bytes = std::span<const uint8_t>;

#if HTTP_FUZZ_WEB_PAGES

// The next token of the head from `at`, cut where the server's separator walk ends it (a
// mismatch starts the separator again from its first byte, so a CR before a CR LF is part of the
// token); false when the head ends first.
bool nextToken(Bytes head, size_t& at, std::string_view sep, std::string_view& token)
{
    size_t matched = 0, i = at;
    while (i < head.size() && matched < sep.size()) {
        matched = head[i] == static_cast<uint8_t>(sep[matched]) ? matched + 1 : 0;
        ++i;
    }
    if (matched < sep.size())
        return false;
    token = {reinterpret_cast<const char*>(head.data()) + at, i - at - sep.size()};
    at = i;
    return true;
}

bool startsWith(std::string_view token, std::string_view prefix) { return token.substr(0, prefix.size()) == prefix; }

// A Content-length value as the server takes it (up to a NUL in the line): digits, blanks
// around them; -1 when it is anything else or above the limit.
long lengthValue(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    long v = 0;
    for (char c : text)
        if ((v = v * 10 + (c - '0')) > HTTP_MAX_CONTENT_LENGTH)
            return -1;
    return v;
}

// The embedded file a request target names, as the server maps it (cut at '?' or a NUL, the
// first character dropped), in lower case as the file system compares names.
std::string fileOf(std::string_view target)
{
    target = target.substr(0, target.find_first_of(std::string_view("?\0", 2)));
    if (target.empty() || target == "/" || target.back() == '/')
        return "index.html";
    std::string name(target.substr(1));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

// Whether the web pages' CGI function may send nothing for the request: the head parses as the
// server parses it, it runs a CGI function with a valid Content-length (0 for a GET), and the
// body does not all come, or there is none and the function needs one (the sample forms).
// Anything else the server answers itself, or the CGI does.
bool cgiMayStaySilent(Bytes head, size_t bodyBytes)
{
    static constexpr std::string_view kLengths[] = {"Content-Length: ", "Content-length: "};
    static constexpr std::string_view kCgis[] = {"inform.cgi", "protected/sample.cgi", "protected/sample_multi.cgi"};
    static constexpr std::string_view kInform = kCgis[0];   // answers a request without a body too
    size_t at = 0;
    std::string_view method, target, token;
    if (!nextToken(head, at, " ", method) || !nextToken(head, at, " ", target) || !nextToken(head, at, "\r\n", token))
        return false;
    long length = 0;
    while (nextToken(head, at, "\r\n", token) && !token.empty()) {
        for (std::string_view prefix : kLengths)
            if (startsWith(token, prefix) && (length = lengthValue(token.substr(prefix.size()))) < 0)
                return false;   // the server's 400
    }
    const std::string file = fileOf(target);
    if (std::find(std::begin(kCgis), std::end(kCgis), file) == std::end(kCgis))
        return false;
    if (startsWith(method, "GET"))
        length = 0;
    else if (!startsWith(method, "POST"))
        return false;
    return length == 0 ? file != kInform : bodyBytes < static_cast<size_t>(length);
}
#else
// The test files' CGI functions answer every request, a body that does not come with a 400.
bool cgiMayStaySilent(Bytes, size_t) { return false; }
#endif

// Whether the request owes its client a status line: its head is complete (up to the empty
// line), and it is not one that a CGI function may leave unanswered.
bool answerOwed(Bytes bytes)
{
    static constexpr char kEnd[] = "\r\n\r\n";
    const auto end = std::search(bytes.begin(), bytes.end(), kEnd, kEnd + sizeof kEnd - 1);
    if (end == bytes.end())
        return false;
    const size_t headBytes = static_cast<size_t>(end - bytes.begin()) + sizeof kEnd - 1;
    return !cgiMayStaySilent(bytes.first(headBytes), bytes.size() - headBytes);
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
