// The installed OS hook table and its wrappers.
#include "drv/anvl/src/AnvlOsal.h"

#include <string.h>

#include "drv/anvl/src/AnvlTrace.h"
#include "drv/anvl/src/AnvlUtils.h"
#include "drv/fenn/src/Fenn.h"
#include "osal/CacheP.h"
#include "osal/HwiP.h"

// Holds one global table of hooks and forwards the driver's mutex and interrupt-registration calls
// through it. AnvlOsal_open installs a caller's table, which Anvl_initOsalPrms can fill with
// defaults, and AnvlOsal_close clears it again. The wrappers do not test their slot, so they may
// run only between the two. Cache maintenance bypasses the installed table and uses a constant
// one.
AnvlOsal_Obj gAnvlOsalObj;

namespace {

// Constant, so a caller's hook table cannot replace the cache operations.
const AnvlOsal_CachePrms kAnvlOsalCachePrms = {CacheP_Inv, CacheP_wb, CacheP_wbInv};

}  // namespace

void Anvl_initOsalPrms(AnvlOsal_Prms* prms)
{
    if (prms == nullptr)
        return;
    prms->disableAllIntr = HwiP_disable;
    prms->restoreAllIntr = HwiP_restore;
    prms->disableIntr = AnvlUtils_disableIntr;
    prms->restoreIntr = AnvlUtils_enableIntr;
    prms->createMutex = AnvlUtils_mutexCreate;
    prms->deleteMutex = AnvlUtils_mutexDelete;
    prms->lockMutex = AnvlUtils_mutexLock;
    prms->unlockMutex = AnvlUtils_mutexUnlock;
    prms->registerIntr = AnvlUtils_registerIntr;
    prms->unRegisterIntr = AnvlUtils_unRegisterIntr;
    prms->timerRead = AnvlUtils_timerRead;
}

void AnvlOsal_open(const AnvlOsal_Prms* prms)
{
    // The clearing comes before the copy, so prms must not point into gAnvlOsalObj itself.
    memset(&gAnvlOsalObj, 0, sizeof gAnvlOsalObj);
    (void)AnvlUtils_timerInit();
    Anvl_assert(prms->disableAllIntr != nullptr);
    Anvl_assert(prms->restoreAllIntr != nullptr);
    Anvl_assert(prms->disableIntr != nullptr);
    Anvl_assert(prms->restoreIntr != nullptr);
    Anvl_assert(prms->createMutex != nullptr);
    Anvl_assert(prms->deleteMutex != nullptr);
    Anvl_assert(prms->lockMutex != nullptr);
    Anvl_assert(prms->unlockMutex != nullptr);
    Anvl_assert(prms->registerIntr != nullptr);
    Anvl_assert(prms->unRegisterIntr != nullptr);
    // Copied by value: the caller's table may go out of scope once the open returns.
    gAnvlOsalObj.osalPrms = *prms;
}

void AnvlOsal_close(void)
{
    (void)AnvlUtils_timerDeInit();
    // The slots are null from here on, so mutexes and interrupt handles must be released before
    // the close.
    memset(&gAnvlOsalObj, 0, sizeof gAnvlOsalObj);
}

void* AnvlOsal_mutexCreate(void)
{
    return gAnvlOsalObj.osalPrms.createMutex();
}

void AnvlOsal_mutexDelete(void* mutex)
{
    gAnvlOsalObj.osalPrms.deleteMutex(mutex);
}

void AnvlOsal_mutexLock(void* mutex)
{
    gAnvlOsalObj.osalPrms.lockMutex(mutex);
}

void AnvlOsal_mutexUnlock(void* mutex)
{
    gAnvlOsalObj.osalPrms.unlockMutex(mutex);
}

void* AnvlOsal_registerIntr(AnvlOsal_IsrFxn isr, uint32_t coreIntrNum, uint32_t intrPriority, void* arg)
{
    return gAnvlOsalObj.osalPrms.registerIntr(isr, coreIntrNum, intrPriority, arg);
}

void AnvlOsal_unRegisterIntr(void* handle)
{
    gAnvlOsalObj.osalPrms.unRegisterIntr(handle);
}

void AnvlOsal_cacheInv(const void* addr, int32_t size)
{
    if (Fenn_isCacheCoherent() == 0)
        kAnvlOsalCachePrms.cacheInv(addr, size);
}

void AnvlOsal_cacheWbInv(const void* addr, int32_t size)
{
    // Dirty lines are written back before they are dropped, so data the CPU has just written
    // survives, which a plain invalidate does not promise.
    if (Fenn_isCacheCoherent() == 0)
        kAnvlOsalCachePrms.cacheWbInv(addr, size);
}
