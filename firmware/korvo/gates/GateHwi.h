// Interrupt gate: masks IRQs (FIQs stay as they are); the key is the previous CPU status
// word, so it nests freely and may be used from any context. Code inside must not block.
#pragma once

#include "korvo/gates/GateObject.h"
#include "qel/runtime/Gate.h"

enum : uint32_t {
    zel_korvo_gates_GateHwi_Module__id = 0x8035,
};

struct zel_korvo_gates_GateHwi_Object {
    const qel_runtime_IGateProvider_Fxns* fxns;
};
typedef zel_korvo_gates_GateHwi_Object* zel_korvo_gates_GateHwi_Handle;
typedef qel_runtime_IGateProvider_Params zel_korvo_gates_GateHwi_Params;

extern "C" {
extern const qel_runtime_IGateProvider_Fxns zel_korvo_gates_GateHwi_Module__FXNS__C;

qel_Bool zel_korvo_gates_GateHwi_query__E(qel_Int quality);
qel_UArg zel_korvo_gates_GateHwi_enter__E(qel_runtime_IGateProvider_Object* gate);
void zel_korvo_gates_GateHwi_leave__E(qel_runtime_IGateProvider_Object* gate, qel_UArg key);

ZEL_KORVO_GATES_OBJECT_FNS(zel_korvo_gates_GateHwi)
}
