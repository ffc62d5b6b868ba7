// The stack's semaphores: kernel semaphores behind untyped handles, with the stack's result
// conventions. Create and delete from tasks; post from any context.
#include "korvo/knl/Semaphore.h"
#include "ossa/os/osif.h"
#include "qel/runtime/Error.h"

namespace {

zel_korvo_knl_Semaphore_Handle sem(void* h) { return static_cast<zel_korvo_knl_Semaphore_Handle>(h); }

void* create(uint32_t count, zel_korvo_knl_Semaphore_Mode mode)
{
    zel_korvo_knl_Semaphore_Params params;
    zel_korvo_knl_Semaphore_Params__init__S(&params);
    params.mode = mode;
    return zel_korvo_knl_Semaphore_create(static_cast<qel_Int>(count), &params, &qel_runtime_Error_IgnoreBlock);
}

}  // namespace

void* OSSA_SemaphoreP_create(uint32_t count) { return create(count, zel_korvo_knl_Semaphore_Mode_COUNTING); }

void* OSSA_SemaphoreP_createBinary(uint32_t count) { return create(count, zel_korvo_knl_Semaphore_Mode_BINARY); }

OSSA_SemaphoreP_Status OSSA_SemaphoreP_pend(void* handle, uint32_t timeout)
{
    return zel_korvo_knl_Semaphore_pend__E(sem(handle), timeout) ? OSSA_SemaphoreP_OK : OSSA_SemaphoreP_TIMEOUT;
}

void OSSA_SemaphoreP_post(void* handle) { zel_korvo_knl_Semaphore_post__E(sem(handle)); }

void OSSA_SemaphoreP_delete(void* handle)
{
    zel_korvo_knl_Semaphore_Handle h = sem(handle);
    zel_korvo_knl_Semaphore_delete(&h);
}

void* SemCreate(uint32_t Count)
{
    void* h = OSSA_SemaphoreP_create(Count);
    if (!h) DbgPrintf(DBG_WARN, "SemCreate(): could not create semaphore");
    return h;
}

void* SemCreateBinary(uint32_t Count)
{
    void* h = OSSA_SemaphoreP_createBinary(Count);
    if (!h) DbgPrintf(DBG_WARN, "SemCreateBinary(): could not create semaphore");
    return h;
}

int SemPend(void* hSem, uint32_t Timeout) { return OSSA_SemaphoreP_pend(hSem, Timeout) == OSSA_SemaphoreP_OK; }

void SemReset(void* hSem, uint32_t Count) { zel_korvo_knl_Semaphore_reset__E(sem(hSem), static_cast<qel_Int>(Count)); }
