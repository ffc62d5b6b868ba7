// The host port module: switch port 0, through which the switch exchanges frames with memory
// by packet DMA. Its open programs the port from its configuration and leaves it disabled;
// its commands (module 5) enable and disable it and read or program its priority maps, DSCP
// map, shaping, receive length and flow-id offset.
//
// Task context; no lock of its own: commands arrive under the instance mutex, and the driver
// open and close hold it too.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlPort.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"

inline constexpr uint32_t ANVL_HOSTPORT_MAGIC = 0x26A4E4A7u;

enum : uint32_t {
    ANVL_HOSTPORT_IOCTL_ENABLE = ANVL_IOCTL_HOSTPORT_BASE,
    ANVL_HOSTPORT_IOCTL_DISABLE,
    ANVL_HOSTPORT_IOCTL_GET_FIFO_STATS,
    ANVL_HOSTPORT_IOCTL_SET_TX_PRIORITY,
    ANVL_HOSTPORT_IOCTL_GET_TX_PRIORITY,
    ANVL_HOSTPORT_IOCTL_SET_RX_PRIORITY,
    ANVL_HOSTPORT_IOCTL_GET_RX_PRIORITY,
    ANVL_HOSTPORT_IOCTL_SET_RX_DSCP_PRIORITY,
    ANVL_HOSTPORT_IOCTL_GET_RX_DSCP_PRIORITY,
    ANVL_HOSTPORT_IOCTL_SET_TRAFFIC_SHAPING,
    ANVL_HOSTPORT_IOCTL_GET_TRAFFIC_SHAPING,
    ANVL_HOSTPORT_IOCTL_PRINT_REGS,
    ANVL_HOSTPORT_IOCTL_GET_RX_MTU,
    ANVL_HOSTPORT_GET_FLOW_ID_OFFSET,
    ANVL_HOSTPORT_IS_CSUM_OFFLOAD_ENABLE,
    ANVL_HOSTPORT_SET_FLOW_ID_OFFSET = ANVL_IOCTL_TYPE_PRIVATE | ANVL_IOCTL_HOSTPORT_BASE,
};

typedef enum AnvlHostPort_RxPriorityType : uint8_t {
    ANVL_RX_PRIORITY_TYPE_FIXED = 0,
    ANVL_RX_PRIORITY_TYPE_RR = 1,
} AnvlHostPort_RxPriorityType;

typedef struct AnvlHostPort_Config {
    Anvl_CrcType crcType;
    bool removeCrc;
    bool padShortPacket;
    bool passCrcErrors;
    uint32_t rxMtu;
    bool passPriorityTaggedUnchanged;
    bool enableCsumOffload;
    bool enableRxVlanRemap;
    bool enableRxDscpIPv4Remap;
    bool enableRxDscpIPv6Remap;
    AnvlPort_VlanConfig vlanCfg;
    AnvlHostPort_RxPriorityType rxPriorityType;
    AnvlPort_TxPriorityType txPriorityType;
} AnvlHostPort_Config;

typedef struct AnvlHostPort_FifoStats {
    uint32_t rxThroughputRate;
    uint32_t txBlockCount;
    uint32_t rxBlockCountExpress;
    uint32_t rxBlockCountPreempt;
    bool txActiveFifo[ANVL_PORT_NUM_PRIORITIES];
} AnvlHostPort_FifoStats;
static_assert(sizeof(AnvlHostPort_FifoStats) == 24);

typedef struct AnvlHostPort_Obj {
    uint32_t magic;
    Anvl_Type anvlType;
    OKU_Xge_anvlRegs* anvlRegs;
} AnvlHostPort_Obj;

void AnvlHostPort_initParams(AnvlHostPort_Config* cfg);
// Programs the port (left disabled) and returns its object; nullptr only for an unknown type.
AnvlHostPort_Handle AnvlHostPort_open(Anvl_Type anvlType, const AnvlHostPort_Config* cfg);
void AnvlHostPort_close(AnvlHostPort_Handle hPort);
int32_t AnvlHostPort_ioctl(AnvlHostPort_Handle hPort, uint32_t cmd, const Anvl_IoctlPrms* prms);
void AnvlHostPort_getFifoStats(AnvlHostPort_Handle hPort, AnvlHostPort_FifoStats* stats);
int32_t AnvlHostPort_setTrafficShaping(AnvlHostPort_Handle hPort, const AnvlPort_TrafficShapingConfig* cfg);
int32_t AnvlHostPort_getTrafficShaping(AnvlHostPort_Handle hPort, AnvlPort_TrafficShapingConfig* cfg);

// The command entry's row for module 5.
int32_t AnvlHostPort_anvlIoctl(Anvl_Obj* hAnvl, uint32_t coreId, uint32_t cmd, const Anvl_IoctlPrms* prms);
