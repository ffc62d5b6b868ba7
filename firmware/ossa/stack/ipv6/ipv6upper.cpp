// The layers above the IPv6 core that arrive with neighbour discovery: until then an accepted
// datagram goes straight to UDP when that is its next header and is otherwise counted as
// having no handler, and the all-nodes group, which every IPv6 interface belongs to, is the
// only group joined.
#include "ossa/stack/icmpv6/icmpv6.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/udp6/udp6.h"

void IPv6ParseExtnHeaders(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr)
{
    if (ptr_ipv6hdr->NextHeader == IPPROTO_UDP) {
        ++OSSA_ipv6mcb.ip6stats.InDelivers;
        Udp6Input(pPkt, ptr_ipv6hdr);
        return;
    }
    ++OSSA_ipv6mcb.ip6stats.InUnknownProtos;
    PBM_free(pPkt);
}

int MLDTestGroup(NETIF_DEVICE*, IP6N group) { return IPv6CompareAddress(group, IPV6_ALL_NODES_ADDRESS); }

// Group membership and destination-unreachable messages arrive with neighbour discovery:
// until then a join is granted without a group being kept, and no error message goes out.
int MLDJoinGroup(NETIF_DEVICE*, IP6N) { return 0; }
int MLDLeaveGroup(NETIF_DEVICE*, IP6N) { return 0; }
int ICMPv6SendDstUnreachable(int, PBM_Pkt*) { return 0; }
