// The HTTP/1.0 server: one request per TCP connection, answered from the embedded file system
// (efs.h). httpOpen registers the service with the server daemon; each connection runs
// httpClientProcess in its own session task, which reads the request line and headers (never a
// byte of a body), maps the path to an embedded file, checks the caller's right to it and
// answers with an error, the realm's Basic-authentication challenge, the whole file, or the
// reply of the CGI function registered under the file's name (which reads the body itself).
//
// The response operations write straight to the connection with blocking sends and report
// nothing: the application's CGI functions build their pages with httpSendStatusLine,
// httpSendClientStr, httpSendEntityLength and httpSendErrorResponse and the content-type
// strings. Their buffers are on the caller's stack: any number of sessions use them at once.
#pragma once

#include <cstdint>

#include "ossa/netctrl/netsrv.h"
#include "ossa/stack/sock/socket.h"

// The HTTP service's parameters (after the service arguments in its configuration entry).
struct NTPARAM_HTTP {
    int MaxCon;   // sessions at a time; 0 is taken as 4
    int Port;     // 0 is taken as 80
};

enum HTTP_STATUS_CODE : int {
    HTTP_OK = 200,
    HTTP_NO_CONTENT = 204,
    HTTP_BAD_REQUEST = 400,
    HTTP_AUTH_REQUIRED = 401,
    HTTP_NOT_FOUND = 404,
    HTTP_NOT_ALLOWED = 405,
    HTTP_REQUEST_TIMEOUT = 408,
    HTTP_NOT_IMPLEMENTED = 501,
    HTTP_STATUS_CODE_END = 502,   // end marker, never sent
};

// A reason phrase of the status line and the error page.
struct CODESTR {
    int code;
    const char* string;
};

constexpr int HTTP_REQUEST_BYTES = 512;   // the receive window; 511 bytes are held at most
constexpr int HTTP_URI_BYTES = 512;
constexpr int HTTP_FILENAME_BYTES = 528;
constexpr int HTTP_CREDENTIAL_BYTES = 32;
// The largest request body a CGI function is handed; a longer Content-length, or one that is not
// a decimal number, is a bad request.
constexpr int HTTP_MAX_CONTENT_LENGTH = 1 << 20;
// The session task's stack at least, whatever smaller high task stack size the stack's
// environment gives: the deepest session measured (the firmware's status pages, a test CGI with
// 2 KB of buffers) stays well below it.
constexpr int HTTP_SESSION_STACK_MIN = 8192;
// The whole request head (request line and headers) must come within this many seconds of the
// session's start, however its bytes trickle in; a later head gets 408. Each receive is also
// bounded on its own, by the session's receive time-out.
constexpr int HTTP_HEAD_DEADLINE_SECONDS = 30;

// The state of one request, for the life of its session.
struct HTTP_MSG {
    SOCKET Sock;
    int flagreadall;   // 1 once the header block, terminator included, is taken from the socket
    int length;        // of the token found last
    int parsed;        // offset just past the last token's separator
    int unparsed;      // bytes taken but not yet parsed, from parsed on
    char termstr[16];
    char parsestr[16];
    char username[HTTP_CREDENTIAL_BYTES];
    char password[HTTP_CREDENTIAL_BYTES];
    char request[HTTP_REQUEST_BYTES];
    int PostContentLength;
    char URI[HTTP_URI_BYTES];
    char RequestedFile[HTTP_FILENAME_BYTES];
    char* URIArgs;
    int termmatched;   // bytes of termstr matched at the end of what the socket gave so far
    uint32_t headDeadline;   // stack time in ms by which the head must be whole
    int receiveCut;          // 1 while the receive time-out is cut to what is left of the deadline
};

// Requests the server refused, by cause.
struct HTTPSTATS {
    uint32_t BadRequest;       // answered 400: no line end, a lost or silent peer, a malformed line
    uint32_t HeadTimeout;      // answered 408: the head was not whole by its deadline
    uint32_t BadLength;        // of those, a Content-length not a number or above the limit
    uint32_t NoResources;      // closed unanswered: socket options or request state refused
};

extern "C" {
extern const char* HTTP_VER;
extern const char* CRLF;
extern const char* SPACE;
extern const char* DEFAULT_NAME;
extern const char* CONTENT_TYPE;
extern const char* CONTENT_LENGTH;
extern const char* CONTENT_TYPE_APPLET;
extern const char* CONTENT_TYPE_AU;
extern const char* CONTENT_TYPE_CSS;
extern const char* CONTENT_TYPE_DOC;
extern const char* CONTENT_TYPE_GIF;
extern const char* CONTENT_TYPE_HTML;
extern const char* CONTENT_TYPE_JPG;
extern const char* CONTENT_TYPE_MPEG;
extern const char* CONTENT_TYPE_PDF;
extern const char* CONTENT_TYPE_WAV;
extern const char* CONTENT_TYPE_ZIP;
extern const CODESTR codestr[];
// Offered every error page: non-zero when it wrote the page itself. Null unless set.
extern int (*httpErrorResponseHook)(SOCKET Sock, int StatusCode);
extern HTTPSTATS http_stats;

// The daemon handle of the new service, or null (no arguments, no address, no record).
void* httpOpen(NTARGS* pNTA, NTPARAM_HTTP* pNTP);
// The daemon session of one connection: 1 when the daemon is to close it, 0 when it was closed
// here or a CGI function kept it.
int httpClientProcess(SOCKET Sock, uintptr_t Unused);

void httpSendClientStr(SOCKET Sock, const char* Response);
// The status line and, with a content type, its header line; the header block stays open.
void httpSendStatusLine(SOCKET Sock, int StatusCode, const char* ContentType);
// The content-length line and the empty line; nothing for a negative length.
void httpSendEntityLength(SOCKET Sock, int32_t EntityLength);
void httpSendErrorResponse(SOCKET Sock, int StatusCode);
// A 401 reply challenging for realm realmIdx (1 or more).
void httpAuthenticationReq(SOCKET Sock, int realmIdx);
// The whole embedded file with StatusCode, or 404 when it cannot be opened.
void httpSendFullResponse(SOCKET Sock, int StatusCode, const char* RequestedFile);
}
