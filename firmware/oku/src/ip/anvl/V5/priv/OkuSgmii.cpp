// SGMII wrapper register layer.
#include "oku/src/ip/anvl/V5/priv/OkuSgmii.h"

namespace {

// Adds the port's register offset to the numeric value of the base pointer, which is never
// dereferenced here. The cast keeps 32 bits, so the block must lie in the low 4 GiB. Port 2's
// control register comes out at base + 0x210.
uint32_t addr(const OKU_HalvekRegs* regs, uint32_t portNum, uint32_t reg)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(regs)) + OKU_SGMII_reg(portNum, reg);
}

// Costs one register read per call; callers that need several fields from the same moment read the
// word once and split it with OKU_fieldGet.
uint32_t field(const OKU_HalvekRegs* regs, uint32_t portNum, uint32_t reg, OKU_Field f)
{
    return OKU_regReadField(addr(regs, portNum, reg), f);
}

// The control setters all target one register and rely on this to change their own bit alone.
void rmw(OKU_HalvekRegs* regs, uint32_t portNum, uint32_t reg, OKU_Field f, uint32_t value)
{
    OKU_regWriteField(addr(regs, portNum, reg), f, value);
}

}  // namespace

void OKU_SGMII_getVersionInfo(const OKU_HalvekRegs* regs, uint32_t portNum, OKU_SGMII_VERSION* ver)
{
    // One read feeds all four parts, so they belong together: 0x12340A05 splits into id 0x1234,
    // rtl 1, major 2, minor 5.
    const uint32_t v = OKU_regRead32(addr(regs, portNum, OKU_SGMII_IDVER));
    ver->minor_version = OKU_fieldGet(v, OKU_SGMII_VER_MINOR);
    ver->major_version = OKU_fieldGet(v, OKU_SGMII_VER_MAJOR);
    ver->rtl_version = OKU_fieldGet(v, OKU_SGMII_VER_RTL);
    ver->ident_val = OKU_fieldGet(v, OKU_SGMII_VER_ID);
}

// Sets the reset bit and returns without waiting; OKU_SGMII_endRxTxSoftReset is the call that
// writes it back to 0.
void OKU_SGMII_startRxTxSoftReset(OKU_HalvekRegs* regs, uint32_t portNum)
{
    rmw(regs, portNum, OKU_SGMII_SOFT_RESET, OKU_SGMII_RXTX_SOFT_RESET, 1);
}

void OKU_SGMII_endRxTxSoftReset(OKU_HalvekRegs* regs, uint32_t portNum)
{
    rmw(regs, portNum, OKU_SGMII_SOFT_RESET, OKU_SGMII_RXTX_SOFT_RESET, 0);
}

// Reads back the bit that the start and end calls write: 1 or 0.
uint32_t OKU_SGMII_getRxTxSoftResetStatus(const OKU_HalvekRegs* regs, uint32_t portNum)
{
    return field(regs, portNum, OKU_SGMII_SOFT_RESET, OKU_SGMII_RXTX_SOFT_RESET);
}

void OKU_SGMII_enableAutoNegotiation(OKU_HalvekRegs* regs, uint32_t portNum)
{
    rmw(regs, portNum, OKU_SGMII_CONTROL, OKU_SGMII_CTL_AN_ENABLE, 1);
}

void OKU_SGMII_disableAutoNegotiation(OKU_HalvekRegs* regs, uint32_t portNum)
{
    rmw(regs, portNum, OKU_SGMII_CONTROL, OKU_SGMII_CTL_AN_ENABLE, 0);
}

uint32_t OKU_SGMII_isAutoNegotiationEnabled(const OKU_HalvekRegs* regs, uint32_t portNum)
{
    return field(regs, portNum, OKU_SGMII_CONTROL, OKU_SGMII_CTL_AN_ENABLE);
}

void OKU_SGMII_enableLoopback(OKU_HalvekRegs* regs, uint32_t portNum)
{
    rmw(regs, portNum, OKU_SGMII_CONTROL, OKU_SGMII_CTL_LOOPBACK, 1);
}

void OKU_SGMII_disableLoopback(OKU_HalvekRegs* regs, uint32_t portNum)
{
    rmw(regs, portNum, OKU_SGMII_CONTROL, OKU_SGMII_CTL_LOOPBACK, 0);
}

void OKU_SGMII_enableMasterMode(OKU_HalvekRegs* regs, uint32_t portNum)
{
    rmw(regs, portNum, OKU_SGMII_CONTROL, OKU_SGMII_CTL_MASTER, 1);
}

void OKU_SGMII_disableMasterMode(OKU_HalvekRegs* regs, uint32_t portNum)
{
    rmw(regs, portNum, OKU_SGMII_CONTROL, OKU_SGMII_CTL_MASTER, 0);
}

// Bit 6 can only be cleared through this layer; there is no matching enable.
void OKU_SGMII_DisableTestPattern(OKU_HalvekRegs* regs, uint32_t portNum)
{
    rmw(regs, portNum, OKU_SGMII_CONTROL, OKU_SGMII_CTL_TEST_PATTERN, 0);
}

void OKU_SGMII_getStatus(const OKU_HalvekRegs* regs, uint32_t portNum, OKU_SGMII_STATUS* status)
{
    // Each field is a register read of its own, so the four values are not one snapshot.
    status->bIsLinkUp = field(regs, portNum, OKU_SGMII_STATUS_REG, OKU_SGMII_STS_LINK);
    status->bIsAutoNegError = field(regs, portNum, OKU_SGMII_STATUS_REG, OKU_SGMII_STS_AN_ERROR);
    status->bIsAutoNegComplete = field(regs, portNum, OKU_SGMII_STATUS_REG, OKU_SGMII_STS_AN_COMPLETE);
    status->bIsLocked = field(regs, portNum, OKU_SGMII_STATUS_REG, OKU_SGMII_STS_LOCK);
}

uint32_t OKU_SGMII_getSerdesPLLLockStatus(const OKU_HalvekRegs* regs, uint32_t portNum)
{
    // Same bit as bIsLocked in OKU_SGMII_getStatus, at the cost of a single read.
    return field(regs, portNum, OKU_SGMII_STATUS_REG, OKU_SGMII_STS_LOCK);
}

void OKU_SGMII_setAdvAbility(OKU_HalvekRegs* regs, uint32_t portNum, const OKU_SGMII_ADVABILITY* adv)
{
    // Four updates of one register. Speed 2, full duplex, link up and SGMII mode build up 0x800 +
    // 0x1000 + 0x8000 + 1 = 0x9801.
    rmw(regs, portNum, OKU_SGMII_MR_ADV_ABILITY, OKU_SGMII_ADV_SPEED, adv->linkSpeed);
    rmw(regs, portNum, OKU_SGMII_MR_ADV_ABILITY, OKU_SGMII_ADV_DUPLEX, adv->duplexMode);
    rmw(regs, portNum, OKU_SGMII_MR_ADV_ABILITY, OKU_SGMII_ADV_LINK, adv->bLinkUp);
    // Any non-zero mode becomes 1; the other three members are passed as given, so they must
    // already fit their fields.
    rmw(regs, portNum, OKU_SGMII_MR_ADV_ABILITY, OKU_SGMII_ADV_MODE, adv->sgmiiMode != 0 ? 1u : 0u);
}

void OKU_SGMII_getLinkPartnerAdvAbility(const OKU_HalvekRegs* regs, uint32_t portNum, OKU_SGMII_ADVABILITY* adv)
{
    // The partner's register is decoded with the same field layout as our own; adv->sgmiiMode is
    // not written and keeps the caller's value.
    const uint32_t v = OKU_regRead32(addr(regs, portNum, OKU_SGMII_MR_LP_ADV_ABILITY));
    adv->linkSpeed = static_cast<uint8_t>(OKU_fieldGet(v, OKU_SGMII_ADV_SPEED));
    adv->duplexMode = static_cast<uint8_t>(OKU_fieldGet(v, OKU_SGMII_ADV_DUPLEX));
    adv->bLinkUp = OKU_fieldGet(v, OKU_SGMII_ADV_LINK);
}
