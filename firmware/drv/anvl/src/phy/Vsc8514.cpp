// The quad QSGMII gigabit PHY's driver: its identity, QSGMII only, the generic reset, the
// configuration over its paged registers with the micro command, and its register dump.
//
// Register 31 selects the page of registers 16..30; every paged access returns to page 0.
#include "drv/anvl/src/AnvlPhyRegs.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "drv/anvl/src/AnvlUtils.h"
#include "drv/anvl/src/phy/AnvlPhyDrvs.h"

namespace {

constexpr uint32_t kPageReg = ANVL_PHY_QUAD_PAGE, kMicroCmdReg = ANVL_PHY_QUAD_MICRO_CMD, kReg19 = 19, kReg16 = 16, kReg23 = 23;
constexpr uint16_t kPageStd = ANVL_PHY_QUAD_PAGE_STD, kPage3 = 0x03, kPageMicro = ANVL_PHY_QUAD_PAGE_MICRO;
constexpr uint16_t kMicroBusy = 1u << 15, kMicroCmd = 0x80E0, kMicroDone = 0x00E0;
constexpr uint32_t kIdleDelay = 100, kCmdDelay = 2500;

constexpr AnvlPhy_RegLabel kDump[] = {
    {0x09, "CFG1"}, {0x0A, "STS1"}, {0x0F, "1KSCR"},
};

bool Vsc8514_isPhyDevSupported(AnvlPhy_Handle, const AnvlPhy_Version* v)
{
    return GenericPhy_isIdentity(v, VSC8514_OUI, VSC8514_MODEL, VSC8514_REV);
}

bool Vsc8514_isMacModeSupported(AnvlPhy_Handle, AnvlPhy_MacMode mode)
{
    return mode == ANVL_PHY_MAC_MODE_QSGMII;
}

// The generic reset and its check, under this driver's names.
void Vsc8514_reset(AnvlPhy_Handle hPhy)
{
    GenericPhy_reset(hPhy);
}

bool Vsc8514_isResetComplete(AnvlPhy_Handle hPhy)
{
    return GenericPhy_isResetComplete(hPhy);
}

void Vsc8514_printRegs(AnvlPhy_Handle hPhy)
{
    GenericPhy_printStandardRegs(hPhy);
    GenericPhy_printLabelled(hPhy, kDump, ANVL_UTILS_ARRAYSIZE(kDump));
}

// Sets the field `mask` of a paged register to 1 at `shift`, clearing its other bits. A read
// that fails writes nothing back; the page returns to 0 in every case.
int32_t pagedSetField(AnvlPhy_Handle hPhy, uint16_t page, uint32_t reg, uint16_t mask, uint32_t shift)
{
    uint16_t v = 0;
    int32_t status = AnvlPhy_writeReg(hPhy, kPageReg, page);
    if (status == ANVL_SOK)
        status = AnvlPhy_readReg(hPhy, reg, &v);
    if (status == ANVL_SOK)
        status = AnvlPhy_writeReg(hPhy, reg, OKU_REG16_FINS_RAW(v, mask, shift));
    const int32_t back = AnvlPhy_writeReg(hPhy, kPageReg, kPageStd);
    return status != ANVL_SOK ? status : back;
}

// Polls the micro-command register until `done` holds, a bounded number of times with a busy
// delay before each read: the last read's status, or -1 when it never held.
int32_t pollMicro(AnvlPhy_Handle hPhy, uint32_t delay, bool (*done)(uint16_t))
{
    for (uint32_t i = 0; i < ANVL_PHY_DRV_MAX_POLLS; ++i) {
        AnvlUtils_delay(delay);
        uint16_t v = 0;
        const int32_t status = AnvlPhy_readReg(hPhy, kMicroCmdReg, &v);
        if (status != ANVL_SOK)
            return status;
        if (done(v))
            return ANVL_SOK;
    }
    return ANVL_EFAIL;
}

int32_t microCommand(AnvlPhy_Handle hPhy)
{
    int32_t status = AnvlPhy_writeReg(hPhy, kPageReg, kPageMicro);
    if (status == ANVL_SOK)
        status = pollMicro(hPhy, kIdleDelay, [](uint16_t v) { return (v & kMicroBusy) == 0; });
    if (status == ANVL_SOK)
        status = AnvlPhy_writeReg(hPhy, kMicroCmdReg, kMicroCmd);
    if (status == ANVL_SOK)
        status = pollMicro(hPhy, kCmdDelay, [](uint16_t v) { return v == kMicroDone; });
    const int32_t back = AnvlPhy_writeReg(hPhy, kPageReg, kPageStd);
    return status != ANVL_SOK ? status : back;
}

}  // namespace

int32_t Vsc8514_config(AnvlPhy_Handle hPhy, const AnvlPhy_Config* cfg, AnvlPhy_MacMode)
{
    if (cfg->extendedConfigSize != 0)   // takes none; configured all the same
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: invalid config params (cfg=%p, size=%u)\n", "Vsc8514_config",
                   hPhy->addr, static_cast<const void*>(cfg->extendedConfig), cfg->extendedConfigSize);
    int32_t status = pagedSetField(hPhy, kPageMicro, kReg19, 0xC000, 14);
    if (status == ANVL_SOK)
        status = microCommand(hPhy);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: Micro command write failed \n", "Vsc8514_config", hPhy->addr);
        return status;
    }
    if ((status = AnvlPhy_writeReg(hPhy, kReg23, 0)) != ANVL_SOK)
        return status;
    Vsc8514_reset(hPhy);
    if ((status = GenericPhy_waitResetComplete(hPhy, Vsc8514_isResetComplete)) != ANVL_SOK)
        return status;
    static constexpr uint32_t kPage3Bits[] = {14, 7, 12};
    for (uint32_t bit : kPage3Bits) {
        if ((status = pagedSetField(hPhy, kPage3, kReg16, static_cast<uint16_t>(1u << bit), bit)) != ANVL_SOK)
            return status;
    }
    return ANVL_SOK;
}

const AnvlPhy_Drv gAnvlPhyDrvVsc8514 = {
    .name = "vsc8514",
    .isPhyDevSupported = Vsc8514_isPhyDevSupported,
    .isMacModeSupported = Vsc8514_isMacModeSupported,
    .config = Vsc8514_config,
    .reset = Vsc8514_reset,
    .isResetComplete = Vsc8514_isResetComplete,
    .runComplianceTest = nullptr,
    .readExtReg = GenericPhy_readExtReg,
    .writeExtReg = GenericPhy_writeExtReg,
    .printRegs = Vsc8514_printRegs,
};
