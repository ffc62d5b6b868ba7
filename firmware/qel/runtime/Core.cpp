// Object manager.
#include "qel/runtime/Core.h"

#include <cstring>

#include "qel/runtime/System.h"
#include "qel/runtime/Text.h"

// Builds and takes down objects from a module's descriptor. Creation merges the parameters,
// allocates a zeroed block, links its header into the module's ring and fills the
// descriptor-driven fields; construction does the same on caller storage, without header or link.
// Deletion runs the other way, and enumeration walks the ring from modLink, which is the list's
// root and not an object.
static const qel_runtime_Types_PrmsHdr* header_of(const void* prms)
{
    return static_cast<const qel_runtime_Types_PrmsHdr*>(prms);
}

// Valid only for created objects: the storage of a constructed one has no header in front of it.
static qel_runtime_Types_InstHdr* inst_header(void* obj)
{
    return static_cast<qel_runtime_Types_InstHdr*>(obj) - 1;
}

static size_t min_size(size_t a, size_t b)
{
    return a < b ? a : b;
}

void qel_runtime_Core_assignParams__I(void* dst, const void* src, qel_runtime_Memory_Size modSize,
                                      qel_runtime_Memory_Size instSize)
{
    // The source's pointer and sizes are read before anything is written, as the copy replaces the
    // header of dst.
    const qel_runtime_IInstance_Params* srcInst = header_of(src)->instance;
    const size_t srcSize = header_of(src)->__size;
    const size_t srcInstSize = srcInst->__size;
    // Copies only what both records have. If the module part of dst is 32 bytes and that of src
    // 24, the last 8 bytes of dst keep their earlier content, which in a merge is the defaults.
    std::memmove(dst, src, min_size(modSize - instSize, srcSize - srcInstSize));

    auto* hdr = static_cast<qel_runtime_Types_PrmsHdr*>(dst);
    auto* dstInst = reinterpret_cast<qel_runtime_IInstance_Params*>(static_cast<char*>(dst) + (modSize - instSize));
    // The copied header still describes src, so the self pointer, instance pointer and size are
    // set anew for dst.
    hdr->__self = dst;
    hdr->instance = dstInst;
    hdr->__size = modSize;
    std::memmove(dstInst, srcInst, min_size(instSize, srcInstSize));
    dstInst->__size = instSize;
}

// The result record: the module defaults, then the caller's record merged over them.
static void merge_params(const qel_runtime_Core_ObjDesc* desc, void* resPrms, const void* callerPrms)
{
    // The defaults must go in first: fields that a shorter caller record lacks then keep them.
    qel_runtime_Core_assignParams__I(resPrms, desc->prmsInit, desc->prmsSize, sizeof(qel_runtime_IInstance_Params));
    if (!callerPrms) return;
    // A record that was never initialised, or was copied bytewise to another address, does not
    // point to itself and is stopped here.
    QEL_ASSERT(qel_runtime_Core_Module__id, header_of(callerPrms)->__self == callerPrms,
               qel_runtime_Core_A_initializedParams);
    qel_runtime_Core_assignParams__I(resPrms, callerPrms, desc->prmsSize, sizeof(qel_runtime_IInstance_Params));
}

static void init_fields(const qel_runtime_Core_ObjDesc* desc, void* obj, const void* resPrms)
{
    // The "no table" mark is -1, so a null fxnTab is still written into the first field.
    if (desc->fxnTab != qel_runtime_Core_NO_FXNTAB) *static_cast<const void**>(obj) = desc->fxnTab;
    if (desc->objName != 0) {
        *reinterpret_cast<qel_CString*>(static_cast<char*>(obj) + desc->objName) = header_of(resPrms)->instance->name;
    }
}

void* qel_runtime_Core_createObject__I(const qel_runtime_Core_ObjDesc* desc, void*, void* resPrms,
                                       const void* callerPrms, qel_runtime_Memory_Size, qel_runtime_Error_Block* eb)
{
    merge_params(desc, resPrms, callerPrms);
    auto* hdr = static_cast<qel_runtime_Types_InstHdr*>(
        qel_runtime_Memory_calloc__E(desc->objHeap, desc->objSize, desc->objAlign, eb));
    // On failure nothing has been linked yet, so there is nothing to undo.
    if (!hdr) return nullptr;

    qel_runtime_Types_Link* root = desc->modLink;
    qel_UArg key = qel_runtime_System_Module_GateProxy_enter__E();
    // Inserts at the tail, which keeps creation order. The old tail is reached through root->prev,
    // so that pointer must change last. In an empty ring root points to itself, and the same four
    // steps work. The object is listed before the module's init runs, so a failed init can be
    // undone by the ordinary delete.
    hdr->link.next = root;
    hdr->link.prev = root->prev;
    root->prev->next = &hdr->link;
    root->prev = &hdr->link;
    qel_runtime_System_Module_GateProxy_leave__E(key);

    void* obj = hdr + 1;
    init_fields(desc, obj, resPrms);
    return obj;
}

void* qel_runtime_Core_constructObject__I(const qel_runtime_Core_ObjDesc* desc, void* storage, void* resPrms,
                                          const void* callerPrms, qel_runtime_Memory_Size, qel_runtime_Error_Block*)
{
    merge_params(desc, resPrms, callerPrms);
    // objSize counts the instance header, which caller storage does not have; clearing the full
    // objSize would write past its end.
    std::memset(storage, 0, desc->objSize - sizeof(qel_runtime_Types_InstHdr));
    init_fields(desc, storage, resPrms);
    return storage;
}

void qel_runtime_Core_deleteObject__I(const qel_runtime_Core_ObjDesc* desc, void* obj,
                                      qel_runtime_Core_FinalizeFxn finalize, qel_Int status, qel_Bool constructed)
{
    if (!obj) return;
    // Unlinking comes first, so enumeration no longer finds the object while it is finalised. The
    // finaliser runs outside the gate and before the free, because it still needs the object's
    // memory.
    if (!constructed) {
        qel_runtime_Types_InstHdr* hdr = inst_header(obj);
        qel_UArg key = qel_runtime_System_Module_GateProxy_enter__E();
        hdr->link.prev->next = hdr->link.next;
        hdr->link.next->prev = hdr->link.prev;
        hdr->link.next = nullptr;
        hdr->link.prev = nullptr;
        qel_runtime_System_Module_GateProxy_leave__E(key);
    }
    if (finalize) finalize(obj, status);
    // The block begins at the header, so that address and the full objSize are given back,
    // matching the allocation.
    if (!constructed) qel_runtime_Memory_free__E(desc->objHeap, inst_header(obj), desc->objSize);
}

void qel_runtime_Core_assignLabel__I(qel_runtime_Types_Label* label, qel_CString name, qel_Bool named)
{
    label->named = named;
    // A name passed with named false is ignored. The handle and module id are left for the caller
    // to set.
    if (!named) {
        label->iname = qel_runtime_Text_nameUnknown__C;
    } else if (!name) {
        label->iname = qel_runtime_Text_nameEmpty__C;
    } else {
        qel_CString text = qel_runtime_Text_cordText__E(name);
        label->iname = text ? text : qel_runtime_Text_nameStatic__C;
    }
}

// Reaching the root means the end, or an empty ring. The cast relies on the link being the
// header's first member.
static void* object_of(const qel_runtime_Core_ObjDesc* desc, qel_runtime_Types_Link* link)
{
    if (link == desc->modLink) return nullptr;
    return reinterpret_cast<qel_runtime_Types_InstHdr*>(link) + 1;
}

void* qel_runtime_Core_firstObject(const qel_runtime_Core_ObjDesc* desc)
{
    return object_of(desc, desc->modLink->next);
}

// Reads the link from obj's own header, so a loop that deletes objects must fetch the next one
// before deleting.
void* qel_runtime_Core_nextObject(const qel_runtime_Core_ObjDesc* desc, void* obj)
{
    return object_of(desc, inst_header(obj)->link.next);
}
