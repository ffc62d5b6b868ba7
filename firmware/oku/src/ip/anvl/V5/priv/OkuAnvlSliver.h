// MAC-sliver register layer: the MAC control, status and soft-reset registers, the receive
// maximum length, the FIFO status and the inter-VLAN egress route window of one MAC port's
// window in the switch core block. `portNum` here is the 0-based MAC port.
//
// No state, no lock, no status, no index check; a route read or write moves the port's route
// pointer, so two of them on one port must not interleave (callers hold the driver mutex).
#pragma once

#include <stdint.h>

#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"

enum : uint32_t {
    OKU_ULVAR_SL_MAC_CONTROL = 0x330,   // within a MAC port's window
    OKU_ULVAR_SL_MAC_STATUS = 0x334,
    OKU_ULVAR_SL_MAC_SOFT_RESET = 0x338,
    OKU_ULVAR_SL_INTERVLAN_POINTER = 0x3AC,
    OKU_ULVAR_SL_INTERVLAN_A = 0x3B0,
    OKU_ULVAR_SL_INTERVLAN_B = 0x3B4,
    OKU_ULVAR_SL_INTERVLAN_C = 0x3B8,
    OKU_ULVAR_SL_INTERVLAN_D = 0x3BC,
    OKU_ULVAR_SL_NUM_ROUTE_INDEXES = 8,
};

// MAC control bits.
inline constexpr OKU_Field OKU_ULVAR_SL_CTL_FULL_DUPLEX = OKU_field(0, 0);
inline constexpr OKU_Field OKU_ULVAR_SL_CTL_LOOPBACK = OKU_field(1, 1);
inline constexpr OKU_Field OKU_ULVAR_SL_CTL_GMII_EN = OKU_field(5, 5);
inline constexpr OKU_Field OKU_ULVAR_SL_CTL_GIG = OKU_field(7, 7);
inline constexpr OKU_Field OKU_ULVAR_SL_CTL_TX_SHORT_GAP = OKU_field(10, 10);
inline constexpr OKU_Field OKU_ULVAR_SL_CTL_CMD_IDLE = OKU_field(11, 11);
inline constexpr OKU_Field OKU_ULVAR_SL_CTL_CASTAGNOLI = OKU_field(12, 12);
inline constexpr OKU_Field OKU_ULVAR_SL_CTL_XGMII_EN = OKU_field(13, 13);
inline constexpr OKU_Field OKU_ULVAR_SL_CTL_IFCTL_A = OKU_field(15, 15);   // 100 Mbit/s on RMII
inline constexpr OKU_Field OKU_ULVAR_SL_CTL_IFCTL_B = OKU_field(16, 16);
inline constexpr OKU_Field OKU_ULVAR_SL_CTL_EXT_EN = OKU_field(18, 18);    // in-band speed and duplex
inline constexpr OKU_Field OKU_ULVAR_SL_CTL_TX_SHORT_GAP_LIM = OKU_field(21, 21);
inline constexpr OKU_Field OKU_ULVAR_SL_CTL_EXT_EN_XGIG = OKU_field(25, 25);
// The link bits a disable clears: full duplex, GMII, gigabit, XGMII and the two interface bits.
inline constexpr uint32_t OKU_ULVAR_SL_CTL_LINK_BITS = OKU_ULVAR_SL_CTL_FULL_DUPLEX.mask |
                                                       OKU_ULVAR_SL_CTL_GMII_EN.mask | OKU_ULVAR_SL_CTL_GIG.mask |
                                                       OKU_ULVAR_SL_CTL_XGMII_EN.mask |
                                                       OKU_ULVAR_SL_CTL_IFCTL_A.mask | OKU_ULVAR_SL_CTL_IFCTL_B.mask;
// MAC status bits.
inline constexpr OKU_Field OKU_ULVAR_SL_STS_TX_FLOW_ACT = OKU_field(0, 0);
inline constexpr OKU_Field OKU_ULVAR_SL_STS_RX_FLOW_ACT = OKU_field(1, 1);
inline constexpr OKU_Field OKU_ULVAR_SL_STS_EXT_FULLDUPLEX = OKU_field(3, 3);
inline constexpr OKU_Field OKU_ULVAR_SL_STS_EXT_GIG = OKU_field(4, 4);
inline constexpr OKU_Field OKU_ULVAR_SL_STS_EXT_TX_FLOW_EN = OKU_field(5, 5);
inline constexpr OKU_Field OKU_ULVAR_SL_STS_EXT_RX_FLOW_EN = OKU_field(6, 6);
inline constexpr OKU_Field OKU_ULVAR_SL_STS_RX_PFC_FLOW_ACT = OKU_field(15, 8);
inline constexpr OKU_Field OKU_ULVAR_SL_STS_TX_PFC_FLOW_ACT = OKU_field(23, 16);
inline constexpr OKU_Field OKU_ULVAR_SL_STS_TORF_PRI = OKU_field(26, 24);
inline constexpr OKU_Field OKU_ULVAR_SL_STS_TORF = OKU_field(27, 27);
inline constexpr OKU_Field OKU_ULVAR_SL_STS_MAC_TX_IDLE = OKU_field(28, 28);
inline constexpr OKU_Field OKU_ULVAR_SL_STS_PREEMPT_IDLE = OKU_field(29, 29);
inline constexpr OKU_Field OKU_ULVAR_SL_STS_EXPRESS_IDLE = OKU_field(30, 30);
inline constexpr OKU_Field OKU_ULVAR_SL_STS_IDLE = OKU_field(31, 31);
inline constexpr OKU_Field OKU_ULVAR_SL_SOFT_RESET = OKU_field(0, 0);
inline constexpr OKU_Field OKU_ULVAR_SL_FIFO_TX_PRI_ACTIVE = OKU_field(7, 0);
inline constexpr OKU_Field OKU_ULVAR_SL_FIFO_TX_EXPRESS_ALLOW = OKU_field(15, 8);
inline constexpr OKU_Field OKU_ULVAR_SL_FIFO_EST_CNT_ERR = OKU_field(16, 16);
inline constexpr OKU_Field OKU_ULVAR_SL_FIFO_EST_ADD_ERR = OKU_field(17, 17);
inline constexpr OKU_Field OKU_ULVAR_SL_FIFO_EST_BUF_ACT = OKU_field(18, 18);
// Route window.
inline constexpr OKU_Field OKU_ULVAR_SL_ROUTE_POINTER = OKU_field(2, 0);
inline constexpr OKU_Field OKU_ULVAR_SL_ROUTE_VID = OKU_field(11, 0);
inline constexpr OKU_Field OKU_ULVAR_SL_ROUTE_REPLACE_VID = OKU_field(12, 12);
inline constexpr OKU_Field OKU_ULVAR_SL_ROUTE_REPLACE_DASA = OKU_field(13, 13);
inline constexpr OKU_Field OKU_ULVAR_SL_ROUTE_FORCE_UNTAG = OKU_field(14, 14);
inline constexpr OKU_Field OKU_ULVAR_SL_ROUTE_DEC_TTL = OKU_field(15, 15);

// Byte lane k (0..3) of a register.
constexpr OKU_Field OKU_ULVAR_SL_lane(uint32_t k)
{
    return OKU_field(8 * k + 7, 8 * k);
}
// Register (A, B or C, as an offset) and lane of route byte b: 0..5 the destination, 6..11 the
// source MAC address, in wire order.
constexpr uint32_t OKU_ULVAR_SL_routeByteReg(uint32_t b)
{
    return OKU_ULVAR_SL_INTERVLAN_A + 4 * (b / 4);
}
constexpr OKU_Field OKU_ULVAR_SL_routeByteLane(uint32_t b)
{
    return OKU_ULVAR_SL_lane(b % 4);
}

typedef struct OKU_ULVAR_SL_MACSTATUS {
    uint32_t txFlowActive;
    uint32_t rxFlowActive;
    uint32_t extFullDuplexEnabled;
    uint32_t extGigabitEnabled;
    uint32_t extRxFlowEnabled;
    uint32_t extTxFlowEnabled;
    uint32_t rxPfcFlowAct;
    uint32_t txPfcFlowAct;
    uint32_t torfPri;
    uint32_t torf;
    uint32_t macTxIdle;
    uint32_t expressMacIdle;
    uint32_t preemptMacIdle;
    uint32_t idle;
} OKU_ULVAR_SL_MACSTATUS;

typedef struct OKU_ULVAR_SL_FIFOSTATUS {
    uint32_t estBufAct;
    uint32_t estAddErr;
    uint32_t estCntErr;
    uint32_t txExpressMacAllow;
    uint32_t txPriActive;
} OKU_ULVAR_SL_FIFOSTATUS;

typedef struct OKU_ANVL_INTERVLANCFG {
    uint8_t dstMacAddress[6];
    uint8_t srcMacAddress[6];
    uint32_t decrementTtl;
    uint32_t destForceUntaggedEgress;
    uint32_t replaceDaSa;
    uint32_t replaceVid;
    uint32_t vid;
} OKU_ANVL_INTERVLANCFG;

// Offset of a sliver register of MAC port `portNum` in the switch core block.
constexpr uint32_t OKU_ULVAR_SL_reg(uint32_t portNum, uint32_t reg)
{
    return OKU_ANVL_ENETPORT_BASE + OKU_ANVL_ENETPORT_STRIDE * portNum + reg;
}

uint32_t OKU_ULVAR_SL_getMacControlReg(const OKU_Xge_anvlRegs* regs, uint32_t portNum);
void OKU_ULVAR_SL_setMacControlReg(OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t macControlRegVal);
void OKU_ULVAR_SL_enableLoopback(OKU_Xge_anvlRegs* regs, uint32_t portNum);
void OKU_ULVAR_SL_disableLoopback(OKU_Xge_anvlRegs* regs, uint32_t portNum);
void OKU_ULVAR_SL_enableTxShortGap(OKU_Xge_anvlRegs* regs, uint32_t portNum);
void OKU_ULVAR_SL_disableTxShortGap(OKU_Xge_anvlRegs* regs, uint32_t portNum);
uint32_t OKU_ULVAR_SL_isTxShortGapEnabled(const OKU_Xge_anvlRegs* regs, uint32_t portNum);
void OKU_ULVAR_SL_enableTxShortGapLimit(OKU_Xge_anvlRegs* regs, uint32_t portNum);
void OKU_ULVAR_SL_disableTxShortGapLimit(OKU_Xge_anvlRegs* regs, uint32_t portNum);
uint32_t OKU_ULVAR_SL_isTxShortGapLimitEnabled(const OKU_Xge_anvlRegs* regs, uint32_t portNum);
void OKU_ULVAR_SL_enableCastagnoliCRC(OKU_Xge_anvlRegs* regs, uint32_t portNum);
void OKU_ULVAR_SL_disableCastagnoliCRC(OKU_Xge_anvlRegs* regs, uint32_t portNum);
void OKU_ULVAR_SL_enableIdleMode(OKU_Xge_anvlRegs* regs, uint32_t portNum);
uint32_t OKU_ULVAR_SL_isGMIIEnabled(const OKU_Xge_anvlRegs* regs, uint32_t portNum);
uint32_t OKU_ULVAR_SL_isExtControlEnabled(const OKU_Xge_anvlRegs* regs, uint32_t portNum);
void OKU_ULVAR_SL_getMacStatusReg(const OKU_Xge_anvlRegs* regs, uint32_t portNum, OKU_ULVAR_SL_MACSTATUS* status);
void OKU_ULVAR_SL_resetMac(OKU_Xge_anvlRegs* regs, uint32_t portNum);
uint32_t OKU_ULVAR_SL_isMACResetDone(const OKU_Xge_anvlRegs* regs, uint32_t portNum);
void OKU_ULVAR_SL_setRxMaxLen(OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t rxMaxLen);
uint32_t OKU_ULVAR_SL_getRxMaxLen(const OKU_Xge_anvlRegs* regs, uint32_t portNum);
void OKU_ULVAR_SL_getFifoStatus(const OKU_Xge_anvlRegs* regs, uint32_t portNum, OKU_ULVAR_SL_FIFOSTATUS* status);
void OKU_ULVAR_SL_setInterVLANCfg(OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t routeIndex,
                                  const OKU_ANVL_INTERVLANCFG* cfg);
void OKU_ULVAR_SL_getInterVLANCfg(OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t routeIndex,
                                  OKU_ANVL_INTERVLANCFG* cfg);
