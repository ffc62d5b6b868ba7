// Core operations of the real-time core, on the virtual SoC's processor primitives: each
// system-register access, maintenance operation and barrier stands for its instruction.
#include "oku/src/arch/r5/OkuArmR5.h"

#include "vsoc/Cpu.h"

namespace {

// Bits of `field` too wide for the mask are dropped, so a neighbouring field is never disturbed.
uint32_t withField(uint32_t value, OKU_Field f, uint32_t field)
{
    return (value & ~f.mask) | OKU_fieldMake(field, f);
}

// Reduces any nonzero enable to 1. Without it an enable of 2 would lose its only set bit under a
// one-bit mask and switch the feature off.
uint32_t onOff(uint32_t enable) { return enable != 0 ? 1u : 0u; }

// Builds the operand of a set/way operation, way in bits 31..30 and set in bits 13..5. Set 3, way
// 2 gives 0x80000000 | 0x60 = 0x80000060; set 512 wraps to set 0.
uint32_t setWay(uint32_t set, uint32_t way)
{
    return OKU_fieldMake(way, OKU_ARMR5_SETWAY_WAY) | OKU_fieldMake(set, OKU_ARMR5_SETWAY_SET);
}

void setOrClear(vsoc_sysreg reg, OKU_Field f, uint32_t enable)
{
    vsoc_sysreg_write(reg, withField(vsoc_sysreg_read(reg), f, onOff(enable)));
}

// CPSR bit cleared to enable, set to disable.
void cpsrMaskBit(uint32_t bit, uint32_t enable)
{
    uint32_t cpsr = vsoc_cpsr_read();
    // Only `bit` changes from the value just read, so masking IRQ leaves the FIQ mask as it was,
    // and the reverse.
    vsoc_cpsr_write_c(enable != 0 ? cpsr & ~bit : cpsr | bit);
}

// The first barrier orders earlier memory accesses before the maintenance operation; the last one
// holds the core until that operation has completed.
void barrieredLineOp(vsoc_cacheop op, uint32_t operand)
{
    vsoc_dmb();
    vsoc_cache_op(op, operand);
    vsoc_dsb();
}

}  // namespace

void OKU_armR5Dsb(void) { vsoc_dsb(); }

void OKU_armR5FpuEnable(uint32_t enable)
{
    // Each coprocessor has a two-bit access field, so 0xF grants full access to both and 0 denies
    // both.
    vsoc_sysreg_write(VSOC_CPACR, withField(vsoc_sysreg_read(VSOC_CPACR), OKU_ARMR5_CPACR_CP10_CP11,
                                            enable != 0 ? 0xFu : 0u));
    // Makes the new access rights apply to the very next instruction, which may be a
    // floating-point one.
    vsoc_isb();
}

void OKU_armR5IntrEnableFiq(uint32_t enable) { cpsrMaskBit(VSOC_CPSR_F, enable); }

void OKU_armR5IntrEnableIrq(uint32_t enable) { cpsrMaskBit(VSOC_CPSR_I, enable); }

void OKU_armR5IntrEnableVic(uint32_t enable)
{
    uint32_t sctlr = withField(vsoc_sysreg_read(VSOC_SCTLR), OKU_ARMR5_SCTLR_VE, onOff(enable));
    vsoc_dsb();
    vsoc_sysreg_write(VSOC_SCTLR, sctlr);
}

void OKU_armR5CacheEnableICache(uint32_t enable)
{
    uint32_t sctlr = vsoc_sysreg_read(VSOC_SCTLR);
    // Lines left from before the cache was last off may be stale, so they go before fetches can
    // hit them. Switching off needs no invalidate.
    if (enable != 0)
        vsoc_cache_op(VSOC_ICIALLU, 0);
    sctlr = withField(sctlr, OKU_ARMR5_SCTLR_ICACHE, onOff(enable));
    // The invalidate must complete before the enable bit is written.
    vsoc_dsb();
    vsoc_sysreg_write(VSOC_SCTLR, sctlr);
    // Discards instructions already fetched under the old setting.
    vsoc_isb();
}

void OKU_armR5CacheEnableDCache(uint32_t enable)
{
    uint32_t sctlr = withField(vsoc_sysreg_read(VSOC_SCTLR), OKU_ARMR5_SCTLR_DCACHE, onOff(enable));
    if (enable != 0) {
        vsoc_dsb();
        vsoc_cache_op(VSOC_DCIALL, 0);
    }
    vsoc_dsb();
    vsoc_sysreg_write(VSOC_SCTLR, sctlr);
}

void OKU_armR5CacheEnableAllCache(uint32_t enable)
{
    OKU_armR5CacheEnableICache(enable);
    OKU_armR5CacheEnableDCache(enable);
}

uint32_t OKU_armR5CacheGetIcacheLineSize(void)
{
    vsoc_dmb();
    // The register field holds the base-two logarithm of the word count: a field of 3 gives 8
    // words, or 32 bytes.
    return 1u << OKU_fieldGet(vsoc_sysreg_read(VSOC_CTR), OKU_ARMR5_CTR_IMINLINE);
}

uint32_t OKU_armR5CacheGetDcacheLineSize(void)
{
    vsoc_dmb();
    return 1u << OKU_fieldGet(vsoc_sysreg_read(VSOC_CTR), OKU_ARMR5_CTR_DMINLINE);
}

void OKU_armR5CacheInvalidateAllIcache(void)
{
    barrieredLineOp(VSOC_ICIALLU, 0);
    vsoc_isb();
}

void OKU_armR5CacheInvalidateAllDcache(void)
{
    barrieredLineOp(VSOC_DCIALL, 0);
    vsoc_isb();
}

void OKU_armR5CacheInvalidateAllCache(void)
{
    OKU_armR5CacheInvalidateAllIcache();
    OKU_armR5CacheInvalidateAllDcache();
}

void OKU_armR5CacheInvalidateIcacheMva(uint32_t address) { barrieredLineOp(VSOC_ICIMVAU, address); }

void OKU_armR5CacheInvalidateDcacheMva(uint32_t address) { barrieredLineOp(VSOC_DCIMVAC, address); }

void OKU_armR5CacheCleanDcacheMva(uint32_t address) { barrieredLineOp(VSOC_DCCMVAC, address); }

void OKU_armR5CacheCleanInvalidateDcacheMva(uint32_t address) { vsoc_cache_op(VSOC_DCCIMVAC, address); }

void OKU_armR5CacheInvalidateDcacheSetWay(uint32_t set, uint32_t way)
{
    barrieredLineOp(VSOC_DCISW, setWay(set, way));
}

void OKU_armR5CacheCleanDcacheSetWay(uint32_t set, uint32_t way) { barrieredLineOp(VSOC_DCCSW, setWay(set, way)); }

void OKU_armR5CacheCleanInvalidateDcacheSetWay(uint32_t set, uint32_t way)
{
    barrieredLineOp(VSOC_DCCISW, setWay(set, way));
}

void OKU_armR5CacheEnableForceWrThru(uint32_t enable) { setOrClear(VSOC_ACTLR, OKU_ARMR5_ACTLR_WT, enable); }

// The caches stay off while the checking mode changes, and are invalidated before use so that no
// line stored under the old mode is read under the new one. Nothing is cleaned here, so dirty data
// the caller still needs must be written back beforehand.
void OKU_armR5CacheDisableEcc(void)
{
    constexpr uint32_t kEccAndParityOff = 0x4;
    OKU_armR5CacheEnableAllCache(0);
    uint32_t actlr = withField(vsoc_sysreg_read(VSOC_ACTLR), OKU_ARMR5_ACTLR_ECC, kEccAndParityOff);
    // Write-through forcing goes in with the same write and stays on after return.
    vsoc_sysreg_write(VSOC_ACTLR, withField(actlr, OKU_ARMR5_ACTLR_WT, 1));
    OKU_armR5CacheInvalidateAllCache();
    OKU_armR5CacheEnableAllCache(1);
}

void OKU_armR5CacheEnableAxiAccess(void) { setOrClear(VSOC_ACTLR, OKU_ARMR5_ACTLR_AXISCEN, 1); }

uint32_t OKU_armR5ReadMpidrReg(void)
{
    vsoc_dmb();
    return vsoc_sysreg_read(VSOC_MPIDR);
}

void OKU_armR5GetCpuID(OKU_ArmR5CPUInfo* cpuInfo)
{
    // One read feeds all three fields: 0x80000101 splits into core 1, cluster 1 and extension bits
    // 2.
    uint32_t mpidr = OKU_armR5ReadMpidrReg();
    cpuInfo->cpuID = OKU_fieldGet(mpidr, OKU_ARMR5_MPIDR_CPU);
    cpuInfo->grpId = OKU_fieldGet(mpidr, OKU_ARMR5_MPIDR_GRP);
    cpuInfo->multiprocessingExt = OKU_fieldGet(mpidr, OKU_ARMR5_MPIDR_MP);
}

uint32_t OKU_armR5GetCpsrRegVal(void) { return vsoc_cpsr_read(); }

void OKU_armR5DisableIrqFiq(void) { vsoc_cpsr_write_c(vsoc_cpsr_read() | irq_fiq_clear_mask); }

void OKU_armR5EnableIrqFiq(uint32_t value)
{
    vsoc_cpsr_write_c((vsoc_cpsr_read() & irq_fiq_set_mask) | (value & irq_fiq_clear_mask));
}
