// The application's interface callbacks on a booted kernel, with everything behind them real:
// the board brought up as main brings it up, the switch set up by its first user (the stack's
// "eth0"), opened by the switch manager with every MAC port, ticked every 100 ms; the stack on
// eth0; test peers at the far ends of MAC ports 0 and 7.
#include <gtest/gtest.h>

#include <functional>

#include "apps/app_vornet_server/AnvlMain.h"
#include "apps/app_vornet_server/DrebAnvlAppCb.h"
#include "drv/anvl/drebanvl/ossa2anvl.h"
#include "drv/anvl/drebanvl/test/Eth0Stack.h"
#include "drv/anvl/drebanvl/test/FloodBroadcasts.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/pavclient/src/Pavclient.h"
#include "korvo/testing/KernelTest.h"
#include "utils/board/AnvlAppBoardUtils.h"

namespace {

korvo_testing::BeforeKernelStart initInMain([] {
    (void)Pavclient_init(nullptr);
    AnvlAppBoardUtils_initMaelo();
});

using namespace drebanvl_test;

class DrebAnvlAppCbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Eth0Stack::createClock(); }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(stack.start());
        ASSERT_EQ(floodBroadcasts(), ANVL_SOK);
    }
    void TearDown() override
    {
        stack.stop();
        wires.unplug();
    }

    // The ARP replies the firmware sent out of a port.
    std::vector<Bytes> arpRepliesOn(unsigned port) const
    {
        std::vector<Bytes> out;
        for (const Bytes& f : Eth0Stack::sentOfType(wires, port, OKU_ETHERTYPE_ARP))
            if (f.size() >= 22 && OKU_getBe16(&f[20]) == 2)
                out.push_back(f);
        return out;
    }
    static bool waitFor(const std::function<bool()>& done) { return Eth0Stack::waitFor(done); }
    static Bytes hostMac() { return Eth0Stack::hostMac(); }
    static void arpFromPeer(unsigned port) { Eth0Stack::arpFromPeer(port); }

    anvl_test::TestWires wires{0, 7};
    Eth0Stack stack;
};

TEST_F(DrebAnvlAppCbTest, TheFirstStartSetsTheSwitchUpAndAPeerIsAnsweredFromTheHostMac)
{
    const AnvlMcm_CmdIf& cmdIf = gAnvlMainAppObj.mcmCmdIf[ANVL_9G];
    EXPECT_NE(cmdIf.hMboxCmd, nullptr);
    EXPECT_NE(cmdIf.hMboxResponse, nullptr);
    const Ossa2Anvl_AppInfo& a = gOssa2AnvlObj.appInfo;
    EXPECT_EQ(a.hAnvl, Anvl_getHandle(ANVL_9G));
    EXPECT_EQ(a.hostPortRxMtu, 1518u);
    EXPECT_EQ(a.timerPeriodUs, 1000u);
    EXPECT_EQ(a.isRingMonUsed, 1);
    EXPECT_EQ(Bytes(a.rxInfo.macAddr, a.rxInfo.macAddr + 6), hostMac());
    EXPECT_EQ(gOssa2AnvlObj.linkIsUp, 0u);   // no cable yet

    ASSERT_NO_FATAL_FAILURE(wires.plug());
    ASSERT_TRUE(waitFor([] { return gOssa2AnvlObj.linkIsUp == 1; }));
    wires.clear();
    arpFromPeer(0);
    ASSERT_TRUE(waitFor([&] { return !arpRepliesOn(0).empty(); }));
    const Bytes reply = arpRepliesOn(0).back();
    EXPECT_EQ(Bytes(reply.begin() + 6, reply.begin() + 12), hostMac());
}

TEST_F(DrebAnvlAppCbTest, TheHostHasLinkWhileAnyMacPortHasIt)
{
    Anvl_Handle h = Anvl_getHandle(ANVL_9G);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AnvlApp_isAllPortLinked(h), 0);
    ASSERT_NO_FATAL_FAILURE(wires.plug());
    ASSERT_TRUE(waitFor([&] { return AnvlApp_isAllPortLinked(h) == 1; }));
    anvl_test::TestWires::wire(0).setCable(false);   // port 7 alone: the fourth the list asks
    ASSERT_TRUE(waitFor([&] { return !anvl_test::TestWires::phyOf(0).linked(); }));
    (void)Osal_delay(300);
    EXPECT_EQ(AnvlApp_isAllPortLinked(h), 1);
    anvl_test::TestWires::wire(7).setCable(false);
    ASSERT_TRUE(waitFor([&] { return AnvlApp_isAllPortLinked(h) == 0; }));
}

TEST_F(DrebAnvlAppCbTest, AStopGivesEverythingBackAndTheNextStartTakesItAgain)
{
    ASSERT_NO_FATAL_FAILURE(wires.plug());
    ASSERT_NO_FATAL_FAILURE(stack.restart());   // eth0 stops, its resources go back, and it starts again
    ASSERT_EQ(floodBroadcasts(), ANVL_SOK);   // the switch closed with its last user and opened again: a new table
    EXPECT_STREQ(gNetIfDeviceObj.name, "eth0");
    EXPECT_EQ(Bytes(gOssa2AnvlObj.appInfo.rxInfo.macAddr, gOssa2AnvlObj.appInfo.rxInfo.macAddr + 6), hostMac());
    ASSERT_TRUE(waitFor([] { return gOssa2AnvlObj.linkIsUp == 1; }));
    anvl_test::TestWires::settle();
    wires.clear();
    arpFromPeer(0);
    ASSERT_TRUE(waitFor([&] { return !arpRepliesOn(0).empty(); }));
    const Bytes reply = arpRepliesOn(0).back();
    EXPECT_EQ(Bytes(reply.begin() + 6, reply.begin() + 12), hostMac());
}

}  // namespace
