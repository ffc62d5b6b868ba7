// The functions the kernel's static configuration names and the layers above it define (the
// POSIX layer, the application): the configuration reaches them only through these, so the
// kernel depends on no header of theirs. A test image defines the ones its binary needs.
#pragma once

#include "qel/runtime/Types.h"

extern "C" {
// The POSIX layer's clean-up of exited threads: the first idle function.
void _pthread_cleanupFxn(void);

// Entry function of static task 0 (the network stack's start-up task).
void zel_ossa_config_Global_stackThread(qel_UArg arg0, qel_UArg arg1);

// The load monitor's post-update function: runs in the idle task after every window, so it
// must stay short.
void appPerfStatsKorvoLoadUpdate(void);
}
