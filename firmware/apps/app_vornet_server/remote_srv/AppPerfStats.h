// The CPU-load service: the kernel load monitor's windows accumulated by the monitor's
// post-update hook (declared with the kernel configuration's hooks), and the handler of
// "com.zel.perf_stats". Loads are in hundredths of a percent (10000 = 100 %).
//
// The interrupt and software-interrupt figures average every window since the last reset;
// the CPU and task figures describe the last window. Until a window has completed since an
// initialisation or reset every figure reads 0.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "korvo/cfg/KorvoHooks.h"
#include "korvo/knl/Task.h"

enum : uint32_t {
    APP_PERF_STATS_MAX_TASKS = 16,
    APP_PERF_STATS_TASK_NAME_MAX = 12,
    APP_PERF_STATS_CMD_RESET = 1,
    APP_PERF_STATS_CMD_GET_CPU_LOAD = 2,
    APP_PERF_STATS_CMD_GET_TASK_LOAD = 3,
};

struct app_perf_stats_cpu_load_t {
    uint32_t cpu_load;
    uint32_t hwi_load;
    uint32_t swi_load;
};
static_assert(sizeof(app_perf_stats_cpu_load_t) == 12);

struct app_perf_stats_cpu_task_stats_t {
    char task_name[APP_PERF_STATS_TASK_NAME_MAX];
    uint32_t task_load;
};

struct app_perf_stats_task_stats_t {
    uint32_t num_tasks;
    app_perf_stats_cpu_task_stats_t task_stats[APP_PERF_STATS_MAX_TASKS];
};
static_assert(sizeof(app_perf_stats_task_stats_t) == 260);

extern "C" {
// Clears the accumulators and enables the hook; registrations stay. 0, or -1 without a lock.
int32_t appPerfStatsInit(void);
// Registers the handler under "com.zel.perf_stats".
int32_t appPerfStatsRemoteServiceInit(void);
// The next of 16 slots; -1 when full or either argument is NULL.
int32_t appPerfStatsRegisterTask(zel_korvo_knl_Task_Handle task, const char* name);
int32_t appPerfStatsHandler(char* service_name, uint32_t cmd, void* prm, uint32_t prm_size, uint32_t flags);
}
