// The MAC port module: one object per switch type and MAC port. Its open takes a port from any
// state to a configured port in one interface mode (link bits left to ENABLE); its commands
// (module 6) set the link bits from the link's speed and duplex, disable the port, report the
// link, idle states and FIFO statistics the MAC sees, switch the port's time-sync frame events
// on and off, and keep the port's four inter-VLAN egress routes.
//
// Task context, under the instance mutex (commands, the top level's open and close). The MAC
// idle/reset and SGMII waits are busy polls, each bounded by ANVL_MACPORT_MAX_POLLS reads.
// Routes are shared by flows: each used route keeps a count of its users, and a delete clears
// the slot only when the last user goes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlPort.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSliver.h"
#include "oku/src/ip/anvl/V5/priv/OkuSgmii.h"

inline constexpr uint32_t ANVL_MACPORT_MAGIC = 0x102E5D0Eu;
inline constexpr uint32_t ANVL_MACPORT_MAX_POLLS = 1000;
inline constexpr uint32_t ANVL_MACPORT_NUM_ROUTES = 4;

enum : int32_t {
    ANVL_ETIMEOUT = -4,   // a bounded wait for the hardware ran out
};

enum : uint32_t {
    ANVL_MACPORT_IOCTL_GET_STATUS = ANVL_IOCTL_MACPORT_BASE,
    ANVL_MACPORT_IOCTL_GET_FIFO_STATS,
    ANVL_MACPORT_IOCTL_GET_LINK_CONFIG,
    ANVL_MACPORT_IOCTL_IS_INBAND,
    ANVL_MACPORT_IOCTL_SET_TX_PRIORITY,
    ANVL_MACPORT_IOCTL_GET_TX_PRIORITY,
    ANVL_MACPORT_IOCTL_SET_RX_PRIORITY,
    ANVL_MACPORT_IOCTL_GET_RX_PRIORITY,
    ANVL_MACPORT_IOCTL_SET_RX_DSCP_PRIORITY,
    ANVL_MACPORT_IOCTL_GET_RX_DSCP_PRIORITY,
    ANVL_MACPORT_IOCTL_SET_TRAFFIC_SHAPING,
    ANVL_MACPORT_IOCTL_GET_TRAFFIC_SHAPING,
    ANVL_MACPORT_IOCTL_SET_TX_BLOCKS_REM,
    ANVL_MACPORT_IOCTL_GET_TX_BLOCKS_REM,
    ANVL_MACPORT_IOCTL_PRINT_REGS,
    ANVL_MACPORT_IOCTL_GET_RX_MTU,
    ANVL_MACPORT_IOCTL_ENABLE_ORLO_EVENT,
    ANVL_MACPORT_IOCTL_DISABLE_ORLO_EVENT,
    ANVL_MACPORT_IOCTL_ENABLE = ANVL_IOCTL_TYPE_PRIVATE | ANVL_IOCTL_MACPORT_BASE,
    ANVL_MACPORT_IOCTL_DISABLE,
    ANVL_MACPORT_IOCTL_SET_INTERVLAN_ROUTE,
    ANVL_MACPORT_IOCTL_SET_SPECIFIC_INTERVLAN_ROUTE,
    ANVL_MACPORT_IOCTL_GET_INTERVLAN_ROUTE,
    ANVL_MACPORT_IOCTL_DELETE_INTERVLAN_ROUTE,
    ANVL_MACPORT_IOCTL_GET_INTERVLAN_FREEROUTES,
    ANVL_MACPORT_IOCTL_FIND_INTERVLAN_ROUTE,
    ANVL_MACPORT_IOCTL_IS_INTERVLAN_ROUTE_FREE,
    ANVL_MACPORT_IOCTL_SET_SHORT_IPG,
    ANVL_MACPORT_IOCTL_GET_SHORT_IPG,
    ANVL_MACPORT_IOCTL_GET_SGMII_AN_LINK_STATUS,
};

typedef enum AnvlMac_SgmiiModeType : uint8_t {
    ANVL_MAC_SGMIIMODE_INVALID = 0,
    ANVL_MAC_SGMIIMODE_FIBER_WITH_PHY = 1,
    ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY = 2,
    ANVL_MAC_SGMIIMODE_SGMII_AUTONEG_MASTER = 3,
    ANVL_MAC_SGMIIMODE_SGMII_AUTONEG_SLAVE = 4,
    ANVL_MAC_SGMIIMODE_SGMII_FORCEDLINK = 5,
} AnvlMac_SgmiiModeType;

typedef struct AnvlMacPort_SgmiiConfig {
    AnvlMac_SgmiiModeType sgmiiMode;
} AnvlMacPort_SgmiiConfig;

typedef struct AnvlMacPort_Config {
    Anvl_Bool enableLoopback;
    Anvl_CrcType crcType;
    uint32_t rxMtu;
    Anvl_Bool passPriorityTaggedUnchanged;
    AnvlPort_VlanConfig vlanConfig;
    AnvlPort_TxPriorityType txPriorityType;
    AnvlMacPort_SgmiiConfig sgmiiConfig;
} AnvlMacPort_Config;

typedef uint8_t AnvlMacPort_InterVLANRouteId;
inline constexpr AnvlMacPort_InterVLANRouteId ANVL_MACPORT_INTERVLAN_ROUTEID_FIRST = 0;
inline constexpr AnvlMacPort_InterVLANRouteId ANVL_MACPORT_INTERVLAN_ROUTEID_LAST = 3;

typedef struct AnvlMacPort_InterVlanRoutingParams {
    uint8_t dstAddr[6];
    uint8_t srcAddr[6];
    uint32_t vlanId;
    Anvl_Bool replaceDASA;
    Anvl_Bool forceUntaggedEgress;
    Anvl_Bool decrementTTL;
} AnvlMacPort_InterVlanRoutingParams;
static_assert(sizeof(AnvlMacPort_InterVlanRoutingParams) == 20);

typedef struct AnvlMacPort_InterVlanFreeRouteInfo {
    uint32_t numFreeRoutes;
    AnvlMacPort_InterVLANRouteId freeRouteId[ANVL_MACPORT_NUM_ROUTES];
} AnvlMacPort_InterVlanFreeRouteInfo;
static_assert(sizeof(AnvlMacPort_InterVlanFreeRouteInfo) == 8);

typedef struct AnvlMacPort_SetSpecificInterVlanRouteInArgs {
    AnvlMacPort_InterVLANRouteId routeId;
    AnvlMacPort_InterVlanRoutingParams routeCfg;
} AnvlMacPort_SetSpecificInterVlanRouteInArgs;
static_assert(sizeof(AnvlMacPort_SetSpecificInterVlanRouteInArgs) == 24);

typedef struct AnvlMacPort_GenericInArgs {
    Anvl_MacPort portNum;
} AnvlMacPort_GenericInArgs;

typedef struct AnvlMacPort_SetTxPriorityInArgs {
    Anvl_MacPort portNum;
    AnvlPort_TxPriority txPriority;
} AnvlMacPort_SetTxPriorityInArgs;

typedef struct AnvlMacPort_SetRxPriorityInArgs {
    Anvl_MacPort portNum;
    AnvlPort_RxPriority rxPriority;
} AnvlMacPort_SetRxPriorityInArgs;

typedef struct AnvlMacPort_SetRxDscpPriorityInArgs {
    Anvl_MacPort portNum;
    AnvlPort_DscpPriority dscpPriority;
} AnvlMacPort_SetRxDscpPriorityInArgs;

typedef struct AnvlMacPort_SetTrafficShapingInArgs {
    Anvl_MacPort portNum;
    alignas(8) AnvlPort_TrafficShapingConfig trafficShapingConfig;
} AnvlMacPort_SetTrafficShapingInArgs;

typedef struct AnvlMacPort_SetTxBlocksRemInArgs {
    Anvl_MacPort portNum;
    uint32_t txBlocksRemaining;
} AnvlMacPort_SetTxBlocksRemInArgs;

static_assert(sizeof(AnvlMacPort_SetTxPriorityInArgs) == 36 && sizeof(AnvlMacPort_SetRxPriorityInArgs) == 36);
static_assert(sizeof(AnvlMacPort_SetRxDscpPriorityInArgs) == 264 && sizeof(AnvlMacPort_SetTrafficShapingInArgs) == 136);
static_assert(sizeof(AnvlMacPort_SetTxBlocksRemInArgs) == 8);
static_assert(ANVL_MACPORT_IOCTL_GET_RX_MTU == ANVL_IOCTL_MACPORT_BASE + 0x0F);
static_assert(ANVL_MACPORT_IOCTL_DISABLE_ORLO_EVENT == ANVL_IOCTL_MACPORT_BASE + 0x11);

// GET_STATUS: the MAC's idle states. A MAC port has no address of its own (the switch's
// addresses belong to the host port), so macAddr reads all zero.
typedef struct AnvlMacPort_PortStatus {
    bool portIdle;
    bool expressMacIdle;
    bool preemptMacIdle;
    bool macTxIdle;
    uint8_t macAddr[6];
} AnvlMacPort_PortStatus;
static_assert(sizeof(AnvlMacPort_PortStatus) == 10);

typedef struct AnvlMacPort_FifoStats {
    uint32_t rxThroughputRate;
    uint32_t txStartWords;
    uint32_t txMaxBlocks;
    uint32_t rxMaxBlocks;
    uint32_t txBlockCount;
    uint32_t rxExpressBlockCount;
    uint32_t rxPreemptBlockCount;
    bool txActiveFifo[ANVL_PORT_NUM_PRIORITIES];
} AnvlMacPort_FifoStats;
static_assert(sizeof(AnvlMacPort_FifoStats) == 36);

// The time-sync events of a port (ENABLE_ORLO_EVENT). Annex D, E and F are the IEEE 1588
// transports over UDP/IPv4, UDP/IPv6 and Ethernet.
typedef enum AnvlMacPort_VlanType : uint8_t {
    ANVL_MACPORT_VLAN_TYPE_NONE = 0,
    ANVL_MACPORT_VLAN_TYPE_SINGLE_TAG = 1,
    ANVL_MACPORT_VLAN_TYPE_STACKED_TAGS = 2,
} AnvlMacPort_VlanType;

typedef struct AnvlMacPort_IpTsConfig {
    Anvl_Bool enableTTLNonzero;
    Anvl_Bool enableUnicast;
    Anvl_Bool enableTsIp129;
    Anvl_Bool enableTsIp130;
    Anvl_Bool enableTsIp131;
    Anvl_Bool enableTsIp132;
    Anvl_Bool enableTsIp107;
    Anvl_Bool enableTsPort319;
    Anvl_Bool enableTsPort320;
} AnvlMacPort_IpTsConfig;

typedef struct AnvlMacPort_TsEventConfig {
    Anvl_Bool enableTxAnnexD;
    Anvl_Bool enableRxAnnexD;
    Anvl_Bool enableTxAnnexE;
    Anvl_Bool enableRxAnnexE;
    Anvl_Bool enableTxAnnexF;
    Anvl_Bool enableRxAnnexF;
    Anvl_Bool enableTxHostTs;
    AnvlMacPort_VlanType txVlanType;
    AnvlMacPort_VlanType rxVlanType;
    uint32_t vlanLType1;
    uint32_t vlanLType2;
    AnvlMacPort_IpTsConfig commonPortIpConfig;
    uint32_t mcastType;
    uint32_t messageType;
    Anvl_Bool enableLType2;
    uint32_t seqIdOffset;
    uint32_t domainOffset;
} AnvlMacPort_TsEventConfig;

typedef struct AnvlMacPort_EnableTsEventInArgs {
    Anvl_MacPort portNum;
    AnvlMacPort_TsEventConfig portCfg;
} AnvlMacPort_EnableTsEventInArgs;
static_assert(sizeof(AnvlMacPort_EnableTsEventInArgs) == 56);
static_assert(offsetof(AnvlMacPort_EnableTsEventInArgs, portCfg.vlanLType1) == 16);
static_assert(offsetof(AnvlMacPort_EnableTsEventInArgs, portCfg.mcastType) == 36);
static_assert(offsetof(AnvlMacPort_EnableTsEventInArgs, portCfg.domainOffset) == 52);

typedef struct AnvlMacPort_TxShortGapConfig {
    Anvl_Bool enableTxShortGap;
    Anvl_Bool enableTxShortGapLimit;
} AnvlMacPort_TxShortGapConfig;

typedef struct AnvlMacPort_PortTxShortGapConfig {
    Anvl_MacPort portNum;
    AnvlMacPort_TxShortGapConfig shortGapCfg;
} AnvlMacPort_PortTxShortGapConfig;
static_assert(sizeof(AnvlMacPort_PortTxShortGapConfig) == 3);

typedef struct AnvlMacPort_Obj {
    uint32_t magic;
    Anvl_Type anvlType;
    Anvl_MacPort portNum;
    OKU_Xge_anvlRegs* anvlRegs;
    OKU_HalvekRegs* sgmiiRegs;
    uint32_t routeUsers[ANVL_MACPORT_NUM_ROUTES];   // flows using each route; 0 for a free one
} AnvlMacPort_Obj;

AnvlMacPort_Handle AnvlMacPort_getMacPortObject(Anvl_Type anvlType, uint32_t portNum);
void Anvl_initMacPortParams(AnvlMacPort_Config* cfg);
// The port configured in one interface mode, or nullptr (the port not open).
AnvlMacPort_Handle AnvlMacPort_open(Anvl_Type anvlType, uint32_t portNum, const AnvlMacPort_Config* cfg,
                                    const AnvlMacPort_Interface* intf, const AnvlMacPort_LinkConfig* linkConfig);
void AnvlMacPort_close(AnvlMacPort_Handle hPort);
int32_t AnvlMacPort_ioctl(AnvlMacPort_Handle hPort, uint32_t cmd, const Anvl_IoctlPrms* prms);

// Idle handshake and soft reset; -4 when the MAC never reports idle or reset done.
int32_t AnvlMacPort_reset(AnvlMacPort_Handle hPort);
int32_t AnvlMacPort_disablePort(AnvlMacPort_Handle hPort);
int32_t AnvlMacPort_enablePort(AnvlMacPort_Handle hPort, const AnvlMacPort_LinkConfig* link);
void AnvlMacPort_getLinkConfig(AnvlMacPort_Handle hPort, AnvlMacPort_LinkConfig* link);
// 0 once negotiation completed, the PLL locked and the link is up; -1 negotiation error,
// -9 PLL not locked, -4 negotiation or link never came.
int32_t AnvlMacPort_checkSgmiiAutoNegStatus(AnvlMacPort_Handle hPort);

bool AnvlMacPort_isInterVLANSupported(Anvl_Type anvlType);
int32_t AnvlMacPort_validateInterVLANRouteId(AnvlMacPort_Handle hPort, uint32_t routeId);
uint32_t AnvlMacPort_mapInterVLANRouteId2Pointer(uint32_t routeId);
bool AnvlMacPort_isInterVLANRouteIdFree(AnvlMacPort_Handle hPort, uint32_t routeId);
int32_t AnvlMacPort_getInterVLANFreeRoutes(AnvlMacPort_Handle hPort, AnvlMacPort_InterVlanFreeRouteInfo* info);
int32_t AnvlMacPort_getInterVLANParams(AnvlMacPort_Handle hPort, uint32_t routeId,
                                       AnvlMacPort_InterVlanRoutingParams* params);
// The lowest route in use that is equivalent to `match`; -1 when none (a free slot never is).
int32_t AnvlMacPort_findInterVLANRouteId(AnvlMacPort_Handle hPort, const AnvlMacPort_InterVlanRoutingParams* match,
                                         AnvlMacPort_InterVLANRouteId* routeId);
// Every route in use that is equivalent to `match`: bit r for route id r.
uint32_t AnvlMacPort_findInterVLANRouteIds(AnvlMacPort_Handle hPort, const AnvlMacPort_InterVlanRoutingParams* match);
int32_t AnvlMacPort_clearInterVLANRouteId(AnvlMacPort_Handle hPort, uint32_t routeId);
// Route `routeId` loses one user and its slot is cleared when the last goes; -3 for a bad id,
// -1 for a free slot.
int32_t AnvlMacPort_releaseInterVLANRouteId(AnvlMacPort_Handle hPort, uint32_t routeId);
void AnvlMacPort_getFifoStats(AnvlMacPort_Handle hPort, AnvlMacPort_FifoStats* stats);

// The port's time-sync frame detection from a request for the port's own number: -3, with
// nothing written, for another port, a sequence-id offset below 6 or an offset past 63.
int32_t AnvlMacPort_enableOrloPortEvents(AnvlMacPort_Handle hPort, const AnvlMacPort_EnableTsEventInArgs* inArgs);
// Switches off event detection of MAC port portNum (not necessarily hPort's own), keeping its
// VLAN, type, address and offset settings; -3 for a port of 8 or more.
int32_t AnvlMacPort_disableOrloPortEvents(AnvlMacPort_Handle hPort, uint32_t portNum);

// The command entry's row for module 6.
int32_t AnvlMacPort_anvlIoctl(Anvl_Obj* hAnvl, uint32_t coreId, uint32_t cmd, const Anvl_IoctlPrms* prms);
