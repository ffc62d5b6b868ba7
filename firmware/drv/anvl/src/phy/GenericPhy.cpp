// The generic driver: any IEEE 802.3 PHY, reset through the basic control register, extended
// registers behind the MMD access registers, a dump of registers 0..15.
#include "drv/anvl/src/AnvlPhyRegs.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "drv/anvl/src/AnvlUtils.h"
#include "drv/anvl/src/phy/AnvlPhyDrvs.h"

namespace {

// Supplies the operations that need only the standard registers, both for the fallback driver and
// for the specific drivers that borrow them. An extended register is reached by three writes that
// point the MMD data register at it, then one data access; the PHY holds that selection between
// the steps, so the sequence relies on the instance mutex to stay whole. Reset only sets the
// self-clearing bit, and GenericPhy_waitResetComplete then polls whichever completion check the
// driver passes in.
constexpr uint32_t kGenericDumpRegs = 16;

// Both control words carry the same vendor device number; only the function differs, choosing
// whether the data register takes an address or register contents.
uint16_t mmdControl(uint32_t function)
{
    return static_cast<uint16_t>(OKU_fieldMake(function, ANVL_PHY_MMD_CTRL_FUNCTION) |
                                 OKU_fieldMake(ANVL_PHY_MMD_VENDOR, ANVL_PHY_MMD_CTRL_DEVAD));
}

// Points the MMD data register at an extended register: the first failure, else 0.
int32_t selectExtReg(AnvlPhy_Handle hPhy, uint32_t reg)
{
    // In the address function, the next write to the data register is taken as the register
    // number.
    int32_t status = AnvlPhy_writeReg(hPhy, ANVL_PHY_MMD_CTRL, mmdControl(ANVL_PHY_MMD_FUNC_ADDRESS));
    if (status == ANVL_SOK)
        status = AnvlPhy_writeReg(hPhy, ANVL_PHY_MMD_DATA, static_cast<uint16_t>(reg));
    // Without this switch back to the data function, the caller's access would reach the stored
    // address instead of the register's contents.
    if (status == ANVL_SOK)
        status = AnvlPhy_writeReg(hPhy, ANVL_PHY_MMD_CTRL, mmdControl(ANVL_PHY_MMD_FUNC_DATA));
    return status;
}

}  // namespace

bool GenericPhy_isPhyDevSupported(AnvlPhy_Handle, const AnvlPhy_Version*)
{
    // The version is not looked at, so a driver placed after this one in the table would never be
    // chosen.
    return true;
}

bool GenericPhy_isMacModeSupported(AnvlPhy_Handle, AnvlPhy_MacMode)
{
    return true;
}

bool GenericPhy_isIdentity(const AnvlPhy_Version* v, uint32_t oui, uint32_t model, uint32_t revision)
{
    return v->oui == oui && v->model == model && v->revision == revision;
}

void GenericPhy_reset(AnvlPhy_Handle hPhy)
{
    (void)AnvlPhy_rmwReg(hPhy, ANVL_PHY_BMCR, ANVL_PHY_BMCR_RESET, ANVL_PHY_BMCR_RESET);
}

bool GenericPhy_isResetComplete(AnvlPhy_Handle hPhy)
{
    uint16_t bmcr = 0;
    // A failed read counts as not finished, so a PHY that stops answering runs out the polls and
    // gives ANVL_EFAIL instead of passing as reset.
    return AnvlPhy_readReg(hPhy, ANVL_PHY_BMCR, &bmcr) == ANVL_SOK && (bmcr & ANVL_PHY_BMCR_RESET) == 0;
}

int32_t GenericPhy_waitResetComplete(AnvlPhy_Handle hPhy, bool (*isReset)(AnvlPhy_Handle))
{
    // The polls follow each other without a delay: the bound is a number of checks, not a fixed
    // time.
    for (uint32_t i = 0; i < ANVL_PHY_DRV_MAX_POLLS; ++i)
        if (isReset(hPhy)) return ANVL_SOK;
    ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: reset did not complete\n", "GenericPhy_waitResetComplete", hPhy->addr);
    return ANVL_EFAIL;
}

int32_t GenericPhy_readExtReg(AnvlPhy_Handle hPhy, uint32_t reg, uint16_t* val)
{
    int32_t status = selectExtReg(hPhy, reg);
    if (status == ANVL_SOK)
        status = AnvlPhy_readReg(hPhy, ANVL_PHY_MMD_DATA, val);
    // The trace prints *val even after a failure, so callers give it a starting value first, as
    // GenericPhy_rmwExtReg does with 0.
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: read reg %u val 0x%04x\n", "GenericPhy_readExtReg", hPhy->addr, reg,
                   *val);
    return status;
}

int32_t GenericPhy_writeExtReg(AnvlPhy_Handle hPhy, uint32_t reg, uint16_t val)
{
    int32_t status = selectExtReg(hPhy, reg);
    if (status == ANVL_SOK)
        status = AnvlPhy_writeReg(hPhy, ANVL_PHY_MMD_DATA, val);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: failed to write reg %u val 0x%04x\n", "GenericPhy_writeExtReg",
                   hPhy->addr, reg, val);
    return status;
}

int32_t GenericPhy_rmwExtReg(AnvlPhy_Handle hPhy, uint32_t reg, uint16_t mask, uint16_t val)
{
    uint16_t old = 0;
    const int32_t status = GenericPhy_readExtReg(hPhy, reg, &old);
    if (status != ANVL_SOK)
        return status;
    // Bits of val outside the mask are ignored and the register keeps its own there: old 0x1234,
    // mask 0x00FF and val 0x5678 write 0x1278.
    return GenericPhy_writeExtReg(hPhy, reg, static_cast<uint16_t>((val & mask) | (old & ~mask)));
}

void GenericPhy_printRegs(AnvlPhy_Handle hPhy)
{
    for (uint32_t reg = 0; reg < kGenericDumpRegs; ++reg) {
        // Declared inside the loop so that a failed read cannot show the previous register's
        // value.
        uint16_t v = 0;
        (void)AnvlPhy_readReg(hPhy, reg, &v);   // a failed read prints 0
        AnvlUtils_printf("PHY %u: reg 0x%02x = 0x%04x\n", hPhy->addr, reg, v);
    }
}

void GenericPhy_printLabelled(AnvlPhy_Handle hPhy, const AnvlPhy_RegLabel* regs, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t v = 0;
        (void)AnvlPhy_readReg(hPhy, regs[i].reg, &v);
        // Labels are padded to 8 characters so that the equals signs line up for short and long
        // names alike.
        AnvlUtils_printf("PHY %u: %-8s= 0x%04x\n", hPhy->addr, regs[i].label, v);
    }
}

void GenericPhy_printStandardRegs(AnvlPhy_Handle hPhy)
{
    static constexpr AnvlPhy_RegLabel kStandard[] = {
        {0x00, "BMCR"}, {0x01, "BMSR"}, {0x02, "PHYIDR1"}, {0x03, "PHYIDR2"}, {0x04, "ANAR"},
        {0x05, "ANLPAR"}, {0x06, "ANER"}, {0x07, "ANNPTR"}, {0x08, "ANNPRR"},
    };
    GenericPhy_printLabelled(hPhy, kStandard, ANVL_UTILS_ARRAYSIZE(kStandard));
}

// The null entries are operations this driver does not offer, so a caller must test the pointer
// before using it.
const AnvlPhy_Drv gAnvlPhyDrvGeneric = {
    .name = "generic",
    .isPhyDevSupported = GenericPhy_isPhyDevSupported,
    .isMacModeSupported = GenericPhy_isMacModeSupported,
    .config = nullptr,
    .reset = GenericPhy_reset,
    .isResetComplete = GenericPhy_isResetComplete,
    .runComplianceTest = nullptr,
    .readExtReg = GenericPhy_readExtReg,
    .writeExtReg = GenericPhy_writeExtReg,
    .printRegs = GenericPhy_printRegs,
};
