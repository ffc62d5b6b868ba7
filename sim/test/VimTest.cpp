// The interrupt manager's model: status latching of level and pulse lines, what the active
// registers present (priority, ties, lines in service), end of interrupt, and the core's
// IRQ and FIQ inputs.
#include <gtest/gtest.h>

#include "SocFixture.h"
#include "sim/devices/timers/Vim.h"

namespace vsoc::test {
namespace {

constexpr std::uint32_t kIrqVecAddress = 0x018, kActiveIrq = 0x020, kActiveFiq = 0x024;

std::uint32_t group(unsigned line, std::uint32_t reg)
{
    return 0x400 + 0x20 * (line / 32) + reg;
}
constexpr std::uint32_t kStatusClear = 0x04, kEnableSet = 0x08, kEnableClear = 0x0C, kFiqMap = 0x18,
                        kTypeMap = 0x1C;

class VimTest : public SocTest {
protected:
    Vim vim{soc.cpu};

    void enable(unsigned line, std::uint32_t priority)
    {
        vim.write32(0x1000 + 4 * line, priority);
        vim.write32(group(line, kEnableSet), 1u << (line % 32));
    }
    std::uint32_t active() { return vim.read32(kActiveIrq); }
};

TEST_F(VimTest, LevelLineLatchesAgainWhenClearedWhileItsSourceAsserts)
{
    vim.setLevel(100, true);
    vim.write32(group(100, kStatusClear), 1u << 4);
    EXPECT_TRUE(vim.pending(100));
    vim.setLevel(100, false);
    EXPECT_TRUE(vim.pending(100));   // latched until cleared
    vim.write32(group(100, kStatusClear), 1u << 4);
    EXPECT_FALSE(vim.pending(100));
}

TEST_F(VimTest, PulseLineLatchesEachPulseAndClearsRegardlessOfItsSource)
{
    vim.write32(group(100, kTypeMap), 1u << 4);
    vim.setLevel(100, true);
    vim.write32(group(100, kStatusClear), 1u << 4);
    EXPECT_FALSE(vim.pending(100));
    vim.pulse(100);
    EXPECT_TRUE(vim.pending(100));
}

TEST_F(VimTest, ActiveIrqPresentsTheHighestRankedEnabledLineAndTiesGoToTheLowerNumber)
{
    enable(300, 20);
    enable(200, 10);
    enable(150, 10);
    vim.pulse(300);
    vim.pulse(200);
    vim.pulse(150);
    vim.pulse(5);   // not enabled
    EXPECT_TRUE(soc.cpu.irqLine);
    EXPECT_EQ(active(), Vim::kActiveValid | 150);
    EXPECT_FALSE(soc.cpu.irqLine);   // nothing ranks above a line of priority 10 in service
    vim.write32(group(150, kStatusClear), 1u << (150 % 32));
    vim.write32(kIrqVecAddress, 150);
    EXPECT_EQ(active(), Vim::kActiveValid | 200);
    vim.write32(group(200, kStatusClear), 1u << (200 % 32));
    vim.write32(kIrqVecAddress, 200);
    EXPECT_EQ(active(), Vim::kActiveValid | 300);
    EXPECT_EQ(active(), 0u);   // the line in service is not presented again before its end
}

TEST_F(VimTest, HigherRankedLineNestsOverALineInService)
{
    enable(40, 20);
    enable(41, 5);
    vim.pulse(40);
    EXPECT_EQ(active(), Vim::kActiveValid | 40);
    vim.pulse(41);
    EXPECT_TRUE(soc.cpu.irqLine);
    EXPECT_EQ(active(), Vim::kActiveValid | 41);
    EXPECT_EQ(vim.irqInService(), (std::vector<unsigned>{40, 41}));
}

TEST_F(VimTest, FiqMappedLineRaisesTheFiqInputOnly)
{
    enable(7, 15);
    vim.write32(group(7, kFiqMap), 1u << 7);
    vim.setLevel(7, true);
    EXPECT_TRUE(soc.cpu.fiqLine);
    EXPECT_FALSE(soc.cpu.irqLine);
    EXPECT_EQ(active(), 0u);
    EXPECT_EQ(vim.read32(kActiveFiq), Vim::kActiveValid | 7);
    vim.write32(group(7, kEnableClear), 1u << 7);
    EXPECT_FALSE(soc.cpu.fiqLine);
}

}  // namespace
}  // namespace vsoc::test
