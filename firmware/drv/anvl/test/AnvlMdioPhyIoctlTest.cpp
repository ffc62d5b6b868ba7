// MDIO and PHY commands through the driver's public command entry: dispatch to the module,
// the PHY chosen by the port the record names, private ids and unknown cores refused.
#include <gtest/gtest.h>

#include "board/src/BoardPorts.h"
#include "drv/anvl/src/AnvlMdio.h"
#include "drv/anvl/src/AnvlPhy.h"
#include "drv/anvl/src/AnvlPhyRegs.h"
#include "drv/anvl/test/AnvlInstance.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {
namespace {

// Fills the mdio and phy[0] slots of the base fixture's instance h, so that commands sent through
// the public entry have modules to reach. No other port gets a PHY here, which the port cases in
// the test depend on.
class AnvlMdioPhyIoctlTest : public AnvlInstanceTest {
protected:
    void SetUp() override
    {
        AnvlInstanceTest::SetUp();
        AnvlMdio_Config mcfg;
        AnvlMdio_initParams(&mcfg);
        h->mdio = AnvlMdio_open(ANVL_9G, &mcfg);
        ASSERT_NE(h->mdio, nullptr);
        AnvlPhy_Config pcfg;
        Anvl_initPhyParams(&pcfg);
        pcfg.phyAddr = Board_anvl9gPorts[0].phyAddr;
        const AnvlMacPort_Interface rgmii = {ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_REDUCED, ANVL_MAC_VARIANT_NONE};
        const AnvlMacPort_LinkConfig link = {ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO};
        h->phy[0] = AnvlPhy_open(ANVL_9G, h->mdio, 0, &rgmii, &pcfg, &link);
        ASSERT_NE(h->phy[0], nullptr);
    }
    void TearDown() override
    {
        AnvlMdio_close(h->mdio);
        // The controller model is shared between tests, so its registers are put back before the
        // base fixture goes down.
        vsoc::probe::mdio9g().reset();
        AnvlInstanceTest::TearDown();
    }
};

TEST_F(AnvlMdioPhyIoctlTest, MdioAndPhyCommandsReachTheirModulesThroughTheEntry)
{
    const AnvlMdio_Clause22ReadRegInArgs c22 = {ANVL_MDIO_USER_CHANNEL_0, Board_anvl9gPorts[0].phyAddr, ANVL_PHY_PHYIDR1};
    uint16_t v = 0;
    EXPECT_EQ(ioctl(kSelfCore, ANVL_MDIO_IOCTL_CLAUSE22_READ_REG, &c22, sizeof c22, &v, sizeof v), ANVL_SOK);
    EXPECT_EQ(v, 0xAD87);
    // The record has its proper size, so the refusal below is not about its length: this command
    // is private to the driver and the public entry turns it down.
    const AnvlMdio_Callbacks cbs = {nullptr, nullptr, nullptr};
    EXPECT_EQ(ioctl(kSelfCore, ANVL_MDIO_IOCTL_HANDLE_INTR, &cbs, sizeof cbs, nullptr, 0), ANVL_EINVALIDPARAMS);
    // The same record that succeeded above; only the calling core differs.
    EXPECT_EQ(ioctl(kStranger, ANVL_MDIO_IOCTL_CLAUSE22_READ_REG, &c22, sizeof c22, &v, sizeof v), ANVL_ENOTPERMITTED);

    const struct {
        uint8_t port;
        int32_t status;
    } cases[] = {
        {0, ANVL_SOK},
        {3, ANVL_EINVALIDPARAMS},   // open without a PHY
        {8, ANVL_EINVALIDPARAMS},   // beyond the MAC ports
    };
    for (const auto& c : cases) {
        AnvlPhy_Version id{};
        EXPECT_EQ(ioctl(kSelfCore, ANVL_PHY_IOCTL_PHY_GET_ID, &c.port, 1, &id, sizeof id), c.status) << +c.port;
        // The id is filled in only on success. 0x2B61C4 shifted right by six bits is 0xAD87, the
        // PHYIDR1 value read above.
        if (c.status == ANVL_SOK)
            EXPECT_EQ(id.oui, 0x2B61C4u);
    }
    // Without a record there is no port number to choose a PHY by.
    EXPECT_EQ(ioctl(kSelfCore, ANVL_PHY_IOCTL_PHY_GET_ID, nullptr, 0, nullptr, 0), ANVL_EINVALIDPARAMS);
}

}  // namespace
}  // namespace anvl_test
