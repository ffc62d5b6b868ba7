// IPv6 address bindings: the host's addresses, each with its prefix, interface, lifetimes and
// the two routes that make it reachable (the prefix's cloning route and the address's local
// route, both kept by the binding). A unicast binding starts tentative on the detection list
// until duplicate-address detection establishes it; an anycast binding is established at once.
// Lookups by address, network or interface see established bindings only.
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
};

extern "C" {
// A new binding, the tentative one already under detection for that address or network, or
// null. Lifetimes are seconds from now, or INFINITE_LT.
void* Bind6New(NETIF_DEVICE* ptr_device, IP6N IPHost, IP6N IPMask, uint32_t ValidLifetime,
               uint32_t PreferredLifetime, int IsAnycast);
void Bind6Free(void* hBind6);
void* Bind6FindByHost(NETIF_DEVICE* ptr_device, IP6N IPHost);
void* Bind6FindByNet(NETIF_DEVICE* ptr_device, IP6N IPNet);
void* Bind6FindByIF(NETIF_DEVICE* ptr_device);
void* Bind6FindTentativeByIF(NETIF_DEVICE* ptr_device);
IP6N Bind6IF2IPHost(NETIF_DEVICE* ptr_device);
NETIF_DEVICE* Bind6GetInterfaceHandle(void* hBind6);
// Source addresses for sockets: the first established binding of the interface that is not
// link-local, not deprecated and inside IPNetworkAddr's network (any such with ::); and the
// interface's first link-local address. 0 with the address, or -1 with it cleared.
int Bind6GetGlobalAddress(NETIF_DEVICE* ptr_device, IP6N IPNetworkAddr, IP6N* IPAddress);
int Bind6GetLinkLocalAddress(NETIF_DEVICE* ptr_device, IP6N* IPAddress);
}
