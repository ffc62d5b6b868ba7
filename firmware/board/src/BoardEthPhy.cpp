// The board's PHY set-up sequences, straight over the MDIO controllers' user access register
// (user channel 0), before the switch driver's own MDIO module is opened.
//
// Every access reports: an access whose GO bit never clears is BOARD_STATUS_MDIO_BUSY, a read
// the PHY does not acknowledge BOARD_STATUS_MDIO_NO_ACK. A sequence stops at its first failed
// access and returns that status, so no register is ever written from a value that was not
// read. The four exported accessors keep their no-result form for their other callers.
#include "board/src/BoardInit.h"

#include <array>

#include "board/src/BoardPorts.h"
#include "drv/anvl/src/AnvlPhyRegs.h"
#include "oku/src/OkuReg.h"
#include "oku/src/OkuSocMap.h"
#include "oku/src/arch/r5/OkuArmR5.h"

namespace {

enum : uint32_t {
    kMdioControl = 0x04,
    kMdioUserAccess0 = 0x80,
    kMdioControlEnable = 0x400000FF,   // enabled, clock divider 0xFF
    // GO reads before an access is given up (the controller answers within a few).
    kMdioGoPolls = 100000,
};
inline constexpr OKU_Field kGo = OKU_field(31, 31);
inline constexpr OKU_Field kWrite = OKU_field(30, 30);
inline constexpr OKU_Field kAck = OKU_field(29, 29);
inline constexpr OKU_Field kRegAdr = OKU_field(25, 21);
inline constexpr OKU_Field kPhyAdr = OKU_field(20, 16);
inline constexpr OKU_Field kData = OKU_field(15, 0);
// Register 13's two settings around the address write: the vendor device, then its data.
inline constexpr uint32_t kMmdDevice = OKU_fieldMake(ANVL_PHY_MMD_FUNC_ADDRESS, ANVL_PHY_MMD_CTRL_FUNCTION) |
                                       OKU_fieldMake(ANVL_PHY_MMD_VENDOR, ANVL_PHY_MMD_CTRL_DEVAD);
inline constexpr uint32_t kMmdDataNoIncrement = OKU_fieldMake(ANVL_PHY_MMD_FUNC_DATA, ANVL_PHY_MMD_CTRL_FUNCTION) |
                                                OKU_fieldMake(ANVL_PHY_MMD_VENDOR, ANVL_PHY_MMD_CTRL_DEVAD);

// What the board sets in its gigabit PHYs.
inline constexpr uint32_t kGpio0Led3 = 0x6;                  // GPIO 0 drives LED 3
inline constexpr uint32_t kLed3Function = 0x8;
inline constexpr uint16_t kOutputImpedance = 0x0C1F;
inline constexpr uint16_t kRgmiiOnWithClockDelays = 0x00D3;
inline constexpr uint32_t kBothClockDelays = 0x3;
inline constexpr uint16_t kRgmiiDelays = 0x00A9;             // the expansion boards' traces
inline constexpr uint16_t kRgmiiDelaysTwoPort = 0x0077;
inline constexpr uint16_t kTuningToCorrect = 0x0222;
inline constexpr uint32_t kTuningTrim = 0x1;

struct PhyAt {
    uint32_t mdioBaseAddrs;
    uint8_t phyAddrs;
};
// The expansion board's PHYs: the board's RGMII PHYs on the 9-port switch, by address.
constexpr auto kAnvlMdioInfo = [] {
    std::array<PhyAt, Board_anvl9gPhyCount(BOARD_ETH_PHY_GIGABIT_RGMII)> phys{};
    size_t n = 0;
    for (uint32_t addr = 0; addr < 32; ++addr)
        for (const Board_EthPort& port : Board_anvl9gPorts)
            if (port.phy == BOARD_ETH_PHY_GIGABIT_RGMII && port.phyAddr == addr)
                phys[n++] = {OKU_SOC_ANVL9G_MDIO_BASE, port.phyAddr};
    return phys;
}();
constexpr PhyAt kTaviMdioInfo[] = {{0x0B032400, 0}, {0x0B032400, 3}, {0x0B132400, 12}, {0x0B132400, 15}};
constexpr PhyAt kAnvl2gPhy = {OKU_SOC_ANVL2G_MDIO_BASE, BOARD_ANVL2G_PHY_ADDR};

uint32_t readUserAccess(uint32_t base)
{
    const uint32_t v = OKU_regRead32(base + kMdioUserAccess0);
    OKU_armR5Dsb();
    return v;
}

Board_STATUS waitGoClear(uint32_t base)
{
    for (uint32_t i = 0; i < kMdioGoPolls; ++i)
        if (OKU_fieldGet(readUserAccess(base), kGo) == 0)
            return BOARD_STATUS_OK;
    return BOARD_STATUS_MDIO_BUSY;
}

void startAccess(uint32_t base, uint32_t phyAddr, uint32_t regAddr, bool write, uint32_t data)
{
    OKU_regWrite32(base + kMdioUserAccess0, OKU_fieldMake(1, kGo) | OKU_fieldMake(write ? 1 : 0, kWrite) |
                                                OKU_fieldMake(regAddr & 0x1F, kRegAdr) |
                                                OKU_fieldMake(phyAddr & 0x1F, kPhyAdr) | OKU_fieldMake(data, kData));
    OKU_armR5Dsb();
}

// The reporting accessors under the exported ones.
Board_STATUS regWrite(uint32_t base, uint32_t phy, uint32_t reg, uint32_t data)
{
    const Board_STATUS s = waitGoClear(base);
    if (s != BOARD_STATUS_OK)
        return s;
    startAccess(base, phy, reg, true, data & kData.mask);
    return waitGoClear(base);
}

Board_STATUS regRead(uint32_t base, uint32_t phy, uint32_t reg, uint16_t* value)
{
    Board_STATUS s = waitGoClear(base);
    if (s != BOARD_STATUS_OK)
        return s;
    startAccess(base, phy, reg, false, 0);
    s = waitGoClear(base);
    if (s != BOARD_STATUS_OK)
        return s;
    const uint32_t v = readUserAccess(base);
    if (OKU_fieldGet(v, kAck) == 0)
        return BOARD_STATUS_MDIO_NO_ACK;
    *value = static_cast<uint16_t>(OKU_fieldGet(v, kData));
    return BOARD_STATUS_OK;
}

Board_STATUS mmdSelect(uint32_t base, uint32_t phy, uint32_t regNum)
{
    Board_STATUS s = regWrite(base, phy, ANVL_PHY_MMD_CTRL, kMmdDevice);
    if (s == BOARD_STATUS_OK)
        s = regWrite(base, phy, ANVL_PHY_MMD_DATA, regNum);
    if (s == BOARD_STATUS_OK)
        s = regWrite(base, phy, ANVL_PHY_MMD_CTRL, kMmdDataNoIncrement);
    return s;
}

Board_STATUS extRead(uint32_t base, uint32_t phy, uint32_t regNum, uint16_t* value)
{
    const Board_STATUS s = mmdSelect(base, phy, regNum);
    return s != BOARD_STATUS_OK ? s : regRead(base, phy, ANVL_PHY_MMD_DATA, value);
}

Board_STATUS extWrite(uint32_t base, uint32_t phy, uint32_t regNum, uint32_t value)
{
    const Board_STATUS s = mmdSelect(base, phy, regNum);
    return s != BOARD_STATUS_OK ? s : regWrite(base, phy, ANVL_PHY_MMD_DATA, value);
}

// One field of an extended register set, the other bits as read.
Board_STATUS extSetField(const PhyAt& p, uint32_t regNum, OKU_Field field, uint32_t value)
{
    uint16_t v = 0;
    const Board_STATUS s = extRead(p.mdioBaseAddrs, p.phyAddrs, regNum, &v);
    return s != BOARD_STATUS_OK ? s : extWrite(p.mdioBaseAddrs, p.phyAddrs, regNum, OKU_fieldSet(v, field, value));
}

// The sequence steps, each named for what it sets.
Board_STATUS setGpio0ToLed3(const PhyAt& p)
{
    return extSetField(p, ANVL_PHY_RGMII_EXT_GPIO_MUX, ANVL_PHY_RGMII_EXT_GPIO_MUX_GPIO0, kGpio0Led3);
}
Board_STATUS setLed3Function(const PhyAt& p)
{
    uint16_t v = 0;
    const Board_STATUS s = regRead(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_LEDCR1, &v);
    return s != BOARD_STATUS_OK ? s
                                : regWrite(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_LEDCR1,
                                           OKU_fieldSet(v, ANVL_PHY_RGMII_LEDCR1_LED3, kLed3Function));
}
// On a PHY strapped for it, a tuning word still at its reset value gets its trim corrected.
Board_STATUS correctStrappedTuning(const PhyAt& p)
{
    uint16_t straps = 0;
    Board_STATUS s = extRead(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_EXT_STRAP_STS, &straps);
    if (s != BOARD_STATUS_OK || (straps & ANVL_PHY_RGMII_EXT_STRAP_STS_TUNE) == 0)
        return s;
    uint16_t tuning = 0;
    s = extRead(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_EXT_TUNING, &tuning);
    if (s != BOARD_STATUS_OK || tuning != kTuningToCorrect)
        return s;
    return extWrite(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_EXT_TUNING,
                    OKU_fieldSet(tuning, ANVL_PHY_RGMII_EXT_TUNING_TRIM, kTuningTrim));
}
Board_STATUS setOutputImpedance(const PhyAt& p)
{
    return extWrite(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_EXT_IMPEDANCE, kOutputImpedance);
}
Board_STATUS setRgmiiOnWithClockDelays(const PhyAt& p)
{
    return extWrite(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_EXT_RGMIICTL, kRgmiiOnWithClockDelays);
}
Board_STATUS setRgmiiDelays(const PhyAt& p)
{
    return extWrite(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_EXT_RGMIIDCTL, kRgmiiDelays);
}
Board_STATUS enableRgmiiClockDelays(const PhyAt& p)
{
    return extSetField(p, ANVL_PHY_RGMII_EXT_RGMIICTL, ANVL_PHY_RGMII_EXT_RGMIICTL_DELAYS, kBothClockDelays);
}
Board_STATUS setRgmiiDelaysTwoPort(const PhyAt& p)
{
    return extWrite(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_EXT_RGMIIDCTL, kRgmiiDelaysTwoPort);
}

using PhyStep = Board_STATUS (*)(const PhyAt&);

// Each PHY in turn, its controller enabled first; the first failed access ends the sequence.
template <typename Phys, size_t S>
Board_STATUS configure(const Phys& phys, const PhyStep (&steps)[S])
{
    for (const PhyAt& p : phys) {
        OKU_regWrite32(p.mdioBaseAddrs + kMdioControl, kMdioControlEnable);
        OKU_armR5Dsb();
        for (PhyStep step : steps) {
            const Board_STATUS s = step(p);
            if (s != BOARD_STATUS_OK)
                return s;
        }
    }
    return BOARD_STATUS_OK;
}

}  // namespace

void Board_ethPhyRegWrite(uint32_t baseAddr, uint32_t phyAddr, uint32_t regAddr, int32_t data)
{
    (void)regWrite(baseAddr, phyAddr, regAddr, static_cast<uint32_t>(data));
}

void BoardDiag_ethPhyRegRead(uint32_t baseAddr, uint32_t phyAddr, uint32_t regAddr, uint16_t* regData)
{
    (void)regRead(baseAddr, phyAddr, regAddr, regData);
}

void Board_ethPhyExtendedRegRead(uint32_t baseAddr, uint32_t phyAddr, uint32_t regNum, uint16_t* pData)
{
    (void)extRead(baseAddr, phyAddr, regNum, pData);
}

void Board_ethPhyExtendedRegWrite(uint32_t baseAddr, uint32_t phyAddr, uint32_t regNum, int32_t regVal)
{
    (void)extWrite(baseAddr, phyAddr, regNum, static_cast<uint32_t>(regVal));
}

Board_STATUS Board_anvl9gEthPhyConfig(void)
{
    if (Board_isAlpha(BOARD_ID_BASE_BOARD) != 0) {
        (void)Board_anvl9gEnetExpComaModeCfg(1);
        const Board_STATUS s = Board_anvl9gEnetExpPhyReset(1);
        if (s != BOARD_STATUS_OK)
            return s;
    }
    static constexpr PhyStep kSteps[] = {setGpio0ToLed3,     setLed3Function,           correctStrappedTuning,
                                         setOutputImpedance, setRgmiiOnWithClockDelays, setRgmiiDelays};
    return configure(kAnvlMdioInfo, kSteps);
}

Board_STATUS Board_anvl2gEthPhyConfig(void)
{
    static constexpr PhyAt kPhys[] = {kAnvl2gPhy};
    static constexpr PhyStep kSteps[] = {setGpio0ToLed3, setLed3Function, correctStrappedTuning, enableRgmiiClockDelays,
                                         setRgmiiDelaysTwoPort};
    return configure(kPhys, kSteps);
}

Board_STATUS Board_taviEthPhyConfig(void)
{
    const Board_STATUS s = Board_control(BOARD_CTRL_CMD_TAVI_PHY_SELECT, nullptr);
    if (s != BOARD_STATUS_OK)
        return s;
    static constexpr PhyStep kSteps[] = {setRgmiiOnWithClockDelays, setRgmiiDelays, setOutputImpedance,
                                         setGpio0ToLed3,            setLed3Function, correctStrappedTuning};
    return configure(kTaviMdioInfo, kSteps);
}
