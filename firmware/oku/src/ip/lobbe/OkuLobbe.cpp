// Ring accelerator register layer: the ring object's initialisation (the push, the pop and the
// occupancy reads are inline in the header).
#include "oku/src/ip/lobbe/OkuLobbe.h"

void OKU_lobbeInitRingObj(uint32_t ringNum, OKU_LobbeRingCfg* ring)
{
    ring->ringNum = ringNum;
    ring->rwIdx = 0;
    ring->waiting = 0;
    ring->occ = 0;
}
