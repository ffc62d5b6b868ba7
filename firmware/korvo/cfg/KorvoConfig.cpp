// The kernel's static configuration.
#include "korvo/cfg/KorvoConfig.h"

#include <cstddef>
#include <utility>

#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoHooks.h"
#include "korvo/family/arm/a15/TimestampProvider.h"
#include "korvo/family/arm/exc/Exception.h"
#include "korvo/family/arm/v7r/Cache.h"
#include "korvo/family/arm/v7r/vardo3/Core.h"
#include "korvo/family/arm/v7r/vardo3/Hwi.h"
#include "korvo/gates/GateHwi.h"
#include "korvo/gates/GateMutex.h"
#include "korvo/hal/Hwi.h"
#include "korvo/hal/SecondsClock.h"
#include "korvo/heaps/HeapBuf.h"
#include "korvo/heaps/HeapMem.h"
#include "korvo/knl/Clock.h"
#include "korvo/knl/Idle.h"
#include "korvo/knl/Mailbox.h"
#include "korvo/knl/Swi.h"
#include "korvo/rts/ReentSupport.h"
#include "korvo/timers/ovtimer/Timer.h"
#include "korvo/utils/Load.h"
#include "oku/src/OkuSocMap.h"
#include "qel/runtime/Error.h"
#include "qel/runtime/SysMin.h"
#include "qel/runtime/System.h"

alignas(8) static uint8_t stackTaskStack[zel_korvo_cfg_stackTaskStackSize];
alignas(8) static uint8_t idleTaskStack[zel_korvo_cfg_idleTaskStackSize];
static qel_Ptr stackTaskHookEnv[zel_korvo_knl_Task_numHookSets];
static qel_Ptr idleTaskHookEnv[zel_korvo_knl_Task_numHookSets];
alignas(16) uint8_t zel_korvo_cfg_bootStack[zel_korvo_cfg_bootStackSize];
alignas(8) uint8_t zel_korvo_cfg_irqModeStack[zel_korvo_cfg_modeStackSize];
alignas(8) static uint8_t fiqModeStack[zel_korvo_cfg_modeStackSize];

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
// per-task environment (its functions join with the network stack), [2] the load monitor.
zel_korvo_knl_Task_HookSet zel_korvo_knl_Task_hooks__A[zel_korvo_knl_Task_numHookSets] = {
    {zel_korvo_rts_zel_ReentSupport_taskRegHook__I, nullptr, nullptr, nullptr, nullptr, nullptr},
    {},
    {zel_korvo_utils_Load_taskRegHook__E, zel_korvo_utils_Load_taskCreateHook__E, nullptr,
     zel_korvo_utils_Load_taskSwitchHook__E, nullptr, zel_korvo_utils_Load_taskDeleteHook__E},
};
const qel_Int zel_korvo_knl_Task_hooks__N = zel_korvo_knl_Task_numHookSets;

// Idle functions, run in this order on every pass of the idle loop.
const zel_korvo_cfg_VoidFxn zel_korvo_knl_Idle_funcList__A[] = {
    _pthread_cleanupFxn,
    zel_korvo_knl_Task_deleteTerminatedTasksFunc__I,
    zel_korvo_utils_Load_idleFxn__E,
};
const qel_Int zel_korvo_knl_Idle_funcList__N = sizeof zel_korvo_knl_Idle_funcList__A / sizeof zel_korvo_knl_Idle_funcList__A[0];

const zel_korvo_cfg_VoidFxn qel_runtime_Startup_firstFxns__C[] = {
    zel_korvo_family_arm_v7r_Cache_initModuleState__I,
    zel_korvo_heaps_HeapMem_init__I,
    zel_korvo_hal_Hwi_initStack,
};
const qel_Int qel_runtime_Startup_firstFxns__N = sizeof qel_runtime_Startup_firstFxns__C / sizeof qel_runtime_Startup_firstFxns__C[0];
const zel_korvo_cfg_VoidFxn qel_runtime_Startup_execImpl__C = qel_runtime_Startup_exec__I;

// Module start-up functions in call order, each with its runtime-support flag and, for the
// modules others wait for, the key their done-query finds it by. The two configured columns and
// every such position are derived from this one table, so adding a row shifts nothing by hand.
enum class WaitedFor : uint8_t { none, clock, timer, hwi, timestamp };
struct ModuleStartup {
    qel_runtime_Startup_SFxn fxn;
    qel_Bool rts;
    WaitedFor key;
};
static constexpr ModuleStartup kModuleStartups[] = {
    {qel_runtime_System_Module_startup__E, qel_TRUE, WaitedFor::none},
    {qel_runtime_SysMin_Module_startup__E, qel_TRUE, WaitedFor::none},
    {zel_korvo_knl_Clock_Module_startup__E, qel_FALSE, WaitedFor::clock},
    {zel_korvo_knl_Mailbox_Module_startup__E, qel_FALSE, WaitedFor::none},
    {zel_korvo_knl_Swi_Module_startup__E, qel_FALSE, WaitedFor::none},
    {zel_korvo_knl_Task_Module_startup__E, qel_FALSE, WaitedFor::none},
    {zel_korvo_heaps_HeapBuf_Module_startup__E, qel_TRUE, WaitedFor::none},
    {zel_korvo_hal_Hwi_Module_startup__E, qel_FALSE, WaitedFor::none},
    {zel_korvo_hal_SecondsClock_Module_startup__E, qel_FALSE, WaitedFor::none},
    {zel_korvo_timers_ovtimer_Timer_Module_startup__E, qel_FALSE, WaitedFor::timer},
    {zel_korvo_family_arm_v7r_vardo3_Core_Module_startup__E, qel_FALSE, WaitedFor::none},
    {zel_korvo_family_arm_v7r_vardo3_Hwi_Module_startup__E, qel_FALSE, WaitedFor::hwi},
    {zel_korvo_family_arm_exc_Exception_Module_startup__E, qel_FALSE, WaitedFor::none},
    {zel_korvo_family_arm_a15_TimestampProvider_Module_startup__E, qel_TRUE, WaitedFor::timestamp},
};
static constexpr qel_Int kModuleStartupCount = sizeof kModuleStartups / sizeof kModuleStartups[0];

template <std::size_t... I>
struct StartupColumns {
    static constexpr qel_runtime_Startup_SFxn fxns[] = {kModuleStartups[I].fxn...};
    static constexpr qel_Bool rts[] = {kModuleStartups[I].rts...};
};
template <std::size_t... I>
static constexpr StartupColumns<I...> columns_of(std::index_sequence<I...>)
{
    return {};
}
using Startups = decltype(columns_of(std::make_index_sequence<kModuleStartupCount>{}));

const qel_runtime_Startup_SFxn* const qel_runtime_Startup_sfxnTab__C = Startups::fxns;
const qel_Bool* const qel_runtime_Startup_sfxnRts__C = Startups::rts;
const qel_Int qel_runtime_Startup_sfxnTab__N = kModuleStartupCount;
const qel_Int qel_runtime_Startup_maxPasses__C = 32;

// The position of the one row with the key; a key on no row or on two does not compile.
template <WaitedFor Key>
static constexpr qel_Int startup_index()
{
    constexpr qel_Int index = [] {
        qel_Int found = -1;
        for (qel_Int i = 0; i < kModuleStartupCount; ++i) {
            if (kModuleStartups[i].key != Key) continue;
            if (found >= 0) return qel_Int{-2};
            found = i;
        }
        return found;
    }();
    static_assert(index >= 0, "exactly one start-up row must carry the key");
    return index;
}

qel_Bool zel_korvo_knl_Clock_Module__startupDone__S(void)
{
    return qel_runtime_Startup_moduleDone(startup_index<WaitedFor::clock>());
}
qel_Bool zel_korvo_timers_ovtimer_Timer_Module__startupDone__S(void)
{
    return qel_runtime_Startup_moduleDone(startup_index<WaitedFor::timer>());
}
qel_Bool zel_korvo_family_arm_v7r_vardo3_Hwi_Module__startupDone__S(void)
{
    return qel_runtime_Startup_moduleDone(startup_index<WaitedFor::hwi>());
}
qel_Bool zel_korvo_family_arm_a15_TimestampProvider_Module__startupDone__S(void)
{
    return qel_runtime_Startup_moduleDone(startup_index<WaitedFor::timestamp>());
}

// ---- Time and interrupts ----

// Software interrupts: one hook set, the load monitor's begin and end; the clock's Swi at
// priority 15.
const zel_korvo_knl_Swi_HookSet zel_korvo_knl_Swi_hooks__A[zel_korvo_knl_Swi_numHookSets] = {
    {nullptr, nullptr, nullptr, zel_korvo_utils_Load_swiBeginHook__E, zel_korvo_utils_Load_swiEndHook__E, nullptr},
};
const qel_Int zel_korvo_knl_Swi_hooks__N = zel_korvo_knl_Swi_numHookSets;
static qel_Ptr clockSwiHookEnv[zel_korvo_knl_Swi_numHookSets];

#define SWI_TABLE zel_korvo_knl_Swi_Object__table__V
zel_korvo_knl_Swi_Object zel_korvo_knl_Swi_Object__table__V[] = {
    {{&SWI_TABLE[0].qElem, &SWI_TABLE[0].qElem}, zel_korvo_knl_Clock_workFunc__E, 0, 0, 15, 0x8000, qel_FALSE, 0, 0,
     &zel_korvo_knl_Swi_Module__state__V.readyQ[15], clockSwiHookEnv},
};
const qel_Int zel_korvo_knl_Swi_Object__count__C = sizeof SWI_TABLE / sizeof SWI_TABLE[0];

// Interrupts: the hook set is in KorvoConfig.h; only the tick timer's line is enabled at start-up.
const qel_Int zel_korvo_family_arm_v7r_vardo3_Hwi_hooks__N = zel_korvo_family_arm_v7r_vardo3_Hwi_numHookSets;
const qel_UInt zel_korvo_family_arm_v7r_vardo3_Hwi_intEnable__A[zel_korvo_family_arm_v7r_vardo3_Hwi_numGroups] = {
    0, 0, 0, 0, 0, 0x00000100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

enum { kTickLine = OKU_SOC_TIMER0_IRQ };
static qel_Ptr tickHwiHookEnv[zel_korvo_family_arm_v7r_vardo3_Hwi_numHookSets];
#define TIMER_TABLE zel_korvo_timers_ovtimer_Timer_Object__table__V
static zel_korvo_family_arm_v7r_vardo3_Hwi_Object tickHwi = {
    zel_korvo_family_arm_v7r_vardo3_Hwi_Type_IRQ, reinterpret_cast<qel_UArg>(&TIMER_TABLE[0]),
    zel_korvo_timers_ovtimer_Timer_stub__E, kTickLine, 0, tickHwiHookEnv, 15,
    zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_LEVEL};
static zel_korvo_hal_Hwi_Object tickHalHwi = {&tickHwi};

static constexpr zel_korvo_family_arm_v7r_vardo3_Hwi_Module_State initial_hwi_state()
{
    zel_korvo_family_arm_v7r_vardo3_Hwi_Module_State s{};
    s.isrStackBase = zel_korvo_cfg_bootStack;
    s.isrStackSize = zel_korvo_cfg_bootStackSize;
    s.fiqStack = fiqModeStack;
    s.fiqStackSize = zel_korvo_cfg_modeStackSize;
    s.irqStack = zel_korvo_cfg_irqModeStack;
    s.irqStackSize = zel_korvo_cfg_modeStackSize;
    s.dispatchTable[kTickLine] = &tickHwi;
    return s;
}
zel_korvo_family_arm_v7r_vardo3_Hwi_Module_State zel_korvo_family_arm_v7r_vardo3_Hwi_Module__state__V = initial_hwi_state();

// Timers: device 0 is the kernel tick (1000 microseconds, overflow interrupt, soft reset at
// configuration, started by the kernel start); device 1 is free.
zel_korvo_timers_ovtimer_Timer_Object zel_korvo_timers_ovtimer_Timer_Object__table__V[] = {
    {qel_TRUE, 0, 1, 0, 2, 0, 0, 0, zel_korvo_interfaces_ITimer_RunMode_CONTINUOUS,
     zel_korvo_interfaces_ITimer_StartMode_AUTO, 1000, zel_korvo_interfaces_ITimer_PeriodType_MICROSECS, kTickLine, -1, 0,
     zel_korvo_knl_Clock_doTick__I, {0, 0}, &tickHalHwi, 0, 0, 0, qel_FALSE},
};
const qel_Int zel_korvo_timers_ovtimer_Timer_Object__count__C = sizeof TIMER_TABLE / sizeof TIMER_TABLE[0];
const qel_Bool zel_korvo_timers_ovtimer_Timer_checkFrequency__C = qel_TRUE;
const qel_Bool zel_korvo_timers_ovtimer_Timer_startupNeeded__C = qel_TRUE;

zel_korvo_timers_ovtimer_Timer_Module_State zel_korvo_timers_ovtimer_Timer_Module__state__V = {
    0b10,   // device 0 belongs to the static instance
    {{0, 19200000}, {0, 19200000}},
    {{OKU_SOC_TIMER0_IRQ, -1, OKU_SOC_TIMER0_BASE}, {OKU_SOC_TIMER1_IRQ, -1, OKU_SOC_TIMER1_BASE}},
    {&TIMER_TABLE[0], nullptr},
    qel_TRUE,
};

// Clocks. The queue holds, from reset and in this order, the time stamps' overflow clock
// (active, every 4026 ticks) and the seconds clock's own (armed by its start-up).
#define CLOCK_STATE zel_korvo_knl_Clock_Module__state__V
#define CLOCK_TABLE zel_korvo_knl_Clock_Object__table__V
#define SECONDS_CLOCK zel_korvo_hal_SecondsClock_Module__state__V.clock
zel_korvo_knl_Clock_Object zel_korvo_knl_Clock_Object__table__V[] = {
    {{&SECONDS_CLOCK.elem, &CLOCK_STATE.clockQ.elem}, 4026, 4026, 4026, qel_TRUE,
     zel_korvo_family_arm_a15_TimestampProvider_autoRefreshFxn__I, 0},
};

zel_korvo_hal_SecondsClock_Module_State zel_korvo_hal_SecondsClock_Module__state__V = {
    0, 0, 0, 0, 0, 0, 0,
    {{&CLOCK_STATE.clockQ.elem, &CLOCK_TABLE[0].elem}, 1000, 0, 1000, qel_FALSE,
     zel_korvo_hal_SecondsClock_increment__I, 0},
};

zel_korvo_knl_Clock_Module_State zel_korvo_knl_Clock_Module__state__V = {
    0, 0, &TIMER_TABLE[0], &SWI_TABLE[0], 1, 1, 0, qel_FALSE, qel_FALSE, qel_FALSE,
    {{&CLOCK_TABLE[0].elem, &SECONDS_CLOCK.elem}},
};

// Errors: returned to callers that pass a block, printed by the kernel's raise hook.
const qel_runtime_Error_Policy qel_runtime_Error_policy__C = qel_runtime_Error_UNWIND;
const qel_runtime_Error_PolicyFxn qel_runtime_Error_policyFxn__C = qel_runtime_Error_policyDefault__E;
const qel_runtime_Error_HookFxn qel_runtime_Error_raiseHook__C = zel_korvo_Korvo_errorRaiseHook__I;
const uint16_t qel_runtime_Error_maxDepth__C = 16;

// The runtime's system gate: the static interrupt gate.
static zel_korvo_gates_GateHwi_Object systemGate = {&zel_korvo_gates_GateHwi_Module__FXNS__C};
qel_runtime_IGateProvider_Object* const qel_runtime_System_Module__gateObj__C =
    reinterpret_cast<qel_runtime_IGateProvider_Object*>(&systemGate);

// Mutex gates: [0] the POSIX layer's message-queue gate (entered by nothing in this
// firmware), [1] the default heap's gate, [2] the C library's lock.
#define MUTEX_GATES zel_korvo_gates_GateMutex_Object__table__V
zel_korvo_gates_GateMutex_Object zel_korvo_gates_GateMutex_Object__table__V[zel_korvo_gates_GateMutex_Object__count__C] = {
    ZEL_KORVO_GATES_GATEMUTEX_STATIC(MUTEX_GATES[0]),
    ZEL_KORVO_GATES_GATEMUTEX_STATIC(MUTEX_GATES[1]),
    ZEL_KORVO_GATES_GATEMUTEX_STATIC(MUTEX_GATES[2]),
};
qel_runtime_IGateProvider_Object* const zelposix_mqGate =
    reinterpret_cast<qel_runtime_IGateProvider_Object*>(&MUTEX_GATES[0]);

// The load monitor reports every window to the application.
const zel_korvo_utils_Load_FuncPtr zel_korvo_utils_Load_postUpdate__C = appPerfStatsKorvoLoadUpdate;

// The default heap: static first-fit heap 0 over a 16 MiB buffer (sized in HeapMem.h), guarded by
// mutex gate [1].
alignas(8) static char defaultHeapBuffer[zel_korvo_heaps_HeapMem_defaultHeapSize];
zel_korvo_heaps_HeapMem_Object zel_korvo_heaps_HeapMem_Object__table__V[zel_korvo_heaps_HeapMem_Object__count__C] = {
    {&zel_korvo_heaps_HeapMem_Module__FXNS__C, 8, defaultHeapBuffer, {nullptr, zel_korvo_heaps_HeapMem_defaultHeapSize}, 8},
};
qel_runtime_IGateProvider_Object* const zel_korvo_heaps_HeapMem_Module__gateObj__C =
    reinterpret_cast<qel_runtime_IGateProvider_Object*>(&MUTEX_GATES[1]);
const qel_runtime_IHeap_Handle qel_runtime_Memory_defaultHeapInstance__C =
    reinterpret_cast<qel_runtime_IHeap_Handle>(&zel_korvo_heaps_HeapMem_Object__table__V[0]);
