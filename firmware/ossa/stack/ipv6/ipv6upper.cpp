// The layers above the IPv6 core that arrive with neighbour discovery: until then an accepted
// datagram finds no next-header handler and is counted as such, and the all-nodes group, which
// every IPv6 interface belongs to, is the only group joined.
#include "ossa/stack/ipv6/ipv6.h"

void IPv6ParseExtnHeaders(PBM_Pkt* pPkt, IPV6HDR*)
{
    ++OSSA_ipv6mcb.ip6stats.InUnknownProtos;
    PBM_free(pPkt);
}

int MLDTestGroup(NETIF_DEVICE*, IP6N group) { return IPv6CompareAddress(group, IPV6_ALL_NODES_ADDRESS); }
