// The packet DMA driver instance: one record per DMA instance of the SoC (main or MCU), in
// caller storage, holding the register bases of its blocks, the controller device ids, a
// copy of the caller's init parameters with the OS, address-translation and print hooks, the
// resource bitmaps, two mutexes, the print buffer and the global master event.
//
// Fenn_init runs once per instance, in task context, before any other operation on it; there
// is no de-initialisation. Every operation of the driver first checks the instance's marker.
// The driver prints only through Fenn_printf, which hands finished texts to the instance's
// print hook.
#pragma once

#include <stdint.h>

#include "drv/fenn/src/FennEvent.h"
#include "drv/fenn/src/FennRm.h"
#include "drv/fenn/src/FennTypes.h"
#include "oku/src/ip/fennp/OkuFennp.h"
#include "oku/src/ip/intaggr/OkuIntaggr.h"
#include "oku/src/ip/lobbe/OkuLobbe.h"
#include "oku/src/ip/proxy/OkuProxy.h"

typedef uint64_t (*Fenn_VirtToPhyFxn)(const void* virtAddr, uint32_t chNum, void* appData);
typedef void* (*Fenn_PhyToVirtFxn)(uint64_t phyAddr, uint32_t chNum, void* appData);
typedef void (*Fenn_PrintFxn)(const char* str);
typedef void (*Fenn_OsalIsrFxn)(uintptr_t arg);

typedef uintptr_t (*Fenn_OsalDisableAllIntrFxn)(void);
typedef void (*Fenn_OsalRestoreAllIntrFxn)(uintptr_t cookie);
typedef void (*Fenn_OsalDisableIntrFxn)(uint32_t coreIntrNum);
typedef void* (*Fenn_OsalMutexCreateFxn)(void);
typedef void (*Fenn_OsalMutexDeleteFxn)(void* mutexHandle);
typedef void (*Fenn_OsalMutexLockFxn)(void* mutexHandle);
typedef void (*Fenn_OsalMutexUnlockFxn)(void* mutexHandle);
typedef void* (*Fenn_OsalRegisterIntrFxn)(Fenn_OsalIsrFxn isrFxn, uint32_t coreIntrNum, uint32_t intrPriority, void* arg);
typedef void (*Fenn_OsalUnRegisterIntrFxn)(void* hwiHandle);

// The OS hooks of an instance.
struct Fenn_OsalPrms {
    Fenn_OsalDisableAllIntrFxn disableAllIntr;
    Fenn_OsalRestoreAllIntrFxn restoreAllIntr;
    Fenn_OsalDisableIntrFxn disableIntr;
    Fenn_OsalMutexCreateFxn createMutex;
    Fenn_OsalMutexDeleteFxn deleteMutex;
    Fenn_OsalMutexLockFxn lockMutex;
    Fenn_OsalMutexUnlockFxn unlockMutex;
    Fenn_OsalRegisterIntrFxn registerIntr;
    Fenn_OsalUnRegisterIntrFxn unRegisterIntr;
};

typedef void (*Fenn_OsalCacheFxn)(const void* addr, int32_t size);

// Cache maintenance of DMA memory: used by the ring accelerator's memory hook only.
struct Fenn_OsalCachePrms {
    Fenn_OsalCacheFxn cacheInv;
    Fenn_OsalCacheFxn cacheWb;
};

struct Fenn_InitPrms {
    uint32_t instId;
    Fenn_RmInitPrms rmInitPrms;
    uint32_t skipRmOverlapCheck;
    uint32_t skipGlobalEventReg;
    Fenn_VirtToPhyFxn virtToPhyFxn;
    Fenn_PhyToVirtFxn phyToVirtFxn;
    Fenn_PrintFxn printFxn;   // null: silent
    Fenn_OsalPrms osalPrms;
};

// One external transfer-controller instance of a DMA instance.
struct Fenn_KebInstInfo {
    uint32_t kebId;
    uint32_t kebType;
    uint32_t startCh;
    uint32_t numCh;
    uint32_t startThreadId;
    uint8_t txCredit;
    uintptr_t vekRegs;
    uint32_t numQueue;
};

enum : uint32_t { FENN_PRINT_BUF_LEN = 1024 };

struct Fenn_DrvObj {
    OKU_FennpCfg fennpRegs;
    OKU_LobbeCfg raRegs;
    OKU_IntaggrCfg iaRegs;
    Fenn_KebInstInfo kebInfo[FENN_NUM_KEB_INSTANCE];
    uint32_t fennpSrcThreadOffset;
    uint32_t fennpDestThreadOffset;
    uint32_t maxRings;
    uint32_t maxProxy;
    uint32_t maxRingMon;
    OKU_ProxyCfg proxyCfg;
    OKU_ProxyTargetParams proxyTargetRing;
    uint32_t proxyTargetNumRing;
    uintptr_t vurkRegs;   // local event controller: recorded, not used on this core
    uint32_t vurkRtMap;
    uint32_t vurkOffset;
    uint16_t devIdRing;
    uint16_t devIdFenn;
    uint16_t devIdNuvi;
    uint16_t devIdIa;
    uint16_t devIdProxy;
    uint16_t devIdCore;
    uint32_t vekCoreId;
    uint32_t txChOffset;
    uint32_t extChOffset;
    uint32_t rxChOffset;
    uint32_t iaGemOffset;
    uint32_t trigGemOffset;
    Fenn_EventObj globalEventObj;
    Fenn_EventHandle globalEventHandle;
    Fenn_InitPrms initPrms;
    uint32_t drvInitDone;
    // Resource bitmaps: bit i of word i / 32 is resource index i; 1 = free.
    uint32_t blkCopyChFlag[FENN_RM_BLK_COPY_CH_ARR_SIZE];
    uint32_t blkCopyHcChFlag[FENN_RM_BLK_COPY_HC_CH_ARR_SIZE];
    uint32_t blkCopyUhcChFlag[FENN_RM_BLK_COPY_UHC_CH_ARR_SIZE];
    uint32_t txChFlag[FENN_RM_TX_CH_ARR_SIZE];
    uint32_t txHcChFlag[FENN_RM_TX_HC_CH_ARR_SIZE];
    uint32_t txUhcChFlag[FENN_RM_TX_UHC_CH_ARR_SIZE];
    uint32_t rxChFlag[FENN_RM_RX_CH_ARR_SIZE];
    uint32_t rxHcChFlag[FENN_RM_RX_HC_CH_ARR_SIZE];
    uint32_t rxUhcChFlag[FENN_RM_RX_UHC_CH_ARR_SIZE];
    uint32_t kebChFlag[FENN_NUM_KEB_INSTANCE][FENN_RM_KEB_CH_ARR_SIZE];
    uint32_t freeRingFlag[FENN_RM_FREE_RING_ARR_SIZE];
    uint32_t freeFlowFlag[FENN_RM_FREE_FLOW_ARR_SIZE];
    uint32_t globalEventFlag[FENN_RM_GLOBAL_EVENT_ARR_SIZE];
    uint32_t vintrFlag[FENN_RM_VINTR_ARR_SIZE];
    uint32_t coreIntrFlag[FENN_RM_CORE_INTR_ARR_SIZE];
    uint32_t proxyFlag[FENN_RM_PROXY_ARR_SIZE];
    uint32_t ringMonFlag[FENN_RM_RING_MON_ARR_SIZE];
    void* rmLock;
    void* printLock;
    char printBuf[FENN_PRINT_BUF_LEN];
    // The instance's own proxy thread once it has had one whole configuration: its page and its
    // target's queue count (0 before).
    uintptr_t ownProxyPage;
    uint32_t ownProxyQueues;
};

extern "C" {
extern Fenn_OsalCachePrms gFennOsalCachePrms;

void FennInitPrms_init(uint32_t instId, Fenn_InitPrms* initPrms);
void FennOsalPrms_init(Fenn_OsalPrms* osalPrms);
// The default OS hooks.
void Fenn_osalDisableIntr(uint32_t coreIntrNum);
void* Fenn_osalMutexCreate(void);
void Fenn_osalMutexDelete(void* mutexHandle);
void Fenn_osalMutexLock(void* mutexHandle);
void Fenn_osalMutexUnlock(void* mutexHandle);
void* Fenn_osalRegisterIntr(Fenn_OsalIsrFxn isrFxn, uint32_t coreIntrNum, uint32_t intrPriority, void* arg);
void Fenn_osalUnRegisterIntr(void* hwiHandle);

int32_t Fenn_init(Fenn_DrvHandle drvHandle, const Fenn_InitPrms* initPrms);
void Fenn_initDrvHandle(Fenn_DrvHandle drvHandle);

void Fenn_printf(Fenn_DrvHandle drvHandle, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The report of a failed consistency check: printed, and the caller decides what follows.
void Fenn_assertReport(Fenn_DrvHandle drvHandle, uint32_t line, const char* file, const char* expr);

uint64_t Fenn_virtToPhyFxn(const void* virtAddr, Fenn_DrvHandle drvHandle, Fenn_ChHandle chHandle);
uint64_t Fenn_defaultVirtToPhyFxn(const void* virtAddr, uint32_t chNum, void* appData);
void* Fenn_defaultPhyToVirtFxn(uint64_t phyAddr, uint32_t chNum, void* appData);
uint32_t Fenn_getCoreId(void);
// DMA memory is not coherent with this core's caches. Inline: every cache operation of the
// packet path asks.
inline uint32_t Fenn_isCacheCoherent(void) { return 0; }
}

// The instance's marker, checked before any operation touches the instance.
inline bool Fenn_drvReady(Fenn_DrvHandle drvHandle) { return drvHandle != nullptr && drvHandle->drvInitDone == FENN_INIT_DONE; }

// Reports each missing all-interrupts hook for `file`; true when both are present.
bool Fenn_checkAllIntrHooks(Fenn_DrvHandle drvHandle, const char* file);

// Both all-interrupts hooks present, each missing one reported for `file`: interrupts are
// turned off only when they can be turned on again. Inline: every ring push and pop asks.
inline bool Fenn_allIntrHooksSet(Fenn_DrvHandle drvHandle, const char* file)
{
    const Fenn_InitPrms& p = drvHandle->initPrms;
    return (p.osalPrms.disableAllIntr != nullptr && p.osalPrms.restoreAllIntr != nullptr) ||
           Fenn_checkAllIntrHooks(drvHandle, file);
}

// A consistency check: false after reporting the failed expression (source text).
#define FENN_CHECK(drvHandle, file, cond) \
    ((cond) ? true : (Fenn_assertReport((drvHandle), __LINE__, (file), #cond), false))
