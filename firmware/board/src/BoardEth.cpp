// Board Ethernet configuration: each switch port's interface mode in the control module, the
// QSGMII expansion board's PHY reset and COMA lines, and the SerDes brought up for QSGMII.
// Start-up thread only, before the switch driver opens anything.
#include "board/src/BoardInit.h"

#include "oku/src/OkuReg.h"
#include "oku/src/OkuSocMap.h"
#include "oku/src/arch/r5/OkuArmR5.h"
#include "oku/src/ip/serdes_cd/V0/OkuSerdes.h"

namespace {

inline constexpr OKU_Field kRgmiiIdMode = OKU_field(4, 4);   // set with the RGMII code
constexpr uint32_t kTaviCtrlValue = 0x01000000;

uint32_t modeValue(int32_t mode)
{
    const uint32_t code = static_cast<uint32_t>(mode);
    return mode == BOARD_ETH_RGMII ? code | kRgmiiIdMode.mask : code;
}

Board_STATUS writeMode(uint32_t addr, int32_t mode)
{
    OKU_regWrite32(addr, modeValue(mode));
    return OKU_regRead32(addr) == modeValue(mode) ? BOARD_STATUS_OK : BOARD_STATUS_HW_FAILED;
}

// The three-port expander's port 2 on the main domain's I2C 0: pin 1 the QSGMII PHYs' reset
// (low holds it), pin 0 their COMA line.
Board_STATUS setQsgmiiLine(i2cIoExpPinNumber_t pin, bool high)
{
    Board_IoExpCfg_t cfg = {.slaveAddr = 0x22, .i2cInst = 0, .socDomain = BOARD_SOC_DOMAIN_MAIN, .enableIntr = 0,
                            .ioExpType = THREE_PORT_IOEXP, .portNum = PORTNUM_2, .pinNum = pin,
                            .signalLevel = high ? GPIO_SIGNAL_LEVEL_HIGH : GPIO_SIGNAL_LEVEL_LOW};
    return Board_control(BOARD_CTRL_CMD_SET_IO_EXP_PIN_OUT, &cfg);
}

}  // namespace

Board_STATUS Board_anvl9gEthConfig(uint32_t portNum, int32_t mode)
{
    (void)Board_unlockMMR();   // a lock that stayed shut shows in the read-back
    return writeMode(OKU_SOC_CTRL_ENET_CTRL_9G + 4 * portNum, mode);
}

Board_STATUS Board_ethConfigAnvl9g(void)
{
    for (uint32_t port = 0; port < BOARD_ANVL9G_PORTS; ++port)
        if (Board_anvl9gEthConfig(port, Board_anvl9gPorts[port].mode) != BOARD_STATUS_OK)
            return BOARD_STATUS_HW_FAILED;
    return BOARD_STATUS_OK;
}

Board_STATUS Board_anvl2gMacModeConfig(uint32_t, int32_t mode)
{
    return writeMode(OKU_SOC_CTRL_ENET_CTRL_2G, mode);
}

Board_STATUS Board_ethConfigAnvl2g(void)
{
    (void)Board_unlockMMR();
    return Board_anvl2gMacModeConfig(0, BOARD_ETH_RGMII) != BOARD_STATUS_OK ? BOARD_STATUS_HW_FAILED : BOARD_STATUS_OK;
}

Board_STATUS Board_ethConfigTavi(void)
{
    (void)Board_unlockMMR();
    for (uint32_t addr : {OKU_SOC_CTRL_TAVI_CTRL0, OKU_SOC_CTRL_TAVI_CTRL1, OKU_SOC_CTRL_TAVI_CTRL2,
                          OKU_SOC_CTRL_TAVI_CTRL3}) {
        OKU_regWrite32(addr, kTaviCtrlValue);
        OKU_armR5Dsb();
    }
    return BOARD_STATUS_OK;
}

Board_STATUS Board_anvl9gEnetExpPhyReset(int32_t enableFlag)
{
    return setQsgmiiLine(PIN_NUM_1, enableFlag != 1);
}

Board_STATUS Board_anvl9gEnetExpComaModeCfg(int32_t enableFlag)
{
    if (Board_detectBoard(BOARD_ID_QSGMII_EXPANSION) == 0)
        return BOARD_STATUS_OK;
    return setQsgmiiLine(PIN_NUM_0, enableFlag == 1);
}

Board_STATUS Board_CfgQsgmii(void)
{
    OKU_SerdesLaneEnableParams p = {};
    p.baseAddr = OKU_SOC_SERDES0_BASE;
    p.numLanes = 2;
    p.laneMask = 0x3;
    p.phyInstanceNum = 0;
    p.serdesInstance = 0;
    p.SSC_mode = 0;
    p.refClock = OKU_SERDES_REFCLK_100MHZ;
    p.linkRate = OKU_SERDES_RATE_5G;
    p.phyType = OKU_SERDES_PHY_QSGMII;
    p.pcieGenType = 3;
    p.operatingMode = 0;
    p.refClkSrc = 0;

    OKU_serdesPorReset(p.baseAddr);
    OKU_serdesIPSelect(OKU_SOC_CTRL_MMR_MAIN_BASE, p.phyType, p.phyInstanceNum, p.serdesInstance, 1);
    if (OKU_serdesRefclkSel(OKU_SOC_CTRL_MMR_MAIN_BASE, p.baseAddr, p.refClock, p.refClkSrc, p.serdesInstance,
                            p.phyType) != OKU_SERDES_RESULT_OK)
        return BOARD_STATUS_HW_FAILED;
    OKU_serdesDisablePllAndLanes(p.baseAddr, p.numLanes, p.laneMask);
    if (OKU_serdesEthernetInit(&p) != OKU_SERDES_RESULT_OK)
        return BOARD_STATUS_HW_FAILED;
    if (OKU_serdesLaneEnable(&p) != OKU_SERDES_LANE_ENABLE_OK)
        return BOARD_STATUS_HW_FAILED;
    return BOARD_STATUS_OK;
}

Board_STATUS Board_serdesCfgQsgmii(void)
{
    return Board_CfgQsgmii();
}
