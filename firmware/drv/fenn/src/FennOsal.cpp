// The driver's default OS hooks: thin wrappers over the OS layer. A mutex is a binary
// semaphore taken without time limit, so only tasks take it.
#include "drv/fenn/src/Fenn.h"
#include "osal/osal.h"

namespace {

// Core interrupts are registered on the core's own event 0.
constexpr int32_t kCorepacEvent = 0;

}  // namespace

// Masks a single core interrupt, unlike the disableAllIntr hook, which turns off all of them.
void Fenn_osalDisableIntr(uint32_t coreIntrNum) { Osal_DisableInterrupt(kCorepacEvent, static_cast<int32_t>(coreIntrNum)); }

void* Fenn_osalMutexCreate(void)
{
    SemaphoreP_Params params;
    SemaphoreP_Params_init(&params);
    params.mode = SemaphoreP_Mode_BINARY;
    // The initial count of 1 creates the mutex unlocked; with 0 the first lock would wait for an
    // unlock.
    return SemaphoreP_create(1, &params);
}

void Fenn_osalMutexDelete(void* mutexHandle) { SemaphoreP_delete(mutexHandle); }

// The semaphore has no owner, so a task that locks again before unlocking blocks itself.
void Fenn_osalMutexLock(void* mutexHandle) { SemaphoreP_pend(mutexHandle, SemaphoreP_WAIT_FOREVER); }

void Fenn_osalMutexUnlock(void* mutexHandle) { SemaphoreP_post(mutexHandle); }

void* Fenn_osalRegisterIntr(Fenn_OsalIsrFxn isrFxn, uint32_t coreIntrNum, uint32_t intrPriority, void* arg)
{
    OsalRegisterIntrParams_t params;
    // Defaults come first, so the assignments below are not overwritten and the remaining settings
    // keep valid values.
    Osal_RegisterInterrupt_initParams(&params);
    params.corepacConfig.corepacEventNum = kCorepacEvent;
    params.corepacConfig.intVecNum = static_cast<int32_t>(coreIntrNum);
    params.corepacConfig.isrRoutine = isrFxn;
    params.corepacConfig.arg = reinterpret_cast<uintptr_t>(arg);
    params.corepacConfig.priority = intrPriority;
    HwiP_Handle hwiHandle = nullptr;
    // Null tells the caller that registration failed; otherwise keep the handle, as
    // Fenn_osalUnRegisterIntr needs it.
    return Osal_RegisterInterrupt(&params, &hwiHandle) == OSAL_INT_SUCCESS ? hwiHandle : nullptr;
}

void Fenn_osalUnRegisterIntr(void* hwiHandle) { Osal_DeleteInterrupt(hwiHandle, kCorepacEvent); }

void FennOsalPrms_init(Fenn_OsalPrms* osalPrms)
{
    if (osalPrms == nullptr) return;
    // HwiP_disable returns the previous interrupt state, which must be handed to the matching
    // restoreAllIntr call so that nested sections do not enable interrupts early.
    osalPrms->disableAllIntr = HwiP_disable;
    osalPrms->restoreAllIntr = HwiP_restore;
    osalPrms->disableIntr = Fenn_osalDisableIntr;
    osalPrms->createMutex = Fenn_osalMutexCreate;
    osalPrms->deleteMutex = Fenn_osalMutexDelete;
    osalPrms->lockMutex = Fenn_osalMutexLock;
    osalPrms->unlockMutex = Fenn_osalMutexUnlock;
    osalPrms->registerIntr = Fenn_osalRegisterIntr;
    osalPrms->unRegisterIntr = Fenn_osalUnRegisterIntr;
}
