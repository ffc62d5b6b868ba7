// Stack tasks: creation through a start wrapper that gives the task a descriptor session,
// priorities, and the per-task environment pointer kept in the kernel's hook context of the
// stack's hook set.
#include <cstring>

#include "korvo/cfg/KorvoConfig.h"
#include "korvo/rts/MemAlloc.h"
#include "ossa/os/osif.h"
#include "ossa/stack/fdt/fdt.h"
#include "qel/runtime/Error.h"

namespace {

// What the start wrapper needs, from the kernel heap; freed before the entry function runs.
struct ThreadStart {
    OSSA_TaskFxn pFun;
    uintptr_t Arg1;
    uintptr_t Arg2;
};
static_assert(sizeof(ThreadStart) == 3 * sizeof(void*));

qel_Int hookId = -1;   // the kernel's index of the stack's hook set
uint8_t hookOK;        // 1 between _TaskInit and _TaskShutdown

zel_korvo_knl_Task_Handle task(void* h) { return static_cast<zel_korvo_knl_Task_Handle>(h); }

// Whether the task's context slot holds a session (the stack's hook set registered).
bool has_session(zel_korvo_knl_Task_Handle h)
{
    return hookId != -1 && zel_korvo_knl_Task_getHookContext__E(h, hookId) != nullptr;
}

// Whether the environment slot can be used; prints why not.
bool env_usable(int Slot, const char* who)
{
    if (Slot != 0) return false;
    if (hookId == -1) {
        DbgPrintf(DBG_ERROR, "%s: FATAL: OSSA_hookInit() must be set in Korvo Task module config", who);
        return false;
    }
    if (hookOK != 1) {
        DbgPrintf(DBG_ERROR, "%s: FATAL: OSSA not initialized", who);
        return false;
    }
    return true;
}

}  // namespace

// The task's function runs inside a descriptor session of its own: a task made from start-up
// context gets none from the create hook, and its socket calls would fail with no error code.
// Opening is a no-op when the hook already opened one; the exit hook's second close finds none.
extern "C" void zel_ossa_os_threadStub(qel_UArg arg0, qel_UArg)
{
    auto* rec = reinterpret_cast<ThreadStart*>(arg0);
    ThreadStart start = *rec;
    zel_korvo_rts_MemAlloc_free(rec);
    const bool session = hookId != -1 && hookOK == 1;   // quietly none while the stack is down
    if (session) fdOpenSession(TaskSelf());
    start.pFun(start.Arg1, start.Arg2);
    if (session) fdCloseSession(TaskSelf());
}

void* TaskCreate(OSSA_TaskFxn pFun, const char* Name, int Priority, int StackSize, uintptr_t Arg1,
                 uintptr_t Arg2, uintptr_t)
{
    auto* rec = static_cast<ThreadStart*>(zel_korvo_rts_MemAlloc_alloc(sizeof(ThreadStart)));
    if (!rec) return nullptr;
    *rec = {pFun, Arg1, Arg2};

    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    zel_korvo_knl_Task_Params params;
    zel_korvo_knl_Task_Params__init__S(&params);
    params.instance->name = Name;
    params.arg0 = reinterpret_cast<qel_UArg>(rec);
    params.priority = Priority;
    params.stackSize = static_cast<qel_UInt>(KORVO_STACK_BYTES(StackSize));   // larger frames in debug builds
    zel_korvo_knl_Task_Handle h = zel_korvo_knl_Task_create(zel_ossa_os_threadStub, &params, &eb);
    if (!h) zel_korvo_rts_MemAlloc_free(rec);
    return h;
}

void TaskBlock(void* h) { zel_korvo_knl_Task_setPri__E(task(h), -1); }

void TaskDestroy(void* h)
{
    if (h == TaskSelf()) zel_korvo_knl_Task_exit__E();
    zel_korvo_knl_Task_Handle t = task(h);
    zel_korvo_knl_Task_delete(&t);
}

void* TaskGetEnv(void* h, int Slot)
{
    if (!env_usable(Slot, "TaskGetEnv")) return nullptr;
    return zel_korvo_knl_Task_getHookContext__E(task(h), hookId);
}

void TaskSetEnv(void* h, int Slot, void* hEnv)
{
    if (!env_usable(Slot, "TaskSetEnv")) return;
    zel_korvo_knl_Task_setHookContext__E(task(h), hookId, hEnv);
}

void _TaskInit(void) { hookOK = 1; }
void _TaskShutdown(void) { hookOK = 0; }

void OSSA_hookInit(qel_Int id) { hookId = id; }

void OSSA_hookCreate(zel_korvo_knl_Task_Handle h, qel_runtime_Error_Block*)
{
    if (hookId == -1) return;
    zel_korvo_knl_Task_setHookContext__E(h, hookId, nullptr);
    zel_ossa_config_global_taskCreateHook(h);
}

// A task whose context slot is empty has no session to close; skipping it keeps a task that
// exits while the stack is down (the environment unusable) from raising a false fatal message.
void OSSA_hookExit(zel_korvo_knl_Task_Handle h)
{
    if (has_session(h)) zel_ossa_config_global_taskExitHook(h);
}

// A task deleted by another task never runs its exit hook, so its session is closed here, in
// the deleting task. The idle task deletes only tasks that have exited (their exit hook closed
// the session) and must never wait for the stack's lock, so it closes nothing.
void OSSA_hookDelete(zel_korvo_knl_Task_Handle h)
{
    if (has_session(h) && zel_korvo_knl_Task_self__E() != zel_korvo_knl_Task_getIdleTask__E())
        zel_ossa_config_global_taskExitHook(h);
}

const zel_korvo_knl_Task_HookSet OSSA_taskHookSet = {OSSA_hookInit, OSSA_hookCreate, nullptr, nullptr,
                                                     OSSA_hookExit, OSSA_hookDelete};
