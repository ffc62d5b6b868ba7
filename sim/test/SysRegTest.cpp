// System registers with behaviour: identification, cache geometry, MPU region selection, the
// cycle counter; and the cache maintenance log.
#include <gtest/gtest.h>

#include "SocFixture.h"

namespace vsoc::test {
namespace {

using SysRegTest = SocTest;

constexpr std::uint32_t kPmcrEnable = 1, kPmcrCycleReset = 4, kCycleCounter = 1u << 31;

void startCycleCounter()
{
    vsoc_sysreg_write(VSOC_PMCR, kPmcrEnable | kPmcrCycleReset);
    vsoc_sysreg_write(VSOC_PMCNTENSET, kCycleCounter);
}

TEST_F(SysRegTest, MpidrReadsClusterOneCoreZero)
{
    std::uint32_t mpidr = vsoc_sysreg_read(VSOC_MPIDR);
    EXPECT_EQ(mpidr & 0xFF, 0u);
    EXPECT_EQ(mpidr >> 8 & 0xFF, 1u);
    soc.cpu.sysreg[VSOC_MPIDR] = 0x80000101;
    EXPECT_EQ(vsoc_sysreg_read(VSOC_MPIDR), 0x80000101u);
}

TEST_F(SysRegTest, CsselrSelectsWhichL1CacheCcsidrDescribes)
{
    std::uint32_t clidr = vsoc_sysreg_read(VSOC_CLIDR);
    EXPECT_EQ(clidr & 7, 3u) << "separate L1 instruction and data caches";
    EXPECT_GE(clidr >> 24 & 7, 1u) << "level of coherency";
    for (std::uint32_t selection : {0u /* data */, 1u /* instruction */}) {
        vsoc_sysreg_write(VSOC_CSSELR, selection);
        std::uint32_t ccsidr = vsoc_sysreg_read(VSOC_CCSIDR);
        EXPECT_EQ(ccsidr & 7, 1u) << "32-byte lines, selection " << selection;
        EXPECT_GT(ccsidr >> 3 & 0x3FF, 0u) << "more than one way";
    }
}

TEST_F(SysRegTest, RgnrSelectsTheMpuRegion)
{
    EXPECT_EQ(vsoc_sysreg_read(VSOC_MPUIR) >> 8 & 0xFF, 16u);
    for (std::uint32_t region : {0u, 5u, 15u}) {
        vsoc_sysreg_write(VSOC_RGNR, region);
        vsoc_sysreg_write(VSOC_DRBAR, region << 20);
        vsoc_sysreg_write(VSOC_DRSR, region << 1 | 1);
        vsoc_sysreg_write(VSOC_DRACR, region + 0x300);
    }
    vsoc_sysreg_write(VSOC_RGNR, 5);
    EXPECT_EQ(vsoc_sysreg_read(VSOC_DRBAR), 5u << 20);
    EXPECT_EQ(vsoc_sysreg_read(VSOC_DRSR), 11u);
    EXPECT_EQ(soc.cpu.mpu[15].access, 0x30Fu);
    EXPECT_EQ(soc.cpu.mpu[1].base, 0u);
}

TEST_F(SysRegTest, CycleCounterCountsVirtualNanoseconds)
{
    startCycleCounter();
    std::uint32_t first = vsoc_sysreg_read(VSOC_PMCCNTR);
    soc.sched.advance(1000);
    EXPECT_EQ(vsoc_sysreg_read(VSOC_PMCCNTR) - first, 1000 + Cpu::kTimeSourceCost);
}

TEST_F(SysRegTest, CycleCounterHoldsWhileDisabledAndResetsToZero)
{
    startCycleCounter();
    soc.sched.advance(5000);
    vsoc_sysreg_write(VSOC_PMCNTENCLR, kCycleCounter);
    std::uint32_t held = vsoc_sysreg_read(VSOC_PMCCNTR);
    soc.sched.advance(5000);
    EXPECT_EQ(vsoc_sysreg_read(VSOC_PMCCNTR), held);
    vsoc_sysreg_write(VSOC_PMCR, kPmcrEnable | kPmcrCycleReset);
    EXPECT_EQ(vsoc_sysreg_read(VSOC_PMCCNTR), 0u);
    vsoc_sysreg_write(VSOC_PMCNTENSET, kCycleCounter);
    EXPECT_EQ(vsoc_sysreg_read(VSOC_PMCCNTR), Cpu::kTimeSourceCost);
}

TEST_F(SysRegTest, OverflowFlagSaysTheCounterWrapped)
{
    startCycleCounter();
    soc.sched.advance((Nanos{1} << 32) - 100);
    EXPECT_EQ(vsoc_sysreg_read(VSOC_PMOVSR), 0u);
    soc.sched.advance(200);
    EXPECT_EQ(vsoc_sysreg_read(VSOC_PMOVSR), kCycleCounter);
    EXPECT_LT(vsoc_sysreg_read(VSOC_PMCCNTR), 200u);
    vsoc_sysreg_write(VSOC_PMOVSR, kCycleCounter);
    EXPECT_EQ(vsoc_sysreg_read(VSOC_PMOVSR), 0u);
}

TEST_F(SysRegTest, CacheMaintenanceIsLoggedInOrder)
{
    vsoc_cache_op(VSOC_DCCMVAC, 0x80001000);
    vsoc_cache_op(VSOC_ICIALLU, 0);
    ASSERT_EQ(soc.cpu.cacheOps.size(), 2u);
    EXPECT_EQ(soc.cpu.cacheOps[0].op, VSOC_DCCMVAC);
    EXPECT_EQ(soc.cpu.cacheOps[0].operand, 0x80001000u);
    EXPECT_EQ(soc.cpu.cacheOps[1].op, VSOC_ICIALLU);
}

// The log is a fixed ring: past its depth the oldest operations give way, in order.
TEST_F(SysRegTest, CacheMaintenanceLogKeepsTheLatestOperations)
{
    constexpr std::uint32_t kExtra = 3;
    for (std::uint32_t i = 0; i < Cpu::kCacheOpLogDepth + kExtra; ++i)
        vsoc_cache_op(VSOC_DCIMVAC, i);
    ASSERT_EQ(soc.cpu.cacheOps.size(), Cpu::kCacheOpLogDepth);
    EXPECT_EQ(soc.cpu.cacheOps.front().operand, kExtra);
    EXPECT_EQ(soc.cpu.cacheOps.back().operand, Cpu::kCacheOpLogDepth + kExtra - 1);
    std::uint32_t expected = kExtra;
    for (const Cpu::CacheOp& op : soc.cpu.cacheOps)
        EXPECT_EQ(op.operand, expected++);
}

// The count of operations wraps at 2^32; a full log stays full and in order across the wrap.
TEST_F(SysRegTest, CacheMaintenanceLogStaysFullWhenItsCountWraps)
{
    for (std::uint32_t i = 0; i < Cpu::kCacheOpLogDepth; ++i)
        vsoc_cache_op(VSOC_DCIMVAC, i);
    soc.cpu.cacheOps.recorded = UINT32_MAX;   // as after 2^32 - 1 operations, the slots kept
    vsoc_cache_op(VSOC_DCCMVAC, 0xA0);
    vsoc_cache_op(VSOC_DCCMVAC, 0xA1);
    EXPECT_EQ(soc.cpu.cacheOps.recorded, 1u);
    ASSERT_EQ(soc.cpu.cacheOps.size(), Cpu::kCacheOpLogDepth);
    EXPECT_EQ(soc.cpu.cacheOps.back().operand, 0xA1u);
    EXPECT_EQ(soc.cpu.cacheOps[Cpu::kCacheOpLogDepth - 2].operand, 0xA0u);
    EXPECT_EQ(soc.cpu.cacheOps.front().operand, 1u);
    soc.cpu.cacheOps.clear();
    EXPECT_TRUE(soc.cpu.cacheOps.empty());
}

// A read of the running counter costs its time also when nothing falls due, and one whose
// cost makes an event due runs it before the read returns.
TEST_F(SysRegTest, CycleCounterReadCostsTimeAndRunsWhatItMakesDue)
{
    startCycleCounter();
    Nanos start = soc.sched.now();
    std::uint32_t first = vsoc_sysreg_read(VSOC_PMCCNTR);
    EXPECT_EQ(soc.sched.now(), start + Cpu::kTimeSourceCost);
    bool ran = false;
    Event due([](void* p) { *static_cast<bool*>(p) = true; }, &ran);
    soc.sched.scheduleAfter(due, Cpu::kTimeSourceCost);
    std::uint32_t second = vsoc_sysreg_read(VSOC_PMCCNTR);
    EXPECT_TRUE(ran);
    EXPECT_EQ(second - first, Cpu::kTimeSourceCost);
}

}  // namespace
}  // namespace vsoc::test
