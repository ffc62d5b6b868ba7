// The RGMII gigabit PHY's driver: its identity, the MII/GMII/RGMII modes, its own software
// reset (register 0x1F bit 15), the configuration from Px4417_Config, and its register dump.
#include "drv/anvl/src/AnvlPhyRegs.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "drv/anvl/src/phy/AnvlPhyDrvs.h"

namespace {

// Sets up the PHY from a Px4417_Config that the application passes as raw bytes. Px4417_config
// checks the size and copies the record out; configure then writes loopback, resets the PHY, waits
// for it, and applies the remaining settings. The setters check their own ranges as their turn
// comes, so a bad value is found midway, with the earlier steps already in the PHY. Access to
// extended registers and the reset wait are borrowed from the generic driver.
constexpr uint32_t kPhyCr = ANVL_PHY_RGMII_PHYCR, kLedCr1 = ANVL_PHY_RGMII_LEDCR1, kCtrl = ANVL_PHY_RGMII_CTRL;
constexpr uint32_t kExtLoopback = ANVL_PHY_RGMII_EXT_LOOPBACK, kExtRgmiiCtl = ANVL_PHY_RGMII_EXT_RGMIICTL,
                   kExtRgmiiDelay = ANVL_PHY_RGMII_EXT_RGMIIDCTL, kExtImpedance = ANVL_PHY_RGMII_EXT_IMPEDANCE,
                   kExtGpioMux = ANVL_PHY_RGMII_EXT_GPIO_MUX;
constexpr uint16_t kCtrlSwReset = 1u << 15;
constexpr uint16_t kLoopbackOn = 0xE720, kLoopbackOff = 0xE721;
constexpr OKU_Field kPhyCrBits65 = OKU_field(6, 5);
constexpr OKU_Field kPhyCrFifoDepth = OKU_field(15, 14);
constexpr uint16_t kRgmiiEnable = 1u << 7;
constexpr OKU_Field kRgmiiTxShift = OKU_field(1, 1), kRgmiiRxShift = OKU_field(0, 0);
// 0x83 is bit 7 plus bits 1 and 0, the enable bit and both clock shifts, so a shift that is turned
// off gets cleared rather than left as it was.
constexpr uint16_t kRgmiiCtlMask = 0x83;
constexpr OKU_Field kDelayTx = OKU_field(7, 4), kDelayRx = OKU_field(3, 0);
constexpr OKU_Field kImpedance = OKU_field(4, 0);
constexpr OKU_Field kGpio1 = OKU_field(7, 4), kGpio0 = OKU_field(3, 0);
constexpr OKU_Field kLed[PX4417_NUM_LEDS] = {OKU_field(3, 0), OKU_field(7, 4), OKU_field(11, 8), OKU_field(15, 12)};
// 4000 / 250 gives 16 steps, codes 0 to 15, which exactly fill the 4-bit delay fields.
constexpr uint32_t kMaxDelayPs = 4000, kDelayStepPs = 250;
constexpr uint32_t kMinImpedance = 35000, kMaxImpedance = 70000;

constexpr AnvlPhy_RegLabel kDump[] = {
    {0x09, "CFG1"}, {0x0A, "STS1"}, {0x0F, "1KSCR"},
    {0x10, "PHYCR"}, {0x11, "PHYSTS"}, {0x12, "MICR"}, {0x13, "ISR"}, {0x14, "CFG2"}, {0x15, "RECR"},
    {0x16, "BISCR"}, {0x17, "STS2"}, {0x18, "LEDCR1"}, {0x19, "LEDCR2"}, {0x1A, "LEDCR3"}, {0x1E, "CFG3"},
    {0x1F, "CTRL"},
};

bool Px4417_isPhyDevSupported(AnvlPhy_Handle, const AnvlPhy_Version* v)
{
    // Another revision is refused here and falls to the generic driver, the next one in the table.
    return GenericPhy_isIdentity(v, PX44XX_OUI, PX4417_MODEL, PX4417_REV);
}

bool Px4417_isMacModeSupported(AnvlPhy_Handle, AnvlPhy_MacMode mode)
{
    return mode == ANVL_PHY_MAC_MODE_MII || mode == ANVL_PHY_MAC_MODE_GMII || mode == ANVL_PHY_MAC_MODE_RGMII;
}

void Px4417_reset(AnvlPhy_Handle hPhy)
{
    (void)AnvlPhy_rmwReg(hPhy, kCtrl, kCtrlSwReset, kCtrlSwReset);
}

bool Px4417_isResetComplete(AnvlPhy_Handle hPhy)
{
    uint16_t v = 0;
    return AnvlPhy_readReg(hPhy, kCtrl, &v) == ANVL_SOK && (v & kCtrlSwReset) == 0;
}

void Px4417_printRegs(AnvlPhy_Handle hPhy)
{
    GenericPhy_printStandardRegs(hPhy);
    GenericPhy_printLabelled(hPhy, kDump, ANVL_UTILS_ARRAYSIZE(kDump));
}

// 250 ps steps from 250 ps, rounded up; 0 counts as 1.
uint32_t delayCode(uint32_t ps)
{
    // 2000 gives 2249 / 250 = 8, code 7; 2001 rounds up to code 8; 4000 gives code 15. Counting 0
    // as 1 gives code 0, where the final subtraction would otherwise wrap around.
    return (((ps == 0 ? 1 : ps) + kDelayStepPs - 1) / kDelayStepPs) - 1;
}

int32_t setClkDelay(AnvlPhy_Handle hPhy, const Px4417_Config* x)
{
    // Both delays are checked before either is used, because they share one register and a larger
    // value would not fit its 4-bit field.
    if (x->txDelayInPs > kMaxDelayPs || x->rxDelayInPs > kMaxDelayPs) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: invalid delay (TX=%u RX=%u)\n", "Px4417_setClkDelay", hPhy->addr,
                   x->txDelayInPs, x->rxDelayInPs);
        return ANVL_EINVALIDPARAMS;
    }
    const uint32_t v = OKU_fieldMake(delayCode(x->txDelayInPs), kDelayTx) | OKU_fieldMake(delayCode(x->rxDelayInPs), kDelayRx);
    return GenericPhy_writeExtReg(hPhy, kExtRgmiiDelay, static_cast<uint16_t>(v));
}

int32_t setTxFifoDepth(AnvlPhy_Handle hPhy, uint8_t depth)
{
    static constexpr uint8_t kDepths[] = {3, 4, 6, 8};   // index = code
    // Only a depth listed in the table is accepted: 6 gives code 2, while 5 is refused rather than
    // rounded.
    for (uint32_t code = 0; code < ANVL_UTILS_ARRAYSIZE(kDepths); ++code)
        if (kDepths[code] == depth)
            return AnvlPhy_rmwReg(hPhy, kPhyCr, static_cast<uint16_t>(kPhyCrFifoDepth.mask),
                                  static_cast<uint16_t>(OKU_fieldMake(code, kPhyCrFifoDepth)));
    ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: invalid FIFO depth: %u\n", "Px4417_setTxFifoDepth", hPhy->addr, depth);
    return ANVL_EINVALIDPARAMS;
}

int32_t setOutputImpedance(AnvlPhy_Handle hPhy, uint32_t milliOhms)
{
    // The range keeps the code within its 5 bits and the unsigned subtraction below from wrapping:
    // at 70000 it still leaves 2187500 - 2170000 = 17500.
    if (milliOhms < kMinImpedance || milliOhms > kMaxImpedance) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: out-of-range impedance: %u\n", "Px4417_setOutputImpedance",
                   hPhy->addr, milliOhms);
        return ANVL_EINVALIDPARAMS;
    }
    // 31 x (70000 - m) / 35000, rounded to the nearest step.
    const uint32_t code = (2187500u - 31u * milliOhms) / 35000u;
    // A higher impedance gives a smaller code: 35000 gives 31, 50000 gives 637500 / 35000 = 18,
    // and 70000 gives 0. The other bits of the register are kept.
    return GenericPhy_rmwExtReg(hPhy, kExtImpedance, static_cast<uint16_t>(kImpedance.mask),
                                static_cast<uint16_t>(OKU_fieldMake(code, kImpedance)));
}

// The steps after the parameter check, in order; the first failure ends them.
int32_t configure(AnvlPhy_Handle hPhy, const AnvlPhy_Config* cfg, const Px4417_Config* x, AnvlPhy_MacMode mode)
{
    int32_t status = GenericPhy_writeExtReg(hPhy, kExtLoopback, cfg->enableLoopback ? kLoopbackOn : kLoopbackOff);
    if (status != ANVL_SOK)
        return status;
    Px4417_reset(hPhy);
    // The wait takes this driver's own check because its reset bit is not in the basic control
    // register. The settings below are written only once that bit has cleared.
    if ((status = GenericPhy_waitResetComplete(hPhy, Px4417_isResetComplete)) != ANVL_SOK)
        return status;
    if ((status = AnvlPhy_rmwReg(hPhy, kPhyCr, static_cast<uint16_t>(kPhyCrBits65.mask), 0)) != ANVL_SOK)
        return status;
    // In MII and GMII modes the shifts and delays are neither written nor checked, so an
    // out-of-range delay is not rejected there.
    if (mode == ANVL_PHY_MAC_MODE_RGMII) {
        const uint32_t ctl = kRgmiiEnable | OKU_fieldMake(x->txClkShiftEnable ? 1 : 0, kRgmiiTxShift) |
                             OKU_fieldMake(x->rxClkShiftEnable ? 1 : 0, kRgmiiRxShift);
        if ((status = GenericPhy_rmwExtReg(hPhy, kExtRgmiiCtl, kRgmiiCtlMask, static_cast<uint16_t>(ctl))) != ANVL_SOK)
            return status;
        if ((status = setClkDelay(hPhy, x)) != ANVL_SOK)
            return status;
    }
    if ((status = setTxFifoDepth(hPhy, x->txFifoDepth)) != ANVL_SOK)
        return status;
    if ((status = setOutputImpedance(hPhy, x->impedanceInMilliOhms)) != ANVL_SOK)
        return status;
    const uint32_t gpio = OKU_fieldMake(x->gpio1Mode, kGpio1) | OKU_fieldMake(x->gpio0Mode, kGpio0);
    // The mask covers both 4-bit fields, so the two modes are replaced together and the upper byte
    // is kept. PX4417_GPIO1_LED3 with PX4417_GPIO0_WOL gives 0x63.
    if ((status = GenericPhy_rmwExtReg(hPhy, kExtGpioMux, 0x00FF, static_cast<uint16_t>(gpio))) != ANVL_SOK)
        return status;
    uint32_t leds = 0;
    // LED i takes bits 4i to 4i + 3. The four fields fill all 16 bits, so the register is written
    // whole with no read first; the default modes 0, 5, 1 and 6 give 0x6150.
    for (uint32_t i = 0; i < PX4417_NUM_LEDS; ++i) leds |= OKU_fieldMake(x->ledMode[i], kLed[i]);
    return AnvlPhy_writeReg(hPhy, kLedCr1, static_cast<uint16_t>(leds));
}

}  // namespace

// The values are matched to the fields by position, so a change in the order of Px4417_Config must
// be repeated here. The defaults pass the range checks of the setters: 2000 ps for both delays,
// FIFO depth 4 and 50000 milliohms.
void Px4417_initParams(Px4417_Config* cfg)
{
    *cfg = Px4417_Config{false, false, 2000, 2000, 4, 50000, PX4417_GPIO0_RXERR, PX4417_GPIO1_COL,
                         {PX4417_LED_LINKED, PX4417_LED_LINKED_1000BT, PX4417_LED_RXTXACT, PX4417_LED_LINKED_100BTX}};
}

int32_t Px4417_config(AnvlPhy_Handle hPhy, const AnvlPhy_Config* cfg, AnvlPhy_MacMode mode)
{
    // The exact size is required before the copy below, which reads a whole Px4417_Config. A size
    // of 0 is refused too: defaults are not filled in here, so the application must supply a full
    // record, for example from Px4417_initParams.
    if (cfg->extendedConfigSize != sizeof(Px4417_Config)) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: invalid config params (cfg=%p, size=%u)\n", "Px4417_config",
                   hPhy->addr, static_cast<const void*>(cfg->extendedConfig), cfg->extendedConfigSize);
        return ANVL_EINVALIDPARAMS;
    }
    Px4417_Config x;
    __builtin_memcpy(&x, cfg->extendedConfig, sizeof x);   // the byte array has no alignment
    return configure(hPhy, cfg, &x, mode);
}

// The reset pair is this driver's own because its bit sits in another register, while extended
// registers go through the generic access functions.
const AnvlPhy_Drv gAnvlPhyDrvPx4417 = {
    .name = "px4417",
    .isPhyDevSupported = Px4417_isPhyDevSupported,
    .isMacModeSupported = Px4417_isMacModeSupported,
    .config = Px4417_config,
    .reset = Px4417_reset,
    .isResetComplete = Px4417_isResetComplete,
    .runComplianceTest = nullptr,
    .readExtReg = GenericPhy_readExtReg,
    .writeExtReg = GenericPhy_writeExtReg,
    .printRegs = Px4417_printRegs,
};
