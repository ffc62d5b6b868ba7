// OS layer: hardware attributes, interrupt registration, the caller's thread type, the tick
// delay and the layer's assertion.
#include <string.h>

#include "korvo/Korvo.h"
#include "korvo/knl/Task.h"
#include "osal/osal.h"
#include "qel/runtime/Error.h"

Osal_HwAttrs gOsal_HwAttrs = {
    400000,                       // cpuFreqKHz: the board code sets the real clock
    24000,                        // extClkKHz
    OSAL_HWACCESS_UNRESTRICTED,
    0x40410000,                   // osalDelayTimerBaseAddr: not used on this core
    {0, 0},                       // extSemaphorePBlock: the internal pool
    {0, 0},                       // extHwiPBlock: the internal pool
};

// A block of 0 selects the internal pool again; only a real block is cleared.
static void set_block(Osal_memRange& dst, const Osal_memRange& src)
{
    dst = src;
    if (src.base != 0) memset(reinterpret_cast<void*>(src.base), 0, src.size);
}

int32_t Osal_setHwAttrs(uint32_t ctrlBitMap, const Osal_HwAttrs* hwAttrs)
{
    if (!hwAttrs) return -1;
    if (ctrlBitMap & OSAL_HWATTR_SET_EXT_CLK) gOsal_HwAttrs.extClkKHz = hwAttrs->extClkKHz;
    if (ctrlBitMap & OSAL_HWATTR_SET_HWACCESS_TYPE) gOsal_HwAttrs.hwAccessType = hwAttrs->hwAccessType;
    if (ctrlBitMap & OSAL_HWATTR_SET_SEMP_EXT_BASE) set_block(gOsal_HwAttrs.extSemaphorePBlock, hwAttrs->extSemaphorePBlock);
    if (ctrlBitMap & OSAL_HWATTR_SET_HWIP_EXT_BASE) set_block(gOsal_HwAttrs.extHwiPBlock, hwAttrs->extHwiPBlock);
    if (ctrlBitMap & OSAL_HWATTR_SET_CPU_FREQ) gOsal_HwAttrs.cpuFreqKHz = hwAttrs->cpuFreqKHz;
    return 0;
}

int32_t Osal_getHwAttrs(Osal_HwAttrs* hwAttrs)
{
    if (!hwAttrs) return -1;
    *hwAttrs = gOsal_HwAttrs;
    return 0;
}

void Osal_RegisterInterrupt_initParams(OsalRegisterIntrParams_t* params)
{
    if (!params) return;
    params->corepacConfig.name = nullptr;
    params->corepacConfig.corepacEventNum = -1;
    params->corepacConfig.intVecNum = -1;
    params->corepacConfig.isrRoutine = nullptr;
    params->corepacConfig.arg = 0;
    params->corepacConfig.priority = OSAL_REGINTR_DEFAULT_PRIORITY;
    params->corepacConfig.triggerSensitivity = OSAL_ARM_GIC_TRIG_TYPE_LEVEL;
    params->socMuxConfig.muxInParams = nullptr;
    params->socMuxConfig.muxOutParams = nullptr;
}

Osal_ThreadType Osal_getThreadType(void)
{
    switch (zel_korvo_Korvo_getThreadType__E()) {
    case zel_korvo_Korvo_ThreadType_Hwi: return Osal_ThreadType_Hwi;
    case zel_korvo_Korvo_ThreadType_Swi: return Osal_ThreadType_Swi;
    case zel_korvo_Korvo_ThreadType_Task: return Osal_ThreadType_Task;
    default: return Osal_ThreadType_Main;
    }
}

void Osal_DebugP_assert(int32_t expression, const char* file, int32_t line)
{
    if (expression == 0) return;
    qel_runtime_Assert_raise__I(qel_runtime_Main_Module__id, file, line, 0);
}

int32_t Osal_delay(uint32_t nTicks)
{
    if (Osal_getThreadType() != Osal_ThreadType_Task) return -1;
    zel_korvo_knl_Task_sleep__E(nTicks);
    return 0;
}
