// Gate interface: what every gate provides (query, enter, leave). A gate's key is its
// previous state; only the outermost leave releases it.
#pragma once

#include "qel/runtime/Types.h"

struct qel_runtime_IGateProvider_Object;

// Gate qualities asked with query: entering may suspend the caller; other threads may run
// while the gate is held.
enum : qel_Int {
    qel_runtime_IGateProvider_Q_BLOCKING = 1,
    qel_runtime_IGateProvider_Q_PREEMPTING = 2,
};

struct qel_runtime_IGateProvider_Fxns {
    qel_Bool (*query)(qel_Int quality);
    qel_UArg (*enter)(qel_runtime_IGateProvider_Object* gate);
    void (*leave)(qel_runtime_IGateProvider_Object* gate, qel_UArg key);
};

// Every gate object starts with its function table.
struct qel_runtime_IGateProvider_Object {
    const qel_runtime_IGateProvider_Fxns* fxns;
};

inline qel_UArg qel_runtime_IGateProvider_enter(qel_runtime_IGateProvider_Object* gate)
{
    return gate->fxns->enter(gate);
}

inline void qel_runtime_IGateProvider_leave(qel_runtime_IGateProvider_Object* gate, qel_UArg key)
{
    gate->fxns->leave(gate, key);
}
