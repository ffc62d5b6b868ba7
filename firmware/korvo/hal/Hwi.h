// Portable interrupt facade: an object holding the family interrupt object it made, always an
// IRQ on a level line, and the family's line and start-up operations under portable names.
#pragma once

#include "korvo/family/arm/v7r/vardo3/Hwi.h"

struct zel_korvo_hal_Hwi_Object {
    zel_korvo_family_arm_v7r_vardo3_Hwi_Handle pi;
};
typedef zel_korvo_hal_Hwi_Object* zel_korvo_hal_Hwi_Handle;

struct zel_korvo_hal_Hwi_Params {
    zel_korvo_interfaces_IHwi_MaskingOption maskSetting;
    qel_UArg arg;
    qel_Bool enableInt;
    qel_Int eventId;
    qel_Int priority;
};

// Caller storage for a constructed portable object, with room for the family object it makes.
struct zel_korvo_hal_Hwi_Struct {
    zel_korvo_hal_Hwi_Object obj;
    zel_korvo_family_arm_v7r_vardo3_Hwi_Struct family;
    qel_CString name;
};

extern "C" {
void zel_korvo_hal_Hwi_Params__init__S(zel_korvo_hal_Hwi_Params* params);
qel_Int zel_korvo_hal_Hwi_Instance_init__E(zel_korvo_hal_Hwi_Object* hwi,
                                           zel_korvo_family_arm_v7r_vardo3_Hwi_Struct* familyStorage, qel_Int intNum,
                                           zel_korvo_interfaces_IHwi_FuncPtr fxn, const zel_korvo_hal_Hwi_Params* params,
                                           qel_runtime_Error_Block* eb);
void zel_korvo_hal_Hwi_Instance_finalize__E(zel_korvo_hal_Hwi_Object* hwi, qel_Int status);
zel_korvo_hal_Hwi_Handle zel_korvo_hal_Hwi_construct(zel_korvo_hal_Hwi_Struct* storage, qel_Int intNum,
                                                     zel_korvo_interfaces_IHwi_FuncPtr fxn,
                                                     const zel_korvo_hal_Hwi_Params* params, qel_runtime_Error_Block* eb);
void zel_korvo_hal_Hwi_destruct(zel_korvo_hal_Hwi_Struct* storage);
qel_Int zel_korvo_hal_Hwi_Module_startup__E(qel_Int state);
// Fills the free part of the interrupt stack (the boot stack, below the caller) with 0xBE.
void zel_korvo_hal_Hwi_initStack(void);

// Whether the family interrupt module has finished its start-up (generated with the tables).
qel_Bool zel_korvo_family_arm_v7r_vardo3_Hwi_Module__startupDone__S(void);
}

#define zel_korvo_hal_Hwi_enableInterrupt__E zel_korvo_family_arm_v7r_vardo3_Hwi_enableInterrupt__E
#define zel_korvo_hal_Hwi_disableInterrupt__E zel_korvo_family_arm_v7r_vardo3_Hwi_disableInterrupt__E
#define zel_korvo_hal_Hwi_clearInterrupt__E zel_korvo_family_arm_v7r_vardo3_Hwi_clearInterrupt__E
#define zel_korvo_hal_Hwi_getStackInfo__E zel_korvo_family_arm_v7r_vardo3_Hwi_getStackInfo__E
#define zel_korvo_hal_Hwi_startup__E zel_korvo_family_arm_v7r_vardo3_Hwi_startup__E
#define zel_korvo_hal_Hwi_switchFromBootStack__E zel_korvo_family_arm_v7r_vardo3_Hwi_switchFromBootStack__E
