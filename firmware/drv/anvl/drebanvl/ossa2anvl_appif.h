// What the network-interface glue asks of the application and what it gives back: the switch
// handle, a core attachment, a transmit channel, a receive flow with the host MAC address, the
// print and link-state functions and the receive pacing settings.
//
// The glue calls the two callbacks by name; the application defines them. Both run in the
// network-stack task while the stack starts or stops its interface, and neither returns a
// failure: the application stops in its own assertion when it cannot answer.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlDma.h"
#include "drv/anvl/src/AnvlUtils.h"
#include "drv/fenn/src/FennTypes.h"

// Nonzero when the host has a link (any MAC port linked).
typedef uint8_t (*DrebAnvlAppIf_IsPhyLinkedCbFxn)(Anvl_Handle hAnvl);

// The callee takes over every record (and the buffer it carries) in both queues: the free
// queue and the completion queue that closing a channel or a flow handed back.
typedef void (*DrebAnvlAppIf_FreePktCbFxn)(void* cbArg, AnvlDma_PktInfoQ* fq, AnvlDma_PktInfoQ* cq);

typedef struct DrebAnvlAppIf_TxConfig {
    void* cbArg;                   // argument of notifyCb
    AnvlDma_PktNotifyCb notifyCb;  // completion callback, interrupt context
    uint32_t numPackets;           // packets the channel must hold
} DrebAnvlAppIf_TxConfig;

typedef struct DrebAnvlAppIf_RxConfig {
    void* cbArg;
    AnvlDma_PktNotifyCb notifyCb;
    uint32_t numPackets;
} DrebAnvlAppIf_RxConfig;

typedef struct DrebAnvlAppIf_GetHandleInArgs {
    DrebAnvlAppIf_TxConfig txCfg;
    DrebAnvlAppIf_RxConfig rxCfg;
} DrebAnvlAppIf_GetHandleInArgs;

typedef struct DrebAnvlAppIf_TxHandleInfo {
    AnvlDma_TxChHandle hTxChannel;
    uint32_t txChNum;
} DrebAnvlAppIf_TxHandleInfo;

typedef struct DrebAnvlAppIf_RxHandleInfo {
    AnvlDma_RxFlowHandle hRxFlow;
    uint32_t rxFlowStartIdx;   // first flow of the host port's receive channel
    uint32_t rxFlowIdx;        // offset from it
    uint8_t isDefaultFlow;     // not filled
    uint8_t macAddr[6];        // the host MAC address allocated with the flow
} DrebAnvlAppIf_RxHandleInfo;

inline constexpr uint32_t DREBANVL_NUM_TX_PRIORITIES = 8;

typedef struct DrebAnvlAppIf_GetHandleOutArgs {
    Anvl_Handle hAnvl;
    Fenn_DrvHandle hFennDrv;
    uint32_t coreId;
    uint32_t coreKey;
    Anvl_PrintFxnCb printFxnCb;   // null: the glue prints to the trace ring
    uint32_t txMtu[DREBANVL_NUM_TX_PRIORITIES];
    uint32_t hostPortRxMtu;
    DrebAnvlAppIf_IsPhyLinkedCbFxn isPortLinkedFxn;
    DrebAnvlAppIf_TxHandleInfo txInfo;
    DrebAnvlAppIf_RxHandleInfo rxInfo;
    uint8_t isRingMonUsed;   // nonzero: the receive completion event stays in use
    uint8_t disbleTxEvent;   // nonzero: the transmit completion event is turned off
    uint32_t timerPeriodUs;  // receive pacing period
} DrebAnvlAppIf_GetHandleOutArgs;

typedef struct DrebAnvlAppIf_ReleaseHandleInfo {
    Anvl_Handle hAnvl;
    Fenn_DrvHandle hFennDrv;
    uint32_t coreId;
    uint32_t coreKey;
    DrebAnvlAppIf_TxHandleInfo txInfo;
    DrebAnvlAppIf_RxHandleInfo rxInfo;
    void* freePktCbArg;
    DrebAnvlAppIf_FreePktCbFxn txFreePktCb;
    DrebAnvlAppIf_FreePktCbFxn rxFreePktCb;
} DrebAnvlAppIf_ReleaseHandleInfo;

// The application's side (apps/app_vornet_server/DrebAnvlAppCb.cpp).
// Network-stack task. Opens the switch on first use, attaches this core, opens the channel and
// the flow; every failure stops in the application's assertion.
void DrebAnvlAppCb_getHandle(const DrebAnvlAppIf_GetHandleInArgs* inArgs, DrebAnvlAppIf_GetHandleOutArgs* outArgs);
// Network-stack task, after the glue's tasks have ended. Closes the channel and the flow
// (their records go back through the release callbacks), detaches the core, releases the handle.
void DrebAnvlAppCb_releaseHandle(const DrebAnvlAppIf_ReleaseHandleInfo* releaseInfo);
