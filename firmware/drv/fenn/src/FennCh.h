// DMA channels: the open parameters and the channel object. A channel joins a transmit or
// receive (or block-copy, or external) channel of the engine with its rings, its stream-thread
// peer and, for receive, its default flow.
//
// Open, configuration and close wait for the device-management controller and belong to a
// task; so does disable, which sleeps between its polls. One thread at a time works on a
// given channel object (the caller's duty); allocation of numbers is serialised by the
// resource manager. An object is opened only while closed, and closed before it is reused.
#pragma once

#include <stdint.h>

#include "drv/fenn/src/Fenn.h"
#include "drv/fenn/src/FennFlow.h"
#include "drv/fenn/src/FennRing.h"

// Channel type: a set of flags. Where the driver chooses by class it tests block copy, then
// external, then transmit; anything else is receive. Within a class: high capacity, then
// ultra-high capacity, then normal.
enum : uint32_t {
    FENN_CH_FLAG_TX = 0x01,
    FENN_CH_FLAG_RX = 0x02,
    FENN_CH_FLAG_BLK_COPY = 0x04,
    FENN_CH_FLAG_PDMA = 0x08,
    FENN_CH_FLAG_NUVI = 0x10,
    FENN_CH_FLAG_KEB = 0x20,
    FENN_CH_FLAG_HC = 0x40,
    FENN_CH_FLAG_UHC = 0x80,
    FENN_CH_TYPE_TR_BLK_COPY = 0x07,
    FENN_CH_TYPE_TX = 0x11,
    FENN_CH_TYPE_RX = 0x12,
    FENN_CH_TYPE_KEB = 0x20,
};

// Bit 15 of a stream-thread number: set in destination threads.
enum : uint32_t { FENN_NUVI_DEST_THREAD_OFFSET = 0x8000 };

// Stream-thread configuration registers, reached through the controller.
enum : uint32_t {
    OKU_NUVICFG_REG_ENABLE = 0x002,      // bit 31 thread enable, bit 30 teardown
    OKU_NUVICFG_REG_RT_ENABLE = 0x408,   // bit 31 real-time enable
};

struct Fenn_ChPrms {
    uint32_t chNum;        // or FENN_DMA_CH_ANY
    uint32_t peerChNum;
    uint32_t kebId;
    void* appData;         // handed to the address-translation hook with chNum
    Fenn_RingPrms fqRingPrms;
    Fenn_RingPrms cqRingPrms;
    Fenn_RingPrms tdCqRingPrms;
};

struct Fenn_ChTxPrms {
    uint8_t pauseOnError;
    uint8_t filterEinfo;
    uint8_t filterPsWords;
    uint8_t addrType;
    uint8_t chanType;
    uint16_t fetchWordSize;
    uint8_t busPriority;
    uint8_t busQos;
    uint8_t busOrderId;
    uint8_t dmaPriority;
    uint8_t txCredit;
    uint16_t fifoDepth;
    uint8_t burstSize;
    uint8_t supressTdCqPkt;
};

struct Fenn_ChRxPrms {
    uint8_t pauseOnError;
    uint8_t addrType;
    uint8_t chanType;
    uint16_t fetchWordSize;
    uint8_t busPriority;
    uint8_t busQos;
    uint8_t busOrderId;
    uint8_t dmaPriority;
    uint16_t flowIdFwRangeStart;
    uint16_t flowIdFwRangeCnt;
    uint8_t ignoreShortPkts;
    uint8_t ignoreLongPkts;
    uint32_t configDefaultFlow;
    uint8_t burstSize;
};

struct Fenn_ChKebPrms {
    uint8_t pauseOnError;
    uint8_t addrType;
    uint8_t chanType;
    uint16_t fetchWordSize;
    uint8_t busPriority;
    uint8_t busQos;
    uint8_t busOrderId;
    uint8_t dmaPriority;
    uint8_t burstSize;
    uint8_t supressTdCqPkt;
    uint64_t vekOwner;
    uint32_t vekQueueId;
};

// Register blocks are bus addresses.
struct Fenn_ChObj {
    uint32_t chType;
    Fenn_ChPrms chPrms;
    Fenn_DrvHandle drvHandle;
    const Fenn_KebInstInfo* kebInfo;
    uint32_t txChNum;
    uint32_t rxChNum;
    uint32_t extChNum;
    uint32_t pdmaChNum;
    uint32_t peerThreadId;
    Fenn_RingHandle fqRing;
    Fenn_RingHandle cqRing;
    Fenn_RingHandle tdCqRing;
    Fenn_RingObj fqRingObj;
    Fenn_RingObj cqRingObj;
    Fenn_RingObj tdCqRingObj;
    Fenn_FlowHandle defaultFlow;
    Fenn_FlowObj defaultFlowObj;
    Fenn_ChTxPrms txPrms;
    Fenn_ChRxPrms rxPrms;
    Fenn_ChKebPrms kebPrms;
    uintptr_t pTxCfgRegs;
    uintptr_t pTxRtRegs;
    uintptr_t pRxCfgRegs;
    uintptr_t pRxRtRegs;
    uintptr_t pExtCfgRegs;
    uintptr_t pExtRtRegs;
    uintptr_t pVekNrtRegs;
    uintptr_t pVekRtRegs;
    uint32_t chInitDone;
    uint32_t chOesAllocDone;
    uint32_t trigger;
};

extern "C" {
void FennChPrms_init(Fenn_ChPrms* chPrms, uint32_t chType);
void FennChTxPrms_init(Fenn_ChTxPrms* txPrms, uint32_t chType);
void FennChRxPrms_init(Fenn_ChRxPrms* rxPrms, uint32_t chType);
void FennChKebPrms_init(Fenn_ChKebPrms* kebPrms);

int32_t Fenn_chOpen(Fenn_DrvHandle drvHandle, Fenn_ChHandle chHandle, uint32_t chType, const Fenn_ChPrms* chPrms);
int32_t Fenn_chConfigTx(Fenn_ChHandle chHandle, const Fenn_ChTxPrms* txPrms);
int32_t Fenn_chConfigRx(Fenn_ChHandle chHandle, const Fenn_ChRxPrms* rxPrms);
int32_t Fenn_chClose(Fenn_ChHandle chHandle);
Fenn_RingHandle Fenn_chGetFqRingHandle(Fenn_ChHandle chHandle);
Fenn_RingHandle Fenn_chGetCqRingHandle(Fenn_ChHandle chHandle);
Fenn_RingHandle Fenn_chGetTdCqRingHandle(Fenn_ChHandle chHandle);
const Fenn_KebInstInfo* Fenn_chGetKebInst(Fenn_DrvHandle drvHandle, uint32_t kebId);

int32_t Fenn_chEnable(Fenn_ChHandle chHandle);
// `timeout` in ticks, for each of the two waits of a teardown.
int32_t Fenn_chDisable(Fenn_ChHandle chHandle, uint32_t timeout);
int32_t Fenn_chDequeueTdResponse(Fenn_ChHandle chHandle, OKU_FennpTdResponse* tdResponse);

// Internal.
int32_t Fenn_chPair(Fenn_ChHandle chHandle);
int32_t Fenn_chUnpair(Fenn_ChHandle chHandle);
int32_t Fenn_chFreeResource(Fenn_ChHandle chHandle);
int32_t Fenn_chEnableLocal(Fenn_ChHandle chHandle);
int32_t Fenn_chDisableTxChan(Fenn_ChHandle chHandle, uint32_t timeout);
int32_t Fenn_chDisableRxChan(Fenn_ChHandle chHandle, uint32_t timeout);
int32_t Fenn_chDisableBlkCpyChan(Fenn_ChHandle chHandle, uint32_t timeout);
int32_t Fenn_nuvicfgRead(Fenn_DrvHandle drvHandle, uint32_t threadId, uint32_t regId, uint32_t* pData);
int32_t Fenn_nuvicfgWrite(Fenn_DrvHandle drvHandle, uint32_t threadId, uint32_t regId, uint32_t data);
int32_t Fenn_nuvicfgSetRtEnable(Fenn_DrvHandle drvHandle, uint32_t threadId, uint32_t bEnable);
}

// A channel check whose report carries the driver's own text of the expression (register
// bases are bus addresses here, so the text cannot come from the code).
#define FENN_CH_CHECK(drvHandle, cond, text) \
    ((cond) ? true : (Fenn_assertReport((drvHandle), __LINE__, "src/fenn_ch", (text)), false))
