// Interrupt aggregator register layer: the aggregator's capabilities, and masking, unmasking,
// testing and clearing of single status bits of its virtual interrupts. A status bit is
// numbered virtual interrupt * 64 + bit. Enable, disable and clear write only the one bit to a
// write-one-to-act register, so they may run in interrupt and task context at once; no locks.
// Mapping events to bits and routing virtual interrupts are the controller's.
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

enum : uint32_t {
    OKU_INTAGGR_BITS_PER_VINT = 64,
    // Configuration block (64-bit registers).
    OKU_INTAGGR_CFG_REVISION = 0x00,
    OKU_INTAGGR_CFG_INTCAP = 0x08,
    OKU_INTAGGR_CFG_AUXCAP = 0x10,
    OKU_INTAGGR_IMAP_STRIDE = 0x8,
    // Virtual interrupt blocks (64-bit registers).
    OKU_INTAGGR_VINT_STRIDE = 0x1000,
    OKU_INTAGGR_VINT_ENABLE_SET = 0x00,
    OKU_INTAGGR_VINT_ENABLE_CLEAR = 0x08,
    OKU_INTAGGR_VINT_STATUS_SET = 0x10,
    OKU_INTAGGR_VINT_STATUS_CLEAR = 0x18,
    OKU_INTAGGR_VINT_STATUSM = 0x20,
};
inline constexpr OKU_Field64 OKU_INTAGGR_INTCAP_SEVT = OKU_field64(15, 0);
inline constexpr OKU_Field64 OKU_INTAGGR_INTCAP_VINT = OKU_field64(31, 16);
inline constexpr OKU_Field64 OKU_INTAGGR_AUXCAP_GEVT = OKU_field64(15, 0);
inline constexpr OKU_Field64 OKU_INTAGGR_AUXCAP_LEVT = OKU_field64(31, 16);
inline constexpr OKU_Field64 OKU_INTAGGR_AUXCAP_MEVT = OKU_field64(47, 32);

struct OKU_IntaggrCfg {
    uintptr_t pCfgRegs;
    uintptr_t pImapRegs;
    uintptr_t pIntrRegs;
    uintptr_t pL2gRegs;
    uintptr_t pMcastRegs;
    uintptr_t pGcntCfgRegs;
    uintptr_t pGcntRtiRegs;
    uint32_t srcEventCnt;
    uint32_t virtIntrCnt;
    uint32_t localEventCnt;
    uint32_t globalEventCnt;
    uint32_t mcastEventCnt;
    uint32_t unmapEventCnt;
};

namespace oku_intaggr {

inline uintptr_t vintReg(const OKU_IntaggrCfg* pCfg, uint32_t statusBitNum, uint32_t reg)
{
    return pCfg->pIntrRegs + (statusBitNum / OKU_INTAGGR_BITS_PER_VINT) * OKU_INTAGGR_VINT_STRIDE + reg;
}

inline uint64_t bitOf(uint32_t statusBitNum) { return uint64_t{1} << (statusBitNum % OKU_INTAGGR_BITS_PER_VINT); }

// The core reaches a 64-bit register as two 32-bit words, low word first, and a status bit is
// tested or cleared on its own: the one word that holds the bit is enough.
inline uintptr_t bitWord(const OKU_IntaggrCfg* pCfg, uint32_t statusBitNum, uint32_t reg)
{
    return vintReg(pCfg, statusBitNum, reg) + (statusBitNum % OKU_INTAGGR_BITS_PER_VINT) / 32 * 4;
}

inline uint32_t bitInWord(uint32_t statusBitNum) { return 1u << (statusBitNum % 32); }

}  // namespace oku_intaggr

extern "C" {
void OKU_intaggrGetCfg(OKU_IntaggrCfg* pCfg);
int32_t OKU_intaggrSetIntrEnable(const OKU_IntaggrCfg* pCfg, uint32_t statusBitNum, bool bEnable);

// The status test and clear are inline: every completion interrupt makes them.
inline bool OKU_intaggrIsValidStatusBitNum(const OKU_IntaggrCfg* pCfg, uint32_t statusBitNum)
{
    return statusBitNum < pCfg->virtIntrCnt * OKU_INTAGGR_BITS_PER_VINT;
}

inline bool OKU_intaggrIsIntrPending(const OKU_IntaggrCfg* pCfg, uint32_t statusBitNum, bool bMaskedStatus)
{
    if (!OKU_intaggrIsValidStatusBitNum(pCfg, statusBitNum)) return false;
    const uint32_t reg = bMaskedStatus ? OKU_INTAGGR_VINT_STATUSM : OKU_INTAGGR_VINT_STATUS_SET;
    return (OKU_regRead32(oku_intaggr::bitWord(pCfg, statusBitNum, reg)) & oku_intaggr::bitInWord(statusBitNum)) != 0;
}

inline int32_t OKU_intaggrClrIntr(const OKU_IntaggrCfg* pCfg, uint32_t statusBitNum)
{
    if (!OKU_intaggrIsValidStatusBitNum(pCfg, statusBitNum)) return -1;
    OKU_regWrite32(oku_intaggr::bitWord(pCfg, statusBitNum, OKU_INTAGGR_VINT_STATUS_CLEAR), oku_intaggr::bitInWord(statusBitNum));
    return 0;
}

// OKU_intaggrIsIntrPending on the masked status and, when it reports the bit, OKU_intaggrClrIntr
// of it: the same two accesses, the bit's number checked and its word found once.
inline bool OKU_intaggrTakeIntr(const OKU_IntaggrCfg* pCfg, uint32_t statusBitNum)
{
    if (!OKU_intaggrIsValidStatusBitNum(pCfg, statusBitNum)) return false;
    const uintptr_t masked = oku_intaggr::bitWord(pCfg, statusBitNum, OKU_INTAGGR_VINT_STATUSM);
    const uint32_t bit = oku_intaggr::bitInWord(statusBitNum);
    if ((OKU_regRead32(masked) & bit) == 0) return false;
    OKU_regWrite32(masked - OKU_INTAGGR_VINT_STATUSM + OKU_INTAGGR_VINT_STATUS_CLEAR, bit);
    return true;
}
}
