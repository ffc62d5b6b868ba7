// Interrupt aggregator register layer.
#include "oku/src/ip/intaggr/OkuIntaggr.h"

// Reads the aggregator's capacities, then enables or disables single status bits.
// OKU_intaggrGetCfg must run first, on a record already holding the register bases, because the
// bit-number check relies on virtIntrCnt; a count of 0 rejects every number.
void OKU_intaggrGetCfg(OKU_IntaggrCfg* pCfg)
{
    const uint64_t intcap = OKU_regRead64(pCfg->pCfgRegs + OKU_INTAGGR_CFG_INTCAP);
    const uint64_t auxcap = OKU_regRead64(pCfg->pCfgRegs + OKU_INTAGGR_CFG_AUXCAP);
    pCfg->srcEventCnt = static_cast<uint32_t>(OKU_fieldGet(intcap, OKU_INTAGGR_INTCAP_SEVT));
    pCfg->virtIntrCnt = static_cast<uint32_t>(OKU_fieldGet(intcap, OKU_INTAGGR_INTCAP_VINT));
    pCfg->localEventCnt = static_cast<uint32_t>(OKU_fieldGet(auxcap, OKU_INTAGGR_AUXCAP_LEVT));
    pCfg->globalEventCnt = static_cast<uint32_t>(OKU_fieldGet(auxcap, OKU_INTAGGR_AUXCAP_GEVT));
    pCfg->mcastEventCnt = static_cast<uint32_t>(OKU_fieldGet(auxcap, OKU_INTAGGR_AUXCAP_MEVT));
    pCfg->unmapEventCnt = 0;
}

int32_t OKU_intaggrSetIntrEnable(const OKU_IntaggrCfg* pCfg, uint32_t statusBitNum, bool bEnable)
{
    if (!OKU_intaggrIsValidStatusBitNum(pCfg, statusBitNum)) return -1;
    const uint32_t reg = bEnable ? OKU_INTAGGR_VINT_ENABLE_SET : OKU_INTAGGR_VINT_ENABLE_CLEAR;
    // Status bit 130 is bit 2 of virtual interrupt 2, at block offset 0x2000; the zeros written
    // leave other bits unchanged.
    OKU_regWrite64(oku_intaggr::vintReg(pCfg, statusBitNum, reg), oku_intaggr::bitOf(statusBitNum));
    return 0;
}
