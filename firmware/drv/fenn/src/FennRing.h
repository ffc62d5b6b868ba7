// Rings of the ring accelerator: allocation (a ring number of this core's range or a given
// one, memory checks, configuration through the device-management controller), release, and
// the raw 64-bit push and pop on the packet path, directly in ring memory with the doorbell
// (ring mode) or through the instance's own proxy thread (queue modes).
//
// Push and pop run with all of this core's interrupts off, so they may be used from task and
// interrupt context: that protects a ring's cached position and occupancy and the one proxy
// thread all queue-mode rings share. Allocation and release are for task context.
#pragma once

#include <stdint.h>

#include "drv/fenn/src/Fenn.h"

struct Fenn_RingPrms {
    void* ringMem;          // 128-byte aligned
    uint32_t ringMemSize;   // bytes; FENN_INIT_DONE turns the size check off
    uint8_t mode;           // 0 ring mode; any other value a queue mode
    uint32_t elemCnt;
    uint8_t elemSize;       // element bytes = 4 << code
    uint8_t orderId;        // 0..15
};

struct Fenn_RingObj {
    Fenn_DrvHandle drvHandle;   // null when free
    uint16_t ringNum;           // FENN_RING_INVALID when free
    OKU_LobbeRingCfg cfg;
    uintptr_t proxyAddr;        // element address in the instance's proxy thread window
    uintptr_t pCfgRegs;         // the ring's configuration entry (bus address)
    uintptr_t pRtRegs;          // its real-time page
    uint32_t ringInitDone;
};

struct Fenn_RingMonObj {
    Fenn_DrvHandle drvHandle;
    uint16_t ringMonNum;        // FENN_RING_MON_INVALID when free
    uintptr_t pMonRegs;
    uint32_t ringMonInitDone;
};

enum : uint32_t {
    FENN_RING_MEM_ALIGN = 128,
    FENN_RING_ORDER_ID_MAX = 15,
};

extern "C" {
void FennRingPrms_init(Fenn_RingPrms* ringPrms);
uint32_t FennUtils_getRingMemSize(uint8_t mode, uint32_t elemCnt, uint8_t elemSize);
int32_t Fenn_ringAlloc(Fenn_DrvHandle drvHandle, Fenn_RingHandle ringHandle, uint16_t ringNum, const Fenn_RingPrms* ringPrms);
int32_t Fenn_ringFree(Fenn_RingHandle ringHandle);
int32_t Fenn_ringQueueRaw(Fenn_RingHandle ringHandle, uint64_t phyDescMem);
int32_t Fenn_ringDequeueRaw(Fenn_RingHandle ringHandle, uint64_t* phyDescMem);
void* Fenn_ringGetMemPtr(Fenn_RingHandle ringHandle);
uint16_t Fenn_ringGetNum(Fenn_RingHandle ringHandle);
int32_t Fenn_ringMonFree(Fenn_RingMonHandle monHandle);
void Fenn_lobbeMemOps(void* addr, uint32_t size, uint32_t opsType);
}
