// Direct-return unit register layer.
#include "oku/src/ip/vek/OkuVek.h"

#include "oku/src/OkuReg.h"

int32_t OKU_vekChSetEvent(uintptr_t pRegs, uint32_t chId, uint64_t evtNum)
{
    if (chId >= OKU_VEK_MAX_CH) return -1;
    OKU_regWrite64(pRegs + OKU_VEK_CHNRT_BASE + chId * OKU_VEK_CHNRT_STRIDE + OKU_VEK_CHNRT_CHOES0, evtNum & 0xFFFF);
    return 0;
}
