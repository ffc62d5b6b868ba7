// Frames a MAC port sends: padded to the Ethernet minimum as a MAC pads them, and only the last
// few kept for tests, however many go out.
#include <gtest/gtest.h>

#include <algorithm>

#include "oku/src/ip/anvl/V5/priv/OkuAnvlSliver.h"
#include "sim/core/Soc.h"
#include "sim/devices/switch/SwitchCore.h"
#include "sim/devices/timers/Vim.h"

namespace vsoc::test {
namespace {

class SwitchCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startSocStack();
        soc.reset();
        core.attach(soc.bus);
        core.setWord(OKU_ULVAR_SL_reg(kPort, OKU_ULVAR_SL_MAC_CONTROL), OKU_ULVAR_SL_CTL_GMII_EN.mask);
    }
    static constexpr unsigned kPort = 2;
    Soc& soc = Soc::get();
    Vim vim{soc.cpu};
    SwitchCore core{SwitchCore::k9Port, vim};
};

TEST_F(SwitchCoreTest, AShortFrameLeavesPaddedToTheMinimum)
{
    const struct {
        std::size_t in, out;
    } cases[] = {{14, 60}, {59, 60}, {60, 60}, {61, 61}};
    for (const auto& c : cases) {
        Frame f(c.in, 0xAB);
        core.macPortTransmit(kPort, f, 0);
        const Frame& out = core.sent(kPort).back();
        ASSERT_EQ(out.size(), c.out) << c.in;
        EXPECT_TRUE(std::equal(f.begin(), f.end(), out.begin()));
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(c.in), out.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

TEST_F(SwitchCoreTest, OnlyTheLastFramesSentAreKept)
{
    for (unsigned i = 0; i < 10 * SwitchCore::kSentKept; ++i) {
        Frame f(64, 0);
        f[20] = static_cast<std::uint8_t>(i);
        f[21] = static_cast<std::uint8_t>(i >> 8);
        core.macPortTransmit(kPort, f, 0);
    }
    ASSERT_EQ(core.sent(kPort).size(), SwitchCore::kSentKept);
    const unsigned last = 10 * SwitchCore::kSentKept - 1;
    EXPECT_EQ(core.sent(kPort).back()[20], static_cast<std::uint8_t>(last));
    EXPECT_EQ(core.sent(kPort).front()[20], static_cast<std::uint8_t>(last - SwitchCore::kSentKept + 1));
}

}  // namespace
}  // namespace vsoc::test
