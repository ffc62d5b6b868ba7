// Interrupt module of the core: the start of interrupt handling at kernel start.
#pragma once

extern "C" {
// Unmasks IRQ and FIQ at the CPU: from here interrupts run.
void zel_korvo_family_arm_v7r_vardo3_Hwi_startup__E(void);
}
