// ICMPv6 output this layer needs: neighbour solicitations for address resolution and probing.
// Input, the other messages and the rest of neighbour discovery build on it.
#pragma once

#include <cstdint>

#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ipv6/ip6n.h"
#include "ossa/stack/pbm/pbm.h"

struct ICMPV6STATS {
    uint32_t InMsgs, InErrors, OutMsgs, OutErrors, DADSuccess, DADFailures;
};

extern "C" {
extern ICMPV6STATS OSSA_icmp6stats;
// A neighbour solicitation for target, from source (with the source link-layer option unless
// it is ::) to destination, through IPv6 transmit: 0, or -1 when no packet is available.
int ICMPv6SendNS(NETIF_DEVICE* ptr_device, IP6N DstAddress, IP6N SrcAddress, IP6N TargetAddress);
// A destination-unreachable message about a received packet (which stays the caller's): 0 sent
// or nothing to send, -1 refused or failed.
int ICMPv6SendDstUnreachable(int Code, PBM_Pkt* pOrgPkt);
}
