// Portable cache operations: the same functions as the core's cache module.
#pragma once

#include "korvo/family/arm/v7r/Cache.h"

#define zel_korvo_hal_Cache_inv__E zel_korvo_family_arm_v7r_Cache_inv__E
#define zel_korvo_hal_Cache_wb__E zel_korvo_family_arm_v7r_Cache_wb__E
#define zel_korvo_hal_Cache_wbInv__E zel_korvo_family_arm_v7r_Cache_wbInv__E
#define zel_korvo_hal_Cache_wait__E zel_korvo_family_arm_v7r_Cache_wait__E
