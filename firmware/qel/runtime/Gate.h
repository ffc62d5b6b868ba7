// Gate interface: what every gate provides (query, enter, leave). A gate's key is its
// previous state; only the outermost leave releases it.
#pragma once

#include "qel/runtime/Types.h"

struct qel_runtime_IGateProvider_Object;
struct qel_runtime_Error_Block;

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
    // The module's object operations: create from its parameter record (NULL: the defaults;
    // NULL on failure), delete through a pointer to the handle (which becomes NULL), label.
    qel_runtime_IGateProvider_Object* (*__create)(const void* params, qel_runtime_Error_Block* eb);
    void (*__delete)(void* handle);
    qel_runtime_Types_Label* (*__label)(qel_runtime_IGateProvider_Object* gate, qel_runtime_Types_Label* label);
};

// The parameters of a gate module: the record header and the instance parameters, no fields
// of the module's own.
struct qel_runtime_IGateProvider_Params {
    size_t __size;
    const void* __self;
    const void* __fxns;
    qel_runtime_IInstance_Params* instance;
    qel_runtime_IInstance_Params __iprms;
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
