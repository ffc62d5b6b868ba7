// Portable interrupt facade over the core's interrupt module.
#include "korvo/hal/Hwi.h"

void zel_korvo_hal_Hwi_Params__init__S(zel_korvo_hal_Hwi_Params* params)
{
    *params = zel_korvo_hal_Hwi_Params{zel_korvo_interfaces_IHwi_MaskingOption_SELF, 0, qel_TRUE, -1, -1};
}

// Until objects are allocated, the family object is constructed into storage the caller gives.
qel_Int zel_korvo_hal_Hwi_Instance_init__E(zel_korvo_hal_Hwi_Object* hwi,
                                           zel_korvo_family_arm_v7r_vardo3_Hwi_Struct* familyStorage, qel_Int intNum,
                                           zel_korvo_interfaces_IHwi_FuncPtr fxn, const zel_korvo_hal_Hwi_Params* params,
                                           qel_runtime_Error_Block* eb)
{
    zel_korvo_family_arm_v7r_vardo3_Hwi_Params family;
    zel_korvo_family_arm_v7r_vardo3_Hwi_Params__init__S(&family);
    family.maskSetting = params->maskSetting;
    family.arg = params->arg;
    family.enableInt = params->enableInt;
    family.eventId = params->eventId;
    family.priority = params->priority;
    hwi->pi = zel_korvo_family_arm_v7r_vardo3_Hwi_construct(familyStorage, intNum, fxn, &family, eb);
    return hwi->pi ? 0 : 1;
}

void zel_korvo_hal_Hwi_Instance_finalize__E(zel_korvo_hal_Hwi_Object* hwi, qel_Int status)
{
    if (status != 0) return;
    zel_korvo_family_arm_v7r_vardo3_Hwi_Instance_finalize__E(hwi->pi, 0);
}

zel_korvo_hal_Hwi_Handle zel_korvo_hal_Hwi_construct(zel_korvo_hal_Hwi_Struct* storage, qel_Int intNum,
                                                     zel_korvo_interfaces_IHwi_FuncPtr fxn,
                                                     const zel_korvo_hal_Hwi_Params* params, qel_runtime_Error_Block* eb)
{
    zel_korvo_hal_Hwi_Params defaults;
    if (!params) {
        zel_korvo_hal_Hwi_Params__init__S(&defaults);
        params = &defaults;
    }
    if (zel_korvo_hal_Hwi_Instance_init__E(&storage->obj, &storage->family, intNum, fxn, params, eb) != 0)
        return nullptr;
    return &storage->obj;
}

void zel_korvo_hal_Hwi_destruct(zel_korvo_hal_Hwi_Struct* storage)
{
    zel_korvo_hal_Hwi_Instance_finalize__E(&storage->obj, 0);
}

qel_Int zel_korvo_hal_Hwi_Module_startup__E(qel_Int)
{
    return zel_korvo_family_arm_v7r_vardo3_Hwi_Module__startupDone__S() ? -1 : 0;
}

// Runs on the boot stack before the module start-ups; the stack below the caller is free.
__attribute__((no_sanitize("address"))) void zel_korvo_hal_Hwi_initStack(void)
{
    zel_korvo_interfaces_IHwi_StackInfo info;
    zel_korvo_family_arm_v7r_vardo3_Hwi_getStackInfo__E(&info, qel_FALSE);
    uintptr_t sp;
    asm volatile("movl %%esp, %0" : "=r"(sp));
    for (auto* p = static_cast<volatile uint8_t*>(info.hwiStackBase); reinterpret_cast<uintptr_t>(p) < sp; ++p)
        *p = 0xBE;
}
