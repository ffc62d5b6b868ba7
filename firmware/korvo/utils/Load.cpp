// CPU load monitor.
//
// Exactly one of the running task, the software interrupts (together) and the interrupts
// (together) is charged for the processor at any moment; only the outermost level of nested
// interrupts or software interrupts charges, so interrupt time inside a software interrupt
// goes to the interrupts. Counters change with IRQs masked, the context list with the task
// scheduler locked. Time stamps and their differences are 32-bit, modulo 2^32.
#include "korvo/utils/Load.h"

#include "korvo/Korvo.h"
#include "qel/runtime/Memory.h"
#include "vsoc/Cpu.h"

#define LOAD zel_korvo_utils_Load_Module__state__V
typedef zel_korvo_utils_Load_HookContext HookContext;

// The values follow the member order of the struct, so a new member needs its place here too.
// minLoop starts at the maximum so that the first measured pass replaces it, and the list head
// points at itself, which is the empty list.
zel_korvo_utils_Load_Module_State zel_korvo_utils_Load_Module__state__V = {
    0, {0}, 0, {nullptr}, qel_FALSE, 0, {}, {}, 0, 0, {}, 0, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0,
    zel_korvo_utils_Load_taskEnvLen, 0, qel_FALSE,
    {{&zel_korvo_utils_Load_Module__state__V.taskList.elem, &zel_korvo_utils_Load_Module__state__V.taskList.elem}},
};

using korvo_load::charge;
using korvo_load::charge_running_task;
using korvo_load::context_of;
using korvo_load::now;

void zel_korvo_utils_Load_taskSwitchHook__E(zel_korvo_knl_Task_Handle prev, zel_korvo_knl_Task_Handle next)
{
    // The first switch has no outgoing task, so there is nothing to charge and only the first
    // slice is opened.
    if (!prev) {
        LOAD.taskStartTime[0] = now();
        LOAD.runningTask[0] = next;
        return;
    }
    uint32_t key = vsoc_irq_disable();
    // One stamp both closes the outgoing slice and opens the incoming one; two separate readings
    // would lose the counts between them.
    const uint32_t t = now();
    charge(context_of(prev), LOAD.taskStartTime[0], t);
    LOAD.taskStartTime[0] = t;
    LOAD.runningTask[0] = next;
    vsoc_irq_restore(key);
}

void zel_korvo_utils_Load_swiBeginHook__E(zel_korvo_knl_Swi_Handle)
{
    uint32_t key = vsoc_irq_disable();
    // The interrupt hooks read swiCnt to decide whose slice to charge, so the count and the start
    // stamp must change within one masked section. Deeper levels only count.
    if (++LOAD.swiCnt == 1) {
        const uint32_t t = now();
        charge_running_task(t);
        LOAD.swiStartTime = t;
    }
    vsoc_irq_restore(key);
}

void zel_korvo_utils_Load_swiEndHook__E(zel_korvo_knl_Swi_Handle)
{
    uint32_t key = vsoc_irq_disable();
    if (--LOAD.swiCnt == 0) {
        const uint32_t t = now();
        // The end hook of an interrupt moves swiStartTime forward, so this charges only what ran
        // since the last interrupt. The task's slice then restarts at the same stamp, which keeps
        // the software interrupt's time out of it.
        charge(&LOAD.swiEnv, LOAD.swiStartTime, t);
        LOAD.taskStartTime[0] = t;
    }
    vsoc_irq_restore(key);
}

void zel_korvo_utils_Load_idleFxn__E(void)
{
    qel_runtime_Types_FreqHz freq;
    qel_runtime_Timestamp_getFreq__E(&freq);
    // Window length in time stamp counts: at 1,000,000,000 Hz this is 1,000,000 * 500 =
    // 500,000,000.
    const uint32_t window = (freq.lo / 1000) * zel_korvo_utils_Load_windowInMs__C;
    uint32_t key = vsoc_irq_disable();
    const uint32_t t = now();
    // Unsigned subtraction stays right across a wrap of the counter: 0x10 - 0xFFFFFFF0 = 0x20. It
    // requires that less than 2^32 counts pass between two updates of t0.
    const uint32_t delta = t - LOAD.t0;
    LOAD.t0 = t;
    ++LOAD.idleCnt;
    LOAD.timeElapsed += delta;
    if (delta < LOAD.minLoop) LOAD.minLoop = delta;
    // Decided while masked but acted on after the restore, because updateLoads may call the
    // configured report function. A window may overshoot its length; the load is computed from the
    // time really elapsed.
    const bool closed = LOAD.timeElapsed >= window;
    vsoc_irq_restore(key);
    if (closed && zel_korvo_utils_Load_updateInIdle__C) zel_korvo_utils_Load_updateLoads__E();
}

// Charges the slice still open, up to now, and restarts it at the same stamp, so that the totals
// are current and the next hook does not charge those counts twice.
void zel_korvo_utils_Load_updateCurrentThreadTime__E(void)
{
    uint32_t key = vsoc_irq_disable();
    const uint32_t t = now();
    switch (zel_korvo_Korvo_getThreadType__E()) {
    case zel_korvo_Korvo_ThreadType_Hwi:
        charge(&LOAD.hwiEnv, LOAD.hwiStartTime, t);
        LOAD.hwiStartTime = t;
        break;
    case zel_korvo_Korvo_ThreadType_Swi:
        charge(&LOAD.swiEnv, LOAD.swiStartTime, t);
        LOAD.swiStartTime = t;
        break;
    case zel_korvo_Korvo_ThreadType_Task:
        charge_running_task(t);
        LOAD.taskStartTime[0] = t;
        break;
    default:
        break;
    }
    // Brings the elapsed time up to the same stamp as the charges, so busy and total time cover
    // the same span. Moving t0 keeps idleFxn from adding it again.
    if (!LOAD.powerEnabled) {
        LOAD.timeElapsed += t - LOAD.t0;
        LOAD.t0 = t;
    }
    vsoc_irq_restore(key);
}

// Busy share in percent, rounded. Above 2^24 counts both operands are scaled down by 128 so
// that the product stays below 2^32.
static uint32_t cpu_load(uint32_t total, uint32_t idle)
{
    // Adding total >> 8, half the divisor, does the rounding. For total 500,000,000 and idle
    // 375,000,000: (976,562 * 100 + 1,953,125) / 3,906,250 = 25. The caller must ensure idle <=
    // total, or the difference wraps.
    if (total > 0x1000000u) return (((total - idle) >> 7) * 100 + (total >> 8)) / (total >> 7);
    if (total == 0) return 0;
    return 100 - (100 * idle + total / 2) / total;
}

// Moves the running sum into the completed window that readers see. The length is measured per
// context, so a task created in mid-window gets a correspondingly shorter one. Call it with IRQs
// masked, as hooks add to nextTotalTime.
static void close_window(HookContext* ctx, uint32_t at)
{
    ctx->totalTime = ctx->nextTotalTime;
    ctx->nextTotalTime = 0;
    ctx->totalTimeElapsed = at - ctx->timeOfLastUpdate;
    ctx->timeOfLastUpdate = at;
}

void zel_korvo_utils_Load_updateThreadContexts__E(void)
{
    // The create and delete hooks take the same lock, so the list cannot change during the walk.
    // IRQs are masked for one context at a time only.
    qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
    zel_korvo_knl_Queue_Elem* e = zel_korvo_knl_Queue_head(&LOAD.taskList);
    for (; e != zel_korvo_knl_Queue_sentinel(&LOAD.taskList); e = zel_korvo_knl_Queue_next(e)) {
        uint32_t key = vsoc_irq_disable();
        // The cast holds because qElem is the first member of the context; it must stay there.
        close_window(reinterpret_cast<HookContext*>(e), now());
        vsoc_irq_restore(key);
    }
    zel_korvo_knl_Task_restore__E(tskKey);
    ++LOAD.timeSlotCnt;
    uint32_t key = vsoc_irq_disable();
    const uint32_t t = now();
    close_window(&LOAD.swiEnv, t);
    close_window(&LOAD.hwiEnv, t);
    vsoc_irq_restore(key);
}

void zel_korvo_utils_Load_updateLoads__E(void)
{
    // Must come first: the caller's own open slice would otherwise be missing from the window
    // being closed.
    zel_korvo_utils_Load_updateCurrentThreadTime__E();
    uint32_t key = vsoc_irq_disable();
    const uint32_t total = LOAD.timeElapsed;
    // The idle sum has to be read before updateThreadContexts clears it. Without an idle context
    // the share counts as 0, which gives a load of 100 for any nonzero total.
    const HookContext* idleCtx = context_of(zel_korvo_knl_Task_getIdleTask__E());
    uint32_t idle = idleCtx ? idleCtx->nextTotalTime : 0;
    if (idle > total) idle = total;
    LOAD.cpuLoad = cpu_load(total, idle);
    LOAD.timeElapsed = 0;
    LOAD.idleCnt = 0;
    vsoc_irq_restore(key);
    zel_korvo_utils_Load_updateThreadContexts__E();
    // Called last, when the load and all contexts already show the completed window.
    if (zel_korvo_utils_Load_postUpdate__C) zel_korvo_utils_Load_postUpdate__C();
}

void zel_korvo_utils_Load_update__E(void)
{
    zel_korvo_utils_Load_updateLoads__E();
}

void zel_korvo_utils_Load_taskRegHook__E(qel_Int id)
{
    LOAD.taskHId = id;
}

// Tells contexts in the static array from heap ones by address; the delete hook frees only the
// latter.
static bool is_static_context(const HookContext* ctx)
{
    return ctx >= &LOAD.taskEnv[0] && ctx < &LOAD.taskEnv[zel_korvo_utils_Load_taskEnvLen];
}

void zel_korvo_utils_Load_taskCreateHook__E(zel_korvo_knl_Task_Handle task, qel_runtime_Error_Block* eb)
{
    HookContext* ctx = nullptr;
    uint32_t key = vsoc_irq_disable();
    // Static contexts go out in order of creation and taskNum is never lowered here, so a deleted
    // task's static context is not handed out again. Later tasks get theirs from the heap.
    if (LOAD.taskNum < LOAD.taskEnvLen) ctx = &LOAD.taskEnv[LOAD.taskNum++];
    vsoc_irq_restore(key);
    if (!ctx) {
        ctx = static_cast<HookContext*>(qel_runtime_Memory_calloc__E(nullptr, sizeof(HookContext), 0, eb));
        if (!ctx) return;
    }
    zel_korvo_knl_Task_setHookContext__E(task, LOAD.taskHId, nullptr);
    if (!zel_korvo_utils_Load_autoAddTasks__C) return;
    qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
    ctx->totalTime = 0;
    ctx->nextTotalTime = 0;
    ctx->totalTimeElapsed = 0;
    // The first window of a task starts at its creation. Until it closes, readers get 0 of 0
    // counts, which calculateLoad turns into 0.
    ctx->timeOfLastUpdate = now();
    ctx->threadHandle = task;
    zel_korvo_knl_Task_setHookContext__E(task, LOAD.taskHId, ctx);
    zel_korvo_knl_Queue_append(&LOAD.taskList, &ctx->qElem);
    zel_korvo_knl_Task_restore__E(tskKey);
}

void zel_korvo_utils_Load_taskDeleteHook__E(zel_korvo_knl_Task_Handle task)
{
    if (!zel_korvo_utils_Load_autoAddTasks__C) return;
    qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
    HookContext* ctx = context_of(task);
    if (ctx) {
        // Unlinked and detached under the lock, so no list walk can still reach the context when
        // it is freed after the restore.
        zel_korvo_knl_Queue_unlink(&ctx->qElem);
        zel_korvo_knl_Task_setHookContext__E(task, LOAD.taskHId, nullptr);
    }
    zel_korvo_knl_Task_restore__E(tskKey);
    if (ctx && !is_static_context(ctx)) qel_runtime_Memory_free__E(nullptr, ctx, sizeof(HookContext));
}

// Moves the window start of every task already in the list to the present, so time before this
// call does not count towards its first window's length.
void zel_korvo_utils_Load_startup__E(void)
{
    zel_korvo_knl_Queue_Elem* e = zel_korvo_knl_Queue_head(&LOAD.taskList);
    for (; e != zel_korvo_knl_Queue_sentinel(&LOAD.taskList); e = zel_korvo_knl_Queue_next(e))
        reinterpret_cast<HookContext*>(e)->timeOfLastUpdate = now();
}

// Unlike close_window this discards the completed window as well, so readers see zeros until the
// next one closes.
static void restart(HookContext* ctx, uint32_t at)
{
    ctx->nextTotalTime = 0;
    ctx->totalTime = 0;
    ctx->totalTimeElapsed = 0;
    ctx->timeOfLastUpdate = at;
}

void zel_korvo_utils_Load_reset__E(void)
{
    qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
    HookContext* running = context_of(LOAD.runningTask[0]);
    zel_korvo_knl_Queue_Elem* e = zel_korvo_knl_Queue_head(&LOAD.taskList);
    for (; e != zel_korvo_knl_Queue_sentinel(&LOAD.taskList); e = zel_korvo_knl_Queue_next(e)) {
        uint32_t key = vsoc_irq_disable();
        auto* ctx = reinterpret_cast<HookContext*>(e);
        const uint32_t t = now();
        restart(ctx, t);
        // The running task's slice must restart too; otherwise its next charge would bring back
        // time from before the reset.
        if (ctx == running) LOAD.taskStartTime[0] = t;
        vsoc_irq_restore(key);
    }
    zel_korvo_knl_Task_restore__E(tskKey);
    uint32_t key = vsoc_irq_disable();
    const uint32_t t = now();
    restart(&LOAD.swiEnv, t);
    restart(&LOAD.hwiEnv, t);
    LOAD.swiStartTime = t;
    LOAD.hwiStartTime = t;
    LOAD.timeElapsed = 0;
    // Back to the maximum so the next idle pass sets it. The last cpuLoad and timeSlotCnt are kept
    // across a reset.
    LOAD.minLoop = 0xFFFFFFFFu;
    LOAD.idleCnt = 0;
    LOAD.t0 = t;
    LOAD.busyTime = 0;
    LOAD.idleStartTime = 0;
    LOAD.busyStartTime = 0;
    vsoc_irq_restore(key);
}

// Records are copied with IRQs masked, so each is from one window.
static qel_Bool copy_stat(const HookContext* ctx, zel_korvo_utils_Load_Stat* stat)
{
    uint32_t key = vsoc_irq_disable();
    stat->threadTime = ctx->totalTime;
    stat->totalTime = ctx->totalTimeElapsed;
    vsoc_irq_restore(key);
    return qel_TRUE;
}

qel_Bool zel_korvo_utils_Load_getTaskLoad__E(zel_korvo_knl_Task_Handle task, zel_korvo_utils_Load_Stat* stat)
{
    const HookContext* ctx = context_of(task);
    // A task without a context yields qel_FALSE and leaves stat untouched.
    if (!ctx) return qel_FALSE;
    return copy_stat(ctx, stat);
}

qel_Bool zel_korvo_utils_Load_getGlobalHwiLoad__E(zel_korvo_utils_Load_Stat* stat)
{
    return copy_stat(&LOAD.hwiEnv, stat);
}

qel_Bool zel_korvo_utils_Load_getGlobalSwiLoad__E(zel_korvo_utils_Load_Stat* stat)
{
    return copy_stat(&LOAD.swiEnv, stat);
}

uint32_t zel_korvo_utils_Load_calculateLoad__E(const zel_korvo_utils_Load_Stat* stat)
{
    // Dividing the window first avoids the overflow that threadTime * 100 could cause: 375,000,000
    // / 5,000,000 = 75. Windows under 100 counts make d zero and report 0.
    const uint32_t d = stat->totalTime / 100;
    return d == 0 ? 0 : stat->threadTime / d;
}

uint32_t zel_korvo_utils_Load_getCPULoad__E(void)
{
    return LOAD.cpuLoad;
}

void zel_korvo_utils_Load_logLoads__I(void) {}

void zel_korvo_utils_Load_logCPULoad__I(void) {}
