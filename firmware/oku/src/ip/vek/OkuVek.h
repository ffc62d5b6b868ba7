// Direct-return unit register layer: the per-channel output event of an external channel.
// Channel blocks are numbered from the unit's first channel; 0 to 63 are accepted.
#pragma once

#include <stdint.h>

enum : uint32_t {
    OKU_VEK_MAX_CH = 64,
    OKU_VEK_CHNRT_BASE = 0x40000,
    OKU_VEK_CHNRT_STRIDE = 0x100,
    OKU_VEK_CHNRT_CHOES0 = 0x20,
};

extern "C" {
// Writes CHOES0 of channel chId (pRegs: the unit's register map, a bus address) with the low
// 16 bits of evtNum, the global event the channel signals. -1 for chId above 63.
int32_t OKU_vekChSetEvent(uintptr_t pRegs, uint32_t chId, uint64_t evtNum);
}
