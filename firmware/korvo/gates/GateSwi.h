// Software-interrupt gate: while held, no software interrupt and no task switch runs; the
// key is the previous Swi lock flag. Not for hardware-interrupt context.
#pragma once

#include "korvo/gates/GateObject.h"
#include "qel/runtime/Gate.h"

enum : uint32_t {
    zel_korvo_gates_GateSwi_Module__id = 0x8036,
    zel_korvo_gates_GateSwi_A_badContext = 0x0B980010,
};

struct zel_korvo_gates_GateSwi_Object {
    const qel_runtime_IGateProvider_Fxns* fxns;
};
typedef zel_korvo_gates_GateSwi_Object* zel_korvo_gates_GateSwi_Handle;
typedef qel_runtime_IGateProvider_Params zel_korvo_gates_GateSwi_Params;

extern "C" {
extern const qel_runtime_IGateProvider_Fxns zel_korvo_gates_GateSwi_Module__FXNS__C;

qel_Bool zel_korvo_gates_GateSwi_query__E(qel_Int quality);
qel_UArg zel_korvo_gates_GateSwi_enter__E(qel_runtime_IGateProvider_Object* gate);
void zel_korvo_gates_GateSwi_leave__E(qel_runtime_IGateProvider_Object* gate, qel_UArg key);

ZEL_KORVO_GATES_OBJECT_FNS(zel_korvo_gates_GateSwi)
}
