// The receiver above IPv4 that is not built yet: IGMP. Each datagram handed to it is counted
// and freed, so a test or a person at the console sees where it went.
#include "ossa/stack/ip/ip.h"

IPUPPERSTATS OSSA_ipupper;

namespace {
void consume(PBM_Pkt* p, uint32_t& counter)
{
    ++counter;
    PBM_free(p);
}
}  // namespace

void IGMPInput(PBM_Pkt* pPkt) { consume(pPkt, OSSA_ipupper.Igmp); }
uint32_t IGMPTestGroup(uint32_t, uint32_t) { return 0; }
