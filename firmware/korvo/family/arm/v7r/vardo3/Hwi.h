// Interrupt module of the core: interrupt objects on the vectored interrupt manager's 512
// lines, the IRQ and FIQ dispatchers, and the start of interrupt handling at kernel start.
//
// An interrupt object binds a line to a handler and its argument. The IRQ dispatcher locks the
// task scheduler, moves to the interrupt stack when a thread was interrupted, locks software
// interrupts and runs the handler with IRQs unmasked, so that lines the manager ranks higher
// nest; the outermost exit runs the posted software interrupts, then lets the task scheduler
// switch. FIQs bypass the kernel: no hooks, no locks, no thread type. The line operations do
// not check their argument: callers pass a line below 512.
#pragma once

#include "qel/runtime/Error.h"
#include "qel/runtime/Types.h"

enum zel_korvo_family_arm_v7r_vardo3_Hwi_Type : uint8_t {
    zel_korvo_family_arm_v7r_vardo3_Hwi_Type_IRQ = 0,
    zel_korvo_family_arm_v7r_vardo3_Hwi_Type_FIQ = 1,
};

enum zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType : uint8_t {
    zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_LEVEL = 0,
    zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_PULSE = 1,
};

enum zel_korvo_interfaces_IHwi_MaskingOption {
    zel_korvo_interfaces_IHwi_MaskingOption_NONE = 0,
    zel_korvo_interfaces_IHwi_MaskingOption_ALL = 1,
    zel_korvo_interfaces_IHwi_MaskingOption_SELF = 2,
    zel_korvo_interfaces_IHwi_MaskingOption_BITMASK = 3,
    zel_korvo_interfaces_IHwi_MaskingOption_LOWER = 4,
};

typedef void (*zel_korvo_interfaces_IHwi_FuncPtr)(qel_UArg arg);

struct zel_korvo_family_arm_v7r_vardo3_Hwi_Object {
    zel_korvo_family_arm_v7r_vardo3_Hwi_Type type;
    qel_UArg arg;
    zel_korvo_interfaces_IHwi_FuncPtr fxn;
    qel_Int intNum;
    qel_UArg irp;
    qel_Ptr* hookEnv;
    qel_Int priority;
    zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType triggerType;
};
typedef zel_korvo_family_arm_v7r_vardo3_Hwi_Object* zel_korvo_family_arm_v7r_vardo3_Hwi_Handle;

struct zel_korvo_interfaces_IHwi_HookSet {
    void (*registerFxn)(qel_Int id);
    void (*createFxn)(zel_korvo_family_arm_v7r_vardo3_Hwi_Handle hwi, qel_runtime_Error_Block* eb);
    void (*beginFxn)(zel_korvo_family_arm_v7r_vardo3_Hwi_Handle hwi);
    void (*endFxn)(zel_korvo_family_arm_v7r_vardo3_Hwi_Handle hwi);
    void (*deleteFxn)(zel_korvo_family_arm_v7r_vardo3_Hwi_Handle hwi);
};

struct zel_korvo_interfaces_IHwi_StackInfo {
    qel_UInt hwiStackPeak;
    qel_UInt hwiStackSize;
    qel_Ptr hwiStackBase;
};

// Creation parameters. Fill with zel_korvo_family_arm_v7r_vardo3_Hwi_Params__init__S first.
struct zel_korvo_family_arm_v7r_vardo3_Hwi_Params {
    size_t __size;
    const void* __self;
    const void* __fxns;
    qel_runtime_IInstance_Params* instance;
    zel_korvo_interfaces_IHwi_MaskingOption maskSetting;
    qel_UArg arg;
    qel_Bool enableInt;
    qel_Int eventId;
    qel_Int priority;
    zel_korvo_family_arm_v7r_vardo3_Hwi_Type type;
    zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType triggerType;
    qel_runtime_IInstance_Params __iprms;
};

enum : qel_runtime_Types_ModuleId { zel_korvo_family_arm_v7r_vardo3_Hwi_Module__id = 0x8040 };
enum : uint32_t {
    zel_korvo_family_arm_v7r_vardo3_Hwi_E_alreadyDefined = 0x142F0000,
    zel_korvo_family_arm_v7r_vardo3_Hwi_E_badIntNum = 0x145F0000,
};

// Creation statuses of Instance_init, which finalize undoes (2 + i: create hook i failed).
enum : qel_Int {
    zel_korvo_family_arm_v7r_vardo3_Hwi_CREATED = 0,
    zel_korvo_family_arm_v7r_vardo3_Hwi_NOT_CREATED = 1,   // bad or taken line, no hook contexts
    zel_korvo_family_arm_v7r_vardo3_Hwi_CREATE_HOOK_FAILED = 2,
};

enum {
    zel_korvo_family_arm_v7r_vardo3_Hwi_NUM_INTERRUPTS = 512,
    zel_korvo_family_arm_v7r_vardo3_Hwi_DEFAULT_INT_PRIORITY = 15,
    zel_korvo_family_arm_v7r_vardo3_Hwi_numHookSets = 1,   // the configured hook table's length
    zel_korvo_family_arm_v7r_vardo3_Hwi_numGroups = 16,
};

// Caller storage for a constructed interrupt object: the object and its instance name.
struct zel_korvo_family_arm_v7r_vardo3_Hwi_Struct {
    zel_korvo_family_arm_v7r_vardo3_Hwi_Object obj;
    qel_CString name;
};

struct zel_korvo_family_arm_v7r_vardo3_Hwi_Module_State {
    qel_UArg taskSP;   // 0: on a thread stack; else no switch (-1 until tasks run)
    qel_Ptr isrStack;
    qel_Ptr isrStackBase;
    qel_UInt isrStackSize;
    qel_Ptr fiqStack;
    qel_UInt fiqStackSize;
    qel_Ptr irqStack;
    qel_UInt irqStackSize;
    zel_korvo_family_arm_v7r_vardo3_Hwi_Handle dispatchTable[zel_korvo_family_arm_v7r_vardo3_Hwi_NUM_INTERRUPTS];
    qel_UInt spuriousInts;
};

extern "C" {
extern zel_korvo_family_arm_v7r_vardo3_Hwi_Module_State zel_korvo_family_arm_v7r_vardo3_Hwi_Module__state__V;

void zel_korvo_family_arm_v7r_vardo3_Hwi_Params__init__S(zel_korvo_family_arm_v7r_vardo3_Hwi_Params* params,
                                                        const void* src = nullptr,
                                                        size_t size = sizeof(zel_korvo_family_arm_v7r_vardo3_Hwi_Params),
                                                        size_t instSize = sizeof(qel_runtime_IInstance_Params));
qel_Int zel_korvo_family_arm_v7r_vardo3_Hwi_Instance_init__E(zel_korvo_family_arm_v7r_vardo3_Hwi_Object* hwi,
                                                            qel_Int intNum, zel_korvo_interfaces_IHwi_FuncPtr fxn,
                                                            const zel_korvo_family_arm_v7r_vardo3_Hwi_Params* params,
                                                            qel_runtime_Error_Block* eb);
void zel_korvo_family_arm_v7r_vardo3_Hwi_Instance_finalize__E(zel_korvo_family_arm_v7r_vardo3_Hwi_Object* hwi,
                                                             qel_Int status);
qel_Int zel_korvo_family_arm_v7r_vardo3_Hwi_postInit__I(zel_korvo_family_arm_v7r_vardo3_Hwi_Object* hwi,
                                                       qel_runtime_Error_Block* eb);

// Creation from the object heap or into caller storage; NULL when the object cannot be made
// (the error is in eb).
zel_korvo_family_arm_v7r_vardo3_Hwi_Handle zel_korvo_family_arm_v7r_vardo3_Hwi_create(
    qel_Int intNum, zel_korvo_interfaces_IHwi_FuncPtr fxn, const zel_korvo_family_arm_v7r_vardo3_Hwi_Params* params,
    qel_runtime_Error_Block* eb);
void zel_korvo_family_arm_v7r_vardo3_Hwi_delete(zel_korvo_family_arm_v7r_vardo3_Hwi_Handle* handle);
zel_korvo_family_arm_v7r_vardo3_Hwi_Handle zel_korvo_family_arm_v7r_vardo3_Hwi_construct(
    zel_korvo_family_arm_v7r_vardo3_Hwi_Struct* storage, qel_Int intNum, zel_korvo_interfaces_IHwi_FuncPtr fxn,
    const zel_korvo_family_arm_v7r_vardo3_Hwi_Params* params, qel_runtime_Error_Block* eb);
void zel_korvo_family_arm_v7r_vardo3_Hwi_destruct(zel_korvo_family_arm_v7r_vardo3_Hwi_Struct* storage);

qel_Int zel_korvo_family_arm_v7r_vardo3_Hwi_Module_startup__E(qel_Int state);
void zel_korvo_family_arm_v7r_vardo3_Hwi_init__I(void);
// Unmasks FIQ and then IRQ at the CPU: from here interrupts run.
void zel_korvo_family_arm_v7r_vardo3_Hwi_startup__E(void);
// The boot stack is being left for the first task: later IRQs switch to the interrupt stack.
void zel_korvo_family_arm_v7r_vardo3_Hwi_switchFromBootStack__E(void);

qel_UInt zel_korvo_family_arm_v7r_vardo3_Hwi_enableInterrupt__E(qel_UInt intNum);
qel_UInt zel_korvo_family_arm_v7r_vardo3_Hwi_disableInterrupt__E(qel_UInt intNum);
void zel_korvo_family_arm_v7r_vardo3_Hwi_clearInterrupt__E(qel_UInt intNum);
qel_Bool zel_korvo_family_arm_v7r_vardo3_Hwi_getStackInfo__E(zel_korvo_interfaces_IHwi_StackInfo* info,
                                                            qel_Bool computeStackDepth);

// The exception entries and the C dispatcher.
void zel_korvo_family_arm_v7r_vardo3_Hwi_dispatchIRQ__I(void);
void zel_korvo_family_arm_v7r_vardo3_Hwi_dispatchIRQC__I(qel_UArg irp);
void zel_korvo_family_arm_v7r_vardo3_Hwi_dispatchFIQC__I(void);

// The number of configured hook sets (the table itself is the configuration's,
// korvo/cfg/KorvoConfig.h) and the lines enabled at start-up.
extern const qel_Int zel_korvo_family_arm_v7r_vardo3_Hwi_hooks__N;
extern const qel_UInt zel_korvo_family_arm_v7r_vardo3_Hwi_intEnable__A[zel_korvo_family_arm_v7r_vardo3_Hwi_numGroups];
}
