// Core identity: the program stops at start-up when it runs on another core of its cluster
// than the one it was built for.
#pragma once

#include "qel/runtime/Types.h"

enum : qel_runtime_Types_ModuleId { zel_korvo_family_arm_v7r_vardo3_Core_Module__id = 0x803F };
enum : uint32_t { zel_korvo_family_arm_v7r_vardo3_Core_E_mismatchedIds = 0x13EE0000 };

extern "C" {
extern const qel_UInt zel_korvo_family_arm_v7r_vardo3_Core_id__C;
qel_UInt zel_korvo_family_arm_v7r_vardo3_Core_getId__E(void);
qel_Int zel_korvo_family_arm_v7r_vardo3_Core_Module_startup__E(qel_Int state);
}

#define zel_korvo_hal_Core_CoreProxy_getId__E zel_korvo_family_arm_v7r_vardo3_Core_getId__E
