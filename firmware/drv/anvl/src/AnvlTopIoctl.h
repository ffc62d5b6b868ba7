// The switch driver's top-level commands (module 1): the commands that span several modules of
// one instance: port links, hardware versions, host-port shaping, the register print-out, the
// short inter-packet gap, inter-VLAN routes, core attach and receive-flow steering.
//
// Anvl_ioctlInternal runs them from one table of rows (kAnvlTopCommands in AnvlTopIoctl.cpp):
// each row gives the command's record sizes (checked exactly; -11), the message traced when
// they do not match (none: -11 without a trace) and the function that carries it out, which
// traces its own failures. A command joins with one row. A command that acts for a client core
// (attach, detach, flow steering) is refused when another core asks it for someone else. Called by the command entry under the
// instance mutex; task context.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlLink.h"
#include "drv/anvl/src/AnvlMdio.h"
#include "drv/anvl/src/AnvlPort.h"
#include "drv/anvl/src/AnvlTimeSync.h"

enum : uint32_t {
    ANVL_IOCTL_GET_VERSION = ANVL_IOCTL_ANVL_BASE,
    ANVL_IOCTL_OPEN_PORT_LINK,
    ANVL_IOCTL_CLOSE_PORT_LINK,
    ANVL_IOCTL_IS_PORT_LINK_UP,
    ANVL_IOCTL_GET_PORT_LINK_CONFIG,
    ANVL_IOCTL_SET_HOSTPORT_TRAFFIC_SHAPING,
    ANVL_IOCTL_PRINT_REGISTERS,
    ANVL_IOCTL_SET_INTERVLAN_ROUTE_UNI_EGRESS,
    ANVL_IOCTL_CLEAR_INTERVLAN_ROUTE_UNI_EGRESS,
    ANVL_IOCTL_SET_INTERVLAN_ROUTE_MULTI_EGRESS,
    ANVL_IOCTL_CLEAR_INTERVLAN_ROUTE_MULTI_EGRESS,
    ANVL_IOCTL_SET_SHORT_IPG_CONFIG,
    ANVL_IOCTL_GET_SHORT_IPG_CONFIG,
    ANVL_IOCTL_ATTACH_CORE,
    ANVL_IOCTL_DETACH_CORE,
    ANVL_IOCTL_REGISTER_RX_DEFAULT_FLOW,
    ANVL_IOCTL_UNREGISTER_RX_DEFAULT_FLOW,
    ANVL_IOCTL_REGISTER_DSTMAC_RX_FLOW,
    ANVL_IOCTL_UNREGISTER_DSTMAC_RX_FLOW,
};
static_assert(ANVL_IOCTL_UNREGISTER_DSTMAC_RX_FLOW == 0x10012);

inline constexpr uint32_t ANVL_IPG_TRIGGER_THRESHOLD_MAX = 0x1F;

typedef struct Anvl_GetVersionsOutArgs {
    Anvl_Version ss;
    Anvl_Version anvl;
    Anvl_Version tarn;
    Anvl_Version orlo;
    AnvlMdio_Version mdio;
} Anvl_GetVersionsOutArgs;
static_assert(sizeof(Anvl_GetVersionsOutArgs) == 88);

typedef struct Anvl_SetHostPortTrafficShapingInArgs {
    alignas(8) AnvlPort_TrafficShapingConfig trafficShapingConfig;   // natural alignment on every target
    uint32_t txBlocksRem;
} Anvl_SetHostPortTrafficShapingInArgs;
static_assert(sizeof(Anvl_SetHostPortTrafficShapingInArgs) == 136);

typedef struct Anvl_SetShortTxIPGConfigInArgs {
    Anvl_Bool configureGapThreshold;
    uint32_t ipgTriggerThresholdBlkCount;
    uint32_t numMacPorts;
    AnvlMacPort_PortTxShortGapConfig portIPGCfg[ANVL_MAX_MACPORTS];
} Anvl_SetShortTxIPGConfigInArgs;
static_assert(sizeof(Anvl_SetShortTxIPGConfigInArgs) == 36);

typedef struct Anvl_GetShortTxIPGConfigOutArgs {
    uint32_t ipgTriggerThresholdBlkCount;
    uint32_t numMacPorts;
    AnvlMacPort_PortTxShortGapConfig portIPGCfg[ANVL_MAX_MACPORTS];
} Anvl_GetShortTxIPGConfigOutArgs;
static_assert(sizeof(Anvl_GetShortTxIPGConfigOutArgs) == 32);

// Whom a command acts for, when another core than the firmware's own issues it: anyone, the
// core its input record names first (a core id), or the core whose key the record carries
// first. A record naming another core than the caller is refused with -13.
typedef enum Anvl_TopCaller {
    ANVL_TOP_CALLER_ANY = 0,
    ANVL_TOP_CALLER_CORE_ID = 1,
    ANVL_TOP_CALLER_CORE_KEY = 2,
} Anvl_TopCaller;

// One top-level command: its id, exact record sizes (0: none), the message for a size
// mismatch (nullptr: refused without a trace), whom it acts for and the function, given
// checked records.
typedef int32_t (*Anvl_TopCommandFxn)(Anvl_Handle hAnvl, const Anvl_IoctlPrms* prms);
typedef struct Anvl_TopCommand {
    uint32_t cmd;
    uint32_t inArgsSize;
    uint32_t outArgsSize;
    const char* invalidMsg;
    Anvl_TopCaller caller;
    Anvl_TopCommandFxn fxn;
} Anvl_TopCommand;

int32_t Anvl_ioctlInternal(Anvl_Handle hAnvl, uint32_t coreId, uint32_t cmd, const Anvl_IoctlPrms* prms);
int32_t Anvl_getVersion(Anvl_Handle hAnvl, Anvl_GetVersionsOutArgs* versions);
