// The idle task's loop and the idle functions it runs.
#pragma once

#include "qel/runtime/Types.h"

extern "C" {
void zel_korvo_knl_Idle_loop__E(qel_UArg arg0, qel_UArg arg1) __attribute__((noreturn));
void zel_korvo_knl_Idle_run__E(void);
}
