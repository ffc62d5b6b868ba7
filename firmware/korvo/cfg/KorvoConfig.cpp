// The kernel's static configuration.
#include "korvo/cfg/KorvoConfig.h"

#include "korvo/Korvo.h"
#include "korvo/family/arm/v7r/Cache.h"
#include "korvo/gates/GateHwi.h"
#include "korvo/heaps/HeapBuf.h"
#include "korvo/heaps/HeapMem.h"
#include "korvo/knl/Idle.h"
#include "korvo/rts/ReentSupport.h"
#include "posix/korvo/PthreadCleanup.h"
#include "qel/runtime/Error.h"
#include "qel/runtime/SysMin.h"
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
zel_korvo_knl_Task_HookSet zel_korvo_knl_Task_hooks__A[zel_korvo_knl_Task_numHookSets] = {
    {zel_korvo_rts_zel_ReentSupport_taskRegHook__I, nullptr, nullptr, nullptr, nullptr, nullptr},
    {},
    {},
};
const qel_Int zel_korvo_knl_Task_hooks__N = zel_korvo_knl_Task_numHookSets;

// Idle functions, run in this order on every pass of the idle loop.
const zel_korvo_cfg_VoidFxn zel_korvo_knl_Idle_funcList__A[] = {
    _pthread_cleanupFxn,
    zel_korvo_knl_Task_deleteTerminatedTasksFunc__I,
};
const qel_Int zel_korvo_knl_Idle_funcList__N = sizeof zel_korvo_knl_Idle_funcList__A / sizeof zel_korvo_knl_Idle_funcList__A[0];

const zel_korvo_cfg_VoidFxn qel_runtime_Startup_firstFxns__C[] = {
    zel_korvo_family_arm_v7r_Cache_initModuleState__I,
    zel_korvo_heaps_HeapMem_init__I,
};
const qel_Int qel_runtime_Startup_firstFxns__N = sizeof qel_runtime_Startup_firstFxns__C / sizeof qel_runtime_Startup_firstFxns__C[0];
const zel_korvo_cfg_VoidFxn qel_runtime_Startup_execImpl__C = qel_runtime_Startup_exec__I;

// Module start-up functions in call order, with their runtime-support flags.
const qel_runtime_Startup_SFxn qel_runtime_Startup_sfxnTab__C[] = {
    qel_runtime_System_Module_startup__E,
    qel_runtime_SysMin_Module_startup__E,
    zel_korvo_knl_Task_Module_startup__E,
    zel_korvo_heaps_HeapBuf_Module_startup__E,
};
const qel_Bool qel_runtime_Startup_sfxnRts__C[] = {qel_TRUE, qel_TRUE, qel_FALSE, qel_TRUE};
const qel_Int qel_runtime_Startup_sfxnTab__N = sizeof qel_runtime_Startup_sfxnTab__C / sizeof qel_runtime_Startup_sfxnTab__C[0];
const qel_Int qel_runtime_Startup_maxPasses__C = 32;

// Errors: returned to callers that pass a block, printed by the kernel's raise hook.
const qel_runtime_Error_Policy qel_runtime_Error_policy__C = qel_runtime_Error_UNWIND;
const qel_runtime_Error_PolicyFxn qel_runtime_Error_policyFxn__C = qel_runtime_Error_policyDefault__E;
const qel_runtime_Error_HookFxn qel_runtime_Error_raiseHook__C = zel_korvo_Korvo_errorRaiseHook__I;
const uint16_t qel_runtime_Error_maxDepth__C = 16;

// The runtime's system gate: the static interrupt gate.
static zel_korvo_gates_GateHwi_Object systemGate = {&zel_korvo_gates_GateHwi_Module__FXNS__C};
qel_runtime_IGateProvider_Object* const qel_runtime_System_Module__gateObj__C =
    reinterpret_cast<qel_runtime_IGateProvider_Object*>(&systemGate);

// The default heap: static first-fit heap 0 over a 1 MB buffer. Its gate (a mutex gate)
// arrives with the gates; until then the heap takes no lock.
alignas(8) static char defaultHeapBuffer[zel_korvo_heaps_HeapMem_defaultHeapSize];
zel_korvo_heaps_HeapMem_Object zel_korvo_heaps_HeapMem_Object__table__V[zel_korvo_heaps_HeapMem_Object__count__C] = {
    {&zel_korvo_heaps_HeapMem_Module__FXNS__C, 8, defaultHeapBuffer, {nullptr, zel_korvo_heaps_HeapMem_defaultHeapSize}, 8},
};
qel_runtime_IGateProvider_Object* const zel_korvo_heaps_HeapMem_Module__gateObj__C = nullptr;
const qel_runtime_IHeap_Handle qel_runtime_Memory_defaultHeapInstance__C =
    reinterpret_cast<qel_runtime_IHeap_Handle>(&zel_korvo_heaps_HeapMem_Object__table__V[0]);
