// The proxy block: a thread pointed at a ring pushes on the write of its data window's last
// word and pops on the read of it; elements sit at the end of the window.
#include <algorithm>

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

// Each thread's page: CTL at 0, the data window at 0x200-0x3FF, reserved space elsewhere
// (reads 0, writes change nothing), in every thread's own page.
TEST_F(ProxyBlockTest, AThreadsPageHoldsItsControlItsDataWindowAndReservedSpace)
{
    configureRing(kRing, 0, /*mode=*/1);
    for (unsigned thread : {0u, kThread, ProxyBlock::kThreads - 1}) {
        std::uint32_t ctl = control(1, ProxyBlock::kModePush, kRing);
        vsoc_wr32(threadPage(thread, 0), ctl);
        for (std::uint32_t reserved : {0x004u, 0x100u, 0x1FCu, 0x400u, 0xFFCu}) {
            vsoc_wr32(threadPage(thread, reserved), 0xFFFFFFFF);
            EXPECT_EQ(vsoc_rd32(threadPage(thread, reserved)), 0u) << thread << " " << reserved;
            EXPECT_EQ(vsoc_rd32(threadPage(thread, 0)), ctl) << thread << " " << reserved;
        }
        vsoc_wr32(threadPage(thread, 0x200), 1);   // the window's first word: staged only
        EXPECT_EQ(occupancy(kRing), 0u) << thread;
    }
    for (unsigned thread = 0; thread < ProxyBlock::kThreads; thread += 9)
        EXPECT_EQ(vsoc_rd32(threadPage(thread, 0)),
                  thread == 0 || thread == kThread || thread == ProxyBlock::kThreads - 1
                      ? control(1, ProxyBlock::kModePush, kRing)
                      : 0u)
            << thread;
    EXPECT_EQ(proxy.errors(), 0u);
}

// A thread's configuration page: EVT_REG at 0, the rest reserved, every thread its own.
TEST_F(ProxyBlockTest, AThreadsConfigurationPageHoldsItsEventRegister)
{
    auto configPage = [](unsigned thread, std::uint32_t offset) {
        return ProxyBlock::kThreadConfigBase + thread * ProxyBlock::kPageBytes + offset;
    };
    for (unsigned thread : {0u, kThread, ProxyBlock::kThreads - 1}) {
        vsoc_wr32(configPage(thread, 0), 0x100 + thread);
        for (std::uint32_t reserved : {0x004u, 0x200u, 0xFFCu}) {
            vsoc_wr32(configPage(thread, reserved), 0xFFFFFFFF);
            EXPECT_EQ(vsoc_rd32(configPage(thread, reserved)), 0u) << thread << " " << reserved;
        }
    }
    for (unsigned thread : {0u, 1u, kThread, ProxyBlock::kThreads - 1}) {
        bool written = thread != 1;
        EXPECT_EQ(vsoc_rd32(configPage(thread, 0)), written ? 0x100 + thread : 0u) << thread;
    }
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

// The thread's element (the window's last words, 0x10..0x13 here) is cut or zero-extended to
// its ring's element; the bytes beyond the ring's element stay as they were.
TEST_F(ProxyBlockTest, AThreadsElementIsCutOrZeroExtendedToItsRings)
{
    struct Case {
        std::uint8_t threadCode, ringCode;
        std::uint64_t first, second;   // the ring memory's first two 8-byte words after the push
    };
    constexpr std::uint64_t kOld = 0xAAAAAAAAAAAAAAAAull;
    const Case cases[] = {
        {1, 1, 0x0000001300000012ull, kOld},
        {2, 1, 0x0000001100000010ull, kOld},
        {1, 2, 0x0000001300000012ull, 0},
        {0, 1, 0x0000000000000013ull, kOld},
        {1, 0, 0xAAAAAAAA00000012ull, kOld},
    };
    for (const Case& c : cases) {
        configureRing(kRing, 0, /*mode=*/1, c.ringCode);
        std::fill(std::begin(ringMemory[0]), std::end(ringMemory[0]), kOld);
        vsoc_wr32(threadPage(kThread, 0), control(c.threadCode, ProxyBlock::kModePush, kRing));
        for (std::uint32_t w = 0; w < 4; ++w)
            vsoc_wr32(threadPage(kThread, 0x3F0 + 4 * w), 0x10 + w);
        EXPECT_EQ(occupancy(kRing), 1u) << +c.threadCode << " " << +c.ringCode;
        EXPECT_EQ(ringMemory[0][0], c.first) << +c.threadCode << " " << +c.ringCode;
        EXPECT_EQ(ringMemory[0][1], c.second) << +c.threadCode << " " << +c.ringCode;
    }
    EXPECT_EQ(ra.windowErrors(), 0u);
    EXPECT_EQ(proxy.errors(), 0u);
}

// A push onto a full ring moves nothing and is the ring accelerator's error.
TEST_F(ProxyBlockTest, APushOntoAFullRingIsRefused)
{
    configureRing(kRing, 0, /*mode=*/1);
    for (unsigned i = 0; i < kRingElements; ++i)
        ASSERT_TRUE(ra.push(kRing, i));
    vsoc_wr32(threadPage(kThread, 0), control(1, ProxyBlock::kModePush, kRing));
    vsoc_wr32(threadPage(kThread, 0x3F8), 0xCAFE0001);
    vsoc_wr32(threadPage(kThread, 0x3FC), 0x0000BEEF);
    EXPECT_EQ(occupancy(kRing), kRingElements);
    EXPECT_EQ(ringMemory[0][0], 0u);
    EXPECT_EQ(ra.windowErrors(), 1u);
    EXPECT_EQ(proxy.errors(), 0u);
}

TEST_F(ProxyBlockTest, AnAccessAgainstTheThreadsModeOrBeyondTheRingsMovesNothing)
{
    struct Case {
        const char* what;
        std::uint32_t control;
        bool read;
    };
    const Case cases[] = {
        {"read in push mode", control(1, ProxyBlock::kModePush, kRing), true},
        {"write in pop mode", control(1, ProxyBlock::kModePop, kRing), false},
        {"read in mode 2", control(1, 2, kRing), true},
        {"write in mode 3", control(1, 3, kRing), false},
        {"push to a ring beyond the accelerator", control(1, ProxyBlock::kModePush, 0xFFFF), false},
        {"pop from a ring beyond the accelerator",
         control(1, ProxyBlock::kModePop, RingAccelerator::kRings), true},
    };
    configureRing(kRing, 0, /*mode=*/1);
    ASSERT_TRUE(ra.push(kRing, 5));
    std::uint64_t errors = 0;
    for (const Case& c : cases) {
        vsoc_wr32(threadPage(kThread, 0), c.control);
        if (c.read)
            EXPECT_EQ(vsoc_rd32(threadPage(kThread, 0x3FC)), 0u) << c.what;
        else
            vsoc_wr32(threadPage(kThread, 0x3FC), 1);
        EXPECT_EQ(occupancy(kRing), 1u) << c.what;
        EXPECT_EQ(proxy.errors(), ++errors) << c.what;
    }
    EXPECT_EQ(ra.windowErrors(), 0u);
}

// The accelerator's last ring takes a thread's data; any ring bit above its rings refuses it.
TEST_F(ProxyBlockTest, OnlyTheAcceleratorsRingsTakeAThreadsData)
{
    constexpr unsigned kLast = RingAccelerator::kRings - 1;
    configureRing(kLast, 0, /*mode=*/1);
    std::uint64_t errors = 0;
    for (unsigned bit = 10; bit < 16; ++bit) {
        ASSERT_LT(kLast, 1u << bit);
        vsoc_wr32(threadPage(kThread, 0), control(1, ProxyBlock::kModePush, kLast | 1u << bit));
        vsoc_wr32(threadPage(kThread, 0x3FC), 1);
        EXPECT_EQ(proxy.errors(), ++errors) << bit;
    }
    EXPECT_EQ(occupancy(kLast), 0u);
    vsoc_wr32(threadPage(kThread, 0), control(1, ProxyBlock::kModePush, kLast));
    vsoc_wr32(threadPage(kThread, 0x3FC), 1);
    vsoc_wr32(threadPage(kThread, 0), control(1, ProxyBlock::kModePop, kLast));
    EXPECT_EQ(vsoc_rd32(threadPage(kThread, 0x3FC)), 1u);
    EXPECT_EQ(proxy.errors(), errors);
    EXPECT_EQ(occupancy(kLast), 0u);
}

}  // namespace
}  // namespace vsoc::test
