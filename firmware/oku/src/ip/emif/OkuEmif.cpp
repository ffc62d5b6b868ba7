// Memory interface ECC register access.
#include "oku/src/ip/emif/OkuEmif.h"

namespace {

// Register accessors take 32-bit addresses, so the block must be mapped below 4 GiB; higher
// pointer bits are dropped.
uint32_t baseOf(const OKU_emif_sscfgRegs* regs)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(regs));
}

// Any nonzero setting becomes 1, so 2 enables a feature just as 1 does.
uint32_t flag(uint8_t on, OKU_Field f)
{
    return OKU_fieldMake(on != 0 ? 1 : 0, f);
}

}  // namespace

int32_t OKU_emifConfig(const OKU_emif_sscfgRegs* pEmifSsRegs, const OKU_EmifConfig* pCfg)
{
    if (pEmifSsRegs == nullptr || pCfg == nullptr)
        return -1;
    const uint32_t base = baseOf(pEmifSsRegs);
    // Each range takes a start and end register, 8 bytes per pair: range 1 starts at offset 8 and
    // ends at 12. The shift drops the low address bits.
    for (uint32_t r = 0; r < OKU_EMIF_ECC_RANGES; ++r) {
        OKU_regWrite32(base + OKU_EMIF_ECC_R0_STR_ADDR_REG + 8 * r, pCfg->pMemEccCfg.startAddr[r] >> OKU_EMIF_RANGE_SHIFT);
        OKU_regWrite32(base + OKU_EMIF_ECC_R0_STR_ADDR_REG + 8 * r + 4, pCfg->pMemEccCfg.endAddr[r] >> OKU_EMIF_RANGE_SHIFT);
    }
    uint32_t ctrl = 0;
    // Only exactly 1 enables ECC. Otherwise control is written as zero and the threshold register
    // keeps its previous value.
    if (pCfg->bEnableMemoryECC == 1) {
        ctrl = OKU_fieldMake(1, OKU_EMIF_ECC_EN) | flag(pCfg->bReadModifyWriteEnable, OKU_EMIF_ECC_RMW_EN) |
               flag(pCfg->bECCCheck, OKU_EMIF_ECC_CHECK_EN) | flag(pCfg->bWriteAlloc, OKU_EMIF_ECC_WR_ALLOC_EN) |
               OKU_fieldMake(pCfg->ECCThreshold, OKU_EMIF_ECC_THRESHOLD);
        OKU_regWrite32(base + OKU_EMIF_ECC_1B_ERR_THRSH_REG, pCfg->ECCThreshold);
    }
    // Written last so that ranges and threshold are in place before ECC turns on.
    OKU_regWrite32(base + OKU_EMIF_ECC_CTRL_REG, ctrl);
    return 0;
}

int32_t OKU_emifClearAllECCErrors(const OKU_emif_sscfgRegs* pEmifSsRegs)
{
    if (pEmifSsRegs == nullptr)
        return -1;
    const uint32_t base = baseOf(pEmifSsRegs);
    OKU_regWrite32(base + OKU_EMIF_ECC_1B_ERR_ADR_LOG_REG, 1);
    OKU_regWrite32(base + OKU_EMIF_ECC_2B_ERR_ADR_LOG_REG, 1);
    // Repeats the count write until it reads back zero; -1 means errors were still counted after
    // the last poll.
    for (uint32_t i = 0; i < OKU_EMIF_CLEAR_POLLS; ++i) {
        OKU_regWrite32(base + OKU_EMIF_ECC_1B_ERR_CNT_REG, 1);
        if (OKU_regRead32(base + OKU_EMIF_ECC_1B_ERR_CNT_REG) == 0)
            return 0;
    }
    return -1;
}
