// CPU load monitor: busy time of every task, of all software interrupts and of all
// interrupts per 500 ms window, and the CPU load in percent from the idle task's share. It
// works through the kernel's hooks; only the idle task closes a window, so under full load
// readers keep seeing the last completed one.
#pragma once

#include "korvo/family/arm/v7r/vardo3/Hwi.h"
#include "korvo/knl/Queue.h"
#include "korvo/knl/Swi.h"
#include "korvo/knl/Task.h"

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
void zel_korvo_utils_Load_hwiBeginHook__E(zel_korvo_family_arm_v7r_vardo3_Hwi_Handle hwi);
void zel_korvo_utils_Load_hwiEndHook__E(zel_korvo_family_arm_v7r_vardo3_Hwi_Handle hwi);
void zel_korvo_utils_Load_idleFxn__E(void);
void zel_korvo_utils_Load_startup__E(void);
// Trace records of the task, interrupt and software-interrupt loads and of the CPU load, for a
// configured logger. This configuration has no logger (and the analysis diagnostics are off):
// they write nothing.
void zel_korvo_utils_Load_logLoads__I(void);
void zel_korvo_utils_Load_logCPULoad__I(void);
}
