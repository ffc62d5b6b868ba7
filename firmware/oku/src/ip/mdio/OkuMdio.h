// MDIO controller register layer: version, clock divider and polling state machine, the
// alive and link bitmaps the controller keeps by polling, the link-change flags and their
// interrupt mask, state-change mode and poll settings, the clause-45 PHY set, and the two user
// channels through which clause-22 and clause-45 frames are run.
//
// No state, no lock, no trace: each function is one register access or one read-modify-write
// of one register (callers hold the driver mutex; the interrupt path uses only the link
// registers, POLL, POLL_EN and PHY_SEL). The user channel (0 or 1) is not checked; PHY
// addresses and register numbers are masked to 5 bits. Every wait on a channel's GO bit gives
// up after OKU_MDIO_MAX_POLLS reads, so a controller that never finishes cannot hang the caller.
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

// The controller's register block; a pointer to it is the block's base address.
typedef struct OKU_MdioRegs OKU_MdioRegs;
typedef OKU_MdioRegs* OKU_mdioHandle;

enum : uint32_t {
    OKU_MDIO_VERSION_REG = 0x00,
    OKU_MDIO_CONTROL_REG = 0x04,
    OKU_MDIO_ALIVE_REG = 0x08,
    OKU_MDIO_LINK_REG = 0x0C,
    OKU_MDIO_LINK_INT_RAW_REG = 0x10,
    OKU_MDIO_LINK_INT_MASKED_REG = 0x14,
    OKU_MDIO_LINK_INT_MASK_SET_REG = 0x18,
    OKU_MDIO_LINK_INT_MASK_CLEAR_REG = 0x1C,
    OKU_MDIO_POLL_REG = 0x34,
    OKU_MDIO_POLL_EN_REG = 0x38,
    OKU_MDIO_CLAUS45_REG = 0x3C,
    OKU_MDIO_USER_ADDR0_REG = 0x40,   // + 4 per user channel
    OKU_MDIO_USER_ACCESS_REG = 0x80,  // + 8 per user channel
    OKU_MDIO_USER_PHY_SEL_REG = 0x84, // + 8 per user channel
    OKU_MDIO_USER_GROUP_BYTES = 8,
    OKU_MDIO_NUM_USER_CHANNELS = 2,
    OKU_MDIO_REGS_BYTES = 0x90,
    OKU_MDIO_NUM_PHYS = 32,
    OKU_MDIO_MAX_POLLS = 1000,        // GO-bit reads before a wait gives up
};

inline constexpr OKU_Field OKU_MDIO_VERSION_REVMIN = OKU_field(5, 0);
inline constexpr OKU_Field OKU_MDIO_VERSION_REVMAJ = OKU_field(10, 8);
inline constexpr OKU_Field OKU_MDIO_VERSION_REVRTL = OKU_field(15, 11);
inline constexpr OKU_Field OKU_MDIO_VERSION_MODID = OKU_field(27, 16);
inline constexpr OKU_Field OKU_MDIO_VERSION_BU = OKU_field(29, 28);
inline constexpr OKU_Field OKU_MDIO_VERSION_SCHEME = OKU_field(31, 30);
inline constexpr OKU_Field OKU_MDIO_CONTROL_CLKDIV = OKU_field(15, 0);
inline constexpr OKU_Field OKU_MDIO_CONTROL_ENABLE = OKU_field(30, 30);
inline constexpr OKU_Field OKU_MDIO_LINK_INT_MASK = OKU_field(0, 0);
inline constexpr OKU_Field OKU_MDIO_POLL_IPG = OKU_field(7, 0);
inline constexpr OKU_Field OKU_MDIO_POLL_STATECHANGE = OKU_field(30, 30);
inline constexpr OKU_Field OKU_MDIO_POLL_EN_ALWAYS = OKU_field(31, 31);
inline constexpr OKU_Field OKU_MDIO_USER_ADDR = OKU_field(15, 0);
inline constexpr OKU_Field OKU_MDIO_USER_ACCESS_GO = OKU_field(31, 31);
inline constexpr OKU_Field OKU_MDIO_USER_ACCESS_WRITE = OKU_field(30, 30);
inline constexpr OKU_Field OKU_MDIO_USER_ACCESS_ACK = OKU_field(29, 29);
inline constexpr OKU_Field OKU_MDIO_USER_ACCESS_REGADR = OKU_field(25, 21);   // clause 45: the MMD
inline constexpr OKU_Field OKU_MDIO_USER_ACCESS_PHYADR = OKU_field(20, 16);
inline constexpr OKU_Field OKU_MDIO_USER_ACCESS_DATA = OKU_field(15, 0);
inline constexpr OKU_Field OKU_MDIO_USER_PHY_SEL_PHYADDR = OKU_field(4, 0);
inline constexpr OKU_Field OKU_MDIO_USER_PHY_SEL_LINKINT = OKU_field(6, 6);

typedef struct OKU_MDIO_VERSION {
    uint32_t revMin;
    uint32_t revMaj;
    uint32_t modId;
    uint32_t scheme;
    uint32_t revRtl;
    uint32_t bu;
} OKU_MDIO_VERSION;

inline uint32_t OKU_mdioAddr(const OKU_MdioRegs* regs, uint32_t offset)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(regs)) + offset;
}

void OKU_MDIO_getVersionInfo(const OKU_MdioRegs* regs, OKU_MDIO_VERSION* version);
void OKU_MDIO_setClkDivVal(OKU_MdioRegs* regs, uint32_t clkDivVal);
void OKU_MDIO_enableStateMachine(OKU_MdioRegs* regs);
void OKU_MDIO_disableStateMachine(OKU_MdioRegs* regs);
uint32_t OKU_MDIO_isPhyAlive(const OKU_MdioRegs* regs, uint32_t phyAddr);   // 0 for 32 and above
uint32_t OKU_MDIO_isPhyLinked(const OKU_MdioRegs* regs, uint32_t phyAddr);
uint32_t OKU_MDIO_isUnmaskedLinkStatusChangeIntSet(const OKU_MdioRegs* regs, uint32_t index);
// Acknowledges the link-change event of one channel only (the flags are write-1-to-clear).
void OKU_MDIO_clearUnmaskedLinkStatusChangeInt(OKU_MdioRegs* regs, uint32_t index);
void OKU_MDIO_enableStatusChangeModeInterrupt(OKU_MdioRegs* regs);
void OKU_MDIO_disableStatusChangeModeInterrupt(OKU_MdioRegs* regs);
void OKU_MDIO_enableStateChangeMode(OKU_MdioRegs* regs);
void OKU_MDIO_disableStateChangeMode(OKU_MdioRegs* regs);
uint32_t OKU_MDIO_isStateChangeModeEnabled(const OKU_MdioRegs* regs);
void OKU_MDIO_setPollIPG(OKU_MdioRegs* regs, uint32_t ipgVal);
void OKU_MDIO_setPollEnableMask(OKU_MdioRegs* regs, uint32_t pollEnableMask);   // bit 31 forced
uint32_t OKU_MDIO_getPollEnableMask(const OKU_MdioRegs* regs);
void OKU_MDIO_setClause45EnableMask(OKU_MdioRegs* regs, uint32_t clause45EnableMask);
uint32_t OKU_MDIO_getClause45EnableMask(const OKU_MdioRegs* regs);
void OKU_MDIO_enableLinkStatusChangeInterrupt(OKU_MdioRegs* regs, uint32_t index, uint32_t phyAddr);
void OKU_MDIO_disableLinkStatusChangeInterrupt(OKU_MdioRegs* regs, uint32_t index, uint32_t phyAddr);
uint32_t OKU_MDIO_getLinkStatusChangePhyAddr(const OKU_MdioRegs* regs, uint32_t index);

// 1 when the channel's GO bit reads 0 within OKU_MDIO_MAX_POLLS reads, else 0.
uint32_t OKU_MDIO_waitForAccessComplete(const OKU_MdioRegs* regs, uint32_t userGroup);
// Blocking clause-22 read: 1 when the PHY acknowledged (pData filled); 0 when it did not or the
// channel did not finish in time (pData untouched).
uint32_t OKU_MDIO_phyRegRead2(OKU_MdioRegs* regs, uint32_t userGroup, uint32_t phyAddr, uint32_t regNum,
                              uint16_t* pData);
// Blocking clause-22 write of the low 16 bits: 1 when the frame completed, 0 when the channel
// did not finish in time (nothing started when it was still busy before).
uint32_t OKU_MDIO_phyRegWrite2(OKU_MdioRegs* regs, uint32_t userGroup, uint32_t phyAddr, uint32_t regNum,
                               uint32_t wrVal);
// Clause-45 steps: 0 started, -1 the channel is busy (nothing written).
int32_t OKU_MDIO_phyInitiateRegReadC45(OKU_MdioRegs* regs, uint32_t userGroup, uint32_t phyAddr, uint32_t mmdNum,
                                       uint32_t regAddr);
int32_t OKU_MDIO_phyInitiateRegWriteC45(OKU_MdioRegs* regs, uint32_t userGroup, uint32_t phyAddr, uint32_t mmdNum,
                                        uint32_t regAddr, uint32_t wrVal);
uint32_t OKU_MDIO_isPhyRegAccessComplete(const OKU_MdioRegs* regs, uint32_t userGroup);
// 0 with the data when done and acknowledged, -4 when done without acknowledge, -1 while busy.
int32_t OKU_MDIO_phyGetRegReadVal(const OKU_MdioRegs* regs, uint32_t userGroup, uint16_t* pData);
