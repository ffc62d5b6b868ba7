// The packet DMA engine's real-time register layer on the virtual SoC's engine.
#include <gtest/gtest.h>

#include "oku/src/ip/fennp/OkuFennp.h"
#include "oku/src/OkuSocMap.h"
#include "vsoc/probe/Dma.h"

namespace {

// A transmit channel no driver test opens.
constexpr uint32_t kChannel = 130;

class FennpRt : public ::testing::Test {
protected:
    // The log is cleared last, so the write counts in the tests cover only what the test itself
    // does.
    void SetUp() override
    {
        OKU_fennpGetCfg(&cfg);
        engine().clearRegisterWrites();
    }

    static vsoc::DmaEngine& engine() { return vsoc::probe::dmaEngine(); }

    OKU_FennpCfg cfg = {OKU_SOC_FENNP_GEN_CFG_BASE,     OKU_SOC_FENNP_RX_FLOW_CFG_BASE, OKU_SOC_FENNP_TX_CHAN_CFG_BASE,
                        OKU_SOC_FENNP_RX_CHAN_CFG_BASE, OKU_SOC_FENNP_TX_CHAN_RT_BASE,  OKU_SOC_FENNP_RX_CHAN_RT_BASE};
};

// Valid indexes are 0 to 15, so the register count is the first one refused. The pattern in value
// shows that the failed read stored nothing, and the empty log that the failed write reached no
// register.
TEST_F(FennpRt, PeerRegisterSixteenIsRefusedWithoutAccess)
{
    uint32_t value = 0x5A5A;
    EXPECT_EQ(OKU_fennpSetChanPeerReg(&cfg, kChannel, OKU_FENNP_CHAN_DIR_TX, OKU_FENNP_RT_NUM_PEER, &value), -1);
    EXPECT_EQ(OKU_fennpGetChanPeerReg(&cfg, kChannel, OKU_FENNP_CHAN_DIR_RX, OKU_FENNP_RT_NUM_PEER, &value), -1);
    EXPECT_EQ(value, 0x5A5Au);
    EXPECT_TRUE(engine().registerWrites().empty());
}

TEST_F(FennpRt, ATeardownOfAChannelThatIsNotEnabledWritesNothing)
{
    // Guards the premise: if an earlier test left this channel enabled, the refusal below would
    // mean nothing.
    ASSERT_FALSE(OKU_fennpIsChanEnabled(&cfg, kChannel, OKU_FENNP_CHAN_DIR_TX));
    EXPECT_EQ(OKU_fennpTeardownTxChan(&cfg, kChannel, 1, 0), -1);
    EXPECT_TRUE(engine().registerWrites().empty());
}

// The enabled check directly after the call, with no polling in between, is what shows that the
// call itself waited.
TEST_F(FennpRt, ATeardownWithWaitReturnsOnceTheEngineHasStoppedTheChannel)
{
    ASSERT_EQ(OKU_fennpSetChanEnable(&cfg, kChannel, OKU_FENNP_CHAN_DIR_TX, 1), 0);
    ASSERT_EQ(OKU_fennpTeardownTxChan(&cfg, kChannel, 1, 1), 0);
    EXPECT_FALSE(OKU_fennpIsChanEnabled(&cfg, kChannel, OKU_FENNP_CHAN_DIR_TX));
    const vsoc::DmaEngine::RegisterWrite request = {true, kChannel, OKU_FENNP_RT_CTL, 1u << 31 | 1u << 30 | 1u << 28};
    // The enable is write 0 and the teardown request write 1. The request sets bits 31, 30 and 28
    // in a single write, so the enable bit stays set while the channel is being stopped.
    ASSERT_EQ(engine().registerWrites().size(), 2u);
    EXPECT_EQ(engine().registerWrites()[1], request);
    // Leaves the channel disabled, which the test of a refused teardown relies on.
    ASSERT_EQ(OKU_fennpDisableTxChan(&cfg, kChannel), 0);
}

}  // namespace
