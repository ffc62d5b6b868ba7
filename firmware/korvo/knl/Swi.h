// Software-interrupt scheduler lock. While it is held, a task readied by an interrupt waits:
// the task switch is made when the lock is released.
#pragma once

#include "qel/runtime/Types.h"

struct zel_korvo_knl_Swi_Module_State {
    volatile qel_Bool locked;   // TRUE from reset until the kernel starts
};

extern "C" {
extern zel_korvo_knl_Swi_Module_State zel_korvo_knl_Swi_Module__state__V;

qel_UInt zel_korvo_knl_Swi_disable__E(void);
void zel_korvo_knl_Swi_restore__E(qel_UInt key);
void zel_korvo_knl_Swi_startup__E(void);
}
