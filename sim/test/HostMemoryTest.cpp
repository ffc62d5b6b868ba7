// Which physical ranges the DMA models take as host memory, at the edges of the 32-bit space;
// the frame copy the models share, at every length around its block size and its limit.
#include "sim/devices/memory/HostMemory.h"

#include <gtest/gtest.h>

#include <vector>

namespace vsoc::test {
namespace {

constexpr std::uint64_t k4G = std::uint64_t{1} << 32;

TEST(HostMemoryTest, ReachableRangesLieInsideTheFirstFourGigabytesAndAreNotNull)
{
    struct Case {
        std::uint64_t addr, bytes;
        bool reachable;
    };
    const Case cases[] = {
        {0, 0, false},                       // null
        {0, 16, false},
        {1, 0, true},
        {0x1000, 64, true},
        {k4G - 1, 1, true},                  // ends at the top
        {k4G - 1, 2, false},                 // one past it
        {1, k4G - 1, true},
        {2, k4G - 1, false},
        {1, k4G, false},                     // more than the space
        {0x80000000, 0x80000000, true},
        {0x80000000, 0x80000001, false},
        {0x1000, k4G + 0x10, false},         // a length whose low word is small
        {k4G, 0, false},                     // above the space
        {k4G + 0x1000, 16, false},           // above it, with a low word that would fit
        {~std::uint64_t{0}, 1, false},
        {0x1000, ~std::uint64_t{0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostReachable(c.addr, c.bytes), c.reachable) << std::hex << c.addr << " + " << c.bytes;
}

// Every byte of the frame arrives, at any alignment of either side, and nothing around it is
// written; an empty frame touches nothing.
TEST(HostMemoryTest, CopyFrameCopiesExactlyTheFrame)
{
    constexpr std::size_t kGuard = 32, kLongest = 300;
    std::vector<std::uint8_t> from(kLongest + 16), to(kLongest + 2 * kGuard);
    for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<std::uint8_t>(i * 7 + 1);
    copyFrame(nullptr, nullptr, 0);   // an empty frame may come without buffers
    for (std::size_t bytes = 0; bytes <= kLongest; ++bytes)
        for (std::size_t offset : {0u, 1u, 3u, 8u}) {
            std::fill(to.begin(), to.end(), 0xEE);
            copyFrame(to.data() + kGuard + offset / 2, from.data() + offset, bytes);
            for (std::size_t i = 0; i < to.size(); ++i) {
                const std::size_t at = i - kGuard - offset / 2;
                const bool inside = i >= kGuard + offset / 2 && at < bytes;
                ASSERT_EQ(to[i], inside ? from[offset + at] : 0xEE) << bytes << " bytes, offset " << offset << ", byte " << i;
            }
        }
}

}  // namespace
}  // namespace vsoc::test
