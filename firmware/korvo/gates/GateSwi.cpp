// Software-interrupt gate.
#include "korvo/gates/GateSwi.h"

#include "korvo/Korvo.h"
#include "korvo/knl/Swi.h"
#include "qel/runtime/Error.h"

// Builds a gate on the kernel's single Swi lock: enter disables software interrupts and returns
// the previous flag as key, and leave passes that key back to restore it. The object holds only
// its function table, so nesting works across different instances too. Keys must go back in
// reverse order of entry.
const qel_runtime_IGateProvider_Fxns zel_korvo_gates_GateSwi_Module__FXNS__C = {
    zel_korvo_gates_GateSwi_query__E,
    zel_korvo_gates_GateSwi_enter__E,
    zel_korvo_gates_GateSwi_leave__E,
    zel_korvo_gates_GateSwi_Object__create__S,
    zel_korvo_gates_GateSwi_Object__delete__S,
    zel_korvo_gates_GateSwi_Handle__label__S,
};

// An empty instance list is a link pointing to itself both ways.
static qel_runtime_Types_Link instances = {&instances, &instances};
static const qel_runtime_Core_ObjDesc kDesc =
    QEL_RUNTIME_CORE_OBJ_DESC(zel_korvo_gates_GateSwi_Object, &zel_korvo_gates_GateSwi_Module__FXNS__C, &instances,
                              &zel_korvo_gates_Gate_defaultParams);

ZEL_KORVO_GATES_DEFINE_OBJECT_FNS(zel_korvo_gates_GateSwi, &kDesc, nullptr, nullptr)

qel_Bool zel_korvo_gates_GateSwi_query__E(qel_Int quality)
{
    // Blocking gets FALSE, since enter doesn't wait for an owner.
    return quality == qel_runtime_IGateProvider_Q_PREEMPTING ? qel_TRUE : qel_FALSE;
}

qel_UArg zel_korvo_gates_GateSwi_enter__E(qel_runtime_IGateProvider_Object*)
{
    QEL_ASSERT(zel_korvo_gates_GateSwi_Module__id, zel_korvo_Korvo_getThreadType__E() != zel_korvo_Korvo_ThreadType_Hwi,
               zel_korvo_gates_GateSwi_A_badContext);
    return zel_korvo_knl_Swi_disable__E();
}

void zel_korvo_gates_GateSwi_leave__E(qel_runtime_IGateProvider_Object*, qel_UArg key)
{
    // A nested leave (key TRUE) changes nothing; the outermost runs what was posted meanwhile.
    zel_korvo_knl_Swi_restore__E(static_cast<qel_UInt>(key));
}
