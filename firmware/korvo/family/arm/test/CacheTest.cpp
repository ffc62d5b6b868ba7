// Caches and the MPU after reset, the range operations, and switching the MPU.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <utility>
#include <vector>

#include "korvo/family/arm/MPU.h"
#include "korvo/hal/Cache.h"
#include "sim/core/Soc.h"
#include "vsoc/Cpu.h"

namespace {

// Cache.cpp keeps private copies of the two cache bits, so a change to its constants does not
// reach these; both must match the core's SCTLR layout.
constexpr uint32_t kSctlrMpu = 1u << 0, kSctlrD = 1u << 2, kSctlrI = 1u << 12, kSctlrBr = 1u << 17;

// One log entry reduced to what the tests compare. The defaulted equality lets whole vectors be
// compared, so a wrong order or an extra operation fails as well as a wrong address. For set/way
// operations addr holds the set/way operand, not an address.
struct Op {
    vsoc_cacheop op;
    uint32_t addr;
    bool operator==(const Op&) const = default;
};

// The tests share one simulated core. SetUp empties only the operation log, not the registers or
// the cache module's state, so a test that changes those has to put them back itself.
class CacheTest : public ::testing::Test {
protected:
    void SetUp() override { log().clear(); }
    static vsoc::Cpu::CacheOpLog& log() { return vsoc::Soc::get().cpu.cacheOps; }
    // Copies the log oldest entry first, so the result stays valid after the log is cleared again.
    static std::vector<Op> ops()
    {
        std::vector<Op> v;
        for (const auto& o : log()) v.push_back({o.op, o.operand});
        return v;
    }
};

// Checks what start-up left behind without running it again, so it depends on other tests
// restoring the MPU and cache settings.
TEST_F(CacheTest, ResetLeavesCachesMpuAndBackgroundRegionOn)
{
    uint32_t sctlr = vsoc_sysreg_read(VSOC_SCTLR);
    EXPECT_EQ(sctlr & (kSctlrMpu | kSctlrD | kSctlrI | kSctlrBr), kSctlrMpu | kSctlrD | kSctlrI | kSctlrBr);
    EXPECT_EQ(vsoc_sysreg_read(VSOC_ACTLR) & (1u << 9), 0u);   // no forced write-through
    // 3 is the program and data cache bits together. With ACTLR bit 1 set, getEnabled would also
    // add type << 2 and return 15, so this covers that bit too.
    EXPECT_EQ(zel_korvo_family_arm_v7r_Cache_getEnabled__E(), 3u);
    EXPECT_EQ(zel_korvo_family_arm_v7r_Cache_Module__state__V.l1dCacheLineSize, 32u);
    EXPECT_EQ(zel_korvo_family_arm_v7r_Cache_Module__state__V.l1pCacheLineSize, 32u);
}

TEST_F(CacheTest, ResetLoadsEveryRegionOfTheTable)
{
    const auto& mpu = vsoc::Soc::get().cpu.mpu;
    for (int i = 0; i < zel_korvo_family_arm_MPU_numRegions; ++i) {
        const auto& want = zel_korvo_family_arm_MPU_regionEntry__A[i];
        EXPECT_EQ(mpu[i].base, want.baseAddress) << "region " << i;
        EXPECT_EQ(mpu[i].sizeEnable, want.sizeAndEnable) << "region " << i;
        EXPECT_EQ(mpu[i].access, want.regionAttrs) << "region " << i;
    }
    // Literal values catch a changed table, which the comparison above would accept. In 0x3D bit 0
    // enables the region and bits 5:1 hold 30, giving 2^31 bytes: the upper half of the address
    // space. Region 13 has its enable bit clear.
    EXPECT_EQ(mpu[6].base, 0x80000000u);
    EXPECT_EQ(mpu[6].sizeEnable, 0x3Du);
    EXPECT_EQ(mpu[13].sizeEnable, 0u);
}

TEST_F(CacheTest, RangeOperationsTouchEveryLineOfTheRange)
{
    // In the third case the offset into the line is 0x10, so (16 + 64 - 1) >> 5 is 2 and three
    // lines are touched although 0x40 bytes would fit in two. The last case is empty but still
    // acts on the line holding its start.
    const struct {
        uintptr_t start;
        uint32_t bytes;
        std::vector<uint32_t> lines;
    } cases[] = {
        {0x105, 1, {0x100}},
        {0x100, 0x40, {0x100, 0x120}},
        {0x110, 0x40, {0x100, 0x120, 0x140}},
        {0x13F, 0, {0x120}},
    };
    for (const auto& c : cases) {
        log().clear();
        zel_korvo_hal_Cache_wb__E(reinterpret_cast<qel_Ptr>(c.start), c.bytes, zel_korvo_interfaces_ICache_Type_ALL, 1);
        std::vector<Op> want;
        for (uint32_t l : c.lines) want.push_back({VSOC_DCCMVAC, l});
        EXPECT_EQ(ops(), want) << "range at 0x" << std::hex << c.start;
    }
}

// A range's line operations are recorded one by one in order, also where they pass the end of
// the SoC's log and continue at its start.
TEST_F(CacheTest, ALongRangeIsRecordedLineByLineWhereverTheLogStands)
{
    constexpr uint32_t kDepth = vsoc::Cpu::kCacheOpLogDepth;
    constexpr uintptr_t kStart = 0x1004;
    // The last byte lies at 0x1600, the first of its line, so the range covers 0x1000 to 0x1600 in
    // steps of 32: 49 lines per cache.
    constexpr uint32_t kBytes = 0x5FD;
    std::vector<Op> want;
    for (const vsoc_cacheop op : {VSOC_ICIMVAU, VSOC_DCIMVAC})
        for (uint32_t line = kStart & ~31u; line < kStart + kBytes; line += 32) want.push_back({op, line});
    ASSERT_EQ(want.size(), 2u * 49u);
    // Free entries left for the two runs of 49: with 60 the second run overflows after 11, with 49
    // the first run fills the log exactly, and with 1 the first run overflows at once. The last
    // value has already overflowed before the call.
    for (const uint32_t before : {0u, 1u, kDepth - 60, kDepth - 49, kDepth - 1, kDepth + 7}) {
        log().clear();
        // Filler entries carry their own index as operand, so the survivors can be identified
        // below.
        for (uint32_t i = 0; i < before; ++i) vsoc_cache_op(VSOC_DCCMVAC, i);
        zel_korvo_hal_Cache_inv__E(reinterpret_cast<qel_Ptr>(kStart), kBytes, zel_korvo_interfaces_ICache_Type_ALL, 1);
        const std::vector<Op> all = ops();
        ASSERT_EQ(all.size(), std::min<size_t>(before + want.size(), kDepth)) << before << " before";
        EXPECT_EQ(std::vector<Op>(all.end() - static_cast<long>(want.size()), all.end()), want) << before << " before";
        // The oldest entries are the ones dropped. With kDepth - 1 fillers, 97 are lost and the
        // first survivor has index 97.
        const size_t kept = all.size() - want.size();
        for (size_t i = 0; i < kept; ++i)
            EXPECT_EQ(all[i], (Op{VSOC_DCCMVAC, static_cast<uint32_t>(before - kept + i)})) << before << " before, entry " << i;
    }
}

// Every start within two lines and every length up to four lines and past them, also ranges
// ending at the top of the address space: the lines from the one holding the start to the one
// holding the last byte, the program cache's before the data cache's.
TEST_F(CacheTest, EveryStartAndLengthActsOnTheLinesFromItsStartToItsLastByte)
{
    constexpr uint32_t kLine = 32;
    // Stops on equality with the last line, not on a less-than test: at the top of the address
    // space the last line is 0xFFFFFFE0 and the next step wraps to 0.
    const auto linesOf = [](uint32_t start, uint32_t bytes) {
        std::vector<uint32_t> lines;
        const uint32_t last = bytes == 0 ? start : start + bytes - 1;
        for (uint32_t l = start & ~(kLine - 1);; l += kLine) {
            lines.push_back(l);
            if (l == (last & ~(kLine - 1))) return lines;
        }
    };
    // The second base lies 128 bytes below the top. 0u - start is the number of bytes left up to
    // the top, so no range wraps; for the low base the limit of 129 bytes applies first.
    for (const uint32_t base : {0x8000u, 0xFFFFFF80u})
        for (uint32_t start = base; start < base + 2 * kLine; ++start)
            for (uint32_t bytes = 0; bytes <= 4 * kLine + 1 && bytes <= 0u - start; ++bytes) {
                log().clear();
                zel_korvo_hal_Cache_inv__E(reinterpret_cast<qel_Ptr>(start), bytes, zel_korvo_interfaces_ICache_Type_ALL, 1);
                std::vector<Op> want;
                for (const vsoc_cacheop op : {VSOC_ICIMVAU, VSOC_DCIMVAC})
                    for (const uint32_t l : linesOf(start, bytes)) want.push_back({op, l});
                ASSERT_EQ(ops(), want) << std::hex << "start 0x" << start << " bytes 0x" << bytes;
            }
}

// Random ranges (empty, one byte, a line, across lines) under either cache's line size, the two
// alike or not: each cache's operations cover the lines of its own size from the start to the
// last byte, for every operation and every invalidated type.
TEST_F(CacheTest, RandomRangesActOnTheLinesOfEachCachesOwnSize)
{
    auto& state = zel_korvo_family_arm_v7r_Cache_Module__state__V;
    // Saves the line sizes before the loop overwrites them. The destructor also runs when a failed
    // ASSERT returns early, so later tests see the real sizes.
    struct Restore {
        decltype(state)& s;
        const qel_UInt p = s.l1pCacheLineSize, d = s.l1dCacheLineSize;
        ~Restore()
        {
            s.l1pCacheLineSize = p;
            s.l1dCacheLineSize = d;
        }
    } restore{state};
    // The masks need a power-of-two line size, as the code under test does.
    const auto linesOf = [](uint32_t start, uint32_t bytes, uint32_t line, vsoc_cacheop op, std::vector<Op>& out) {
        const uint32_t last = (bytes == 0 ? start : start + bytes - 1) & ~(line - 1);
        for (uint32_t l = start & ~(line - 1);; l += line) {
            out.push_back({op, l});
            if (l == last) return;
        }
    };
    constexpr qel_UInt kP = zel_korvo_interfaces_ICache_Type_L1P, kD = zel_korvo_interfaces_ICache_Type_L1D;
    // A fixed seed, used without a distribution, gives the same ranges on every run.
    std::mt19937 rng(51);
    // Only the equal pair can reach the shared path in inv, and then only for both types with wait
    // set; unequal sizes go through invalidate_each.
    for (const auto& [pLine, dLine] : {std::pair{32u, 32u}, {64u, 32u}, {32u, 64u}, {16u, 128u}}) {
        state.l1pCacheLineSize = pLine;
        state.l1dCacheLineSize = dLine;
        for (int i = 0; i < 2000; ++i) {
            const uint32_t start = 0x10000u + rng() % 0x400u;
            const uint32_t lengths[] = {0, 1, 32, 64, 128, rng() % 600};
            const uint32_t bytes = lengths[rng() % std::size(lengths)];
            const qel_UInt type = std::array{kP, kD, kP | kD}[rng() % 3];
            auto* p = reinterpret_cast<qel_Ptr>(uintptr_t{start});
            SCOPED_TRACE(::testing::Message() << std::hex << "lines " << pLine << "/" << dLine << " start 0x" << start
                                              << " bytes 0x" << bytes << " type " << type);
            std::vector<Op> want;
            // Cleared once for all three calls, so their order is checked too. The longest range,
            // 599 bytes, gives at most 80 entries.
            log().clear();
            zel_korvo_hal_Cache_inv__E(p, bytes, type, 1);
            if (type & kP) linesOf(start, bytes, pLine, VSOC_ICIMVAU, want);
            if (type & kD) linesOf(start, bytes, dLine, VSOC_DCIMVAC, want);
            zel_korvo_hal_Cache_wb__E(p, bytes, type, 1);
            // Write-back uses the data cache's line size even when the type names only the program
            // cache.
            linesOf(start, bytes, dLine, VSOC_DCCMVAC, want);
            zel_korvo_hal_Cache_wbInv__E(p, bytes, type, 1);
            linesOf(start, bytes, dLine, VSOC_DCCIMVAC, want);
            ASSERT_EQ(ops(), want);
        }
    }
}

// Four bytes at a line-aligned address give one operation per cache, leaving only the choice and
// order of caches to compare.
TEST_F(CacheTest, InvalidateActsOnTheCachesItsTypeNamesProgramCacheFirst)
{
    auto* p = reinterpret_cast<qel_Ptr>(0x200);
    zel_korvo_hal_Cache_inv__E(p, 4, zel_korvo_interfaces_ICache_Type_L1D, 1);
    EXPECT_EQ(ops(), (std::vector<Op>{{VSOC_DCIMVAC, 0x200}}));
    log().clear();
    zel_korvo_hal_Cache_inv__E(p, 4, zel_korvo_interfaces_ICache_Type_ALL, 1);
    EXPECT_EQ(ops(), (std::vector<Op>{{VSOC_ICIMVAU, 0x200}, {VSOC_DCIMVAC, 0x200}}));
    log().clear();
    zel_korvo_hal_Cache_wbInv__E(p, 4, zel_korvo_interfaces_ICache_Type_L1P, 1);   // data cache whatever the type
    EXPECT_EQ(ops(), (std::vector<Op>{{VSOC_DCCIMVAC, 0x200}}));
}

TEST_F(CacheTest, MpuEnableWhenOnChangesNothing)
{
    uint32_t before = vsoc_sysreg_read(VSOC_SCTLR);
    zel_korvo_family_arm_MPU_enable__E();
    EXPECT_EQ(vsoc_sysreg_read(VSOC_SCTLR), before);
    // The register alone could read the same after switching off and on again; the empty log rules
    // out cache maintenance in between.
    EXPECT_TRUE(log().empty());
}

TEST_F(CacheTest, MpuDisableWritesTheDataCacheBackAndRestoresTheCaches)
{
    zel_korvo_family_arm_MPU_disable__E();
    EXPECT_EQ(vsoc_sysreg_read(VSOC_SCTLR) & kSctlrMpu, 0u);
    EXPECT_EQ(zel_korvo_family_arm_v7r_Cache_getEnabled__E(), 3u);
    ASSERT_FALSE(log().empty());
    // Enabling the data cache invalidates it whole, which would discard modified lines not yet
    // written back, so cleaning has to come first.
    EXPECT_EQ(log().front().op, VSOC_DCCISW);   // every set and way cleaned and invalidated first
    size_t setWayOps = 0;
    for (const auto& o : log()) setWayOps += o.op == VSOC_DCCISW;
    // Four ways of 128 sets make 512 operations, exactly one full pass.
    EXPECT_EQ(setWayOps, 4u * 128u);
    // Turns the MPU back on for the tests that follow on the same core.
    zel_korvo_family_arm_MPU_enable__E();
    EXPECT_NE(vsoc_sysreg_read(VSOC_SCTLR) & kSctlrMpu, 0u);
}

}  // namespace
