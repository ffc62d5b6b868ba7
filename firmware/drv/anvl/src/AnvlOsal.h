// The OS hook layer: the one table of function pointers through which the switch driver
// disables interrupts, creates and takes mutexes and registers interrupt handlers, and the
// fixed cache-maintenance table. The driver never calls the kernel directly for these. The
// installed table is global, shared by both switch instances.
#pragma once

#include <stdint.h>

#include "osal/HwiP.h"

typedef void (*AnvlOsal_IsrFxn)(uintptr_t arg);

typedef struct AnvlOsal_Prms {
    uintptr_t (*disableAllIntr)(void);
    void (*restoreAllIntr)(uintptr_t cookie);
    void (*disableIntr)(uint32_t coreIntrNum);
    void (*restoreIntr)(uint32_t coreIntrNum);
    void* (*createMutex)(void);
    void (*deleteMutex)(void* mutex);
    void (*lockMutex)(void* mutex);
    void (*unlockMutex)(void* mutex);
    void* (*registerIntr)(AnvlOsal_IsrFxn isr, uint32_t coreIntrNum, uint32_t intrPriority, void* arg);
    void (*unRegisterIntr)(void* handle);
    uint32_t (*timerRead)(void);
} AnvlOsal_Prms;

typedef struct AnvlOsal_CachePrms {
    void (*cacheInv)(const void* addr, int32_t size);
    void (*cacheWb)(const void* addr, int32_t size);
    void (*cacheWbInv)(const void* addr, int32_t size);
} AnvlOsal_CachePrms;

typedef struct AnvlOsal_Obj {
    AnvlOsal_Prms osalPrms;
} AnvlOsal_Obj;

// Fills `prms` with the defaults over the OS abstraction layer; nothing for nullptr.
void Anvl_initOsalPrms(AnvlOsal_Prms* prms);
// Clears the installed table, starts the timer, asserts that every hook but timerRead is set
// and installs all eleven.
void AnvlOsal_open(const AnvlOsal_Prms* prms);
void AnvlOsal_close(void);

extern AnvlOsal_Obj gAnvlOsalObj;

// Each calls the installed slot of the same name. Any context, except the mutex operations
// (task context only: they may block).
inline uint32_t AnvlOsal_disableAllIntr(void)
{
    return static_cast<uint32_t>(HwiP_callDisable(gAnvlOsalObj.osalPrms.disableAllIntr));
}

inline void AnvlOsal_restoreAllIntr(uint32_t cookie)
{
    HwiP_callRestore(gAnvlOsalObj.osalPrms.restoreAllIntr, cookie);
}
void* AnvlOsal_mutexCreate(void);
void AnvlOsal_mutexDelete(void* mutex);
void AnvlOsal_mutexLock(void* mutex);
void AnvlOsal_mutexUnlock(void* mutex);
void* AnvlOsal_registerIntr(AnvlOsal_IsrFxn isr, uint32_t coreIntrNum, uint32_t intrPriority, void* arg);
void AnvlOsal_unRegisterIntr(void* handle);

// Nothing when DMA is cache-coherent; otherwise the constant cache table.
void AnvlOsal_cacheInv(const void* addr, int32_t size);
void AnvlOsal_cacheWbInv(const void* addr, int32_t size);
