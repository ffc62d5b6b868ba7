// DMA events: the records by which an event source of the DMA hardware is tied to a callback
// on this core through the interrupt aggregator. The driver instance holds one event of its
// own, the global master event, that later events may chain on.
//
// Registration and unregistration block (resource lock, controller requests): tasks only,
// never from a callback. Enable, disable and the id may be used from callbacks. An event object
// is registered again only after it is unregistered; registering it while registered is refused.
#pragma once

#include <stdint.h>

#include "drv/fenn/src/FennTypes.h"

enum : uint32_t {
    FENN_EVENT_TYPE_DMA_COMPLETION = 1,
    FENN_EVENT_TYPE_TEARDOWN_COMPLETION = 2,
    FENN_EVENT_TYPE_TR = 3,
    FENN_EVENT_TYPE_RING = 4,
    FENN_EVENT_TYPE_GLOBAL_MASTER = 5,
    FENN_EVENT_TYPE_ENGINE = 6,
    FENN_EVENT_TYPE_RING_MON = 7,
};

enum : uint32_t {
    FENN_EVENT_MODE_EXCLUSIVE = 1,
    FENN_EVENT_MODE_SHARED = 2,
};

typedef void (*Fenn_EventCallback)(Fenn_EventHandle eventHandle, uint32_t eventType, void* appData);

struct Fenn_EventPrms {
    uint32_t eventType;
    uint32_t eventMode;
    Fenn_ChHandle chHandle;
    Fenn_RingHandle ringHandle;
    Fenn_EventHandle masterEventHandle;
    Fenn_EventCallback eventCb;
    uint32_t intrPriority;
    void* appData;
    uint32_t osalRegisterDisable;
    uint32_t preferredCoreIntrNum;
    Fenn_RingMonHandle monHandle;
    // Results of a successful registration. The registers are bus addresses.
    uintptr_t intrStatusReg;   // STATUSM of the virtual interrupt holding the event's bit
    uintptr_t intrClearReg;    // its STATUS_CLEAR
    uint64_t intrMask;
    uint32_t coreIntrNum;
};

struct Fenn_EventObj {
    Fenn_DrvHandle drvHandle;
    Fenn_EventPrms eventPrms;
    uint32_t globalEvent;
    uint32_t vintrNum;
    uint32_t vintrBitNum;
    uint32_t coreIntrNum;
    Fenn_EventHandle nextEvent;
    Fenn_EventHandle prevEvent;
    void* hwiHandle;              // the OS layer's interrupt handle
    uint64_t vintrBitAllocFlag;   // on a master: status bits taken (bit set = taken)
    uintptr_t pIaGeviRegs;
    uintptr_t pIaVintrRegs;
    uint32_t eventInitDone;
};

extern "C" {
void FennEventPrms_init(Fenn_EventPrms* eventPrms);
int32_t Fenn_eventRegister(Fenn_DrvHandle drvHandle, Fenn_EventHandle eventHandle, Fenn_EventPrms* eventPrms);
int32_t Fenn_eventUnRegister(Fenn_EventHandle eventHandle);
int32_t Fenn_eventEnable(Fenn_EventHandle eventHandle);
int32_t Fenn_eventDisable(Fenn_EventHandle eventHandle);
uint32_t Fenn_eventGetId(Fenn_EventHandle eventHandle);
// Steps of registration and unregistration.
int32_t Fenn_eventConfig(Fenn_DrvHandle drvHandle, Fenn_EventHandle eventHandle);
int32_t Fenn_eventReset(Fenn_DrvHandle drvHandle, Fenn_EventHandle eventHandle);
void Fenn_eventFreeResource(Fenn_DrvHandle drvHandle, Fenn_EventHandle eventHandle);
// The interrupt handler of a core interrupt; arg is the event that owns it.
void Fenn_eventIsrFxn(uintptr_t arg);
}
