// OS layer, semaphores: kernel semaphores from the pool of 150.
#include "korvo/knl/Semaphore.h"
#include "osal/osal.h"
#include "osal/src/korvo/OsalPool.h"

// Semaphores are built inside pool entries, and the handle is the entry's address, from which
// kernel_sem finds the kernel object. Create takes an entry and constructs in it; delete destructs
// and then frees it. Pend and post assert that the handle is not null but don't consult the pool,
// so it must be one that has not been deleted.
#define SEMP_ASSERT(failed) Osal_DebugP_assert((failed) ? 1 : 0, "src/korvo/SemaphoreP_korvo", __LINE__)

struct SemaphoreP_zelRtos_s {
    // First member because the pool code reads the used flag at offset 0.
    uint16_t used;
    zel_korvo_knl_Semaphore_Struct sem;
};

static SemaphoreP_zelRtos_s gOsalSemPZelRtosPool[OSAL_KORVO_CONFIGNUM_SEMAPHORE];
uint32_t gOsalSemAllocCnt = 0;
uint32_t gOsalSemPeak = 0;

static const OsalPool kSemPool = {
    reinterpret_cast<uint8_t*>(gOsalSemPZelRtosPool), OSAL_KORVO_CONFIGNUM_SEMAPHORE, sizeof(SemaphoreP_zelRtos_s),
    &gOsal_HwAttrs.extSemaphorePBlock, &gOsalSemAllocCnt, &gOsalSemPeak,
};

static zel_korvo_knl_Semaphore_Handle kernel_sem(SemaphoreP_Handle handle)
{
    return &static_cast<SemaphoreP_zelRtos_s*>(handle)->sem.obj;
}

void SemaphoreP_Params_init(SemaphoreP_Params* params)
{
    SEMP_ASSERT(params == nullptr);
    params->name = nullptr;
    params->mode = SemaphoreP_Mode_COUNTING;
}

SemaphoreP_Handle SemaphoreP_create(uint32_t count, const SemaphoreP_Params* params)
{
    auto* entry = static_cast<SemaphoreP_zelRtos_s*>(osal_pool_take(kSemPool));
    if (!entry) return nullptr;
    zel_korvo_knl_Semaphore_Params kp;
    zel_korvo_knl_Semaphore_Params__init__S(&kp);
    // Null params or another mode keeps the kernel's default, which can count above 1.
    if (params && params->mode == SemaphoreP_Mode_BINARY) kp.mode = zel_korvo_knl_Semaphore_Mode_BINARY;
    zel_korvo_knl_Semaphore_construct(&entry->sem, static_cast<qel_Int>(count), &kp);
    entry->sem.name = params ? params->name : nullptr;
    return entry;
}

SemaphoreP_Status SemaphoreP_delete(SemaphoreP_Handle handle)
{
    SEMP_ASSERT(handle == nullptr);
    auto* entry = static_cast<SemaphoreP_zelRtos_s*>(handle);
    // Checked before the destruct, so that a second delete can't tear down the same object twice.
    if (!osal_pool_in_use(kSemPool, entry)) return SemaphoreP_FAILURE;   // deleted already, or not ours
    zel_korvo_knl_Semaphore_destruct(&entry->sem);
    osal_pool_give(kSemPool, entry);
    return SemaphoreP_OK;
}

SemaphoreP_Status SemaphoreP_pend(SemaphoreP_Handle handle, uint32_t timeout)
{
    SEMP_ASSERT(handle == nullptr);
    // A timeout of 0 returns without waiting; a false result from the kernel becomes
    // SemaphoreP_TIMEOUT.
    return zel_korvo_knl_Semaphore_pend__E(kernel_sem(handle), timeout) ? SemaphoreP_OK : SemaphoreP_TIMEOUT;
}

SemaphoreP_Status SemaphoreP_post(SemaphoreP_Handle handle)
{
    SEMP_ASSERT(handle == nullptr);
    zel_korvo_knl_Semaphore_post__E(kernel_sem(handle));
    return SemaphoreP_OK;
}

SemaphoreP_Status SemaphoreP_postFromISR(SemaphoreP_Handle handle)
{
    return SemaphoreP_post(handle);
}

SemaphoreP_Status SemaphoreP_postFromClock(SemaphoreP_Handle handle)
{
    return SemaphoreP_post(handle);
}
