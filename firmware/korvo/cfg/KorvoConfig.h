// The kernel's static configuration: static objects, hook tables, the idle list and the
// start-up lists, fixed at build time. Nothing here changes while the firmware runs.
#pragma once

#include "korvo/cfg/KorvoHooks.h"
#include "korvo/knl/Task.h"
#include "korvo/utils/Load.h"
#include "qel/runtime/Startup.h"

// Stacks of the static tasks and main's boot stack; larger in builds with larger frames.
#define KORVO_STACK_BYTES(n) ((n) * VORNET_STACK_FACTOR)

enum {
    zel_korvo_knl_Task_Object__count__C = 2,
    zel_korvo_cfg_stackTaskStackSize = KORVO_STACK_BYTES(8192),
    zel_korvo_cfg_idleTaskStackSize = KORVO_STACK_BYTES(16384),
    zel_korvo_cfg_bootStackSize = KORVO_STACK_BYTES(4096),
    zel_korvo_cfg_modeStackSize = 1024,   // the FIQ- and IRQ-mode stacks
    zel_korvo_gates_GateMutex_Object__count__C = 3,
};

typedef void (*zel_korvo_cfg_VoidFxn)(void);

extern "C" {
// Static tasks: [0] the network stack's start-up task, [1] the idle task.
extern zel_korvo_knl_Task_Object zel_korvo_knl_Task_Object__table__V[zel_korvo_knl_Task_Object__count__C];

extern zel_korvo_knl_Task_HookSet zel_korvo_knl_Task_hooks__A[zel_korvo_knl_Task_numHookSets];
extern const qel_Int zel_korvo_knl_Task_hooks__N;

// Interrupts: one hook set, the load monitor's begin and end. Defined here, so that the
// dispatcher sees the hooks it calls and takes them into its own code.
inline constexpr zel_korvo_interfaces_IHwi_HookSet
    zel_korvo_family_arm_v7r_vardo3_Hwi_hooks__A[zel_korvo_family_arm_v7r_vardo3_Hwi_numHookSets] = {
        {nullptr, nullptr, zel_korvo_utils_Load_hwiBeginHook__E, zel_korvo_utils_Load_hwiEndHook__E, nullptr},
};

extern const zel_korvo_cfg_VoidFxn zel_korvo_knl_Idle_funcList__A[];
extern const qel_Int zel_korvo_knl_Idle_funcList__N;

extern const zel_korvo_cfg_VoidFxn qel_runtime_Startup_firstFxns__C[];
extern const qel_Int qel_runtime_Startup_firstFxns__N;
extern const zel_korvo_cfg_VoidFxn qel_runtime_Startup_execImpl__C;
// Both derived from the one table of module start-ups in KorvoConfig.cpp.
extern const qel_runtime_Startup_SFxn* const qel_runtime_Startup_sfxnTab__C;
extern const qel_Bool* const qel_runtime_Startup_sfxnRts__C;
extern const qel_Int qel_runtime_Startup_sfxnTab__N;
extern const qel_Int qel_runtime_Startup_maxPasses__C;

// main's stack, later the interrupt stack; the IRQ-mode stack, zero-filled at reset.
extern uint8_t zel_korvo_cfg_bootStack[zel_korvo_cfg_bootStackSize];
extern uint8_t zel_korvo_cfg_irqModeStack[zel_korvo_cfg_modeStackSize];

// The static clock of the time stamps, counting cycle-counter overflows.
extern struct zel_korvo_knl_Clock_Object zel_korvo_knl_Clock_Object__table__V[];

// Static mutex gates: [0] the POSIX message-queue gate, [1] the heap's, [2] the C library's.
extern struct zel_korvo_gates_GateMutex_Object
    zel_korvo_gates_GateMutex_Object__table__V[zel_korvo_gates_GateMutex_Object__count__C];
extern struct qel_runtime_IGateProvider_Object* const zelposix_mqGate;
}
