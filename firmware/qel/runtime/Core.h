// Object manager: the one protocol by which kernel objects are created, constructed, deleted
// and destructed.
//
// A module supplies its descriptor, its default parameter record and its instance
// initialisation and finalisation; this module merges parameters, allocates, keeps the
// module's list of created instances and unwinds a failed initialisation. A created object
// is preceded by an instance header that links it into the list; a constructed object lives
// in caller storage, unlisted. The lists change only under the system gate.
#pragma once

#include "qel/runtime/Error.h"
#include "qel/runtime/Memory.h"
#include "qel/runtime/Types.h"

struct qel_runtime_Core_ObjDesc {
    const void* fxnTab;   // stored into each object's first field; kNoFxnTab: no such field
    qel_runtime_Types_Link* modLink;
    qel_runtime_Memory_Size objAlign;
    qel_runtime_IHeap_Handle objHeap;
    qel_runtime_Memory_Size objName;   // position of the name field; 0: objects carry none
    qel_runtime_Memory_Size objSize;   // instance header plus object
    const void* prmsInit;
    qel_runtime_Memory_Size prmsSize;
};

#define qel_runtime_Core_NO_FXNTAB ((const void*)(intptr_t)-1)

// A module's instance finalisation. It gets the status of the initialisation it undoes (0:
// a successful one); modules whose initialisation cannot fail get -1 and ignore it.
typedef void (*qel_runtime_Core_FinalizeFxn)(void* obj, qel_Int status);

extern "C" {
void qel_runtime_Core_assignParams__I(void* dst, const void* src, qel_runtime_Memory_Size modSize,
                                      qel_runtime_Memory_Size instSize);
void* qel_runtime_Core_createObject__I(const qel_runtime_Core_ObjDesc* desc, void* cur, void* resPrms,
                                       const void* callerPrms, qel_runtime_Memory_Size callerPrmsSize,
                                       qel_runtime_Error_Block* eb);
void* qel_runtime_Core_constructObject__I(const qel_runtime_Core_ObjDesc* desc, void* storage, void* resPrms,
                                          const void* callerPrms, qel_runtime_Memory_Size callerPrmsSize,
                                          qel_runtime_Error_Block* eb);
void qel_runtime_Core_deleteObject__I(const qel_runtime_Core_ObjDesc* desc, void* obj,
                                      qel_runtime_Core_FinalizeFxn finalize, qel_Int status, qel_Bool constructed);
void qel_runtime_Core_assignLabel__I(qel_runtime_Types_Label* label, qel_CString name, qel_Bool named);

// Enumeration of a module's created instances, in creation order; NULL at the end.
void* qel_runtime_Core_firstObject(const qel_runtime_Core_ObjDesc* desc);
void* qel_runtime_Core_nextObject(const qel_runtime_Core_ObjDesc* desc, void* obj);
}

// A module's Params-init: the caller's record gets the module defaults, or a merge of src.
inline void qel_runtime_Core_initParams(void* params, const void* src, const void* defaults, size_t size,
                                        size_t instSize)
{
    qel_runtime_Core_assignParams__I(params, src ? src : defaults, static_cast<qel_runtime_Memory_Size>(size),
                                     static_cast<qel_runtime_Memory_Size>(instSize));
}

// The generated create, construct and delete of a module, around its own initialisation and
// finalisation. Init gets the object and the merged parameters and returns a status (0: made);
// a failed one is finalised with that status and the object released. Modules whose
// initialisation cannot fail return 0 and finalise with status -1.
template <typename Object, typename Params, typename Init>
Object* qel_runtime_Core_create(const qel_runtime_Core_ObjDesc* desc, qel_runtime_Core_FinalizeFxn finalize,
                                const Params* params, qel_runtime_Error_Block* eb, Init init)
{
    Params merged;
    auto* obj = static_cast<Object*>(qel_runtime_Core_createObject__I(desc, nullptr, &merged, params, 0, eb));
    if (!obj) return nullptr;
    const qel_Int status = init(obj, &merged);
    if (status == 0) return obj;
    qel_runtime_Core_deleteObject__I(desc, obj, finalize, status, qel_FALSE);
    return nullptr;
}

template <typename Object, typename Params, typename Init>
Object* qel_runtime_Core_construct(const qel_runtime_Core_ObjDesc* desc, qel_runtime_Core_FinalizeFxn finalize,
                                   void* storage, const Params* params, qel_runtime_Error_Block* eb, Init init)
{
    Params merged;
    auto* obj = static_cast<Object*>(qel_runtime_Core_constructObject__I(desc, storage, &merged, params, 0, eb));
    const qel_Int status = init(obj, &merged);
    if (status == 0) return obj;
    qel_runtime_Core_deleteObject__I(desc, obj, finalize, status, qel_TRUE);
    return nullptr;
}

// delete(&handle): finalise (status 0, or -1 for modules whose initialisation cannot fail),
// free, clear the handle.
template <typename Object>
void qel_runtime_Core_delete(const qel_runtime_Core_ObjDesc* desc, qel_runtime_Core_FinalizeFxn finalize,
                             Object** handle, qel_Int status)
{
    qel_runtime_Core_deleteObject__I(desc, *handle, finalize, status, qel_FALSE);
    *handle = nullptr;
}

// A module's typed finalisation as the object manager calls it.
template <typename Object, void (*Finalize)(Object*, qel_Int)>
void qel_runtime_Core_finalizeWithStatus(void* obj, qel_Int status)
{
    Finalize(static_cast<Object*>(obj), status);
}

template <typename Object, void (*Finalize)(Object*)>
void qel_runtime_Core_finalizePlain(void* obj, qel_Int)
{
    Finalize(static_cast<Object*>(obj));
}

// A module's label function: the handle and the module's id; objects carry no names here.
inline qel_runtime_Types_Label* qel_runtime_Core_label(qel_runtime_Types_Label* label, void* obj,
                                                       qel_runtime_Types_ModuleId modId)
{
    label->handle = obj;
    label->modId = modId;
    qel_runtime_Core_assignLabel__I(label, nullptr, qel_FALSE);
    return label;
}

// A module's object descriptor: its objects carry no name and come from the default heap. An
// aggregate, so the descriptor is fixed at build time.
#define QEL_RUNTIME_CORE_OBJ_DESC(Object, fxnTab, modLink, defaults) \
    {(fxnTab), (modLink), 4, nullptr, 0, sizeof(qel_runtime_Types_InstHdr) + sizeof(Object), (defaults), \
     sizeof(*(defaults))}
