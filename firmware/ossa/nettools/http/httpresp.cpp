// HTTP responses (http.h): status lines, content types, the built-in error page, the
// authentication challenge and whole-file replies.
#include <cstdio>
#include <cstring>

#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/http/http.h"
#include "ossa/os/efs.h"
#include "ossa/os/osif.h"

extern "C" {
const char* HTTP_VER = "HTTP/1.0 ";
const char* CRLF = "\r\n";
const char* SPACE = " ";
const char* DEFAULT_NAME = "index.html";
const char* CONTENT_TYPE = "Content-type: ";
const char* CONTENT_LENGTH = "Content-length: ";
const char* CONTENT_TYPE_APPLET = "application/octet-stream ";
const char* CONTENT_TYPE_AU = "audio/au ";
const char* CONTENT_TYPE_CSS = "text/css ";
const char* CONTENT_TYPE_DOC = "application/msword ";
const char* CONTENT_TYPE_GIF = "image/gif ";
const char* CONTENT_TYPE_HTML = "text/html ";
const char* CONTENT_TYPE_JPG = "image/jpeg ";
const char* CONTENT_TYPE_MPEG = "video/mpeg ";
const char* CONTENT_TYPE_PDF = "application/pdf ";
const char* CONTENT_TYPE_WAV = "audio/wav ";
const char* CONTENT_TYPE_ZIP = "application/zip ";

const CODESTR codestr[] = {
    {HTTP_OK, " OK"},
    {HTTP_NO_CONTENT, " No Content"},
    {HTTP_BAD_REQUEST, " Bad Request"},
    {HTTP_AUTH_REQUIRED, " Authorization Required"},
    {HTTP_NOT_FOUND, " File Not Found"},
    {HTTP_NOT_IMPLEMENTED, " Not Implemented"},
    {HTTP_NOT_ALLOWED, " Not Allowed"},
    {HTTP_REQUEST_TIMEOUT, " Request Timeout"},
    {0, " Unknown"},
};

int (*httpErrorResponseHook)(SOCKET Sock, int StatusCode) = nullptr;
}

namespace {

constexpr int kStatusBytes = 200;
constexpr int kErrorPageBytes = 80;
constexpr int kHeaderLineBytes = 80;
constexpr uint32_t kRealmNameItem = 255;   // item 255 + n names realm n
constexpr int32_t kRealmNameMax = 31;

int clamp_code(int code) { return code < 0 || code > 999 ? 999 : code; }

const char* reason(int code)
{
    const CODESTR* row = codestr;
    while (row->code != 0 && row->code != code) ++row;
    return row->string;
}

// Appends piece when the room left is strictly greater than its length; false when it is left out.
bool append(char* buf, int size, const char* piece)
{
    const size_t used = strlen(buf);
    if (static_cast<size_t>(size) - used <= strlen(piece)) return false;
    strcat(buf, piece);
    return true;
}

// The decimal text of value, padded with leading spaces to width characters (as "%*u" prints
// it). Formatted here rather than by the C library's printf, whose set-up costs far more than
// the digits of each reply's status code and length.
struct Decimal {
    char text[11];   // 10 digits at most, and the terminator
    Decimal(uint32_t value, int width)
    {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        int at = 0;
        for (; at < width - n; ++at) text[at] = ' ';
        while (n) text[at++] = digits[--n];
        text[at] = '\0';
    }
};

struct Extension {
    const char* ext;
    const char* const* type;
};
const Extension kExtensions[] = {
    {".au", &CONTENT_TYPE_AU},     {".class", &CONTENT_TYPE_APPLET}, {".css", &CONTENT_TYPE_CSS},
    {".doc", &CONTENT_TYPE_DOC},   {".gif", &CONTENT_TYPE_GIF},      {".htm", &CONTENT_TYPE_HTML},
    {".html", &CONTENT_TYPE_HTML}, {".jpg", &CONTENT_TYPE_JPG},      {".mpg", &CONTENT_TYPE_MPEG},
    {".mpeg", &CONTENT_TYPE_MPEG}, {".pdf", &CONTENT_TYPE_PDF},      {".wav", &CONTENT_TYPE_WAV},
    {".zip", &CONTENT_TYPE_ZIP},
};

// The content type of a file name by its extension, from its first '.' on (case-sensitive).
const char* content_type(const char* name)
{
    const char* dot = strchr(name, '.');
    const char* ext = dot ? dot : "";
    const char* found = CONTENT_TYPE_APPLET;
    for (const Extension& e : kExtensions) {
        if (!strcmp(ext, e.ext)) {
            found = *e.type;
            break;
        }
    }
    return found;
}

// The built-in error page with its content-length header.
void httpSendErrorHTML(SOCKET Sock, int StatusCode)
{
    char page[kErrorPageBytes];
    snprintf(page, sizeof page, "<html><body><h1>HTTP/1.0 %3d - ", StatusCode);
    if (!append(page, sizeof page, reason(StatusCode)))
        DbgPrintf(DBG_INFO, "httpSendErrorHTML: not enough space in array to build HTML response (1)\n");
    if (!append(page, sizeof page, "</h1></body></html>"))
        DbgPrintf(DBG_INFO, "httpSendErrorHTML: not enough space in array to build HTML response (2)\n");
    httpSendEntityLength(Sock, static_cast<int32_t>(strlen(page)));
    httpSendClientStr(Sock, page);
}

// The error page: the hook's, unless it declines, else the built-in one.
void error_page(SOCKET Sock, int StatusCode)
{
    if (httpErrorResponseHook && httpErrorResponseHook(Sock, StatusCode)) return;
    httpSendErrorHTML(Sock, StatusCode);
}

// The realm's name from the configuration, or "DefaultRealm<n>".
void realm_name(int realmIdx, char (&name)[kRealmNameMax + 1])
{
    name[0] = '\0';
    void* entry = nullptr;
    const uint32_t item = kRealmNameItem + static_cast<uint32_t>(realmIdx);
    if (realmIdx > 0 && CfgGetEntry(nullptr, CFG_TAG_SYSTEMINFO, item, 1, &entry) > 0) {
        int32_t size = kRealmNameMax;
        const int got = CfgEntryGetData(entry, &size, name);
        name[got > 0 ? got : 0] = '\0';
        CfgEntryDeRef(entry);
    }
    if (!name[0]) snprintf(name, sizeof name, "DefaultRealm%d", realmIdx);
}

}  // namespace

extern "C" {

void httpSendClientStr(SOCKET Sock, const char* Response)
{
    OSSA_send(Sock, const_cast<char*>(Response), static_cast<int>(strlen(Response)), 0);
}

void httpSendStatusLine(SOCKET Sock, int StatusCode, const char* ContentType)
{
    char line[kStatusBytes];
    line[0] = '\0';
    const int code = clamp_code(StatusCode);
    append(line, sizeof line, HTTP_VER);
    append(line, sizeof line, Decimal(static_cast<uint32_t>(code), 3).text);
    const char* const pieces[] = {reason(code), CRLF, CONTENT_TYPE, ContentType, CRLF};
    const int count = ContentType ? 5 : 2;
    for (int i = 0; i < count; ++i)
        if (!append(line, sizeof line, pieces[i]))
            DbgPrintf(DBG_INFO, "httpSendStatusLine: not enough space in Response array to build HTML string (%d)\n", i + 1);
    httpSendClientStr(Sock, line);
}

void httpSendEntityLength(SOCKET Sock, int32_t EntityLength)
{
    if (EntityLength < 0) return;
    const Decimal length(static_cast<uint32_t>(EntityLength), 0);
    char line[kStatusBytes];
    line[0] = '\0';
    const char* const pieces[] = {CONTENT_LENGTH, length.text, CRLF, CRLF};
    for (const char* piece : pieces) append(line, sizeof line, piece);
    httpSendClientStr(Sock, line);
}

void httpSendErrorResponse(SOCKET Sock, int StatusCode)
{
    StatusCode = clamp_code(StatusCode);
    httpSendStatusLine(Sock, StatusCode, CONTENT_TYPE_HTML);
    error_page(Sock, StatusCode);
}

void httpAuthenticationReq(SOCKET Sock, int realmIdx)
{
    httpSendStatusLine(Sock, HTTP_AUTH_REQUIRED, CONTENT_TYPE_HTML);
    char name[kRealmNameMax + 1];
    realm_name(realmIdx, name);
    char line[kHeaderLineBytes];
    snprintf(line, sizeof line, "WWW-Authenticate: Basic realm=\"%s\"\r\n", name);
    httpSendClientStr(Sock, line);
    error_page(Sock, HTTP_AUTH_REQUIRED);
}

void httpSendFullResponse(SOCKET Sock, int StatusCode, const char* RequestedFile)
{
    void* f = efs_fopen(RequestedFile, "rb");
    if (!f) {
        httpSendErrorResponse(Sock, HTTP_NOT_FOUND);
        return;
    }
    httpSendStatusLine(Sock, StatusCode, content_type(RequestedFile));
    const int32_t size = efs_getfilesize(f);
    httpSendEntityLength(Sock, size);
    if (size > 0) efs_filesend(f, static_cast<size_t>(size), Sock);
    efs_fclose(f);
}

}  // extern "C"
