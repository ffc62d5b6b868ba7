// Time stamps: the performance monitor's free-running 32-bit cycle counter at the CPU clock
// (1 GHz). A static clock counts its overflows every 4026 ticks, less than the 4295 ms in
// which the counter wraps, so upper32Bits and the counter form a 64-bit cycle count.
#pragma once

#include "qel/runtime/Types.h"
#include "vsoc/Cpu.h"

struct zel_korvo_family_arm_a15_TimestampProvider_Module_State {
    uint32_t upper32Bits;
};

extern "C" {
extern zel_korvo_family_arm_a15_TimestampProvider_Module_State zel_korvo_family_arm_a15_TimestampProvider_Module__state__V;

// One read of the cycle counter, callable from any context (inline: the load monitor stamps
// every switch and every interrupt with it).
inline uint32_t zel_korvo_family_arm_a15_TimestampProvider_get32__E(void)
{
    return vsoc_sysreg_read(VSOC_PMCCNTR);
}
void zel_korvo_family_arm_a15_TimestampProvider_getFreq__E(qel_runtime_Types_FreqHz* freq);
qel_Int zel_korvo_family_arm_a15_TimestampProvider_Module_startup__E(qel_Int state);
void zel_korvo_family_arm_a15_TimestampProvider_autoRefreshFxn__I(qel_UArg arg);
uint32_t zel_korvo_family_arm_a15_TimestampProvider_getOverflowCCNT__I(void);

// Whether the module has finished its start-up (generated with the tables).
qel_Bool zel_korvo_family_arm_a15_TimestampProvider_Module__startupDone__S(void);
}

#define qel_runtime_Timestamp_get32__E zel_korvo_family_arm_a15_TimestampProvider_get32__E
#define qel_runtime_Timestamp_getFreq__E zel_korvo_family_arm_a15_TimestampProvider_getFreq__E
#define zel_korvo_Korvo_getCpuFreq__E zel_korvo_family_arm_a15_TimestampProvider_getFreq__E
