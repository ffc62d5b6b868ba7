// TCP segment input over IPv6: until TCP runs over IPv6 a segment finds no taker and is counted
// as a datagram of an unknown protocol.
#include "ossa/stack/tcp6/tcp6.h"

int TCP6Input(PBM_Pkt* pPkt, IPV6HDR*)
{
    ++OSSA_ipv6mcb.ip6stats.InUnknownProtos;
    PBM_free(pPkt);
    return 0;
}
