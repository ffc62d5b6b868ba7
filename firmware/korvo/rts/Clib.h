// The firmware's C library support: the lock hooks it calls around its internal state and its
// exit. These are the firmware's own and never replace the host C library's.
#pragma once

#include "qel/runtime/Types.h"

typedef void (*zel_korvo_rts_LockFxn)(void);

// The status a stopped processor reports after an abort (as a host program that aborts does).
enum { zel_korvo_rts_ABORT_STATUS = 134 };

extern "C" {
void zel_korvo_rts_registerLock(zel_korvo_rts_LockFxn fxn);
void zel_korvo_rts_registerUnlock(zel_korvo_rts_LockFxn fxn);
void zel_korvo_rts_nop(void);
void zel_korvo_rts_lock(void);
void zel_korvo_rts_unlock(void);

// The C library's exit and abort, which stop the processor.

// The toolchain's host I/O: writes at most 256 bytes to a stream of the debugger host under
// the C library's lock; returns how many bytes the host took.
int16_t zel_korvo_rts_HOSTwrite(qel_Int stream, const char* buf, qel_UInt len);
void zel_korvo_rts_exit(qel_Int status) __attribute__((noreturn));
void zel_korvo_rts_abort(void) __attribute__((noreturn));
}
