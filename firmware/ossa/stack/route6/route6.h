// The IPv6 route table: one list searched in order. Local and host routes (each host route
// reaching its neighbour through a neighbour-cache entry) and cloning on-link prefixes sit at
// the head, newest first; gateway routes (default routers) follow at the tail in the order they
// were made. The first match wins.
//
// References: Rt6Create hands the caller one reference, and the table holds one of its own
// while the route is in it. A lookup (Rt6Find, Rt6FindDefaultRouter) takes none. Whoever
// keeps a route gives its reference back with Rt6Free; an owner that made the route for itself
// (an address binding, the interface's loopback route) lets go with Rt6Release, which also
// takes the route out of the table once nobody else holds it, and a local route at once. The
// table's own reference goes exactly once, when the route leaves the table (expiry, a dead
// neighbour, the prefix or router it depends on going, Rt6Release), so no holder's reference is
// ever dropped for it.
//
// Everything runs under the kernel lock.
#pragma once

#include <cstdint>

#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ipv6/ip6n.h"
#include "ossa/stack/utils/list.h"

constexpr uint32_t MSG_ROUTE6_TIMER = 501;
// Host routes to neighbours the table keeps at most; past it the oldest unused one whose
// neighbour is not in use, else one whose neighbour entry is shared, gives way, or the new one
// is refused.
constexpr uint32_t RT6_MAX_HOST_ROUTES = 64;
// Default routers (gateway routes) the table keeps at most; past it the oldest router that is
// not known reachable gives way, or the new one is refused.
constexpr uint32_t RT6_MAX_ROUTERS = 16;
// On-link prefixes (cloning routes) one interface keeps at most; past it the oldest prefix that
// nothing holds but the table (no address of ours made from it, no socket or packet on a route
// inside it) gives way with the routes inside it, or the new one is refused.
constexpr uint32_t RT6_MAX_PREFIXES = 16;

struct RT6_ENTRY {
    OSSA_LIST_NODE links;
    uint32_t Flags;
    uint32_t RefCount;
    uint32_t dwTimeout;     // absolute uptime seconds, or INFINITE_LT
    IP6N NetworkAddr;       // IPAddr AND IPMask
    IP6N IPAddr;
    IP6N IPMask;
    IP6N NextHop;
    uint32_t ProtMTU;
    NETIF_DEVICE* ptr_device;
    void* hLLI6;            // host and gateway routes: the neighbour entry, one reference
    uint8_t InTable;        // 1 while the table holds its reference
};

// Why routes were refused or taken away.
struct RT6STATS {
    uint32_t HostRouteLimit;   // a new host route refused: the table was full of used ones
    uint32_t HostRouteEvicted; // an unused host route made room
    uint32_t NoNeighbour;      // a host or gateway route refused: no neighbour entry
    uint32_t Expired;          // routes taken away at the end of their lifetime
    uint32_t DeadNeighbour;    // routes taken away for a dead neighbour
    uint32_t RouterLimit;      // a new default router refused: every router known was reachable
    uint32_t RouterEvicted;    // a router not known reachable made room for a new one
    uint32_t PrefixLimit;      // a new prefix refused: every prefix of the interface was held
    uint32_t PrefixEvicted;    // a prefix nothing held made room for a new one
};

extern "C" {
extern RT6STATS OSSA_rt6stats;

// A route with one reference for the caller, or null. Kernel lock held.
void* Rt6Create(uint32_t flags, IP6N IPAddr, IP6N IPMask, IP6N NextHop, const uint8_t* mac_address,
                NETIF_DEVICE* ptr_device, uint32_t ValidLifetime);
void* Rt6Find(uint32_t Flags, IP6N IPAddress, NETIF_DEVICE* ptr_device);
void* Rt6FindDefaultRouter(IP6N RouterAddress, NETIF_DEVICE* ptr_device);
void Rt6Free(void* hRoute6);
void Rt6Release(void* hRoute6);
// Takes the route out of the table, giving back the table's reference (once: a route already
// out stays as it is); holders keep theirs. For a prefix or router that is withdrawn.
void Rt6Withdraw(void* hRoute6);
// The same for this route alone: the routes through its next hop (a default route through a
// router, destinations redirected there) stay, each with its own hold on the neighbour entry.
void Rt6WithdrawAlone(void* hRoute6);
// Takes every route through the interface out of the table (IPv6 switched off there).
void Rt6WithdrawIF(NETIF_DEVICE* ptr_device);
void Rt6IncRefCount(void* hRoute6);
void* Rt6Modify(void* hRoute6, uint32_t flags, IP6N IPAddr, IP6N IPMask, IP6N NextHop, const uint8_t* mac_address,
                NETIF_DEVICE* ptr_device, uint32_t ValidLifetime);
void Rt6Update(void* hRoute, uint32_t RxPacketType, const uint8_t* mac_address, uint32_t Flags, uint32_t Lifetime);
void Route6Msg(uint32_t Msg);
NETIF_DEVICE* Rt6GetIF(void* hRoute6);
void* Rt6GetLLI(void* hRoute6);
uint32_t Rt6GetMTU(void* hRoute6);
void Rt6GetNetworkAddr(void* hRoute6, IP6N* IPNet);
int Rt6IsLocalRoute(void* hRoute);
int Rt6IsDefaultRoute(void* hRoute6);
// The table's head, for tests and the console (walk with list_get_next, under the lock).
RT6_ENTRY* Rt6TableHead(void);
// A copy of the whole table for the console, in the reverse of its order (null when empty or
// out of memory); each copy's hLLI6 is the live entry's. Both take the kernel lock themselves:
// the copy is read outside it, and given back with Rt6CleanTable.
RT6_ENTRY* Rt6GetTable(void);
void Rt6CleanTable(RT6_ENTRY* ptr_list);
}
