// The stack's memory manager on a booted kernel: the size classes at their boundaries, the
// arena running out and pages coming back, the double free, the bulk heap's header check,
// the copy, and the report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ossa/os/mem.h"
#include "ossa/test/StackFixture.h"

using namespace korvo_testing;
using namespace ossa_testing;

namespace {

std::string report;
int collect(const char* fmt, ...)
{
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);   // the console's printf: full C conversions
    va_end(ap);
    report += buf;
    return 0;
}

int page_of(void* p) { return static_cast<int>(static_cast<uint32_t*>(p)[-1] & MM_BLOCK_PAGE_MASK); }

class MemTest : public ::testing::Test {
protected:
    DebugLevels levels{DBG_INFO, DBG_NONE};
    void SetUp() override
    {
        _mmInit();
        report.clear();
    }
    void TearDown() override { _mmInit(); }
};

TEST_F(MemTest, SizesMapToTheSmallestClassThatHoldsThemAndOversizeFailsUncounted)
{
    const struct {
        uint32_t size;
        int cls;   // -1: refused
    } cases[] = {{0, 0},    {44, 0},   {45, 1},   {92, 1},   {93, 2},   {124, 2},   {125, 3},  {252, 3},
                 {253, 4},  {508, 4},  {509, 5},  {1532, 5}, {1533, 6}, {3068, 6}, {3069, -1}, {0xFFFFFFFF, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        MMSTATS before = _mmStats;
        void* p = mmAlloc(c.size);
        if (c.cls < 0) {
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(_mmStats.mmCalls, before.mmCalls);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(_mmStats.BlockCount[c.cls], before.BlockCount[c.cls] + 1);
        EXPECT_EQ(zel_ossa_config_Global_pit[page_of(p)].BlockSizeIdx, static_cast<uint32_t>(c.cls));
        mmFree(p);
    }
}

TEST_F(MemTest, ExhaustedArenaFailsQuietlyAndAFreedPageServesAnotherClass)
{
    void* pages[256];
    for (auto& p : pages) ASSERT_NE(p = mmAlloc(3068), nullptr);
    TraceCapture trace;
    uint32_t fails = _mmStats.mmFails;
    EXPECT_EQ(mmAlloc(10), nullptr);
    EXPECT_EQ(_mmStats.mmFails, fails + 1);
    EXPECT_EQ(trace.text(), "");

    int freedPage = page_of(pages[100]);
    mmFree(pages[100]);
    EXPECT_EQ(_mmStats.PITUsed, 255u);
    void* small = mmAlloc(10);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(page_of(small), freedPage);
    EXPECT_EQ(_mmStats.PITHigh, 256u);
}

TEST_F(MemTest, DoubleFreeWarnsAndLeavesEveryCounterAlone)
{
    void* p = mmAlloc(100);
    void* keep = mmAlloc(100);   // keeps the page assigned
    mmFree(p);
    MMSTATS before = _mmStats;
    TraceCapture trace;
    mmFree(p);
    EXPECT_TRUE(printed(trace, "mmFree: Double Free"));
    EXPECT_EQ(std::memcmp(&before, &_mmStats, sizeof before), 0);
    mmFree(keep);
}

TEST_F(MemTest, BulkFreeRefusesABlockWhoseHeaderWasOverwritten)
{
    auto* p = static_cast<uint32_t*>(mmBulkAlloc(64));
    ASSERT_NE(p, nullptr);
    p[-2] = 0;
    uint32_t frees = _mmStats.mmBulkFrees;
    TraceCapture trace;
    mmBulkFree(p);
    char want[64];
    OSSA_snprintf(want, sizeof want, "mmBulkFree: Corrupted mem or bad ptr (%08x)",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(p - 2)));
    EXPECT_TRUE(printed(trace, want)) << trace.text();
    EXPECT_EQ(_mmStats.mmBulkFrees, frees);
    p[-2] = MM_BULK_MAGIC;
    mmBulkFree(p);
    EXPECT_EQ(_mmStats.mmBulkFrees, frees + 1);
}

TEST_F(MemTest, CopyGivesTheSameBytesAlignedOrNot)
{
    alignas(4) uint8_t src[40], dst[40];
    for (int i = 0; i < 40; ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
    for (int offset : {0, 1, 3}) {
        std::memset(dst, 0, sizeof dst);
        mmCopy(dst, src + offset, 33);
        EXPECT_EQ(std::memcmp(dst, src + offset, 33), 0) << offset;
        EXPECT_EQ(dst[33], 0) << offset;
        mmZeroInit(dst + offset, 20);
        for (int i = offset; i < offset + 20; ++i) EXPECT_EQ(dst[i], 0) << offset;
    }
}

TEST_F(MemTest, ReportOfAnUnusedArena)
{
    _mmCheck(0, collect);
    EXPECT_EQ(report,
              "\n   0:48           " "   0:96           " "   0:128          " "   0:256          "
              "\n   0:512          " "   0:1536         " "   0:3072         "
              "\n(0/786432 mmAlloc: " + std::to_string(_mmStats.mmCalls) + "/" + std::to_string(_mmStats.mmFails) + "/" +
                  std::to_string(_mmStats.mmFrees) + ", mmBulk: " + std::to_string(_mmStats.mmBulkCalls) + "/" +
                  std::to_string(_mmStats.mmBulkFails) + "/" + std::to_string(_mmStats.mmBulkFrees) + ")\n\n");
}

TEST_F(MemTest, ReportListsPagesAndBlocksAndModeTwoClosesTheTable)
{
    void* blocks[5];
    for (auto& b : blocks) {
        b = mmAlloc(40);
        *static_cast<uint32_t*>(b) = 0x102;
    }
    _mmCheck(1, collect);
    EXPECT_NE(report.find("   5:48   (  7%)  "), std::string::npos) << report;
    EXPECT_NE(report.find("\n5 blocks alloced in 48 byte page\n(0102)  (0102)  (0102)  (0102)  (0102)  \n\n"),
              std::string::npos)
        << report;
    EXPECT_NE(mmAlloc(40), nullptr);   // mode 1 left the table open

    _mmCheck(2, nullptr);
    DebugLevels quiet(DBG_NONE, DBG_NONE);
    EXPECT_EQ(mmAlloc(40), nullptr);
}

}  // namespace
