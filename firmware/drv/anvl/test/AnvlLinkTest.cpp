// Port links and the periodic tick on the booted driver with the board's PHYs and their wires:
// a PHY-less link declared up by the first tick, a PHY link that follows its cable (up with
// the PHY's mode, down with the port's learnt addresses flushed), the link indicator, and the
// refusals of the port-link open.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "board/src/BoardPorts.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/test/AnvlDriverFixture.h"
#include "oku/src/OkuSocMap.h"
#include "osal/TaskP.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSs.h"
#include "oku/src/ip/serdes_cd/V0/OkuSerdes.h"
#include "sim/wires/Wires.h"
#include "vsoc/probe/Control.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {
namespace {

std::vector<std::pair<uint32_t, bool>> callbacks;

// Runs after the tick's pass with the mutex released: a command from here is served (with the
// mutex still held it would never return).
void portLinkCb(uint32_t port, bool up, void* arg)
{
    EXPECT_EQ(arg, &callbacks);
    const uint8_t p = static_cast<uint8_t>(port);
    bool linked = !up;
    const Anvl_IoctlPrms prms = {&p, 1, &linked, 1};
    EXPECT_EQ(Anvl_ioctl(Anvl_getObj(ANVL_9G), kSelfCore, ANVL_IOCTL_IS_PORT_LINK_UP, &prms), ANVL_SOK);
    EXPECT_EQ(linked, up);
    callbacks.emplace_back(port, up);
}

bool tracedText(const char* text)
{
    return traced.find(text) != std::string::npos;
}

constexpr AnvlMacPort_LinkConfig kAuto = {ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO};
constexpr AnvlMacPort_LinkConfig kGigFull = {ANVL_SPEED_1GBIT, ANVL_DUPLEX_FULL};
const uint8_t kLearnt[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

class AnvlLinkTest : public AnvlDriverTest {
protected:
    void SetUp() override
    {
        AnvlDriverTest::SetUp();
        callbacks.clear();
        for (unsigned p = 0; p < 8; ++p)
            vsoc::wires().port(p).setCable(false);
        cfg.portLinkStatusChangeCb = portLinkCb;
        cfg.portLinkStatusChangeCbArg = &callbacks;
        ASSERT_NE(open(), nullptr);
    }
    void TearDown() override
    {
        for (unsigned p = 0; p < 8; ++p)
            vsoc::wires().port(p).setCable(false);
        AnvlDriverTest::TearDown();
    }

    ANVL_TARN_PORTSTATE_E tarnPortState(uint32_t tarnPort)
    {
        const AnvlTarn_GetPortStateInArgs in = {tarnPort};
        AnvlTarn_GetPortStateOutArgs out{};
        EXPECT_EQ(ioctl(ANVL_TARN_IOCTL_GET_PORT_STATE, &in, sizeof in, &out, sizeof out), ANVL_SOK);
        return out.portState;
    }
    int32_t learn(uint32_t tarnPort)
    {
        AnvlTarn_SetUcastEntryInArgs in;
        memset(&in, 0, sizeof in);
        memcpy(in.addr.addr, kLearnt, 6);
        in.info = {tarnPort, false, false, false, true, false};
        AnvlTarn_AddEntryOutArgs out{};
        return ioctl(ANVL_TARN_IOCTL_ADD_UNICAST, &in, sizeof in, &out, sizeof out);
    }
    int32_t lookupLearnt()
    {
        AnvlTarn_MacAddrInfo in;
        memset(&in, 0, sizeof in);
        memcpy(in.addr, kLearnt, 6);
        AnvlTarn_GetUcastEntryOutArgs out{};
        return ioctl(ANVL_TARN_IOCTL_LOOKUP_UNICAST, &in, sizeof in, &out, sizeof out);
    }
    static uint32_t macControl(unsigned port)
    {
        return vsoc::probe::switchCore9g().word(OKU_ULVAR_SL_reg(port, OKU_ULVAR_SL_MAC_CONTROL));
    }
    static bool macBit(unsigned port, OKU_Field f) { return (macControl(port) & f.mask) != 0; }
    // The quad PHY's ports, MAC port 1 on its main lane and 4, 5 and 6, opened with their
    // cables in.
    void openQsgmiiPorts()
    {
        const AnvlMacPort_Interface main = {ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_QUAD_SERIAL_MAIN,
                                            ANVL_MAC_VARIANT_NONE};
        for (const uint8_t port : kQsgmiiPorts) {
            const Board_EthPort& wiring = Board_anvl9gPorts[port];
            Anvl_OpenPortLinkInArgs args =
                portLinkArgs(port, wiring.mode == BOARD_ETH_QSGMII ? main : kQsgmiiSub, kAuto, wiring.phyAddr);
            args.macConfig.sgmiiConfig.sgmiiMode = ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY;
            ASSERT_EQ(openPortLink(args), ANVL_SOK) << traced;
            vsoc::wires().port(port).setCable(true);
        }
    }
    // What the board's QSGMII bring-up leaves: the SerDes PHY out of reset, lane 0 on.
    static void powerQsgmiiLane()
    {
        vsoc::probe::serdes0().poke(OKU_SERDES_PHY_CTRL, OKU_SERDES_PHY_RESET_RELEASE.mask);
        vsoc::probe::serdes0().poke(OKU_SERDES_LANE_CTRL, OKU_SERDES_LANE_ENABLE.mask);
    }
    // The ports on the quad PHY in port order, from the board's wiring.
    static constexpr auto kQsgmiiPorts = [] {
        std::array<uint8_t, Board_anvl9gPhyCount(BOARD_ETH_PHY_QUAD_QSGMII)> ports{};
        size_t n = 0;
        for (uint8_t port = 0; port < BOARD_ANVL9G_PORTS; ++port)
            if (Board_anvl9gPorts[port].phy == BOARD_ETH_PHY_QUAD_QSGMII)
                ports[n++] = port;
        return ports;
    }();
};

TEST_F(AnvlLinkTest, APhyLessRgmiiLoopbackPortIsUpOnTheFirstTickWithOneCallback)
{
    Anvl_OpenPortLinkInArgs args = portLinkArgs(0, kRgmii, {ANVL_SPEED_100MBIT, ANVL_DUPLEX_FULL});
    args.macConfig.enableLoopback = true;
    ASSERT_EQ(openPortLink(args), ANVL_SOK);
    EXPECT_TRUE(tracedText("Anvl_openPortLinkNoPhy: override variant to force type\n"));
    EXPECT_TRUE(tracedText("Anvl_openPortLinkNoPhy: RGMII loopback in 1G mode not supported, overriding speed to 1Gbps\n"));
    EXPECT_FALSE(isLinkUp(0));
    EXPECT_EQ(tarnPortState(1), ANVL_TARN_PORTSTATE_FORWARD);
    EXPECT_TRUE(macBit(0, OKU_ULVAR_SL_CTL_GIG));
    EXPECT_TRUE(macBit(0, OKU_ULVAR_SL_CTL_LOOPBACK));

    Anvl_periodicTick(h);
    EXPECT_EQ(callbacks, (std::vector<std::pair<uint32_t, bool>>{{0, true}}));
    EXPECT_TRUE(isLinkUp(0));
    EXPECT_FALSE(h->portLinkState[0].isTickEnabled);
    Anvl_periodicTick(h);
    EXPECT_EQ(callbacks.size(), 1u);   // not served again until closed and reopened

    const uint8_t port = 0;
    ASSERT_EQ(learn(1), ANVL_SOK);
    ASSERT_EQ(ioctl(ANVL_IOCTL_CLOSE_PORT_LINK, &port, 1, nullptr, 0), ANVL_SOK);
    EXPECT_FALSE(isLinkUp(0));
    EXPECT_EQ(h->macPort[0], nullptr);
    EXPECT_EQ(tarnPortState(1), ANVL_TARN_PORTSTATE_DISABLED);
    EXPECT_EQ(lookupLearnt(), ANVL_ENOTFOUND);
    EXPECT_TRUE(h->portLinkState[0].isTickEnabled);
}

TEST_F(AnvlLinkTest, APortWhosePhyLinksIsUpInThePhysModeAndGoesDownWithAFlushWhenItsCableIsPulled)
{
    ASSERT_EQ(openPortLink(portLinkArgs(0, kRgmiiForced, kAuto, Board_anvl9gPorts[0].phyAddr)), ANVL_SOK);
    EXPECT_FALSE(isLinkUp(0));   // up only once the PHY reports link
    EXPECT_NE(h->phy[0], nullptr);
    vsoc::wires().port(0).setCable(true);
    ASSERT_TRUE(tickUntil([] { return !callbacks.empty(); }));
    EXPECT_EQ(callbacks, (std::vector<std::pair<uint32_t, bool>>{{0, true}}));
    EXPECT_TRUE(isLinkUp(0));
    EXPECT_TRUE(tracedText("Anvl_handleLinkUp: port 0: Link up: 1-Gbps Full-Duplex\n"));
    EXPECT_EQ(tarnPortState(1), ANVL_TARN_PORTSTATE_FORWARD);
    EXPECT_TRUE(macBit(0, OKU_ULVAR_SL_CTL_GIG));
    EXPECT_TRUE(macBit(0, OKU_ULVAR_SL_CTL_FULL_DUPLEX));
    EXPECT_TRUE(h->portLinkState[0].isTickEnabled);   // not polled by the MDIO controller

    ASSERT_EQ(learn(1), ANVL_SOK);
    ASSERT_EQ(lookupLearnt(), ANVL_SOK);
    callbacks.clear();
    vsoc::wires().port(0).setCable(false);
    ASSERT_TRUE(tickUntil([] { return !callbacks.empty(); }));
    EXPECT_EQ(callbacks, (std::vector<std::pair<uint32_t, bool>>{{0, false}}));
    EXPECT_FALSE(isLinkUp(0));
    EXPECT_TRUE(tracedText("Anvl_handleLinkDown: port 0: Link down\n"));
    EXPECT_EQ(tarnPortState(1), ANVL_TARN_PORTSTATE_DISABLED);
    EXPECT_EQ(lookupLearnt(), ANVL_ENOTFOUND);
    EXPECT_FALSE(macBit(0, OKU_ULVAR_SL_CTL_GMII_EN));
}

// A port link in any state at the close: up with its PHY, open with its PHY not linked,
// PHY-less, closed by command before. The open ones are closed, the links that were up
// taken down; each opens again in the next session.
TEST_F(AnvlLinkTest, TheDriverCloseTakesEveryOpenPortLinkWhateverItsState)
{
    struct Port {
        uint8_t port;
        Anvl_OpenPortLinkInArgs args;
        bool cable;
        bool closedBefore;
    };
    const Port ports[] = {
        {0, portLinkArgs(0, kRgmiiForced, kAuto, Board_anvl9gPorts[0].phyAddr), true, false},
        {2, portLinkArgs(2, kRgmiiForced, kAuto, Board_anvl9gPorts[2].phyAddr), false, false},
        {3, portLinkArgs(3, kRgmiiForced, kGigFull), false, false},
        {7, portLinkArgs(7, kRgmiiForced, kAuto, Board_anvl9gPorts[7].phyAddr), false, true},
    };
    AnvlMacPort_Handle macs[8] = {};
    for (const Port& p : ports) {
        ASSERT_EQ(openPortLink(p.args), ANVL_SOK) << unsigned{p.port};
        macs[p.port] = h->macPort[p.port];
        vsoc::wires().port(p.port).setCable(p.cable);
        if (p.closedBefore)
            ASSERT_EQ(ioctl(ANVL_IOCTL_CLOSE_PORT_LINK, &p.port, 1, nullptr, 0), ANVL_SOK);
    }
    ASSERT_TRUE(tickUntil([] { return callbacks.size() == 2; }));   // ports 0 and 3 up
    traced.clear();
    ASSERT_EQ(Anvl_close(h), ANVL_SOK);
    EXPECT_EQ(traced, "Anvl_handleLinkDown: port 0: Link down\nAnvl_handleLinkDown: port 3: Link down\n");
    for (const Port& p : ports) {
        EXPECT_EQ(macs[p.port]->magic, 0u) << unsigned{p.port};
        EXPECT_FALSE(macBit(p.port, OKU_ULVAR_SL_CTL_GMII_EN)) << unsigned{p.port};
    }
    for (uint8_t p = 0; p < 8; ++p) {
        EXPECT_EQ(h->macPort[p], nullptr) << unsigned{p};
        EXPECT_EQ(h->phy[p], nullptr) << unsigned{p};
        EXPECT_FALSE(h->portLinkState[p].isOpen) << unsigned{p};
    }
    reinit();
    ASSERT_NE(open(), nullptr);
    for (const Port& p : ports)
        EXPECT_EQ(openPortLink(p.args), ANVL_SOK) << unsigned{p.port};
}

TEST_F(AnvlLinkTest, TheDriverCloseClosesThePortLinksStillOpen)
{
    ASSERT_EQ(openPortLink(portLinkArgs(0, kRgmiiForced, kAuto, Board_anvl9gPorts[0].phyAddr)), ANVL_SOK);
    vsoc::wires().port(0).setCable(true);
    ASSERT_TRUE(tickUntil([] { return !callbacks.empty(); }));
    ASSERT_TRUE(macBit(0, OKU_ULVAR_SL_CTL_GMII_EN));
    AnvlMacPort_Handle port = h->macPort[0];
    ASSERT_EQ(Anvl_close(h), ANVL_SOK);
    EXPECT_EQ(port->magic, 0u);
    EXPECT_FALSE(macBit(0, OKU_ULVAR_SL_CTL_GMII_EN));   // the link went down with the close
    EXPECT_EQ(h->macPort[0], nullptr);
    EXPECT_EQ(h->phy[0], nullptr);
    EXPECT_FALSE(h->portLinkState[0].isOpen);
    EXPECT_TRUE(tracedText("Anvl_handleLinkDown: port 0: Link down\n"));
    h = nullptr;
    reinit();
    ASSERT_NE(open(), nullptr);   // the port opens again in the next session
    EXPECT_EQ(openPortLink(portLinkArgs(0, kRgmiiForced, kAuto, Board_anvl9gPorts[0].phyAddr)), ANVL_SOK);
}

std::vector<Anvl_MdioLinkStateChangeInfo> mdioReports;

void mdioLinkCb(const Anvl_MdioLinkStateChangeInfo* info, void*)
{
    mdioReports.push_back(*info);
}

TEST_F(AnvlLinkTest, APortPolledByTheMdioControllerIsTickedAgainOnceItsInterruptReportsTheLinkLost)
{
    reinit();
    mdioReports.clear();
    cfg.mdioLinkStateChangeCb = mdioLinkCb;   // the MDIO interrupt is registered; every address polled
    ASSERT_NE(open(), nullptr);
    const uint32_t addr = Board_anvl9gPorts[0].phyAddr;
    ASSERT_EQ(openPortLink(portLinkArgs(0, kRgmiiForced, kAuto, addr)), ANVL_SOK);
    EXPECT_TRUE(h->portLinkState[0].isPollEnabled);
    vsoc::wires().port(0).setCable(true);
    ASSERT_TRUE(tickUntil([] { return !callbacks.empty(); }));
    EXPECT_FALSE(h->portLinkState[0].isTickEnabled);   // the controller watches it now
    const auto linkedReport = [&](bool linked) {
        for (const Anvl_MdioLinkStateChangeInfo& r : mdioReports)
            if (r.phyAddr == addr && r.linkChanged && r.isLinked == linked)
                return true;
        return false;
    };
    EXPECT_TRUE(linkedReport(true));

    callbacks.clear();
    vsoc::wires().port(0).setCable(false);
    ASSERT_EQ(Osal_delay(1), 0);
    EXPECT_TRUE(linkedReport(false));
    EXPECT_TRUE(h->portLinkState[0].isTickEnabled);
    ASSERT_TRUE(tickUntil([] { return !callbacks.empty(); }));
    EXPECT_EQ(callbacks, (std::vector<std::pair<uint32_t, bool>>{{0, false}}));
    EXPECT_FALSE(isLinkUp(0));
}

// A new mode for a port the MDIO controller watches: the PHY leaves its linked state, so the
// tick serves the port again and the new mode is set up.
TEST_F(AnvlLinkTest, ANewPhyModeOnAPolledLinkedPortIsTickedIntoEffect)
{
    reinit();
    cfg.mdioLinkStateChangeCb = mdioLinkCb;
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(openPortLink(portLinkArgs(0, kRgmiiForced, kAuto, Board_anvl9gPorts[0].phyAddr)), ANVL_SOK);
    vsoc::wires().port(0).setCable(true);
    ASSERT_TRUE(tickUntil([] { return !callbacks.empty(); }));
    ASSERT_FALSE(h->portLinkState[0].isTickEnabled);
    const AnvlPhy_SetModeInArgs setMode = {0, ANVL_PHY_LINK_CAP_FD100, false};
    ASSERT_EQ(ioctl(ANVL_PHY_IOCTL_PHY_SET_MODE, &setMode, sizeof setMode, nullptr, 0), ANVL_SOK);
    EXPECT_TRUE(h->portLinkState[0].isTickEnabled);
    const auto inNewMode = [this] {
        const AnvlPhy_GenericInArgs in = {0};
        AnvlMacPort_LinkConfig mode{};
        return ioctl(ANVL_PHY_IOCTL_PHY_GET_LINK_MODE, &in, sizeof in, &mode, sizeof mode) == ANVL_SOK &&
               mode.speed == ANVL_SPEED_100MBIT && mode.duplexity == ANVL_DUPLEX_FULL;
    };
    EXPECT_TRUE(tickUntil(inNewMode, 40)) << traced;
    EXPECT_TRUE(isLinkUp(0));
}

// The cable is pulled while the tick brings the link up, and the MDIO interrupt reports the
// loss right there, before the tick would hand the port over to the controller's polling.
void linkLostDuringLinkUp(const char* line)
{
    if (strstr(line, "Link up") == nullptr)
        return;
    onTrace = nullptr;
    vsoc::wires().port(0).setCable(false);
    Anvl_Handle h = Anvl_getObj(ANVL_9G);
    const AnvlMdio_PhyStatus status = {h->mdioLinkIntCtx.aliveMask,
                                       h->mdioLinkIntCtx.linkedMask & ~(1u << Board_anvl9gPorts[0].phyAddr)};
    Anvl_handleMdioLinkStateChange(ANVL_MDIO_USER_CHANNEL_0, &status, h);
}

TEST_F(AnvlLinkTest, ALinkLossReportedWhileTheLinkComesUpKeepsThePortTicked)
{
    reinit();
    cfg.mdioLinkStateChangeCb = mdioLinkCb;
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(openPortLink(portLinkArgs(0, kRgmiiForced, kAuto, Board_anvl9gPorts[0].phyAddr)), ANVL_SOK);
    ASSERT_TRUE(h->portLinkState[0].isPollEnabled);
    vsoc::wires().port(0).setCable(true);
    onTrace = linkLostDuringLinkUp;
    ASSERT_TRUE(tickUntil([] { return !callbacks.empty(); }));
    EXPECT_EQ(callbacks, (std::vector<std::pair<uint32_t, bool>>{{0, true}}));
    EXPECT_TRUE(h->portLinkState[0].isTickEnabled);
    callbacks.clear();
    ASSERT_TRUE(tickUntil([] { return !callbacks.empty(); }));
    EXPECT_EQ(callbacks, (std::vector<std::pair<uint32_t, bool>>{{0, false}}));
    EXPECT_FALSE(isLinkUp(0));
}

// The switch manager's arrangement: a task of priority 7 ticks every 100 ms while another task
// issues commands; the tick takes the mutex per port, so both make progress.
TEST_F(AnvlLinkTest, TheTickTaskBringsALinkUpWhileAnotherTaskKeepsIssuingCommands)
{
    static volatile bool stop;
    static volatile bool stopped;
    stop = false;
    stopped = false;
    TaskP_Params p;
    TaskP_Params_init(&p);
    p.priority = 7;
    p.arg0 = h;
    ASSERT_NE(TaskP_create(
                  [](void* arg, void*) {
                      while (!stop) {
                          Anvl_periodicTick(static_cast<Anvl_Handle>(arg));
                          TaskP_sleep(100);
                      }
                      stopped = true;
                  },
                  &p),
              nullptr);
    ASSERT_EQ(openPortLink(portLinkArgs(3, kRgmiiForced, kAuto, Board_anvl9gPorts[3].phyAddr)), ANVL_SOK);
    vsoc::wires().port(3).setCable(true);
    for (int ms = 0; ms < 10000 && callbacks.empty(); ms += 10) {
        Anvl_GetVersionsOutArgs v;
        ASSERT_EQ(ioctl(ANVL_IOCTL_GET_VERSION, nullptr, 0, &v, sizeof v), ANVL_SOK);
        ASSERT_EQ(Osal_delay(10), 0);
    }
    EXPECT_EQ(callbacks, (std::vector<std::pair<uint32_t, bool>>{{3, true}}));
    EXPECT_TRUE(isLinkUp(3));
    stop = true;
    for (int ms = 0; ms < 1000 && !stopped; ms += 10)
        ASSERT_EQ(Osal_delay(10), 0);
    EXPECT_TRUE(stopped);
}

TEST_F(AnvlLinkTest, WithoutACallbackLinkChangesStillUpdateTheLinkState)
{
    reinit();
    cfg.portLinkStatusChangeCb = nullptr;
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(openPortLink(portLinkArgs(3, kRgmiiForced, kAuto, Board_anvl9gPorts[3].phyAddr)), ANVL_SOK);
    vsoc::wires().port(3).setCable(true);
    EXPECT_TRUE(tickUntil([this] { return h->portLinkState[3].isLinkUp; }));
    EXPECT_TRUE(callbacks.empty());
}

TEST_F(AnvlLinkTest, AnInBandPortLinksWhenTheMacAgreesWithThePhy)
{
    // The MAC reports 100 Mbit/s or 1 Gbit/s; a 10 Mbit/s PHY matches a MAC at 100.
    struct Case {
        bool macGigabit;
        uint16_t partnerAbilities;   // 10/100 abilities of the far end; gigabit only without
        bool linksUp;
    };
    const Case cases[] = {
        {true, 0, true},
        {false, vsoc::Phy::kAnar10Full, true},
        {true, vsoc::Phy::kAnar10Full, false},
    };
    vsoc::Phy& phy = vsoc::probe::rgmiiPhys()[1];   // MAC port 2's
    const uint8_t port = 2;
    vsoc::probe::rgmii9g().holdInBand(port, true);   // the in-band modes below are the test's
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partnerAbilities);
        callbacks.clear();
        // Linked in band at 100 Mbit/s full duplex unless the MAC says gigabit.
        vsoc::probe::switch9g().setRgmiiStatus(2, 0x1 | (1u << 1) | 0x8);
        vsoc::probe::switchCore9g().setMacLink(2, c.macGigabit, true);
        const bool gigabitPartner = c.partnerAbilities == 0;
        phy.setPartner({static_cast<uint16_t>((gigabitPartner ? vsoc::Phy::kAnarAll : c.partnerAbilities) |
                                              vsoc::Phy::kAnarSelector),
                        gigabitPartner, gigabitPartner});
        ASSERT_EQ(openPortLink(portLinkArgs(2, kRgmii, kAuto, Board_anvl9gPorts[2].phyAddr)), ANVL_SOK);
        vsoc::wires().port(2).setCable(true);
        EXPECT_EQ(tickUntil([] { return !callbacks.empty(); }, 40), c.linksUp);
        EXPECT_EQ(isLinkUp(2), c.linksUp);
        if (!c.linksUp)
            EXPECT_TRUE(tracedText("Anvl_matchRgmiiInBandCfg: port 2 mode mismatch:\n  MAC = 1-Gbps Full-Duplex\n"
                                   "  PHY = 10-Mbps Full-Duplex\n"))
                << traced;
        ASSERT_EQ(ioctl(ANVL_IOCTL_CLOSE_PORT_LINK, &port, 1, nullptr, 0), ANVL_SOK);
        vsoc::wires().port(2).setCable(false);
        phy.setPartner({});
    }
    vsoc::probe::rgmii9g().holdInBand(port, false);
}

// A link-up that fails while the PHY holds its link is retried on every tick; its failure is
// traced once, not again on each retry, and the port comes up once the MAC agrees.
TEST_F(AnvlLinkTest, ALinkUpRetriedOnEachTickTracesItsFailureOnce)
{
    vsoc::Phy& phy = vsoc::probe::rgmiiPhys()[1];   // MAC port 2's
    const uint8_t port = 2;
    vsoc::probe::rgmii9g().holdInBand(port, true);
    vsoc::probe::switch9g().setRgmiiStatus(2, 0x1 | (1u << 1) | 0x8);
    vsoc::probe::switchCore9g().setMacLink(2, true, true);   // the MAC says gigabit, the PHY links at 10
    phy.setPartner({static_cast<uint16_t>(vsoc::Phy::kAnar10Full | vsoc::Phy::kAnarSelector), false, false});
    ASSERT_EQ(openPortLink(portLinkArgs(2, kRgmii, kAuto, Board_anvl9gPorts[2].phyAddr)), ANVL_SOK);
    vsoc::wires().port(2).setCable(true);
    ASSERT_TRUE(tickUntil([] { return tracedText("mode mismatch"); }, 40));
    traced.clear();
    EXPECT_FALSE(tickUntil([] { return !traced.empty(); }, 5)) << traced;
    vsoc::probe::switchCore9g().setMacLink(2, false, true);
    EXPECT_TRUE(tickUntil([] { return !callbacks.empty(); }, 2)) << traced;
    EXPECT_EQ(traced, "Anvl_handleLinkUp: port 2: Link up: 10-Mbps Full-Duplex\n");
    ASSERT_EQ(ioctl(ANVL_IOCTL_CLOSE_PORT_LINK, &port, 1, nullptr, 0), ANVL_SOK);
    vsoc::wires().port(2).setCable(false);
    phy.setPartner({});
    vsoc::probe::rgmii9g().holdInBand(port, false);
}

TEST_F(AnvlLinkTest, AQsgmiiPortComesUpOnlyWithItsLaneInSync)
{
    const AnvlMacPort_Interface qsgmiiMain = {ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_QUAD_SERIAL_MAIN,
                                              ANVL_MAC_VARIANT_NONE};
    const uint8_t port = 1;   // the board's QSGMII main port, lane 0
    // The serial side's partner: link up, full duplex, 1 Gbit/s, SGMII.
    const uint32_t partner = 1u << 15 | 1u << 12 | 2u << 10 | 1u;
    vsoc::probe::serdes0().reset();   // no lane an earlier test powered brings sync of its own
    for (const bool sync : {false, true}) {
        SCOPED_TRACE(sync);
        callbacks.clear();
        traced.clear();
        vsoc::probe::switch9g().setQsgmiiSync(sync ? 1u : 0u);
        Anvl_OpenPortLinkInArgs args = portLinkArgs(port, qsgmiiMain, kAuto, Board_anvl9gPorts[port].phyAddr);
        args.macConfig.sgmiiConfig.sgmiiMode = ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY;
        ASSERT_EQ(openPortLink(args), ANVL_SOK) << traced;
        vsoc::wires().port(port).setCable(true);
        vsoc::probe::sgmii9g().setPhyLink(port, true, partner);
        vsoc::probe::switchCore9g().setMacLink(port, true, true);   // what the MAC takes in band
        EXPECT_EQ(tickUntil([] { return !callbacks.empty(); }, 40), sync) << traced;
        EXPECT_EQ(isLinkUp(port), sync);
        if (!sync)
            EXPECT_TRUE(tracedText("Anvl_handleLinkUp: port 1's link indicator did not come up\n")) << traced;
        ASSERT_EQ(ioctl(ANVL_IOCTL_CLOSE_PORT_LINK, &port, 1, nullptr, 0), ANVL_SOK);
        vsoc::wires().port(port).setCable(false);
        vsoc::probe::sgmii9g().setPhyLink(port, false, 0);
    }
}

// The PHY links while the lane is out of sync, so the link-up gives up on the indicator; the
// port comes up on a later tick once the lane syncs, with no cable pulled in between.
TEST_F(AnvlLinkTest, ALinkUpWhoseIndicatorComesLateIsRetriedOnTheNextTicks)
{
    const AnvlMacPort_Interface qsgmiiMain = {ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_QUAD_SERIAL_MAIN,
                                              ANVL_MAC_VARIANT_NONE};
    const uint8_t port = 1;
    const uint32_t partner = 1u << 15 | 1u << 12 | 2u << 10 | 1u;   // link up, full duplex, 1 Gbit/s
    vsoc::probe::serdes0().reset();
    vsoc::probe::switch9g().setQsgmiiSync(0);
    Anvl_OpenPortLinkInArgs args = portLinkArgs(port, qsgmiiMain, kAuto, Board_anvl9gPorts[port].phyAddr);
    args.macConfig.sgmiiConfig.sgmiiMode = ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY;
    ASSERT_EQ(openPortLink(args), ANVL_SOK) << traced;
    vsoc::wires().port(port).setCable(true);
    vsoc::probe::sgmii9g().setPhyLink(port, true, partner);
    vsoc::probe::switchCore9g().setMacLink(port, true, true);
    ASSERT_TRUE(tickUntil([] { return tracedText("Anvl_handleLinkUp: port 1's link indicator did not come up\n"); }, 40));
    EXPECT_TRUE(callbacks.empty());
    traced.clear();
    EXPECT_FALSE(tickUntil([] { return !traced.empty(); }, 3)) << traced;   // told once
    vsoc::probe::switch9g().setQsgmiiSync(1);
    EXPECT_TRUE(tickUntil([] { return !callbacks.empty(); }, 3)) << traced;
    EXPECT_EQ(callbacks, (std::vector<std::pair<uint32_t, bool>>{{port, true}}));
    EXPECT_TRUE(isLinkUp(port));
    EXPECT_TRUE(macBit(port, OKU_ULVAR_SL_CTL_GMII_EN));
    EXPECT_EQ(tarnPortState(port + 1), ANVL_TARN_PORTSTATE_FORWARD);
    ASSERT_EQ(ioctl(ANVL_IOCTL_CLOSE_PORT_LINK, &port, 1, nullptr, 0), ANVL_SOK);
    vsoc::probe::sgmii9g().setPhyLink(port, false, 0);
}

// MAC ports 1 (the main lane) and 4, 5, 6 on the quad PHY.
TEST_F(AnvlLinkTest, QsgmiiPortsLinkThroughTheSerdesLaneTheWrapperAndTheQuadPhy)
{
    for (const bool lanePowered : {false, true}) {
        SCOPED_TRACE(lanePowered);
        vsoc::probe::serdes0().reset();
        if (lanePowered)
            powerQsgmiiLane();
        callbacks.clear();
        openQsgmiiPorts();
        EXPECT_EQ(tickUntil([] { return callbacks.size() == kQsgmiiPorts.size(); }, 40), lanePowered) << traced;
        for (const uint8_t port : kQsgmiiPorts) {
            EXPECT_EQ(isLinkUp(port), lanePowered) << unsigned{port};
            EXPECT_EQ(macBit(port, OKU_ULVAR_SL_CTL_GMII_EN), lanePowered) << unsigned{port};
        }
        if (lanePowered) {
            const uint8_t port = 4;
            AnvlMacPort_LinkConfig link{};
            ASSERT_EQ(ioctl(ANVL_MACPORT_IOCTL_GET_LINK_CONFIG, &port, 1, &link, sizeof link), ANVL_SOK);   // in band
            EXPECT_EQ(link.speed, ANVL_SPEED_1GBIT);
            EXPECT_EQ(link.duplexity, ANVL_DUPLEX_FULL);
            callbacks.clear();
            vsoc::wires().port(4).setCable(false);
            ASSERT_TRUE(tickUntil([] { return !callbacks.empty(); }));
            EXPECT_EQ(callbacks, (std::vector<std::pair<uint32_t, bool>>{{4, false}}));
            EXPECT_TRUE(isLinkUp(1));
        }
        for (auto it = kQsgmiiPorts.rbegin(); it != kQsgmiiPorts.rend(); ++it) {
            const uint8_t port = *it;
            ASSERT_EQ(ioctl(ANVL_IOCTL_CLOSE_PORT_LINK, &port, 1, nullptr, 0), ANVL_SOK);
            vsoc::wires().port(port).setCable(false);
        }
    }
}

TEST_F(AnvlLinkTest, TheQuadPhyHeldInResetTakesItsFourLinksDownAndBringsThemBackOnRelease)
{
    vsoc::probe::serdes0().reset();
    powerQsgmiiLane();
    openQsgmiiPorts();
    ASSERT_TRUE(tickUntil([] { return callbacks.size() == 4; }, 40)) << traced;
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held);
        callbacks.clear();
        for (vsoc::PhyQuadQsgmii& phy : vsoc::probe::qsgmiiPhys())
            phy.setPresent(!held);
        EXPECT_TRUE(tickUntil([] { return callbacks.size() == 4; }, 40)) << traced;
        for (const uint8_t port : kQsgmiiPorts) {
            EXPECT_EQ(isLinkUp(port), !held) << unsigned{port};
            EXPECT_EQ(macBit(port, OKU_ULVAR_SL_CTL_GMII_EN), !held) << unsigned{port};
        }
    }
}

TEST_F(AnvlLinkTest, TheLinkIndicatorOfEachInterface)
{
    ASSERT_EQ(openPortLink(portLinkArgs(0, kRgmiiForced, kGigFull)), ANVL_SOK);
    ASSERT_EQ(openPortLink(portLinkArgs(2, kRgmii, {ANVL_SPEED_1GBIT, ANVL_DUPLEX_FULL})), ANVL_SOK);
    bool linked = true;
    EXPECT_EQ(Anvl_isPortLinkUp(h, 0, &linked), ANVL_ENOTSUPPORTED);   // forced RGMII: none
    // The PHY-less open forced port 2 too; make it in band again to read its RGMII status.
    vsoc::probe::switchCore9g().setWord(OKU_ULVAR_SL_reg(2, OKU_ULVAR_SL_MAC_CONTROL),
                                         macControl(2) | OKU_ULVAR_SL_CTL_EXT_EN.mask);
    for (const bool up : {false, true}) {
        vsoc::probe::switch9g().setRgmiiStatus(2, up ? 1u : 0u);
        EXPECT_EQ(Anvl_isPortLinkUp(h, 2, &linked), ANVL_SOK);
        EXPECT_EQ(linked, up);
    }
    // A link-up whose indicator never comes is bounded and reported.
    vsoc::probe::switch9g().setRgmiiStatus(2, 0);
    EXPECT_EQ(Anvl_handleLinkUp(h, 2), ANVL_ETIMEOUT);
    EXPECT_TRUE(tracedText("Anvl_handleLinkUp: port 2's link indicator did not come up\n"));
}

TEST_F(AnvlLinkTest, PortLinkOpenRefusals)
{
    struct Case {
        const char* name;
        Anvl_OpenPortLinkInArgs args;
        int32_t status;
        const char* message;
    };
    Anvl_OpenPortLinkInArgs garbage = portLinkArgs(0, {9, 9, 9}, {static_cast<Anvl_Speed>(0xEE),
                                                              static_cast<Anvl_Duplexity>(0xEE)});
    garbage.macConfig.sgmiiConfig.sgmiiMode = static_cast<AnvlMac_SgmiiModeType>(0xEE);
    Anvl_OpenPortLinkInArgs bigMtu = portLinkArgs(0, kRgmiiForced, kGigFull);
    bigMtu.macConfig.rxMtu = 2025;
    const Case cases[] = {
        {"automatic speed without a PHY", portLinkArgs(0, kRgmiiForced, {ANVL_SPEED_AUTO, ANVL_DUPLEX_FULL}),
         ANVL_EINVALIDPARAMS, "Anvl_openPortLinkNoPhy: auto-speed/duplexity is not valid for PHY-less links\n"},
        {"receive MTU above the transmit MTUs", bigMtu, ANVL_EINVALIDPARAMS,
         "Anvl_ioctlInternal: Port 0 RX MTU (2025) exceeds max of TX Priority 0-7 MTU(2024)\n "},
        {"no such port", portLinkArgs(8, kRgmiiForced, kGigFull), ANVL_EINVALIDPARAMS,
         "Anvl_openPortLink: failed to open port 8 (MAC port closed, PHY closed)\n"},
        {"a MAC that does not match the port's mode, with a PHY", portLinkArgs(1, kRgmiiForced, kAuto, 16), ANVL_EFAIL,
         "Anvl_openPortLinkWithPhy: failed to open MAC port 1\n"},
        {"values no interface or link has", garbage, ANVL_EFAIL, "Anvl_openPortLinkNoPhy: failed to open MAC port 0\n"},
        {"a MAC that does not match the port's mode", portLinkArgs(1, kRgmiiForced, kGigFull), ANVL_EFAIL,
         "Anvl_openPortLinkNoPhy: failed to open MAC port 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        traced.clear();
        EXPECT_EQ(openPortLink(c.args), c.status);
        EXPECT_TRUE(tracedText(c.message)) << traced;
        if (c.args.portNum < 8) {
            EXPECT_EQ(h->macPort[c.args.portNum], nullptr);
            EXPECT_EQ(h->phy[c.args.portNum], nullptr);
            EXPECT_FALSE(h->portLinkState[c.args.portNum].isOpen);
        }
    }
    // An open port is left as it is.
    ASSERT_EQ(openPortLink(portLinkArgs(0, kRgmiiForced, kGigFull)), ANVL_SOK);
    AnvlMacPort_Handle mac = h->macPort[0];
    EXPECT_EQ(openPortLink(portLinkArgs(0, kRgmiiForced, kGigFull)), ANVL_EINVALIDPARAMS);
    EXPECT_TRUE(tracedText("Anvl_openPortLink: failed to open port 0 (MAC port open, PHY closed)\n"));
    EXPECT_TRUE(tracedText("Anvl_ioctlInternal: failed to open port 0 link: -3\n"));
    EXPECT_EQ(h->macPort[0], mac);
}

TEST_F(AnvlLinkTest, QsgmiiSubPortsWithoutAMainPortAreRefused)
{
    // The board's QSGMII main port is MAC port 1; as an RGMII port it leaves the sub ports
    // without one. The port's SGMII mode bit is written before the grouping is checked.
    vsoc::probe::controlModule().poke(OKU_SOC_CTRL_ENET_CTRL_9G + 4 * 1, 2);
    struct Case {
        uint8_t port;
        AnvlMac_SgmiiModeType mode;
        uint32_t modeBit;   // 1 SGMII, 0 fiber
    };
    for (const Case& c : {Case{4, ANVL_MAC_SGMIIMODE_INVALID, 1}, Case{5, ANVL_MAC_SGMIIMODE_FIBER_WITH_PHY, 0},
                          Case{6, ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY, 1}}) {
        SCOPED_TRACE(c.port);
        traced.clear();
        const uint32_t modeReg = OKU_SOC_ANVL9G_SS_BASE + OKU_ANVL_SS_SGMII_MODE;
        OKU_regWrite32(modeReg, c.modeBit != 0 ? 0 : 0xFF);
        Anvl_OpenPortLinkInArgs args = portLinkArgs(c.port, kQsgmiiSub, kGigFull);
        args.macConfig.sgmiiConfig.sgmiiMode = c.mode;
        EXPECT_EQ(openPortLink(args), ANVL_EINVALIDPARAMS);
        EXPECT_TRUE(tracedText(("Anvl_openPortLink: Invalid SGMII/QSGMII port " + std::to_string(c.port) +
                                " configuration: -3\n")
                                   .c_str()));
        EXPECT_EQ(h->macPort[c.port], nullptr);
        EXPECT_EQ((OKU_regRead32(modeReg) >> c.port) & 1u, c.modeBit);
    }
}

TEST_F(AnvlLinkTest, ATickOnAClosedInstanceDoesNothing)
{
    ASSERT_EQ(openPortLink(portLinkArgs(0, kRgmiiForced, kGigFull)), ANVL_SOK);
    h->magic = ANVL_NO_MAGIC;
    Anvl_periodicTick(h);
    h->magic = ANVL_DRV_MAGIC;
    EXPECT_TRUE(callbacks.empty());
    EXPECT_FALSE(isLinkUp(0));
}

}  // namespace
}  // namespace anvl_test
