// Mutex gate.
#include "korvo/gates/GateMutex.h"

#include "korvo/Korvo.h"

// Locks by pairing a semaphore that starts at 1 with an owner field: enter pends and then records
// the caller, leave clears the owner and then posts. Nesting is carried by the key and not by a
// count, so each key must reach its own leave. Caller storage and created objects go through the
// same init and finalize.
const qel_runtime_IGateProvider_Fxns zel_korvo_gates_GateMutex_Module__FXNS__C = {
    zel_korvo_gates_GateMutex_query__E,
    zel_korvo_gates_GateMutex_enter__E,
    zel_korvo_gates_GateMutex_leave__E,
    zel_korvo_gates_GateMutex_Object__create__S,
    zel_korvo_gates_GateMutex_Object__delete__S,
    zel_korvo_gates_GateMutex_Handle__label__S,
};

static zel_korvo_gates_GateMutex_Object* as_mutex(qel_runtime_IGateProvider_Object* gate)
{
    return reinterpret_cast<zel_korvo_gates_GateMutex_Object*>(gate);
}

qel_Bool zel_korvo_gates_GateMutex_query__E(qel_Int)
{
    return qel_TRUE;
}

qel_UArg zel_korvo_gates_GateMutex_enter__E(qel_runtime_IGateProvider_Object* gate)
{
    zel_korvo_gates_GateMutex_Object* obj = as_mutex(gate);
    const zel_korvo_Korvo_ThreadType type = zel_korvo_Korvo_getThreadType__E();
    QEL_ASSERT(zel_korvo_gates_GateMutex_Module__id,
               type == zel_korvo_Korvo_ThreadType_Task || type == zel_korvo_Korvo_ThreadType_Main,
               zel_korvo_gates_GateMutex_A_badContext);
    // Before the kernel starts both are NULL: main passes without touching the semaphore.
    zel_korvo_knl_Task_Handle self = zel_korvo_knl_Task_self__E();
    // A task finds its own handle here only through its own earlier enter. Without this test a
    // nested enter would pend on the semaphore its own task had taken and wait forever.
    if (self == obj->owner) return 1;
    (void)zel_korvo_knl_Semaphore_pend__E(&obj->sem, zel_korvo_knl_Semaphore_WAIT_FOREVER);
    // Stored only after the pend returns, since until then the field still names the task that
    // holds the gate.
    obj->owner = self;
    return 0;
}

void zel_korvo_gates_GateMutex_leave__E(qel_runtime_IGateProvider_Object* gate, qel_UArg key)
{
    if (key != 0) return;
    zel_korvo_gates_GateMutex_Object* obj = as_mutex(gate);
    // Cleared before the post, because the post can let a waiter run at once; clearing afterwards
    // could wipe the owner that waiter had just stored.
    obj->owner = nullptr;
    zel_korvo_knl_Semaphore_post__E(&obj->sem);
}

void zel_korvo_gates_GateMutex_Instance_init__E(zel_korvo_gates_GateMutex_Object* obj)
{
    obj->fxns = &zel_korvo_gates_GateMutex_Module__FXNS__C;
    obj->owner = nullptr;
    zel_korvo_knl_Semaphore_Params params;
    zel_korvo_knl_Semaphore_Params__init__S(&params);
    zel_korvo_knl_Semaphore_Instance_init__E(&obj->sem, 1, &params);
}

void zel_korvo_gates_GateMutex_Instance_finalize__E(zel_korvo_gates_GateMutex_Object* obj)
{
    zel_korvo_knl_Semaphore_Instance_finalize__E(&obj->sem);
}

void zel_korvo_gates_GateMutex_construct(zel_korvo_gates_GateMutex_Struct* obj)
{
    // The name lies outside the object proper, so the instance init below does not reach it.
    obj->name = nullptr;
    zel_korvo_gates_GateMutex_Instance_init__E(&obj->obj);
}

void zel_korvo_gates_GateMutex_destruct(zel_korvo_gates_GateMutex_Struct* obj)
{
    zel_korvo_gates_GateMutex_Instance_finalize__E(&obj->obj);
}

static const qel_runtime_Core_FinalizeFxn kFinalize =
    qel_runtime_Core_finalizePlain<zel_korvo_gates_GateMutex_Object, zel_korvo_gates_GateMutex_Instance_finalize__E>;

static qel_runtime_Types_Link instances = {&instances, &instances};
static const qel_runtime_Core_ObjDesc kDesc =
    QEL_RUNTIME_CORE_OBJ_DESC(zel_korvo_gates_GateMutex_Object, &zel_korvo_gates_GateMutex_Module__FXNS__C, &instances,
                              &zel_korvo_gates_Gate_defaultParams);

ZEL_KORVO_GATES_DEFINE_OBJECT_FNS(zel_korvo_gates_GateMutex, &kDesc, zel_korvo_gates_GateMutex_Instance_init__E, kFinalize)
