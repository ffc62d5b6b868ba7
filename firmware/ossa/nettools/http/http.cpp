// HTTP request processing (http.h): the service's registration, the peek-based header parser,
// Basic credentials, the path's embedded file, and the reply or the CGI function.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ossa/hal/lltimer.h"
#include "ossa/nettools/daemon/daemon.h"
#include "ossa/nettools/http/http.h"
#include "ossa/nettools/ipaddr/ipaddr.h"
#include "ossa/os/efs.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/sock/sockopt.h"

extern "C" {
HTTPSTATS http_stats;
}

namespace {

constexpr int kWindow = HTTP_REQUEST_BYTES - 1;   // bytes held at most, for the NUL behind them
constexpr int32_t kLingerSeconds = 5;
constexpr int32_t kTimeoutMs = 10000;   // of each send and each receive
constexpr int32_t kHeadDeadlineMs = HTTP_HEAD_DEADLINE_SECONDS * 1000;
constexpr int kDefaultMaxCon = 4;
constexpr int kDefaultPort = 80;
constexpr int kMaxBase64Groups = 22;

enum Tag { TAG_GET = 1, TAG_POST = 2, TAG_LENGTH = 3, TAG_AUTH = 4, TAG_OTHER = 5 };

constexpr char kLengthUpper[] = "Content-Length: ";
constexpr char kLengthLower[] = "Content-length: ";
constexpr char kAuthBasic[] = "Authorization: Basic ";
constexpr size_t kLengthPrefix = sizeof kLengthUpper - 1;
constexpr size_t kAuthPrefix = sizeof kAuthBasic - 1;

int httpExtractTag(const char* token)
{
    if (!strncmp(token, "GET", 3)) return TAG_GET;
    if (!strncmp(token, "POST", 4)) return TAG_POST;
    if (!strncmp(token, kLengthUpper, kLengthPrefix) || !strncmp(token, kLengthLower, kLengthPrefix)) return TAG_LENGTH;
    if (!strncmp(token, kAuthBasic, kAuthPrefix)) return TAG_AUTH;
    return TAG_OTHER;
}

// Takes count bytes already seen by a peek from the socket; false when they do not come.
bool take(HTTP_MSG* m, int count)
{
    const int got = OSSA_recv(m->Sock, m->request + m->unparsed, count, 0);
    if (got != count) return false;
    m->unparsed += got;
    return true;
}

bool set_timeout(SOCKET s, int option, int32_t ms)
{
    sockoptval::timeval32 tv = sockoptval::ms_timeval(static_cast<uint32_t>(ms));
    return OSSA_setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

int32_t head_time_left(const HTTP_MSG* m) { return static_cast<int32_t>(m->headDeadline - llTimerGetMs()); }

// Bounds the head's next receive by what is left of its deadline, where that is less than the
// receive time-out. False once the deadline has passed, or when the option is refused.
bool bound_receive(HTTP_MSG* m)
{
    const int32_t left = head_time_left(m);
    if (left <= 0) return false;
    if (left >= kTimeoutMs) return true;
    m->receiveCut = 1;
    return set_timeout(m->Sock, SO_RCVTIMEO, left);
}

// Peeks at what the socket holds and takes it up to the end of the header block, never a byte
// past it (the body stays for the CGI function). False when the peer is gone, fails or is silent,
// or the head's deadline has passed.
bool receive_more(HTTP_MSG* m)
{
    if (!bound_receive(m)) return false;
    const int room = kWindow - m->unparsed;
    char* at = m->request + m->unparsed;
    const int n = OSSA_recv(m->Sock, at, room, MSG_PEEK);
    if (n <= 0) return false;
    at[n] = '\0';
    // The terminator is matched across receives: its first bytes may have come (and been
    // parsed) before.
    const int termLen = static_cast<int>(strlen(m->termstr));
    for (int i = 0; i < n; ++i) {
        if (at[i] == m->termstr[m->termmatched]) ++m->termmatched;
        else m->termmatched = at[i] == m->termstr[0] ? 1 : 0;
        if (m->termmatched == termLen) {
            m->flagreadall = 1;
            return take(m, i + 1);
        }
    }
    return take(m, n);
}

// The next token, ended by parsestr: 1 (it is the NUL-terminated start of request), 0 when the
// header block ended without one, -1 on a receive failure or 511 bytes without a separator.
int httpParseRecv(HTTP_MSG* m)
{
    memmove(m->request, m->request + m->parsed, static_cast<size_t>(m->unparsed));
    m->parsed = 0;
    m->request[m->unparsed] = '\0';
    const int sepLen = static_cast<int>(strlen(m->parsestr));
    for (;;) {
        // The separator walk: a mismatch starts the separator again from its first byte.
        int walked = 0, matched = 0;
        while (walked < m->unparsed && matched < sepLen) {
            matched = m->request[walked] == m->parsestr[matched] ? matched + 1 : 0;
            ++walked;
        }
        if (matched == sepLen) {
            m->length = walked - sepLen;
            m->request[m->length] = '\0';
            m->parsed = walked;
            m->unparsed -= walked;
            return 1;
        }
        if (m->flagreadall) return 0;
        if (m->unparsed >= kWindow) return -1;
        if (!receive_more(m)) return -1;
    }
}

// The six bits of a Base64 character (the padding = gives 0), or -1 for any other.
int httpGetMimeBits(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return 0;
    return -1;
}

// The user name and password of Basic credentials text; both empty when it does not decode, or
// when either is longer than an account holds.
void httpGetAuthParams(HTTP_MSG* m, const char* text)
{
    char decoded[kMaxBase64Groups * 3 + 1];
    int out = 0;
    for (int group = 0; group < kMaxBase64Groups; ++group, text += 4) {
        int bits[4];
        bool valid = true;
        for (int i = 0; i < 4 && valid; ++i) valid = (bits[i] = httpGetMimeBits(text[i])) >= 0;
        if (!valid) break;
        decoded[out++] = static_cast<char>(bits[0] << 2 | bits[1] >> 4);
        decoded[out++] = static_cast<char>((bits[1] & 0xF) << 4 | bits[2] >> 2);
        decoded[out++] = static_cast<char>((bits[2] & 0x3) << 6 | bits[3]);
    }
    decoded[out] = '\0';
    const char* p = decoded;
    int n = 0;
    while (*p && *p != ':' && n < HTTP_CREDENTIAL_BYTES - 1) m->username[n++] = *p++;
    m->username[n] = '\0';
    const bool nameWhole = !*p || *p == ':';
    if (*p == ':') ++p;
    n = 0;
    while (*p && n < HTTP_CREDENTIAL_BYTES - 1) m->password[n++] = *p++;
    m->password[n] = '\0';
    // A name or password longer than an account holds is no credentials: cut short, a password
    // with anything after an account's own would log in.
    if (!nameWhole || *p) {
        mmZeroInit(m->username, sizeof m->username);
        mmZeroInit(m->password, sizeof m->password);
    }
    mmZeroInit(decoded, sizeof decoded);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The Content-length value: decimal digits, blanks allowed around them. -1 for anything else
// (no digits, a sign, other characters) and for a value above the limit: a CGI function handed
// a length it cannot trust would wait for a body that never comes and answer nothing.
int content_length(const char* text)
{
    while (is_blank(*text)) ++text;
    if (*text < '0' || *text > '9') return -1;
    char* end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, 10);
    while (is_blank(*end)) ++end;
    if (*end || errno == ERANGE || v > HTTP_MAX_CONTENT_LENGTH) return -1;
    return static_cast<int>(v);
}

bool set_options(SOCKET s)
{
    sockopt::linger l = {1, kLingerSeconds};
    return OSSA_setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 && set_timeout(s, SO_SNDTIMEO, kTimeoutMs) &&
           set_timeout(s, SO_RCVTIMEO, kTimeoutMs);
}

// The embedded file of the path; false when it does not fit.
bool file_name(HTTP_MSG* m)
{
    const char* path = m->URI;
    if (!path[0] || !strcmp(path, "/")) path = DEFAULT_NAME;
    else ++path;
    const size_t len = strlen(path);
    const bool dir = path != DEFAULT_NAME && len > 0 && path[len - 1] == '/';
    if (len + (dir ? strlen(DEFAULT_NAME) : 0) >= sizeof m->RequestedFile) return false;
    strcpy(m->RequestedFile, path);
    if (dir) strcat(m->RequestedFile, DEFAULT_NAME);
    return true;
}

// The request line and headers: true with the method's tag, false for a bad request.
bool read_request(HTTP_MSG* m, int* method)
{
    if (httpParseRecv(m) <= 0) return false;
    *method = httpExtractTag(m->request);
    if (httpParseRecv(m) <= 0) return false;
    memcpy(m->URI, m->request, static_cast<size_t>(m->length) + 1);
    strcpy(m->parsestr, CRLF);
    int rc = httpParseRecv(m);   // the version, not looked at
    if (rc < 0) return false;
    for (bool first = true; rc == 1; first = false) {
        if (!first) {
            if (m->request[0] == '\0') break;
            switch (httpExtractTag(m->request)) {
            case TAG_LENGTH:
                m->PostContentLength = content_length(m->request + kLengthPrefix);
                if (m->PostContentLength < 0) {
                    ++http_stats.BadLength;
                    return false;
                }
                break;
            case TAG_AUTH: httpGetAuthParams(m, m->request + kAuthPrefix); break;
            default: break;
            }
        }
        rc = httpParseRecv(m);
        if (rc < 0) return false;
    }
    return true;
}

// The reply (or the CGI function's) for a parsed request: the session's result.
int answer(HTTP_MSG* m, int method)
{
    if (char* q = strchr(m->URI, '?')) {
        *q = '\0';
        m->URIArgs = q + 1;
    }
    if (!file_name(m)) return 1;   // cannot happen for a path of the parse window; no reply
    int realm = 0;
    const int flags = efs_filecheck(m->RequestedFile, m->username, m->password, &realm);
    mmZeroInit(m->password, sizeof m->password);
    if (flags & EFS_CHECK_NOTFOUND) {
        httpSendErrorResponse(m->Sock, HTTP_NOT_FOUND);
        return 1;
    }
    if (flags & EFS_CHECK_AUTH) {
        httpAuthenticationReq(m->Sock, realm);
        return 1;
    }
    if (flags & EFS_CHECK_NOTALLOWED) {
        httpSendErrorResponse(m->Sock, HTTP_NOT_ALLOWED);
        return 1;
    }
    EFSFUN cgi = nullptr;
    const bool isCgi = flags & EFS_CHECK_EXECUTE;
    if (isCgi) cgi = efs_loadfunction(m->RequestedFile);
    if (method != TAG_GET && method != TAG_POST) {
        httpSendErrorResponse(m->Sock, HTTP_NOT_IMPLEMENTED);
        return 1;
    }
    if (!isCgi) {
        if (method == TAG_GET) httpSendFullResponse(m->Sock, HTTP_OK, m->RequestedFile);
        else httpSendErrorResponse(m->Sock, HTTP_NOT_ALLOWED);
        return 1;
    }
    if (!cgi) {
        httpSendErrorResponse(m->Sock, HTTP_NOT_FOUND);
        return 1;
    }
    return cgi(m->Sock, method == TAG_GET ? 0 : m->PostContentLength, m->URIArgs) ? 1 : 0;
}

}  // namespace

extern "C" {

void* httpOpen(NTARGS* pNTA, NTPARAM_HTTP* pNTP)
{
    if (!pNTA || !pNTP) return nullptr;
    uint32_t address = 0;
    if (pNTA->CallMode == 2) address = pNTA->IPAddr;
    else if (pNTA->CallMode != 1 || NtIfIdx2Ip(static_cast<uint32_t>(pNTA->IfIdx), &address) != 1) return nullptr;
    if (pNTP->MaxCon == 0) pNTP->MaxCon = kDefaultMaxCon;
    if (pNTP->Port == 0) pNTP->Port = kDefaultPort;
    const int stack = _oscfg.TaskStkHigh > HTTP_SESSION_STACK_MIN ? _oscfg.TaskStkHigh : HTTP_SESSION_STACK_MIN;
    return DaemonNew(DAEMON_TYPE_STREAM, address, static_cast<uint32_t>(pNTP->Port), httpClientProcess,
                     static_cast<uint32_t>(_oscfg.TaskPriNorm), static_cast<uint32_t>(stack), 0,
                     static_cast<uint32_t>(pNTP->MaxCon));
}

int httpClientProcess(SOCKET Sock, uintptr_t)
{
    auto* m = set_options(Sock) ? static_cast<HTTP_MSG*>(mmAlloc(sizeof(HTTP_MSG))) : nullptr;
    if (!m) {
        ++http_stats.NoResources;
        fdClose(Sock);
        return 0;
    }
    mmZeroInit(m, sizeof *m);
    m->Sock = Sock;
    strcpy(m->termstr, CRLF);
    strcat(m->termstr, CRLF);
    strcpy(m->parsestr, SPACE);
    m->headDeadline = llTimerGetMs() + kHeadDeadlineMs;
    int method = 0;
    int result = 0;
    if (!read_request(m, &method)) {
        const bool late = head_time_left(m) <= 0;
        ++(late ? http_stats.HeadTimeout : http_stats.BadRequest);
        httpSendErrorResponse(Sock, late ? HTTP_REQUEST_TIMEOUT : HTTP_BAD_REQUEST);
        fdClose(Sock);
    } else if (m->receiveCut && !set_timeout(Sock, SO_RCVTIMEO, kTimeoutMs)) {
        ++http_stats.NoResources;   // the body would get what was left of the head's deadline
        fdClose(Sock);
    } else {
        result = answer(m, method);
    }
    mmZeroInit(m, sizeof *m);   // no credentials stay behind in the freed block
    mmFree(m);
    return result;
}

}  // extern "C"
