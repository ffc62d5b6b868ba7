// The proxy block: a thread pointed at a ring pushes on the write of its data window's last
// word and pops on the read of it; elements sit at the end of the window.
#include "DmaFixture.h"

namespace vsoc::test {
namespace {

using ProxyBlockTest = DmaTest;

constexpr unsigned kThread = 36;
constexpr unsigned kRing = 700;

std::uint32_t threadPage(unsigned thread, std::uint32_t offset)
{
    return ProxyBlock::kRingTargetBase + thread * ProxyBlock::kPageBytes + offset;
}

std::uint32_t control(std::uint32_t sizeCode, std::uint32_t mode, std::uint32_t ring)
{
    return sizeCode << 24 | mode << 16 | ring;
}

TEST_F(ProxyBlockTest, GlobalConfigurationCountsTheThreads)
{
    EXPECT_EQ(vsoc_rd32(ProxyBlock::kGlobalBase + 4) & 0xFFFF, ProxyBlock::kThreads);
}

TEST_F(ProxyBlockTest, PushLandsInTheRingOnTheLastWordAndPopTakesItBack)
{
    configureRing(kRing, 0, /*mode=*/1);
    vsoc_wr32(threadPage(kThread, 0), control(1, ProxyBlock::kModePush, kRing));
    vsoc_wr32(threadPage(kThread, 0x3F8), 0xCAFE0001);
    EXPECT_EQ(occupancy(kRing), 0u);
    vsoc_wr32(threadPage(kThread, 0x3FC), 0x0000BEEF);
    EXPECT_EQ(occupancy(kRing), 1u);
    EXPECT_EQ(ringMemory[0][0], 0x0000BEEFCAFE0001ull);

    vsoc_wr32(threadPage(kThread, 0), control(1, ProxyBlock::kModePop, kRing));
    EXPECT_EQ(vsoc_rd32(threadPage(kThread, 0x3F8)), 0xCAFE0001u);
    EXPECT_EQ(occupancy(kRing), 1u);
    EXPECT_EQ(vsoc_rd32(threadPage(kThread, 0x3FC)), 0x0000BEEFu);
    EXPECT_EQ(occupancy(kRing), 0u);
    EXPECT_EQ(proxy.errors(), 0u);
}

TEST_F(ProxyBlockTest, AWiderElementFillsTheEndOfTheWindow)
{
    configureRing(kRing, 0, /*mode=*/1, /*sizeCode=*/2);   // 16-byte elements
    vsoc_wr32(threadPage(kThread, 0), control(2, ProxyBlock::kModePush, kRing));
    for (std::uint32_t w = 0; w < 4; ++w)
        vsoc_wr32(threadPage(kThread, 0x3F0 + 4 * w), 0x10 + w);
    EXPECT_EQ(occupancy(kRing), 1u);
    EXPECT_EQ(ringMemory[0][0], 0x0000001100000010ull);
    EXPECT_EQ(ringMemory[0][1], 0x0000001300000012ull);
}

TEST_F(ProxyBlockTest, AnAccessAgainstTheThreadsModeMovesNothing)
{
    configureRing(kRing, 0, /*mode=*/1);
    ASSERT_TRUE(ra.push(kRing, 5));
    vsoc_wr32(threadPage(kThread, 0), control(1, ProxyBlock::kModePush, kRing));
    EXPECT_EQ(vsoc_rd32(threadPage(kThread, 0x3FC)), 0u);
    vsoc_wr32(threadPage(kThread, 0), control(1, ProxyBlock::kModePop, kRing));
    vsoc_wr32(threadPage(kThread, 0x3FC), 1);
    EXPECT_EQ(occupancy(kRing), 1u);
    EXPECT_EQ(proxy.errors(), 2u);
}

}  // namespace
}  // namespace vsoc::test
