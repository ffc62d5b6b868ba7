// The Internet checksum's sum against a plain one word at a time: every length through a few
// hundred bytes and past the lengths a frame reaches, at every alignment, over bytes that
// carry on every word (all ones), none, alternate and random, with and without a running sum.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sim/wires/InternetChecksum.h"

namespace vsoc::test {
namespace {

std::uint16_t plainSum(std::span<const std::uint8_t> bytes, std::uint32_t sum)
{
    std::uint64_t s = sum;
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        s += std::uint32_t{bytes[i]} << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0u);
    while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
    return static_cast<std::uint16_t>(s);
}

TEST(InternetChecksumTest, TheSumIsThePlainOnesComplementSumAtEveryLengthAndAlignment)
{
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (std::size_t n : {1023u, 1024u, 1499u, 1500u, 1514u, 2000u, 9017u, 16384u, 65535u, 131072u, 131088u, 140001u})
        lengths.push_back(n);
    std::mt19937 random(1);
    const struct {
        const char* what;
        std::uint8_t (*byte)(std::size_t i, std::mt19937& random);
    } fills[] = {
        {"all ones", [](std::size_t, std::mt19937&) { return std::uint8_t{0xFF}; }},
        {"zeros", [](std::size_t, std::mt19937&) { return std::uint8_t{0}; }},
        {"ones and zeros", [](std::size_t i, std::mt19937&) { return static_cast<std::uint8_t>(i % 2 != 0 ? 0xFF : 0x01); }},
        {"random", [](std::size_t, std::mt19937& r) { return static_cast<std::uint8_t>(r()); }},
    };
    std::vector<std::uint8_t> buffer(lengths.back() + 16);
    for (const auto& fill : fills)
        for (std::size_t n : lengths)
            for (std::size_t at = 0; at < (n <= 300 ? 16u : 2u); ++at) {
                const std::span<std::uint8_t> bytes(buffer.data() + at, n);
                for (std::size_t i = 0; i < n; ++i) bytes[i] = fill.byte(i, random);
                for (const std::uint32_t sum : {0u, 0xFFFFu, 0x2FFFDu})
                    ASSERT_EQ(internetFold(internetSum(bytes, sum)), plainSum(bytes, sum))
                        << fill.what << ", " << n << " bytes at offset " << at << ", running sum " << sum;
            }
}

// The checksum field's value (an IPv4 header's, worked by hand): the complement of the sum, so
// that the header with it sums to all ones.
TEST(InternetChecksumTest, ADatagramWithItsChecksumSumsToAllOnes)
{
    std::vector<std::uint8_t> header = {0x45, 0x00, 0x00, 0x54, 0x12, 0x34, 0x40, 0x00, 0x40, 0x01,
                                        0x00, 0x00, 0xC0, 0xA8, 0x01, 0x02, 0xC0, 0xA8, 0x01, 0xFE};
    const std::uint16_t checksum = internetChecksum(internetSum(header));
    EXPECT_EQ(checksum, 0xA424);
    header[10] = static_cast<std::uint8_t>(checksum >> 8);
    header[11] = static_cast<std::uint8_t>(checksum);
    EXPECT_EQ(internetFold(internetSum(header)), 0xFFFF);
    EXPECT_EQ(internetChecksum(0), 0xFFFF);
}

}  // namespace
}  // namespace vsoc::test
