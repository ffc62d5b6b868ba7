// Plain one's-complement sums: the copy lands exactly and both forms fold to the reference sum
// at every length and alignment, and pieces summed apart combine to the whole's sum.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ossa/stack/utils/sum.h"

namespace {

// Folded a carry at a time.
uint16_t folded(uint64_t sum)
{
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

// Two bytes at a time in memory order, the last odd byte low, folded.
uint16_t reference(const uint8_t* b, uint32_t len)
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < len; i += 2) sum += b[i] | (i + 1 < len ? b[i + 1] << 8 : 0);
    return folded(sum);
}

std::vector<uint32_t> lengths()
{
    std::vector<uint32_t> out;
    for (uint32_t n = 0; n <= 80; ++n) out.push_back(n);
    for (uint32_t n : {1459u, 1460u, 1461u, 4096u}) out.push_back(n);
    return out;
}

TEST(SumTest, TheCopyLandsExactlyAndBothSumsAreThePlainSumAtEveryLengthAndAlignment)
{
    const struct {
        const char* name;
        uint8_t (*byte)(uint32_t);
    } patterns[] = {{"all ones", [](uint32_t) -> uint8_t { return 0xFF; }},
                    {"ramp", [](uint32_t i) { return static_cast<uint8_t>(i * 37 + 11); }}};
    alignas(16) static uint8_t src[4200], dst[4200];
    for (const auto& pat : patterns)
        for (uint32_t from = 0; from < 4; ++from)
            for (uint32_t to = 0; to < 4; ++to)
                for (uint32_t len : lengths()) {
                    for (uint32_t i = 0; i < len; ++i) src[from + i] = pat.byte(i);
                    std::memset(dst, 0xA5, sizeof dst);
                    const uint16_t want = reference(src + from, len);
                    EXPECT_EQ(FoldSum(SumBytes(src + from, len)), want) << pat.name << " " << from << " " << len;
                    EXPECT_EQ(FoldSum(CopySumBytes(dst + to, src + from, len)), want)
                        << pat.name << " " << from << " " << to << " " << len;
                    EXPECT_EQ(std::memcmp(dst + to, src + from, len), 0) << len;
                    for (uint32_t i = 0; i < to; ++i) EXPECT_EQ(dst[i], 0xA5);
                    for (uint32_t i = to + len; i < to + len + 20; ++i) EXPECT_EQ(dst[i], 0xA5) << len;
                }
}

// Long runs of all-ones bytes, whose halves carry on every addition, past what one pass of
// the vector lanes could hold.
TEST(SumTest, LongRunsSumExactly)
{
    for (uint32_t len : {(1u << 20) + 16, (3u << 20) + 5}) {
        const std::vector<uint8_t> src(len, 0xFF);
        std::vector<uint8_t> dst(len);
        const uint16_t want = reference(src.data(), len);
        EXPECT_EQ(FoldSum(SumBytes(src.data(), len)), want) << len;
        EXPECT_EQ(FoldSum(CopySumBytes(dst.data(), src.data(), len)), want) << len;
    }
}

// The fold gives what folding a carry at a time gives, at the edges of each half and carry.
TEST(SumTest, TheFoldIsTheCarryByCarryFold)
{
    const uint64_t sums[] = {0,           1,           0xFFFF,      0x10000,          0x1FFFE,
                             0xFFFFFFFF,  0x100000000, 0x1FFFFFFFF, 0xFFFF0000FFFF,   0xFFFFFFFFFFFF,
                             0xFFFF00000, 0x12345678,  0x123456789ABC, 0xFFFFFFFF00000001, 0xFFFFFFFFFFFFFFFF};
    for (uint64_t s : sums) EXPECT_EQ(FoldSum(s), folded(s)) << std::hex << s;
    for (uint64_t s = 1; s >> 63 == 0; s = s * 3 + 7) EXPECT_EQ(FoldSum(s), folded(s)) << std::hex << s;
}

TEST(SumTest, PiecesCombineWithThoseStartingAtAnOddByteShiftedUp)
{
    alignas(16) static uint8_t b[1500];
    for (uint32_t i = 0; i < sizeof b; ++i) b[i] = static_cast<uint8_t>(0xFF - i * 13);
    for (uint32_t len : {0u, 1u, 2u, 3u, 17u, 64u, 1460u, 1461u})
        for (uint32_t cut = 0; cut <= len; ++cut) {
            const uint64_t second = SumBytes(b + cut, len - cut);
            const uint64_t sum = SumBytes(b, cut) + ((cut & 1) ? second << 8 : second);
            EXPECT_EQ(FoldSum(sum), reference(b, len)) << len << " cut at " << cut;
        }
}

}  // namespace
