// The 100 Mbit/s RMII PHY's driver: its identity, RMII only, a configuration of its control
// registers 0x19 and 0x09 by loopback, and its register dump.
#include "drv/anvl/src/AnvlPhyRegs.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "drv/anvl/src/phy/AnvlPhyDrvs.h"

namespace {

// Fills the driver table for one RMII PHY, so that a caller can match it by identity and drive it
// through function pointers. Reset, extended register access and the standard part of the dump
// come from the generic helpers. The driver keeps no state of its own: each call works on the
// handle it is given.
constexpr uint32_t kPhyCr = ANVL_PHY_FAST_PHYCR, kCr1 = ANVL_PHY_FAST_CR1;
constexpr uint16_t kPhyCrBit15 = 1u << 15, kPhyCrBit14 = 1u << 14, kCr1Bit5 = 1u << 5;

constexpr AnvlPhy_RegLabel kDump[] = {
    {0x09, "CR1"}, {0x0A, "STS1"}, {0x0F, "1KSCR"},
    {0x19, "PHYCR"},
};

bool Px4422_isPhyDevSupported(AnvlPhy_Handle, const AnvlPhy_Version* v)
{
    return GenericPhy_isIdentity(v, PX44XX_OUI, PX4422_MODEL, PX4422_REV);
}

bool Px4422_isMacModeSupported(AnvlPhy_Handle, AnvlPhy_MacMode mode)
{
    return mode == ANVL_PHY_MAC_MODE_RMII;
}

void Px4422_printRegs(AnvlPhy_Handle hPhy)
{
    GenericPhy_printStandardRegs(hPhy);
    GenericPhy_printLabelled(hPhy, kDump, ANVL_UTILS_ARRAYSIZE(kDump));
}

}  // namespace

int32_t Px4422_config(AnvlPhy_Handle hPhy, const AnvlPhy_Config* cfg, AnvlPhy_MacMode)
{
    // Extra configuration is refused before a register is touched, so the PHY keeps its settings
    // on this error.
    if (cfg->extendedConfigSize != 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: invalid config params (cfg=%p, size=%u)\n", "Px4422_config",
                   hPhy->addr, static_cast<const void*>(cfg->extendedConfig), cfg->extendedConfigSize);
        return ANVL_EINVALIDPARAMS;
    }
    // In both branches a failed first update returns its status and skips the second. The mask
    // picks the bit to change and the last argument gives its value: 0 clears bit 15 (0x8000), the
    // mask itself sets it.
    if (cfg->enableLoopback) {
        int32_t status = AnvlPhy_rmwReg(hPhy, kPhyCr, kPhyCrBit15, 0);
        return status != ANVL_SOK ? status : AnvlPhy_rmwReg(hPhy, kPhyCr, kPhyCrBit14, 0);
    }
    int32_t status = AnvlPhy_rmwReg(hPhy, kPhyCr, kPhyCrBit15, kPhyCrBit15);
    return status != ANVL_SOK ? status : AnvlPhy_rmwReg(hPhy, kCr1, kCr1Bit5, kCr1Bit5);
}

const AnvlPhy_Drv gAnvlPhyDrvPx4422 = {
    .name = "px4422",
    .isPhyDevSupported = Px4422_isPhyDevSupported,
    .isMacModeSupported = Px4422_isMacModeSupported,
    .config = Px4422_config,
    .reset = GenericPhy_reset,
    .isResetComplete = GenericPhy_isResetComplete,
    .runComplianceTest = nullptr,
    .readExtReg = GenericPhy_readExtReg,
    .writeExtReg = GenericPhy_writeExtReg,
    .printRegs = Px4422_printRegs,
};
