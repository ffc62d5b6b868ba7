// OS layer, interrupts: interrupt objects from a fixed pool over the kernel's interrupt
// module, the CPU-wide interrupt lock, and per-line enable, disable and clear.
//
// HwiP_disable/HwiP_restore is the drivers' lock for short critical sections: it masks IRQs
// (and with them the kernel tick), never FIQs, and nests through its key.
#pragma once

#include <stdint.h>

#include "vsoc/Cpu.h"

typedef void* HwiP_Handle;
typedef void (*HwiP_Fxn)(uintptr_t arg);

typedef enum HwiP_Status {
    HwiP_OK = 0,
    HwiP_FAILURE = -1,
} HwiP_Status;

// Trigger types: LEVEL, HIGH_LEVEL and LOW_LEVEL make a level line, the others a pulse line.
enum {
    OSAL_ARM_GIC_TRIG_TYPE_LEVEL = 1,
    OSAL_ARM_GIC_TRIG_TYPE_EDGE = 2,
    OSAL_ARM_GIC_TRIG_TYPE_HIGH_LEVEL = 3,
    OSAL_ARM_GIC_TRIG_TYPE_LOW_LEVEL = 4,
    OSAL_ARM_GIC_TRIG_TYPE_RISING_EDGE = 5,
    OSAL_ARM_GIC_TRIG_TYPE_FALLING_EDGE = 6,
};

// Priority 0 and 0xFFFFFFFF both select the kernel's default line priority.
#define HwiP_PRIORITY_DEFAULT 0xFFFFFFFFu

typedef struct HwiP_Params {
    const char* name;
    uintptr_t arg;
    uint32_t priority;
    uint32_t enableIntr;   // 1: the line is enabled at creation
    uint32_t evtId;
    uint32_t triggerSensitivity;
} HwiP_Params;

// Interrupt objects in the internal pool.
enum { OSAL_KORVO_CONFIGNUM_HWI = 40 };

#ifdef __cplusplus
extern "C" {
#endif

void HwiP_Params_init(HwiP_Params* params);
// NULL when the pool is exhausted or the kernel refuses the line (out of range, in use).
HwiP_Handle HwiP_create(int32_t interruptNum, HwiP_Fxn hwiFxn, const HwiP_Params* params);
HwiP_Status HwiP_delete(HwiP_Handle handle);

// Inline over the kernel's own lock. The one out-of-line copy of each (HwiP_korvo.cpp) is the
// entry point for callers that store the lock as a callback.
inline uintptr_t HwiP_disable(void)
{
    return vsoc_irq_disable();
}

// The control field comes back whole, so IRQs stay masked if the matching disable found them
// masked.
inline void HwiP_restore(uintptr_t key)
{
    vsoc_cpsr_write_c((uint32_t)key);
}

// Call a lock stored as a callback; the usual one, this layer's own, is taken inline.
inline uintptr_t HwiP_callDisable(uintptr_t (*disable)(void))
{
    return disable == HwiP_disable ? HwiP_disable() : disable();
}

inline void HwiP_callRestore(void (*restore)(uintptr_t), uintptr_t key)
{
    if (restore == HwiP_restore)
        HwiP_restore(key);
    else
        restore(key);
}

void HwiP_enableInterrupt(int32_t interruptNum);
void HwiP_disableInterrupt(int32_t interruptNum);
void HwiP_clearInterrupt(int32_t interruptNum);

// Entries in use and the most ever in use.
extern uint32_t gOsalHwiAllocCnt;
extern uint32_t gOsalHwiPeak;

#ifdef __cplusplus
}
#endif
