// Interrupt module of the core.
#include "korvo/family/arm/v7r/vardo3/Hwi.h"

#include "vsoc/Cpu.h"

void zel_korvo_family_arm_v7r_vardo3_Hwi_startup__E(void)
{
    vsoc_irq_enable();
    vsoc_fiq_enable();
}
