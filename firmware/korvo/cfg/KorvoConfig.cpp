// The kernel's static configuration.
#include "korvo/cfg/KorvoConfig.h"

#include "korvo/family/arm/v7r/Cache.h"
#include "korvo/knl/Idle.h"
#include "qel/runtime/System.h"

alignas(8) static uint8_t stackTaskStack[zel_korvo_cfg_stackTaskStackSize];
alignas(8) static uint8_t idleTaskStack[zel_korvo_cfg_idleTaskStackSize];
static qel_Ptr stackTaskHookEnv[zel_korvo_knl_Task_numHookSets];
static qel_Ptr idleTaskHookEnv[zel_korvo_knl_Task_numHookSets];
alignas(16) uint8_t zel_korvo_cfg_bootStack[zel_korvo_cfg_bootStackSize];

// Static tasks start inactive (on no queue); the task module's start-up readies them.
zel_korvo_knl_Task_Object zel_korvo_knl_Task_Object__table__V[zel_korvo_knl_Task_Object__count__C] = {
    {{nullptr, nullptr}, 5, 0, nullptr, zel_korvo_knl_Task_Mode_INACTIVE, nullptr,
     sizeof stackTaskStack, stackTaskStack, zel_korvo_knl_Task_STACK_SUPPLIED,
     zel_ossa_config_Global_stackThread, 0, 0, nullptr, stackTaskHookEnv, qel_TRUE, nullptr},
    {{nullptr, nullptr}, 0, 0, nullptr, zel_korvo_knl_Task_Mode_INACTIVE, nullptr,
     sizeof idleTaskStack, idleTaskStack, zel_korvo_knl_Task_STACK_SUPPLIED,
     zel_korvo_knl_Idle_loop__E, 0, 0, nullptr, idleTaskHookEnv, qel_TRUE, nullptr},
};

#define EMPTY_Q(q) {{&zel_korvo_knl_Task_Module__state__V.q.elem, &zel_korvo_knl_Task_Module__state__V.q.elem}}
#define READY_Q(p) EMPTY_Q(readyQ[p])

zel_korvo_knl_Task_Module_State zel_korvo_knl_Task_Module__state__V = {
    qel_TRUE,
    0,
    qel_FALSE,
    2,   // the static vital tasks
    nullptr,
    nullptr,
    {READY_Q(0), READY_Q(1), READY_Q(2), READY_Q(3), READY_Q(4), READY_Q(5), READY_Q(6), READY_Q(7),
     READY_Q(8), READY_Q(9), READY_Q(10), READY_Q(11), READY_Q(12), READY_Q(13), READY_Q(14), READY_Q(15)},
    {&zel_korvo_knl_Task_Object__table__V[1]},
    nullptr,
    EMPTY_Q(inactiveQ),
    EMPTY_Q(terminatedQ),
};

// Hook sets, in call order: [0] per-task C runtime support, [1] the network stack's
// per-task environment, [2] the load monitor. Their functions join as those modules land.
zel_korvo_knl_Task_HookSet zel_korvo_knl_Task_hooks__A[zel_korvo_knl_Task_numHookSets] = {};
const qel_Int zel_korvo_knl_Task_hooks__N = zel_korvo_knl_Task_numHookSets;

// Idle functions, run in this order on every pass of the idle loop.
const zel_korvo_cfg_VoidFxn zel_korvo_knl_Idle_funcList__A[] = {nullptr};
const qel_Int zel_korvo_knl_Idle_funcList__N = 0;

const zel_korvo_cfg_VoidFxn qel_runtime_Startup_firstFxns__C[] = {
    zel_korvo_family_arm_v7r_Cache_initModuleState__I,
};
const qel_Int qel_runtime_Startup_firstFxns__N = sizeof qel_runtime_Startup_firstFxns__C / sizeof qel_runtime_Startup_firstFxns__C[0];
const zel_korvo_cfg_VoidFxn qel_runtime_Startup_execImpl__C = qel_runtime_Startup_exec__I;

// Module start-up functions in call order, with their runtime-support flags.
const qel_runtime_Startup_SFxn qel_runtime_Startup_sfxnTab__C[] = {
    qel_runtime_System_Module_startup__E,
    zel_korvo_knl_Task_Module_startup__E,
};
const qel_Bool qel_runtime_Startup_sfxnRts__C[] = {qel_TRUE, qel_FALSE};
const qel_Int qel_runtime_Startup_sfxnTab__N = sizeof qel_runtime_Startup_sfxnTab__C / sizeof qel_runtime_Startup_sfxnTab__C[0];
const qel_Int qel_runtime_Startup_maxPasses__C = 32;
