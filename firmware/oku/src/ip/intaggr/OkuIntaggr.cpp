// Interrupt aggregator register layer.
#include "oku/src/ip/intaggr/OkuIntaggr.h"

namespace {

uintptr_t vintReg(const OKU_IntaggrCfg* pCfg, uint32_t statusBitNum, uint32_t reg)
{
    return pCfg->pIntrRegs + (statusBitNum / OKU_INTAGGR_BITS_PER_VINT) * OKU_INTAGGR_VINT_STRIDE + reg;
}

uint64_t bitOf(uint32_t statusBitNum) { return uint64_t{1} << (statusBitNum % OKU_INTAGGR_BITS_PER_VINT); }

}  // namespace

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

bool OKU_intaggrIsValidStatusBitNum(const OKU_IntaggrCfg* pCfg, uint32_t statusBitNum)
{
    return statusBitNum < pCfg->virtIntrCnt * OKU_INTAGGR_BITS_PER_VINT;
}

int32_t OKU_intaggrSetIntrEnable(const OKU_IntaggrCfg* pCfg, uint32_t statusBitNum, bool bEnable)
{
    if (!OKU_intaggrIsValidStatusBitNum(pCfg, statusBitNum)) return -1;
    const uint32_t reg = bEnable ? OKU_INTAGGR_VINT_ENABLE_SET : OKU_INTAGGR_VINT_ENABLE_CLEAR;
    OKU_regWrite64(vintReg(pCfg, statusBitNum, reg), bitOf(statusBitNum));
    return 0;
}

bool OKU_intaggrIsIntrPending(const OKU_IntaggrCfg* pCfg, uint32_t statusBitNum, bool bMaskedStatus)
{
    if (!OKU_intaggrIsValidStatusBitNum(pCfg, statusBitNum)) return false;
    const uint32_t reg = bMaskedStatus ? OKU_INTAGGR_VINT_STATUSM : OKU_INTAGGR_VINT_STATUS_SET;
    return (OKU_regRead64(vintReg(pCfg, statusBitNum, reg)) & bitOf(statusBitNum)) != 0;
}

int32_t OKU_intaggrClrIntr(const OKU_IntaggrCfg* pCfg, uint32_t statusBitNum)
{
    if (!OKU_intaggrIsValidStatusBitNum(pCfg, statusBitNum)) return -1;
    OKU_regWrite64(vintReg(pCfg, statusBitNum, OKU_INTAGGR_VINT_STATUS_CLEAR), bitOf(statusBitNum));
    return 0;
}
