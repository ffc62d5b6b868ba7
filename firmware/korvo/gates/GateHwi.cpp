// Interrupt gate.
#include "korvo/gates/GateHwi.h"

#include "vsoc/Cpu.h"

// Masks IRQs on enter and puts the earlier status word back on leave. The gate object plays no
// part in either, so two GateHwi instances exclude each other just as one does. The state lives in
// the key, so nested keys must go back innermost first.
const qel_runtime_IGateProvider_Fxns zel_korvo_gates_GateHwi_Module__FXNS__C = {
    zel_korvo_gates_GateHwi_query__E,
    zel_korvo_gates_GateHwi_enter__E,
    zel_korvo_gates_GateHwi_leave__E,
    zel_korvo_gates_GateHwi_Object__create__S,
    zel_korvo_gates_GateHwi_Object__delete__S,
    zel_korvo_gates_GateHwi_Handle__label__S,
};

static qel_runtime_Types_Link instances = {&instances, &instances};
static const qel_runtime_Core_ObjDesc kDesc =
    QEL_RUNTIME_CORE_OBJ_DESC(zel_korvo_gates_GateHwi_Object, &zel_korvo_gates_GateHwi_Module__FXNS__C, &instances,
                              &zel_korvo_gates_Gate_defaultParams);

// No init or finalize function is passed, as enter and leave keep nothing in the object.
ZEL_KORVO_GATES_DEFINE_OBJECT_FNS(zel_korvo_gates_GateHwi, &kDesc, nullptr, nullptr)

qel_Bool zel_korvo_gates_GateHwi_query__E(qel_Int)
{
    return qel_FALSE;
}

qel_UArg zel_korvo_gates_GateHwi_enter__E(qel_runtime_IGateProvider_Object*)
{
    return vsoc_irq_disable();
}

void zel_korvo_gates_GateHwi_leave__E(qel_runtime_IGateProvider_Object*, qel_UArg key)
{
    // Writing the saved word back masks IRQs again only if they were masked at enter.
    vsoc_cpsr_write_c(static_cast<uint32_t>(key));
}
