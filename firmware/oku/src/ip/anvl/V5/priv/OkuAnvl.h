// Switch core register layer: global registers, the host port (switch port 0), the per-port
// registers of MAC ports 1..8 and the per-port statistics blocks. The MAC-sliver registers of
// a MAC port's window have their own layer (OkuAnvlSliver.h).
//
// No state, no lock, no status: each function is one register access or a read-modify-write of
// named fields (the value masked to the field), not atomic against another writer (callers
// hold the driver mutex). `portNum` is the switch port (0 host, n + 1 for MAC port n);
// `portNo` is the MAC port index 0..7. Callers validate port numbers.
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

// The switch core's register block; a pointer to it is the block's base address.
typedef struct OKU_Xge_anvlRegs OKU_Xge_anvlRegs;

enum : uint32_t {
    OKU_ANVL_ID_VER = 0x000,
    OKU_ANVL_CONTROL_REG = 0x004,
    OKU_ANVL_STAT_PORT_EN = 0x014,
    OKU_ANVL_PTYPE_REG = 0x018,
    OKU_ANVL_THRU_RATE = 0x020,
    OKU_ANVL_GAP_THRESH = 0x024,
    OKU_ANVL_TX_START_WDS = 0x028,
    OKU_ANVL_VLAN_LTYPE = 0x050,
    OKU_ANVL_TX_PRI0_MAXLEN = 0x100,   // + 4 per priority
    OKU_ANVL_P0_BASE = 0x1000,         // host port registers, laid out as a MAC port's window
    OKU_ANVL_ENETPORT_BASE = 0x2000,   // + 0x1000 per MAC port
    OKU_ANVL_ENETPORT_STRIDE = 0x1000,
    OKU_ANVL_STATS_BASE = 0x1A000,     // + 0x200 per switch port
    OKU_ANVL_STATS_STRIDE = 0x200,
    OKU_ANVL_CORE_BYTES = 0x1C000,
    // Within the host port's and each MAC port's window.
    OKU_ANVL_PN_CONTROL = 0x004,
    OKU_ANVL_P0_FLOW_ID_OFFSET = 0x008,
    OKU_ANVL_PN_MAX_BLKS = 0x008,
    OKU_ANVL_PN_BLK_CNT = 0x010,
    OKU_ANVL_PN_PORT_VLAN = 0x014,
    OKU_ANVL_PN_TX_PRI_MAP = 0x018,
    OKU_ANVL_PN_PRI_CTL = 0x01C,
    OKU_ANVL_PN_RX_PRI_MAP = 0x020,
    OKU_ANVL_PN_RX_MAXLEN = 0x024,
    OKU_ANVL_PN_FIFO_STATUS = 0x050,
    OKU_ANVL_PN_RX_DSCP_MAP = 0x120,   // + 4 per group of eight DSCP values
    OKU_ANVL_PN_PRI_CIR = 0x140,       // + 4 per priority
    OKU_ANVL_PN_PRI_EIR = 0x160,       // + 4 per priority
    // A MAC port's time-sync event configuration.
    OKU_ANVL_PN_TS_CTL = 0x310,
    OKU_ANVL_PN_TS_SEQ_LTYPE = 0x314,
    OKU_ANVL_PN_TS_VLAN_LTYPE = 0x318,
    OKU_ANVL_PN_TS_CTL_LTYPE2 = 0x31C,
    OKU_ANVL_PN_TS_CTL2 = 0x320,
    OKU_ANVL_NUM_PORTS = 9,
    OKU_ANVL_NUM_MAC_PORTS = 8,
    OKU_ANVL_NUM_PRIORITIES = 8,
    OKU_ANVL_NUM_DSCP = 64,
    OKU_ANVL_NUM_STATS = 128,
};

inline constexpr OKU_Field OKU_ANVL_VER_MINOR = OKU_field(5, 0);
inline constexpr OKU_Field OKU_ANVL_VER_MAJOR = OKU_field(10, 8);
inline constexpr OKU_Field OKU_ANVL_VER_RTL = OKU_field(15, 11);
inline constexpr OKU_Field OKU_ANVL_VER_ID = OKU_field(31, 16);
inline constexpr OKU_Field OKU_ANVL_CONTROL_VLAN_TYPE = OKU_field(0, 0);
inline constexpr OKU_Field OKU_ANVL_CONTROL_VLAN_AWARE = OKU_field(1, 1);
inline constexpr OKU_Field OKU_ANVL_CONTROL_P0_ENABLE = OKU_field(2, 2);
inline constexpr uint32_t OKU_ANVL_CONTROL_PASS_PRI_TAG_LO = 3;   // + switch port
inline constexpr OKU_Field OKU_ANVL_CONTROL_P0_TX_CASTAGNOLI = OKU_field(12, 12);
inline constexpr OKU_Field OKU_ANVL_CONTROL_P0_TX_CRC_REMOVE = OKU_field(13, 13);
inline constexpr OKU_Field OKU_ANVL_CONTROL_P0_RX_PAD = OKU_field(14, 14);
inline constexpr OKU_Field OKU_ANVL_CONTROL_P0_RX_PASS_CRC_ERR = OKU_field(15, 15);
inline constexpr OKU_Field OKU_ANVL_CONTROL_EEE_ENABLE = OKU_field(16, 16);
inline constexpr OKU_Field OKU_ANVL_PTYPE_ESC_PRI_LOAD = OKU_field(4, 0);
inline constexpr OKU_Field OKU_ANVL_GAP_THRESH_BLKS = OKU_field(4, 0);
inline constexpr uint32_t OKU_ANVL_PTYPE_ESCALATE_LO = 8;   // + switch port
inline constexpr OKU_Field OKU_ANVL_THRU_RATE_VOSK_RX = OKU_field(3, 0);
inline constexpr OKU_Field OKU_ANVL_THRU_RATE_ENET_RX = OKU_field(15, 12);
inline constexpr OKU_Field OKU_ANVL_TX_START_WDS_COUNT = OKU_field(10, 0);
inline constexpr OKU_Field OKU_ANVL_VLAN_LTYPE_INNER = OKU_field(15, 0);
inline constexpr OKU_Field OKU_ANVL_VLAN_LTYPE_OUTER = OKU_field(31, 16);
inline constexpr OKU_Field OKU_ANVL_MAXLEN = OKU_field(13, 0);   // transmit and receive lengths
inline constexpr OKU_Field OKU_ANVL_P0_RX_CHKSUM_EN = OKU_field(0, 0);
inline constexpr OKU_Field OKU_ANVL_PN_DSCP_IPV4_EN = OKU_field(1, 1);
inline constexpr OKU_Field OKU_ANVL_PN_DSCP_IPV6_EN = OKU_field(2, 2);
inline constexpr OKU_Field OKU_ANVL_PN_TX_LPI_CLKSTOP_EN = OKU_field(12, 12);
inline constexpr OKU_Field OKU_ANVL_P0_TX_ECC_ERR_EN = OKU_field(14, 14);
inline constexpr OKU_Field OKU_ANVL_P0_RX_ECC_ERR_EN = OKU_field(15, 15);
inline constexpr OKU_Field OKU_ANVL_P0_RX_REMAP_VLAN = OKU_field(16, 16);
inline constexpr OKU_Field OKU_ANVL_P0_RX_REMAP_DSCP_IPV4 = OKU_field(17, 17);
inline constexpr OKU_Field OKU_ANVL_P0_RX_REMAP_DSCP_IPV6 = OKU_field(18, 18);
inline constexpr OKU_Field OKU_ANVL_P0_FLOW_ID = OKU_field(13, 0);
inline constexpr OKU_Field OKU_ANVL_BLK_CNT_RX_E = OKU_field(5, 0);
inline constexpr OKU_Field OKU_ANVL_BLK_CNT_TX = OKU_field(12, 8);
inline constexpr OKU_Field OKU_ANVL_BLK_CNT_RX_P = OKU_field(21, 16);
inline constexpr OKU_Field OKU_ANVL_MAX_BLKS_RX = OKU_field(7, 0);
inline constexpr OKU_Field OKU_ANVL_MAX_BLKS_TX = OKU_field(15, 8);
inline constexpr OKU_Field OKU_ANVL_PORT_VLAN_VID = OKU_field(11, 0);
inline constexpr OKU_Field OKU_ANVL_PORT_VLAN_CFI = OKU_field(12, 12);
inline constexpr OKU_Field OKU_ANVL_PORT_VLAN_PRI = OKU_field(15, 13);
inline constexpr OKU_Field OKU_ANVL_PRI_CTL_TX_HOST_BLKS_REM = OKU_field(15, 12);
inline constexpr OKU_Field OKU_ANVL_FIFO_TX_PRI_ACTIVE = OKU_field(7, 0);
inline constexpr OKU_Field OKU_ANVL_RATE = OKU_field(27, 0);   // CIR and EIR counts
// PN_TS_CTL: the enables in bits 0..11, the message types that make events in 16..31.
inline constexpr OKU_Field OKU_ANVL_TS_RX_ANNEX_F_EN = OKU_field(0, 0);
inline constexpr OKU_Field OKU_ANVL_TS_RX_VLAN_LTYPE1_EN = OKU_field(1, 1);
inline constexpr OKU_Field OKU_ANVL_TS_RX_VLAN_LTYPE2_EN = OKU_field(2, 2);
inline constexpr OKU_Field OKU_ANVL_TS_RX_ANNEX_D_EN = OKU_field(3, 3);
inline constexpr OKU_Field OKU_ANVL_TS_TX_ANNEX_F_EN = OKU_field(4, 4);
inline constexpr OKU_Field OKU_ANVL_TS_TX_VLAN_LTYPE1_EN = OKU_field(5, 5);
inline constexpr OKU_Field OKU_ANVL_TS_TX_VLAN_LTYPE2_EN = OKU_field(6, 6);
inline constexpr OKU_Field OKU_ANVL_TS_TX_ANNEX_D_EN = OKU_field(7, 7);
inline constexpr OKU_Field OKU_ANVL_TS_LTYPE2_EN = OKU_field(8, 8);
inline constexpr OKU_Field OKU_ANVL_TS_RX_ANNEX_E_EN = OKU_field(9, 9);
inline constexpr OKU_Field OKU_ANVL_TS_TX_ANNEX_E_EN = OKU_field(10, 10);
inline constexpr OKU_Field OKU_ANVL_TS_TX_HOST_TS_EN = OKU_field(11, 11);
inline constexpr OKU_Field OKU_ANVL_TS_MSG_TYPE_EN = OKU_field(31, 16);
// PN_TS_SEQ_LTYPE, PN_TS_VLAN_LTYPE, PN_TS_CTL_LTYPE2 and PN_TS_CTL2.
inline constexpr OKU_Field OKU_ANVL_TS_LTYPE1 = OKU_field(15, 0);
inline constexpr OKU_Field OKU_ANVL_TS_SEQ_ID_OFFSET = OKU_field(21, 16);
inline constexpr OKU_Field OKU_ANVL_TS_VLAN_LTYPE1 = OKU_field(15, 0);
inline constexpr OKU_Field OKU_ANVL_TS_VLAN_LTYPE2 = OKU_field(31, 16);
inline constexpr OKU_Field OKU_ANVL_TS_LTYPE2 = OKU_field(15, 0);
inline constexpr OKU_Field OKU_ANVL_TS_107_EN = OKU_field(16, 16);
inline constexpr OKU_Field OKU_ANVL_TS_129_EN = OKU_field(17, 17);
inline constexpr OKU_Field OKU_ANVL_TS_130_EN = OKU_field(18, 18);
inline constexpr OKU_Field OKU_ANVL_TS_131_EN = OKU_field(19, 19);
inline constexpr OKU_Field OKU_ANVL_TS_132_EN = OKU_field(20, 20);
inline constexpr OKU_Field OKU_ANVL_TS_319_EN = OKU_field(21, 21);
inline constexpr OKU_Field OKU_ANVL_TS_320_EN = OKU_field(22, 22);
inline constexpr OKU_Field OKU_ANVL_TS_TTL_NONZERO_EN = OKU_field(23, 23);
inline constexpr OKU_Field OKU_ANVL_TS_UNI_EN = OKU_field(24, 24);
inline constexpr OKU_Field OKU_ANVL_TS_MCAST_TYPE_EN = OKU_field(15, 0);
inline constexpr OKU_Field OKU_ANVL_TS_DOMAIN_OFFSET = OKU_field(21, 16);

// Entry k of a priority map or of a DSCP map register: bits 4k..4k + 2.
constexpr OKU_Field OKU_ANVL_mapEntry(uint32_t k)
{
    return OKU_field(4 * k + 2, 4 * k);
}
constexpr OKU_Field OKU_ANVL_bit(uint32_t bit)
{
    return OKU_field(bit, bit);
}

typedef struct OKU_ANVL_VERSION {
    uint32_t minorVer;
    uint32_t majorVer;
    uint32_t rtlVer;
    uint32_t id;
} OKU_ANVL_VERSION;

typedef struct OKU_ANVL_CONTROL {
    uint32_t fifoLb;
    uint32_t vlanAware;
    uint32_t p0Enable;
    uint32_t p0PassPriTag;
    uint32_t p1PassPriTag;
    uint32_t p2PassPriTag;
    uint32_t p3PassPriTag;
    uint32_t p4PassPriTag;
    uint32_t p5PassPriTag;
    uint32_t p6PassPriTag;
    uint32_t p7PassPriTag;
    uint32_t p8PassPriTag;
    uint32_t p0TxCrcRemove;
    uint32_t p0RxPad;
    uint32_t p0RxPassCrcErr;
    uint32_t eeeEnable;
} OKU_ANVL_CONTROL;

typedef struct OKU_ANVL_PTYPE {
    uint32_t portPriorityTypeEscalateEnable[OKU_ANVL_NUM_PORTS];   // switch ports 0..8
    uint32_t escPriLoadVal;
} OKU_ANVL_PTYPE;

typedef struct OKU_ANVL_PORTSTAT {
    uint32_t statEnable[OKU_ANVL_NUM_PORTS];   // p0StatEnable..p8StatEnable
} OKU_ANVL_PORTSTAT;

typedef struct OKU_ANVL_THRURATE {
    uint32_t enetRxThruRate;
    uint32_t voskRxThruRate;
} OKU_ANVL_THRURATE;

typedef struct OKU_ANVL_VOSK_P0_CONTROL {
    uint32_t p0RxRemapDscpIpv6;
    uint32_t p0RxRemapDscpIpv4;
    uint32_t p0RxRemapVlan;
    uint32_t p0RxEccErrEn;
    uint32_t p0TxEccErrEn;
    uint32_t p0DscpIpv6En;
    uint32_t p0DscpIpv4En;
    uint32_t p0RxChksumEn;
} OKU_ANVL_VOSK_P0_CONTROL;

typedef struct OKU_ANVL_VOSK_P0_FIFOSTATUS {
    uint32_t p0TxPriActive[OKU_ANVL_NUM_PRIORITIES];   // p0TxPriActivePri0..7
} OKU_ANVL_VOSK_P0_FIFOSTATUS;

typedef struct OKU_ANVL_PORT_CONTROL {
    uint32_t txLpiClkstopEnable;
    uint32_t dscpIpv6Enable;
    uint32_t dscpIpv4Enable;
} OKU_ANVL_PORT_CONTROL;

// A MAC port's time-sync event configuration, one field per setting.
typedef struct OKU_ANVL_TSCONFIG {
    uint32_t tsRxAnnexDEnable;
    uint32_t tsRxAnnexEEnable;
    uint32_t tsRxAnnexFEnable;
    uint32_t tsRxVlanLType1Enable;
    uint32_t tsRxVlanLType2Enable;
    uint32_t tsTxAnnexDEnable;
    uint32_t tsTxAnnexEEnable;
    uint32_t tsTxAnnexFEnable;
    uint32_t tsTxVlanLType1Enable;
    uint32_t tsTxVlanLType2Enable;
    uint32_t tsTxHostEnable;
    uint32_t tsLType2Enable;
    uint32_t tsMsgTypeEnable;
    uint32_t tsUniEnable;
    uint32_t ts107Enable;
    uint32_t ts129Enable;
    uint32_t ts130Enable;
    uint32_t ts131Enable;
    uint32_t ts132Enable;
    uint32_t ts319Enable;
    uint32_t ts320Enable;
    uint32_t tsMcastTypeEnable;
    uint32_t tsTTLNonzeroEnable;
    uint32_t tsLType1;
    uint32_t tsLType2;
    uint32_t tsVlanLType1;
    uint32_t tsVlanLType2;
    uint32_t tsSeqIdOffset;
    uint32_t tsDomainOffset;
} OKU_ANVL_TSCONFIG;

// One port's 128 counters, word w at byte offset 4w of its statistics block.
typedef struct OKU_ANVL_STATS {
    uint32_t val[OKU_ANVL_NUM_STATS];
} OKU_ANVL_STATS;
static_assert(sizeof(OKU_ANVL_STATS) == OKU_ANVL_STATS_STRIDE, "one statistics block per port");

// Counter words the models and the tests name.
enum : uint32_t {
    OKU_ANVL_STAT_RX_GOOD_FRAMES = 0,
    OKU_ANVL_STAT_RX_BCAST_FRAMES = 1,
    OKU_ANVL_STAT_RX_MCAST_FRAMES = 2,
    OKU_ANVL_STAT_RX_OVERSIZED = 6,
    OKU_ANVL_STAT_RX_OCTETS = 12,
    OKU_ANVL_STAT_TX_GOOD_FRAMES = 13,
    OKU_ANVL_STAT_TX_BCAST_FRAMES = 14,
    OKU_ANVL_STAT_TX_MCAST_FRAMES = 15,
    OKU_ANVL_STAT_TX_OCTETS = 25,
    OKU_ANVL_STAT_FRAME64 = 26,   // then 65..127, 128..255, 256..511, 512..1023, 1024 and up
    OKU_ANVL_STAT_NET_OCTETS = 32,
};

typedef enum Anvl_VlanSwitch {
    ANVL_VLAN_SWITCH_CUSTOMER = 0,
    ANVL_VLAN_SWITCH_SERVICE = 1,
} Anvl_VlanSwitch;

// Address of a register of the block.
inline uint32_t OKU_anvlAddr(const OKU_Xge_anvlRegs* regs, uint32_t offset)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(regs)) + offset;
}
// Offset of a register of switch port `portNum`'s window (0: the host port's).
constexpr uint32_t OKU_anvlPortReg(uint32_t portNum, uint32_t reg)
{
    return (portNum == 0 ? uint32_t{OKU_ANVL_P0_BASE}
                         : OKU_ANVL_ENETPORT_BASE + OKU_ANVL_ENETPORT_STRIDE * (portNum - 1)) +
           reg;
}
uint32_t OKU_anvlRead(const OKU_Xge_anvlRegs* regs, uint32_t offset);
void OKU_anvlWrite(OKU_Xge_anvlRegs* regs, uint32_t offset, uint32_t value);
uint32_t OKU_anvlField(const OKU_Xge_anvlRegs* regs, uint32_t offset, OKU_Field f);
void OKU_anvlRmw(OKU_Xge_anvlRegs* regs, uint32_t offset, OKU_Field f, uint32_t value);

// Global registers.
void OKU_ANVL_getAnvlVersionInfo(const OKU_Xge_anvlRegs* regs, OKU_ANVL_VERSION* ver);
void OKU_ANVL_getAnvlControlReg(const OKU_Xge_anvlRegs* regs, OKU_ANVL_CONTROL* ctl);
void OKU_ANVL_setAnvlControlReg(OKU_Xge_anvlRegs* regs, const OKU_ANVL_CONTROL* ctl);
void OKU_ANVL_enableVlanAware(OKU_Xge_anvlRegs* regs);
void OKU_ANVL_disableVlanAware(OKU_Xge_anvlRegs* regs);
uint32_t OKU_ANVL_isVlanAwareEnabled(const OKU_Xge_anvlRegs* regs);
void OKU_ANVL_enablePort0(OKU_Xge_anvlRegs* regs);
void OKU_ANVL_disablePort0(OKU_Xge_anvlRegs* regs);
void OKU_ANVL_enablePortPassPriTag(OKU_Xge_anvlRegs* regs, uint32_t portNum);
void OKU_ANVL_disablePortPassPriTag(OKU_Xge_anvlRegs* regs, uint32_t portNum);
void OKU_ANVL_enableP0TxCastagnoliCRC(OKU_Xge_anvlRegs* regs);
void OKU_ANVL_disableP0TxCastagnoliCRC(OKU_Xge_anvlRegs* regs);
void OKU_ANVL_setVlanType(OKU_Xge_anvlRegs* regs, uint32_t vlanType);
void OKU_ANVL_getPTypeReg(const OKU_Xge_anvlRegs* regs, OKU_ANVL_PTYPE* ptype);
void OKU_ANVL_setPTypeReg(OKU_Xge_anvlRegs* regs, const OKU_ANVL_PTYPE* ptype);
void OKU_ANVL_setPortStatsEnableReg(OKU_Xge_anvlRegs* regs, const OKU_ANVL_PORTSTAT* stat);
void OKU_ANVL_getThruRateReg(const OKU_Xge_anvlRegs* regs, OKU_ANVL_THRURATE* rate);
uint32_t OKU_ANVL_getTxStartWords(const OKU_Xge_anvlRegs* regs);
// The short-gap trigger threshold in transmit FIFO blocks (GAP_THRESH bits 4..0).
void OKU_ANVL_setGapThreshold(OKU_Xge_anvlRegs* regs, uint32_t blocks);
uint32_t OKU_ANVL_getGapThreshold(const OKU_Xge_anvlRegs* regs);
void OKU_ANVL_setVlanLTypeReg(OKU_Xge_anvlRegs* regs, uint32_t pVlanLtypeInner, uint32_t pVlanLtypeOuter);
void OKU_ANVL_setTxMaxLenPerPriority(OKU_Xge_anvlRegs* regs, uint32_t priority, uint32_t maxLen);
uint32_t OKU_ANVL_getTxMaxLenPerPriority(const OKU_Xge_anvlRegs* regs, uint32_t priority);

// Host port.
void OKU_ANVL_getVoskP0Control(const OKU_Xge_anvlRegs* regs, OKU_ANVL_VOSK_P0_CONTROL* ctl);
void OKU_ANVL_setVoskP0Control(OKU_Xge_anvlRegs* regs, const OKU_ANVL_VOSK_P0_CONTROL* ctl);
void OKU_ANVL_setPort0FlowIdOffset(OKU_Xge_anvlRegs* regs, uint32_t flowIdOffset);
uint32_t OKU_ANVL_getPort0FlowIdOffset(const OKU_Xge_anvlRegs* regs);
void OKU_ANVL_setPort0RxMaxLen(OKU_Xge_anvlRegs* regs, uint32_t rxMaxLen);
uint32_t OKU_ANVL_getPort0RxMaxLen(const OKU_Xge_anvlRegs* regs);
void OKU_ANVL_setPort0VlanReg(OKU_Xge_anvlRegs* regs, uint32_t portVID, uint32_t portCFI, uint32_t portPRI);
void OKU_ANVL_getP0FifoStatus(const OKU_Xge_anvlRegs* regs, OKU_ANVL_VOSK_P0_FIFOSTATUS* status);
void OKU_ANVL_setVoskPriCirEir(OKU_Xge_anvlRegs* regs, uint32_t pri, uint32_t cir, uint32_t eir);
void OKU_ANVL_getVoskPriCirEir(const OKU_Xge_anvlRegs* regs, uint32_t pri, uint32_t* cir, uint32_t* eir);

// Per switch port.
void OKU_ANVL_setPortControlReg(OKU_Xge_anvlRegs* regs, uint32_t portNum, const OKU_ANVL_PORT_CONTROL* ctl);
void OKU_ANVL_getPortControlReg(const OKU_Xge_anvlRegs* regs, uint32_t portNum, OKU_ANVL_PORT_CONTROL* ctl);
void OKU_ANVL_setPortVlanReg(OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t portVID, uint32_t portCFI,
                             uint32_t portPRI);
void OKU_ANVL_setPortTxPriMapReg(OKU_Xge_anvlRegs* regs, uint32_t portNum, const uint32_t map[8]);
void OKU_ANVL_getPortTxPriMapReg(const OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t map[8]);
void OKU_ANVL_setPortRxPriMapReg(OKU_Xge_anvlRegs* regs, uint32_t portNum, const uint32_t map[8]);
void OKU_ANVL_getPortRxPriMapReg(const OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t map[8]);
void OKU_ANVL_setPortRxDscpMap(OKU_Xge_anvlRegs* regs, uint32_t portNum, const uint32_t map[64]);
void OKU_ANVL_getPortRxDscpMap(const OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t map[64]);
void OKU_ANVL_getPortBlockCountReg(const OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t* pRxBlkCnt_e,
                                   uint32_t* pRxBlkCnt_p, uint32_t* pTxBlkCnt);
void OKU_ANVL_getPortMaxBlksReg(const OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t* pRxMaxBlks,
                                uint32_t* pTxMaxBlks);
// Reads each counter and writes the value back, which subtracts it: the counts since the
// previous read, with what arrived in between left in the counter.
void OKU_ANVL_getPortStats(OKU_Xge_anvlRegs* regs, uint32_t portNum, OKU_ANVL_STATS* stats);

// The five time-sync registers of switch port portNum (MAC port n is n + 1), each written
// whole; the host port and ports past 8 have none and are left alone.
void OKU_ANVL_setPortTimeSyncConfig(OKU_Xge_anvlRegs* regs, uint32_t portNum, const OKU_ANVL_TSCONFIG* cfg);
void OKU_ANVL_getPortTimeSyncConfig(const OKU_Xge_anvlRegs* regs, uint32_t portNum, OKU_ANVL_TSCONFIG* cfg);

// Per MAC port index.
void OKU_ANVL_setPriCirEir(OKU_Xge_anvlRegs* regs, uint32_t portNo, uint32_t pri, uint32_t cir, uint32_t eir);
void OKU_ANVL_getPriCirEir(const OKU_Xge_anvlRegs* regs, uint32_t portNo, uint32_t pri, uint32_t* cir,
                           uint32_t* eir);
void OKU_ANVL_setTxHostBlksRem(OKU_Xge_anvlRegs* regs, uint32_t portNo, uint32_t txBlksRem);
uint32_t OKU_ANVL_getTxHostBlksRem(const OKU_Xge_anvlRegs* regs, uint32_t portNo);
