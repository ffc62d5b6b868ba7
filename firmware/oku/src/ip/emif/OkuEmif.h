// Memory interface ECC register access: the three ECC ranges, the ECC control word with its
// threshold, and the clearing of the error logs and the single-bit error count.
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

enum : uint32_t {
    OKU_EMIF_ECC_CTRL_REG = 0x120,
    OKU_EMIF_ECC_R0_STR_ADDR_REG = 0x130,   // + 8 per range: start, then end
    OKU_EMIF_ECC_1B_ERR_CNT_REG = 0x150,
    OKU_EMIF_ECC_1B_ERR_THRSH_REG = 0x154,
    OKU_EMIF_ECC_1B_ERR_ADR_LOG_REG = 0x158,
    OKU_EMIF_ECC_2B_ERR_ADR_LOG_REG = 0x160,
    OKU_EMIF_BYTES = 0x200,
    OKU_EMIF_ECC_RANGES = 3,
    OKU_EMIF_RANGE_SHIFT = 16,
    // Reads of the error count before the clear is given up.
    OKU_EMIF_CLEAR_POLLS = 100000,
};
inline constexpr OKU_Field OKU_EMIF_ECC_EN = OKU_field(0, 0);
inline constexpr OKU_Field OKU_EMIF_ECC_RMW_EN = OKU_field(1, 1);
inline constexpr OKU_Field OKU_EMIF_ECC_CHECK_EN = OKU_field(2, 2);
inline constexpr OKU_Field OKU_EMIF_ECC_WR_ALLOC_EN = OKU_field(4, 4);
inline constexpr OKU_Field OKU_EMIF_ECC_THRESHOLD = OKU_field(12, 8);

// The block's registers are reached through its base address.
struct OKU_emif_sscfgRegs;

struct OKU_EmifMemEccCfg {
    uint32_t startAddr[OKU_EMIF_ECC_RANGES];   // offsets into the DDR space
    uint32_t endAddr[OKU_EMIF_ECC_RANGES];
};
struct OKU_EmifConfig {
    OKU_EmifMemEccCfg pMemEccCfg;
    uint32_t ECCThreshold;
    uint8_t bWriteAlloc;
    uint8_t bECCCheck;
    uint8_t bReadModifyWriteEnable;
    uint8_t bEnableMemoryECC;
};

extern "C" {
// -1 for a null argument, else 0.
int32_t OKU_emifConfig(const OKU_emif_sscfgRegs* pEmifSsRegs, const OKU_EmifConfig* pCfg);
// Clears both address logs, then the single-bit count until it reads 0: -1 for a null
// argument or a count that does not clear within OKU_EMIF_CLEAR_POLLS reads, else 0.
int32_t OKU_emifClearAllECCErrors(const OKU_emif_sscfgRegs* pEmifSsRegs);
}
