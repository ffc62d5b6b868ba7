// The utilities module: print and trace channels, address hooks and the default OS hooks.
#include "drv/anvl/src/AnvlUtils.h"

#include <stddef.h>
#include <string.h>

#include "osal/SemaphoreP.h"
#include "osal/osal.h"
#include "qel/runtime/System.h"

// Formats driver text into one of two fixed buffers and hands it to the application's callback.
// Print and trace each have their own buffer and lock, so one does not overwrite the other's text.
// AnvlUtils_init fills the shared object that both channels and the header's inline address hooks
// read; before it, and after AnvlUtils_deInit, the null callbacks make both channels drop their
// messages. The rest is mostly the default OS hooks, thin wrappers over the OS abstraction layer.
AnvlUtils_Obj gAnvlUtilsObj;

namespace {

// One channel: format into its buffer under its lock and hand the text over.
void emit(void* lock, char* buf, Anvl_PrintFxnCb fxn, const char* format, va_list args)
{
    // The lock is held through the callback because the text lives in the shared buffer. A
    // callback that printed on its own channel would wait for itself if the lock is the default
    // binary semaphore.
    AnvlOsal_mutexLock(lock);
    qel_runtime_System_vsnprintf__E(buf, ANVL_UTILS_PRINT_BUF_LEN, format, args);
    // The text goes as an argument, not as the format, so a percent sign in it is not interpreted
    // a second time.
    fxn("%s", buf);
    AnvlOsal_mutexUnlock(lock);
}

}  // namespace

void AnvlUtils_init(const AnvlUtils_Prms* p)
{
    // Clearing first leaves traceFxn null when the application gives none, which turns tracing
    // off.
    memset(&gAnvlUtilsObj, 0, sizeof gAnvlUtilsObj);
    gAnvlUtilsObj.printFxn = p->printFxn;
    gAnvlUtilsObj.printLock = AnvlOsal_mutexCreate();
    gAnvlUtilsObj.traceLock = AnvlOsal_mutexCreate();
    if (p->traceFxn != nullptr)
        gAnvlUtilsObj.traceFxn = p->traceFxn;
    // A missing hook becomes the flat default, so the inline hooks have a function to call and can
    // recognise the default by its address.
    gAnvlUtilsObj.virtToPhyFxn = p->virtToPhyFxn != nullptr ? p->virtToPhyFxn : AnvlUtils_defaultVirtToPhyFxn;
    gAnvlUtilsObj.phyToVirtFxn = p->phyToVirtFxn != nullptr ? p->phyToVirtFxn : AnvlUtils_defaultPhyToVirtFxn;
}

void AnvlUtils_deInit(void)
{
    AnvlOsal_mutexDelete(gAnvlUtilsObj.printLock);
    AnvlOsal_mutexDelete(gAnvlUtilsObj.traceLock);
    gAnvlUtilsObj.printLock = nullptr;
    gAnvlUtilsObj.traceLock = nullptr;
    gAnvlUtilsObj.printFxn = nullptr;
    gAnvlUtilsObj.traceFxn = nullptr;
}

void AnvlUtils_printf(const char* format, ...)
{
    if (gAnvlUtilsObj.printFxn == nullptr)
        return;
    va_list args;
    va_start(args, format);
    emit(gAnvlUtilsObj.printLock, gAnvlUtilsObj.printBuf, gAnvlUtilsObj.printFxn, format, args);
    va_end(args);
}

void AnvlUtils_trace(const char* format, va_list args)
{
    if (gAnvlUtilsObj.traceFxn == nullptr)
        return;
    emit(gAnvlUtilsObj.traceLock, gAnvlUtilsObj.traceBuf, gAnvlUtilsObj.traceFxn, format, args);
}

uint64_t AnvlUtils_defaultVirtToPhyFxn(const void* virtAddr, void*)
{
    return anvl_utils::flatVirtToPhy(virtAddr);
}

void* AnvlUtils_defaultPhyToVirtFxn(uint64_t phyAddr, void*)
{
    return anvl_utils::flatPhyToVirt(phyAddr);
}

void* AnvlUtils_registerIntr(AnvlOsal_IsrFxn isr, uint32_t coreIntrNum, uint32_t intrPriority, void* arg)
{
    OsalRegisterIntrParams_t prms;
    Osal_RegisterInterrupt_initParams(&prms);
    prms.corepacConfig.corepacEventNum = 0;
    prms.corepacConfig.intVecNum = static_cast<int32_t>(coreIntrNum);
    prms.corepacConfig.isrRoutine = isr;
    prms.corepacConfig.arg = reinterpret_cast<uintptr_t>(arg);
    prms.corepacConfig.priority = intrPriority;
    HwiP_Handle handle = nullptr;
    if (Osal_RegisterInterrupt(&prms, &handle) != OSAL_INT_SUCCESS)
        return nullptr;
    return handle;
}

void AnvlUtils_unRegisterIntr(void* handle)
{
    (void)Osal_DeleteInterrupt(handle, 0);
}

void AnvlUtils_enableIntr(uint32_t coreIntrNum)
{
    Osal_EnableInterrupt(0, static_cast<int32_t>(coreIntrNum));
}

void AnvlUtils_disableIntr(uint32_t coreIntrNum)
{
    Osal_DisableInterrupt(0, static_cast<int32_t>(coreIntrNum));
}

void* AnvlUtils_mutexCreate(void)
{
    SemaphoreP_Params prms;
    SemaphoreP_Params_init(&prms);
    // Binary with a first count of 1: the mutex starts free and has no owner, so a task that locks
    // it twice blocks itself.
    prms.mode = SemaphoreP_Mode_BINARY;
    return SemaphoreP_create(1, &prms);
}

void AnvlUtils_mutexDelete(void* mutex)
{
    (void)SemaphoreP_delete(mutex);
}

void AnvlUtils_mutexLock(void* mutex)
{
    (void)SemaphoreP_pend(mutex, SemaphoreP_WAIT_FOREVER);
}

void AnvlUtils_mutexUnlock(void* mutex)
{
    (void)SemaphoreP_post(mutex);
}

// The driver has no time source of its own.
int32_t AnvlUtils_timerInit(void)
{
    return 0;
}

int32_t AnvlUtils_timerDeInit(void)
{
    return 0;
}

uint32_t AnvlUtils_timerRead(void)
{
    // Two readings always differ by 0, so a timeout measured with this hook would never expire.
    return 0;
}

void AnvlUtils_delay(uint32_t delayVal)
{
    // volatile keeps the compiler from removing the empty loop. The argument counts passes, not
    // time, and 0 returns at once.
    volatile uint32_t i = 0;
    while (i < delayVal) i = i + 1;
}

uint32_t AnvlUtils_min(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}
