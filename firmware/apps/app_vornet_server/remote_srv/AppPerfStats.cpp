// The CPU-load service's accumulators, hook and handler. The hook runs in the idle task, which
// must never block: when another context holds the lock it skips that window.
#include "apps/app_vornet_server/remote_srv/AppPerfStats.h"

#include <string.h>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "korvo/utils/Load.h"
#include "osal/SemaphoreP.h"

namespace {

struct app_perf_stats_load_t {
    uint64_t total_time;
    uint64_t thread_time;
};

struct app_perf_stats_obj_t {
    SemaphoreP_Handle lock;
    app_perf_stats_load_t hwiLoad, swiLoad, idleLoad;
    uint32_t num_tasks;
    app_perf_stats_load_t taskLoad[APP_PERF_STATS_MAX_TASKS];
    char task_name[APP_PERF_STATS_MAX_TASKS][APP_PERF_STATS_TASK_NAME_MAX];
    zel_korvo_knl_Task_Handle task_handle[APP_PERF_STATS_MAX_TASKS];
};

app_perf_stats_obj_t g_app_perf_stats_obj;
volatile uint32_t g_perf_stats_load_update_enable;

// A NULL lock (before init, or a failed init) is skipped.
void lock(app_perf_stats_obj_t* obj)
{
    if (obj->lock != nullptr) (void)SemaphoreP_pend(obj->lock, SemaphoreP_WAIT_FOREVER);
}
void unlock(app_perf_stats_obj_t* obj)
{
    if (obj->lock != nullptr) (void)SemaphoreP_post(obj->lock);
}

uint32_t appPerfStatsLoadCalc(const app_perf_stats_load_t& l)
{
    if (l.total_time == 0) return 0;
    return static_cast<uint32_t>(l.thread_time * 10000u / l.total_time);
}

void add(app_perf_stats_load_t& acc, const zel_korvo_utils_Load_Stat& s)
{
    acc.total_time += s.totalTime;
    acc.thread_time += s.threadTime;
}

void set(app_perf_stats_load_t& acc, zel_korvo_knl_Task_Handle task)
{
    // A task the monitor keeps no record of reads 0.
    zel_korvo_utils_Load_Stat s{};
    if (!zel_korvo_utils_Load_getTaskLoad__E(task, &s)) s = {};
    acc = {s.totalTime, s.threadTime};
}

void appPerfStatsResetLoadCalcAll(app_perf_stats_obj_t* obj)
{
    lock(obj);
    zel_korvo_utils_Load_reset__E();
    obj->hwiLoad = obj->swiLoad = obj->idleLoad = {};
    for (app_perf_stats_load_t& t : obj->taskLoad) t = {};
    unlock(obj);
}

int32_t refuseSize(uint32_t cmd, uint32_t prm_size, uint32_t expected)
{
    AnvlAppUtils_print("PERF STATS: ERROR: Invalid parameter size (cmd = %08x, prm_size = %d B, expected prm_size = "
                       "%d B\n",
                       static_cast<unsigned>(cmd), static_cast<int>(prm_size), static_cast<int>(expected));
    return -1;
}

void getCpuLoad(app_perf_stats_obj_t* obj, app_perf_stats_cpu_load_t* out)
{
    lock(obj);
    // Without a completed window the idle share is unknown: the load reads 0, not 100 %.
    out->cpu_load = obj->idleLoad.total_time == 0 ? 0 : 10000 - appPerfStatsLoadCalc(obj->idleLoad);
    out->hwi_load = appPerfStatsLoadCalc(obj->hwiLoad);
    out->swi_load = appPerfStatsLoadCalc(obj->swiLoad);
    unlock(obj);
}

void appPerfStatsGetTaskLoadAll(app_perf_stats_obj_t* obj, app_perf_stats_task_stats_t* out)
{
    lock(obj);
    out->num_tasks = obj->num_tasks;
    for (uint32_t i = 0; i < obj->num_tasks; ++i) {
        memcpy(out->task_stats[i].task_name, obj->task_name[i], APP_PERF_STATS_TASK_NAME_MAX);
        out->task_stats[i].task_load = appPerfStatsLoadCalc(obj->taskLoad[i]);
    }
    unlock(obj);
}

}  // namespace

void appPerfStatsKorvoLoadUpdate(void)
{
    app_perf_stats_obj_t* obj = &g_app_perf_stats_obj;
    if (g_perf_stats_load_update_enable == 0) return;
    if (obj->lock == nullptr || SemaphoreP_pend(obj->lock, SemaphoreP_NO_WAIT) != SemaphoreP_OK) return;
    zel_korvo_utils_Load_Stat s{};
    if (zel_korvo_utils_Load_getGlobalHwiLoad__E(&s)) add(obj->hwiLoad, s);
    s = {};
    if (zel_korvo_utils_Load_getGlobalSwiLoad__E(&s)) add(obj->swiLoad, s);
    set(obj->idleLoad, zel_korvo_knl_Task_getIdleTaskHandle__E(0));
    for (uint32_t i = 0; i < obj->num_tasks; ++i) set(obj->taskLoad[i], obj->task_handle[i]);
    (void)SemaphoreP_post(obj->lock);
}

int32_t appPerfStatsInit(void)
{
    app_perf_stats_obj_t* obj = &g_app_perf_stats_obj;
    g_perf_stats_load_update_enable = 0;
    if (obj->lock == nullptr) {
        SemaphoreP_Params p;
        SemaphoreP_Params_init(&p);
        p.mode = SemaphoreP_Mode_BINARY;
        obj->lock = SemaphoreP_create(1, &p);
    }
    if (obj->lock == nullptr) {
        AnvlAppUtils_print("PERF STATS: Unable to create lock semaphore\n");
        return -1;
    }
    appPerfStatsResetLoadCalcAll(obj);
    g_perf_stats_load_update_enable = 1;
    return 0;
}

int32_t appPerfStatsRegisterTask(zel_korvo_knl_Task_Handle task, const char* name)
{
    app_perf_stats_obj_t* obj = &g_app_perf_stats_obj;
    if (task == nullptr || name == nullptr) return -1;
    int32_t status = -1;
    lock(obj);
    if (obj->num_tasks < APP_PERF_STATS_MAX_TASKS) {
        uint32_t i = obj->num_tasks++;
        obj->task_handle[i] = task;
        strncpy(obj->task_name[i], name, APP_PERF_STATS_TASK_NAME_MAX - 1);
        obj->task_name[i][APP_PERF_STATS_TASK_NAME_MAX - 1] = '\0';
        obj->taskLoad[i] = {};
        status = 0;
    }
    unlock(obj);
    return status;
}

int32_t appPerfStatsHandler(char*, uint32_t cmd, void* prm, uint32_t prm_size, uint32_t)
{
    app_perf_stats_obj_t* obj = &g_app_perf_stats_obj;
    switch (cmd) {
    case APP_PERF_STATS_CMD_RESET:
        appPerfStatsResetLoadCalcAll(obj);
        return 0;
    case APP_PERF_STATS_CMD_GET_CPU_LOAD:
        if (prm_size != sizeof(app_perf_stats_cpu_load_t))
            return refuseSize(cmd, prm_size, sizeof(app_perf_stats_cpu_load_t));
        getCpuLoad(obj, static_cast<app_perf_stats_cpu_load_t*>(prm));
        return 0;
    case APP_PERF_STATS_CMD_GET_TASK_LOAD:
        if (prm_size != sizeof(app_perf_stats_task_stats_t))
            return refuseSize(cmd, prm_size, sizeof(app_perf_stats_task_stats_t));
        appPerfStatsGetTaskLoadAll(obj, static_cast<app_perf_stats_task_stats_t*>(prm));
        return 0;
    default:
        AnvlAppUtils_print("PERF STATS: ERROR: Invalid command (cmd = %08x, prm_size = %d B\n",
                           static_cast<unsigned>(cmd), static_cast<int>(prm_size));
        return -1;
    }
}
