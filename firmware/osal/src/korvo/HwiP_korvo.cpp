// OS layer, interrupts over the kernel: the CPU-wide interrupt lock and the parameter
// defaults.
#include "osal/HwiP.h"

#include "vsoc/Cpu.h"

uint32_t gOsalHwiAllocCnt = 0;
uint32_t gOsalHwiPeak = 0;

void HwiP_Params_init(HwiP_Params* params)
{
    params->name = nullptr;
    params->arg = 0;
    params->priority = HwiP_PRIORITY_DEFAULT;
    params->enableIntr = 1;
    params->evtId = 0;
    params->triggerSensitivity = OSAL_ARM_GIC_TRIG_TYPE_LEVEL;
}

uintptr_t HwiP_disable(void)
{
    return vsoc_irq_disable();
}

void HwiP_restore(uintptr_t key)
{
    // The control field comes back whole, so IRQs stay masked if the matching disable found
    // them masked.
    vsoc_cpsr_write_c(static_cast<uint32_t>(key));
}
