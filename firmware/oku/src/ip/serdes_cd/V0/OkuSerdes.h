// SerDes lane and PLL control: one SerDes instance brought up for an Ethernet protocol. The
// caller's order is power-on reset, lane function select, reference clock select, PLL and
// lanes off, the protocol's register tables, then the lane bring-up that waits for PLL lock.
//
// Plain functions over the SerDes base (and the main control module's base where named): no
// state, no lock, nothing printed; not re-entrant on one instance (every write is a separate
// read-modify-write). Run from start-up code only. Instance 4 has the four-lane layout; every
// other instance number the two-lane one.
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

enum : uint32_t {
    OKU_SERDES_PHY_SGMII = 1,
    OKU_SERDES_PHY_QSGMII = 3,
    OKU_SERDES_PHY_XFI = 6,
    OKU_SERDES_PHY_XAUI = 7,
};
enum : uint32_t {
    OKU_SERDES_REFCLK_19P2MHZ = 0,
    OKU_SERDES_REFCLK_100MHZ = 7,
    OKU_SERDES_REFCLK_156P25MHZ = 11,
};
enum : uint32_t {
    OKU_SERDES_RATE_1P25G = 0,
    OKU_SERDES_RATE_3P125G = 2,
    OKU_SERDES_RATE_5G = 4,
    OKU_SERDES_RATE_10P3125G = 14,
};
// OKU_SerdesResult: bits.
enum : uint32_t {
    OKU_SERDES_RESULT_OK = 0,
    OKU_SERDES_RESULT_BAD_REFCLK = 1u << 0,
    OKU_SERDES_RESULT_BAD_RATE = 1u << 1,
};
enum : uint32_t {
    OKU_SERDES_PLL_UNLOCKED = 0,
    OKU_SERDES_PLL_LOCKED = 1,
};
enum : uint32_t {
    OKU_SERDES_LANE_ENABLE_OK = 0,
    OKU_SERDES_LANE_ENABLE_PLL_TIMEOUT = 1,   // no lock within OKU_SERDES_PLL_LOCK_POLLS reads
};
inline constexpr uint32_t OKU_SERDES_INSTANCE_CT = 4;
inline constexpr uint32_t OKU_SERDES_MAX_LANES = 4;
// Status reads the lane bring-up makes before it gives up on PLL lock.
inline constexpr uint32_t OKU_SERDES_PLL_LOCK_POLLS = 100000;

// Register offsets from the SerDes base, L a lane.
enum : uint32_t {
    OKU_SERDES_ALT_CLK_CS = 0x084,
    OKU_SERDES_CLK_OUT_CT = 0x098,
    OKU_SERDES_ALT_CLK2_CS = 0x170,
    OKU_SERDES_POR = 0x404,
    OKU_SERDES_REFCLK = 0x408,
    OKU_SERDES_PHY_CTRL = 0x40c,
    OKU_SERDES_LANE_CTRL = 0x480,    // + 0x40 L
    OKU_SERDES_LANE_CTRL2 = 0x484,   // + 0x40 L
    OKU_SERDES_LANE_CTRL_STRIDE = 0x40,
    OKU_SERDES_LANE_PLL_CS = 0x4088,   // + 0x400 L
    OKU_SERDES_LOOPBACK_CS = 0x40a0,   // + 0x400 L
    OKU_SERDES_LANE_TABLE_STRIDE = 0x400,
    OKU_SERDES_LANE_SPACE = 0x4000,   // lane registers from here; the rest are common
    OKU_SERDES_CMN_STATUS = 0xe000,
    OKU_SERDES_LANE_SETUP = 0xf000,   // + 0x200 L
    OKU_SERDES_LANE_SETUP_STRIDE = 0x200,
    OKU_SERDES_CT_ETH_CMN = 0xc01c,
    OKU_SERDES_CT_ETH_PLL0 = 0x340,
    OKU_SERDES_CT_ETH_PLL1 = 0x380,
    OKU_SERDES_CT_ETH_LN_A = 0x41c8,   // + 0x400 L
    OKU_SERDES_CT_ETH_LN_B = 0x41cc,   // + 0x400 L
    OKU_SERDES_BYTES = 0x10000,
};
inline constexpr OKU_Field OKU_SERDES_HALF_LOW = OKU_field(15, 0);
inline constexpr OKU_Field OKU_SERDES_HALF_HIGH = OKU_field(31, 16);
// Replaces one 16-bit half of a register and keeps the other.
inline void OKU_serdesWriteHalf(uint32_t addr, bool high, uint16_t value)
{
    OKU_regWriteField(addr, high ? OKU_SERDES_HALF_HIGH : OKU_SERDES_HALF_LOW, value);
}
inline constexpr OKU_Field OKU_SERDES_POR_HOLD = OKU_field(31, 31);
inline constexpr OKU_Field OKU_SERDES_REFCLK_FREQ = OKU_field(27, 26);
inline constexpr OKU_Field OKU_SERDES_REFCLK_SRC_CTRL = OKU_field(29, 28);
inline constexpr OKU_Field OKU_SERDES_REFCLK_SRC_ALT = OKU_field(31, 30);
inline constexpr OKU_Field OKU_SERDES_PHY_CTRL_B24 = OKU_field(24, 24);
inline constexpr OKU_Field OKU_SERDES_PHY_CTRL_B25 = OKU_field(25, 25);
inline constexpr OKU_Field OKU_SERDES_PHY_CTRL_B28 = OKU_field(28, 28);
inline constexpr OKU_Field OKU_SERDES_PHY_CTRL_B29 = OKU_field(29, 29);
inline constexpr OKU_Field OKU_SERDES_PHY_RESET_RELEASE = OKU_field(31, 31);
inline constexpr OKU_Field OKU_SERDES_LANE_ENABLE = OKU_field(31, 28);
inline constexpr OKU_Field OKU_SERDES_LANE_ENABLE_TOP = OKU_field(31, 31);
inline constexpr OKU_Field OKU_SERDES_LANE_OFF = OKU_field(31, 30);
inline constexpr OKU_Field OKU_SERDES_LANE_B22 = OKU_field(22, 22);
inline constexpr OKU_Field OKU_SERDES_LANE_B23 = OKU_field(23, 23);
inline constexpr OKU_Field OKU_SERDES_LANE_PLL_LOCKED = OKU_field(0, 0);
inline constexpr OKU_Field OKU_SERDES_CT_PLL_LOCKED = OKU_field(22, 22);
inline constexpr OKU_Field OKU_SERDES_LOOPBACK_CS_1 = OKU_field(3, 3);
inline constexpr OKU_Field OKU_SERDES_LOOPBACK_CS_2 = OKU_field(2, 2);
inline constexpr OKU_Field OKU_SERDES_LOOPBACK_CT_1 = OKU_field(18, 18);
inline constexpr OKU_Field OKU_SERDES_LOOPBACK_CT_2 = OKU_field(16, 16);
inline constexpr OKU_Field OKU_SERDES_OUT_CLK_EN = OKU_field(7, 6);
inline constexpr OKU_Field OKU_SERDES_CLK_OUT_EN = OKU_field(28, 28);
inline constexpr OKU_Field OKU_SERDES_CLK_OUT_DIV = OKU_field(22, 16);
inline constexpr uint32_t OKU_SERDES_LANE_CTRL2_VALUE = 0x00010002;
inline constexpr uint32_t OKU_SERDES_LANE_SETUP_VALUE = 0x9010;

// Main control module offsets: lane function select and reference clock select.
enum : uint32_t {
    OKU_SERDES_MMR_LANE_SEL = 0x4080,   // + 0x10 instance + 4 lane
    OKU_SERDES_MMR_LANE_SEL_CT = 0x40c0,
    OKU_SERDES_MMR_REFCLK_SEL_CS = 0x8400,   // + 0x10 instance (0..3)
    OKU_SERDES_MMR_REFCLK_SEL_CT = 0x8340,
    OKU_SERDES_CS_INSTANCES = 4,
};
inline constexpr OKU_Field OKU_SERDES_MMR_SEL = OKU_field(1, 0);

struct OKU_SerdesTxCoeff {
    uint32_t txAtt[4];
    uint32_t txVreg[4];
    uint32_t cmCoeff[4];
    uint32_t c1Coeff[4];
    uint32_t c2Coeff[4];
};
struct OKU_SerdesRxCoeff {
    int32_t rxAtt[4];
    int32_t rxBoost[4];
    int32_t attStart[4];
    int32_t boostStart[4];
    int32_t forceAttVal[4];
    int32_t forceBoostVal[4];
};

struct OKU_SerdesLaneEnableParams {
    uint32_t baseAddr;
    uint32_t mainCtrlMMRbaseAddr;
    uint32_t numLanes;
    uint8_t laneMask;
    uint32_t polarity[4];
    uint32_t peripheralBaseAddr;
    uint32_t phyInstanceNum;
    uint32_t serdesInstance;
    uint32_t SSC_mode;
    uint32_t refClock;
    uint32_t linkRate;
    OKU_SerdesTxCoeff txCoeff;
    OKU_SerdesRxCoeff rxCoeff;
    uint32_t forceAttBoost;
    uint32_t phyType;
    uint32_t pcieGenType;
    uint32_t laneCtrlRate[4];
    uint32_t loopbackMode[4];
    uint32_t operatingMode;
    uint32_t iterationMode;
    uint32_t refClkSrc;
    uint32_t refClkOut;
};

// One 16-bit field write of a register table: the half of the register at `offset` (from the
// base; a lane table's offset is lane 0's) that takes `value`.
struct OKU_SerdesFieldWrite {
    uint16_t offset;
    uint8_t high;   // 0 low half, 1 high half
    uint16_t value;
};

extern "C" {
void OKU_serdesPorReset(uint32_t baseAddr);
void OKU_serdesIPSelect(uint32_t mainCtrlMMRbaseAddr, uint32_t phyType, uint32_t phyInstanceNum,
                        uint32_t serdesInstance, uint32_t serdeslaneNum);
uint32_t OKU_serdesRefclkSel(uint32_t mainCtrlMMRbaseAddr, uint32_t baseAddr, uint32_t refClk, uint32_t refClkSrc,
                             uint32_t serdesInstance, uint32_t phyType);
void OKU_serdesDisablePllAndLanes(uint32_t baseAddr, uint32_t numLanes, int32_t laneMask);
uint32_t OKU_serdesEthernetInit(const OKU_SerdesLaneEnableParams* params);
// OKU_SERDES_LANE_ENABLE_OK, or OKU_SERDES_LANE_ENABLE_PLL_TIMEOUT when the PLL did not lock.
uint32_t OKU_serdesLaneEnable(const OKU_SerdesLaneEnableParams* params);
void OKU_serdesSetLoopback(uint32_t baseAddr, uint32_t laneNum, uint32_t loopbackMode, uint32_t serdesInstance,
                           uint32_t phyType);
void OKU_serdesOutClkEn(uint32_t baseAddr, uint32_t refClock, uint32_t phyType);
void OKU_serdesEnableLanes(uint32_t baseAddr, uint32_t laneNum, uint32_t phyType);
void OKU_serdesReleaseReset(uint32_t baseAddr);
uint32_t OKU_serdesGetPLLStatus(uint32_t baseAddr, uint32_t laneMask, uint32_t serdesInstance);
void OKU_serdesCycleDelay(uint64_t count);

// Register tables: each writes its fields in order, one read-modify-write per field. Those
// with a lane argument move their lane registers by 0x400 per lane.
void oku_yop16m_cs_refclk19p2MHz_20b_SGMII_cmn(uint32_t baseAddr);
void oku_yop16m_cs_refclk19p2MHz_20b_SGMII_cmn_pll(uint32_t baseAddr);
void oku_yop16m_cs_refclk19p2MHz_20b_SGMII_ln(uint32_t baseAddr, uint32_t laneNum);
void oku_yop16m_cs_refclk100MHz_20b_SGMII_cmn_pll(uint32_t baseAddr);
void oku_yop16m_cs_refclk100MHz_20b_SGMII_ln(uint32_t baseAddr, uint32_t laneNum);
void oku_yop16m_cs_refclk156p25MHz_20b_SGMII_cmn(uint32_t baseAddr);
void oku_yop16m_cs_refclk156p25MHz_20b_SGMII_cmn_pll(uint32_t baseAddr);
void oku_yop16m_cs_refclk156p25MHz_20b_SGMII_ln(uint32_t baseAddr, uint32_t laneNum);
void oku_yop16m_cs_refclk19p2MHz_20b_QSGMII_cmn(uint32_t baseAddr);
void oku_yop16m_cs_refclk19p2MHz_20b_QSGMII_cmn_pll(uint32_t baseAddr);
void oku_yop16m_cs_refclk19p2MHz_20b_QSGMII_ln(uint32_t baseAddr, uint32_t laneNum);
void oku_yop16m_cs_refclk100MHz_20b_QSGMII_cmn_pll(uint32_t baseAddr);
void oku_yop16m_cs_refclk100MHz_20b_QSGMII_ln(uint32_t baseAddr, uint32_t laneNum);
void oku_yop16m_cs_refclk156p25MHz_20b_XAUI_cmn(uint32_t baseAddr);
void oku_yop16m_cs_refclk156p25MHz_20b_XAUI_cmn_pll(uint32_t baseAddr);
void oku_yop16m_cs_refclk156p25MHz_20b_XAUI_ln(uint32_t baseAddr, uint32_t laneNum);
void oku_yop16m_cs_refclk156p25MHz_32b_XFI_cmn(uint32_t baseAddr);
void oku_yop16m_cs_refclk156p25MHz_32b_XFI_cmn_pll(uint32_t baseAddr);
void oku_yop16m_cs_refclk156p25MHz_32b_XFI_ln(uint32_t baseAddr, uint32_t laneNum);
void oku_yop16m_ct_20b_SGMII_cmn(uint32_t baseAddr, uint32_t laneNum);
void oku_yop16m_ct_20b_QSGMII_cmn(uint32_t baseAddr, uint32_t laneNum);
void oku_yop16m_ct_20b_XAUI_cmn(uint32_t baseAddr, uint32_t laneNum);
void oku_yop16m_ct_refclk19p2MHz_refclk_related(uint32_t baseAddr, uint32_t laneNum);
void oku_yop16m_ct_refclk156p25MHz_refclk_related(uint32_t baseAddr, uint32_t laneNum);
void oku_yop16m_ct_refclk100MHz_20b_SGMII_QSGMII_cmn_pll_all_vco(uint32_t baseAddr);
void oku_yop16m_ct_refclk100MHz_20b_SGMII_QSGMII_cmn_pll1_all_vco(uint32_t baseAddr);
void oku_yop16m_ct_refclk19p2MHz_cmn_pll_all_vco(uint32_t baseAddr);
void oku_yop16m_ct_refclk19p2MHz_cmn_pll1_all_vco(uint32_t baseAddr);
void oku_yop16m_ct_refclk19p2MHz_cmn_pll_6p25G_vco(uint32_t baseAddr);
void oku_yop16m_ct_refclk19p2MHz_cmn_pll1_6p25G_vco(uint32_t baseAddr);
void oku_yop16m_ct_refclk19p2MHz_cmn_pll_10G_vco(uint32_t baseAddr);
void oku_yop16m_ct_refclk19p2MHz_cmn_pll1_10G_vco(uint32_t baseAddr);
void oku_yop16m_ct_refclk156p25MHz_20b_XAUI_cmn_pll_all_vco(uint32_t baseAddr);
void oku_yop16m_ct_refclk156p25MHz_20b_XAUI_cmn_pll1_all_vco(uint32_t baseAddr);
void oku_yop16m_ct_refclk156p25MHz_20b_XAUI_cmn_pll_6p25G_vco(uint32_t baseAddr);
void oku_yop16m_ct_refclk156p25MHz_20b_XAUI_cmn_pll1_6p25G_vco(uint32_t baseAddr);
}
