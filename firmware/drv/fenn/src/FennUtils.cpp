// The driver's print operation, its consistency-check report, address translation and the
// core's constants.
#include <stdarg.h>

#include "drv/fenn/src/FennCh.h"
#include "osal/CacheP.h"
#include "osal/osal.h"
#include "qel/runtime/System.h"

Fenn_OsalCachePrms gFennOsalCachePrms = {CacheP_Inv, CacheP_wb};

namespace {

constexpr char kPrefix[] = "[FENN] ";
// Formatting buffer of a message printed in interrupt context: on the interrupt stack, so
// smaller than the instance's.
constexpr uint32_t kIsrPrintBufLen = 256;

bool inInterruptContext()
{
    const Osal_ThreadType t = Osal_getThreadType();
    return t == Osal_ThreadType_Hwi || t == Osal_ThreadType_Swi;
}

void emit(Fenn_PrintFxn printFxn, const char* text)
{
    printFxn(kPrefix);
    printFxn(text);
}

}  // namespace

// The instance's buffer is shared by every caller, so tasks take printLock around it. An
// interrupt or software interrupt must not wait for that lock: it formats into a buffer of
// its own and prints without the lock.
void Fenn_printf(Fenn_DrvHandle drvHandle, const char* format, ...)
{
    if (drvHandle == nullptr || drvHandle->initPrms.printFxn == nullptr) return;
    const Fenn_PrintFxn printFxn = drvHandle->initPrms.printFxn;
    va_list va;
    va_start(va, format);
    if (inInterruptContext()) {
        char local[kIsrPrintBufLen];
        qel_runtime_System_vsnprintf__E(local, sizeof local, format, va);
        emit(printFxn, local);
    } else {
        const Fenn_OsalPrms& osal = drvHandle->initPrms.osalPrms;
        const bool locked = osal.lockMutex != nullptr && drvHandle->printLock != nullptr;
        if (locked) osal.lockMutex(drvHandle->printLock);
        qel_runtime_System_vsnprintf__E(drvHandle->printBuf, sizeof drvHandle->printBuf, format, va);
        emit(printFxn, drvHandle->printBuf);
        if (locked && osal.unlockMutex != nullptr) osal.unlockMutex(drvHandle->printLock);
    }
    va_end(va);
}

void Fenn_assertReport(Fenn_DrvHandle drvHandle, uint32_t line, const char* file, const char* expr)
{
    Fenn_printf(drvHandle, "Assertion @ Line: %u in %s: %s : failed !!!\n", line, file, expr);
}

bool Fenn_checkAllIntrHooks(Fenn_DrvHandle drvHandle, const char* file)
{
    const bool off = FENN_CHECK(drvHandle, file, drvHandle->initPrms.osalPrms.disableAllIntr != (Fenn_OsalDisableAllIntrFxn) NULL_PTR);
    const bool on = FENN_CHECK(drvHandle, file, drvHandle->initPrms.osalPrms.restoreAllIntr != (Fenn_OsalRestoreAllIntrFxn) NULL_PTR);
    return off && on;
}

uint64_t Fenn_virtToPhyFxn(const void* virtAddr, Fenn_DrvHandle drvHandle, Fenn_ChHandle chHandle)
{
    const uint32_t chNum = chHandle != nullptr ? chHandle->chPrms.chNum : FENN_DMA_CH_INVALID;
    void* appData = chHandle != nullptr ? chHandle->chPrms.appData : nullptr;
    if (drvHandle->initPrms.virtToPhyFxn != nullptr) return drvHandle->initPrms.virtToPhyFxn(virtAddr, chNum, appData);
    return reinterpret_cast<uintptr_t>(virtAddr);
}

uint64_t Fenn_defaultVirtToPhyFxn(const void* virtAddr, uint32_t, void*) { return reinterpret_cast<uintptr_t>(virtAddr); }

void* Fenn_defaultPhyToVirtFxn(uint64_t phyAddr, uint32_t, void*)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(phyAddr));
}

// This core's row in the default partition tables.
uint32_t Fenn_getCoreId(void) { return 1; }
