// The switch statistics service with the whole switch behind it (board, configuration,
// manager, driver on the virtual SoC's models) and endpoint 21 in front: figures from frames
// on a cable against the driver's own counters, a port that loses its link, a reset, the
// 32-bit wrap and the refused sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "apps/app_vornet_server/AnvlApp.h"
#include "apps/app_vornet_server/remote_srv/AppMaeloStats.h"
#include "apps/app_vornet_server/remote_srv/AppRemoteService.h"
#include "apps/app_vornet_server/remote_srv/test/RemoteServiceClient.h"
#include "apps/app_vornet_server/remote_srv/test/SwitchBoard.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlStats.h"
#include "drv/anvl/src/AnvlStatsViews.h"
#include "drv/anvl/test/AnvlWires.h"
#include "korvo/testing/KernelTest.h"
#include "remote_device/test/RdevTestbed.h"
#include "utils/anvl/AnvlAppUtils.h"
#include "utils/board/AnvlAppSoc.h"

namespace {

using namespace remote_srv_testing;

korvo_testing::BeforeKernelStart bringUpInMain(bringUpSwitchBoard);

// The cable pulled: the far end gone and the PHY told.
void pull(anvl_test::TestWires& wires)
{
    wires.unplug();
    anvl_test::TestWires::phyOf(0).cableChanged(false);
}

class Stats : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(rdev_testing::startCores());
        app_remote_service_init_prms_t prm;
        appRemoteServiceInitSetDefault(&prm);
        ASSERT_EQ(appRemoteServiceInit(&prm), 0);
        ASSERT_EQ(AnvlApp_init(ANVL_9G), 0);   // the manager, as the stack's start opens it
        ASSERT_EQ(appMaeloStatsInit(ANVL_9G), 0);
        ASSERT_EQ(appMaeloStatsRemoteServiceInit(), 0);
    }
};
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new Stats);

// The figures over endpoint 21, as another core reads them.
app_maelo_port_bandwidth_t figures()
{
    Requester r(*rdev_testing::cores().mcu2_1, 610);
    std::optional<Bytes> reply = r.call(request("com.zel.maelo_stats", 2, 0, sizeof(app_maelo_port_bandwidth_t)));
    EXPECT_TRUE(reply);
    EXPECT_EQ(reply ? headerOf(*reply).status : -100, 0);
    return reply ? paramsAs<app_maelo_port_bandwidth_t>(*reply) : app_maelo_port_bandwidth_t{};
}

// The driver's counters of a port (index as in the figures).
AnvlStats_MacPort_9g counters(uint32_t k)
{
    AnvlStats_MacPort_9g v{};
    AnvlStats_GenericMacPortInArgs in{static_cast<Anvl_MacPort>(k - 1)};
    Anvl_IoctlPrms prms{k == 0 ? nullptr : &in, k == 0 ? 0u : 1u, &v, sizeof v};
    EXPECT_EQ(Anvl_ioctl(Anvl_getHandle(ANVL_9G), AnvlAppSoc_getCoreId(),
                         k == 0 ? ANVL_STATS_IOCTL_GET_HOSTPORT_STATS : ANVL_STATS_IOCTL_GET_MACPORT_STATS, &prms),
              0);
    return v;
}

// Sleeps until `done` holds for the figures, at most `ticks`; the last figures read.
template <class F>
app_maelo_port_bandwidth_t waitFigures(F done, uint32_t ticks = 2000)
{
    app_maelo_port_bandwidth_t bw = figures();
    for (uint32_t t = 0; t < ticks && !done(bw); t += 20) {
        zel_korvo_knl_Task_sleep__E(20);
        bw = figures();
    }
    return bw;
}

void burst(unsigned frames)
{
    vsoc::Frame f(100, 0);
    std::memset(f.data(), 0xFF, 6);   // broadcast: in on MAC port 0, out on the host port
    const uint8_t src[6] = {0x02, 0, 0, 0, 0, 0x31};
    std::memcpy(f.data() + 6, src, 6);
    f[12] = 0x88;
    f[13] = 0xB5;
    for (unsigned i = 0; i < frames; ++i) anvl_test::TestWires::send(0, f);
    anvl_test::TestWires::settle();
}

TEST(AppMaeloStats, FigureIsTakenOnTheLow32BitsAcrossAWrap)
{
    struct Case {
        uint64_t prevOctets, octets, prevFrames, frames;
        uint32_t figure;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {1000, 1640, 10, 20, 2 * (640 + 20 * 10)},
        {0xFFFFFF00u, 0x1'0000'0010u, 0xFFFFFFFFu, 0x1'0000'0001u, 2 * (0x110 + 20 * 2)},
        {0x5'FFFF'FFF0u, 0x6'0000'0000u, 7, 8, 2 * (0x10 + 20)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(appMaeloStatsFigure(c.prevOctets, c.octets, c.prevFrames, c.frames), c.figure) << c.octets;
}

TEST(AppMaeloStats, RefusedSizesAndCommands)
{
    struct Case {
        uint32_t cmd, prmSize;
        int32_t status;
        const char* print;
    };
    const Case cases[] = {
        {2, 159, -1, "MAELO STATS: ERROR: Invalid parameter size (cmd = 00000002, prm_size = 159 B, expected "
                     "prm_size = 160 B\n"},
        {2, 161, -1, "MAELO STATS: ERROR: Invalid parameter size (cmd = 00000002, prm_size = 161 B, expected "
                     "prm_size = 160 B\n"},
        {3, 4, -1, "MAELO STATS: ERROR: Invalid command (cmd = 00000003, prm_size = 4 B\n"},
        {2, 160, 0, ""},
    };
    Requester r(*rdev_testing::cores().mcu2_1, 611);
    for (const Case& c : cases) {
        (void)console();
        std::optional<Bytes> reply = r.call(request("com.zel.maelo_stats", c.cmd, 0, c.prmSize));
        ASSERT_TRUE(reply) << c.prmSize;
        EXPECT_EQ(headerOf(*reply).status, c.status) << c.prmSize;
        EXPECT_NE(console().find(c.print), std::string::npos) << c.prmSize;
    }
}

// Frames in on MAC port 0 show as its receive figure and the host port's transmit figure, each
// exactly the growth of the driver's counters over the period that held them. The host port is
// always reported; MAC ports without link are not.
TEST(AppMaeloStats, TrafficOnALinkedPortAndTheHostPort)
{
    anvl_test::TestWires wires({0});
    ASSERT_NO_FATAL_FAILURE(wires.plug());
    app_maelo_port_bandwidth_t bw = waitFigures([](const auto& b) { return b.isportenabled[1] == 1; });
    ASSERT_EQ(bw.isportenabled[1], 1);
    EXPECT_EQ(bw.isportenabled[0], 1);
    for (uint32_t k = 2; k < APP_MAELO_STATS_NUM_PORTS; ++k) EXPECT_EQ(bw.isportenabled[k], 0) << k;

    const AnvlStats_MacPort_9g mac0 = counters(1), host0 = counters(0);
    burst(50);
    const AnvlStats_MacPort_9g mac1 = counters(1), host1 = counters(0);
    ASSERT_EQ(mac1.rxGoodFrames - mac0.rxGoodFrames, 50u);
    bw = waitFigures([](const auto& b) { return b.rx_bandwidth[1] != 0; });
    EXPECT_EQ(bw.rx_bandwidth[1], appMaeloStatsFigure(mac0.rxOctets, mac1.rxOctets, mac0.rxGoodFrames,
                                                      mac1.rxGoodFrames));
    EXPECT_EQ(bw.tx_bandwidth[0], appMaeloStatsFigure(host0.txOctets, host1.txOctets, host0.txGoodFrames,
                                                      host1.txGoodFrames));
    EXPECT_GT(bw.tx_bandwidth[0], 0u);

    // A quiet period reads 0 again.
    bw = waitFigures([](const auto& b) { return b.rx_bandwidth[1] == 0; });
    EXPECT_EQ(bw.rx_bandwidth[1], 0u);
    pull(wires);
}

// A port that loses its link reads 0 both ways at once, not its last figures; after a reset,
// and after the link returns, the first figures come from a fresh reading, not from the whole
// counters.
TEST(AppMaeloStats, LinkLossAndResetStartFromAFreshReading)
{
    anvl_test::TestWires wires({0});
    ASSERT_NO_FATAL_FAILURE(wires.plug());
    waitFigures([](const auto& b) { return b.isportenabled[1] == 1; });
    burst(20);
    app_maelo_port_bandwidth_t bw = waitFigures([](const auto& b) { return b.rx_bandwidth[1] != 0; });
    ASSERT_NE(bw.rx_bandwidth[1], 0u);
    // A quiet period has just been read; frames that arrive after it and before the link goes
    // are in no reading of a linked port, so no later figure may count them.
    bw = waitFigures([](const auto& b) { return b.rx_bandwidth[1] == 0; });
    ASSERT_EQ(bw.rx_bandwidth[1], 0u);
    const uint64_t before = counters(1).rxGoodFrames;
    burst(20);
    pull(wires);
    bw = waitFigures([](const auto& b) { return b.isportenabled[1] == 0; });
    ASSERT_EQ(counters(1).rxGoodFrames, before + 20);
    ASSERT_EQ(bw.isportenabled[1], 0);
    EXPECT_EQ(bw.rx_bandwidth[1], 0u);
    EXPECT_EQ(bw.tx_bandwidth[1], 0u);

    ASSERT_NO_FATAL_FAILURE(wires.plug());
    bw = waitFigures([](const auto& b) { return b.isportenabled[1] == 1; });
    EXPECT_EQ(bw.rx_bandwidth[1], 0u);

    burst(20);
    bw = waitFigures([](const auto& b) { return b.rx_bandwidth[1] != 0; });
    ASSERT_NE(bw.rx_bandwidth[1], 0u);
    Requester r(*rdev_testing::cores().mcu2_1, 612);
    std::optional<Bytes> reply = r.call(request("com.zel.maelo_stats", 1, 0, 0));
    ASSERT_TRUE(reply);
    EXPECT_EQ(headerOf(*reply).status, 0);
    EXPECT_EQ(figures().rx_bandwidth[1], 0u);
    // The first collection after the reset: 0, though the counters hold every frame so far.
    bw = waitFigures([](const auto& b) { return b.isportenabled[1] == 1; });
    ASSERT_EQ(bw.isportenabled[1], 1);
    EXPECT_EQ(bw.rx_bandwidth[1], 0u);
    EXPECT_EQ(bw.tx_bandwidth[0], 0u);
    pull(wires);
}

}  // namespace
