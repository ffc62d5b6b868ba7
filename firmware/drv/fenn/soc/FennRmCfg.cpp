// The SoC's static DMA resource partition: for each DMA instance one row per core id (0 to
// 9), each kind a start and a count. Row 1 is this firmware's core. The rows are disjoint per
// kind and within the hardware's limits, as the resource manager's start-up check proves.
// Kinds a core does not use have count 0 (and start 0).
#include "drv/fenn/src/FennRm.h"

// Main DMA instance.
const Fenn_RmInitPrms gFennRmDefCfg_MainHembo[FENN_RM_NUM_CORES] = {
    // Core 0.
    {.startBlkCopyCh = 16, .numBlkCopyCh = 3, .startTxUhcCh = 0, .numTxUhcCh = 2, .startTxHcCh = 4, .numTxHcCh = 2,
     .startTxCh = 19, .numTxCh = 8, .startRxUhcCh = 0, .numRxUhcCh = 2, .startRxHcCh = 4, .numRxHcCh = 2,
     .startRxCh = 19, .numRxCh = 8, .startKebCh = {0, 0, 0, 0}, .numKebCh = {16, 0, 0, 0},
     .startFreeFlow = 0, .numFreeFlow = 32, .startFreeRing = 0, .numFreeRing = 40,
     .startGlobalEvent = 200, .numGlobalEvent = 200, .startVintr = 16, .numVintr = 32,
     .startIrIntr = 32, .numIrIntr = 16, .proxyThreadNum = 0, .startProxy = 1, .numProxy = 7,
     .startRingMon = 0, .numRingMon = 4},
    // Core 1: this firmware.
    {.startBlkCopyCh = 118, .numBlkCopyCh = 3, .startTxHcCh = 8, .numTxHcCh = 2, .startTxCh = 121, .numTxCh = 4,
     .startRxHcCh = 8, .numRxHcCh = 2, .startRxCh = 121, .numRxCh = 4,
     .startFreeFlow = 32, .numFreeFlow = 64, .startFreeRing = 304, .numFreeRing = 40,
     .startGlobalEvent = 2918, .numGlobalEvent = 206, .startVintr = 216, .numVintr = 6,
     .startIrIntr = 228, .numIrIntr = 20, .proxyThreadNum = 36, .startKestCoreIntr = 0,
     .startProxy = 37, .numProxy = 7, .startRingMon = 22, .numRingMon = 6},
    // Core 2.
    {.startBlkCopyCh = 27, .numBlkCopyCh = 3, .startTxUhcCh = 2, .numTxUhcCh = 2, .startTxHcCh = 6, .numTxHcCh = 2,
     .startTxCh = 30, .numTxCh = 8, .startRxUhcCh = 2, .numRxUhcCh = 2, .startRxHcCh = 6, .numRxHcCh = 2,
     .startRxCh = 30, .numRxCh = 8, .startKebCh = {0, 32, 0, 0}, .numKebCh = {0, 16, 0, 0},
     .startFreeFlow = 96, .numFreeFlow = 16, .startFreeRing = 40, .numFreeRing = 40,
     .startGlobalEvent = 450, .numGlobalEvent = 200, .startVintr = 56, .numVintr = 24,
     .startIrIntr = 32, .numIrIntr = 16, .proxyThreadNum = 8, .startProxy = 9, .numProxy = 7,
     .startRingMon = 4, .numRingMon = 4},
    // Core 3.
    {.startBlkCopyCh = 38, .numBlkCopyCh = 3, .startTxHcCh = 10, .numTxHcCh = 2, .startTxCh = 41, .numTxCh = 8,
     .startRxHcCh = 10, .numRxHcCh = 2, .startRxCh = 41, .numRxCh = 8,
     .startKebCh = {0, 0, 64, 0}, .numKebCh = {0, 0, 16, 0},
     .startFreeFlow = 112, .numFreeFlow = 16, .startFreeRing = 80, .numFreeRing = 40,
     .startGlobalEvent = 700, .numGlobalEvent = 200, .startVintr = 88, .numVintr = 24,
     .startIrIntr = 32, .numIrIntr = 16, .proxyThreadNum = 16, .startProxy = 17, .numProxy = 7,
     .startRingMon = 8, .numRingMon = 4},
    // Core 4.
    {.startBlkCopyCh = 49, .numBlkCopyCh = 3, .startTxHcCh = 12, .numTxHcCh = 2, .startTxCh = 52, .numTxCh = 8,
     .startRxHcCh = 12, .numRxHcCh = 2, .startRxCh = 52, .numRxCh = 8,
     .startFreeFlow = 128, .numFreeFlow = 16, .startFreeRing = 120, .numFreeRing = 40,
     .startGlobalEvent = 950, .numGlobalEvent = 200, .startVintr = 120, .numVintr = 24,
     .startIrIntr = 32, .numIrIntr = 16, .proxyThreadNum = 24, .startProxy = 25, .numProxy = 3,
     .startRingMon = 12, .numRingMon = 4},
    // Core 5.
    {.startBlkCopyCh = 60, .numBlkCopyCh = 3, .startTxHcCh = 14, .numTxHcCh = 2, .startTxCh = 63, .numTxCh = 8,
     .startRxHcCh = 14, .numRxHcCh = 2, .startRxCh = 63, .numRxCh = 8,
     .startFreeFlow = 144, .numFreeFlow = 16, .startFreeRing = 160, .numFreeRing = 40,
     .startGlobalEvent = 1200, .numGlobalEvent = 200, .startVintr = 152, .numVintr = 24,
     .startIrIntr = 32, .numIrIntr = 16, .proxyThreadNum = 28, .startProxy = 29, .numProxy = 3,
     .startRingMon = 16, .numRingMon = 4},
    // Core 6.
    {.startBlkCopyCh = 71, .numBlkCopyCh = 3, .startTxCh = 74, .numTxCh = 8, .startRxCh = 74, .numRxCh = 8,
     .startFreeRing = 200, .numFreeRing = 40, .startGlobalEvent = 1450, .numGlobalEvent = 200,
     .startVintr = 184, .numVintr = 16, .startIrIntr = 32, .numIrIntr = 16, .proxyThreadNum = 32,
     .startProxy = 33, .numProxy = 3, .startRingMon = 20, .numRingMon = 2},
    // Core 7.
    {.startBlkCopyCh = 82, .numBlkCopyCh = 3, .startTxCh = 85, .numTxCh = 8, .startRxCh = 85, .numRxCh = 8,
     .startFreeRing = 240, .numFreeRing = 40, .startGlobalEvent = 1700, .numGlobalEvent = 200,
     .startVintr = 208, .numVintr = 4, .startIrIntr = 32, .numIrIntr = 16, .proxyThreadNum = 44,
     .startProxy = 45, .numProxy = 3, .startRingMon = 28, .numRingMon = 2},
    // Core 8.
    {.startBlkCopyCh = 93, .numBlkCopyCh = 3, .startTxCh = 96, .numTxCh = 8, .startRxCh = 96, .numRxCh = 8,
     .startFreeRing = 280, .numFreeRing = 24, .startGlobalEvent = 0, .numGlobalEvent = 50,
     .startVintr = 0, .numVintr = 4, .startIrIntr = 32, .numIrIntr = 16, .proxyThreadNum = 48,
     .startProxy = 49, .numProxy = 3, .startRingMon = 30, .numRingMon = 1},
    // Core 9.
    {.startBlkCopyCh = 104, .numBlkCopyCh = 3, .startTxCh = 107, .numTxCh = 8, .startRxCh = 107, .numRxCh = 8,
     .startFreeRing = 344, .numFreeRing = 40, .startGlobalEvent = 100, .numGlobalEvent = 50,
     .startVintr = 6, .numVintr = 4, .startIrIntr = 32, .numIrIntr = 16, .proxyThreadNum = 52,
     .startProxy = 53, .numProxy = 3, .startRingMon = 31, .numRingMon = 1},
};

// MCU DMA instance.
const Fenn_RmInitPrms gFennRmDefCfg_McuHembo[FENN_RM_NUM_CORES] = {
    // Core 0.
    {.startBlkCopyCh = 0, .numBlkCopyCh = 1, .startTxCh = 1, .numTxCh = 4, .startRxCh = 1, .numRxCh = 4,
     .startFreeFlow = 0, .numFreeFlow = 8, .startFreeRing = 0, .numFreeRing = 16,
     .startGlobalEvent = 400, .numGlobalEvent = 50, .startVintr = 48, .numVintr = 8,
     .startIrIntr = 48, .numIrIntr = 8, .proxyThreadNum = 0, .startProxy = 1, .numProxy = 3,
     .startRingMon = 0, .numRingMon = 3},
    // Core 1: this firmware.
    {.startBlkCopyCh = 37, .numBlkCopyCh = 1, .startTxCh = 38, .numTxCh = 2, .startRxCh = 38, .numRxCh = 2,
     .startFreeFlow = 32, .numFreeFlow = 8, .startFreeRing = 112, .numFreeRing = 16,
     .startGlobalEvent = 3124, .numGlobalEvent = 50, .startVintr = 222, .numVintr = 2,
     .startIrIntr = 248, .numIrIntr = 8, .proxyThreadNum = 37, .startKestCoreIntr = 0,
     .startProxy = 38, .numProxy = 3, .startRingMon = 26, .numRingMon = 3},
    // Core 2.
    {.startBlkCopyCh = 5, .numBlkCopyCh = 1, .startTxCh = 6, .numTxCh = 4, .startRxCh = 6, .numRxCh = 4,
     .startFreeFlow = 8, .numFreeFlow = 8, .startFreeRing = 16, .numFreeRing = 16,
     .startGlobalEvent = 650, .numGlobalEvent = 50, .startVintr = 80, .numVintr = 8,
     .startIrIntr = 48, .numIrIntr = 8, .proxyThreadNum = 4, .startProxy = 5, .numProxy = 3,
     .startRingMon = 3, .numRingMon = 3},
    // Core 3.
    {.startBlkCopyCh = 10, .numBlkCopyCh = 1, .startTxCh = 11, .numTxCh = 4, .startRxCh = 11, .numRxCh = 4,
     .startFreeFlow = 16, .numFreeFlow = 8, .startFreeRing = 32, .numFreeRing = 16,
     .startGlobalEvent = 900, .numGlobalEvent = 50, .startVintr = 112, .numVintr = 8,
     .startIrIntr = 48, .numIrIntr = 8, .proxyThreadNum = 8, .startProxy = 9, .numProxy = 3,
     .startRingMon = 6, .numRingMon = 3},
    // Core 4.
    {.startBlkCopyCh = 15, .numBlkCopyCh = 1, .startTxCh = 16, .numTxCh = 4, .startRxCh = 16, .numRxCh = 4,
     .startFreeFlow = 24, .numFreeFlow = 8, .startFreeRing = 48, .numFreeRing = 16,
     .startGlobalEvent = 1150, .numGlobalEvent = 50, .startVintr = 144, .numVintr = 8,
     .startIrIntr = 48, .numIrIntr = 8, .proxyThreadNum = 12, .startProxy = 13, .numProxy = 3,
     .startRingMon = 9, .numRingMon = 3},
    // Core 5.
    {.startBlkCopyCh = 20, .numBlkCopyCh = 1, .startTxCh = 21, .numTxCh = 4, .startRxCh = 21, .numRxCh = 4,
     .startFreeFlow = 40, .numFreeFlow = 8, .startFreeRing = 64, .numFreeRing = 16,
     .startGlobalEvent = 1400, .numGlobalEvent = 50, .startVintr = 176, .numVintr = 8,
     .startIrIntr = 48, .numIrIntr = 8, .proxyThreadNum = 16, .startProxy = 17, .numProxy = 3,
     .startRingMon = 12, .numRingMon = 3},
    // Core 6.
    {.startBlkCopyCh = 25, .numBlkCopyCh = 1, .startTxCh = 26, .numTxCh = 4, .startRxCh = 26, .numRxCh = 4,
     .startFreeRing = 80, .numFreeRing = 16, .startGlobalEvent = 1650, .numGlobalEvent = 50,
     .startVintr = 200, .numVintr = 8, .startIrIntr = 48, .numIrIntr = 8, .proxyThreadNum = 20,
     .startProxy = 21, .numProxy = 3, .startRingMon = 15, .numRingMon = 3},
    // Core 7.
    {.startBlkCopyCh = 30, .numBlkCopyCh = 1, .startTxCh = 31, .numTxCh = 4, .startRxCh = 31, .numRxCh = 4,
     .startFreeRing = 96, .numFreeRing = 16, .startGlobalEvent = 1900, .numGlobalEvent = 50,
     .startVintr = 212, .numVintr = 4, .startIrIntr = 48, .numIrIntr = 8, .proxyThreadNum = 24,
     .startProxy = 25, .numProxy = 3, .startRingMon = 18, .numRingMon = 3},
    // Core 8.
    {.startBlkCopyCh = 35, .numBlkCopyCh = 1, .startTxCh = 36, .numTxCh = 1, .startRxCh = 36, .numRxCh = 1,
     .startFreeRing = 128, .numFreeRing = 16, .startGlobalEvent = 50, .numGlobalEvent = 50,
     .startVintr = 4, .numVintr = 2, .startIrIntr = 48, .numIrIntr = 8, .proxyThreadNum = 28,
     .startProxy = 29, .numProxy = 3, .startRingMon = 21, .numRingMon = 3},
    // Core 9.
    {.startBlkCopyCh = 40, .numBlkCopyCh = 1, .startTxCh = 41, .numTxCh = 4, .startRxCh = 41, .numRxCh = 4,
     .startFreeRing = 144, .numFreeRing = 16, .startGlobalEvent = 150, .numGlobalEvent = 50,
     .startVintr = 10, .numVintr = 2, .startIrIntr = 48, .numIrIntr = 8, .proxyThreadNum = 32,
     .startProxy = 33, .numProxy = 3, .startRingMon = 24, .numRingMon = 2},
};
