// Error blocks and assertions: how kernel and runtime modules report failures.
//
// An error is raised into the caller's block and returned (the caller checks the block);
// raised without a block it is fatal. A failed assertion is always fatal. Every raise is
// printed into the trace ring through the raise hook: module name, ": ", "line %d: ", the
// message. A fatal raise ends in the runtime abort with
// "qel.runtime.Error.raise: terminating execution\n".
#pragma once

#include "qel/runtime/Types.h"

typedef uint32_t qel_runtime_Error_Id;
typedef uint32_t qel_runtime_Assert_Id;

struct qel_runtime_Error_Data {
    qel_UArg arg[2];
};

struct qel_runtime_Error_Block {
    uint16_t unused;   // 0xFFFF marks the ignore block
    qel_runtime_Error_Data data;
    qel_runtime_Error_Id id;
    qel_CString msg;
    qel_runtime_Types_Site site;
};

enum qel_runtime_Error_Policy : qel_Int {
    qel_runtime_Error_TERMINATE = 0,
    qel_runtime_Error_UNWIND = 1,
};

typedef void (*qel_runtime_Error_PolicyFxn)(qel_runtime_Error_Block* eb, qel_runtime_Types_ModuleId mod,
                                            qel_CString file, qel_Int line, qel_runtime_Error_Id id,
                                            qel_UArg arg1, qel_UArg arg2);
typedef void (*qel_runtime_Error_HookFxn)(qel_runtime_Error_Block* eb);

struct qel_runtime_Error_Module_State {
    uint16_t count;   // raises in progress
};

// Module ids: 0x8000 plus the node of the module's name in the text table. Each kernel
// module declares its own ids in its header; the runtime's and the task module's are here.
enum : qel_runtime_Types_ModuleId {
    qel_runtime_Core_Module__id = 0x8003,
    qel_runtime_Main_Module__id = 0x8009,
    qel_runtime_Memory_Module__id = 0x800A,
    zel_korvo_knl_Task_Module__id = 0x8022,
};

// Error and assertion ids: the upper 16 bits are the text id of the message (its offset in
// the text table), the lower 16 bits the diagnostics mask (0x0010 marks an assertion).
enum : uint32_t {
    qel_runtime_Assert_E_assertFailed = 0x0F430000,
    qel_runtime_Core_A_initializedParams = 0x00010010,
    qel_runtime_Error_E_memory = 0x0F5D0000,
    zel_korvo_knl_Task_E_stackOverflow = 0x10820000,
    zel_korvo_knl_Task_E_spOutOfBounds = 0x10AD0000,
    zel_korvo_knl_Task_E_deleteNotAllowed = 0x10E00000,
    zel_korvo_knl_Task_A_badThreadType = 0x05C80010,
    zel_korvo_knl_Task_A_badTaskState = 0x060D0010,
    zel_korvo_knl_Task_A_noPendElem = 0x06430010,
    zel_korvo_knl_Task_A_badPriority = 0x06B80010,
    zel_korvo_knl_Task_A_badTimeout = 0x06EA0010,
    zel_korvo_knl_Task_A_sleepTaskDisabled = 0x072E0010,
    zel_korvo_knl_Task_A_invalidCoreId = 0x07820010,
};

extern "C" {

extern qel_runtime_Error_Block qel_runtime_Error_IgnoreBlock;
extern qel_runtime_Error_Module_State qel_runtime_Error_Module__state__V;

// Configuration (the static kernel configuration sets these).
extern const qel_runtime_Error_Policy qel_runtime_Error_policy__C;
extern const qel_runtime_Error_PolicyFxn qel_runtime_Error_policyFxn__C;
extern const qel_runtime_Error_HookFxn qel_runtime_Error_raiseHook__C;
extern const uint16_t qel_runtime_Error_maxDepth__C;

void qel_runtime_Error_init__E(qel_runtime_Error_Block* eb);
qel_Bool qel_runtime_Error_check__E(const qel_runtime_Error_Block* eb);
qel_runtime_Types_Site* qel_runtime_Error_getSite__E(qel_runtime_Error_Block* eb);
void qel_runtime_Error_raiseX__E(qel_runtime_Error_Block* eb, qel_runtime_Types_ModuleId mod, qel_CString file,
                                 qel_Int line, qel_runtime_Error_Id id, qel_UArg arg1, qel_UArg arg2);
void qel_runtime_Error_setX__E(qel_runtime_Error_Block* eb, qel_runtime_Types_ModuleId mod, qel_CString file,
                               qel_Int line, qel_runtime_Error_Id id, qel_UArg arg1, qel_UArg arg2);
void qel_runtime_Error_policyDefault__E(qel_runtime_Error_Block* eb, qel_runtime_Types_ModuleId mod,
                                        qel_CString file, qel_Int line, qel_runtime_Error_Id id, qel_UArg arg1,
                                        qel_UArg arg2);
void qel_runtime_Error_print__E(qel_runtime_Error_Block* eb);

// A failed assertion: printed, then fatal.
void qel_runtime_Assert_raise__I(qel_runtime_Types_ModuleId mod, qel_CString file, qel_Int line,
                                 qel_runtime_Assert_Id id) __attribute__((noreturn));
}

// Assertions are compiled in and enabled in every kernel module; kernel sites give no file.
#define QEL_ASSERT(mod, cond, id)                                                 \
    do {                                                                          \
        if (!(cond)) qel_runtime_Assert_raise__I((mod), nullptr, __LINE__, (id)); \
    } while (0)

// A kernel module's raise: its module id, no file, the source line.
#define QEL_RAISE(eb, mod, id, arg1, arg2) \
    qel_runtime_Error_raiseX__E((eb), (mod), nullptr, __LINE__, (id), (qel_UArg)(arg1), (qel_UArg)(arg2))
