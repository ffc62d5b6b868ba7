// Portable interrupt facade: an object holding the family interrupt object it created, always
// an IRQ on a level line, and the family's line and start-up operations under portable names.
#pragma once

#include "korvo/family/arm/v7r/vardo3/Hwi.h"

struct zel_korvo_hal_Hwi_Object {
    zel_korvo_family_arm_v7r_vardo3_Hwi_Handle pi;
};
typedef zel_korvo_hal_Hwi_Object* zel_korvo_hal_Hwi_Handle;

// Creation parameters. Fill with zel_korvo_hal_Hwi_Params__init__S first.
struct zel_korvo_hal_Hwi_Params {
    size_t __size;
    const void* __self;
    const void* __fxns;
    qel_runtime_IInstance_Params* instance;
    zel_korvo_interfaces_IHwi_MaskingOption maskSetting;
    qel_UArg arg;
    qel_Bool enableInt;
    qel_Int eventId;
    qel_Int priority;
    qel_runtime_IInstance_Params __iprms;
};

// Creation statuses of Instance_init.
enum : qel_Int {
    zel_korvo_hal_Hwi_CREATED = 0,
    zel_korvo_hal_Hwi_NO_FAMILY_OBJECT = 1,
};

extern "C" {
void zel_korvo_hal_Hwi_Params__init__S(zel_korvo_hal_Hwi_Params* params, const void* src = nullptr,
                                       size_t size = sizeof(zel_korvo_hal_Hwi_Params),
                                       size_t instSize = sizeof(qel_runtime_IInstance_Params));
qel_Int zel_korvo_hal_Hwi_Instance_init__E(zel_korvo_hal_Hwi_Object* hwi, qel_Int intNum,
                                           zel_korvo_interfaces_IHwi_FuncPtr fxn, const zel_korvo_hal_Hwi_Params* params,
                                           qel_runtime_Error_Block* eb);
void zel_korvo_hal_Hwi_Instance_finalize__E(zel_korvo_hal_Hwi_Object* hwi, qel_Int status);
// NULL when the family object cannot be made (the error is in eb).
zel_korvo_hal_Hwi_Handle zel_korvo_hal_Hwi_create(qel_Int intNum, zel_korvo_interfaces_IHwi_FuncPtr fxn,
                                                  const zel_korvo_hal_Hwi_Params* params, qel_runtime_Error_Block* eb);
void zel_korvo_hal_Hwi_delete(zel_korvo_hal_Hwi_Handle* handle);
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
