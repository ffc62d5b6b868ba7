// The OS hooks of the messaging layers over the OS abstraction layer and the kernel: the
// deferred handler is a software interrupt at the kernel's highest priority, the handler gate
// locks out software interrupts, the "mutex" is a counting semaphore that starts at 0 (a
// wait object: posting is allowed from interrupts), and mailbox interrupts are registered
// as core interrupts. Also the layers' trace output.
#include <stdarg.h>
#include <stddef.h>

#include "drv/ipc/Ipc.h"
#include "korvo/gates/GateSwi.h"
#include "osal/osal.h"
#include "qel/runtime/System.h"

namespace {
// Supplies the default set of OS hooks. IpcOsalPrms_init fills a record with pointers to the
// functions above it, and the messaging layers then reach the OS through that record. Most hooks
// are thin wrappers that turn the OS layer's results into IPC_ status codes. State lives in the
// handles given to the callers, except for the one handler gate, which is shared.
zel_korvo_gates_GateSwi_Object gIpcGateSwi = {&zel_korvo_gates_GateSwi_Module__FXNS__C};

// The key must go back to restoreAll, which returns to the state before this call; nested pairs
// therefore work.
uintptr_t disableAll(void) { return HwiP_disable(); }
void restoreAll(uintptr_t key) { HwiP_restore(key); }

int32_t Ipc_osalHIsrCreate(Ipc_OsalHIsrHandle* handle, Ipc_OsalHIsrFxn fxn, void* arg)
{
    // A null `arg` is refused too, so a handler that needs no argument must still be given some
    // non-null pointer.
    if (!handle || !fxn || !arg) return IPC_EBADARGS;
    handle->arg0 = 0;
    handle->arg1 = 0;
    handle->hIsrFxn = nullptr;
    SwiP_Params p;
    SwiP_Params_init(&p);
    // The handler is called with `arg` as its first argument and 0 as its second.
    p.arg0 = reinterpret_cast<uintptr_t>(arg);
    p.arg1 = 0;
    handle->hLosHisrHandle = SwiP_create(fxn, &p);
    return IPC_SOK;
}

int32_t Ipc_osalHIsrDelete(Ipc_OsalHIsrHandle* handle)
{
    if (!handle) return IPC_EBADARGS;
    SwiP_delete(&handle->hLosHisrHandle);
    return IPC_SOK;
}

int32_t Ipc_osalHIsrPost(Ipc_OsalHIsrHandle* handle)
{
    if (!handle) return IPC_EBADARGS;
    SwiP_post(handle->hLosHisrHandle);
    return IPC_SOK;
}

// Each call returns the same gate, so all its users exclude one another.
void* Ipc_osalHIsrGateCreate(void) { return &gIpcGateSwi; }

int32_t Ipc_osalHIsrGateDelete(void** gate)
{
    // The gate is static and there is nothing to free; only the caller's pointer is cleared.
    if (gate) *gate = nullptr;
    return IPC_SOK;
}

uintptr_t Ipc_osalHIsrGateEnter(void* gate)
{
    // The returned key must be passed to Ipc_osalHIsrGateExit, in reverse order when entries are
    // nested.
    return zel_korvo_gates_GateSwi_enter__E(static_cast<qel_runtime_IGateProvider_Object*>(gate));
}

void Ipc_osalHIsrGateExit(void* gate, uintptr_t key)
{
    zel_korvo_gates_GateSwi_leave__E(static_cast<qel_runtime_IGateProvider_Object*>(gate), key);
}

void* Ipc_osalMutexCreate(void)
{
    SemaphoreP_Params p;
    SemaphoreP_Params_init(&p);
    // Counting mode keeps posts made while nobody waits: after three unlocks, three locks return
    // at once and the fourth waits.
    p.mode = SemaphoreP_Mode_COUNTING;
    return SemaphoreP_create(0, &p);
}

int32_t Ipc_osalMutexDelete(void* handle) { return SemaphoreP_delete(handle) == SemaphoreP_OK ? IPC_SOK : IPC_EFAIL; }

int32_t Ipc_osalMutexLock(void* handle, uint32_t timeout)
{
    // Any failed wait is reported as IPC_ETIMEOUT, whatever its cause.
    return SemaphoreP_pend(handle, timeout) == SemaphoreP_OK ? IPC_SOK : IPC_ETIMEOUT;
}

void Ipc_osalMutexUnlock(void* handle) { SemaphoreP_post(handle); }

void* Mailbox_plugInterrupt(Ipc_MbConfig* cfg, Ipc_OsalIsrFxn isr, uintptr_t arg)
{
    OsalRegisterIntrParams_t p;
    // Defaults go in first, because only some of the fields are set below.
    Osal_RegisterInterrupt_initParams(&p);
    // The event id chosen by Ipc_setCoreEventId is used directly as the interrupt vector number.
    p.corepacConfig.intVecNum = static_cast<int32_t>(cfg->eventId);
    p.corepacConfig.corepacEventNum = 0;
    p.corepacConfig.priority = cfg->priority;
    p.corepacConfig.isrRoutine = isr;
    p.corepacConfig.arg = arg;
    HwiP_Handle handle = nullptr;
    // Success needs both a good status and a handle; otherwise the caller gets null.
    if (Osal_RegisterInterrupt(&p, &handle) != OSAL_INT_SUCCESS || !handle) {
        SystemP_printf("Mailbox_plugInterrupt : Failed to register ISR...\n");
        return nullptr;
    }
    return handle;
}
}  // namespace

// Overwrites the whole record, including hooks set earlier. unRegisterIntr is null, so a caller
// must test it before use.
void IpcOsalPrms_init(Ipc_OsalPrms* prms)
{
    if (!prms) return;
    *prms = Ipc_OsalPrms{
        .disableAllIntr = disableAll,
        .restoreAllIntr = restoreAll,
        .createHIsr = Ipc_osalHIsrCreate,
        .deleteHIsr = Ipc_osalHIsrDelete,
        .postHIsr = Ipc_osalHIsrPost,
        .createHIsrGate = Ipc_osalHIsrGateCreate,
        .deleteHIsrGate = Ipc_osalHIsrGateDelete,
        .lockHIsrGate = Ipc_osalHIsrGateEnter,
        .unLockHIsrGate = Ipc_osalHIsrGateExit,
        .createMutex = Ipc_osalMutexCreate,
        .deleteMutex = Ipc_osalMutexDelete,
        .lockMutex = Ipc_osalMutexLock,
        .unlockMutex = Ipc_osalMutexUnlock,
        .registerIntr = Mailbox_plugInterrupt,
        .unRegisterIntr = nullptr,
    };
}

void SystemP_printf(const char* fmt, ...)
{
    va_list va;
    va_start(va, fmt);
    qel_runtime_System_vprintf__E(fmt, va);
    va_end(va);
}
