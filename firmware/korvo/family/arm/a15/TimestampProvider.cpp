// Time stamps from the cycle counter (get32 is inline in the header): start-up, frequency, overflow.
#include "korvo/family/arm/a15/TimestampProvider.h"

#include "korvo/Korvo.h"
#include "vsoc/Cpu.h"

namespace {
constexpr uint32_t kPmcrEnable = 1u << 0, kPmcrCycleReset = 1u << 2;
constexpr uint32_t kCycleCounter = 1u << 31;
}  // namespace

zel_korvo_family_arm_a15_TimestampProvider_Module_State zel_korvo_family_arm_a15_TimestampProvider_Module__state__V = {0};

void zel_korvo_family_arm_a15_TimestampProvider_getFreq__E(qel_runtime_Types_FreqHz* freq)
{
    *freq = zel_korvo_Korvo_Module__state__V.cpuFreq;
}

qel_Int zel_korvo_family_arm_a15_TimestampProvider_Module_startup__E(qel_Int)
{
    // The counter is cleared while disabled and enabled by the next write. It also needs its own
    // enable, bit 31 of PMCNTENSET, before it counts.
    vsoc_sysreg_write(VSOC_PMCR, kPmcrCycleReset);
    vsoc_sysreg_write(VSOC_PMCR, kPmcrEnable);
    vsoc_sysreg_write(VSOC_PMCNTENSET, kCycleCounter);
    (void)zel_korvo_family_arm_a15_TimestampProvider_getOverflowCCNT__I();   // no stale overflow
    return -1;
}

uint32_t zel_korvo_family_arm_a15_TimestampProvider_getOverflowCCNT__I(void)
{
    // Writing a 1 to PMOVSR clears that flag, so writing back the masked value clears the cycle
    // counter's overflow alone, and nothing if it was not set.
    uint32_t flag = vsoc_sysreg_read(VSOC_PMOVSR) & kCycleCounter;
    vsoc_sysreg_write(VSOC_PMOVSR, flag);
    return flag;
}

void zel_korvo_family_arm_a15_TimestampProvider_autoRefreshFxn__I(qel_UArg)
{
    // Masking IRQs makes clearing the flag and raising upper32Bits one step, so no interrupt
    // handler sees the flag gone but the wrap not yet counted.
    uint32_t key = vsoc_irq_disable();
    if (zel_korvo_family_arm_a15_TimestampProvider_getOverflowCCNT__I())
        ++zel_korvo_family_arm_a15_TimestampProvider_Module__state__V.upper32Bits;
    vsoc_irq_restore(key);
}
