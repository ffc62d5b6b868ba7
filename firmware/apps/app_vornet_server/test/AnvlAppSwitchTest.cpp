// The application's switch configuration in force on a booted kernel with the board brought up
// as main brings it up: AnvlApp_init creates the switch manager with the open configuration it
// builds, once, and the first handle opens the real switch driver with it, so that frames cross
// the switch between two MAC ports' cables under the VLAN plan.
#include <gtest/gtest.h>

#include <string.h>

#include "apps/app_vornet_server/AnvlApp.h"
#include "apps/app_vornet_server/AnvlMain.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlTopIoctl.h"
#include "drv/anvl/test/AnvlWires.h"
#include "korvo/testing/KernelTest.h"
#include "oku/src/OkuEthFrame.h"
#include "utils/anvl/AnvlAppUtils.h"
#include "utils/board/AnvlAppBoardUtils.h"
#include "utils/board/AnvlAppSoc.h"
#include "utils/mcm/AnvlMcm.h"

namespace {

using vsoc::Frame;

korvo_testing::BeforeKernelStart bringUpInMain([] {
    AnvlAppBoardUtils_initMaelo();
    AnvlAppUtils_enableClocks(ANVL_9G);
});

constexpr uint32_t kSelfCore = 3;
constexpr uint8_t kA[6] = {0x02, 0, 0, 0, 0, 0x0A}, kB[6] = {0x02, 0, 0, 0, 0, 0x0B};
constexpr uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

Frame frame(const uint8_t* da, const uint8_t* sa, uint8_t tag)
{
    Frame f(64, 0);
    memcpy(f.data(), da, 6);
    memcpy(f.data() + 6, sa, 6);
    f[12] = static_cast<uint8_t>(OKU_ETHERTYPE_LOCAL_EXPERIMENTAL >> 8);
    f[13] = static_cast<uint8_t>(OKU_ETHERTYPE_LOCAL_EXPERIMENTAL);
    f[14] = tag;
    return f;
}

bool carries(const std::vector<Frame>& frames, uint8_t tag)
{
    for (const Frame& f : frames)
        if (f.size() > 14 && f[12] == (OKU_ETHERTYPE_LOCAL_EXPERIMENTAL >> 8) && f[14] == tag)
            return true;
    return false;
}

class AnvlAppSwitchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(AnvlApp_init(ANVL_9G), ANVL_SOK);
        AnvlMcm_getCmdIf(ANVL_9G, &gAnvlMainAppObj.mcmCmdIf[ANVL_9G]);
    }
    static const AnvlMcm_CmdIf* cmdIf() { return &gAnvlMainAppObj.mcmCmdIf[ANVL_9G]; }
    static AnvlMcm_Handle mcm() { return AnvlMcm_getObj(ANVL_9G); }

    bool linkUp(uint8_t port)
    {
        bool up = false;
        const Anvl_IoctlPrms prms = {&port, sizeof port, &up, sizeof up};
        return Anvl_ioctl(Anvl_getHandle(ANVL_9G), kSelfCore, ANVL_IOCTL_IS_PORT_LINK_UP, &prms) == ANVL_SOK && up;
    }
};

TEST_F(AnvlAppSwitchTest, TheManagerIsCreatedWithTheApplicationsConfiguration)
{
    const AnvlMcm_Obj& m = *mcm();
    ASSERT_TRUE(m.isInitDone);
    EXPECT_EQ(m.selfCoreId, kSelfCore);
    EXPECT_EQ(m.periodicTaskPeriod, ANVL_APP_TICK_PERIOD);
    EXPECT_EQ(m.setPortLinkCfg, AnvlApp_initLinkArgs);
    ASSERT_EQ(m.numMacPorts, ANVL_APP_NUM_MAC_PORTS);
    EXPECT_EQ(memcmp(m.macPortList, gAnvlMainAppMacPorts, sizeof gAnvlMainAppMacPorts), 0);

    const Anvl_Config& c = m.anvlCfg;
    EXPECT_EQ(c.dmaConfig.hFennDrv, AnvlAppUtils_fennOpen(ANVL_9G, nullptr));
    EXPECT_EQ(gAnvlMainAppObj.hFennDrv, c.dmaConfig.hFennDrv);
    EXPECT_EQ(c.dmaConfig.rxChInitPrms.dmaPriority, 0);
    EXPECT_TRUE(c.vlanConfig.vlanAware);
    EXPECT_TRUE(c.hostPortConfig.removeCrc && c.hostPortConfig.padShortPacket && c.hostPortConfig.passCrcErrors &&
                c.hostPortConfig.enableCsumOffload);
    const AnvlTarn_PolicerGlobalConfig& p = c.tarnConfig.policerGlobalConfig;
    EXPECT_TRUE(p.policingEnable);
    EXPECT_FALSE(p.yellowDropEnable);
    EXPECT_TRUE(p.redDropEnable);
    EXPECT_EQ(p.policerNoMatchMode, ANVL_TARN_POLICER_NOMATCH_MODE_GREEN);
    EXPECT_TRUE(c.tarnConfig.agingConfig.enableAutoAging);
    EXPECT_EQ(c.tarnConfig.agingConfig.agingPeriodInMs, 1000u);
    EXPECT_FALSE(c.tarnConfig.vlanConfig.autoLearnWithVLAN);
    EXPECT_EQ(c.tarnConfig.modeFlags, 1u);
    EXPECT_EQ(c.tarnConfig.portCfg[8].pvidCfg.vlanIdInfo.vlanId, 407u);

    // The board's addresses, enough for the whole partition, which keeps its counts.
    const AnvlRm_ResourceConfig& r = c.resourceConfig;
    EXPECT_EQ(r.selfCoreId, kSelfCore);
    EXPECT_GE(r.macList.numMacAddress, 4u);
    EXPECT_EQ(memcmp(&r.resourcePartitionInfo, &gAnvlAppRmDefCfg_9G, sizeof r.resourcePartitionInfo), 0);
    EXPECT_EQ(memcmp(&r.ioctlPermissionInfo, &gAnvlAppIoctlPermission_9G, sizeof r.ioctlPermissionInfo), 0);

    // A second set-up leaves the manager as it is.
    const zel_korvo_knl_Mailbox_Handle requests = m.hMboxCmd;
    EXPECT_EQ(AnvlApp_init(ANVL_9G), ANVL_SOK);
    EXPECT_EQ(mcm()->hMboxCmd, requests);
}

TEST_F(AnvlAppSwitchTest, FramesCrossTheSwitchBetweenTwoMacPortsOnceTheManagerHasOpenedIt)
{
    AnvlMcm_HandleInfo handles;
    ASSERT_EQ(AnvlMcm_acquireHandleInfo(cmdIf(), &handles), ANVL_SOK);
    ASSERT_NE(handles.hAnvl, nullptr);
    anvl_test::TestWires wires({0, 2});
    ASSERT_NO_FATAL_FAILURE(wires.plug());
    // The manager's tick brings the port links up.
    for (int tick = 0; tick < 100 && !(linkUp(0) && linkUp(2)); ++tick)
        zel_korvo_knl_Task_sleep__E(ANVL_APP_TICK_PERIOD);
    ASSERT_TRUE(linkUp(0) && linkUp(2));

    // Untagged in, untagged out: each port's VLAN has every port as member and tags none. A
    // broadcast floods the VLAN; the answer goes to the address learnt on port 0.
    wires.send(0, frame(kBroadcast, kA, 1));
    wires.settle();
    EXPECT_TRUE(carries(wires.onWire[2], 1));
    wires.send(2, frame(kA, kB, 2));
    wires.settle();
    EXPECT_TRUE(carries(wires.onWire[0], 2));

    wires.unplug();
    EXPECT_EQ(AnvlMcm_releaseHandleInfo(cmdIf()), ANVL_SOK);
    EXPECT_EQ(Anvl_getHandle(ANVL_9G), nullptr);
}

}  // namespace
