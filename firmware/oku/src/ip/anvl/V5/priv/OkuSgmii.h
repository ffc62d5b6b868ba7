// SGMII wrapper register layer: one 256-byte register group per MAC port (0-based `portNum`),
// eight groups back to back from the wrapper's base.
//
// No state, no lock, no status, no index check.
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

// The SGMII wrapper's register block (all eight ports); a pointer to it is its base address.
typedef struct OKU_HalvekRegs OKU_HalvekRegs;

// Offsets count from the start of one port's group, not from the wrapper's base; OKU_SGMII_reg
// adds the port part. Every offset must stay below the stride, or it would land in the next port's
// group.
enum : uint32_t {
    OKU_SGMII_PORT_STRIDE = 0x100,
    OKU_SGMII_IDVER = 0x00,
    OKU_SGMII_SOFT_RESET = 0x04,
    OKU_SGMII_CONTROL = 0x10,
    OKU_SGMII_STATUS_REG = 0x14,
    OKU_SGMII_MR_ADV_ABILITY = 0x18,
    OKU_SGMII_MR_LP_ADV_ABILITY = 0x20,
};

// OKU_field takes the high bit first, then the low bit, both inclusive.
inline constexpr OKU_Field OKU_SGMII_VER_MINOR = OKU_field(7, 0);
inline constexpr OKU_Field OKU_SGMII_VER_MAJOR = OKU_field(10, 8);
inline constexpr OKU_Field OKU_SGMII_VER_RTL = OKU_field(15, 11);
inline constexpr OKU_Field OKU_SGMII_VER_ID = OKU_field(31, 16);
inline constexpr OKU_Field OKU_SGMII_RXTX_SOFT_RESET = OKU_field(1, 1);
// These four bits share the control register, so each must be changed without disturbing the
// others.
inline constexpr OKU_Field OKU_SGMII_CTL_AN_ENABLE = OKU_field(0, 0);
inline constexpr OKU_Field OKU_SGMII_CTL_LOOPBACK = OKU_field(4, 4);
inline constexpr OKU_Field OKU_SGMII_CTL_MASTER = OKU_field(5, 5);
inline constexpr OKU_Field OKU_SGMII_CTL_TEST_PATTERN = OKU_field(6, 6);
inline constexpr OKU_Field OKU_SGMII_STS_LINK = OKU_field(0, 0);
inline constexpr OKU_Field OKU_SGMII_STS_AN_ERROR = OKU_field(1, 1);
inline constexpr OKU_Field OKU_SGMII_STS_AN_COMPLETE = OKU_field(2, 2);
inline constexpr OKU_Field OKU_SGMII_STS_LOCK = OKU_field(4, 4);
// One layout serves both ability registers, our own and the link partner's.
inline constexpr OKU_Field OKU_SGMII_ADV_MODE = OKU_field(0, 0);
// Two bits wide: the named speeds use 0 to 2, and 3 has no name here.
inline constexpr OKU_Field OKU_SGMII_ADV_SPEED = OKU_field(11, 10);
inline constexpr OKU_Field OKU_SGMII_ADV_DUPLEX = OKU_field(12, 12);
inline constexpr OKU_Field OKU_SGMII_ADV_LINK = OKU_field(15, 15);

// Widths limit the values: minor up to 255, major up to 7, rtl up to 31, id up to 65535.
typedef struct OKU_SGMII_VERSION {
    uint32_t minor_version;
    uint32_t major_version;
    uint32_t rtl_version;
    uint32_t ident_val;
} OKU_SGMII_VERSION;

// Every member comes from a one-bit field and is therefore 0 or 1.
typedef struct OKU_SGMII_STATUS {
    uint32_t bIsLinkUp;
    uint32_t bIsAutoNegError;
    uint32_t bIsAutoNegComplete;
    uint32_t bIsLocked;
} OKU_SGMII_STATUS;

// Three independent value sets (duplex, speed, mode) share this enum, so numbers repeat and a
// constant only has meaning for its own ADVABILITY member.
enum : uint8_t {
    OKU_SGMII_HALF_DUPLEX = 0,
    OKU_SGMII_FULL_DUPLEX = 1,
    OKU_SGMII_10_MBPS = 0,
    OKU_SGMII_100_MBPS = 1,
    OKU_SGMII_1000_MBPS = 2,
    OKU_SGMII_MODE_FIBER = 0,
    OKU_SGMII_MODE_SGMII = 1,
};

// Used in both directions: read in full by OKU_SGMII_setAdvAbility, filled except for sgmiiMode by
// OKU_SGMII_getLinkPartnerAdvAbility.
typedef struct OKU_SGMII_ADVABILITY {
    uint32_t bLinkUp;
    uint8_t duplexMode;
    uint8_t linkSpeed;
    uint8_t sgmiiMode;
} OKU_SGMII_ADVABILITY;

// Offset of a register of port `portNum` from the wrapper's base.
constexpr uint32_t OKU_SGMII_reg(uint32_t portNum, uint32_t reg)
{
    // Port 7's status register is 0x700 + 0x14 = 0x714; a port number of 8 or more gives an offset
    // past the last group.
    return OKU_SGMII_PORT_STRIDE * portNum + reg;
}

void OKU_SGMII_getVersionInfo(const OKU_HalvekRegs* regs, uint32_t portNum, OKU_SGMII_VERSION* ver);
// Must be paired with OKU_SGMII_endRxTxSoftReset, since nothing in this layer clears the bit by
// itself.
void OKU_SGMII_startRxTxSoftReset(OKU_HalvekRegs* regs, uint32_t portNum);
void OKU_SGMII_endRxTxSoftReset(OKU_HalvekRegs* regs, uint32_t portNum);
uint32_t OKU_SGMII_getRxTxSoftResetStatus(const OKU_HalvekRegs* regs, uint32_t portNum);
void OKU_SGMII_enableAutoNegotiation(OKU_HalvekRegs* regs, uint32_t portNum);
void OKU_SGMII_disableAutoNegotiation(OKU_HalvekRegs* regs, uint32_t portNum);
uint32_t OKU_SGMII_isAutoNegotiationEnabled(const OKU_HalvekRegs* regs, uint32_t portNum);
void OKU_SGMII_enableLoopback(OKU_HalvekRegs* regs, uint32_t portNum);
void OKU_SGMII_disableLoopback(OKU_HalvekRegs* regs, uint32_t portNum);
void OKU_SGMII_enableMasterMode(OKU_HalvekRegs* regs, uint32_t portNum);
void OKU_SGMII_disableMasterMode(OKU_HalvekRegs* regs, uint32_t portNum);
void OKU_SGMII_DisableTestPattern(OKU_HalvekRegs* regs, uint32_t portNum);
void OKU_SGMII_getStatus(const OKU_HalvekRegs* regs, uint32_t portNum, OKU_SGMII_STATUS* status);
uint32_t OKU_SGMII_getSerdesPLLLockStatus(const OKU_HalvekRegs* regs, uint32_t portNum);
void OKU_SGMII_setAdvAbility(OKU_HalvekRegs* regs, uint32_t portNum, const OKU_SGMII_ADVABILITY* adv);
void OKU_SGMII_getLinkPartnerAdvAbility(const OKU_HalvekRegs* regs, uint32_t portNum, OKU_SGMII_ADVABILITY* adv);
