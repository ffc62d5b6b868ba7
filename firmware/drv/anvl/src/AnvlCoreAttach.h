// Client cores of the switch: attach (a core key and the host port's frame sizes) and detach,
// and steering of received frames to a receive flow the core owns, either as the lookup
// engine's default thread or by destination MAC address. The resource manager decides which
// flows and addresses a core owns; the lookup engine steers.
//
// Flow records name a flow as the core knows it: startIdx (the first flow of the switch's
// receive channel, which must be the host port's flow-id offset) and flowIdx, counted from it.
// The default thread is held either by the driver's reserved flow or by exactly one client
// flow. A core's detach also takes back what was steered to the flows of its share, and a
// freed flow loses its steering: the default thread returns to the reserved flow if the flow
// held it, and the policers steering to the flow go.
//
// Task context, under the instance mutex (the top-level command entry checked the records).
#pragma once

#include <stdint.h>

#include "drv/anvl/src/Anvl.h"

typedef struct Anvl_AttachCoreOutArgs {
    uint32_t coreKey;
    uint32_t rxMtu;                            // the host port's receive maximum length
    uint32_t txMtu[ANVL_NUM_TX_PRIORITIES];    // largest frame per transmit priority
} Anvl_AttachCoreOutArgs;
static_assert(sizeof(Anvl_AttachCoreOutArgs) == 40);

typedef struct Anvl_DefaultFlowInfo {
    uint32_t coreKey;
    uint32_t startIdx;
    uint32_t flowIdx;
} Anvl_DefaultFlowInfo;
static_assert(sizeof(Anvl_DefaultFlowInfo) == 12);

typedef struct Anvl_MacDstFlowInfo {
    uint32_t coreKey;
    uint32_t startIdx;
    uint32_t flowIdx;
    uint8_t macAddress[6];   // network order
} Anvl_MacDstFlowInfo;
static_assert(sizeof(Anvl_MacDstFlowInfo) == 20);

// Attaches `coreId`: its key, the transmit MTUs the open programmed and the host port's
// receive MTU (0 when it cannot be read). A failure writes nothing.
int32_t Anvl_attachCore(Anvl_Handle hAnvl, uint32_t coreId, Anvl_AttachCoreOutArgs* out);
// Takes back the core's steering, then returns its resources and forgets it.
int32_t Anvl_detachCore(Anvl_Handle hAnvl, uint32_t coreKey);
// The core's flow takes the default thread from the reserved flow, and gives it back.
int32_t Anvl_registerRxDefaultFlow(Anvl_Handle hAnvl, const Anvl_DefaultFlowInfo* info);
int32_t Anvl_unregisterRxDefaultFlow(Anvl_Handle hAnvl, const Anvl_DefaultFlowInfo* info);
// Frames to the address go to the core's flow, and no longer. A client core names only a
// unicast address of the pool that it holds, the firmware's core any address no other core
// holds; any other address, or one steered to another flow already, is refused with -3; one
// steered to this flow already stays as it is.
int32_t Anvl_registerDstMacRxFlow(Anvl_Handle hAnvl, const Anvl_MacDstFlowInfo* info);
int32_t Anvl_unregisterDstMacRxFlow(Anvl_Handle hAnvl, const Anvl_MacDstFlowInfo* info);

// Naming an address in steering takes every frame to it off the firmware's flow, and an entry
// made for it forwards by it: a client core may name only a unicast address of the pool that it
// holds (a group address would take the floods, a host's address that host's frames).
bool Anvl_clientMayNameAddress(Anvl_Handle hAnvl, uint32_t coreId, const uint8_t mac[6]);

// Takes back what steers to the flow: its policers with their classifier entries, and the
// default thread (back to the reserved flow) if the flow holds it.
void Anvl_releaseFlowSteering(Anvl_Handle hAnvl, uint32_t flowIdx);

// The flow record names the host port's flow base and a flow the core owns: 0, -3 or the
// failing module's status.
int32_t Anvl_validateFlowId(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t startIdx, uint32_t flowIdx);
// The host port's receive maximum length, 0 when it cannot be read.
uint32_t Anvl_getRxMtuPort0(Anvl_Handle hAnvl);
