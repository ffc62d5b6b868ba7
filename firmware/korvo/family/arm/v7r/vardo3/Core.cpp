// Core identity check.
#include "korvo/family/arm/v7r/vardo3/Core.h"

#include "qel/runtime/Error.h"
#include "vsoc/Cpu.h"

// Takes the core number from the low eight bits of MPIDR, so 0x80000001 reads as core 1, and at
// start-up raises E_mismatchedIds with both numbers when it differs from the constant 0 below.
const qel_UInt zel_korvo_family_arm_v7r_vardo3_Core_id__C = 0;

qel_UInt zel_korvo_family_arm_v7r_vardo3_Core_getId__E(void)
{
    return vsoc_sysreg_read(VSOC_MPIDR) & 0xFF;
}

qel_Int zel_korvo_family_arm_v7r_vardo3_Core_Module_startup__E(qel_Int)
{
    uint8_t hardwareId = static_cast<uint8_t>(vsoc_sysreg_read(VSOC_MPIDR) & 0xFF);
    if (hardwareId != zel_korvo_family_arm_v7r_vardo3_Core_id__C)
        QEL_RAISE(nullptr, zel_korvo_family_arm_v7r_vardo3_Core_Module__id,
                  zel_korvo_family_arm_v7r_vardo3_Core_E_mismatchedIds, zel_korvo_family_arm_v7r_vardo3_Core_id__C,
                  hardwareId);
    return -1;
}
