// Memory protection unit control.
//
// Switching the MPU changes how memory is cached, so the caches are taken out around the
// switch (with IRQs masked) and put back as they were: on enable the program cache goes off,
// on disable both go off, the data cache written back first.
#include "korvo/family/arm/MPU.h"

#include "korvo/family/arm/v7r/Cache.h"
#include "vsoc/Cpu.h"

namespace {
constexpr qel_UInt kSctlrMpu = 1u << 0;
constexpr qel_UInt kSctlrDCache = 1u << 2;
constexpr qel_UInt kSctlrICache = 1u << 12;
constexpr qel_UInt kSctlrBackground = 1u << 17;
constexpr bool kEnableMpu = true;
constexpr bool kEnableBackgroundRegion = true;

qel_UInt sctlr()
{
    return vsoc_sysreg_read(VSOC_SCTLR);
}

void set_sctlr_bits(qel_UInt bits, bool on)
{
    qel_UInt v = sctlr();
    vsoc_sysreg_write(VSOC_SCTLR, on ? (v | bits) : (v & ~bits));
}

void switch_mpu(bool on)
{
    vsoc_dsb();
    set_sctlr_bits(kSctlrMpu, on);
    vsoc_isb();
}

// Turns back on the caches of `before` that are off now, data cache first.
void restore_caches(qel_UInt before)
{
    if ((before & kSctlrDCache) && !(sctlr() & kSctlrDCache)) zel_korvo_family_arm_v7r_Cache_enableL1d__I();
    if ((before & kSctlrICache) && !(sctlr() & kSctlrICache)) zel_korvo_family_arm_v7r_Cache_enableL1p__I();
}
}  // namespace

void zel_korvo_family_arm_MPU_enable__E(void)
{
    if (sctlr() & kSctlrMpu) return;
    qel_UInt key = vsoc_irq_disable();
    qel_UInt before = sctlr();
    if (before & kSctlrICache) zel_korvo_family_arm_v7r_Cache_disableL1p__I();
    switch_mpu(true);
    restore_caches(before);
    vsoc_dsb();
    vsoc_isb();
    vsoc_irq_restore(key);
}

void zel_korvo_family_arm_MPU_disable__E(void)
{
    if (!(sctlr() & kSctlrMpu)) return;
    qel_UInt key = vsoc_irq_disable();
    qel_UInt before = sctlr();
    if (before & kSctlrDCache) zel_korvo_family_arm_v7r_Cache_disableL1d__I();
    if (before & kSctlrICache) zel_korvo_family_arm_v7r_Cache_disableL1p__I();
    vsoc_dsb();
    switch_mpu(false);
    restore_caches(before);
    vsoc_irq_restore(key);
}

void zel_korvo_family_arm_MPU_startup__E(void)
{
    if (sctlr() & kSctlrMpu) zel_korvo_family_arm_MPU_disable__E();
    set_sctlr_bits(kSctlrBackground, false);
    for (qel_UInt i = 0; i < zel_korvo_family_arm_MPU_numRegions; ++i) {
        const zel_korvo_family_arm_MPU_RegionEntry& r = zel_korvo_family_arm_MPU_regionEntry__A[i];
        vsoc_sysreg_write(VSOC_RGNR, i);
        vsoc_sysreg_write(VSOC_DRBAR, r.baseAddress);
        vsoc_sysreg_write(VSOC_DRSR, r.sizeAndEnable);
        vsoc_sysreg_write(VSOC_DRACR, r.regionAttrs);
    }
    if (kEnableBackgroundRegion) set_sctlr_bits(kSctlrBackground, true);
    if (kEnableMpu) zel_korvo_family_arm_MPU_enable__E();
}
