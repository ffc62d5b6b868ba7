// Interrupt module of the core: the interrupt manager driver, interrupt objects and the
// dispatchers.
//
// A new object's line is enabled only after its priority, IRQ/FIQ map, type and vector are
// programmed, so a line that is already pending is first taken as what it was created to be.
// A dispatched line without an object is counted as spurious, disabled and acknowledged.
#include "korvo/family/arm/v7r/vardo3/Hwi.h"

#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/family/xxx/Hwi.h"
#include "korvo/knl/Swi.h"
#include "korvo/knl/Task.h"
#include "oku/src/OkuSocMap.h"
#include "qel/runtime/Core.h"
#include "qel/runtime/Memory.h"
#include "qel/runtime/Startup.h"
#include "vsoc/Bus.h"
#include "vsoc/Cpu.h"

#define HWI_STATE zel_korvo_family_arm_v7r_vardo3_Hwi_Module__state__V
#define HWI_HOOKS zel_korvo_family_arm_v7r_vardo3_Hwi_hooks__A
#define HWI_NUM_HOOKS zel_korvo_family_arm_v7r_vardo3_Hwi_hooks__N

typedef zel_korvo_family_arm_v7r_vardo3_Hwi_Object HwiObject;

namespace {

// The interrupt manager's registers.
constexpr uint32_t kVimBase = OKU_SOC_VIM_BASE;
constexpr uint32_t kIrqVecAddress = kVimBase + 0x018;
constexpr uint32_t kFiqVecAddress = kVimBase + 0x01C;
constexpr uint32_t kActiveIrq = kVimBase + 0x020;
constexpr uint32_t kActiveFiq = kVimBase + 0x024;
constexpr uint32_t kActiveValid = 1u << 31;
constexpr uint32_t kActiveLineMask = 0x3FF;

enum GroupRegister : uint32_t {
    kEnabledStatusClear = 0x04,
    kEnabledSet = 0x08,
    kEnabledClear = 0x0C,
    kInterruptMap = 0x18,
    kTypeMap = 0x1C,
};

constexpr uint32_t group_register(uint32_t group, GroupRegister reg)
{
    return kVimBase + 0x400 + 0x20 * group + reg;
}
constexpr uint32_t line_register(qel_UInt line, GroupRegister reg)
{
    return group_register(line / 32, reg);
}
constexpr uint32_t line_bit(qel_UInt line)
{
    return 1u << (line % 32);
}
constexpr uint32_t priority_register(qel_UInt line)
{
    return kVimBase + 0x1000 + 4 * line;
}
constexpr uint32_t vector_register(qel_UInt line)
{
    return kVimBase + 0x2000 + 4 * line;
}

constexpr uint32_t kSctlrVectoredInterrupts = 1u << 24;

uint32_t address_of(void (*fn)(void))
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fn));
}

// Sets or clears the line's bit of a map register; IRQs are masked across the read-modify-write.
void set_map_bit(qel_UInt line, GroupRegister reg, bool set)
{
    uint32_t key = vsoc_irq_disable();
    uint32_t value = vsoc_rd32(line_register(line, reg));
    value = set ? value | line_bit(line) : value & ~line_bit(line);
    vsoc_wr32(line_register(line, reg), value);
    vsoc_irq_restore(key);
}

// The dispatcher's walks use the table's compile-time length, so they unroll.
void call_begin_hooks(HwiObject* hwi)
{
#pragma GCC unroll 16
    for (qel_Int i = 0; i < zel_korvo_family_arm_v7r_vardo3_Hwi_numHookSets; ++i) {
        if (HWI_HOOKS[i].beginFxn) HWI_HOOKS[i].beginFxn(hwi);
    }
}

void call_end_hooks(HwiObject* hwi)
{
#pragma GCC unroll 16
    for (qel_Int i = 0; i < zel_korvo_family_arm_v7r_vardo3_Hwi_numHookSets; ++i) {
        if (HWI_HOOKS[i].endFxn) HWI_HOOKS[i].endFxn(hwi);
    }
}

// Reads the active line and returns its object. An entry that finds no active line is counted
// as spurious and acknowledged with 0; a line without an object cannot be quietened, so it is
// counted as spurious too, switched off and acknowledged. A number beyond the manager's lines
// (the field is wider than the table) has no registers to switch off: it is counted and
// acknowledged only. All three return NULL.
inline HwiObject* take_active_line(uint32_t activeRegister, uint32_t vecAddress, qel_UInt* intNum)
{
    uint32_t active = vsoc_rd32(activeRegister);
    if ((active & kActiveValid) == 0) {
        ++HWI_STATE.spuriousInts;
        vsoc_wr32(vecAddress, 0);
        return nullptr;
    }
    *intNum = active & kActiveLineMask;
    if (*intNum >= zel_korvo_family_arm_v7r_vardo3_Hwi_NUM_INTERRUPTS) {
        ++HWI_STATE.spuriousInts;
        vsoc_wr32(vecAddress, *intNum);
        return nullptr;
    }
    HwiObject* hwi = HWI_STATE.dispatchTable[*intNum];
    if (!hwi) {
        ++HWI_STATE.spuriousInts;
        zel_korvo_family_arm_v7r_vardo3_Hwi_disableInterrupt__E(*intNum);
        zel_korvo_family_arm_v7r_vardo3_Hwi_clearInterrupt__E(*intNum);
        vsoc_wr32(vecAddress, *intNum);
    }
    return hwi;
}

// Clears the line's pending status. Inline, so that in the dispatcher, where the line is known
// to be below the manager's 512, the register is known to lie in the manager's first page.
inline void clear_status(qel_UInt line)
{
    vsoc_wr32(line_register(line, kEnabledStatusClear), line_bit(line));
}

// A pulse line is cleared before its handler, so a new pulse meanwhile is kept; a level line
// after it, once the handler has quietened its source. The line is the one dispatched, which
// is the object's own.
void clear_pulse_before_handler(const HwiObject* hwi, qel_UInt line)
{
    if (hwi->triggerType == zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_PULSE) clear_status(line);
}

void clear_level_after_handler(const HwiObject* hwi, qel_UInt line)
{
    if (hwi->triggerType == zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_LEVEL) clear_status(line);
}

}  // namespace

static qel_runtime_Types_Link hwiInstances = {&hwiInstances, &hwiInstances};

// Hook-context arrays come from the object heap: NULL, the default heap.
static const qel_runtime_IHeap_Handle kObjectHeap = nullptr;

static const zel_korvo_family_arm_v7r_vardo3_Hwi_Params kDefaultParams = {
    sizeof(zel_korvo_family_arm_v7r_vardo3_Hwi_Params),
    &kDefaultParams,
    nullptr,
    const_cast<qel_runtime_IInstance_Params*>(&kDefaultParams.__iprms),
    zel_korvo_interfaces_IHwi_MaskingOption_SELF,
    0,
    qel_TRUE,   // enableInt
    -1,
    -1,   // priority: DEFAULT_INT_PRIORITY
    zel_korvo_family_arm_v7r_vardo3_Hwi_Type_IRQ,
    zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_LEVEL,
    {sizeof(qel_runtime_IInstance_Params), nullptr},
};

// Interrupt objects have no function table: the object manager stores NULL.
static const qel_runtime_Core_ObjDesc kHwiDesc =
    QEL_RUNTIME_CORE_OBJ_DESC(HwiObject, nullptr, &hwiInstances, &kDefaultParams);

static constexpr qel_runtime_Core_FinalizeFxn kFinalize =
    qel_runtime_Core_finalizeWithStatus<HwiObject, zel_korvo_family_arm_v7r_vardo3_Hwi_Instance_finalize__E>;

static qel_UInt hook_contexts_size(void)
{
    return static_cast<qel_UInt>(HWI_NUM_HOOKS) * sizeof(qel_Ptr);
}

void zel_korvo_family_arm_v7r_vardo3_Hwi_Params__init__S(zel_korvo_family_arm_v7r_vardo3_Hwi_Params* params,
                                                        const void* src, size_t size, size_t instSize)
{
    qel_runtime_Core_initParams(params, src, &kDefaultParams, size, instSize);
}

static auto init_with(qel_Int intNum, zel_korvo_interfaces_IHwi_FuncPtr fxn, qel_runtime_Error_Block* eb)
{
    return [=](HwiObject* hwi, const zel_korvo_family_arm_v7r_vardo3_Hwi_Params* merged) {
        return zel_korvo_family_arm_v7r_vardo3_Hwi_Instance_init__E(hwi, intNum, fxn, merged, eb);
    };
}

zel_korvo_family_arm_v7r_vardo3_Hwi_Handle zel_korvo_family_arm_v7r_vardo3_Hwi_create(
    qel_Int intNum, zel_korvo_interfaces_IHwi_FuncPtr fxn, const zel_korvo_family_arm_v7r_vardo3_Hwi_Params* params,
    qel_runtime_Error_Block* eb)
{
    return qel_runtime_Core_create<HwiObject>(&kHwiDesc, kFinalize, params, eb, init_with(intNum, fxn, eb));
}

zel_korvo_family_arm_v7r_vardo3_Hwi_Handle zel_korvo_family_arm_v7r_vardo3_Hwi_construct(
    zel_korvo_family_arm_v7r_vardo3_Hwi_Struct* storage, qel_Int intNum, zel_korvo_interfaces_IHwi_FuncPtr fxn,
    const zel_korvo_family_arm_v7r_vardo3_Hwi_Params* params, qel_runtime_Error_Block* eb)
{
    return qel_runtime_Core_construct<HwiObject>(&kHwiDesc, kFinalize, storage, params, eb, init_with(intNum, fxn, eb));
}

void zel_korvo_family_arm_v7r_vardo3_Hwi_delete(zel_korvo_family_arm_v7r_vardo3_Hwi_Handle* handle)
{
    qel_runtime_Core_delete(&kHwiDesc, kFinalize, handle, zel_korvo_family_arm_v7r_vardo3_Hwi_CREATED);
}

void zel_korvo_family_arm_v7r_vardo3_Hwi_destruct(zel_korvo_family_arm_v7r_vardo3_Hwi_Struct* storage)
{
    qel_runtime_Core_deleteObject__I(&kHwiDesc, &storage->obj, kFinalize, zel_korvo_family_arm_v7r_vardo3_Hwi_CREATED,
                                     qel_TRUE);
}

qel_Int zel_korvo_family_arm_v7r_vardo3_Hwi_Instance_init__E(HwiObject* hwi, qel_Int intNum,
                                                            zel_korvo_interfaces_IHwi_FuncPtr fxn,
                                                            const zel_korvo_family_arm_v7r_vardo3_Hwi_Params* params,
                                                            qel_runtime_Error_Block* eb)
{
    if (intNum < 0 || intNum >= zel_korvo_family_arm_v7r_vardo3_Hwi_NUM_INTERRUPTS) {
        QEL_RAISE(eb, zel_korvo_family_arm_v7r_vardo3_Hwi_Module__id, zel_korvo_family_arm_v7r_vardo3_Hwi_E_badIntNum,
                  static_cast<qel_UArg>(intNum), 0);
        return zel_korvo_family_arm_v7r_vardo3_Hwi_NOT_CREATED;
    }
    if (HWI_STATE.dispatchTable[intNum]) {
        QEL_RAISE(eb, zel_korvo_family_arm_v7r_vardo3_Hwi_Module__id,
                  zel_korvo_family_arm_v7r_vardo3_Hwi_E_alreadyDefined, static_cast<qel_UArg>(intNum), 0);
        return zel_korvo_family_arm_v7r_vardo3_Hwi_NOT_CREATED;
    }
    HWI_STATE.dispatchTable[intNum] = hwi;
    hwi->intNum = intNum;
    zel_korvo_family_arm_v7r_vardo3_Hwi_disableInterrupt__E(static_cast<qel_UInt>(intNum));

    hwi->fxn = fxn;
    hwi->arg = params->arg;
    hwi->type = params->type;
    hwi->triggerType = params->triggerType;
    hwi->priority = params->priority == -1 ? zel_korvo_family_arm_v7r_vardo3_Hwi_DEFAULT_INT_PRIORITY : params->priority;

    if (HWI_NUM_HOOKS > 0) {
        hwi->hookEnv = static_cast<qel_Ptr*>(qel_runtime_Memory_calloc__E(kObjectHeap, hook_contexts_size(), 0, eb));
        if (!hwi->hookEnv) return zel_korvo_family_arm_v7r_vardo3_Hwi_NOT_CREATED;
    }
    hwi->irp = 0;

    qel_Int failed = zel_korvo_family_arm_v7r_vardo3_Hwi_postInit__I(hwi, eb);
    if (eb && qel_runtime_Error_check__E(eb)) return zel_korvo_family_arm_v7r_vardo3_Hwi_CREATE_HOOK_FAILED + failed;
    if (params->enableInt) zel_korvo_family_arm_v7r_vardo3_Hwi_enableInterrupt__E(static_cast<qel_UInt>(intNum));
    return zel_korvo_family_arm_v7r_vardo3_Hwi_CREATED;
}

qel_Int zel_korvo_family_arm_v7r_vardo3_Hwi_postInit__I(HwiObject* hwi, qel_runtime_Error_Block* eb)
{
    // Hook failures must be seen even by a caller that ignores errors.
    qel_runtime_Error_Block local;
    if (eb == &qel_runtime_Error_IgnoreBlock) {
        qel_runtime_Error_init__E(&local);
        eb = &local;
    }
    for (qel_Int i = 0; i < HWI_NUM_HOOKS; ++i) {
        hwi->hookEnv[i] = nullptr;
        if (HWI_HOOKS[i].createFxn) {
            HWI_HOOKS[i].createFxn(hwi, eb);
            if (eb && qel_runtime_Error_check__E(eb)) return i;
        }
    }
    qel_UInt line = static_cast<qel_UInt>(hwi->intNum);
    bool fiq = hwi->type == zel_korvo_family_arm_v7r_vardo3_Hwi_Type_FIQ;
    vsoc_wr32(priority_register(line), static_cast<uint32_t>(hwi->priority));
    set_map_bit(line, kInterruptMap, fiq);
    set_map_bit(line, kTypeMap, hwi->triggerType == zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_PULSE);
    vsoc_wr32(vector_register(line), fiq ? address_of(zel_korvo_family_arm_v7r_vardo3_Hwi_dispatchFIQC__I)
                                         : address_of(zel_korvo_family_arm_v7r_vardo3_Hwi_dispatchIRQ__I));
    return 0;
}

void zel_korvo_family_arm_v7r_vardo3_Hwi_Instance_finalize__E(HwiObject* hwi, qel_Int status)
{
    for (qel_UInt line = 0; line < zel_korvo_family_arm_v7r_vardo3_Hwi_NUM_INTERRUPTS; ++line) {
        if (HWI_STATE.dispatchTable[line] != hwi) continue;
        zel_korvo_family_arm_v7r_vardo3_Hwi_disableInterrupt__E(line);
        HWI_STATE.dispatchTable[line] = nullptr;
        vsoc_wr32(vector_register(line), address_of(zel_korvo_family_arm_v7r_vardo3_Hwi_dispatchIRQ__I));
        break;
    }
    // Creation stopped before the hook contexts, or there are none.
    if (status == zel_korvo_family_arm_v7r_vardo3_Hwi_NOT_CREATED || HWI_NUM_HOOKS == 0) return;
    qel_Int sets = status == zel_korvo_family_arm_v7r_vardo3_Hwi_CREATED
                       ? HWI_NUM_HOOKS
                       : status - zel_korvo_family_arm_v7r_vardo3_Hwi_CREATE_HOOK_FAILED;
    for (qel_Int i = 0; i < sets; ++i) {
        if (HWI_HOOKS[i].deleteFxn) HWI_HOOKS[i].deleteFxn(hwi);
    }
    qel_runtime_Memory_free__E(kObjectHeap, hwi->hookEnv, hook_contexts_size());
}

qel_Int zel_korvo_family_arm_v7r_vardo3_Hwi_Module_startup__E(qel_Int)
{
    if (!qel_runtime_Startup_rtsDone__E()) return qel_runtime_Startup_NOTDONE;
    for (qel_Int i = 0; i < HWI_NUM_HOOKS; ++i) {
        if (HWI_HOOKS[i].registerFxn) HWI_HOOKS[i].registerFxn(i);
    }
    zel_korvo_family_arm_v7r_vardo3_Hwi_init__I();
    for (uint32_t g = 0; g < zel_korvo_family_arm_v7r_vardo3_Hwi_numGroups; ++g) {
        vsoc_wr32(group_register(g, kEnabledClear), 0xFFFFFFFFu);
        vsoc_wr32(group_register(g, kEnabledStatusClear), 0xFFFFFFFFu);
        vsoc_wr32(group_register(g, kInterruptMap), 0);
        vsoc_wr32(group_register(g, kTypeMap), 0);
    }
    for (qel_UInt line = 0; line < zel_korvo_family_arm_v7r_vardo3_Hwi_NUM_INTERRUPTS; ++line)
        vsoc_wr32(vector_register(line), address_of(zel_korvo_family_arm_v7r_vardo3_Hwi_dispatchIRQ__I));

    uintptr_t base = reinterpret_cast<uintptr_t>(HWI_STATE.isrStackBase) & ~uintptr_t(7);
    HWI_STATE.isrStack = reinterpret_cast<qel_Ptr>(base + HWI_STATE.isrStackSize - 8);
    HWI_STATE.taskSP = static_cast<qel_UArg>(-1);

    for (qel_Int line = 0; line < zel_korvo_family_arm_v7r_vardo3_Hwi_NUM_INTERRUPTS; ++line) {
        if (HWI_STATE.dispatchTable[line]) zel_korvo_family_arm_v7r_vardo3_Hwi_postInit__I(HWI_STATE.dispatchTable[line], nullptr);
    }
    for (uint32_t g = 0; g < zel_korvo_family_arm_v7r_vardo3_Hwi_numGroups; ++g)
        vsoc_wr32(group_register(g, kEnabledSet), zel_korvo_family_arm_v7r_vardo3_Hwi_intEnable__A[g]);
    return qel_runtime_Startup_DONE;
}

// The core has no banked stack pointers here: FIQ handlers run on the stack they interrupt
// and the IRQ entry leaves IRQ mode at once. What remains is the vectored-interrupt enable and
// the two entries.
void zel_korvo_family_arm_v7r_vardo3_Hwi_init__I(void)
{
    vsoc_sysreg_write(VSOC_SCTLR, vsoc_sysreg_read(VSOC_SCTLR) | kSctlrVectoredInterrupts);
    vsoc_vector_set(VSOC_VEC_IRQ, zel_korvo_family_arm_v7r_vardo3_Hwi_dispatchIRQ__I);
    vsoc_vector_set(VSOC_VEC_FIQ, zel_korvo_family_arm_v7r_vardo3_Hwi_dispatchFIQC__I);
}

void zel_korvo_family_arm_v7r_vardo3_Hwi_startup__E(void)
{
    vsoc_fiq_enable();
    vsoc_irq_enable();
}

void zel_korvo_family_arm_v7r_vardo3_Hwi_switchFromBootStack__E(void)
{
    HWI_STATE.taskSP = 0;
}

qel_UInt zel_korvo_family_arm_v7r_vardo3_Hwi_enableInterrupt__E(qel_UInt intNum)
{
    uint32_t before = vsoc_rd32(line_register(intNum, kEnabledSet)) & line_bit(intNum);
    vsoc_wr32(line_register(intNum, kEnabledSet), line_bit(intNum));
    return before;
}

qel_UInt zel_korvo_family_arm_v7r_vardo3_Hwi_disableInterrupt__E(qel_UInt intNum)
{
    uint32_t before = vsoc_rd32(line_register(intNum, kEnabledSet)) & line_bit(intNum);
    vsoc_wr32(line_register(intNum, kEnabledClear), line_bit(intNum));
    return before;
}

void zel_korvo_family_arm_v7r_vardo3_Hwi_clearInterrupt__E(qel_UInt intNum)
{
    clear_status(intNum);
}

// The scan reads the fill below live frames, which the address sanitizer marks.
__attribute__((no_sanitize("address"))) qel_Bool
zel_korvo_family_arm_v7r_vardo3_Hwi_getStackInfo__E(zel_korvo_interfaces_IHwi_StackInfo* info,
                                                    qel_Bool computeStackDepth)
{
    info->hwiStackSize = HWI_STATE.isrStackSize;
    info->hwiStackBase = HWI_STATE.isrStackBase;
    const volatile uint8_t* base = static_cast<const volatile uint8_t*>(HWI_STATE.isrStackBase);
    bool overflow = base[0] != 0xBE;
    info->hwiStackPeak = 0;
    if (computeStackDepth && !overflow) {
        qel_UInt fill = 0;
        while (fill < HWI_STATE.isrStackSize && base[fill] == 0xBE) ++fill;
        info->hwiStackPeak = HWI_STATE.isrStackSize - fill;
    }
    return overflow ? qel_TRUE : qel_FALSE;
}

// IRQ entry. The core has masked IRQs and entered IRQ mode; the entry moves to System mode so
// that it runs on the interrupted code's stack, as the chip's entry stores its frame there.
// System mode has every mode bit set, so the move is setting the mode field's bits; it leaves
// the masks alone, so it is no safe point.
static_assert(VSOC_MODE_SYS == VSOC_CPSR_MODE_MASK);
void zel_korvo_family_arm_v7r_vardo3_Hwi_dispatchIRQ__I(void)
{
    vsoc_cpsr_mask(VSOC_MODE_SYS);
    qel_UArg irp = reinterpret_cast<qel_UArg>(__builtin_return_address(0));
    qel_UInt taskKey = zel_korvo_knl_Task_disable__E();
    zel_korvo_family_xxx_Hwi_switchAndRunDispatchC(irp, zel_korvo_family_arm_v7r_vardo3_Hwi_dispatchIRQC__I);
    zel_korvo_knl_Task_restoreHwi__E(taskKey);
}

void zel_korvo_family_arm_v7r_vardo3_Hwi_dispatchIRQC__I(qel_UArg irp)
{
    qel_UInt intNum;
    HwiObject* hwi = take_active_line(kActiveIrq, kIrqVecAddress, &intNum);
    if (!hwi) return;

    qel_UInt swiKey = zel_korvo_knl_Swi_disable__E();
    zel_korvo_Korvo_ThreadType type = zel_korvo_Korvo_setThreadType__E(zel_korvo_Korvo_ThreadType_Hwi);
    hwi->irp = irp;
    call_begin_hooks(hwi);
    clear_pulse_before_handler(hwi, intNum);
    vsoc_irq_enable();
    hwi->fxn(hwi->arg);
    vsoc_irq_disable();
    clear_level_after_handler(hwi, intNum);
    vsoc_wr32(kIrqVecAddress, intNum);
    call_end_hooks(hwi);
    zel_korvo_knl_Swi_restoreHwi__E(swiKey);
    zel_korvo_Korvo_setThreadType__E(type);
}

// FIQ entry: the core has masked FIQs and IRQs. Handlers must not call kernel services.
void zel_korvo_family_arm_v7r_vardo3_Hwi_dispatchFIQC__I(void)
{
    (void)vsoc_rd32(kFiqVecAddress);
    qel_UInt intNum;
    HwiObject* hwi = take_active_line(kActiveFiq, kFiqVecAddress, &intNum);
    if (!hwi) return;
    clear_pulse_before_handler(hwi, intNum);
    hwi->fxn(hwi->arg);
    clear_level_after_handler(hwi, intNum);
    vsoc_wr32(kFiqVecAddress, intNum);
}
