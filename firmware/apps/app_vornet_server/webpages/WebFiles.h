// The firmware's web content for the stack's HTTP server: an index page with two images, a
// realm-1 directory protected/ with a sample form page, and three CGI functions. inform.cgi
// builds status pages from the stack (addresses and host names, socket tables, the route table);
// protected/sample.cgi and protected/sample_multi.cgi echo a submitted form as a table.
//
// stackInitHook registers the files when the stack's start-up task has made its configuration;
// RemoveWebFiles removes them once the stack has stopped for good. The CGI functions run on the
// HTTP server's session tasks (two at a time at most), keep no state between requests, read the
// stack's tables only under its kernel lock and send outside it.
#pragma once

#include "ossa/stack/sock/socket.h"

extern "C" {
// The page texts and images (WebPages.cmake embeds them from this directory).
extern const unsigned char DEFAULT[];
extern const unsigned char ZELLOGO[];
extern const unsigned char ZELTAGLINE[];
extern const unsigned char SAMPLE[];

// HTML fragments of the generated pages.
extern const char pstr_HTML_START[];
extern const char pstr_ZEL_START[];
extern const char pstr_DIVIDER[];
extern const char pstr_TABLE_START[];
extern const char pstr_ROW_START[];
extern const char pstr_ROW_END[];
extern const char pstr_TABLE_END[];
extern const char pstr_LINK_MAIN[];
extern const char pstr_LINK_MAIN_SUBDIR[];
extern const char pstr_ZEL_END[];
extern const char pstr_HTML_END[];
extern const char tablefmt[];
extern const char tablefmtd[];
extern const char* const States[11];

// The stack start-up task's hook: the boot task's stack size entry, then the web files.
void stackInitHook(void* hCfg);
void AddWebFiles(void);
void RemoveWebFiles(void);

// The CGI functions: the client socket, the request body's length (0 for a GET) and the URL's
// text after '?' (null without one). Always 1.
int cgiInform(SOCKET htmlSock, int ContentLength, char* pArgs);
int cgiSample(SOCKET htmlSock, int ContentLength, char* pArgs);
int cgiSampleMulti(SOCKET htmlSock, int ContentLength, char* pArgs);

void CreateIPUse(SOCKET htmlSock);
void CreateRoute(SOCKET htmlSock);
void DumphtmlSockets(SOCKET htmlSock, unsigned int htmlSockProt);
}
