// Software interrupts: functions of two words with a priority 0..15 (15 highest) that run to
// completion on the interrupt stack once posted, before any task continues.
//
// A post from any context queues the Swi; it runs at once when the Swi scheduler is not locked
// and nothing of equal or higher priority is running, otherwise when the lock is released (the
// end of the outermost interrupt, the restore of a Swi lock, the end of the running Swi).
// Hardware interrupts pre-empt Swis; a higher-priority Swi pre-empts a lower one. A Swi never
// blocks. The lock is a flag, not a counter: only the outermost restore (key FALSE) releases it.
#pragma once

#include "korvo/knl/Queue.h"
#include "qel/runtime/Error.h"
#include "qel/runtime/Types.h"

typedef void (*zel_korvo_knl_Swi_FuncPtr)(qel_UArg arg0, qel_UArg arg1);

struct zel_korvo_knl_Swi_Object {
    zel_korvo_knl_Queue_Elem qElem;
    zel_korvo_knl_Swi_FuncPtr fxn;
    qel_UArg arg0;
    qel_UArg arg1;
    qel_UInt priority;
    qel_UInt mask;
    qel_Bool posted;
    qel_UInt initTrigger;
    qel_UInt trigger;
    zel_korvo_knl_Queue_Handle readyQ;
    qel_Ptr* hookEnv;
};
typedef zel_korvo_knl_Swi_Object* zel_korvo_knl_Swi_Handle;
static_assert(offsetof(zel_korvo_knl_Swi_Object, qElem) == 0);

struct zel_korvo_knl_Swi_HookSet {
    void (*registerFxn)(qel_Int id);
    void (*createFxn)(zel_korvo_knl_Swi_Handle swi, qel_runtime_Error_Block* eb);
    void (*readyFxn)(zel_korvo_knl_Swi_Handle swi);
    void (*beginFxn)(zel_korvo_knl_Swi_Handle swi);
    void (*endFxn)(zel_korvo_knl_Swi_Handle swi);
    void (*deleteFxn)(zel_korvo_knl_Swi_Handle swi);
};

// Creation parameters. Fill with zel_korvo_knl_Swi_Params__init__S first.
struct zel_korvo_knl_Swi_Params {
    size_t __size;
    const void* __self;
    const void* __fxns;
    qel_runtime_IInstance_Params* instance;
    qel_UArg arg0;
    qel_UArg arg1;
    qel_Int priority;   // -1: the highest
    qel_UInt trigger;
    qel_runtime_IInstance_Params __iprms;
};

enum : qel_runtime_Types_ModuleId { zel_korvo_knl_Swi_Module__id = 0x8021 };
enum : uint32_t { zel_korvo_knl_Swi_A_badPriority = 0x05970010 };

// Creation statuses of Instance_init, which finalize undoes (3 + i: create hook i failed).
enum : qel_Int {
    zel_korvo_knl_Swi_CREATED = 0,
    zel_korvo_knl_Swi_NO_HOOK_CONTEXTS = 1,
    zel_korvo_knl_Swi_CREATE_HOOK_FAILED = 3,
};

enum {
    zel_korvo_knl_Swi_numPriorities = 16,
    zel_korvo_knl_Swi_numHookSets = 1,   // the configured hook table's length
};

struct zel_korvo_knl_Swi_Module_State {
    volatile qel_Bool locked;   // TRUE from reset until the kernel starts
    qel_UInt curSet;
    qel_UInt curTrigger;
    zel_korvo_knl_Swi_Handle curSwi;
    zel_korvo_knl_Queue_Handle curQ;
    zel_korvo_knl_Queue_Object readyQ[zel_korvo_knl_Swi_numPriorities];
    zel_korvo_knl_Swi_Handle* constructedSwis;
};

extern "C" {
extern zel_korvo_knl_Swi_Module_State zel_korvo_knl_Swi_Module__state__V;

void zel_korvo_knl_Swi_Params__init__S(zel_korvo_knl_Swi_Params* params, const void* src = nullptr,
                                       size_t size = sizeof(zel_korvo_knl_Swi_Params),
                                       size_t instSize = sizeof(qel_runtime_IInstance_Params));
qel_Int zel_korvo_knl_Swi_Instance_init__E(zel_korvo_knl_Swi_Object* swi, zel_korvo_knl_Swi_FuncPtr fxn,
                                           const zel_korvo_knl_Swi_Params* params, qel_runtime_Error_Block* eb);
void zel_korvo_knl_Swi_Instance_finalize__E(zel_korvo_knl_Swi_Object* swi, qel_Int status);
qel_Int zel_korvo_knl_Swi_postInit__I(zel_korvo_knl_Swi_Object* swi, qel_runtime_Error_Block* eb);
qel_Int zel_korvo_knl_Swi_Module_startup__E(qel_Int state);

// NULL when the Swi cannot be made (the error is in eb). Delete only a Swi neither posted nor
// running.
zel_korvo_knl_Swi_Handle zel_korvo_knl_Swi_create(zel_korvo_knl_Swi_FuncPtr fxn, const zel_korvo_knl_Swi_Params* params,
                                                  qel_runtime_Error_Block* eb);
void zel_korvo_knl_Swi_delete(zel_korvo_knl_Swi_Handle* handle);

void zel_korvo_knl_Swi_post__E(zel_korvo_knl_Swi_Handle swi);
inline qel_UInt zel_korvo_knl_Swi_disable__E(void)
{
    qel_UInt key = zel_korvo_knl_Swi_Module__state__V.locked;
    zel_korvo_knl_Swi_Module__state__V.locked = qel_TRUE;
    return key;
}
// Ends a lock taken with disable: runs what was posted meanwhile, then lets a task switch.
void zel_korvo_knl_Swi_restore__E(qel_UInt key);
// Interrupt exit, on the interrupt stack with IRQs masked (inline: every interrupt ends here;
// only posted Swis take the call). The task switch is never made here: the dispatcher makes it
// afterwards, or the Swi scheduler's own restore when a Swi was interrupted.
void zel_korvo_knl_Swi_runPostedHwi__I(void);
inline void zel_korvo_knl_Swi_restoreHwi__E(qel_UInt key)
{
    if (key) return;
    if (zel_korvo_knl_Swi_Module__state__V.curSet != 0) zel_korvo_knl_Swi_runPostedHwi__I();
    zel_korvo_knl_Swi_Module__state__V.locked = qel_FALSE;
}
void zel_korvo_knl_Swi_startup__E(void);

void zel_korvo_knl_Swi_schedule__I(void);
void zel_korvo_knl_Swi_runLoop__I(void);
void zel_korvo_knl_Swi_run__I(zel_korvo_knl_Swi_Handle swi);

extern const zel_korvo_knl_Swi_HookSet zel_korvo_knl_Swi_hooks__A[];
extern const qel_Int zel_korvo_knl_Swi_hooks__N;
// Static Swis: [0] the clock's.
extern zel_korvo_knl_Swi_Object zel_korvo_knl_Swi_Object__table__V[];
extern const qel_Int zel_korvo_knl_Swi_Object__count__C;
}
