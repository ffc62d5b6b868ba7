// Direct-return unit register layer: the per-channel blocks of the unit behind an external
// transfer-controller instance. A channel n (0..63) has a non-real-time block (configuration,
// the output event it signals) and a real-time block (enable and teardown). The unit is
// named by its base address; no locks, each operation one access or one read-modify-write.
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

enum : uint32_t {
    OKU_VEK_NUM_CH = 64,
    OKU_VEK_CH_BLOCK_BYTES = 0x100,
    // Non-real-time block of channel n at OKU_VEK_CHNRT_BASE + 256 * n (64-bit registers).
    OKU_VEK_CHNRT_BASE = 0x40000,
    OKU_VEK_CHNRT_CFG = 0x00,
    OKU_VEK_CHNRT_CHOES0 = 0x20,
    OKU_VEK_CHNRT_CHST_SCHED = 0x60,
    // Real-time block of channel n at OKU_VEK_CHRT_BASE + 256 * n (64-bit registers).
    OKU_VEK_CHRT_BASE = 0x60000,
    OKU_VEK_CHRT_CTL = 0x00,
    OKU_VEK_CHRT_SWTRIG = 0x08,
    OKU_VEK_CHRT_STATUS_DET = 0x10,
};
inline constexpr OKU_Field OKU_VEK_CHRT_CTL_ENABLE = OKU_field(31, 31);   // reads 0 once a teardown completed
inline constexpr OKU_Field OKU_VEK_CHRT_CTL_TEARDOWN = OKU_field(30, 30);
inline constexpr OKU_Field64 OKU_VEK_CHOES0_EVT = OKU_field64(15, 0);

extern "C" {
// The unit's blocks of channel chId (bus addresses).
uintptr_t OKU_vekChNrtRegs(uintptr_t pRegs, uint32_t chId);
uintptr_t OKU_vekChRtRegs(uintptr_t pRegs, uint32_t chId);
// Each refuses a channel above 63 with -1 and no access.
int32_t OKU_vekChEnable(uintptr_t pRegs, uint32_t chId);
int32_t OKU_vekChTeardown(uintptr_t pRegs, uint32_t chId);
// True when the enable bit reads 0; false for a channel above 63.
bool OKU_vekChIsTeardownComplete(uintptr_t pRegs, uint32_t chId);
// The channel's output event: the low 16 bits of evtNum.
int32_t OKU_vekChSetEvent(uintptr_t pRegs, uint32_t chId, uint64_t evtNum);
}
