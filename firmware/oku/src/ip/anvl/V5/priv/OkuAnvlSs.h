// Switch subsystem register layer: the RGMII status the subsystem reports per MAC port. No
// state, no lock; a MAC port above 7 leaves the record untouched.
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

typedef struct OKU_Xge_anvl_ss_sRegs OKU_Xge_anvl_ss_sRegs;

enum : uint32_t {
    OKU_ANVL_SS_RGMII1_STATUS = 0x30,   // + 4 per MAC port
    OKU_ANVL_SS_NUM_RGMII = 8,
};

inline constexpr OKU_Field OKU_ANVL_SS_RGMII_LINK = OKU_field(0, 0);
inline constexpr OKU_Field OKU_ANVL_SS_RGMII_SPEED = OKU_field(2, 1);   // 0 10, 1 100, 2 1000 Mbit/s
inline constexpr OKU_Field OKU_ANVL_SS_RGMII_FULL_DUPLEX = OKU_field(3, 3);

typedef struct OKU_ANVL_SS_RGMIISTATUS {
    uint32_t link;
    uint32_t speed;
    uint32_t fullDuplex;
} OKU_ANVL_SS_RGMIISTATUS;

inline void OKU_ANVL_SS_getRGMIIStatus(const OKU_Xge_anvl_ss_sRegs* regs, uint32_t macPortNum,
                                       OKU_ANVL_SS_RGMIISTATUS* status)
{
    if (macPortNum >= OKU_ANVL_SS_NUM_RGMII)
        return;
    const uint32_t v = OKU_regRead32(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(regs)) +
                                     OKU_ANVL_SS_RGMII1_STATUS + 4 * macPortNum);
    status->link = OKU_fieldGet(v, OKU_ANVL_SS_RGMII_LINK);
    status->speed = OKU_fieldGet(v, OKU_ANVL_SS_RGMII_SPEED);
    status->fullDuplex = OKU_fieldGet(v, OKU_ANVL_SS_RGMII_FULL_DUPLEX);
}
