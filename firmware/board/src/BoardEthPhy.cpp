// The board's PHY set-up sequences, straight over the MDIO controllers' user access register
// (user channel 0), before the switch driver's own MDIO module is opened. A read without
// acknowledge leaves the value as it was and the sequence goes on with it.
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

bool waitGoClear(uint32_t base)
{
    for (uint32_t i = 0; i < kMdioGoPolls; ++i)
        if (OKU_fieldGet(readUserAccess(base), kGo) == 0)
            return true;
    return false;
}

void startAccess(uint32_t base, uint32_t phyAddr, uint32_t regAddr, bool write, uint32_t data)
{
    OKU_regWrite32(base + kMdioUserAccess0, OKU_fieldMake(1, kGo) | OKU_fieldMake(write ? 1 : 0, kWrite) |
                                                OKU_fieldMake(regAddr & 0x1F, kRegAdr) |
                                                OKU_fieldMake(phyAddr & 0x1F, kPhyAdr) | OKU_fieldMake(data, kData));
    OKU_armR5Dsb();
}

void mmdSelect(uint32_t base, uint32_t phy, uint32_t regNum)
{
    Board_ethPhyRegWrite(base, phy, ANVL_PHY_MMD_CTRL, kMmdDevice);
    Board_ethPhyRegWrite(base, phy, ANVL_PHY_MMD_DATA, static_cast<int32_t>(regNum));
    Board_ethPhyRegWrite(base, phy, ANVL_PHY_MMD_CTRL, kMmdDataNoIncrement);
}

// The sequence steps; `v` is the value read last.
void stepA(const PhyAt& p, uint16_t& v)
{
    Board_ethPhyExtendedRegRead(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_EXT_GPIO_MUX, &v);
    Board_ethPhyExtendedRegWrite(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_EXT_GPIO_MUX, (v & 0xFFF0) | 0x0006);
}
void stepB(const PhyAt& p, uint16_t& v)
{
    v = 0;
    BoardDiag_ethPhyRegRead(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_LEDCR1, &v);
    Board_ethPhyRegWrite(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_LEDCR1, (v & 0x0FFF) | 0x8000);
}
void stepC(const PhyAt& p, uint16_t& v)
{
    v = 0;
    Board_ethPhyExtendedRegRead(p.mdioBaseAddrs, p.phyAddrs, 0x6F, &v);
    if ((v & (1u << 10)) == 0)
        return;
    v = 0;
    Board_ethPhyExtendedRegRead(p.mdioBaseAddrs, p.phyAddrs, 0x2E, &v);
    if (v == 0x0222)
        Board_ethPhyExtendedRegWrite(p.mdioBaseAddrs, p.phyAddrs, 0x2E, (v & 0xFFF8) | 0x0001);
}
void stepD(const PhyAt& p, uint16_t&) { Board_ethPhyExtendedRegWrite(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_EXT_IMPEDANCE, 0x0C1F); }
void stepE(const PhyAt& p, uint16_t&) { Board_ethPhyExtendedRegWrite(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_EXT_RGMIICTL, 0x00D3); }
void stepF(const PhyAt& p, uint16_t&) { Board_ethPhyExtendedRegWrite(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_EXT_RGMIIDCTL, 0x00A9); }
void stepG(const PhyAt& p, uint16_t& v)
{
    Board_ethPhyExtendedRegRead(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_EXT_RGMIICTL, &v);
    Board_ethPhyExtendedRegWrite(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_EXT_RGMIICTL, v | 0x0003);
}
void stepH(const PhyAt& p, uint16_t&) { Board_ethPhyExtendedRegWrite(p.mdioBaseAddrs, p.phyAddrs, ANVL_PHY_RGMII_EXT_RGMIIDCTL, 0x0077); }

using PhyStep = void (*)(const PhyAt&, uint16_t&);

template <typename Phys, size_t S>
void configure(const Phys& phys, const PhyStep (&steps)[S])
{
    for (const PhyAt& p : phys) {
        OKU_regWrite32(p.mdioBaseAddrs + kMdioControl, kMdioControlEnable);
        OKU_armR5Dsb();
        uint16_t v = 0;
        for (PhyStep step : steps)
            step(p, v);
    }
}

}  // namespace

void Board_ethPhyRegWrite(uint32_t baseAddr, uint32_t phyAddr, uint32_t regAddr, int32_t data)
{
    if (!waitGoClear(baseAddr))
        return;
    startAccess(baseAddr, phyAddr, regAddr, true, static_cast<uint32_t>(data) & kData.mask);
    (void)waitGoClear(baseAddr);
}

void BoardDiag_ethPhyRegRead(uint32_t baseAddr, uint32_t phyAddr, uint32_t regAddr, uint16_t* regData)
{
    if (!waitGoClear(baseAddr))
        return;
    startAccess(baseAddr, phyAddr, regAddr, false, 0);
    if (!waitGoClear(baseAddr))
        return;
    const uint32_t v = readUserAccess(baseAddr);
    if (OKU_fieldGet(v, kAck) != 0)
        *regData = static_cast<uint16_t>(OKU_fieldGet(v, kData));
}

void Board_ethPhyExtendedRegRead(uint32_t baseAddr, uint32_t phyAddr, uint32_t regNum, uint16_t* pData)
{
    mmdSelect(baseAddr, phyAddr, regNum);
    BoardDiag_ethPhyRegRead(baseAddr, phyAddr, ANVL_PHY_MMD_DATA, pData);
}

void Board_ethPhyExtendedRegWrite(uint32_t baseAddr, uint32_t phyAddr, uint32_t regNum, int32_t regVal)
{
    mmdSelect(baseAddr, phyAddr, regNum);
    Board_ethPhyRegWrite(baseAddr, phyAddr, ANVL_PHY_MMD_DATA, regVal);
}

Board_STATUS Board_anvl9gEthPhyConfig(void)
{
    if (Board_isAlpha(BOARD_ID_BASE_BOARD) != 0) {
        (void)Board_anvl9gEnetExpComaModeCfg(1);
        const Board_STATUS s = Board_anvl9gEnetExpPhyReset(1);
        if (s != BOARD_STATUS_OK)
            return s;
    }
    static constexpr PhyStep kSteps[] = {stepA, stepB, stepC, stepD, stepE, stepF};
    configure(kAnvlMdioInfo, kSteps);
    return BOARD_STATUS_OK;
}

Board_STATUS Board_anvl2gEthPhyConfig(void)
{
    static constexpr PhyAt kPhys[] = {kAnvl2gPhy};
    static constexpr PhyStep kSteps[] = {stepA, stepB, stepC, stepG, stepH};
    configure(kPhys, kSteps);
    return BOARD_STATUS_OK;
}

Board_STATUS Board_taviEthPhyConfig(void)
{
    const Board_STATUS s = Board_control(3, nullptr);
    if (s != BOARD_STATUS_OK)
        return s;
    static constexpr PhyStep kSteps[] = {stepE, stepF, stepD, stepA, stepB, stepC};
    configure(kTaviMdioInfo, kSteps);
    return BOARD_STATUS_OK;
}
