// The driver's utilities: the application's print and trace callbacks with their 200-byte
// formatting buffers and locks, the virtual/physical address hooks, the default OS hooks over
// the OS abstraction layer, a bare delay loop, and the ownership-state check hooks.
// Printing and tracing take their lock and so run in task context only.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "drv/anvl/src/AnvlOsal.h"

typedef void (*Anvl_PrintFxnCb)(const char* format, ...);
typedef void (*Anvl_TraceFxnCb)(const char* format, ...);
typedef uint64_t (*Anvl_VirtToPhyFxn)(const void* virtAddr, void* appArg);
typedef void* (*Anvl_PhyToVirtFxn)(uint64_t physAddr, void* appArg);

typedef struct AnvlUtils_Prms {
    Anvl_PrintFxnCb printFxn;
    Anvl_TraceFxnCb traceFxn;
    Anvl_VirtToPhyFxn virtToPhyFxn;
    Anvl_PhyToVirtFxn phyToVirtFxn;
} AnvlUtils_Prms;

inline constexpr uint32_t ANVL_UTILS_PRINT_BUF_LEN = 200;

typedef struct AnvlUtils_Obj {
    Anvl_VirtToPhyFxn virtToPhyFxn;
    Anvl_PhyToVirtFxn phyToVirtFxn;
    Anvl_PrintFxnCb printFxn;
    Anvl_TraceFxnCb traceFxn;
    void* printLock;
    char printBuf[ANVL_UTILS_PRINT_BUF_LEN];
    void* traceLock;
    char traceBuf[ANVL_UTILS_PRINT_BUF_LEN];
} AnvlUtils_Obj;

typedef enum AnvlUtils_PktStateModuleType {
    ANVL_PKTSTATE_MODULE_APP = 0,
    ANVL_PKTSTATE_MODULE_DRIVER = 1,
    ANVL_PKTSTATE_MODULE_MEMUTILS = 2,
} AnvlUtils_PktStateModuleType;

enum {
    ANVL_PKTSTATE_APP_WITH_FREEQ = 0,
    ANVL_PKTSTATE_APP_WITH_READYQ = 1,
    ANVL_PKTSTATE_APP_WITH_DRIVER = 2,
    ANVL_PKTSTATE_DMA_WITH_HW = 0,
    ANVL_PKTSTATE_DMA_NOT_WITH_HW = 1,
    ANVL_PKTSTATE_MEMMGR_FREE = 0,
    ANVL_PKTSTATE_MEMMGR_ALLOC = 1,
    ANVL_DESCSTATE_MEMMGR_FREE = 0,
    ANVL_DESCSTATE_MEMMGR_ALLOC = 1,
};

// Needs the OS hooks installed (it creates the two locks).
void AnvlUtils_init(const AnvlUtils_Prms* p);
void AnvlUtils_deInit(void);

// Longer output is cut to 199 characters.
void AnvlUtils_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void AnvlUtils_trace(const char* format, va_list args);

uint64_t AnvlUtils_defaultVirtToPhyFxn(const void* virtAddr, void* appArg);
void* AnvlUtils_defaultPhyToVirtFxn(uint64_t phyAddr, void* appArg);

// The default translations: this core sees memory at its physical addresses, below 4 GiB.
namespace anvl_utils {
inline uint64_t flatVirtToPhy(const void* virtAddr)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(virtAddr));
}
inline void* flatPhyToVirt(uint64_t phyAddr)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(phyAddr)));
}
}  // namespace anvl_utils

extern AnvlUtils_Obj gAnvlUtilsObj;

// The installed hooks. Inline: the packet path translates every descriptor and buffer it
// pushes or pops, and the installed default is worked out in place instead of called.
inline uint64_t AnvlUtils_virtToPhyFxn(const void* virtAddr, void* appData)
{
    if (gAnvlUtilsObj.virtToPhyFxn == AnvlUtils_defaultVirtToPhyFxn) return anvl_utils::flatVirtToPhy(virtAddr);
    return gAnvlUtilsObj.virtToPhyFxn(virtAddr, appData);
}
inline void* AnvlUtils_phyToVirtFxn(uint64_t phyAddr, void* appData)
{
    if (gAnvlUtilsObj.phyToVirtFxn == AnvlUtils_defaultPhyToVirtFxn) return anvl_utils::flatPhyToVirt(phyAddr);
    return gAnvlUtilsObj.phyToVirtFxn(phyAddr, appData);
}

// The default OS hooks.
void* AnvlUtils_registerIntr(AnvlOsal_IsrFxn isr, uint32_t coreIntrNum, uint32_t intrPriority, void* arg);
void AnvlUtils_unRegisterIntr(void* handle);
void AnvlUtils_enableIntr(uint32_t coreIntrNum);
void AnvlUtils_disableIntr(uint32_t coreIntrNum);
void* AnvlUtils_mutexCreate(void);
void AnvlUtils_mutexDelete(void* mutex);
void AnvlUtils_mutexLock(void* mutex);
void AnvlUtils_mutexUnlock(void* mutex);
int32_t AnvlUtils_timerInit(void);
int32_t AnvlUtils_timerDeInit(void);
uint32_t AnvlUtils_timerRead(void);

void AnvlUtils_delay(uint32_t delayVal);
uint32_t AnvlUtils_min(uint32_t a, uint32_t b);
// Ownership hooks of packet-info records and descriptors: no check in this system, inline so a
// hand-over on the packet path costs nothing.
inline void AnvlUtils_checkPktState(uint32_t*, int32_t, uint32_t, uint32_t) {}
inline void AnvlUtils_checkDescState(uint32_t*, int32_t, int32_t) {}
