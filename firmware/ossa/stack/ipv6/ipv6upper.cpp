// The IPv6 transports and sockets until they land: a datagram for them finds no taker and is
// counted as such, and there are no sockets for addresses or errors to reach.
#include "ossa/stack/ipv6/ipv6upper.h"

int TCP6Input(PBM_Pkt* pPkt, IPV6HDR*)
{
    ++OSSA_ipv6mcb.ip6stats.InUnknownProtos;
    PBM_free(pPkt);
    return 0;
}
void Udp6Input(PBM_Pkt* pPkt, IPV6HDR*)
{
    ++OSSA_ipv6mcb.ip6stats.InUnknownProtos;
    PBM_free(pPkt);
}
void Raw6Input(PBM_Pkt* pPkt, IPV6HDR*, int) { PBM_free(pPkt); }
void Sock6CleanPcb(uint32_t, IP6N) {}
void* Sock6PcbResolveChain(void*, uint32_t, uint32_t, IP6N, uint32_t, IP6N, uint32_t) { return nullptr; }
void Sock6PrCtlError(void*, uint32_t) {}
