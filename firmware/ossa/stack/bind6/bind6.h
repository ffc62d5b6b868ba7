// IPv6 address bindings: the host's addresses, each with its prefix, interface, lifetimes and
// the two routes that make it reachable (the prefix's cloning route and the address's local
// route, both kept by the binding). A unicast binding starts tentative on the detection list
// until duplicate-address detection establishes it; an anycast binding is established at once.
// Lookups by address, network or interface see established bindings only. Detection sends two
// solicitations from :: half a second apart and then waits the interface's retransmission time
// for an answer before the address becomes usable. Lifetimes age once a second: a passed
// preferred lifetime deprecates the address, a passed valid lifetime frees it. Every binding
// holds its solicited-node group on its interface.
//
// Everything runs under the kernel lock.
#pragma once

#include <cstdint>

#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ipv6/ip6n.h"
#include "ossa/stack/utils/list.h"

enum : uint32_t { BIND6_TENTATIVE = 0x0001, BIND6_DEPRECATED = 0x0002, BIND6_ANYCAST = 0x0004 };

struct BIND6_ENTRY {
    OSSA_LIST_NODE links;
    uint32_t flags;
    NETIF_DEVICE* ptr_device;
    void* hRtNet;
    void* hRtHost;
    IP6N IPHost;
    IP6N IPNet;
    IP6N IPMask;
    uint32_t ValidLifetime;       // absolute uptime seconds, or INFINITE_LT
    uint32_t PreferredLifetime;
    uint16_t NumProbes;
    uint16_t WaitTicks;           // half-seconds still to wait for an answer after the last probe
    uint8_t Autoconf;             // formed from a router advertisement's prefix
};

// Addresses formed from router advertisements one interface keeps at most, tentative or
// established; past it the oldest that no socket uses gives way (the established before the
// tentative), or the new one is refused.
constexpr uint32_t BIND6_MAX_AUTOCONF = 8;

// Why addresses formed from advertisements were refused or taken away.
struct BIND6STATS {
    uint32_t AutoconfLimit;     // a new address refused: every one the interface had was in use
    uint32_t AutoconfEvicted;   // an unused one made room for a new one
};

enum : uint32_t { MSG_BIND6_TIMER = 451, MSG_BIND6_DAD_TIMER_START = 452, MSG_BIND6_DAD_TIMER = 453 };

extern "C" {
extern BIND6STATS OSSA_bind6stats;

// A new binding, the tentative one already under detection for that address or network, or
// null. Lifetimes are seconds from now, or INFINITE_LT.
void* Bind6New(NETIF_DEVICE* ptr_device, IP6N IPHost, IP6N IPMask, uint32_t ValidLifetime,
               uint32_t PreferredLifetime, int IsAnycast);
// Bind6New for an address formed from a router advertisement's prefix, kept to
// BIND6_MAX_AUTOCONF on the interface.
void* Bind6NewAutoconf(NETIF_DEVICE* ptr_device, IP6N IPHost, IP6N IPMask, uint32_t ValidLifetime,
                       uint32_t PreferredLifetime);
void Bind6Free(void* hBind6);
void Bind6Msg(uint32_t Msg);
// 0 when no tentative binding of the address is on the interface; -1 when one was: it was a
// duplicate and is gone (the interface's DADStatus callback has heard so, outside the lock).
int Bind6DADCheck(NETIF_DEVICE* ptr_device, IP6N TargetAddress);
// The first usable (not link-local, not deprecated) address on the interface within the
// network (any with ::): 0 and the address, or -1.
int Bind6GetGlobalAddress(NETIF_DEVICE* ptr_device, IP6N IPNetworkAddr, IP6N* IPAddress);
int Bind6GetLinkLocalAddress(NETIF_DEVICE* ptr_device, IP6N* IPAddress);
uint32_t Bind6GetLifetime(void* hBind6);
void Bind6SetLifetime(void* hBind6, uint32_t Lifetime);
// A copy of the established bindings (reverse order) for the console; takes the lock.
BIND6_ENTRY* Bind6GetTable(void);
void Bind6CleanTable(BIND6_ENTRY* ptr_list);
void* Bind6FindByHost(NETIF_DEVICE* ptr_device, IP6N IPHost);
void* Bind6FindByNet(NETIF_DEVICE* ptr_device, IP6N IPNet);
void* Bind6FindByIF(NETIF_DEVICE* ptr_device);
void* Bind6FindTentativeByIF(NETIF_DEVICE* ptr_device);
IP6N Bind6IF2IPHost(NETIF_DEVICE* ptr_device);
NETIF_DEVICE* Bind6GetInterfaceHandle(void* hBind6);
}
