// What the gate modules share for their generated object operations: one default parameter
// record (gate parameters have no fields of their own), create over a module's descriptor
// with its own initialisation (which cannot fail), and the definitions of each module's
// Params-init, create, delete and the interface table's forms of create, delete and label.
#pragma once

#include "qel/runtime/Core.h"
#include "qel/runtime/Gate.h"

extern "C" {
extern const qel_runtime_IGateProvider_Params zel_korvo_gates_Gate_defaultParams;
}

// Declares a gate module's creation and deletion (initialisation cannot fail) and the forms
// of create, delete and label its interface table holds; `P` is the module's name prefix.
#define ZEL_KORVO_GATES_OBJECT_FNS(P)                                                                      \
    void P##_Params__init__S(P##_Params* params, const void* src = nullptr, size_t size = sizeof(P##_Params), \
                             size_t instSize = sizeof(qel_runtime_IInstance_Params));                       \
    P##_Handle P##_create(const P##_Params* params, qel_runtime_Error_Block* eb);                          \
    void P##_delete(P##_Handle* handle);                                                                   \
    ZEL_KORVO_GATES_INTERFACE_FNS(P)

#define ZEL_KORVO_GATES_INTERFACE_FNS(P)                                                                   \
    qel_runtime_IGateProvider_Object* P##_Object__create__S(const void* params, qel_runtime_Error_Block* eb); \
    void P##_Object__delete__S(void* handle);                                                              \
    qel_runtime_Types_Label* P##_Handle__label__S(qel_runtime_IGateProvider_Object* gate,                  \
                                                  qel_runtime_Types_Label* label);


inline void zel_korvo_gates_initGateParams(qel_runtime_IGateProvider_Params* params, const void* src, size_t size,
                                           size_t instSize)
{
    qel_runtime_Core_initParams(params, src, &zel_korvo_gates_Gate_defaultParams, size, instSize);
}

template <typename Object>
Object* zel_korvo_gates_createGate(const qel_runtime_Core_ObjDesc* desc, qel_runtime_Core_FinalizeFxn finalize,
                                   void (*init)(Object*), const qel_runtime_IGateProvider_Params* params,
                                   qel_runtime_Error_Block* eb)
{
    return qel_runtime_Core_create<Object>(desc, finalize, params, eb,
                                           [init](Object* obj, const qel_runtime_IGateProvider_Params*) {
                                               if (init) init(obj);
                                               return qel_Int{0};
                                           });
}

// Defines, for the gate module `P` (a name prefix such as zel_korvo_gates_GateHwi), the
// operations its header declares with ZEL_KORVO_GATES_OBJECT_FNS, over its descriptor `desc`,
// initialisation `init` and finalisation `finalize` (either may be nullptr).
#define ZEL_KORVO_GATES_DEFINE_OBJECT_FNS(P, desc, init, finalize)                                        \
    void P##_Params__init__S(P##_Params* params, const void* src, size_t size, size_t instSize)          \
    {                                                                                                     \
        zel_korvo_gates_initGateParams(params, src, size, instSize);                                      \
    }                                                                                                     \
    P##_Handle P##_create(const P##_Params* params, qel_runtime_Error_Block* eb)                          \
    {                                                                                                     \
        return zel_korvo_gates_createGate<P##_Object>(desc, finalize, init, params, eb);                  \
    }                                                                                                     \
    void P##_delete(P##_Handle* handle) { qel_runtime_Core_delete(desc, finalize, handle, -1); }          \
    ZEL_KORVO_GATES_DEFINE_INTERFACE_FNS(P)

// The interface table's forms over the module's own create and delete.
#define ZEL_KORVO_GATES_DEFINE_INTERFACE_FNS(P)                                                           \
    qel_runtime_IGateProvider_Object* P##_Object__create__S(const void* params, qel_runtime_Error_Block* eb) \
    {                                                                                                     \
        return reinterpret_cast<qel_runtime_IGateProvider_Object*>(                                       \
            P##_create(static_cast<const P##_Params*>(params), eb));                                      \
    }                                                                                                     \
    void P##_Object__delete__S(void* handle) { P##_delete(static_cast<P##_Handle*>(handle)); }            \
    qel_runtime_Types_Label* P##_Handle__label__S(qel_runtime_IGateProvider_Object* gate,                 \
                                                  qel_runtime_Types_Label* label)                         \
    {                                                                                                     \
        return qel_runtime_Core_label(label, gate, P##_Module__id);                                       \
    }
