// The web files' table, their registration and the pages' HTML fragments (WebFiles.h).
#include "apps/app_vornet_server/webpages/WebFiles.h"

#include <cstdint>

#include "apps/app_vornet_server/webpages/WebPages.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/os/efs.h"

extern "C" {
const char pstr_HTML_START[] = "<html><body text=#000000 bgcolor=#ffffff>\r\n";
// Opens the centre element that pstr_ZEL_END closes, so use the two as a pair.
const char pstr_ZEL_START[] = "<center><p><image src=\"zellogo.gif\"></p>\r\n";
const char pstr_DIVIDER[] = "<hr WIDTH=\"100%\"><br>\r\n";
const char pstr_TABLE_START[] = "<table border cellspacing=0 cellpadding=5>\r\n";
const char pstr_ROW_START[] = "<tr>";
const char pstr_ROW_END[] = "</tr>\r\n";
const char pstr_TABLE_END[] = "</table><br>\r\n";
const char pstr_LINK_MAIN[] = "<a href=index.html>Return to Main Page</a><br><br>\r\n";
const char pstr_LINK_MAIN_SUBDIR[] = "<a href=../index.html>Return to Main Page</a><br><br>\r\n";
const char pstr_ZEL_END[] = "</center></body></html>\r\n";
const char pstr_HTML_END[] = "</body></html>\r\n";
// Inserts both strings as they stand. html_row first measures it with an empty value: label
// "Name:" takes 34 characters, leaving 166 bytes for the escaped value and its NUL.
const char tablefmt[] = "<tr><td>%s</td><td>%s</td></tr>\r\n";
const char tablefmtd[] = "<tr><td>%s</td><td>%d</td></tr>\r\n";
// Indexed by a socket's State; the bound in DumphtmlSockets must match its length.
const char* const States[11] = {"CLOSED",      "LISTEN",    "SYNSENT",  "SYNRCVD", "ESTABLISHED", "CLOSEWAIT",
                                "FINWAIT1",    "CLOSING",   "LASTACK",  "FINWAIT2", "TIMEWAIT"};
}

namespace {

constexpr uint32_t kBootStackBytes = 16384;

// Registered by address as the content of protected/%R%, so it needs static storage.
int32_t OurRealm = 1;

struct WebFile {
    const char* name;
    int32_t length;
    const void* data;
};
// In registration order; a CGI function has length 0 and the function as its data.
const WebFile kWebFiles[] = {
    {"index.html", DEFAULT_LEN, DEFAULT},
    {"zellogo.gif", ZELLOGO_LEN, ZELLOGO},
    {"zeltagline.gif", ZELTAGLINE_LEN, ZELTAGLINE},
    {"inform.cgi", 0, reinterpret_cast<const void*>(cgiInform)},
    {"protected/%R%", sizeof OurRealm, &OurRealm},
    {"protected/sample.htm", SAMPLE_LEN, SAMPLE},
    {"protected/sample.cgi", 0, reinterpret_cast<const void*>(cgiSample)},
    {"protected/sample_multi.cgi", 0, reinterpret_cast<const void*>(cgiSampleMulti)},
};

}  // namespace

extern "C" {

// The result of CfgAddEntry is ignored: the web files are registered even if the stack size entry
// is refused.
void stackInitHook(void* hCfg)
{
    const uint32_t bootStack = kBootStackBytes;
    (void)CfgAddEntry(hCfg, CFG_TAG_OSENV, CFGITEM_OS_TASKSTKBOOT, CFG_ADD_UNIQUE, sizeof bootStack, &bootStack, nullptr);
    AddWebFiles();
}

// The file system only reads the files' data.
void AddWebFiles(void)
{
    // The casts only satisfy the parameter's type. For a CGI entry the pointer is the function
    // itself.
    for (const WebFile& f : kWebFiles)
        efs_createfile(f.name, f.length, static_cast<uint8_t*>(const_cast<void*>(f.data)));
}

void RemoveWebFiles(void)
{
    // Walks the same table as AddWebFiles, so a file added there is also removed here.
    for (const WebFile& f : kWebFiles) efs_destroyfile(f.name);
}

}  // extern "C"
