// Packet DMA engine register layer.
#include "oku/src/ip/fennp/OkuFennp.h"

void OKU_fennpGetCfg(OKU_FennpCfg* pCfg)
{
    const uintptr_t gen = pCfg->pGenCfgRegs;
    pCfg->cap0 = OKU_regRead32(gen + OKU_FENNP_GEN_CAP0);
    pCfg->cap1 = OKU_regRead32(gen + OKU_FENNP_GEN_CAP1);
    const uint32_t cap2 = OKU_regRead32(gen + OKU_FENNP_GEN_CAP2);
    const uint32_t cap3 = OKU_regRead32(gen + OKU_FENNP_GEN_CAP3);
    pCfg->txChanCnt = OKU_fieldGet(cap2, OKU_FENNP_CAP2_TX_CHAN_CNT);
    pCfg->txExtKebChanCnt = OKU_fieldGet(cap2, OKU_FENNP_CAP2_TX_EXT_KEB_CHAN_CNT);
    pCfg->rxChanCnt = OKU_fieldGet(cap2, OKU_FENNP_CAP2_RX_CHAN_CNT);
    pCfg->rxFlowCnt = OKU_fieldGet(cap3, OKU_FENNP_CAP3_RX_FLOW_CNT);
    pCfg->txHighCapacityChanCnt = OKU_fieldGet(cap3, OKU_FENNP_CAP3_TX_HC_CHAN_CNT);
    pCfg->txUltraHighCapacityChanCnt = OKU_fieldGet(cap3, OKU_FENNP_CAP3_TX_UHC_CHAN_CNT);
}
