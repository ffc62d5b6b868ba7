// The console's name lookups (connslook.h). Each takes a 512-byte work buffer from mmAlloc for
// the resolver's HOSTENT and the names and addresses behind it, and gives it back before it
// returns.
#include "ossa/tools/console/connslook.h"

#include <cstring>

#include "ossa/nettools/dns/dns.h"
#include "ossa/nettools/inet/inet.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/tools/console/conipv6.h"
#include "ossa/tools/console/conprint.h"

namespace {

// Tells an address from a name by trying to parse the word, then asks the resolver the matching
// question. The two commands print the host name, the address count and each address, or the
// resolver's error text. ConStrToIPN follows the same path silently and hands back one IPv4
// address. The resolver's answer lives in the work buffer, so whatever is printed or returned has
// to be taken from it before mmFree.
constexpr uint32_t kWorkBytes = 512;

// The range test keeps a code outside the table from being used as an index.
const char* error_text(int rc) { return rc >= 0 && rc < DNS_ERROR_CODES ? DNSErrorStrings[rc] : "Unknown Error"; }

void print_failure(const char* call, int rc)
{
    ConPrintf("%s returned (%d) %s\n", call, rc, error_text(rc));
    // Only this code means that the socket layer holds a further error number worth printing.
    if (rc == DNS_ESOCKETERROR) ConPrintf("Socket Error %d\n", fdError());
}

void print_name_and_count(const HOSTENT& h)
{
    if (h.h_name) ConPrintf("Hostname = %s\n", h.h_name);
    ConPrintf("AddrCnt  = %d\n", h.h_addrcnt);
}

// Copies the bytes rather than casting the pointer, so the list entry needs no particular
// alignment. The value stays in network order.
uint32_t ipv4_at(const HOSTENT& h, int i)
{
    uint32_t a;
    std::memcpy(&a, h.h_addr_list[i], sizeof a);
    return a;
}

}  // namespace

extern "C" {

void ConCmdLookup(int ntok, char* tok[])
{
    static const char* const kHelp[] = {
        "\n[NsLookup Command]\n",
        "\nCalled to lookup an official hostname and IP address\n",
        "from a supplied hostname or IP address\n\n",
        "nslookup hostname            - Resolve 'hostname' on default domain\n",
        "nslookup hostname.vornet.lan - Resolve 'hostname.vornet.lan'\n",
        "nslookup x.x.x.x             - Resolve IP address\n\n",
    };
    if (ntok == 0) return ConPrintLines(kHelp);
    if (ntok > 1) {
        ConPrintf("\nIllegal argument. Type 'nslookup' for help\n");
        return;
    }
    void* buf = mmAlloc(kWorkBytes);
    if (!buf) return;
    in_addr a{};
    const int rc = inet_aton(tok[0], &a) ? DNSGetHostByAddr(a.s_addr, buf, kWorkBytes)
                                         : DNSGetHostByName(tok[0], buf, kWorkBytes);
    if (rc == DNS_NOERROR) {
        const HOSTENT& h = *static_cast<const HOSTENT*>(buf);
        print_name_and_count(h);
        for (int i = 0; i < h.h_addrcnt; ++i) {
            ConPrintf("IPAddr = ");
            ConPrintIPN(ipv4_at(h, i));
            ConPrintf("\n");
        }
    } else {
        print_failure("DNSGetHostByName", rc);
    }
    ConPrintf("\n");
    mmFree(buf);
}

void ConCmdLookupIPv6(int ntok, char* tok[])
{
    static const char* const kHelp[] = {
        "\n[v6nsLookup Command]\n",
        "\nCalled to resolve a hostname to IPv6 address / \n",
        "a given IPv6 address to its corresponding hostname \n\n",
        "v6nslookup hostname            - Resolve 'hostname' to an IPv6 address on default domain (ip6.arpa)\n",
        "v6nslookup hostname.vornet.lan - Resolve 'hostname.vornet.lan' to an IPv6 address\n",
        "v6nslookup <ipv6_address>      - Resolve an IPv6 address to its corresponding hostname\n\n",
    };
    if (ntok == 0) return ConPrintLines(kHelp);
    if (ntok > 1) {
        ConPrintf("\nIllegal argument. Type 'v6nslookup' for help\n");
        return;
    }
    void* buf = mmAlloc(kWorkBytes);
    if (!buf) return;
    IP6N a{};
    // Success is 0 here, the opposite of inet_aton, hence the comparison.
    const int rc = IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>(tok[0]), &a) == 0
                       ? DNSGetHostByAddr2(a, buf, kWorkBytes)
                       : DNSGetHostByName2(tok[0], AF_INET6, buf, kWorkBytes);
    if (rc == DNS_NOERROR) {
        const HOSTENT& h = *static_cast<const HOSTENT*>(buf);
        print_name_and_count(h);
        for (int i = 0; i < h.h_addrcnt; ++i) {
            // The family decides how many bytes an entry holds, so it is tested before the copy.
            // Addresses of another family are counted above but not listed.
            if (h.h_addrtype == AF_INET) {
                ConPrintf("IPv4 Addr = ");
                ConPrintIPN(ipv4_at(h, i));
                ConPrintf("\n");
            } else if (h.h_addrtype == AF_INET6) {
                IP6N v6;
                std::memcpy(&v6, h.h_addr_list[i], sizeof v6);
                ConPrintf("IPv6 Addr = ");
                ConIPv6DisplayIPAddress(v6);
                ConPrintf("\n");
            }
        }
    } else {
        print_failure("DNSGetHostByName2", rc);
    }
    ConPrintf("\n");
    mmFree(buf);
}

int ConStrToIPN(const char* str, uint32_t* pIPN)
{
    in_addr a{};
    // A literal address is answered here without a buffer or a question to the resolver.
    if (inet_aton(str, &a)) {
        *pIPN = a.s_addr;
        return 1;
    }
    void* buf = mmAlloc(kWorkBytes);
    if (!buf) return 0;
    const HOSTENT& h = *static_cast<const HOSTENT*>(buf);
    // The order matters: h refers to the raw buffer and may be read only after the lookup has
    // reported success. The count test keeps an answer without addresses from reaching entry 0.
    const bool found = DNSGetHostByName(str, buf, kWorkBytes) == DNS_NOERROR && h.h_addrcnt > 0;
    if (found) *pIPN = ipv4_at(h, 0);
    mmFree(buf);
    return found ? 1 : 0;
}

}  // extern "C"
