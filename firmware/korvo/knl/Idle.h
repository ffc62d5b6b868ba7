// The idle task's loop and the idle functions it runs.
#pragma once

#include "korvo/cfg/KorvoConfig.h"
#include "qel/runtime/Types.h"

extern "C" {
void zel_korvo_knl_Idle_loop__E(qel_UArg arg0, qel_UArg arg1) __attribute__((noreturn));
void zel_korvo_knl_Idle_run__E(void);
// Sets the function the idle loop calls on each pass after the idle functions, just before the
// processor waits (null: none). It is for background work that may use only time no task wants:
// it runs in the idle task, so it must never block. Task context.
void zel_korvo_knl_Idle_setWaitHook__E(zel_korvo_cfg_VoidFxn hook);
}
