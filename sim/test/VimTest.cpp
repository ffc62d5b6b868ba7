// The interrupt manager's model: status latching of level and pulse lines, what the active
// registers present (priority, ties, lines in service), end of interrupt, and the core's
// IRQ and FIQ inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "SocFixture.h"
#include "sim/devices/timers/Vim.h"

namespace vsoc::test {
namespace {

constexpr std::uint32_t kIrqVecAddress = 0x018, kFiqVecAddress = 0x01C, kActiveIrq = 0x020, kActiveFiq = 0x024;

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

// Each line ranks above the one before it, so each nests over all the earlier ones; ends in
// any order leave nothing in service and no ceiling.
TEST_F(VimTest, EveryLineCanBeInServiceAtOnce)
{
    std::vector<unsigned> all;
    for (unsigned line = 0; line < Vim::kLines; ++line) {
        enable(line, Vim::kLines - 1 - line);
        vim.pulse(line);
        ASSERT_EQ(active(), Vim::kActiveValid | line);
        vim.write32(group(line, kStatusClear), 1u << (line % 32));
        all.push_back(line);
    }
    EXPECT_EQ(vim.irqInService(), all);
    vim.write32(kIrqVecAddress, 0);   // the oldest first
    for (unsigned line = Vim::kLines; line-- > 1;)
        vim.write32(kIrqVecAddress, line);
    EXPECT_TRUE(vim.irqInService().empty());
    EXPECT_FALSE(soc.cpu.irqLine);
    vim.pulse(0);   // the lowest rank of all
    EXPECT_EQ(active(), Vim::kActiveValid | 0);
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

// Every register read before and after a write, against lines 40 (priority 2) and 511
// (priority 5) latched and enabled: the write-only registers read 0, the read-only ones ignore
// writes, the rest of the block (unaligned offsets too) reads 0 and ignores writes.
TEST_F(VimTest, EachRegisterReadsAndWritesOnlyAsItsOwn)
{
    constexpr std::uint32_t kAll = ~0u, kBit40 = 1u << 8, kBit511 = 1u << 31;
    constexpr std::uint32_t k40 = Vim::kActiveValid | 40;
    const struct {
        const char* name;
        std::uint32_t offset;
        bool takeFirst;   // line 40 taken into service before the row
        std::uint32_t value, before, after;
        bool pending40, enabled40, pending511;
        std::uint32_t activeAfter;
    } rows[] = {
        {"IRQVECADDRESS ends the interrupt", kIrqVecAddress, true, 40, 0, 0, true, true, true, k40},
        {"FIQVECADDRESS ends only a FIQ", kFiqVecAddress, true, 40, 0, 0, true, true, true, 0},
        {"ACTIVEIRQ takes the line, ignores a write", kActiveIrq, false, kAll, k40, 0, true, true, true, 0},
        {"ACTIVEFIQ with no FIQ line", kActiveFiq, false, kAll, 0, 0, true, true, true, k40},
        {"ENABLEDSTATUSCLEAR", group(40, kStatusClear), false, kBit40, 0, 0, false, true, true, Vim::kActiveValid | 511},
        {"ENABLEDSTATUSCLEAR of the last group", group(511, kStatusClear), false, kBit511, 0, 0, true, true, false, k40},
        {"ENABLEDSET", group(40, kEnableSet), false, 1u << 9, kBit40, kBit40 | 1u << 9, true, true, true, k40},
        {"ENABLEDCLEAR", group(40, kEnableClear), false, kBit40, kBit40, 0, true, false, true, Vim::kActiveValid | 511},
        {"INTERRUPTMAP", group(40, kFiqMap), false, kBit40, 0, kBit40, true, true, true, Vim::kActiveValid | 511},
        {"TYPEMAP", group(40, kTypeMap), false, kBit40, 0, kBit40, true, true, true, k40},
        {"PRIORITY", 0x1000 + 4 * 40, false, 7, 2, 7, true, true, true, Vim::kActiveValid | 511},
        {"VECTOR", 0x2000 + 4 * 40, false, 0x1234, 0, 0x1234, true, true, true, k40},
        {"VECTOR of the last line", 0x2000 + 4 * 511, false, 0x5678, 0, 0x5678, true, true, true, k40},
        {"reserved at 0", 0x000, false, kAll, 0, 0, true, true, true, k40},
        {"unaligned IRQVECADDRESS", kIrqVecAddress + 1, true, 40, 0, 0, true, true, true, 0},
        {"unaligned ACTIVEIRQ", kActiveIrq + 2, false, kAll, 0, 0, true, true, true, k40},
        {"unaligned ENABLEDSTATUSCLEAR", group(40, kStatusClear) + 1, false, kAll, 0, 0, true, true, true, k40},
        {"reserved in a group", group(40, 0x00), false, kAll, 0, 0, true, true, true, k40},
        {"reserved past the last group", group(511, 0x20 + kStatusClear), false, kAll, 0, 0, true, true, true, k40},
        {"reserved past the vectors", 0x2000 + 4 * 512, false, kAll, 0, 0, true, true, true, k40},
        {"past the block", Vim::kSize, false, kAll, 0, 0, true, true, true, k40},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Vim v{soc.cpu};
        for (const auto& [line, priority] : {std::pair{40u, 2u}, std::pair{511u, 5u}}) {
            v.write32(0x1000 + 4 * line, priority);
            v.write32(group(line, kEnableSet), 1u << (line % 32));
            v.pulse(line);
        }
        if (r.takeFirst) {
            ASSERT_EQ(v.read32(kActiveIrq), k40);
        }
        EXPECT_EQ(v.read32(r.offset), r.before);
        v.write32(r.offset, r.value);
        EXPECT_EQ(v.read32(r.offset), r.after);
        EXPECT_EQ(v.pending(40), r.pending40);
        EXPECT_EQ(v.enabled(40), r.enabled40);
        EXPECT_EQ(v.pending(511), r.pending511);
        EXPECT_EQ(v.read32(kActiveIrq), r.activeAfter);
    }
}

// Whatever mix of latching, clearing, masking, mapping, priority changes, active reads and
// ends of interrupt (in order, out of order, of lines not in service): the active registers
// and the core's lines are what a search of every line would give. The lines span two groups
// and few priorities, so ties, nesting and both kinds come up often.
TEST_F(VimTest, ActiveRegistersMatchAFullSearchThroughEveryMixOfChanges)
{
    constexpr unsigned kFirstLine = 60, kProbeLines = 8;   // lines 60..67, groups 1 and 2
    struct Reference {
        bool enabled = false, status = false, asserted = false, fiq = false, pulse = false;
        std::uint32_t priority = 0;
    };
    for (unsigned seed = 1; seed <= 200; ++seed) {
        Vim v{soc.cpu};   // a fresh manager; the core's lines as at power-on
        soc.cpu.irqLine = soc.cpu.fiqLine = false;
        std::array<Reference, kProbeLines> ref{};
        std::vector<unsigned> inService[2];
        std::minstd_rand random(seed);
        auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
        auto presented = [&](unsigned kind) {
            std::uint32_t ceiling = UINT32_MAX;
            for (unsigned line : inService[kind])
                ceiling = std::min(ceiling, ref[line - kFirstLine].priority);
            int best = -1;
            for (unsigned i = 0; i < kProbeLines; ++i) {
                const Reference& r = ref[i];
                if (!r.enabled || !r.status || r.fiq != (kind == 1) || r.priority >= ceiling)
                    continue;
                if (best < 0 || r.priority < ref[static_cast<unsigned>(best)].priority)
                    best = static_cast<int>(i);
            }
            return best < 0 ? -1 : best + static_cast<int>(kFirstLine);
        };
        for (int op = 0; op < 80; ++op) {
            unsigned i = pick(kProbeLines), line = kFirstLine + i;
            std::uint32_t bit = 1u << (line % 32);
            Reference& r = ref[i];
            switch (pick(11)) {
            case 0:
                v.setLevel(line, true);
                r.status = r.status || !r.asserted;
                r.asserted = true;
                break;
            case 1:
                v.setLevel(line, false);
                r.asserted = false;
                break;
            case 2:
                v.pulse(line);
                r.status = true;
                break;
            case 3:
                v.write32(group(line, kStatusClear), bit);
                r.status = r.asserted && !r.pulse;
                break;
            case 4:
                v.write32(group(line, r.enabled ? kEnableClear : kEnableSet), bit);
                r.enabled = !r.enabled;
                break;
            case 5:
                r.fiq = !r.fiq;
                v.write32(group(line, kFiqMap), v.read32(group(line, kFiqMap)) ^ bit);
                break;
            case 6:
                r.pulse = !r.pulse;
                v.write32(group(line, kTypeMap), v.read32(group(line, kTypeMap)) ^ bit);
                break;
            case 7:
                r.priority = pick(3);
                v.write32(0x1000 + 4 * line, r.priority);
                break;
            case 8:
            case 9: {   // an active read, or the end of a line in service, in any order
                unsigned kind = pick(2);
                if (pick(2) == 0 || inService[kind].empty()) {
                    int want = presented(kind);
                    std::uint32_t got = v.read32(kind == 0 ? kActiveIrq : kActiveFiq);
                    ASSERT_EQ(got, want < 0 ? 0u : Vim::kActiveValid | static_cast<unsigned>(want))
                        << "seed " << seed << " op " << op;
                    if (want >= 0)
                        inService[kind].push_back(static_cast<unsigned>(want));
                } else {
                    std::vector<unsigned>& lines = inService[kind];
                    auto at = lines.begin() + pick(static_cast<unsigned>(lines.size()));
                    v.write32(kind == 0 ? kIrqVecAddress : kFiqVecAddress, *at);
                    lines.erase(at);
                }
                break;
            }
            case 10: {   // the end of any number, in service or not (0 after a spurious entry;
                         // a line's number with bit 16 set is no line's)
                unsigned kind = pick(2), number = pick(2) == 0 ? 0 : line | pick(2) << 16;
                v.write32(kind == 0 ? kIrqVecAddress : kFiqVecAddress, number);
                std::vector<unsigned>& lines = inService[kind];
                if (auto at = std::find(lines.begin(), lines.end(), number); at != lines.end())
                    lines.erase(at);
                break;
            }
            }
            ASSERT_EQ(soc.cpu.irqLine, presented(0) >= 0) << "seed " << seed << " op " << op;
            ASSERT_EQ(soc.cpu.fiqLine, presented(1) >= 0) << "seed " << seed << " op " << op;
        }
    }
}

}  // namespace
}  // namespace vsoc::test
