// The transport's own state: the host map, the one client handle, and the secure proxy as
// the client sees it. Kept apart from Pavclient.h because only the transport and its tests
// use them.
#pragma once

#include <stdint.h>

#include "drv/pavclient/src/Pavclient.h"
#include "oku/src/ip/sec_proxy/OkuSecProxy.h"
#include "osal/HwiP.h"
#include "osal/SemaphoreP.h"

// Sequence numbers index the per-request tables; requests use 1..6 (0 only for the very first
// request in polled mode).
inline constexpr uint32_t PAVCLIENT_SEQ_COUNT = 7;

// Kinds of `Pavclient_MapStruct_t::context`.
enum : uint32_t {
    PAVCLIENT_CONTEXT_SECURE = 0,
    PAVCLIENT_CONTEXT_NON_SECURE = 1,
};

// The contexts of this core: by message type, one of these two rows of the map.
inline constexpr uint32_t PAVCLIENT_CONTEXT_ID_NON_SECURE = 16;
inline constexpr uint32_t PAVCLIENT_CONTEXT_ID_SECURE = 17;
inline constexpr uint32_t PAVCLIENT_CONTEXT_ROWS = 25;

// One host of the SoC: its kind, host id, secure-proxy threads and response interrupt.
struct Pavclient_MapStruct_t {
    uint32_t context;
    uint32_t hostId;
    uint32_t reqHighPrioThreadId;
    uint32_t reqLowPrioThreadId;
    uint32_t notificationRespThreadId;
    uint32_t respThreadId;
    uint32_t notificationThreadId;
    uint32_t respIntrNum;
};

struct Pavclient_ServiceHandle_t {
    SemaphoreP_Handle semHandles[PAVCLIENT_SEQ_COUNT];   // interrupt mode: one per number
    // 0 while a waiter for that number may still come, else the status of its failed wait.
    int32_t semStatus[PAVCLIENT_SEQ_COUNT];
    uint32_t currSeqId;   // number of the next request
    HwiP_Handle notificationIntr;   // not used by this client
    HwiP_Handle respIntr[2];        // response interrupts of contexts 16 and 17
    uint32_t opModeFlag;
    uint8_t initCount;   // calls from the first successful one on; stops at 255
    uint32_t isSecureMode;
};

extern Pavclient_MapStruct_t gPavclientMap[PAVCLIENT_CONTEXT_ROWS];
extern Pavclient_ServiceHandle_t gPavclientHandle;
extern uint8_t gSecHeaderSizeWords;
extern uint32_t gPavclient_maxMsgSizeBytes;
extern OKU_SecProxyCfg gPavclient_secProxyCfg;

// Interrupt mode: the response interrupt's handler; `arg` points at a map row's respIntrNum.
void Pavclient_ISR(uintptr_t arg);
