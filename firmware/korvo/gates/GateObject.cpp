// The gate modules' shared default parameter record.
#include "korvo/gates/GateObject.h"

// Holds one constant record that refers to itself and to its own __iprms, for gate modules to pass
// as their defaults.
const qel_runtime_IGateProvider_Params zel_korvo_gates_Gate_defaultParams = {
    sizeof(qel_runtime_IGateProvider_Params),
    &zel_korvo_gates_Gate_defaultParams,
    nullptr,
    const_cast<qel_runtime_IInstance_Params*>(&zel_korvo_gates_Gate_defaultParams.__iprms),
    {sizeof(qel_runtime_IInstance_Params), nullptr},
};
