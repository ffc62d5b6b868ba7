// OS layer, tasks: kernel tasks created from the layer's parameters.
#pragma once

#include <stdint.h>

typedef void* TaskP_Handle;   // the kernel task handle
typedef void (*TaskP_Fxn)(void* arg0, void* arg1);

typedef struct TaskP_Params {
    uint8_t* name;
    void* pErrBlk;        // error block of the creation; NULL: a failed creation is fatal
    int8_t priority;      // -1 or 1..15
    uint32_t stacksize;   // 0: the kernel default (16384 bytes)
    void* arg0;
    void* arg1;
    void* stack;          // caller's stack, or NULL for one from the heap
} TaskP_Params;

#ifdef __cplusplus
extern "C" {
#endif

// The defaults are the kernel's task defaults, read each time.
void TaskP_Params_init(TaskP_Params* params);
TaskP_Handle TaskP_create(TaskP_Fxn taskfxn, const TaskP_Params* params);
void TaskP_sleep(uint32_t ticks);

#ifdef __cplusplus
}
#endif
