// Level-1 program and data caches: switched off and on again in a defined state at reset,
// and range operations with which drivers keep DMA buffers and shared memory coherent.
// The range operations take no lock and may be called from any thread, interrupts included.
#pragma once

#include "qel/runtime/Types.h"

// Cache type, a bit set.
enum zel_korvo_interfaces_ICache_Type : qel_UInt {
    zel_korvo_interfaces_ICache_Type_L1P = 1,
    zel_korvo_interfaces_ICache_Type_L1D = 2,
    zel_korvo_interfaces_ICache_Type_L1 = 3,
    zel_korvo_interfaces_ICache_Type_L2P = 4,
    zel_korvo_interfaces_ICache_Type_L2D = 8,
    zel_korvo_interfaces_ICache_Type_L2 = 12,
    zel_korvo_interfaces_ICache_Type_ALLP = 5,
    zel_korvo_interfaces_ICache_Type_ALLD = 10,
    zel_korvo_interfaces_ICache_Type_ALL = 32767,
};

struct zel_korvo_family_arm_v7r_Cache_Module_State {
    qel_UInt l1dCacheLineSize;
    qel_UInt l1pCacheLineSize;
    qel_UInt l1dInfo;
    qel_UInt l1pInfo;
};

extern "C" {
extern zel_korvo_family_arm_v7r_Cache_Module_State zel_korvo_family_arm_v7r_Cache_Module__state__V;

void zel_korvo_family_arm_v7r_Cache_inv__E(qel_Ptr blockPtr, qel_UInt byteCnt, qel_UInt type, qel_Bool wait);
void zel_korvo_family_arm_v7r_Cache_wb__E(qel_Ptr blockPtr, qel_UInt byteCnt, qel_UInt type, qel_Bool wait);
void zel_korvo_family_arm_v7r_Cache_wbInv__E(qel_Ptr blockPtr, qel_UInt byteCnt, qel_UInt type, qel_Bool wait);
void zel_korvo_family_arm_v7r_Cache_wait__E(void);
qel_UInt zel_korvo_family_arm_v7r_Cache_getEnabled__E(void);

void zel_korvo_family_arm_v7r_Cache_startup__I(void);
void zel_korvo_family_arm_v7r_Cache_initModuleState__I(void);
void zel_korvo_family_arm_v7r_Cache_wbInvAllI__I(void);
void zel_korvo_family_arm_v7r_Cache_disableL1d__I(void);
void zel_korvo_family_arm_v7r_Cache_disableL1p__I(void);
void zel_korvo_family_arm_v7r_Cache_enableL1d__I(void);
void zel_korvo_family_arm_v7r_Cache_enableL1p__I(void);
void zel_korvo_family_arm_v7r_Cache_configForceWrThru__I(qel_Bool enable);
}
