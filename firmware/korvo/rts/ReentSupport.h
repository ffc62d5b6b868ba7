// Per-task C runtime support: errno is per task.
//
// A task's errno is its hook-context slot of the re-entrancy hook set (cleared at task
// set-up, so every task starts at 0); main-context code before and after the kernel shares
// one word; interrupt handlers must not use the C runtime's errno at all (fatal assertion).
#pragma once

#include "qel/runtime/Types.h"

enum : uint32_t {
    zel_korvo_rts_zel_ReentSupport_Module__id = 0x8049,
    zel_korvo_rts_zel_ReentSupport_A_badThreadType = 0x0E7F0010,
};

struct zel_korvo_rts_zel_ReentSupport_Module_State {
    qel_Int taskHId;   // hook id of the re-entrancy hook set; -1 until registered
};

extern "C" {
extern zel_korvo_rts_zel_ReentSupport_Module_State zel_korvo_rts_zel_ReentSupport_Module__state__V;

void zel_korvo_rts_zel_ReentSupport_taskRegHook__I(qel_Int id);
qel_Int* zel_korvo_rts_zel_ReentSupport_getReent__F(void);
qel_Int* zel_korvo_rts_zel_ReentSupport_getReent__E(void);
qel_Ptr zel_korvo_rts_zel_ReentSupport_getTlsAddr__I(void);

// The run-time ABI's errno address function: the C runtime reaches errno only through it. The
// host's C library has another name for its own (__errno_location), so each keeps its errno.
qel_Int* __aeabi_errno_addr(void);
}
