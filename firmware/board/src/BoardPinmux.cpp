// Pad multiplexing: three-level pad tables written into a domain's pad-configuration
// registers, each pad through its proxy register first; and the board's default pad set-up,
// which picks the expansion boards' tables by the pad selection (detected when autoCfg).
#include "board/src/BoardInit.h"
#include "board/src/BoardPinmuxData.h"

#include "oku/src/OkuReg.h"
#include "oku/src/OkuSocMap.h"
#include "oku/src/arch/r5/OkuArmR5.h"

// Turns pad tables into register writes for the main and wake-up domains. Board_pinmuxConfig is
// the board-level entry: it passes each chosen table to Board_pinmuxUpdate, which writes its pads
// one by one, while Board_pinmuxSetReg writes a single pad by offset. The pad selection is shared
// state that Board_pinmuxSetCfg replaces and Board_pinmuxConfig reads, so it must be set before
// the configuration runs. With autoCfg set, detection may overwrite ruskExp in it.
Board_PinmuxConfig_t gBoardPinmuxCfg = {.autoCfg = 0, .ruskExp = 0, .csiExp = 0, .enetExp = 0, .fssCfg = 0};

namespace {

constexpr uint32_t kDomainMask = 0xFF;
constexpr uint32_t kPadsPerProxy = 128;
constexpr uint32_t kProxyBits = 32;
constexpr uint32_t kDetectPadOffsets[] = {0xF8, 0xFC};   // the wake-up I2C's pads
constexpr uint32_t kDetectPadValue = 0x00060000;
enum : uint8_t { kRuskInfo = 0, kRuskBrumo = 2, kRuskBrumoAnvl9g = 3 };

uint32_t readBarriered(uint32_t addr)
{
    const uint32_t v = OKU_regRead32(addr);
    OKU_armR5Dsb();
    return v;
}
void writeBarriered(uint32_t addr, uint32_t v)
{
    // The barrier makes this write complete before the next access, which is what keeps a proxy
    // write ahead of its pad write.
    OKU_regWrite32(addr, v);
    OKU_armR5Dsb();
}

// The pad's proxy bit first (only the first 32 of each proxy register's 128 pads have one),
// then the pad.
void Board_pinmuxWriteProxy1Reg(uint32_t domain, uint32_t padAddr, uint32_t value)
{
    // Any domain but main is taken as wake-up here, so callers must first refuse the others, as
    // they do through a zero base address.
    const bool main = domain == BOARD_SOC_DOMAIN_MAIN;
    const uint32_t offset = padAddr - (main ? OKU_SOC_PADCFG_MAIN_BASE : OKU_SOC_PADCFG_WKUP_BASE);
    // One 4-byte proxy register serves 128 offsets. Offset 0x84 (132) gives register 1 and bit 4;
    // offset 0xF8 (248) gives register 1 and remainder 120, which has no bit.
    const uint32_t proxy =
        (main ? OKU_SOC_PADCFG_PROXY_MAIN_BASE : OKU_SOC_PADCFG_PROXY_WKUP_BASE) + 4 * (offset / kPadsPerProxy);
    // Read first so that bits set for earlier pads survive. The remainder test also keeps the
    // shift below 32, beyond which it would be undefined.
    uint32_t bits = readBarriered(proxy);
    if (offset % kPadsPerProxy < kProxyBits)
        bits |= 1u << (offset % kPadsPerProxy);
    writeBarriered(proxy, bits);
    writeBarriered(padAddr, value);
}

}  // namespace

// Returns 0 for every domain other than main and wake-up, and both writers treat that as a bad
// argument.
uint32_t Board_pinmuxGetBaseAddr(int32_t domain)
{
    if (domain == BOARD_SOC_DOMAIN_MAIN)
        return OKU_SOC_PADCFG_MAIN_BASE;
    if (domain == BOARD_SOC_DOMAIN_WKUP)
        return OKU_SOC_PADCFG_WKUP_BASE;
    return 0;
}

Board_STATUS Board_pinmuxUpdate(const pinmuxBoardCfg_t* table, uint32_t domain)
{
    (void)Board_unlockMMR();
    domain &= kDomainMask;
    const uint32_t base = Board_pinmuxGetBaseAddr(static_cast<int32_t>(domain));
    if (base == 0)
        return BOARD_STATUS_BAD_ARGUMENT;
    // Each level ends at an entry holding -1, tested before its pointer is followed, so a
    // terminator may carry a null pointer. Modules whose doPinConfig is not 1 are skipped whole.
    for (const pinmuxBoardCfg_t* b = table; b->moduleId != -1; ++b)
        for (const pinmuxModuleCfg_t* m = b->modulePinCfg; m->modInstNum != -1; ++m)
            if (m->doPinConfig == 1)
                for (const pinmuxPerCfg_t* pad = m->instPins; pad->pinOffset != -1; ++pad)
                    Board_pinmuxWriteProxy1Reg(domain, base + static_cast<uint32_t>(pad->pinOffset), pad->pinSettings);
    return BOARD_STATUS_OK;
}

Board_STATUS Board_pinmuxSetReg(int32_t domain, uint32_t offset, uint32_t muxData)
{
    (void)Board_unlockMMR();
    const uint32_t base = Board_pinmuxGetBaseAddr(domain);
    if (base == 0)
        return BOARD_STATUS_BAD_ARGUMENT;
    Board_pinmuxWriteProxy1Reg(static_cast<uint32_t>(domain), base + offset, muxData);
    return BOARD_STATUS_OK;
}

Board_STATUS Board_pinmuxGetCfg(Board_PinmuxConfig_t* p)
{
    *p = gBoardPinmuxCfg;
    return BOARD_STATUS_OK;
}

Board_STATUS Board_pinmuxSetCfg(const Board_PinmuxConfig_t* p)
{
    gBoardPinmuxCfg = *p;
    return BOARD_STATUS_OK;
}

// The table writes' own results are not the step's: each is 0 for the two domains used.
Board_STATUS Board_pinmuxConfig(void)
{
    (void)Board_pinmuxUpdate(gQ483V_MainPinmuxData, BOARD_SOC_DOMAIN_MAIN);
    (void)Board_pinmuxUpdate(gQ483V_WkupPinmuxData, BOARD_SOC_DOMAIN_WKUP);
    // The detection pads are set before Board_detectBoard, which needs the wake-up I2C to read the
    // boards' EEPROMs.
    if (gBoardPinmuxCfg.autoCfg != 0) {
        for (uint32_t offset : kDetectPadOffsets)
            (void)Board_pinmuxSetReg(BOARD_SOC_DOMAIN_WKUP, offset, kDetectPadValue);
        // The Ethernet board wins if both are found, and even a preset kRuskBrumoAnvl9g then
        // becomes kRuskBrumo. If neither is found, the preset selection stays.
        if (Board_detectBoard(BOARD_ID_ETHERNET_EXPANSION) != 0)
            gBoardPinmuxCfg.ruskExp = kRuskBrumo;
        else if (Board_detectBoard(BOARD_ID_INFOTAINMENT) != 0)
            gBoardPinmuxCfg.ruskExp = kRuskInfo;
    }
    const uint8_t rusk = gBoardPinmuxCfg.ruskExp;
    // kRuskBrumoAnvl9g gets both sets, its own last, so a pad listed in both ends with the later
    // setting.
    if (rusk == kRuskBrumo || rusk == kRuskBrumoAnvl9g) {
        (void)Board_pinmuxUpdate(gQ483V_MainPinmuxDataRuskBrumo, BOARD_SOC_DOMAIN_MAIN);
        (void)Board_pinmuxUpdate(gQ483V_WkupPinmuxDataRuskBrumo, BOARD_SOC_DOMAIN_WKUP);
        if (rusk == kRuskBrumoAnvl9g) {
            (void)Board_pinmuxUpdate(gQ483V_MainPinmuxDataRuskAnvl9g, BOARD_SOC_DOMAIN_MAIN);
            (void)Board_pinmuxUpdate(gQ483V_WkupPinmuxDataRuskAnvl9g, BOARD_SOC_DOMAIN_WKUP);
        }
    } else if (rusk == kRuskInfo) {
        (void)Board_pinmuxUpdate(gQ483V_MainPinmuxDataInfo, BOARD_SOC_DOMAIN_MAIN);
        (void)Board_pinmuxUpdate(gQ483V_WkupPinmuxDataInfo, BOARD_SOC_DOMAIN_WKUP);
    } else {
        // A selection of 1, for example, ends here with the base tables already written and the
        // fssCfg step skipped.
        return BOARD_STATUS_BAD_ARGUMENT;
    }
    if (gBoardPinmuxCfg.fssCfg == 1)
        (void)Board_pinmuxUpdate(gQ483V_WkupPinmuxDataHpb, BOARD_SOC_DOMAIN_WKUP);
    return BOARD_STATUS_OK;
}
