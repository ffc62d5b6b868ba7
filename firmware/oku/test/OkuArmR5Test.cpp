// The core's helper operations on the virtual SoC's processor: interrupt masks restored from a
// saved CPSR, cache line sizes, set/way operands, the affinity split, the ECC switch.
#include <gtest/gtest.h>

#include "oku/src/arch/r5/OkuArmR5.h"
#include "sim/core/Soc.h"

namespace {

vsoc::Cpu& cpu() { return vsoc::Soc::get().cpu; }

// Each case starts with both masks set, so a cleared bit can come only from the call under test.
// In CPSR, 0x80 masks IRQ and 0x40 masks FIQ; 0xFFFFFF3F has all the other bits set and must still
// unmask both.
TEST(OkuArmR5, EnableIrqFiqTakesOnlyTheIAndFBitsOfItsArgument)
{
    const struct {
        uint32_t value;
        uint32_t masks;
    } cases[] = {
        {0x00, 0x00},
        {0x80, 0x80},
        {0x40, 0x40},
        {0xFFFFFF3F, 0x00},
        {0xFFFFFFFF, 0xC0},
    };
    uint32_t saved = OKU_armR5GetCpsrRegVal();
    for (const auto& c : cases) {
        OKU_armR5DisableIrqFiq();
        EXPECT_EQ(OKU_armR5GetCpsrRegVal() & 0xC0, 0xC0u);
        OKU_armR5EnableIrqFiq(c.value);
        EXPECT_EQ(OKU_armR5GetCpsrRegVal() & 0xC0, c.masks) << std::hex << c.value;
        // The mode and flag bits must not pick up anything from the argument.
        EXPECT_EQ(OKU_armR5GetCpsrRegVal() & ~0xC0u, saved & ~0xC0u);
    }
    OKU_armR5EnableIrqFiq(saved);
}

// Zero masks the interrupt and any nonzero value unmasks it, which the 7 checks against a test for
// exactly 1. The last call puts both masks back as they were.
TEST(OkuArmR5, SingleMaskSwitchesClearToEnable)
{
    uint32_t saved = OKU_armR5GetCpsrRegVal();
    OKU_armR5IntrEnableFiq(0);
    EXPECT_NE(OKU_armR5GetCpsrRegVal() & VSOC_CPSR_F, 0u);
    OKU_armR5IntrEnableFiq(7);
    EXPECT_EQ(OKU_armR5GetCpsrRegVal() & VSOC_CPSR_F, 0u);
    OKU_armR5IntrEnableIrq(0);
    EXPECT_NE(OKU_armR5GetCpsrRegVal() & VSOC_CPSR_I, 0u);
    OKU_armR5EnableIrqFiq(saved);
}

// Eight words of four bytes make a 32-byte line.
TEST(OkuArmR5, LineSizesAreInWords)
{
    EXPECT_EQ(OKU_armR5CacheGetIcacheLineSize(), 8u);
    EXPECT_EQ(OKU_armR5CacheGetDcacheLineSize(), 8u);
}

// Set 513 and way 5 are both out of range on purpose. Set 513 loses bit 9 and becomes 1, placed at
// bit 5 above the 32-byte line offset; way 5 (binary 101) loses bit 2 and becomes 1, placed at bit
// 30.
TEST(OkuArmR5, SetWayOperandsKeepTheLowBitsOfSetAndWay)
{
    const struct {
        void (*op)(uint32_t, uint32_t);
        vsoc_cacheop expected;
    } cases[] = {
        {OKU_armR5CacheInvalidateDcacheSetWay, VSOC_DCISW},
        {OKU_armR5CacheCleanDcacheSetWay, VSOC_DCCSW},
        {OKU_armR5CacheCleanInvalidateDcacheSetWay, VSOC_DCCISW},
    };
    for (const auto& c : cases) {
        c.op(513, 5);
        ASSERT_FALSE(cpu().cacheOps.empty());
        EXPECT_EQ(cpu().cacheOps.back().op, c.expected);
        EXPECT_EQ(cpu().cacheOps.back().operand, 1u << 30 | 1u << 5);
    }
}

// 0x80000100 splits into the low byte 0 for the processor, the next byte 1 for the group, and the
// top two bits, binary 10, which read as 2.
TEST(OkuArmR5, CpuIdSplitsTheAffinityRegister)
{
    OKU_ArmR5CPUInfo info{};
    OKU_armR5GetCpuID(&info);
    EXPECT_EQ(info.cpuID, 0u);
    EXPECT_EQ(info.grpId, 1u);
    EXPECT_EQ(info.multiprocessingExt, 2u);
    EXPECT_EQ(OKU_armR5ReadMpidrReg(), 0x80000100u);
}

TEST(OkuArmR5, EnablingTheDataCacheInvalidatesItWithoutCleaning)
{
    uint32_t sctlr = vsoc_sysreg_read(VSOC_SCTLR);
    // The log is emptied first so that the size check counts this call's operations alone. Exactly
    // one entry also rules out a clean, which could write stale lines over memory.
    cpu().cacheOps.clear();
    OKU_armR5CacheEnableDCache(1);
    ASSERT_EQ(cpu().cacheOps.size(), 1u);
    EXPECT_EQ(cpu().cacheOps.front().op, VSOC_DCIALL);
    EXPECT_NE(vsoc_sysreg_read(VSOC_SCTLR) & 0x4, 0u);
    vsoc_sysreg_write(VSOC_SCTLR, sctlr);
}

TEST(OkuArmR5, DisablingEccLeavesBothCachesOnWithChecksOffAndWriteThroughForced)
{
    uint32_t sctlr = vsoc_sysreg_read(VSOC_SCTLR), actlr = vsoc_sysreg_read(VSOC_ACTLR);
    // Runs from caches off and caches on, as the result must not depend on the starting state.
    for (uint32_t before : {0u, 1u}) {
        OKU_armR5CacheEnableAllCache(before);
        OKU_armR5CacheDisableEcc();
        // Bits 12 and 2 of SCTLR enable the instruction and data caches. The next checks want 4 in
        // ACTLR bits 5..3 and the write-through bit 9 set.
        EXPECT_EQ(vsoc_sysreg_read(VSOC_SCTLR) & (1u << 12 | 1u << 2), 1u << 12 | 1u << 2);
        EXPECT_EQ((vsoc_sysreg_read(VSOC_ACTLR) >> 3) & 7, 4u);
        EXPECT_NE(vsoc_sysreg_read(VSOC_ACTLR) & (1u << 9), 0u);
    }
    vsoc_sysreg_write(VSOC_SCTLR, sctlr);
    vsoc_sysreg_write(VSOC_ACTLR, actlr);
}

// CPACR bits 23..20 hold the access rights of coprocessors 10 and 11, and all four set means full
// access. FPEXC must stay as it was, so this call alone does not switch the unit on.
TEST(OkuArmR5, FpuEnableGrantsCoprocessorAccessOnly)
{
    uint32_t cpacr = vsoc_sysreg_read(VSOC_CPACR), fpexc = vsoc_sysreg_read(VSOC_FPEXC);
    OKU_armR5FpuEnable(0);
    EXPECT_EQ(vsoc_sysreg_read(VSOC_CPACR) & 0xF00000, 0u);
    OKU_armR5FpuEnable(1);
    EXPECT_EQ(vsoc_sysreg_read(VSOC_CPACR) & 0xF00000, 0xF00000u);
    EXPECT_EQ(vsoc_sysreg_read(VSOC_FPEXC), fpexc);
    vsoc_sysreg_write(VSOC_CPACR, cpacr);
}

}  // namespace
