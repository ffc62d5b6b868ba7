// Mutex gate: a lock for tasks made of a counting semaphore (waiters first come, first
// served) and the owning task. The key says whether this enter acquired the gate (0) or the
// caller already owned it (1, also every enter in main before tasks run); leave with 1 does
// nothing. May block; never from an interrupt or software interrupt.
#pragma once

#include "korvo/gates/GateObject.h"
#include "korvo/knl/Semaphore.h"
#include "korvo/knl/Task.h"
#include "qel/runtime/Error.h"
#include "qel/runtime/Gate.h"

enum : uint32_t {
    zel_korvo_gates_GateMutex_Module__id = 0x8039,
    zel_korvo_gates_GateMutex_A_badContext = 0x0D000010,
};

struct zel_korvo_gates_GateMutex_Object {
    const qel_runtime_IGateProvider_Fxns* fxns;
    zel_korvo_knl_Task_Handle owner;   // NULL when free
    zel_korvo_knl_Semaphore_Object sem;
};
typedef zel_korvo_gates_GateMutex_Object* zel_korvo_gates_GateMutex_Handle;
typedef qel_runtime_IGateProvider_Params zel_korvo_gates_GateMutex_Params;

// Caller storage: the object's fields and the instance name.
struct zel_korvo_gates_GateMutex_Struct {
    zel_korvo_gates_GateMutex_Object obj;
    qel_CString name;
};

// A static gate as the configuration lays it out: free, its semaphore at 1 with no waiters.
#define ZEL_KORVO_GATES_GATEMUTEX_STATIC(self)                                                   \
    {                                                                                            \
        &zel_korvo_gates_GateMutex_Module__FXNS__C, nullptr,                                     \
        {zel_korvo_knl_Semaphore_Mode_COUNTING, 1, {{&(self).sem.pendQ.elem, &(self).sem.pendQ.elem}}} \
    }

extern "C" {
extern const qel_runtime_IGateProvider_Fxns zel_korvo_gates_GateMutex_Module__FXNS__C;

qel_Bool zel_korvo_gates_GateMutex_query__E(qel_Int quality);
qel_UArg zel_korvo_gates_GateMutex_enter__E(qel_runtime_IGateProvider_Object* gate);
void zel_korvo_gates_GateMutex_leave__E(qel_runtime_IGateProvider_Object* gate, qel_UArg key);

void zel_korvo_gates_GateMutex_construct(zel_korvo_gates_GateMutex_Struct* obj);
void zel_korvo_gates_GateMutex_destruct(zel_korvo_gates_GateMutex_Struct* obj);
void zel_korvo_gates_GateMutex_Instance_init__E(zel_korvo_gates_GateMutex_Object* obj);
void zel_korvo_gates_GateMutex_Instance_finalize__E(zel_korvo_gates_GateMutex_Object* obj);

ZEL_KORVO_GATES_OBJECT_FNS(zel_korvo_gates_GateMutex)
}
