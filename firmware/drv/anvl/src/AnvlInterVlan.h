// Inter-VLAN routing in the switch: a lookup-engine policer matches the routed flow on ingress
// and sends it to its egress ports with a route index; each egress MAC port's route (ids 0..3,
// route index id + 1) rewrites it on the way out. The commands program both halves together,
// for one egress port (uni-egress) or up to eight ports sharing one route id (multi-egress),
// and clear them again with the same records. Policing is switched on when a route is set.
//
// The egress ports must be open MAC ports, each named once; multi-egress takes at most eight.
// Task context, under the instance mutex (the top-level command entry checked the records).
#pragma once

#include <stdint.h>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlMacPort.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"

inline constexpr uint32_t ANVL_INTERVLAN_MAX_EGRESS_PORTS = 8;

// What identifies the routed flow on ingress. Of packetMatchEnableMask only the port, both MAC
// addresses, the ethertype and both IP addresses count; the VLAN is always matched.
typedef struct Anvl_InterVlanRouteIngressPktMatchCfg {
    uint32_t packetMatchEnableMask;
    Anvl_Bool enableTTLCheck;
    Anvl_MacPort ingressPort;
    AnvlTarn_MacSrcAddrClassifierInfo srcMacAddr;
    AnvlTarn_MacDstAddrClassifierInfo dstMacAddr;
    uint32_t vlanId;
    AnvlTarn_IpAddrClassifierInfo srcIp;
    AnvlTarn_IpAddrClassifierInfo dstIp;
    AnvlTarn_EtherTypeEntryInfo etherType;
} Anvl_InterVlanRouteIngressPktMatchCfg;
static_assert(sizeof(Anvl_InterVlanRouteIngressPktMatchCfg) == 112);

typedef struct Anvl_InterVlanEgressPortCfg {
    Anvl_MacPort egressPort;
    AnvlMacPort_InterVlanRoutingParams outPktModCfg;
} Anvl_InterVlanEgressPortCfg;
static_assert(sizeof(Anvl_InterVlanEgressPortCfg) == 24);

typedef struct Anvl_SetInterVlanRouteUniEgressInArgs {
    Anvl_InterVlanRouteIngressPktMatchCfg inPktMatchCfg;
    Anvl_InterVlanEgressPortCfg egressCfg;
} Anvl_SetInterVlanRouteUniEgressInArgs;
static_assert(sizeof(Anvl_SetInterVlanRouteUniEgressInArgs) == 136);

typedef struct Anvl_SetInterVlanRouteUniEgressOutArgs {
    AnvlMacPort_InterVLANRouteId egressPortRouteId;
    AnvlTarn_SetInterVLANConfigOutArgs ingressPacketClassifierInfo;
} Anvl_SetInterVlanRouteUniEgressOutArgs;
static_assert(sizeof(Anvl_SetInterVlanRouteUniEgressOutArgs) == 92);

typedef struct Anvl_ClearInterVlanRouteUniEgressInArgs {
    Anvl_InterVlanRouteIngressPktMatchCfg inPktMatchCfg;
    Anvl_InterVlanEgressPortCfg egressCfg;
    uint32_t delTarnEntryMask;
} Anvl_ClearInterVlanRouteUniEgressInArgs;
static_assert(sizeof(Anvl_ClearInterVlanRouteUniEgressInArgs) == 140);

typedef struct Anvl_ClearInterVlanRouteUniEgressOutArgs {
    AnvlMacPort_InterVLANRouteId egressPortRouteId;
} Anvl_ClearInterVlanRouteUniEgressOutArgs;
static_assert(sizeof(Anvl_ClearInterVlanRouteUniEgressOutArgs) == 1);

typedef struct Anvl_SetInterVlanRouteMultiEgressInArgs {
    uint32_t numEgressPorts;
    Anvl_InterVlanEgressPortCfg egressCfg[ANVL_INTERVLAN_MAX_EGRESS_PORTS];
    Anvl_InterVlanRouteIngressPktMatchCfg inPktMatchCfg;
} Anvl_SetInterVlanRouteMultiEgressInArgs;
static_assert(sizeof(Anvl_SetInterVlanRouteMultiEgressInArgs) == 308);

typedef Anvl_SetInterVlanRouteUniEgressOutArgs Anvl_SetInterVlanRouteMultiEgressOutArgs;

typedef struct Anvl_ClearInterVlanRouteMultiEgressInArgs {
    uint32_t numEgressPorts;
    Anvl_InterVlanEgressPortCfg egressCfg[ANVL_INTERVLAN_MAX_EGRESS_PORTS];
    Anvl_InterVlanRouteIngressPktMatchCfg inPktMatchCfg;
    uint32_t delTarnEntryMask;
} Anvl_ClearInterVlanRouteMultiEgressInArgs;
static_assert(sizeof(Anvl_ClearInterVlanRouteMultiEgressInArgs) == 312);

typedef Anvl_ClearInterVlanRouteUniEgressOutArgs Anvl_ClearInterVlanRouteMultiEgressOutArgs;

int32_t Anvl_setInterVlanRouteUniEgress(Anvl_Handle hAnvl, const Anvl_SetInterVlanRouteUniEgressInArgs* in,
                                        Anvl_SetInterVlanRouteUniEgressOutArgs* out);
int32_t Anvl_clearInterVlanRouteUniEgress(Anvl_Handle hAnvl, const Anvl_ClearInterVlanRouteUniEgressInArgs* in,
                                          Anvl_ClearInterVlanRouteUniEgressOutArgs* out);
int32_t Anvl_setInterVlanRouteMultiEgress(Anvl_Handle hAnvl, const Anvl_SetInterVlanRouteMultiEgressInArgs* in,
                                          Anvl_SetInterVlanRouteMultiEgressOutArgs* out);
// The clear's check, then the clear: every entry's route found, all with one id (else -1).
int32_t Anvl_validateClearInterVlanRouteMultiEgress(Anvl_Handle hAnvl,
                                                    const Anvl_ClearInterVlanRouteMultiEgressInArgs* in);
int32_t Anvl_clearInterVlanRouteMultiEgress(Anvl_Handle hAnvl, const Anvl_ClearInterVlanRouteMultiEgressInArgs* in,
                                            Anvl_ClearInterVlanRouteMultiEgressOutArgs* out);

// Pieces of the commands: the egress checks, the common free route id of a port list (the
// lowest id free on every port; -1 when none) and the policing switch.
int32_t Anvl_validateInterVlanEgressConfig(Anvl_Handle hAnvl, const Anvl_InterVlanEgressPortCfg* egressCfg);
int32_t Anvl_validateInterVlanMultiEgressConfig(Anvl_Handle hAnvl, uint32_t numEgressPorts,
                                                const Anvl_InterVlanEgressPortCfg* egressCfgList);
int32_t Anvl_findCommonFreeSlot(Anvl_Handle hAnvl, uint32_t numEgressPorts,
                                const Anvl_InterVlanEgressPortCfg* egressCfgList,
                                AnvlMacPort_InterVLANRouteId* pFreeRouteId);
int32_t Anvl_setInterVlanGlobalConfig(Anvl_Handle hAnvl);
// The lookup-engine policer match of a route's ingress criteria (the VLAN always matched).
void Anvl_setInterVlanTarnPolicerParams(AnvlTarn_PolicerMatchParams* tarnMatch,
                                        const Anvl_InterVlanRouteIngressPktMatchCfg* match);
