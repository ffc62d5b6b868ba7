// DMA resource manager: per driver instance, the numbered hardware resources the SoC's static
// partition gives this core, one bitmap per kind in the instance (a set bit is a free
// resource). Numbers are handed out and taken back under the instance's rmLock, in task
// context only; the controller is not consulted. An optional start-up check proves that the
// compiled partitions of all cores are disjoint and within the hardware's limits.
//
// Exhaustion is not an error here: an allocation that finds nothing returns the kind's
// invalid value and prints nothing. Broken invariants are reported with the driver's assertion
// line; a report that would otherwise lead to an access outside a bitmap, a read through a
// null description or a call of a missing lock hook ends the operation without a change, and
// so does a free of a number outside its kind's range (its bit would make a resource this core
// does not own look free).
#pragma once

#include <stdint.h>

#include "drv/fenn/src/FennTypes.h"

// This core's ranges of every kind: a start and a count each.
struct Fenn_RmInitPrms {
    uint32_t startBlkCopyUhcCh;
    uint32_t numBlkCopyUhcCh;
    uint32_t startBlkCopyHcCh;
    uint32_t numBlkCopyHcCh;
    uint32_t startBlkCopyCh;
    uint32_t numBlkCopyCh;
    uint32_t startTxUhcCh;
    uint32_t numTxUhcCh;
    uint32_t startTxHcCh;
    uint32_t numTxHcCh;
    uint32_t startTxCh;
    uint32_t numTxCh;
    uint32_t startRxUhcCh;
    uint32_t numRxUhcCh;
    uint32_t startRxHcCh;
    uint32_t numRxHcCh;
    uint32_t startRxCh;
    uint32_t numRxCh;
    uint32_t startKebCh[FENN_NUM_KEB_INSTANCE];
    uint32_t numKebCh[FENN_NUM_KEB_INSTANCE];
    uint32_t startFreeFlow;   // index after the receive channels' own flows
    uint32_t numFreeFlow;
    uint32_t startFreeRing;   // index after the channel-owned rings
    uint32_t numFreeRing;
    uint32_t startGlobalEvent;
    uint32_t numGlobalEvent;
    uint32_t startVintr;
    uint32_t numVintr;
    uint32_t startIrIntr;
    uint32_t numIrIntr;
    uint32_t proxyThreadNum;   // the instance's own proxy thread; in no bitmap
    uint32_t startKestCoreIntr;
    uint32_t startProxy;
    uint32_t numProxy;
    uint32_t startRingMon;
    uint32_t numRingMon;
};
static_assert(sizeof(Fenn_RmInitPrms) == 42 * sizeof(uint32_t));

enum : uint32_t { FENN_RM_NUM_CORES = 10 };

// Limits and tables of one run of the default-partition check.
struct Fenn_RmInstCheckPrms {
    uint32_t numCores;
    uint32_t startCoreId;
    uint32_t maxTxCh;
    uint32_t maxRxCh;
    uint32_t maxKebCh;
    uint32_t maxFreeRing;
    uint32_t maxFreeFlow;
    uint32_t maxEvents;
    uint32_t maxVintr;
    uint32_t maxProxy;
    uint32_t maxRingMon;
    const Fenn_RmInitPrms* selfCfg;    // ten rows, one per core id
    const Fenn_RmInitPrms* crossCfg;
};

// Word counts of the bitmaps.
enum : uint32_t {
    FENN_RM_BLK_COPY_CH_ARR_SIZE = 1,
    FENN_RM_BLK_COPY_HC_CH_ARR_SIZE = 1,
    FENN_RM_BLK_COPY_UHC_CH_ARR_SIZE = 1,
    FENN_RM_TX_CH_ARR_SIZE = 8,
    FENN_RM_TX_HC_CH_ARR_SIZE = 1,
    FENN_RM_TX_UHC_CH_ARR_SIZE = 1,
    FENN_RM_RX_CH_ARR_SIZE = 8,
    FENN_RM_RX_HC_CH_ARR_SIZE = 1,
    FENN_RM_RX_UHC_CH_ARR_SIZE = 1,
    FENN_RM_KEB_CH_ARR_SIZE = 2,
    FENN_RM_FREE_RING_ARR_SIZE = 32,
    FENN_RM_FREE_FLOW_ARR_SIZE = 8,
    FENN_RM_GLOBAL_EVENT_ARR_SIZE = 32,
    FENN_RM_VINTR_ARR_SIZE = 16,
    FENN_RM_CORE_INTR_ARR_SIZE = 4,
    FENN_RM_PROXY_ARR_SIZE = 1,
    FENN_RM_RING_MON_ARR_SIZE = 1,
};

struct Fenn_KebInstInfo;

extern "C" {
// The compile-time partitions, ten rows each (one per core id), of the main and MCU instances.
extern const Fenn_RmInitPrms gFennRmDefCfg_MainHembo[FENN_RM_NUM_CORES];
extern const Fenn_RmInitPrms gFennRmDefCfg_McuHembo[FENN_RM_NUM_CORES];

// Takes the instance's rmLock; false, with the missing hook reported (for `file`) and
// nothing taken, when a lock hook is missing.
bool Fenn_rmLockTake(Fenn_DrvHandle drvHandle, const char* file);
void Fenn_rmLockGive(Fenn_DrvHandle drvHandle);

void FennRmInitPrms_init(uint32_t instId, Fenn_RmInitPrms* rmInitPrms);
const Fenn_RmInitPrms* Fenn_rmGetDefaultCfg(uint32_t instId);
int32_t Fenn_rmInit(Fenn_DrvHandle drvHandle);
int32_t Fenn_rmCheckDefaultCfg(void);
int32_t Fenn_rmCheckInstOverlap(const Fenn_RmInstCheckPrms* prms);
int32_t Fenn_rmCheckOverlap(const uint32_t* startRes, const uint32_t* numRes, uint32_t numEntries, uint32_t maxRes);

uint32_t Fenn_rmAllocBlkCopyCh(uint32_t preferredChNum, Fenn_DrvHandle drvHandle);
uint32_t Fenn_rmAllocBlkCopyHcCh(uint32_t preferredChNum, Fenn_DrvHandle drvHandle);
uint32_t Fenn_rmAllocBlkCopyUhcCh(uint32_t preferredChNum, Fenn_DrvHandle drvHandle);
uint32_t Fenn_rmAllocTxCh(uint32_t preferredChNum, Fenn_DrvHandle drvHandle);
uint32_t Fenn_rmAllocTxHcCh(uint32_t preferredChNum, Fenn_DrvHandle drvHandle);
uint32_t Fenn_rmAllocTxUhcCh(uint32_t preferredChNum, Fenn_DrvHandle drvHandle);
uint32_t Fenn_rmAllocRxCh(uint32_t preferredChNum, Fenn_DrvHandle drvHandle);
uint32_t Fenn_rmAllocRxHcCh(uint32_t preferredChNum, Fenn_DrvHandle drvHandle);
uint32_t Fenn_rmAllocRxUhcCh(uint32_t preferredChNum, Fenn_DrvHandle drvHandle);
uint32_t Fenn_rmAllocExtCh(uint32_t preferredChNum, Fenn_DrvHandle drvHandle, const Fenn_KebInstInfo* kebInfo);
uint32_t Fenn_rmAllocCoreIntr(uint32_t preferredCoreIntrNum, Fenn_DrvHandle drvHandle);
uint16_t Fenn_rmAllocFreeRing(Fenn_DrvHandle drvHandle);
uint32_t Fenn_rmAllocEvent(Fenn_DrvHandle drvHandle);
uint32_t Fenn_rmAllocVintr(Fenn_DrvHandle drvHandle);
uint32_t Fenn_rmAllocVintrBit(Fenn_EventHandle eventHandle);
uint16_t Fenn_rmAllocProxy(Fenn_DrvHandle drvHandle);

void Fenn_rmFreeBlkCopyCh(uint32_t chNum, Fenn_DrvHandle drvHandle);
void Fenn_rmFreeBlkCopyHcCh(uint32_t chNum, Fenn_DrvHandle drvHandle);
void Fenn_rmFreeBlkCopyUhcCh(uint32_t chNum, Fenn_DrvHandle drvHandle);
void Fenn_rmFreeTxCh(uint32_t chNum, Fenn_DrvHandle drvHandle);
void Fenn_rmFreeTxHcCh(uint32_t chNum, Fenn_DrvHandle drvHandle);
void Fenn_rmFreeTxUhcCh(uint32_t chNum, Fenn_DrvHandle drvHandle);
void Fenn_rmFreeRxCh(uint32_t chNum, Fenn_DrvHandle drvHandle);
void Fenn_rmFreeRxHcCh(uint32_t chNum, Fenn_DrvHandle drvHandle);
void Fenn_rmFreeRxUhcCh(uint32_t chNum, Fenn_DrvHandle drvHandle);
void Fenn_rmFreeExtCh(uint32_t chNum, Fenn_DrvHandle drvHandle, const Fenn_KebInstInfo* kebInfo);
void Fenn_rmFreeCoreIntr(uint32_t coreIntrNum, Fenn_DrvHandle drvHandle);
void Fenn_rmFreeEvent(uint32_t globalEvent, Fenn_DrvHandle drvHandle);
void Fenn_rmFreeVintr(uint32_t vintrNum, Fenn_DrvHandle drvHandle);
void Fenn_rmFreeVintrBit(uint32_t vintrBitNum, Fenn_DrvHandle drvHandle, Fenn_EventHandle eventHandle);
void Fenn_rmFreeFreeRing(int32_t ringNum, Fenn_DrvHandle drvHandle);
void Fenn_rmFreeProxy(int32_t proxyNum, Fenn_DrvHandle drvHandle);
void Fenn_rmFreeRingMon(int32_t ringMonNum, Fenn_DrvHandle drvHandle);
}
