// The console's "ipv6" command (conipv6.h).
#include "ossa/tools/console/conipv6.h"

#include <cstdlib>
#include <cstring>

#include "ossa/hal/lltimer.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind6/bind6.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/icmpv6/icmpv6.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/lli6/lli6.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/route6/route6.h"
#include "ossa/stack/tcp6/tcp6.h"
#include "ossa/stack/udp6/udp6.h"
#include "ossa/tools/console/conprint.h"
#include "ossa/tools/console/conroute.h"
#include "ossa/tools/console/constat.h"
#include "ossa/tools/console/contest6.h"

namespace {

// Each "ipv6" command is looked up by its first word in kRows, and the row's handler gets the
// words after it. Handlers turn text into an interface index, addresses and numbers, call the
// stack and print the outcome. The table displays walk a copy of a stack table and hand it back at
// the end. The neighbour display and the flush also go to the live route list between llEnter and
// llExit, carrying out only copied values, so that printing waits until the lock is released. The
// statistics handlers pass pointers to the stack's own counters to the shared printing helpers.
constexpr char kSeparator[] = "-------------------------------------------------\n";

void usage()
{
    static const char* const kUsage[] = {
        "\n[ipv6 Command]\n",
        "\nUse this to configure/display the IPv6 stack properties\n\n",
        "ipv6                             - Displays the Usage screen.\n",
        "ipv6 init   <if>                 - Initialize the IPv6 stack on an interface.\n",
        "ipv6 deinit <if>                 - Deinitialize the IPv6 stack on an interface.\n",
        "ipv6 add  <if> <IPAddr> <NumBits> <VLT> <PLT> <ANYCAST/UNICAST> - Adds IPv6 Adddress\n",
        "ipv6 del  <if> <IPAddr>          - Deletes an IPv6 Address.\n",
        "ipv6 neigh                       - Display the Neighbor table.\n",
        "ipv6 route                       - Display the IPv6 Routing Table\n",
        "ipv6 flushroutes <if>            - Deletes routes to non-local hosts & clears their neigh cache entries\n",
        "ipv6 bind                        - Display a list of all configured IPv6 Addresses\n",
        "ipv6 stats                       - Displays IPv6 stack statistics for core IPv6, TCP, UDP, RAW, ICMPv6 modules \n",
        "ipv6 test                        - Test Commands used to test the IPv6 API \n",
        "                                 - Type ipv6 test to get a list of all the test commands available\n",
    };
    ConPrintLines(kUsage);
}

// Handlers return at once on false without a message of their own. *index must not be read in that
// case, since the callers leave it uninitialised.
bool resolve(const char* text, uint32_t* index, const char* tooLong)
{
    return ConIfResolve(text, index, tooLong, "Error: Device does not exist.\n");
}

IP6N address_of(const char* text)
{
    IP6N a{};
    IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>(text), &a);   // all zeros unless text is an address
    return a;
}

void print_address(const char* label, IP6N a)
{
    char text[IPV6_ADDR_TEXT_LEN];
    IPv6IPAddressToString(a, text);
    ConPrintf("%s%s\n", label, text);
}

// "Infinite", or the seconds left until the absolute uptime t.
void print_time(const char* label, uint32_t t, uint32_t now)
{
    // With now at 1000, a t of 1600 prints 600 seconds. A t of 990 prints -10, because the
    // unsigned difference wraps and the cast to int makes it negative again.
    if (t == INFINITE_LT) ConPrintf("%sInfinite\n", label);
    else ConPrintf("%s%d seconds\n", label, static_cast<int>(t - now));
}

// ---- sub-commands

void CmdIPv6InitializeStack(char* tok[])
{
    uint32_t index;
    if (!resolve(tok[0], &index, "CmdIPv6InitializeStack: error interface ID name too long\n")) return;
    // The lock covers only the stack call. The result is kept in r so that both messages can be
    // printed after llExit.
    llEnter();
    const int r = IPv6InterfaceInit(static_cast<int>(index), IPv6DADStatus);
    llExit();
    if (r < 0) ConPrintf("Error: Unable to initialize the IPv6 stack on device %d\n", static_cast<int>(index));
    else ConPrintf("IPv6 stack has been initialized on %d\n", static_cast<int>(index));
}

void CmdIPv6DeinitializeStack(char* tok[])
{
    uint32_t index;
    if (!resolve(tok[0], &index, "CmdIPv6DeinitializeStack: error interface ID name too long\n")) return;
    llEnter();
    const int r = IPv6InterfaceDeInit(static_cast<int>(index));
    llExit();
    if (r < 0) ConPrintf("Error: Unable to de-initialize the IPv6 stack on device %d\n", static_cast<int>(index));
    else ConPrintf("IPv6 stack has been deinitialized on %d\n", static_cast<int>(index));
}

// Only the exact upper-case word INFINITE selects the endless lifetime. Other text is read as a
// decimal number, so "3600" gives 3600 and text that does not start with a number gives 0.
uint32_t lifetime(const char* text)
{
    return std::strcmp(text, "INFINITE") == 0 ? INFINITE_LT : static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

// tok: interface, address, prefix bits, valid and preferred lifetimes, type.
void CmdIPv6AddAddress(char* tok[])
{
    uint32_t index;
    if (!resolve(tok[0], &index, "CmdIPv6AddAddress: error interface ID name too long\n")) return;
    const IP6N a = address_of(tok[1]);
    const uint16_t bits = ConWord16(tok[2]);
    // A prefix length of 0 is refused here, before the stack is asked to add anything.
    if (bits == 0) {
        ConPrintf("Error: Incorrect Number of PREFIX Bits Specified %s\n", tok[2]);
        return;
    }
    // The comparison is exact, so any word other than upper-case ANYCAST, "anycast" included, adds
    // the address as unicast.
    const int anycast = std::strcmp(tok[5], "ANYCAST") == 0;
    if (IPv6AddAddress(static_cast<int>(index), a, bits, lifetime(tok[3]), lifetime(tok[4]), anycast) < 0)
        ConPrintf("Error: Unable to add the IPv6 Address\n");
    else
        ConPrintf("IPv6 Address has been configured.\n");
}

void CmdIPv6DelAddress(char* tok[])
{
    uint32_t index;
    if (!resolve(tok[0], &index, "CmdIPv6DelAddress: error interface ID name too long\n")) return;
    if (IPv6DelAddress(static_cast<int>(index), address_of(tok[1])) < 0)
        ConPrintf("Error: Unable to remove the address\n");
    else
        ConPrintf("IPv6 address has been removed from the interface\n");
}

// Steps to the following entry of a table. The cast turns a pointer to a link back into a pointer
// to its entry, which holds only while links is the first member of T. The walks stop when the
// result is null.
template <typename T>
T* next_of(T* e)
{
    return reinterpret_cast<T*>(list_get_next(&e->links));
}

void CmdIPv6DisplayBindTable()
{
    BIND6_ENTRY* copy = Bind6GetTable();
    // The time is read once, so the lifetimes in one listing are measured from the same moment.
    const uint32_t now = llTimerGetTime(nullptr);
    for (BIND6_ENTRY* b = copy; b; b = next_of(b)) {
        ConPrintf("%s", kSeparator);
        ConPrintf("Interface Name   : %s\n", b->ptr_device->name);
        print_address("IPv6  Address    : ", b->IPHost);
        // The first flag that matches wins, so an address that is both tentative and anycast shows
        // as TENTATIVE. PERMANENT means only that none of the three flags is set; it says nothing
        // about the lifetimes.
        const char* type = (b->flags & BIND6_TENTATIVE)    ? "TENTATIVE"
                           : (b->flags & BIND6_DEPRECATED) ? "DEPRECATED"
                           : (b->flags & BIND6_ANYCAST)    ? "ANYCAST"
                                                           : "PERMANENT";
        ConPrintf("Address Type     : %s\n", type);
        print_time("Valid Lifetime   : ", b->ValidLifetime, now);
        print_time("Pref. Lifetime   : ", b->PreferredLifetime, now);
    }
    ConPrintf("%s", kSeparator);
    // The copy is given back only after the walk, because next_of reads the link stored inside
    // each entry.
    Bind6CleanTable(copy);
}

void CmdIPv6DisplayRouteTable()
{
    RT6_ENTRY* copy = Rt6GetTable();
    const uint32_t now = llTimerGetTime(nullptr);
    for (RT6_ENTRY* r = copy; r; r = next_of(r)) {
        ConPrintf("%s", kSeparator);
        ConPrintf("Interface Name   : %s\n", r->ptr_device->name);
        print_address("Network  Address : ", r->NetworkAddr);
        print_address("Next Hop Address : ", r->NextHop);
        // A route can carry several of these flags and shows the first in this order: a host route
        // through a gateway reads GATEWAY, not HOST. A route with none of them gets no type line.
        const char* type = (r->Flags & RTFLAG_CLONING)   ? "CLONING"
                           : (r->Flags & RTFLAG_LOCAL)   ? "LOCAL"
                           : (r->Flags & RTFLAG_GATEWAY) ? "GATEWAY"
                           : (r->Flags & RTFLAG_HOST)    ? "HOST"
                                                         : nullptr;
        if (type) ConPrintf("Route Type       : %s\n", type);
        print_time("Timeout          : ", r->dwTimeout, now);
    }
    ConPrintf("%s", kSeparator);
    Rt6CleanTable(copy);
}

// A neighbour as the display shows it, copied under the lock.
struct NeighbourView {
    char ifName[NETIF_NAME_LEN];
    uint8_t mac[6];
    uint32_t status;
    uint8_t isRouter;
};

// The neighbour of a route copy, read from the live route that still holds the same entry (the
// copy's pointer alone may name an entry the stack has freed since). False when there is none.
bool live_neighbour(const RT6_ENTRY& copy, NeighbourView* v)
{
    if (!copy.hLLI6) return false;
    bool found = false;
    // The lock is held from the search to the last copied field, so the entry cannot be freed
    // between finding it and reading it.
    llEnter();
    for (RT6_ENTRY* r = Rt6TableHead(); r && !found; r = next_of(r)) {
        // Both the pointer and the address must match. The pointer alone could belong to a new
        // entry placed in memory that an old one gave up, and the address rules out showing that
        // entry under the wrong route.
        if (r->hLLI6 != copy.hLLI6 || !IPv6CompareAddress(r->IPAddr, copy.IPAddr)) continue;
        // The entry is read through the live route, and only after the match; the pointer in the
        // copy is compared but never followed.
        const auto* n = static_cast<const LLI6_ENTRY*>(r->hLLI6);
        std::memcpy(v->ifName, n->ptr_device->name, sizeof v->ifName);
        std::memcpy(v->mac, n->MacAddr, sizeof v->mac);
        v->status = n->status;
        v->isRouter = n->IsRouter;
        found = true;
    }
    llExit();
    // Ends the name whatever the copied bytes held, so that %s stops inside the field. It also
    // runs when nothing was found, where the caller ignores the view.
    v->ifName[NETIF_NAME_LEN - 1] = '\0';
    return found;
}

// States are numbered from 1, hence the s - 1: 1 gives INCOMPLETE, 2 REACHABLE and 6 DEAD. The
// range test keeps 0, 7 and above from indexing outside the array.
const char* neighbour_state(uint32_t s)
{
    static const char* const kStates[] = {"INCOMPLETE", "REACHABLE", "STALE", "DELAY", "PROBE", "DEAD"};
    return s >= 1 && s <= 6 ? kStates[s - 1] : "UNKNOWN";
}

// Neighbours are found through the routes that point to them, so the walk goes over a route copy
// and skips routes without a live neighbour. The lock is taken afresh for each route, so the
// listing can mix states from slightly different moments.
void CmdIPv6DisplayNeighTable()
{
    RT6_ENTRY* copy = Rt6GetTable();
    for (RT6_ENTRY* r = copy; r; r = next_of(r)) {
        NeighbourView v;
        if (!live_neighbour(*r, &v)) continue;
        ConPrintf("%s", kSeparator);
        ConPrintf("Interface Name   : %s\n", v.ifName);
        print_address("IP Address       : ", r->IPAddr);
        ConPrintf("MAC Address      : %02x-%02x-%02x-%02x-%02x-%02x\n", v.mac[0], v.mac[1], v.mac[2], v.mac[3], v.mac[4],
                  v.mac[5]);
        ConPrintf("Neighbor State   : %s\n", neighbour_state(v.status));
        ConPrintf("IsRouter         : %s\n", v.isRouter == 1 ? "YES" : "NO");
    }
    ConPrintf("%s", kSeparator);
    Rt6CleanTable(copy);
}

// Takes one host route to a non-local host on the interface out of the live table (the stack
// drops the sockets' cached references to it and its neighbour with it); the routes through it,
// such as the default route through a router, stay. False when none is left; else its network
// address in *gone.
bool flush_one(NETIF_DEVICE* ptr_device, IP6N* gone)
{
    bool found = false;
    llEnter();
    for (RT6_ENTRY* r = Rt6TableHead(); r; r = next_of(r)) {
        // Masking both flags and comparing with RTFLAG_HOST alone asks for HOST set and LOCAL
        // clear. A route with both set leaves both bits after the mask, differs from RTFLAG_HOST
        // and is kept.
        if ((r->Flags & (RTFLAG_HOST | RTFLAG_LOCAL)) != RTFLAG_HOST || r->ptr_device != ptr_device) continue;
        *gone = r->NetworkAddr;
        // The address is saved before this call and the walk ends after it, because r and its link
        // must not be read once the route is withdrawn. The next call starts again from the head
        // of the table.
        Rt6WithdrawAlone(r);
        found = true;
        break;
    }
    llExit();
    return found;
}

// Each pass removes one route under the lock and prints it with the lock released. The loop ends
// when a full walk finds no matching route.
void flushNonLocalRoutes(NETIF_DEVICE* ptr_device)
{
    IP6N gone;
    while (flush_one(ptr_device, &gone)) print_address("Removing route to non-local host ", gone);
}

void CmdIPv6FlushNonLocalRoutes(char* tok[])
{
    const uint16_t index = ConWord16(tok[0]);
    llEnter();
    // The lock covers only the lookup. Afterwards dev serves just for comparison with the routes'
    // ptr_device and is not dereferenced; code that reads its fields would need the lock again.
    NETIF_DEVICE* dev = DREBFindByIndex(index);
    llExit();
    if (!dev) {
        ConPrintf("Error: could not find device object for interface %d\n", index);
        return;
    }
    flushNonLocalRoutes(dev);
}

// ---- statistics

#define CON_ITEM(rec, name, end) {#name, &(rec).name, end}

void DumpIPv6CoreStats()
{
    const IPV6STATS& s = OSSA_ipv6mcb.ip6stats;
    // The array holds the addresses of the live counters, not their values, so numbers can move on
    // while the list is printed. The last field of an item is the text that follows it: two spaces
    // keep the next item on the row, a newline ends it.
    const CON_COUNTER c[] = {
        CON_ITEM(s, InReceives, "  "),     CON_ITEM(s, InHdrErrors, "\n"),   CON_ITEM(s, InMcastPkts, "  "),
        CON_ITEM(s, InTruncatedPkts, "\n"), CON_ITEM(s, InForwErrors, "  "), CON_ITEM(s, InExtnHdrErrors, "\n"),
        CON_ITEM(s, InReasmReqds, "  "),   CON_ITEM(s, InReasmFails, "\n"),  CON_ITEM(s, InReasmOKs, "  "),
        CON_ITEM(s, InUnknownProtos, "\n"), CON_ITEM(s, InDelivers, "  "),   CON_ITEM(s, OutRequests, "\n"),
        CON_ITEM(s, OutNoRoutes, "  "),    CON_ITEM(s, OutFragReqds, "\n"),  CON_ITEM(s, OutFragFails, "  "),
        CON_ITEM(s, OutFragOKs, "\n"),     CON_ITEM(s, OutFragCreates, "\n"), CON_ITEM(s, OutMcastPkts, "  "),
        CON_ITEM(s, OutDiscards, "\n"),    CON_ITEM(s, OutTransmits, "  "),
    };
    ConPrintf("\nIPv6 Core Statistics:\n");
    ConPrintCounters(3, 18, c, sizeof c / sizeof c[0]);
}

void DumpICMPv6Stats()
{
    const ICMPV6STATS& s = OSSA_icmp6stats;
    const CON_COUNTER c[] = {
        CON_ITEM(s, InMsgs, "  "),     CON_ITEM(s, InErrors, "\n"),    CON_ITEM(s, OutMsgs, "  "),
        CON_ITEM(s, OutErrors, "\n"),  CON_ITEM(s, DADSuccess, "  "),  CON_ITEM(s, DADFailures, "\n"),
    };
    ConPrintf("\nICMPv6 Statistics:\n");
    ConPrintCounters(3, 14, c, sizeof c / sizeof c[0]);
}

void DumpIPv6TCPStats()
{
    ConPrintf("\nIPv6 TCP Statistics:\n");
    ConPrintTcpCounters(OSSA_tcp6_stats);
}

void DumpIPv6UDPStats()
{
    ConPrintf("\nIPv6 UDP Statistics:\n");
    ConPrintUdpRawCounters(OSSA_udp6_stats, OSSA_raw6_stats);
}

// ---- dispatch

struct IPV6_ROW {
    const char* word;
    int words;   // words after "ipv6"; 0 here: one or more
    void (*run)(int ntok, char* tok[]);   // tok: the words after the sub-command word
};

// These adapters give the handlers one signature for the table. They drop the word count because
// the row has already checked it.
void run_init(int, char* tok[]) { CmdIPv6InitializeStack(tok); }
void run_deinit(int, char* tok[]) { CmdIPv6DeinitializeStack(tok); }
void run_route(int, char*[]) { CmdIPv6DisplayRouteTable(); }
void run_flush(int, char* tok[]) { CmdIPv6FlushNonLocalRoutes(tok); }
void run_neigh(int, char*[]) { CmdIPv6DisplayNeighTable(); }
void run_bind(int, char*[]) { CmdIPv6DisplayBindTable(); }
void run_add(int, char* tok[]) { CmdIPv6AddAddress(tok); }
void run_del(int, char* tok[]) { CmdIPv6DelAddress(tok); }

// The count includes the sub-command itself: "add" has 7, itself and six arguments. Handlers index
// tok without checking, so a row's count must cover the highest index its handler reads;
// CmdIPv6AddAddress reads up to tok[5]. The two rows with 0 pass the count on, and their functions
// check it themselves.
const IPV6_ROW kRows[] = {
    {"init", 2, run_init},   {"deinit", 2, run_deinit}, {"route", 1, run_route}, {"flushroutes", 2, run_flush},
    {"neigh", 1, run_neigh}, {"bind", 1, run_bind},     {"add", 7, run_add},     {"del", 3, run_del},
    {"stats", 0, V6DisplayStats},
    {"test", 0, ConCmdIPv6Test},
};

}  // namespace

extern "C" {

void ConIPv6DisplayIPAddress(IP6N address) { print_address("", address); }

void IPv6DADStatus(IP6N, int, int) {}

void V6DisplayStats(int ntok, char* tok[])
{
    static const char* const kHelp[] = {
        "\n[IPv6 Stats Command]\n",
        "\nCalled to dump out internal IPv6 stack statistics.\n\n",
        "ipv6 stats core      - Print out IPv6 core stack statistics\n",
        "ipv6 stats icmp      - Print out ICMPv6 statistics\n",
        "ipv6 stats tcp       - Print out IPv6 TCP statistics\n",
        "ipv6 stats udp       - Print out IPv6 UDP and RAW statistics\n",
    };
    static constexpr struct {
        const char* word;
        void (*dump)();
    } kDumps[] = {{"core", DumpIPv6CoreStats}, {"icmp", DumpICMPv6Stats}, {"tcp", DumpIPv6TCPStats}, {"udp", DumpIPv6UDPStats}};
    if (ntok == 0) return ConPrintLines(kHelp);
    if (ntok == 1) {
        // This comparison ignores case while the one in ConCmdIPv6 does not: "ipv6 stats TCP"
        // works, but "ipv6 STATS" matches no row.
        for (const auto& d : kDumps)
            if (stricmp(tok[0], d.word) == 0) return d.dump();
    }
    ConPrintf("\nIllegal argument. Type 'ipv6 stats' for help\n");
}

void ConCmdIPv6(int ntok, char* tok[])
{
    if (ntok == 0) return usage();
    for (const IPV6_ROW& r : kRows) {
        if (std::strcmp(tok[0], r.word) != 0) continue;
        // A known word with the wrong number of arguments does not run: "ipv6 init" alone has 1
        // word where the row wants 2, so the loop goes on and ends without output.
        if (r.words ? ntok == r.words : ntok >= 1) return r.run(ntok - 1, tok + 1);
    }
}

}  // extern "C"
