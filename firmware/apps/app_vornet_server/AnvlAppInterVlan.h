// Inter-VLAN routing of one flow, in the switch (command 10) or through this core's forwarding
// task (command 9). The requests come parsed and range-checked from the JSON server; both start
// functions answer the client with {"status":0} or an error. The switch must be open already
// (the network interface holds it from stack start); a switch that is not is an error reply.
#pragma once

#include <stdint.h>

#include "apps/app_vornet_server/jsonserver/AnvlCfgServer.h"
#include "drv/anvl/src/AnvlDma.h"
#include "drv/anvl/src/AnvlTypes.h"

// Router MAC 02:00:00:00:00:02: destination of routed frames on ingress, source after rewrite.
extern "C" {
extern const uint8_t testHostMacAddr[6];
}

// Hardware routing: the short-gap set-up, the lookup-engine entries and four egress routes.
// Dispatcher task.
void AnvlApp_startHwInterVlan(uint8_t* record, uint8_t* reply);
int32_t AnvlApp_hwInterVlanRouting(Anvl_Type anvlType, const AnvlCfgServer_InterVlanConfig* cfg);
int32_t AnvlAppInterVlan_setShortIPG(Anvl_Handle hAnvl);
int32_t AnvlAppInterVlan_addUniEgressTarnTableEntries(Anvl_Handle hAnvl, const AnvlCfgServer_InterVlanConfig* cfg);
int32_t AnvlAppInterVlan_setInterVlanUniEgress(Anvl_Handle hAnvl, const AnvlCfgServer_InterVlanConfig* cfg);
// Lookup-engine masks: the host port and the request's ingress (egress) MAC port.
uint32_t AnvlAppInterVlan_getIngressVlanMembershipMask(const AnvlCfgServer_InterVlanConfig* cfg);
uint32_t AnvlAppInterVlan_getEgressVlanMembershipMask(const AnvlCfgServer_InterVlanConfig* cfg);

// A VLAN-independent static unicast entry for the address on a lookup-engine port (host 0).
int32_t AnvlAppInterVlan_addUnicast(Anvl_Handle hAnvl, const uint8_t* macAddr, uint32_t vlanId, uint32_t portNum,
                                    const char* caller);
// An inner VLAN whose members and flood masks are `mask`.
int32_t AnvlAppInterVlan_addVlan(Anvl_Handle hAnvl, uint32_t vlanId, uint32_t mask, const char* caller);

// Software forwarding: "Forwarding_Task", started once; command 9 steers the flow to it.
void AnvlApp_swInterVlanRouting(Anvl_Type anvlType);
void AnvlApp_startSwInterVlan(uint8_t* record, uint8_t* reply);
int32_t AnvlApp_addSwIVlanClasifierEntries(const AnvlCfgServer_InterVlanConfig* cfg);
int32_t AnvlApp_addTarnEntries(const AnvlCfgServer_InterVlanConfig* cfg);
// The flow's received frames into `readyQ` and their number. A failed retrieve counts as no
// frames: it is printed and whatever came back with it goes to the flow's free ring.
uint32_t AnvlApp_collectRxPkts(AnvlDma_RxFlowHandle hFlow, AnvlDma_PktInfoQ* readyQ);
// The in-place rewrite of one received frame (destination and source MAC, VLAN id, TTL and
// header checksum): false for a frame the loop does not forward (no 802.1Q tag, not IPv4 with a
// whole header, TTL too low to route).
bool AnvlApp_rewriteFrame(uint8_t* frame, uint32_t len, const uint8_t* dstMac, const uint8_t* srcMac,
                          uint32_t egrVlanId);
