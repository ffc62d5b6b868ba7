// CPU load monitor: busy time of every task, of all software interrupts and of all
// interrupts per 500 ms window, and the CPU load in percent from the idle task's share. It
// works through the kernel's hooks; only the idle task closes a window, so under full load
// readers keep seeing the last completed one.
#pragma once

#include "korvo/family/arm/a15/TimestampProvider.h"
#include "korvo/family/arm/v7r/vardo3/Hwi.h"
#include "korvo/knl/Queue.h"
#include "korvo/knl/Swi.h"
#include "korvo/knl/Task.h"
#include "vsoc/Cpu.h"

struct zel_korvo_utils_Load_Stat {
    uint32_t threadTime;   // busy counts in the last completed window
    uint32_t totalTime;    // that window's length in counts
};

struct zel_korvo_utils_Load_HookContext {
    zel_korvo_knl_Queue_Elem qElem;   // link in the task list (task contexts only)
    uint32_t totalTimeElapsed;
    uint32_t totalTime;
    uint32_t nextTotalTime;
    uint32_t timeOfLastUpdate;
    qel_Ptr threadHandle;
};

enum { zel_korvo_utils_Load_taskEnvLen = 2 };

struct zel_korvo_utils_Load_Module_State {
    qel_Int taskHId;
    uint32_t taskStartTime[1];
    uint32_t timeElapsed;
    zel_korvo_knl_Task_Handle runningTask[1];
    qel_Bool firstSwitchDone;
    uint32_t swiStartTime;
    zel_korvo_utils_Load_HookContext swiEnv;
    zel_korvo_utils_Load_HookContext taskEnv[zel_korvo_utils_Load_taskEnvLen];
    uint32_t swiCnt;
    uint32_t hwiStartTime;
    zel_korvo_utils_Load_HookContext hwiEnv;
    uint32_t hwiCnt;
    uint32_t timeSlotCnt;
    uint32_t minLoop;
    uint32_t minIdle;
    uint32_t idleStartTime;
    uint32_t busyStartTime;
    uint32_t busyTime;
    uint32_t t0;
    uint32_t idleCnt;
    uint32_t cpuLoad;
    uint32_t taskEnvLen;
    uint32_t taskNum;
    qel_Bool powerEnabled;
    zel_korvo_knl_Queue_Object taskList;
};

typedef void (*zel_korvo_utils_Load_FuncPtr)(void);

constexpr uint32_t zel_korvo_utils_Load_windowInMs__C = 500;
constexpr qel_Bool zel_korvo_utils_Load_updateInIdle__C = qel_TRUE;
constexpr qel_Bool zel_korvo_utils_Load_autoAddTasks__C = qel_TRUE;

extern "C" {
extern zel_korvo_utils_Load_Module_State zel_korvo_utils_Load_Module__state__V;
// Called in the idle task after every window (the static configuration sets it).
extern const zel_korvo_utils_Load_FuncPtr zel_korvo_utils_Load_postUpdate__C;

qel_Bool zel_korvo_utils_Load_getTaskLoad__E(zel_korvo_knl_Task_Handle task, zel_korvo_utils_Load_Stat* stat);
qel_Bool zel_korvo_utils_Load_getGlobalHwiLoad__E(zel_korvo_utils_Load_Stat* stat);
qel_Bool zel_korvo_utils_Load_getGlobalSwiLoad__E(zel_korvo_utils_Load_Stat* stat);
uint32_t zel_korvo_utils_Load_calculateLoad__E(const zel_korvo_utils_Load_Stat* stat);
uint32_t zel_korvo_utils_Load_getCPULoad__E(void);
void zel_korvo_utils_Load_reset__E(void);
void zel_korvo_utils_Load_updateLoads__E(void);
void zel_korvo_utils_Load_update__E(void);
void zel_korvo_utils_Load_updateCurrentThreadTime__E(void);
void zel_korvo_utils_Load_updateThreadContexts__E(void);

void zel_korvo_utils_Load_taskRegHook__E(qel_Int id);
void zel_korvo_utils_Load_taskCreateHook__E(zel_korvo_knl_Task_Handle task, qel_runtime_Error_Block* eb);
void zel_korvo_utils_Load_taskSwitchHook__E(zel_korvo_knl_Task_Handle prev, zel_korvo_knl_Task_Handle next);
void zel_korvo_utils_Load_taskDeleteHook__E(zel_korvo_knl_Task_Handle task);
void zel_korvo_utils_Load_swiBeginHook__E(zel_korvo_knl_Swi_Handle swi);
void zel_korvo_utils_Load_swiEndHook__E(zel_korvo_knl_Swi_Handle swi);
void zel_korvo_utils_Load_idleFxn__E(void);
void zel_korvo_utils_Load_startup__E(void);
// Trace records of the task, interrupt and software-interrupt loads and of the CPU load, for a
// configured logger. This configuration has no logger (and the analysis diagnostics are off):
// they write nothing.
void zel_korvo_utils_Load_logLoads__I(void);
void zel_korvo_utils_Load_logCPULoad__I(void);
}

// The charges the hooks make. The interrupt hooks run at every interrupt, so they are defined
// here: the dispatcher, which sees the configured hook table, takes them into its own code.
namespace korvo_load {
inline zel_korvo_utils_Load_Module_State& state()
{
    return zel_korvo_utils_Load_Module__state__V;
}

inline uint32_t now()
{
    return qel_runtime_Timestamp_get32__E();
}

inline zel_korvo_utils_Load_HookContext* context_of(zel_korvo_knl_Task_Handle task)
{
    return task ? static_cast<zel_korvo_utils_Load_HookContext*>(zel_korvo_knl_Task_getHookContext__E(task, state().taskHId))
                : nullptr;
}

inline void charge(zel_korvo_utils_Load_HookContext* ctx, uint32_t since, uint32_t at)
{
    if (ctx) ctx->nextTotalTime += at - since;
}

inline void charge_running_task(uint32_t at)
{
    charge(context_of(state().runningTask[0]), state().taskStartTime[0], at);
}

// The end of an interrupt hook's update: the same as restoring the key, which changes
// something only when IRQs were enabled before; the dispatcher calls these hooks masked.
inline void unmask_if_enabled(uint32_t key)
{
    if ((key & VSOC_CPSR_I) == 0) vsoc_irq_enable();
}
}  // namespace korvo_load

extern "C" {
inline void zel_korvo_utils_Load_hwiBeginHook__E(zel_korvo_family_arm_v7r_vardo3_Hwi_Handle)
{
    using namespace korvo_load;
    zel_korvo_utils_Load_Module_State& load = state();
    uint32_t key = vsoc_irq_disable();
    if (++load.hwiCnt == 1) {
        const uint32_t t = now();
        if (load.swiCnt == 0)
            charge_running_task(t);
        else
            charge(&load.swiEnv, load.swiStartTime, t);
        load.hwiStartTime = t;
    }
    unmask_if_enabled(key);
}

inline void zel_korvo_utils_Load_hwiEndHook__E(zel_korvo_family_arm_v7r_vardo3_Hwi_Handle)
{
    using namespace korvo_load;
    zel_korvo_utils_Load_Module_State& load = state();
    uint32_t key = vsoc_irq_disable();
    if (--load.hwiCnt == 0) {
        const uint32_t t = now();
        charge(&load.hwiEnv, load.hwiStartTime, t);
        if (load.swiCnt == 0)
            load.taskStartTime[0] = t;
        else
            load.swiStartTime = t;
    }
    unmask_if_enabled(key);
}
}
