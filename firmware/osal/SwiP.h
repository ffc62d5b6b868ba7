// OS layer, software interrupts: kernel software interrupts at the highest priority.
#pragma once

#include <stdint.h>

typedef void* SwiP_Handle;   // the kernel software-interrupt handle
typedef void (*SwiP_Fxn)(uintptr_t arg0, uintptr_t arg1);

typedef enum SwiP_Status {
    SwiP_OK = 0,
    SwiP_FAILURE = -1,
} SwiP_Status;

typedef struct SwiP_Params {
    uintptr_t arg0;
    uintptr_t arg1;
} SwiP_Params;

#ifdef __cplusplus
extern "C" {
#endif

void SwiP_Params_init(SwiP_Params* params);
// NULL when the kernel cannot create it (not fatal).
SwiP_Handle SwiP_create(SwiP_Fxn swiFxn, const SwiP_Params* params);
// Deletes *handle and sets it to NULL; SwiP_FAILURE for a NULL pointer.
SwiP_Status SwiP_delete(SwiP_Handle* handle);
SwiP_Status SwiP_post(SwiP_Handle handle);

#ifdef __cplusplus
}
#endif
