// OS layer: interrupt registration for drivers, the layer's hardware attributes, the tick
// delay, the caller's thread type and the layer's assertion. One include for all of it.
#pragma once

#include <stdint.h>

#include "osal/CacheP.h"
#include "osal/HwiP.h"
#include "osal/SemaphoreP.h"
#include "osal/SwiP.h"
#include "osal/TaskP.h"

typedef void (*Osal_IsrRoutine)(uintptr_t arg);

// Where and how the core takes the interrupt.
typedef struct OsalCorepacIntrParams_t {
    const char* name;
    int32_t corepacEventNum;   // event id of the kernel object; must be 0 or more
    int32_t intVecNum;         // core interrupt (controller line) number
    Osal_IsrRoutine isrRoutine;
    uintptr_t arg;
    uint32_t priority;
    uint32_t triggerSensitivity;
} OsalCorepacIntrParams_t;

// The SoC interrupt router's records; not used on this core.
typedef struct OsalSocMuxIntrParams_t {
    void* muxInParams;
    void* muxOutParams;
} OsalSocMuxIntrParams_t;

typedef struct OsalRegisterIntrParams_t {
    OsalCorepacIntrParams_t corepacConfig;
    OsalSocMuxIntrParams_t socMuxConfig;
} OsalRegisterIntrParams_t;

typedef enum OsalInterruptRetCode_e {
    OSAL_INT_SUCCESS = 0,
    OSAL_INT_ERR_INVALID_PARAMS = -1,
    OSAL_INT_ERR_HWICREATE = -2,
} OsalInterruptRetCode_e;

// The registration's default line priority.
#define OSAL_REGINTR_DEFAULT_PRIORITY 0x15u

typedef enum Osal_HwAccessType {
    OSAL_HWACCESS_UNRESTRICTED = 0,
    OSAL_HWACCESS_RESTRICTED = 1,
} Osal_HwAccessType;

typedef struct Osal_memRange {
    uintptr_t base;   // 0: use the layer's internal pool
    uint32_t size;
} Osal_memRange;

typedef struct Osal_HwAttrs {
    int32_t cpuFreqKHz;
    int32_t extClkKHz;
    Osal_HwAccessType hwAccessType;
    uintptr_t osalDelayTimerBaseAddr;
    Osal_memRange extSemaphorePBlock;
    Osal_memRange extHwiPBlock;
} Osal_HwAttrs;

// Control bits of Osal_setHwAttrs: which fields to copy.
enum {
    OSAL_HWATTR_SET_EXT_CLK = 0x01,
    OSAL_HWATTR_SET_HWACCESS_TYPE = 0x04,
    OSAL_HWATTR_SET_SEMP_EXT_BASE = 0x10,
    OSAL_HWATTR_SET_HWIP_EXT_BASE = 0x20,
    OSAL_HWATTR_SET_CPU_FREQ = 0x40,
};

typedef enum Osal_ThreadType {
    Osal_ThreadType_Hwi = 0,
    Osal_ThreadType_Swi = 1,
    Osal_ThreadType_Task = 2,
    Osal_ThreadType_Main = 3,
} Osal_ThreadType;

#ifdef __cplusplus
extern "C" {
#endif

extern Osal_HwAttrs gOsal_HwAttrs;

void Osal_RegisterInterrupt_initParams(OsalRegisterIntrParams_t* params);
// Invalid parameters (no routine, a negative event number) create nothing.
OsalInterruptRetCode_e Osal_RegisterInterrupt(const OsalRegisterIntrParams_t* params, HwiP_Handle* hwiPHandlePtr);
OsalInterruptRetCode_e Osal_DeleteInterrupt(HwiP_Handle handle, int32_t corepacEventNum);
void Osal_EnableInterrupt(int32_t corepacEvent, int32_t interruptNum);
void Osal_DisableInterrupt(int32_t corepacEvent, int32_t interruptNum);
void Osal_ClearInterrupt(int32_t corepacEvent, int32_t interruptNum);

// 0, or -1 for NULL attributes.
int32_t Osal_setHwAttrs(uint32_t ctrlBitMap, const Osal_HwAttrs* hwAttrs);
int32_t Osal_getHwAttrs(Osal_HwAttrs* hwAttrs);

// Sleeps the calling task; -1 at once in any other context.
int32_t Osal_delay(uint32_t nTicks);
Osal_ThreadType Osal_getThreadType(void);
// Stops the firmware with an assertion failure at file:line when expression is not 0.
void Osal_DebugP_assert(int32_t expression, const char* file, int32_t line);

#ifdef __cplusplus
}
#endif
