// OS layer, semaphores: kernel semaphores from a fixed pool. Posting is allowed from any
// context; a pend that may wait only from a task (the kernel semaphore's rule).
#pragma once

#include <stdint.h>

typedef void* SemaphoreP_Handle;

typedef enum SemaphoreP_Mode {
    SemaphoreP_Mode_COUNTING = 0,
    SemaphoreP_Mode_BINARY = 1,
} SemaphoreP_Mode;

typedef enum SemaphoreP_Status {
    SemaphoreP_OK = 0,
    SemaphoreP_FAILURE = -1,
    SemaphoreP_TIMEOUT = -2,
} SemaphoreP_Status;

// Timeouts are kernel ticks (1 ms).
#define SemaphoreP_NO_WAIT 0u
#define SemaphoreP_WAIT_FOREVER 0xFFFFFFFFu

typedef struct SemaphoreP_Params {
    const char* name;
    SemaphoreP_Mode mode;
    uint32_t maxCount;   // accepted, not used
} SemaphoreP_Params;

// Semaphores in the internal pool.
enum { OSAL_KORVO_CONFIGNUM_SEMAPHORE = 150 };

#ifdef __cplusplus
extern "C" {
#endif

void SemaphoreP_Params_init(SemaphoreP_Params* params);
// NULL when the pool is exhausted. The kernel keeps the count in 16 bits.
SemaphoreP_Handle SemaphoreP_create(uint32_t count, const SemaphoreP_Params* params);
SemaphoreP_Status SemaphoreP_delete(SemaphoreP_Handle handle);
SemaphoreP_Status SemaphoreP_pend(SemaphoreP_Handle handle, uint32_t timeout);
SemaphoreP_Status SemaphoreP_post(SemaphoreP_Handle handle);
// The same operation under the names interrupt handlers and clock functions use.
SemaphoreP_Status SemaphoreP_postFromISR(SemaphoreP_Handle handle);
SemaphoreP_Status SemaphoreP_postFromClock(SemaphoreP_Handle handle);

extern uint32_t gOsalSemAllocCnt;
extern uint32_t gOsalSemPeak;

#ifdef __cplusplus
}
#endif
