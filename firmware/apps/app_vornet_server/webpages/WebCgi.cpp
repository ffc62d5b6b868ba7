// The CGI functions of the web pages (WebFiles.h): inform.cgi's status pages and the sample
// forms' echoes. Pages go out one string at a time; formatted lines are built in a line buffer
// of HTML_LINE_BYTES, and every text that came from outside is escaped into it (HtmlText.h).
#include <cstring>

#include "apps/app_vornet_server/webpages/HtmlText.h"
#include "apps/app_vornet_server/webpages/WebFiles.h"
#include "ossa/nettools/dns/dns.h"
#include "ossa/nettools/http/http.h"
#include "ossa/nettools/inet/inet.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/fdt/fdt.h"
#include "ossa/stack/lli/lli.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/tools/cgi/cgi.h"

namespace {

constexpr int kSnapshotBytes = 2048;
// Passed as the resolver's size limit too; a HOSTENT is read from the start of a buffer of this
// size.
constexpr int kHostBufferBytes = 128;
constexpr int kAddressText = 32;
// Sizes the array of parts and is also the limit handed to the parser, so the two cannot drift
// apart.
constexpr int kMaxParts = 8;
constexpr int kDataAsTextBelow = 32;   // part data shorter than this is shown as text

using Line = char[HTML_LINE_BYTES];

// Text goes out exactly as given, so anything from outside must be escaped before it gets here.
void send(SOCKET s, const char* text) { httpSendClientStr(s, text); }

// Call it once, before any page text. A handler that wants to answer with an error has to decide
// so first, as cgiInform does.
void page_start(SOCKET s)
{
    httpSendStatusLine(s, HTTP_OK, CONTENT_TYPE_HTML);
    // The blank line ends the HTTP header; without it the browser would take the first HTML for
    // header fields.
    send(s, CRLF);
}

// The head of a status page: fragments, its heading and the divider.
void status_page_start(SOCKET s, const char* heading)
{
    page_start(s);
    send(s, pstr_HTML_START);
    send(s, pstr_ZEL_START);
    send(s, heading);
    send(s, pstr_DIVIDER);
}

void status_page_end(SOCKET s)
{
    send(s, pstr_DIVIDER);
    send(s, pstr_LINK_MAIN);
    send(s, pstr_ZEL_END);
    send(s, pstr_HTML_END);
}

// The request body, NUL-terminated, from a buffer of length + 1 bytes; null (nothing to send)
// when there is no memory or the whole body does not arrive (the peer closed or failed first).
char* receive_body(SOCKET s, int length)
{
    // A GET has length 0 and ends here, so the form echoes send nothing for one.
    if (length <= 0) return nullptr;
    // The extra byte holds the NUL: a body of 10 bytes takes 11. On success the caller owns the
    // buffer and returns it with mmBulkFree.
    char* body = static_cast<char*>(mmBulkAlloc(static_cast<int32_t>(length) + 1));
    if (!body) return nullptr;
    // MSG_WAITALL waits for the full length, so any other count means a close or an error. The
    // buffer is freed here because the caller gets no pointer to it.
    if (OSSA_recv(s, body, length, MSG_WAITALL) != length) {
        mmBulkFree(body);
        return nullptr;
    }
    // cgiParseVars is given no length, so this NUL is what marks the end of the text for it.
    body[length] = '\0';
    return body;
}

// The host name of an address, escaped: the resolver's answer or its error text.
void host_name(uint32_t ip, char* out, size_t outSize)
{
    // The start of the buffer is read as a HOSTENT, and a plain char array has no alignment
    // guarantee for that.
    alignas(4) char buffer[kHostBufferBytes];
    const int rc = DNSGetHostByAddr(ip, buffer, sizeof buffer);
    const char* name = "";
    // 0 is success and a positive code indexes the error texts. A negative code, one past the
    // table or a null h_name leaves the name empty.
    if (rc == 0) {
        const char* h = reinterpret_cast<const HOSTENT*>(buffer)->h_name;
        if (h) name = h;
    } else if (rc > 0 && rc < DNS_ERROR_CODES) {
        name = DNSErrorStrings[rc];
    }
    html_escape(name, std::strlen(name), out, outSize);
}

// The label goes into the row unescaped, so pass only the page's own text.
void address_row(SOCKET s, const char* label, uint32_t ip)
{
    char text[kAddressText];
    NtIPN2Str(ip, text);
    Line line;
    send(s, pstr_ROW_START);
    OSSA_snprintf(line, sizeof line, "<td>%s</td><td>%s</td>", label, text);
    send(s, line);
    send(s, pstr_ROW_END);
}

void host_row(SOCKET s, const char* label, uint32_t ip)
{
    // Leaves room for the cell's tags: at most 179 characters of name plus 9 of "<td></td>" make
    // 188, which fits the 200-byte line with its NUL.
    char name[HTML_LINE_BYTES - 20];
    host_name(ip, name, sizeof name);
    Line line;
    send(s, pstr_ROW_START);
    OSSA_snprintf(line, sizeof line, "<td>%s</td>", label);
    send(s, line);
    OSSA_snprintf(line, sizeof line, "<td>%s</td>", name);
    send(s, line);
    send(s, pstr_ROW_END);
}

// Takes either OSSA_getsockname or OSSA_getpeername, which share this signature. The address stays
// in network byte order, as NtIPN2Str expects; a failed call gives 0.
uint32_t socket_address(SOCKET s, int (*get)(SOCKET, sockaddr*, int*))
{
    sockaddr_in a{};
    // Tells the call how much room the address has, so it must be set beforehand.
    int len = sizeof a;
    if (get(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return a.sin_addr.s_addr;
}

void sockets_page(SOCKET s)
{
    status_page_start(s, "<h1>TCP/IP Socket State Information</h1>\r\n");
    send(s, "<h2>TCP Sockets</h2>\r\n");
    // Without memory for its snapshot this adds no table, and the page still goes on to its end.
    DumphtmlSockets(s, SOCKPROT_TCP);
    send(s, pstr_DIVIDER);
    send(s, "<h2>UDP Sockets</h2>\r\n");
    DumphtmlSockets(s, SOCKPROT_UDP);
    status_page_end(s);
}

// The selector of inform.cgi: the query text of a GET, or the value of "ip" in a POST body.
const char* post_selector(char* body)
{
    int index = 0;
    const char* value = nullptr;
    while (index != -1) {
        // Names and values come from alternate calls that advance index, so each name must be
        // followed by exactly one value call. The first "ip" ends the search.
        const char* name = cgiParseVars(body, &index);
        if (!name) break;
        value = cgiParseVars(body, &index);
        if (std::strcmp(name, "ip") == 0) break;
    }
    return value;
}

// The route's flag letters, a blank for each flag not set.
void route_flags(uint32_t flags, char (&out)[7])
{
    static constexpr struct {
        uint32_t bit;
        char letter;
    } kFlags[] = {{RTFLAG_UP, 'U'},   {RTFLAG_GATEWAY, 'G'}, {RTFLAG_HOST, 'H'},
                  {RTFLAG_STATIC, 'S'}, {RTFLAG_CLONING, 'C'}, {RTFLAG_LOCAL, 'L'}};
    // Fixed positions keep the columns comparable: up, gateway and static together give "UG S  ".
    // The six letters and the NUL fill out exactly.
    for (size_t i = 0; i < 6; ++i) out[i] = (flags & kFlags[i].bit) ? kFlags[i].letter : ' ';
    out[6] = '\0';
}

// The gateway cell of one route, read under the lock and sent after it; empty for none.
void route_gateway_cell(RT* r, uint32_t flags, uint32_t ifType, uint32_t ifIndex, Line& cell)
{
    // An empty string tells route_row that there is no cell to send.
    cell[0] = '\0';
    // The order of the cases matters: a gateway route shows its gateway's address even if it is
    // also a host route.
    if (flags & RTFLAG_GATEWAY) {
        char gate[kAddressText];
        llEnter();
        const uint32_t ip = r->IPGate;
        llExit();
        NtIPN2Str(ip, gate);
        OSSA_snprintf(cell, sizeof cell, "<td>%-15s</td>", gate);
    } else if (ifType == NETIF_TYPE_ETHERNET && (flags & RTFLAG_HOST) && !(flags & RTFLAG_LOCAL)) {
        uint8_t mac[6];
        llEnter();
        // mac is filled only when the lookup succeeds, so it may be read only if known is set.
        const int known = r->hLLI ? LLIGetMacAddr(r->hLLI, mac, sizeof mac) : 0;
        llExit();
        if (known)
            OSSA_snprintf(cell, sizeof cell, "<td>%02X:%02X:%02X:%02X:%02X:%02X</td>", mac[0], mac[1], mac[2], mac[3],
                          mac[4], mac[5]);
    } else if (ifIndex) {
        // Index 0 stands for a route without a device. For index 1 a local route reads "local
        // (if-1)", any other "if-1".
        OSSA_snprintf(cell, sizeof cell, (flags & RTFLAG_LOCAL) ? "<td>local (if-%u)</td>" : "<td>if-%u</td>",
                      static_cast<unsigned>(ifIndex));
    }
}

// The route must stay valid for the whole call, because route_gateway_cell reads it again in lock
// sections of its own.
void route_row(SOCKET s, RT* r)
{
    send(s, "<tr>");
    llEnter();
    // All fields are copied in one lock section, so they belong together, and the sends below
    // never run with the lock held.
    const uint32_t ip = r->IPAddr, mask = r->IPMask, flags = r->Flags;
    const auto* dev = static_cast<const NETIF_DEVICE*>(r->hIF);
    const uint32_t ifType = dev ? dev->type : 0, ifIndex = dev ? dev->index : 0;
    llExit();
    char text[kAddressText];
    Line line;
    NtIPN2Str(ip, text);
    OSSA_snprintf(line, sizeof line, "<td>%-15s</td>", text);
    send(s, line);
    NtIPN2Str(mask, text);
    OSSA_snprintf(line, sizeof line, "<td>%-15s</td>", text);
    send(s, line);
    char letters[7];
    route_flags(flags, letters);
    OSSA_snprintf(line, sizeof line, "<td>%s</td>", letters);
    send(s, line);
    // The line buffer doubles as the cell. With no gateway text the row simply ends after three
    // cells.
    route_gateway_cell(r, flags, ifType, ifIndex, line);
    if (line[0]) send(s, line);
    send(s, "</tr>\r\n");
}

// One multipart part's rows; its name, file name and type escaped, its data as text only when
// short, and then only its DataSize bytes.
void part_rows(SOCKET s, const CGIPARSEREC& r, int number)
{
    Line line;
    html_row_number(line, "RECORD NUMBER:", number);
    send(s, line);
    html_row(line, "Name:", r.Name ? r.Name : "");
    send(s, line);
    // No file name means no row, while an empty one gets a row marked NULL. That marker bypasses
    // html_row, which would escape its italic tags.
    if (r.Filename) {
        if (r.Filename[0]) html_row(line, "Filename:", r.Filename);
        else OSSA_snprintf(line, sizeof line, tablefmt, "Filename:", "<i>NULL</i>");
        send(s, line);
    }
    if (r.Type) {
        html_row(line, "Content-Type:", r.Type);
        send(s, line);
    }
    html_row_number(line, "Data Size:", r.DataSize);
    send(s, line);
    // 31 bytes are still shown, 32 give only the size. The length is passed on because the data
    // may contain NUL bytes; it is checked to be positive before the cast to size_t.
    if (r.DataSize < kDataAsTextBelow) {
        if (r.DataSize > 0 && r.Data) html_row(line, "Data:", r.Data, static_cast<size_t>(r.DataSize));
        else OSSA_snprintf(line, sizeof line, tablefmt, "Data:", "<i>NULL</i>");
        send(s, line);
    }
}

void form_page_start(SOCKET s)
{
    page_start(s);
    send(s, pstr_HTML_START);
    send(s, "<h1>Form Information</h1>");
    send(s, pstr_DIVIDER);
    send(s, pstr_TABLE_START);
}

void form_page_end(SOCKET s)
{
    send(s, pstr_TABLE_END);
    send(s, pstr_DIVIDER);
    // The form pages live under protected/, so the link has to go up one directory.
    send(s, pstr_LINK_MAIN_SUBDIR);
    send(s, pstr_HTML_END);
}

}  // namespace

extern "C" {

int cgiInform(SOCKET htmlSock, int ContentLength, char* pArgs)
{
    char* body = nullptr;
    const char* selector = nullptr;
    if (ContentLength <= 0) {
        selector = pArgs;
    } else {
        body = receive_body(htmlSock, ContentLength);
        // Nothing has been sent at this point, and no error page follows.
        if (!body) return 1;
        selector = post_selector(body);
    }
    // The names must match exactly. A missing selector, as with a URL without '?', ends in the
    // error response like an unknown one.
    if (selector && std::strcmp(selector, "ipinfo") == 0) CreateIPUse(htmlSock);
    else if (selector && std::strcmp(selector, "sockets") == 0) sockets_page(htmlSock);
    else if (selector && std::strcmp(selector, "route") == 0) CreateRoute(htmlSock);
    else httpSendErrorResponse(htmlSock, HTTP_NOT_ALLOWED);
    // Freed only after the comparisons, since a POST's selector was parsed from this buffer. A GET
    // leaves body null.
    if (body) mmBulkFree(body);
    return 1;
}

void CreateIPUse(SOCKET htmlSock)
{
    // The server's address is the local end of this very connection.
    const uint32_t local = socket_address(htmlSock, OSSA_getsockname);
    const uint32_t peer = socket_address(htmlSock, OSSA_getpeername);
    status_page_start(htmlSock, "<h1>IP Address Information</h1>\r\n");
    send(htmlSock, pstr_TABLE_START);
    address_row(htmlSock, "HTTP Server IP Address", local);
    host_row(htmlSock, "HTTP Server Hostname", local);
    address_row(htmlSock, "Your IP Address", peer);
    host_row(htmlSock, "Your Hostname", peer);
    send(htmlSock, pstr_TABLE_END);
    status_page_end(htmlSock);
}

void DumphtmlSockets(SOCKET htmlSock, unsigned int htmlSockProt)
{
    auto* snapshot = static_cast<unsigned char*>(mmBulkAlloc(kSnapshotBytes));
    if (!snapshot) return;
    llEnter();
    // The sockets are copied under the lock and formatted from the copy, so slow sends do not hold
    // up the stack.
    const uint32_t count = SockGetPcb(htmlSockProt, kSnapshotBytes, snapshot);
    llExit();
    const bool tcp = htmlSockProt == SOCKPROT_TCP;
    send(htmlSock, pstr_TABLE_START);
    send(htmlSock, "<tr>");
    send(htmlSock, "<td>Local IP</td><td>LPort</td>");
    send(htmlSock, "<td>Foreign IP</td><td>FPort</td>\r\n");
    if (tcp) send(htmlSock, "<td>State</td>\r\n");
    send(htmlSock, "</tr>\r\n");
    const auto* pcb = reinterpret_cast<const SOCKPCB*>(snapshot);
    for (uint32_t i = 0; i < count; ++i) {
        char local[kAddressText], foreign[kAddressText];
        Line line;
        NtIPN2Str(pcb[i].IPAddrLocal, local);
        NtIPN2Str(pcb[i].IPAddrForeign, foreign);
        send(htmlSock, "<tr>");
        // Ports are held in network byte order: port 80 is stored as the bytes 00 50 and HNC16
        // turns it into 80.
        OSSA_snprintf(line, sizeof line, "<td>%-15s</td><td>%-5u</td>", local,
                      static_cast<unsigned>(HNC16(static_cast<uint16_t>(pcb[i].PortLocal))));
        send(htmlSock, line);
        OSSA_snprintf(line, sizeof line, "<td>%-15s</td><td>%-5u</td>\r\n", foreign,
                      static_cast<unsigned>(HNC16(static_cast<uint16_t>(pcb[i].PortForeign))));
        send(htmlSock, line);
        if (tcp) {
            const uint32_t state = pcb[i].State;
            // States has 11 names, so 4 gives "ESTABLISHED" and 10 "TIMEWAIT"; a larger number
            // gives an empty cell instead of a read past the table.
            OSSA_snprintf(line, sizeof line, "<td>%s</td>\r\n", state < 11 ? States[state] : "");
            send(htmlSock, line);
        }
        send(htmlSock, "</tr>\r\n");
    }
    send(htmlSock, "</table><br>\r\n");
    mmBulkFree(snapshot);
}

// The lock is taken for each step of the walk and released while a row is sent. Keep early returns
// out between RtWalkBegin and RtWalkEnd, or the walk is never closed.
void CreateRoute(SOCKET htmlSock)
{
    status_page_start(htmlSock, "<h1>TCP/IP Current Route Table</h1>\r\n");
    llEnter();
    auto* r = static_cast<RT*>(RtWalkBegin());
    llExit();
    send(htmlSock, pstr_TABLE_START);
    send(htmlSock, "<tr>");
    send(htmlSock, "<td>Address</td><td>Subnet Mask</td>");
    send(htmlSock, "<td>Flags</td><td>Gateway</td>\r\n");
    send(htmlSock, "</tr>\r\n");
    while (r) {
        route_row(htmlSock, r);
        llEnter();
        // The step starts from the current route, so it comes after that route's row is finished.
        r = static_cast<RT*>(RtWalkNext(r));
        llExit();
    }
    llEnter();
    // The loop has run until r is null, so there is no current route to pass.
    RtWalkEnd(nullptr);
    llExit();
    send(htmlSock, pstr_TABLE_END);
    status_page_end(htmlSock);
}

int cgiSample(SOCKET htmlSock, int ContentLength, char*)
{
    char* body = receive_body(htmlSock, ContentLength);
    if (!body) return 1;
    // Parallel to kLabels and values: one index means the same field in all three.
    static constexpr const char* kFields[] = {"name", "spam", "pizza", "color"};
    static constexpr const char* kLabels[] = {"Name:", "Likes Spam:", "Favorite Pizza:", "Favorite Color:"};
    const char* values[4] = {};
    int index = 0;
    while (index != -1) {
        const char* name = cgiParseVars(body, &index);
        if (!name) break;
        // An absent value becomes "", so the field keeps its row; null in values means not
        // submitted. If a name is repeated, the last one wins.
        const char* value = cgiParseVars(body, &index);
        for (size_t i = 0; i < 4; ++i)
            if (std::strcmp(name, kFields[i]) == 0) values[i] = value ? value : "";
    }
    form_page_start(htmlSock);
    // Rows follow the table's order, not the form's: "color=red&name=Ann" still lists the name
    // first.
    for (size_t i = 0; i < 4; ++i) {
        if (!values[i]) continue;
        Line line;
        html_row(line, kLabels[i], values[i]);
        send(htmlSock, line);
    }
    form_page_end(htmlSock);
    mmBulkFree(body);
    return 1;
}

int cgiSampleMulti(SOCKET htmlSock, int ContentLength, char*)
{
    char* body = receive_body(htmlSock, ContentLength);
    if (!body) return 1;
    CGIPARSEREC parts[kMaxParts];
    const int n = cgiParseMultiVars(body, ContentLength, parts, kMaxParts);
    form_page_start(htmlSock);
    // A count of 0 or less leaves the table empty; the records are numbered from 1.
    for (int k = 0; k < n; ++k) part_rows(htmlSock, parts[k], k + 1);
    form_page_end(htmlSock);
    // The parts were parsed from body, so it is kept until their rows are sent.
    mmBulkFree(body);
    return 1;
}

}  // extern "C"
