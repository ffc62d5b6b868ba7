// Portable interrupt facade over the core's interrupt module.
#include "korvo/hal/Hwi.h"

#include "qel/runtime/Core.h"

// Forwards portable interrupt objects to the family's interrupt module. Create lets the object
// manager allocate the facade object and merge the parameters, then Instance_init creates the
// family object and keeps it in `pi`. Its status tells Instance_finalize whether there is a family
// object to delete. The module also ties its start-up to the family's and fills the unused part of
// the interrupt stack.
static qel_runtime_Types_Link halHwiInstances = {&halHwiInstances, &halHwiInstances};

static const zel_korvo_hal_Hwi_Params kDefaultParams = {
    sizeof(zel_korvo_hal_Hwi_Params),
    &kDefaultParams,
    nullptr,
    const_cast<qel_runtime_IInstance_Params*>(&kDefaultParams.__iprms),
    zel_korvo_interfaces_IHwi_MaskingOption_SELF,
    0,
    qel_TRUE,   // enableInt
    -1,
    -1,   // priority: the family's default
    {sizeof(qel_runtime_IInstance_Params), nullptr},
};

// Interrupt objects have no function table: the object manager stores NULL.
static const qel_runtime_Core_ObjDesc kHalHwiDesc =
    QEL_RUNTIME_CORE_OBJ_DESC(zel_korvo_hal_Hwi_Object, nullptr, &halHwiInstances, &kDefaultParams);

// Adapts the typed finalizer, which needs the init status, to the object manager's function type.
static constexpr qel_runtime_Core_FinalizeFxn kFinalize =
    qel_runtime_Core_finalizeWithStatus<zel_korvo_hal_Hwi_Object, zel_korvo_hal_Hwi_Instance_finalize__E>;

void zel_korvo_hal_Hwi_Params__init__S(zel_korvo_hal_Hwi_Params* params, const void* src, size_t size, size_t instSize)
{
    qel_runtime_Core_initParams(params, src, &kDefaultParams, size, instSize);
}

zel_korvo_hal_Hwi_Handle zel_korvo_hal_Hwi_create(qel_Int intNum, zel_korvo_interfaces_IHwi_FuncPtr fxn,
                                                  const zel_korvo_hal_Hwi_Params* params, qel_runtime_Error_Block* eb)
{
    return qel_runtime_Core_create<zel_korvo_hal_Hwi_Object>(
        &kHalHwiDesc, kFinalize, params, eb, [&](zel_korvo_hal_Hwi_Object* hwi, const zel_korvo_hal_Hwi_Params* merged) {
            return zel_korvo_hal_Hwi_Instance_init__E(hwi, intNum, fxn, merged, eb);
        });
}

void zel_korvo_hal_Hwi_delete(zel_korvo_hal_Hwi_Handle* handle)
{
    // A handle from a successful create always has its family object, so CREATED is passed to have
    // that deleted too.
    qel_runtime_Core_delete(&kHalHwiDesc, kFinalize, handle, zel_korvo_hal_Hwi_CREATED);
}

// The family object is an IRQ on a level line, created from the family's object heap.
qel_Int zel_korvo_hal_Hwi_Instance_init__E(zel_korvo_hal_Hwi_Object* hwi, qel_Int intNum,
                                           zel_korvo_interfaces_IHwi_FuncPtr fxn, const zel_korvo_hal_Hwi_Params* params,
                                           qel_runtime_Error_Block* eb)
{
    // Starts from the family's defaults and overwrites five settings; the remaining fields keep
    // their default values.
    zel_korvo_family_arm_v7r_vardo3_Hwi_Params family;
    zel_korvo_family_arm_v7r_vardo3_Hwi_Params__init__S(&family);
    family.maskSetting = params->maskSetting;
    family.arg = params->arg;
    family.enableInt = params->enableInt;
    family.eventId = params->eventId;
    family.priority = params->priority;
    hwi->pi = zel_korvo_family_arm_v7r_vardo3_Hwi_create(intNum, fxn, &family, eb);
    return hwi->pi ? zel_korvo_hal_Hwi_CREATED : zel_korvo_hal_Hwi_NO_FAMILY_OBJECT;
}

void zel_korvo_hal_Hwi_Instance_finalize__E(zel_korvo_hal_Hwi_Object* hwi, qel_Int status)
{
    // With any other status `pi` is null, so there is nothing to delete.
    if (status != zel_korvo_hal_Hwi_CREATED) return;
    zel_korvo_family_arm_v7r_vardo3_Hwi_delete(&hwi->pi);
}

qel_Int zel_korvo_hal_Hwi_Module_startup__E(qel_Int)
{
    // Gives -1 until the family module reports its start-up done, then 0.
    return zel_korvo_family_arm_v7r_vardo3_Hwi_Module__startupDone__S() ? -1 : 0;
}

// Runs on the boot stack before the module start-ups; the stack below the caller is free.
__attribute__((no_sanitize("address"))) void zel_korvo_hal_Hwi_initStack(void)
{
    zel_korvo_interfaces_IHwi_StackInfo info;
    zel_korvo_family_arm_v7r_vardo3_Hwi_getStackInfo__E(&info, qel_FALSE);
    uintptr_t sp;
    // The fill stops below the current stack pointer, because the frames in use, this one
    // included, lie at and above it.
    asm volatile("movl %%esp, %0" : "=r"(sp));
    // The volatile pointer keeps the compiler from dropping these stores or replacing the loop
    // with a memset call, whose own frame would lie in the area being filled. Nothing is written
    // if the base is not below the stack pointer.
    for (auto* p = static_cast<volatile uint8_t*>(info.hwiStackBase); reinterpret_cast<uintptr_t>(p) < sp; ++p)
        *p = 0xBE;
}
