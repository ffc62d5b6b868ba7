// System registers with behaviour: identification, cache geometry, MPU region selection, the
// cycle counter; and the cache maintenance log.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

// The inline read subtracts the low words only; the count runs on across a 2^32 ns window of
// time, whichever path each read takes.
TEST_F(SysRegTest, CycleCounterCountsOnAcrossA32BitWindowOfTime)
{
    startCycleCounter();
    soc.sched.advance((Nanos{1} << 32) - 15);
    const std::uint32_t expected[] = {0xFFFFFFFBu, 5, 15};
    for (std::uint32_t count : expected)
        EXPECT_EQ(vsoc_sysreg_read(VSOC_PMCCNTR), count);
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

// The count of runs wraps at 2^32; a full log stays full and in order across the wrap,
// also for a run recorded after it.
TEST_F(SysRegTest, CacheMaintenanceLogStaysFullWhenItsCountWraps)
{
    for (std::uint32_t i = 0; i < Cpu::kCacheOpLogDepth; ++i)
        vsoc_cache_op(VSOC_DCIMVAC, i);
    soc.cpu.cacheOps.recorded = UINT32_MAX;   // as after 2^32 - 1 runs, the slots kept
    vsoc_cache_op(VSOC_DCCMVAC, 0xA0);
    vsoc_cache_op(VSOC_DCCMVAC, 0xA1);
    EXPECT_EQ(soc.cpu.cacheOps.recorded, 1u);
    ASSERT_EQ(soc.cpu.cacheOps.size(), Cpu::kCacheOpLogDepth);
    EXPECT_EQ(soc.cpu.cacheOps.back().operand, 0xA1u);
    EXPECT_EQ(soc.cpu.cacheOps[Cpu::kCacheOpLogDepth - 2].operand, 0xA0u);
    EXPECT_EQ(soc.cpu.cacheOps.front().operand, 1u);
    vsoc_cache_op_lines(VSOC_DCIMVAC, 0xB000, 32, 3);   // a run past the wrap
    ASSERT_EQ(soc.cpu.cacheOps.size(), Cpu::kCacheOpLogDepth);
    std::vector<std::uint32_t> newest;
    for (const Cpu::CacheOp& op : soc.cpu.cacheOps)
        newest.push_back(op.operand);
    EXPECT_EQ(newest.front(), 4u);
    EXPECT_EQ(std::vector<std::uint32_t>(newest.end() - 6, newest.end()),
              (std::vector<std::uint32_t>{4094, 0xA0, 0xA1, 0xB000, 0xB020, 0xB040}));
    EXPECT_EQ(soc.cpu.cacheOps[Cpu::kCacheOpLogDepth - 4].operand, 0xA1u);
    EXPECT_EQ(soc.cpu.cacheOps.back().operand, 0xB040u);
    soc.cpu.cacheOps.clear();
    EXPECT_TRUE(soc.cpu.cacheOps.empty());
}

// Runs of line operations and single ones, wherever they leave the log, read back as the
// line operations in turn, the latest depth of them: by iteration, by index, front and back.
TEST_F(SysRegTest, CacheMaintenanceRunsReadBackAsTheirLineOperations)
{
    constexpr std::uint32_t kDepth = Cpu::kCacheOpLogDepth;
    struct Step {
        vsoc_cacheop op;
        std::uint32_t first, stride, count, times;   // `times` such runs, each `count` lines
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"nothing", {}},
        {"a run of no lines", {{VSOC_DCIMVAC, 0x100, 32, 0, 1}}},
        {"singles and runs", {{VSOC_DCCMVAC, 0x40, 0, 1, 2}, {VSOC_DCIMVAC, 0x1000, 32, 5, 1}, {VSOC_ICIALLU, 0, 0, 1, 1}, {VSOC_DCCIMVAC, 0x2000, 64, 3, 1}}},
        {"a run past the depth in lines", {{VSOC_DCCMVAC, 7, 0, 1, 1}, {VSOC_DCIMVAC, 0x80000000, 32, kDepth - 1, 1}, {VSOC_ICIMVAU, 0x10, 32, 2, 1}}},
        {"a run longer than the log", {{VSOC_DCCMVAC, 1, 0, 1, 3}, {VSOC_DCIMVAC, 0x40000000, 32, kDepth + 100, 1}}},
        {"runs that wrap the slots", {{VSOC_DCCMVAC, 0x20, 0, 1, kDepth - 2}, {VSOC_DCIMVAC, 0x9000, 32, 2, 5}}},
        {"more runs than slots", {{VSOC_DCIMVAC, 0x3000, 32, 3, 2 * kDepth + 5}}},
        {"singles past the depth, then a run", {{VSOC_DCISW, 0, 0, 1, kDepth + 9}, {VSOC_DCCSW, 0x400, 16, 4, 1}}},
        {"lines past the top of the address space", {{VSOC_DCIMVAC, 0xFFFFFFC0u, 32, 4, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        soc.cpu.cacheOps.clear();
        std::vector<Cpu::CacheOp> all;
        for (const Step& s : c.steps)
            for (std::uint32_t t = 0; t < s.times; ++t) {
                vsoc_cache_op_lines(s.op, s.first + t, s.stride, s.count);
                for (std::uint32_t l = 0; l < s.count; ++l)
                    all.push_back({s.op, s.first + t + l * s.stride});
            }
        const std::vector<Cpu::CacheOp> want(all.end() - static_cast<long>(std::min<std::size_t>(all.size(), kDepth)), all.end());
        const Cpu::CacheOpLog& log = soc.cpu.cacheOps;
        ASSERT_EQ(log.size(), want.size());
        std::size_t i = 0;
        for (const Cpu::CacheOp& op : log) {
            ASSERT_LT(i, want.size());
            EXPECT_TRUE(op.op == want[i].op && op.operand == want[i].operand) << "entry " << i;
            ++i;
        }
        EXPECT_EQ(i, want.size());
        if (want.empty()) {
            EXPECT_TRUE(log.empty());
            continue;
        }
        for (const std::size_t at : {std::size_t{0}, want.size() / 2, want.size() - 1}) {
            EXPECT_EQ(log[at].op, want[at].op) << "index " << at;
            EXPECT_EQ(log[at].operand, want[at].operand) << "index " << at;
        }
        EXPECT_EQ(log.front().operand, want.front().operand);
        EXPECT_EQ(log.back().op, want.back().op);
        EXPECT_EQ(log.back().operand, want.back().operand);
    }
}

// A place past the log's end, and the front and back of an empty log, read as an operation
// outside the enumeration, never as one that could have been recorded.
TEST_F(SysRegTest, CacheMaintenanceLogReadPastItsEndIsNoOperation)
{
    Cpu::CacheOpLog& log = soc.cpu.cacheOps;
    const auto isNone = [](const Cpu::CacheOp& op) { return op.op == VSOC_CACHEOP_COUNT && op.operand == 0; };
    vsoc_cache_op(VSOC_ICIALLU, 0);
    vsoc_cache_op_lines(VSOC_DCIMVAC, 0x1000, 32, 2);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(isNone(log[3]));
    EXPECT_TRUE(isNone(log[Cpu::kCacheOpLogDepth]));
    log.clear();
    EXPECT_TRUE(isNone(log.back()));
    EXPECT_TRUE(isNone(log[0]));
    EXPECT_TRUE(isNone(log.front()));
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
