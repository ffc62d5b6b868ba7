// The stack image's name lookups (Lookup.h).
#include "tests/system/stackimage/Lookup.h"

#include <cstring>
#include <string>
#include <vector>

#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/dns/dns.h"
#include "ossa/nettools/inet/inet.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ipv6/ipv6.h"

namespace {

constexpr size_t kMaxServers = 3;
constexpr size_t kWorkBuffer = 512;   // as the console's lookups use

struct Lookup {
    bool v6;
    std::string text;
};
std::vector<uint32_t> servers;
// Filled while the options are parsed, before the kernel starts, and only read afterwards, so the
// lookup task goes through it without a lock.
std::vector<Lookup> lookups;

int run(const Lookup& l, void* buf)
{
    if (!l.v6) {
        in_addr a{};
        return inet_aton(l.text.c_str(), &a) ? DNSGetHostByAddr(a.s_addr, buf, kWorkBuffer)
                                             : DNSGetHostByName(l.text.c_str(), buf, kWorkBuffer);
    }
    IP6N a{};
    return IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>(l.text.c_str()), &a) == 0
               ? DNSGetHostByAddr2(a, buf, kWorkBuffer)
               : DNSGetHostByName2(l.text.c_str(), AF_INET6, buf, kWorkBuffer);
}

void print(const Lookup& l, int rc, const HOSTENT& h)
{
    const char* t = l.text.c_str();
    // The range check comes before the indexing, so a code outside the table prints "?" instead of
    // reading past it.
    DbgPrintf(DBG_WARN, "lookup %s: result %d (%s)", t, rc, rc >= 0 && rc < DNS_ERROR_CODES ? DNSErrorStrings[rc] : "?");
    // The buffer is read as a HOSTENT only for result 0; after a failure it may still hold the
    // previous lookup's data.
    if (rc != 0) return;
    if (h.h_name) DbgPrintf(DBG_WARN, "lookup %s: Hostname = %s", t, h.h_name);
    DbgPrintf(DBG_WARN, "lookup %s: AddrCnt  = %d", t, h.h_addrcnt);
    for (int i = 0; i < h.h_addrcnt; ++i) {
        // Fits the longest plain IPv6 text: eight groups of four digits and seven colons make 39
        // characters, plus the terminating zero.
        char text[40];
        if (h.h_addrtype == AF_INET6) {
            IP6N a;
            std::memcpy(&a, h.h_addr_list[i], sizeof a);
            IPv6IPAddressToString(a, text);
            DbgPrintf(DBG_WARN, "lookup %s: IPv6 Addr = %s", t, text);
        } else {
            uint32_t a;
            std::memcpy(&a, h.h_addr_list[i], sizeof a);
            NtIPN2Str(a, text);
            DbgPrintf(DBG_WARN, "lookup %s: IPAddr = %s", t, text);
        }
    }
}

void run_lookups(uintptr_t, uintptr_t)
{
    // Aligned because a HOSTENT is read from its start, and shared by all the lookups, so each
    // result must be printed before the next lookup runs.
    alignas(8) static uint8_t buf[kWorkBuffer];
    for (const Lookup& l : lookups) {
        const int rc = run(l, buf);
        print(l, rc, *reinterpret_cast<const HOSTENT*>(buf));
    }
    DbgPrintf(DBG_WARN, "lookups: done");
}

}  // namespace

bool lookup_option(const char* name, const char* value)
{
    if (std::strcmp(name, "--dns") == 0) {
        in_addr a{};
        // A fourth server is refused just like an address that does not parse.
        if (servers.size() >= kMaxServers || !inet_aton(value, &a)) return false;
        servers.push_back(a.s_addr);
        return true;
    }
    const bool v6 = std::strcmp(name, "--lookup6") == 0;
    if (!v6 && std::strcmp(name, "--lookup") != 0) return false;
    if (!*value) return false;
    lookups.push_back({v6, value});
    return true;
}

const char* lookup_usage()
{
    return "  --dns ADDR            a name server for the lookups (up to three, in order)\n"
           "  --lookup TEXT         once up, the IPv4 lookup of TEXT (a name, or a dotted address's name)\n"
           "  --lookup6 TEXT        once up, the IPv6 lookup of TEXT (a name, or an IPv6 address's name)\n";
}

void lookups_start()
{
    // The servers go in before the task is created, so the first lookup already finds them, and
    // they are configured even when no lookup was asked for. CFG_ADD_DUPLICATE lets several
    // entries stand under the same item.
    for (uint32_t s : servers)
        if (CfgAddEntry(nullptr, CFG_TAG_SYSTEMINFO, DNS_SYSINFO_NAMESERVER, CFG_ADD_DUPLICATE, sizeof s, &s, nullptr) < 0)
            DbgPrintf(DBG_WARN, "lookups: the name server could not be configured");
    if (lookups.empty()) return;
    if (!TaskCreate(run_lookups, "Lookups", _oscfg.TaskPriNorm, _oscfg.TaskStkNorm, 0, 0, 0))
        DbgPrintf(DBG_WARN, "lookups: no task");
}
