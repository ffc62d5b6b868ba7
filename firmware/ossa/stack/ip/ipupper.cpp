// The receivers above IPv4 that are not built yet: UDP, IGMP, raw sockets and the socket
// notifications. Each datagram handed to one is counted by protocol and freed, so a test or a
// person at the console sees where it went. Each module replaces its entry here when it lands.
#include "ossa/stack/ip/ip.h"

IPUPPERSTATS OSSA_ipupper;

namespace {
void consume(PBM_Pkt* p, uint32_t& counter)
{
    ++counter;
    PBM_free(p);
}
}  // namespace

void UdpInput(PBM_Pkt* pPkt) { consume(pPkt, OSSA_ipupper.Udp); }
void IGMPInput(PBM_Pkt* pPkt) { consume(pPkt, OSSA_ipupper.Igmp); }
void RawInput(PBM_Pkt* pPkt) { consume(pPkt, OSSA_ipupper.Raw); }
uint32_t IGMPTestGroup(uint32_t, uint32_t) { return 0; }
void SockPcbCtlError(uint32_t, IPHDR*) { ++OSSA_ipupper.CtlErrors; }
void SockPcbRtChange(void*) {}
