// The control modules: a partition unlocks only after both keys in order, writes to a locked
// partition are ignored, and the profile's port modes and fused address read back.
#include <gtest/gtest.h>

#include "sim/core/Soc.h"
#include "sim/devices/control/ControlModule.h"
#include "vsoc/Bus.h"

namespace vsoc::test {
namespace {

constexpr std::uint32_t kick0(std::uint32_t base, unsigned p)
{
    return base + p * OKU_SOC_CTRL_MMR_PARTITION_BYTES + OKU_SOC_CTRL_MMR_KICK0;
}
constexpr std::uint32_t kick1(std::uint32_t base, unsigned p)
{
    return base + p * OKU_SOC_CTRL_MMR_PARTITION_BYTES + OKU_SOC_CTRL_MMR_KICK1;
}

class ControlModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startSocStack();
        soc.reset();
        cm.attach(soc.bus);
    }

    Soc& soc = Soc::get();
    ControlModule cm;
};

TEST_F(ControlModuleTest, APartitionUnlocksOnlyAfterBothKeysInOrder)
{
    const struct {
        std::uint32_t first, second;
        bool unlocked;
    } cases[] = {
        {OKU_SOC_CTRL_MMR_KICK0_KEY, OKU_SOC_CTRL_MMR_KICK1_KEY, true},
        {OKU_SOC_CTRL_MMR_KICK0_KEY, OKU_SOC_CTRL_MMR_KICK0_KEY, false},
        {OKU_SOC_CTRL_MMR_KICK1_KEY, OKU_SOC_CTRL_MMR_KICK1_KEY, false},
        {0, OKU_SOC_CTRL_MMR_KICK1_KEY, false},
    };
    for (const auto& c : cases) {
        cm.resetProfile();
        vsoc_wr32(kick0(OKU_SOC_CTRL_MMR_MAIN_BASE, 1), c.first);
        vsoc_wr32(kick1(OKU_SOC_CTRL_MMR_MAIN_BASE, 1), c.second);
        EXPECT_EQ(vsoc_rd32(kick0(OKU_SOC_CTRL_MMR_MAIN_BASE, 1)) & 1u, c.unlocked ? 1u : 0u)
            << std::hex << c.first << " " << c.second;
        EXPECT_FALSE(cm.unlocked(ControlModule::Main, 2));   // partitions are independent
    }
}

TEST_F(ControlModuleTest, PortClockBitsKeepAReadModifyWriteBehindTheirPartitionAndAStuckLockHolds)
{
    const struct {
        ControlModule::Domain domain;
        std::uint32_t base, reg;
        unsigned partition;
    } cases[] = {
        {ControlModule::Main, OKU_SOC_CTRL_MMR_MAIN_BASE, OKU_SOC_CTRL_ANVL9G_PORT_CLK_CTRL, 2},
        {ControlModule::Mcu, OKU_SOC_CTRL_MMR_MCU_BASE, OKU_SOC_CTRL_ANVL2G_PORT_CLK_CTRL, 2},
    };
    for (const auto& c : cases) {
        cm.resetProfile();
        vsoc_wr32(c.reg, 0x5);   // locked: ignored
        EXPECT_EQ(vsoc_rd32(c.reg), 0u);
        vsoc_wr32(kick0(c.base, c.partition), OKU_SOC_CTRL_MMR_KICK0_KEY);
        vsoc_wr32(kick1(c.base, c.partition), OKU_SOC_CTRL_MMR_KICK1_KEY);
        vsoc_wr32(c.reg, 0x5);
        vsoc_wr32(c.reg, vsoc_rd32(c.reg) | 0xF00);
        EXPECT_EQ(vsoc_rd32(c.reg), 0xF05u);
        cm.setLockStuck(c.domain, c.partition, true);
        vsoc_wr32(kick0(c.base, c.partition), 0);
        vsoc_wr32(kick1(c.base, c.partition), 0);
        EXPECT_TRUE(cm.unlocked(c.domain, c.partition));
    }
    // MCU partition 4 has its lock pair too.
    vsoc_wr32(kick0(OKU_SOC_CTRL_MMR_MCU_BASE, 4), OKU_SOC_CTRL_MMR_KICK0_KEY);
    vsoc_wr32(kick1(OKU_SOC_CTRL_MMR_MCU_BASE, 4), OKU_SOC_CTRL_MMR_KICK1_KEY);
    EXPECT_TRUE(cm.unlocked(ControlModule::Mcu, 4));
    cm.resetProfile();
    EXPECT_FALSE(cm.unlocked(ControlModule::Mcu, 2));
}

TEST_F(ControlModuleTest, WritesToALockedPartitionAreIgnoredAndRelockingHoldsAgain)
{
    const std::uint32_t port3 = OKU_SOC_CTRL_ENET_CTRL_9G + 3 * 4;
    vsoc_wr32(port3, 3);
    EXPECT_EQ(vsoc_rd32(port3), ControlModule::kProfileEnetModes[3]);

    vsoc_wr32(kick0(OKU_SOC_CTRL_MMR_MAIN_BASE, 1), OKU_SOC_CTRL_MMR_KICK0_KEY);
    vsoc_wr32(kick1(OKU_SOC_CTRL_MMR_MAIN_BASE, 1), OKU_SOC_CTRL_MMR_KICK1_KEY);
    vsoc_wr32(port3, 3);
    EXPECT_EQ(vsoc_rd32(port3), 3u);

    vsoc_wr32(kick0(OKU_SOC_CTRL_MMR_MAIN_BASE, 1), 0);
    vsoc_wr32(kick1(OKU_SOC_CTRL_MMR_MAIN_BASE, 1), 0);
    EXPECT_EQ(vsoc_rd32(kick0(OKU_SOC_CTRL_MMR_MAIN_BASE, 1)), 0u);
    vsoc_wr32(port3, 1);
    EXPECT_EQ(vsoc_rd32(port3), 3u);
}

TEST_F(ControlModuleTest, TheFusedAddressIsReadOnly)
{
    cm.setFusedMac({0xA0, 0xA1, 0xB3, 0xB2, 0xB1, 0xB0});
    EXPECT_EQ(vsoc_rd32(OKU_SOC_CTRL_MAC_EFUSE0), 0xB3B2B1B0u);
    EXPECT_EQ(vsoc_rd32(OKU_SOC_CTRL_MAC_EFUSE1), 0xA0A1u);
    vsoc_wr32(kick0(OKU_SOC_CTRL_MMR_MCU_BASE, 0), OKU_SOC_CTRL_MMR_KICK0_KEY);
    vsoc_wr32(kick1(OKU_SOC_CTRL_MMR_MCU_BASE, 0), OKU_SOC_CTRL_MMR_KICK1_KEY);
    vsoc_wr32(OKU_SOC_CTRL_MAC_EFUSE0, 0);
    EXPECT_EQ(vsoc_rd32(OKU_SOC_CTRL_MAC_EFUSE0), 0xB3B2B1B0u);
}

}  // namespace
}  // namespace vsoc::test
