// Priority-inheritance mutex gate: a lock for tasks whose waiters queue by priority and raise
// the owner to the highest waiter's priority while they wait (one level deep). The key says
// whether this enter acquired the gate (0) or the caller already held it (1); leave with 1
// does nothing. Entered from tasks; in main before tasks run it passes without effect. May
// block; never from an interrupt or software interrupt.
#pragma once

#include "korvo/gates/GateObject.h"
#include "korvo/knl/Queue.h"
#include "korvo/knl/Task.h"
#include "qel/runtime/Error.h"
#include "qel/runtime/Gate.h"

enum : uint32_t {
    zel_korvo_gates_GateMutexPri_Module__id = 0x8038,
    zel_korvo_gates_GateMutexPri_A_badContext = 0x0C540010,
    zel_korvo_gates_GateMutexPri_A_enterTaskDisabled = 0x0C9D0010,
};

struct zel_korvo_gates_GateMutexPri_Object {
    const qel_runtime_IGateProvider_Fxns* fxns;
    volatile qel_UInt mutexCnt;                   // 1 free, 0 owned
    volatile qel_Int ownerOrigPri;                // the owner's priority when it acquired the gate
    zel_korvo_knl_Task_Handle volatile owner;     // kept after the gate becomes free
    zel_korvo_knl_Queue_Object pendQ;             // waiters' records, highest priority first
};
typedef zel_korvo_gates_GateMutexPri_Object* zel_korvo_gates_GateMutexPri_Handle;

// Caller storage: the object's fields and the instance name.
struct zel_korvo_gates_GateMutexPri_Struct {
    const qel_runtime_IGateProvider_Fxns* fxns;
    volatile qel_UInt mutexCnt;
    volatile qel_Int ownerOrigPri;
    zel_korvo_knl_Task_Handle volatile owner;
    zel_korvo_knl_Queue_Object pendQ;
    qel_CString name;
};
static_assert(offsetof(zel_korvo_gates_GateMutexPri_Struct, pendQ) == offsetof(zel_korvo_gates_GateMutexPri_Object, pendQ));

typedef qel_runtime_IGateProvider_Params zel_korvo_gates_GateMutexPri_Params;

extern "C" {
extern const qel_runtime_IGateProvider_Fxns zel_korvo_gates_GateMutexPri_Module__FXNS__C;

qel_Bool zel_korvo_gates_GateMutexPri_query__E(qel_Int quality);
qel_UArg zel_korvo_gates_GateMutexPri_enter__E(qel_runtime_IGateProvider_Object* gate);
void zel_korvo_gates_GateMutexPri_leave__E(qel_runtime_IGateProvider_Object* gate, qel_UArg key);

void zel_korvo_gates_GateMutexPri_Params__init__S(zel_korvo_gates_GateMutexPri_Params* params,
                                                  const void* src = nullptr,
                                                  size_t size = sizeof(zel_korvo_gates_GateMutexPri_Params),
                                                  size_t instSize = sizeof(qel_runtime_IInstance_Params));
zel_korvo_gates_GateMutexPri_Handle zel_korvo_gates_GateMutexPri_create(const zel_korvo_gates_GateMutexPri_Params* params,
                                                                        qel_runtime_Error_Block* eb);
void zel_korvo_gates_GateMutexPri_delete(zel_korvo_gates_GateMutexPri_Handle* handle);
void zel_korvo_gates_GateMutexPri_construct(zel_korvo_gates_GateMutexPri_Struct* obj,
                                            const zel_korvo_gates_GateMutexPri_Params* params,
                                            qel_runtime_Error_Block* eb);
void zel_korvo_gates_GateMutexPri_destruct(zel_korvo_gates_GateMutexPri_Struct* obj);
zel_korvo_gates_GateMutexPri_Handle zel_korvo_gates_GateMutexPri_handle(zel_korvo_gates_GateMutexPri_Struct* obj);
void zel_korvo_gates_GateMutexPri_Instance_init__E(zel_korvo_gates_GateMutexPri_Object* obj,
                                                   const zel_korvo_gates_GateMutexPri_Params* params);
void zel_korvo_gates_GateMutexPri_Instance_finalize__E(zel_korvo_gates_GateMutexPri_Object* obj);
// The interface table's forms of create, delete and label.
ZEL_KORVO_GATES_INTERFACE_FNS(zel_korvo_gates_GateMutexPri)
}
