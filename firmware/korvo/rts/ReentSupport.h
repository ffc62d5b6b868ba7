// Per-thread errno of the firmware's C runtime: each task's errno is its hook-context slot of
// the re-entrancy hook set; main has one shared word; interrupts must not use errno at all.
#pragma once

#include "qel/runtime/Types.h"

struct zel_korvo_rts_zel_ReentSupport_Module_State {
    qel_Int taskHId;   // -1 until the task module registers its hook sets
};

extern "C" {
extern zel_korvo_rts_zel_ReentSupport_Module_State zel_korvo_rts_zel_ReentSupport_Module__state__V;

void zel_korvo_rts_zel_ReentSupport_taskRegHook__I(qel_Int id);
int32_t* zel_korvo_rts_zel_ReentSupport_getReent__F(void);
qel_Ptr zel_korvo_rts_zel_ReentSupport_getTlsAddr__I(void);
}

#define zel_korvo_rts_zel_ReentSupport_getReent__E zel_korvo_rts_zel_ReentSupport_getReent__F
