// Switch subsystem register layer: the version word, the SGMII mode and QSGMII control bits,
// and the link status the subsystem reports per MAC port (RGMII in-band status, SGMII, QSGMII
// lane sync, XGMII block link). No state, no lock; a MAC port above 7 leaves the record untouched, and a
// lane or block other than 0 and 1 reads 0 and is never written.
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

typedef struct OKU_Xge_anvl_ss_sRegs OKU_Xge_anvl_ss_sRegs;

enum : uint32_t {
    OKU_ANVL_SS_IDVER = 0x00,
    OKU_ANVL_SS_SGMII_MODE = 0x10,      // bit n: MAC port n in SGMII (1) or fiber (0) mode
    OKU_ANVL_SS_RGMII1_STATUS = 0x30,   // + 4 per MAC port
    OKU_ANVL_SS_QSGMII_CONTROL = 0x60,  // bit n: running-disparity check of QSGMII block n
    OKU_ANVL_SS_QSGMII_STATUS = 0x64,   // bit n: receive sync of QSGMII lane n
    OKU_ANVL_SS_XGMII_LINK = 0x74,      // bit n: link of XGMII block n
    OKU_ANVL_SS_SGMII_LINK = 0x78,      // bit n: SGMII link of MAC port n
    OKU_ANVL_SS_NUM_RGMII = 8,
    OKU_ANVL_SS_NUM_LANES = 2,
};

inline constexpr OKU_Field OKU_ANVL_SS_VER_MINOR = OKU_field(7, 0);
inline constexpr OKU_Field OKU_ANVL_SS_VER_MAJOR = OKU_field(10, 8);
inline constexpr OKU_Field OKU_ANVL_SS_VER_RTL = OKU_field(15, 11);
inline constexpr OKU_Field OKU_ANVL_SS_VER_ID = OKU_field(31, 16);

inline constexpr OKU_Field OKU_ANVL_SS_RGMII_LINK = OKU_field(0, 0);
inline constexpr OKU_Field OKU_ANVL_SS_RGMII_SPEED = OKU_field(2, 1);   // 0 10, 1 100, 2 1000 Mbit/s
inline constexpr OKU_Field OKU_ANVL_SS_RGMII_FULL_DUPLEX = OKU_field(3, 3);

inline uint32_t OKU_ANVL_SS_addr(const OKU_Xge_anvl_ss_sRegs* regs, uint32_t offset)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(regs)) + offset;
}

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
    const uint32_t v = OKU_regRead32(OKU_ANVL_SS_addr(regs, OKU_ANVL_SS_RGMII1_STATUS + 4 * macPortNum));
    status->link = OKU_fieldGet(v, OKU_ANVL_SS_RGMII_LINK);
    status->speed = OKU_fieldGet(v, OKU_ANVL_SS_RGMII_SPEED);
    status->fullDuplex = OKU_fieldGet(v, OKU_ANVL_SS_RGMII_FULL_DUPLEX);
}

typedef struct OKU_ANVL_SS_VERSION {
    uint32_t minorVer;
    uint32_t majorVer;
    uint32_t rtlVer;
    uint32_t id;
} OKU_ANVL_SS_VERSION;

inline void OKU_ANVL_SS_getVersionInfo(const OKU_Xge_anvl_ss_sRegs* regs, OKU_ANVL_SS_VERSION* ver)
{
    const uint32_t v = OKU_regRead32(OKU_ANVL_SS_addr(regs, OKU_ANVL_SS_IDVER));
    ver->minorVer = OKU_fieldGet(v, OKU_ANVL_SS_VER_MINOR);
    ver->majorVer = OKU_fieldGet(v, OKU_ANVL_SS_VER_MAJOR);
    ver->rtlVer = OKU_fieldGet(v, OKU_ANVL_SS_VER_RTL);
    ver->id = OKU_fieldGet(v, OKU_ANVL_SS_VER_ID);
}

// Bit `n` of a per-port or per-lane register; `n` below `count`, else 0 / nothing written.
inline uint32_t OKU_ANVL_SS_getBit(const OKU_Xge_anvl_ss_sRegs* regs, uint32_t offset, uint32_t n, uint32_t count)
{
    return n < count ? OKU_regReadField(OKU_ANVL_SS_addr(regs, offset), OKU_field(n, n)) : 0;
}

inline void OKU_ANVL_SS_setBit(OKU_Xge_anvl_ss_sRegs* regs, uint32_t offset, uint32_t n, uint32_t count,
                               uint32_t value)
{
    if (n < count)
        OKU_regWriteField(OKU_ANVL_SS_addr(regs, offset), OKU_field(n, n), value & 1u);
}

// mode 0 fiber, 1 SGMII.
inline void OKU_ANVL_SS_setSGMIIMode(OKU_Xge_anvl_ss_sRegs* regs, uint32_t macPortNum, uint32_t mode)
{
    OKU_ANVL_SS_setBit(regs, OKU_ANVL_SS_SGMII_MODE, macPortNum, OKU_ANVL_SS_NUM_RGMII, mode);
}

inline void OKU_ANVL_SS_setQSGMIIControlRdCd(OKU_Xge_anvl_ss_sRegs* regs, uint32_t block, uint32_t enable)
{
    OKU_ANVL_SS_setBit(regs, OKU_ANVL_SS_QSGMII_CONTROL, block, OKU_ANVL_SS_NUM_LANES, enable);
}

inline uint32_t OKU_ANVL_SS_getQSGMIIStatusRxSync(const OKU_Xge_anvl_ss_sRegs* regs, uint32_t lane)
{
    return OKU_ANVL_SS_getBit(regs, OKU_ANVL_SS_QSGMII_STATUS, lane, OKU_ANVL_SS_NUM_LANES);
}

inline uint32_t OKU_ANVL_SS_getXGMIILinkStatus(const OKU_Xge_anvl_ss_sRegs* regs, uint32_t xgmiiId)
{
    return OKU_ANVL_SS_getBit(regs, OKU_ANVL_SS_XGMII_LINK, xgmiiId, OKU_ANVL_SS_NUM_LANES);
}

inline uint32_t OKU_ANVL_SS_getSGMIILinkStatus(const OKU_Xge_anvl_ss_sRegs* regs, uint32_t macPortNum)
{
    return OKU_ANVL_SS_getBit(regs, OKU_ANVL_SS_SGMII_LINK, macPortNum, OKU_ANVL_SS_NUM_RGMII);
}
