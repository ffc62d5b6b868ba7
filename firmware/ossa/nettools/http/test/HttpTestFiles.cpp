// Embedded web files and CGI functions of the HTTP server's tests (HttpTestFiles.h).
#include "ossa/nettools/http/test/HttpTestFiles.h"

#include <cstdio>
#include <cstring>

#include "ossa/nettools/http/http.h"
#include "ossa/os/efs.h"
#include "ossa/os/mem.h"
#include "ossa/tools/cgi/cgi.h"

namespace {

// Fills the embedded file system from one table that mixes page text, raw bytes and the addresses
// of handler functions, and empties it by the same table. A handler gets the socket, a body length
// and an argument text, and returns 1 even after a 400 reply. Replies go out as status line,
// length, then content, so the content must be complete before the first send.
constexpr int kReplyBytes = 2048;
constexpr int kMaxRecords = 8;

char kIndex[] = "<html><body>vornet</body></html>\n";
char kProtected[] = "<html><body>realm one</body></html>\n";
// Not a string: it has no terminator, so its table entry uses the full sizeof, 8 bytes, where the
// pages subtract 1.
uint8_t kLogo[] = {'G', 'I', 'F', 0, 0xFF, 0x80, '\r', '\n'};
int32_t kRealm1 = 1;
char kEmpty[1];

// A 200 reply carrying text.
void reply(SOCKET s, const char* text)
{
    httpSendStatusLine(s, HTTP_OK, CONTENT_TYPE_HTML);
    httpSendEntityLength(s, static_cast<int32_t>(strlen(text)));
    httpSendClientStr(s, text);
}

// Reads the length-byte body into a buffer of the CGIs' size (NUL-terminated); null, after a
// 400 reply, when it is too long or does not arrive whole. The caller frees it.
char* read_body(SOCKET s, int length)
{
    // A too long body leaves this null, which skips the loop and reaches the 400 without reading
    // anything. The extra byte holds the terminator.
    char* body = length <= HTTP_TEST_CGI_BODY_MAX ? static_cast<char*>(mmBulkAlloc(HTTP_TEST_CGI_BODY_MAX + 1)) : nullptr;
    int got = 0;
    // One receive may return only part of the body, so it repeats until length bytes are in. A
    // length of 0 skips it and yields an empty string.
    while (body && got < length) {
        const int n = OSSA_recv(s, body + got, length - got, 0);
        if (n <= 0) break;
        got += n;
    }
    if (!body || got < length) {
        if (body) mmBulkFree(body);
        httpSendErrorResponse(s, HTTP_BAD_REQUEST);
        return nullptr;
    }
    body[length] = '\0';
    return body;
}

// Appends formatted text to a reply buffer, cut at its end.
template <typename... Args>
void add(char (&out)[kReplyBytes], const char* fmt, Args... args)
{
    const size_t used = strlen(out);
    // A full buffer leaves a size of 1, so further calls write just the terminator.
    snprintf(out + used, sizeof out - used, fmt, args...);
}

int args_cgi(SOCKET s, int, char* pArgs)
{
    char out[kReplyBytes] = "";
    if (pArgs) {
        int index = 0;
        // Items arrive as name, value, name, value; the flag flips after each to pick the ending.
        for (bool name = true; char* item = cgiParseVars(pArgs, &index); name = !name) add(out, name ? "%s=" : "%s\n", item);
    }
    reply(s, out);
    return 1;
}

int echo_cgi(SOCKET s, int length, char*)
{
    char* body = read_body(s, length);
    if (!body) return 1;
    httpSendStatusLine(s, HTTP_OK, CONTENT_TYPE_HTML);
    // Sends the received count, not strlen, because the body may contain NUL bytes.
    httpSendEntityLength(s, length);
    if (length > 0) OSSA_send(s, body, length, 0);
    mmBulkFree(body);
    return 1;
}

int upload_cgi(SOCKET s, int length, char*)
{
    char* body = read_body(s, length);
    if (!body) return 1;
    CGIPARSEREC recs[kMaxRecords];
    const int n = cgiParseMultiVars(body, length, recs, kMaxRecords);
    char out[kReplyBytes] = "";
    add(out, "records %d\n", n);
    for (int i = 0; i < n; ++i) {
        const CGIPARSEREC& r = recs[i];
        add(out, "name=%s filename=%s type=%s size=%d sum=%u\n", r.Name, r.Filename ? r.Filename : "-",
            r.Type ? r.Type : "-", r.DataSize, static_cast<unsigned>(http_test_checksum(r.Data, r.DataSize)));
    }
    mmBulkFree(body);
    // A negative n also skipped the loop above, so the text in out is dropped.
    if (n < 0) httpSendErrorResponse(s, HTTP_BAD_REQUEST);
    else reply(s, out);
    return 1;
}

struct File {
    const char* name;
    void* data;
    int32_t length;
};
const File kFiles[] = {
    {"index.html", kIndex, sizeof kIndex - 1},
    {"empty.htm", kEmpty, 0},
    {"logo.GIF", kLogo, sizeof kLogo},
    {"protected/%R%", &kRealm1, sizeof kRealm1},
    {"protected/index.html", kProtected, sizeof kProtected - 1},
    {"args.cgi", reinterpret_cast<void*>(args_cgi), 0},
    {"echo.cgi", reinterpret_cast<void*>(echo_cgi), 0},
    {"upload.cgi", reinterpret_cast<void*>(upload_cgi), 0},
};

}  // namespace

void http_test_files_add()
{
    for (const File& f : kFiles) efs_createfile(f.name, f.length, static_cast<uint8_t*>(f.data));
}

void http_test_files_remove()
{
    for (const File& f : kFiles) efs_destroyfile(f.name);
}

uint32_t http_test_checksum(const void* data, int size)
{
    uint32_t sum = 0;
    for (int i = 0; i < size; ++i) sum += static_cast<const uint8_t*>(data)[i];
    // 258 bytes of 0xFF sum to 65790, which gives 254.
    return sum & 0xFFFF;
}
