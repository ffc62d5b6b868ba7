// MDIO controller register layer.
#include "oku/src/ip/mdio/OkuMdio.h"

namespace {

// Of these four helpers, wr replaces a whole word while setField names one field of it; callers of
// wr must therefore supply all the bits they want set.
uint32_t rd(const OKU_MdioRegs* regs, uint32_t offset) { return OKU_regRead32(OKU_mdioAddr(regs, offset)); }
void wr(OKU_MdioRegs* regs, uint32_t offset, uint32_t value) { OKU_regWrite32(OKU_mdioAddr(regs, offset), value); }
uint32_t field(const OKU_MdioRegs* regs, uint32_t offset, OKU_Field f) { return OKU_regReadField(OKU_mdioAddr(regs, offset), f); }
void setField(OKU_MdioRegs* regs, uint32_t offset, OKU_Field f, uint32_t v) { OKU_regWriteField(OKU_mdioAddr(regs, offset), f, v); }

// Shifting a 32-bit word by 32 or more is undefined in C++, so such a bit number reads as 0.
uint32_t bitOf(uint32_t word, uint32_t bit)
{
    return bit < 32 ? (word >> bit) & 1u : 0;
}

// Each user group has its own copy of the access and PHY select registers,
// OKU_MDIO_USER_GROUP_BYTES apart. The group number is not checked here or by the callers, so it
// must be one the hardware has.
uint32_t accessReg(uint32_t userGroup)
{
    return OKU_MDIO_USER_ACCESS_REG + OKU_MDIO_USER_GROUP_BYTES * userGroup;
}

uint32_t phySelReg(uint32_t userGroup)
{
    return OKU_MDIO_USER_PHY_SEL_REG + OKU_MDIO_USER_GROUP_BYTES * userGroup;
}

// Builds the whole command word with GO set, so writing it starts the transaction. Register and
// PHY numbers are cut to five bits, which turns 33 into 1; the callers cut the data to 16 bits.
uint32_t accessWord(uint32_t write, uint32_t regOrMmd, uint32_t phyAddr, uint32_t data)
{
    return OKU_fieldMake(1, OKU_MDIO_USER_ACCESS_GO) | OKU_fieldMake(write, OKU_MDIO_USER_ACCESS_WRITE) |
           OKU_fieldMake(regOrMmd & 0x1F, OKU_MDIO_USER_ACCESS_REGADR) |
           OKU_fieldMake(phyAddr & 0x1F, OKU_MDIO_USER_ACCESS_PHYADR) | OKU_fieldMake(data, OKU_MDIO_USER_ACCESS_DATA);
}

// Starts a Clause 45 access without waiting. If the group is still busy it returns -1 and writes
// nothing, so the caller can try again.
int32_t initiateC45(OKU_MdioRegs* regs, uint32_t userGroup, uint32_t write, uint32_t phyAddr, uint32_t mmdNum,
                    uint32_t regAddr, uint32_t wrVal)
{
    if (OKU_MDIO_isPhyRegAccessComplete(regs, userGroup) == 0)
        return -1;
    // Group 0 uses the first address register, and a nonzero group the word 4 bytes after it.
    const uint32_t addrReg = userGroup == 0 ? OKU_MDIO_USER_ADDR0_REG : OKU_MDIO_USER_ADDR0_REG + 4;
    // The register address must be in place before the access word, since GO in that word starts
    // the transfer that uses it.
    setField(regs, addrReg, OKU_MDIO_USER_ADDR, regAddr);
    wr(regs, accessReg(userGroup), accessWord(write, mmdNum, phyAddr, wrVal));
    return 0;
}

}  // namespace

// All the fields are cut from one read of the version register.
void OKU_MDIO_getVersionInfo(const OKU_MdioRegs* regs, OKU_MDIO_VERSION* version)
{
    const uint32_t v = rd(regs, OKU_MDIO_VERSION_REG);
    version->revMin = OKU_fieldGet(v, OKU_MDIO_VERSION_REVMIN);
    version->revMaj = OKU_fieldGet(v, OKU_MDIO_VERSION_REVMAJ);
    version->modId = OKU_fieldGet(v, OKU_MDIO_VERSION_MODID);
    version->scheme = OKU_fieldGet(v, OKU_MDIO_VERSION_SCHEME);
    version->revRtl = OKU_fieldGet(v, OKU_MDIO_VERSION_REVRTL);
    version->bu = OKU_fieldGet(v, OKU_MDIO_VERSION_BU);
}

void OKU_MDIO_setClkDivVal(OKU_MdioRegs* regs, uint32_t clkDivVal)
{
    setField(regs, OKU_MDIO_CONTROL_REG, OKU_MDIO_CONTROL_CLKDIV, clkDivVal);
}

void OKU_MDIO_enableStateMachine(OKU_MdioRegs* regs) { setField(regs, OKU_MDIO_CONTROL_REG, OKU_MDIO_CONTROL_ENABLE, 1); }
void OKU_MDIO_disableStateMachine(OKU_MdioRegs* regs) { setField(regs, OKU_MDIO_CONTROL_REG, OKU_MDIO_CONTROL_ENABLE, 0); }

// An address from OKU_MDIO_NUM_PHYS up gives 0 without a register read, the same answer as for a
// PHY that is not alive.
uint32_t OKU_MDIO_isPhyAlive(const OKU_MdioRegs* regs, uint32_t phyAddr)
{
    return phyAddr < OKU_MDIO_NUM_PHYS ? bitOf(rd(regs, OKU_MDIO_ALIVE_REG), phyAddr) : 0;
}

uint32_t OKU_MDIO_isPhyLinked(const OKU_MdioRegs* regs, uint32_t phyAddr)
{
    return phyAddr < OKU_MDIO_NUM_PHYS ? bitOf(rd(regs, OKU_MDIO_LINK_REG), phyAddr) : 0;
}

uint32_t OKU_MDIO_isUnmaskedLinkStatusChangeIntSet(const OKU_MdioRegs* regs, uint32_t index)
{
    return bitOf(rd(regs, OKU_MDIO_LINK_INT_RAW_REG), index);
}

void OKU_MDIO_clearUnmaskedLinkStatusChangeInt(OKU_MdioRegs* regs, uint32_t index)
{
    // A plain write of one bit, not a read-modify-write, which would write the other pending bits
    // back as well. The index must be below 32 for the shift to be defined.
    wr(regs, OKU_MDIO_LINK_INT_RAW_REG, 1u << index);
}

// The mask has separate set and clear registers, so enabling and disabling both write a 1, each to
// its own register, and neither needs to read the current mask first.
void OKU_MDIO_enableStatusChangeModeInterrupt(OKU_MdioRegs* regs)
{
    wr(regs, OKU_MDIO_LINK_INT_MASK_SET_REG, OKU_fieldMake(1, OKU_MDIO_LINK_INT_MASK));
}

void OKU_MDIO_disableStatusChangeModeInterrupt(OKU_MdioRegs* regs)
{
    wr(regs, OKU_MDIO_LINK_INT_MASK_CLEAR_REG, OKU_fieldMake(1, OKU_MDIO_LINK_INT_MASK));
}

void OKU_MDIO_enableStateChangeMode(OKU_MdioRegs* regs) { setField(regs, OKU_MDIO_POLL_REG, OKU_MDIO_POLL_STATECHANGE, 1); }
void OKU_MDIO_disableStateChangeMode(OKU_MdioRegs* regs) { setField(regs, OKU_MDIO_POLL_REG, OKU_MDIO_POLL_STATECHANGE, 0); }
uint32_t OKU_MDIO_isStateChangeModeEnabled(const OKU_MdioRegs* regs) { return field(regs, OKU_MDIO_POLL_REG, OKU_MDIO_POLL_STATECHANGE); }
void OKU_MDIO_setPollIPG(OKU_MdioRegs* regs, uint32_t ipgVal) { setField(regs, OKU_MDIO_POLL_REG, OKU_MDIO_POLL_IPG, ipgVal); }

// The OKU_MDIO_POLL_EN_ALWAYS bits are added whatever the caller passes, so the word written can
// hold more bits than pollEnableMask.
void OKU_MDIO_setPollEnableMask(OKU_MdioRegs* regs, uint32_t pollEnableMask)
{
    wr(regs, OKU_MDIO_POLL_EN_REG, pollEnableMask | OKU_MDIO_POLL_EN_ALWAYS.mask);
}

uint32_t OKU_MDIO_getPollEnableMask(const OKU_MdioRegs* regs) { return rd(regs, OKU_MDIO_POLL_EN_REG); }
void OKU_MDIO_setClause45EnableMask(OKU_MdioRegs* regs, uint32_t mask) { wr(regs, OKU_MDIO_CLAUS45_REG, mask); }
uint32_t OKU_MDIO_getClause45EnableMask(const OKU_MdioRegs* regs) { return rd(regs, OKU_MDIO_CLAUS45_REG); }

// Address and enable bit go out in one write, so the interrupt is not enabled for a previously
// selected PHY. The index is a user group, not a PHY number.
void OKU_MDIO_enableLinkStatusChangeInterrupt(OKU_MdioRegs* regs, uint32_t index, uint32_t phyAddr)
{
    wr(regs, phySelReg(index),
       OKU_fieldMake(phyAddr, OKU_MDIO_USER_PHY_SEL_PHYADDR) | OKU_fieldMake(1, OKU_MDIO_USER_PHY_SEL_LINKINT));
}

// The whole word is rewritten with the enable bit at 0, so phyAddr becomes the selected address
// even though the interrupt is being turned off.
void OKU_MDIO_disableLinkStatusChangeInterrupt(OKU_MdioRegs* regs, uint32_t index, uint32_t phyAddr)
{
    wr(regs, phySelReg(index), OKU_fieldMake(phyAddr, OKU_MDIO_USER_PHY_SEL_PHYADDR));
}

uint32_t OKU_MDIO_getLinkStatusChangePhyAddr(const OKU_MdioRegs* regs, uint32_t index)
{
    return field(regs, phySelReg(index), OKU_MDIO_USER_PHY_SEL_PHYADDR);
}

// Returns 1 as soon as the group is idle, or 0 after OKU_MDIO_MAX_POLLS reads. The limit is a
// number of reads, so the time it allows depends on how long a read takes.
uint32_t OKU_MDIO_waitForAccessComplete(const OKU_MdioRegs* regs, uint32_t userGroup)
{
    for (uint32_t i = 0; i < OKU_MDIO_MAX_POLLS; ++i) {
        if (OKU_MDIO_isPhyRegAccessComplete(regs, userGroup) != 0)
            return 1;
    }
    return 0;
}

// Blocking read: returns 1 with the value in pData, or 0 with pData untouched after a time-out or
// a missing acknowledge.
uint32_t OKU_MDIO_phyRegRead2(OKU_MdioRegs* regs, uint32_t userGroup, uint32_t phyAddr, uint32_t regNum,
                              uint16_t* pData)
{
    // An earlier access of this group may still be running, and a new access word would overwrite
    // it.
    if (OKU_MDIO_waitForAccessComplete(regs, userGroup) == 0)
        return 0;
    wr(regs, accessReg(userGroup), accessWord(0, regNum, phyAddr, 0));
    if (OKU_MDIO_waitForAccessComplete(regs, userGroup) == 0)
        return 0;
    // GO going back to 0 says only that the transfer ended; without ACK the data field holds no
    // answer from the PHY.
    if (field(regs, accessReg(userGroup), OKU_MDIO_USER_ACCESS_ACK) == 0)
        return 0;
    *pData = static_cast<uint16_t>(field(regs, accessReg(userGroup), OKU_MDIO_USER_ACCESS_DATA));
    return 1;
}

// Returns 1 once the transfer has ended. ACK is not looked at, so the result does not tell whether
// a PHY answered.
uint32_t OKU_MDIO_phyRegWrite2(OKU_MdioRegs* regs, uint32_t userGroup, uint32_t phyAddr, uint32_t regNum,
                               uint32_t wrVal)
{
    if (OKU_MDIO_waitForAccessComplete(regs, userGroup) == 0)
        return 0;
    wr(regs, accessReg(userGroup), accessWord(1, regNum, phyAddr, wrVal & 0xFFFF));
    return OKU_MDIO_waitForAccessComplete(regs, userGroup);
}

// A return of 0 means only that the read has started. The value is fetched later with
// OKU_MDIO_phyGetRegReadVal, before the group is used for another access.
int32_t OKU_MDIO_phyInitiateRegReadC45(OKU_MdioRegs* regs, uint32_t userGroup, uint32_t phyAddr, uint32_t mmdNum,
                                       uint32_t regAddr)
{
    return initiateC45(regs, userGroup, 0, phyAddr, mmdNum, regAddr, 0);
}

int32_t OKU_MDIO_phyInitiateRegWriteC45(OKU_MdioRegs* regs, uint32_t userGroup, uint32_t phyAddr, uint32_t mmdNum,
                                        uint32_t regAddr, uint32_t wrVal)
{
    return initiateC45(regs, userGroup, 1, phyAddr, mmdNum, regAddr, wrVal & 0xFFFF);
}

// Complete means GO reads 0, so a group that is idle also counts as complete.
uint32_t OKU_MDIO_isPhyRegAccessComplete(const OKU_MdioRegs* regs, uint32_t userGroup)
{
    return field(regs, accessReg(userGroup), OKU_MDIO_USER_ACCESS_GO) == 0 ? 1 : 0;
}

int32_t OKU_MDIO_phyGetRegReadVal(const OKU_MdioRegs* regs, uint32_t userGroup, uint16_t* pData)
{
    // One read supplies GO, ACK and the data, so the three belong to the same moment. The result
    // is -1 while the access is running and -4 when it ended without acknowledge; pData is written
    // only on 0.
    const uint32_t v = rd(regs, accessReg(userGroup));
    if (OKU_fieldGet(v, OKU_MDIO_USER_ACCESS_GO) != 0)
        return -1;
    if (OKU_fieldGet(v, OKU_MDIO_USER_ACCESS_ACK) == 0)
        return -4;
    *pData = static_cast<uint16_t>(OKU_fieldGet(v, OKU_MDIO_USER_ACCESS_DATA));
    return 0;
}
