// Runs interrupt-level code on the interrupt stack: posted software interrupts started from
// task level, and the IRQ dispatcher. When a thread stack is in use (taskSP 0) the stack
// pointer is saved in taskSP and the interrupt stack is loaded; otherwise (nested, or before
// tasks run) the code runs where it is. Called with IRQs masked.
#pragma once

#include "qel/runtime/Types.h"

extern "C" {
void zel_korvo_family_xxx_Hwi_switchAndRunFunc(void (*fxn)(void));
void zel_korvo_family_xxx_Hwi_switchAndRunDispatchC(qel_UArg irp, void (*dispatchC)(qel_UArg irp));

// The assembly core: saves the stack pointer in *spSave, calls fxn(arg) with the stack
// pointer at top, and loads the stack pointer back from *spSave.
void zel_korvo_family_xxx_Hwi_runOnStack__I(qel_UArg* spSave, void* top, void (*fxn)(qel_UArg), qel_UArg arg);
}
