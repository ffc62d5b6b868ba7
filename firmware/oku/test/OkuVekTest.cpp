// The direct-return unit register layer, on plain register storage at a unit's base: the SoC
// model has no direct-return unit, and the layer's behaviour is which bits it writes where.
#include <gtest/gtest.h>

#include <map>

#include "oku/src/ip/vek/OkuVek.h"
#include "sim/core/Soc.h"

namespace {

// The fixture maps a bare word store onto the bus at this address, and the tests call the layer
// with the address, then inspect or preset the stored words directly. Nothing in the store reacts
// to a write, so a test plays the unit's part itself, as when it stores the finished teardown
// state.
constexpr uintptr_t kUnit = 0x6D000000;

class PlainRegisters final : public vsoc::Device {
public:
    const char* name() const override { return "plain registers"; }
    std::uint32_t read32(std::uint32_t offset) override
    {
        ++accesses;
        // Indexing the map creates a missing word as 0, so an untouched register reads as 0.
        return words[offset];
    }
    void write32(std::uint32_t offset, std::uint32_t value) override
    {
        ++accesses;
        words[offset] = value;
    }

    std::map<std::uint32_t, std::uint32_t> words;
    // Counts bus traffic only; a test looking into words directly does not raise it.
    unsigned accesses = 0;
};

class Vek : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vsoc::Soc::get().bus.map(kUnit, 0x70000, unit); }
    static void TearDownTestSuite() { vsoc::Soc::get().bus.unmap(unit); }
    void SetUp() override
    {
        // One device serves the whole suite, so words and count must start fresh for each test.
        unit.words.clear();
        unit.accesses = 0;
    }

    // Gives an offset from the unit's base, the key used in words, not a bus address.
    static std::uint32_t ctl(uint32_t ch) { return OKU_VEK_CHRT_BASE + ch * OKU_VEK_CH_BLOCK_BYTES + OKU_VEK_CHRT_CTL; }

    static inline PlainRegisters unit;
};

TEST_F(Vek, EnableAndTeardownSetTheirBitInTheControlRegistersLowWord)
{
    unit.words[ctl(5)] = 0x3;
    ASSERT_EQ(OKU_vekChEnable(kUnit, 5), 0);
    EXPECT_EQ(unit.words[ctl(5)], 0x80000003u);
    EXPECT_FALSE(OKU_vekChIsTeardownComplete(kUnit, 5));
    ASSERT_EQ(OKU_vekChTeardown(kUnit, 5), 0);
    EXPECT_EQ(unit.words[ctl(5)], 0xC0000003u);
    EXPECT_EQ(unit.words[ctl(5) + 4], 0u);
    // Bit 30 alone means complete; the earlier 0x80000003, enabled with no teardown requested, did
    // not.
    unit.words[ctl(5)] = 0x40000000;   // the unit finished the teardown
    EXPECT_TRUE(OKU_vekChIsTeardownComplete(kUnit, 5));
}

TEST_F(Vek, TheOutputEventKeepsTheLowSixteenBitsOfTheNumber)
{
    // Channel 63 is the highest one accepted; 64 is refused below.
    ASSERT_EQ(OKU_vekChSetEvent(kUnit, 63, 0x1234567890ABCDEFull), 0);
    const std::uint32_t choes0 = OKU_VEK_CHNRT_BASE + 63 * OKU_VEK_CH_BLOCK_BYTES + OKU_VEK_CHNRT_CHOES0;
    EXPECT_EQ(unit.words[choes0], 0xCDEFu);
    EXPECT_EQ(unit.words[choes0 + 4], 0u);
}

TEST_F(Vek, ChannelSixtyFourIsRefusedWithoutAccess)
{
    EXPECT_EQ(OKU_vekChEnable(kUnit, 64), -1);
    EXPECT_EQ(OKU_vekChTeardown(kUnit, 64), -1);
    EXPECT_EQ(OKU_vekChSetEvent(kUnit, 64, 1), -1);
    EXPECT_FALSE(OKU_vekChIsTeardownComplete(kUnit, 64));
    // The return codes alone would not show that the channel check comes before the first register
    // access.
    EXPECT_EQ(unit.accesses, 0u);
}

}  // namespace
