// Receive flows: a flow object stands for a run of consecutive flow numbers, either allocated
// from this core's partition (first fit, under the resource manager's lock) or attached to
// numbers the caller already owns. A flow is configured through the device-management
// controller. The object remembers which of the two it is, so only an allocated run goes
// back to the partition.
#pragma once

#include <stdint.h>

#include "drv/fenn/src/Fenn.h"

struct Fenn_FlowObj {
    Fenn_DrvHandle drvHandle;   // null when invalid
    uint32_t flowStart;         // absolute engine flow number
    uint32_t flowCnt;
    uint32_t flowInitDone;
    uint32_t flowAllocated;     // 1: allocated from the partition, 0: attached
};

struct Fenn_FlowPrms {
    Fenn_ChHandle rxChHandle;
    uint8_t einfoPresent;
    uint8_t psInfoPresent;
    uint8_t errorHandling;
    uint8_t descType;
    uint8_t psLocation;
    uint16_t sopOffset;
    uint16_t defaultRxCQ;
    uint8_t srcTagHi;
    uint8_t srcTagLo;
    uint8_t srcTagHiSel;
    uint8_t srcTagLoSel;
    uint8_t destTagHi;
    uint8_t destTagLo;
    uint8_t destTagHiSel;
    uint8_t destTagLoSel;
    uint8_t sizeThreshEn;
    uint16_t fdq0Sz0Qnum;
    uint16_t fdq1Qnum;
    uint16_t fdq2Qnum;
    uint16_t fdq3Qnum;
    uint16_t sizeThresh0;   // bytes
    uint16_t sizeThresh1;
    uint16_t sizeThresh2;
    uint16_t fdq0Sz1Qnum;
    uint16_t fdq0Sz2Qnum;
    uint16_t fdq0Sz3Qnum;
};

extern "C" {
void FennFlowPrms_init(Fenn_FlowPrms* flowPrms, uint32_t chType);
int32_t Fenn_flowAlloc(Fenn_DrvHandle drvHandle, Fenn_FlowHandle flowHandle, uint32_t flowCnt);
int32_t Fenn_flowFree(Fenn_FlowHandle flowHandle);
int32_t Fenn_flowAttach(Fenn_DrvHandle drvHandle, Fenn_FlowHandle flowHandle, uint32_t flowStart, uint32_t flowCnt);
int32_t Fenn_flowDetach(Fenn_FlowHandle flowHandle);
int32_t Fenn_flowConfig(Fenn_FlowHandle flowHandle, uint32_t flowIdx, const Fenn_FlowPrms* flowPrms);
uint32_t Fenn_flowGetNum(Fenn_FlowHandle flowHandle);
uint32_t Fenn_flowGetCount(Fenn_FlowHandle flowHandle);
}
