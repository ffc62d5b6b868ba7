// DMA channels: the open parameters and the channel object. A channel joins a transmit or
// receive (or block-copy, or external) channel of the engine with its rings, its stream-thread
// peer and, for receive, its default flow.
#pragma once

#include <stdint.h>

#include "drv/fenn/src/Fenn.h"
#include "drv/fenn/src/FennFlow.h"
#include "drv/fenn/src/FennRing.h"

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
