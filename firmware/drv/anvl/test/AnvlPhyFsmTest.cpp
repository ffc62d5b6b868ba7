// The PHY state machine on a booted kernel, ticked every 100 ms as the periodic tick does,
// against MAC port 0's PHY model and its wire: from reset through auto-negotiation to link and
// down again when the cable goes, forced modes, refusals, a PHY that appears late, a strapped
// PHY and loopback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/src/BoardPorts.h"
#include "drv/anvl/src/AnvlPhy.h"
#include "drv/anvl/src/AnvlPhyRegs.h"
#include "drv/anvl/test/AnvlFixture.h"
#include "korvo/knl/Task.h"
#include "sim/wires/Wires.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {
namespace {

constexpr Anvl_MacPort kPort = 0;
// The machine's budgets are counted in ticks, so at this period a limit of 20 ticks means two
// seconds.
constexpr uint32_t kTickMs = 100;
constexpr AnvlMacPort_Interface kRgmii = {ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_REDUCED, ANVL_MAC_VARIANT_NONE};

// The PHY model and wire behind MAC port 0, reached directly so that a test can cause faults and
// check registers without going through the driver.
vsoc::Phy& phyModel() { return vsoc::probe::rgmiiPhys()[0]; }
vsoc::Wire& cable() { return vsoc::wires().port(kPort); }

// SetUp opens MDIO and plugs the cable in but leaves the PHY closed, so a test can still change
// cfg or the PHY model before it calls open(). After that nothing moves by itself: the machine
// steps only when a test sends the tick command, and the tests read its state straight from the
// handle.
class AnvlPhyFsmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installDriverUtilities();
        AnvlMdio_Config mcfg;
        AnvlMdio_initParams(&mcfg);
        mdio = AnvlMdio_open(ANVL_9G, &mcfg);
        ASSERT_NE(mdio, nullptr);
        Anvl_initPhyParams(&cfg);
        cfg.phyAddr = Board_anvl9gPorts[kPort].phyAddr;
        // A link partner is there by default; the tests about a lost link pull the cable
        // themselves.
        cable().setCable(true);
        zel_korvo_knl_Task_sleep__E(1);
    }
    void TearDown() override
    {
        // The cable, the controller and the PHY model are shared by the tests, so each one is put
        // back to its starting condition.
        cable().setCable(false);
        AnvlMdio_close(mdio);
        vsoc::probe::mdio9g().reset();
        phyModel().resetModel();
    }

    AnvlPhy_Handle open(AnvlMacPort_LinkConfig link)
    {
        return AnvlPhy_open(ANVL_9G, mdio, kPort, &kRgmii, &cfg, &link);
    }

    // Sends a command whose input is just the port number. It is the port the handle was opened
    // for; another number is refused, as a later test shows with port 3.
    static int32_t command(AnvlPhy_Handle h, uint32_t cmd, void* out, uint32_t outSize)
    {
        const AnvlPhy_GenericInArgs in = {kPort};
        const Anvl_IoctlPrms prms = {&in, sizeof in, out, outSize};
        return AnvlPhy_ioctl(h, cmd, &prms);
    }
    // One periodic tick: 100 ms pass, then the machine steps.
    static uint32_t tick(AnvlPhy_Handle h)
    {
        zel_korvo_knl_Task_sleep__E(kTickMs);
        // Preset to 0xFF, so that a tick which failed to write its event would not read as 0.
        uint32_t event = 0xFF;
        EXPECT_EQ(command(h, ANVL_PHY_IOCTL_PHY_TICK, &event, sizeof event), ANVL_SOK);
        return event;
    }
    // Ticks until the machine reports `event`, at most `limit` ticks; the states it passed
    // through (each once, in order) and the number of ticks taken.
    static uint32_t tickUntil(AnvlPhy_Handle h, uint32_t event, uint32_t limit, std::vector<AnvlPhy_FsmState>* path)
    {
        // Counts from 1, which keeps 0 free to mean that the event never came.
        for (uint32_t n = 1; n <= limit; ++n) {
            const uint32_t e = tick(h);
            // A state is added only if it differs from the last one, so ticks spent waiting add
            // nothing. Callers put the state after open in the path first; otherwise the list
            // would begin with the state after the first tick.
            if (path != nullptr && (path->empty() || path->back() != h->state.fsmState))
                path->push_back(h->state.fsmState);
            if (e == event)
                return n;
        }
        return 0;
    }

    AnvlMdio_Handle mdio = nullptr;
    AnvlPhy_Config cfg;
};

TEST_F(AnvlPhyFsmTest, AutoNegotiationEndsLinkedWithinTheBudgetsAndAPulledCableTakesThePortDown)
{
    AnvlPhy_Handle h = open({ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO});
    ASSERT_NE(h, nullptr);
    // Compared as a whole with the handle's copy, so a change to any default budget shows up here.
    const AnvlPhy_FsmTimeoutConfig defaults = {20, 10, 0, 50, 80, 50, 27};
    EXPECT_EQ(memcmp(&h->timeoutConfig, &defaults, sizeof defaults), 0);
    EXPECT_EQ(h->reqLinkCaps, ANVL_PHY_LINK_CAP_ALL);
    // A PHY that answers is already found during open, so the path begins with FOUND and not with
    // INIT.
    std::vector<AnvlPhy_FsmState> path = {h->state.fsmState};
    // 80 ticks are eight seconds, an upper limit for reset, set-up and negotiation together.
    const uint32_t ticks = tickUntil(h, ANVL_PHY_TICK_LINK_UP, 80, &path);
    ASSERT_NE(ticks, 0u);
    const std::vector<AnvlPhy_FsmState> expected = {ANVL_PHY_FSM_STATE_FOUND, ANVL_PHY_FSM_STATE_RESET_WAIT,
                                                    ANVL_PHY_FSM_STATE_ENABLE, ANVL_PHY_FSM_STATE_NWAY_START,
                                                    ANVL_PHY_FSM_STATE_NWAY_WAIT, ANVL_PHY_FSM_STATE_LINKED};
    EXPECT_EQ(path, expected);
    bool linked = false;
    EXPECT_EQ(command(h, ANVL_PHY_IOCTL_PHY_GET_LINK_STATE, &linked, 1), ANVL_SOK);
    EXPECT_TRUE(linked);
    AnvlMacPort_LinkConfig mode{};
    EXPECT_EQ(command(h, ANVL_PHY_IOCTL_PHY_GET_LINK_MODE, &mode, sizeof mode), ANVL_SOK);
    EXPECT_EQ(mode.speed, ANVL_SPEED_1GBIT);   // the MAC has no HD1000, the partner everything
    EXPECT_EQ(mode.duplexity, ANVL_DUPLEX_FULL);
    EXPECT_EQ(tick(h), ANVL_PHY_TICK_NONE);   // still linked

    cable().setCable(false);
    // A single tick is enough to notice the loss. The machine goes back to FOUND, so the next link
    // starts again with a reset.
    EXPECT_EQ(tick(h), ANVL_PHY_TICK_LINK_LOST);
    EXPECT_EQ(h->state.fsmState, ANVL_PHY_FSM_STATE_FOUND);
    // The mode of the former link must not be handed out once the link is gone.
    EXPECT_EQ(command(h, ANVL_PHY_IOCTL_PHY_GET_LINK_MODE, &mode, sizeof mode), ANVL_ENOTPERMITTED);
    EXPECT_NE(traced.find("PHY is not linked, can't get link mode"), std::string::npos);
    // Without a partner negotiation never completes; plugged in again, the port links again.
    path = {h->state.fsmState};
    // Ten ticks without a cable take the machine through reset and set-up again and leave it
    // waiting for a partner.
    EXPECT_EQ(tickUntil(h, ANVL_PHY_TICK_LINK_UP, 10, &path), 0u);
    EXPECT_EQ(path.back(), ANVL_PHY_FSM_STATE_NWAY_WAIT);
    cable().setCable(true);
    // The cable returns while the machine is in NWAY_WAIT, and it carries on from there on the
    // same handle.
    EXPECT_NE(tickUntil(h, ANVL_PHY_TICK_LINK_UP, 20, nullptr), 0u);
}

// Each partner offers a different set of modes and each row expects a different result, so neither
// a fixed answer nor the MAC's own best mode could pass them all.
TEST_F(AnvlPhyFsmTest, TheNegotiatedModeIsTheBestThePartnerSharesWithTheMac)
{
    const struct {
        vsoc::Phy::Partner partner;
        Anvl_Speed speed;
        Anvl_Duplexity duplexity;
    } cases[] = {
        {{0x01E1, false, true}, ANVL_SPEED_100MBIT, ANVL_DUPLEX_FULL},   // the MAC has no HD1000
        {{0x0061, false, false}, ANVL_SPEED_10MBIT, ANVL_DUPLEX_FULL},
        {{0x00A1, false, false}, ANVL_SPEED_100MBIT, ANVL_DUPLEX_HALF},
    };
    for (const auto& c : cases) {
        // Set before the open, so the negotiation that follows already meets this partner.
        phyModel().setPartner(c.partner);
        AnvlPhy_Handle h = open({ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO});
        ASSERT_NE(h, nullptr);
        ASSERT_NE(tickUntil(h, ANVL_PHY_TICK_LINK_UP, 40, nullptr), 0u);
        EXPECT_EQ(h->state.speed, c.speed);
        EXPECT_EQ(h->state.duplexity, c.duplexity);
    }
}

TEST_F(AnvlPhyFsmTest, Forced100FullProgramsTheControlRegisterAndWaitsForLink)
{
    AnvlPhy_Handle h = open({ANVL_SPEED_100MBIT, ANVL_DUPLEX_FULL});
    ASSERT_NE(h, nullptr);
    // A fixed speed and duplex turn into exactly one capability, unlike the automatic request,
    // which asks for all of them.
    EXPECT_EQ(h->reqLinkCaps, ANVL_PHY_LINK_CAP_FD100);
    std::vector<AnvlPhy_FsmState> path = {h->state.fsmState};
    ASSERT_NE(tickUntil(h, ANVL_PHY_TICK_LINK_UP, 20, &path), 0u);
    // ENABLE leads straight to LINK_WAIT; the two NWAY states do not appear because there is
    // nothing to negotiate.
    const std::vector<AnvlPhy_FsmState> expected = {ANVL_PHY_FSM_STATE_FOUND, ANVL_PHY_FSM_STATE_RESET_WAIT,
                                                    ANVL_PHY_FSM_STATE_ENABLE, ANVL_PHY_FSM_STATE_LINK_WAIT,
                                                    ANVL_PHY_FSM_STATE_LINKED};
    EXPECT_EQ(path, expected);
    const uint16_t bmcr = phyModel().reg(ANVL_PHY_BMCR);
    // ANEN is in the mask but not in the expected value, so this also proves that negotiation is
    // switched off. The mode mask covers the loopback bit too, which must likewise be clear.
    EXPECT_EQ(bmcr & (ANVL_PHY_BMCR_MODE_MASK | ANVL_PHY_BMCR_ANEN), ANVL_PHY_BMCR_SPEED100 | ANVL_PHY_BMCR_FULLDUPLEX);
    EXPECT_EQ(phyModel().reg(ANVL_PHY_ANAR) & ANVL_PHY_AN_10_100_MASK, 0);   // advertises nothing
    EXPECT_EQ(h->state.speed, ANVL_SPEED_100MBIT);
    EXPECT_EQ(h->state.duplexity, ANVL_DUPLEX_FULL);
}

TEST_F(AnvlPhyFsmTest, APhyWithoutAutoNegotiationFallsBackToItsBestCommonMode)
{
    // A second PHY model takes the place of the board's at the same address, so the driver finds
    // it through the ordinary MDIO access.
    vsoc::Phy fast(vsoc::kPhyFastRmii);
    fast.setNegotiationAble(false);
    fast.setCable(true);
    // connect returns the PHY that was there before, which is needed to put it back at the end.
    vsoc::Phy* board = vsoc::probe::mdio9g().connect(cfg.phyAddr, &fast);
    AnvlPhy_Handle h = open({ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO});
    ASSERT_NE(h, nullptr);
    // The driver name shows that the open met the replacement and not the board's PHY, which is a
    // px4417.
    EXPECT_STREQ(h->hDrv->name, "px4422");
    std::vector<AnvlPhy_FsmState> path = {h->state.fsmState};
    EXPECT_NE(tickUntil(h, ANVL_PHY_TICK_LINK_UP, 20, &path), 0u);
    // The path holds FOUND, RESET_WAIT and ENABLE at 0 to 2, so index 3 is the state chosen after
    // ENABLE.
    EXPECT_EQ(path[3], ANVL_PHY_FSM_STATE_LINK_WAIT);   // from ENABLE, without negotiation
    EXPECT_NE(traced.find("falling back to manual mode"), std::string::npos);
    EXPECT_NE(traced.find("new link caps: FD100 \n"), std::string::npos) << traced;
    EXPECT_EQ(h->state.speed, ANVL_SPEED_100MBIT);
    EXPECT_EQ(h->state.duplexity, ANVL_DUPLEX_FULL);
    // The controller holds a pointer to the local model, so the board's PHY must be connected
    // again before that model goes out of scope.
    vsoc::probe::mdio9g().connect(cfg.phyAddr, board);
}

TEST_F(AnvlPhyFsmTest, RequestsThePortCannotServeStayWhereTheyAreWithTheirMessages)
{
    AnvlPhy_Handle h = open({ANVL_SPEED_1GBIT, ANVL_DUPLEX_HALF});
    ASSERT_NE(h, nullptr);
    // The open accepts the request as it is; that the MAC cannot serve it comes out only in
    // ENABLE.
    EXPECT_EQ(h->reqLinkCaps, ANVL_PHY_LINK_CAP_HD1000);
    // Enough ticks to get through the reset and reach ENABLE, where the machine then stays.
    for (int i = 0; i < 5; ++i) tick(h);
    EXPECT_EQ(h->state.fsmState, ANVL_PHY_FSM_STATE_ENABLE);   // the MAC lacks HD1000
    EXPECT_NE(traced.find("no supported caps found"), std::string::npos);
    // Cleared so that the message found next must come from the one tick in between.
    traced.clear();
    tick(h);
    EXPECT_NE(traced.find("no supported caps found"), std::string::npos);   // every tick

    const AnvlPhy_ComplianceTestInArgs test = {kPort, 1};
    Anvl_IoctlPrms prms = {&test, sizeof test, nullptr, 0};
    EXPECT_EQ(AnvlPhy_ioctl(h, ANVL_PHY_IOCTL_RUN_COMPLIANCE_TEST, &prms), ANVL_ENOTSUPPORTED);
    // The handle was opened for port 0, so a well-formed record that names port 3 is refused and
    // the machine does not step.
    const AnvlPhy_GenericInArgs otherPort = {3};
    uint32_t event = 0;
    prms = {&otherPort, sizeof otherPort, &event, sizeof event};
    EXPECT_EQ(AnvlPhy_ioctl(h, ANVL_PHY_IOCTL_PHY_TICK, &prms), ANVL_EINVALIDPARAMS);
    // Two bytes for a four-byte event: a wrong size has its own code, different from the wrong
    // port above and the unknown command below.
    EXPECT_EQ(command(h, ANVL_PHY_IOCTL_PHY_TICK, &event, 2), ANVL_EMALFORMEDIOCTL);
    EXPECT_EQ(command(h, ANVL_PHY_IOCTL_PRINT_REGS + 1, nullptr, 0), ANVL_EINVALIDPARAMS);
    printed.clear();
    EXPECT_EQ(command(h, ANVL_PHY_IOCTL_PRINT_REGS, nullptr, 0), ANVL_SOK);
    // Built from the board table, so the expected text follows the PHY's address.
    const std::string phy = "PHY " + std::to_string(Board_anvl9gPorts[kPort].phyAddr) + ": ";
    EXPECT_NE(printed.find(phy + "PHYIDR1 = 0xad87\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find(phy + "CTRL    = 0x"), std::string::npos);

    // A new mode through the command: 100 full, applied by a fresh reset and set-up.
    const AnvlPhy_SetModeInArgs setMode = {kPort, ANVL_PHY_LINK_CAP_FD100, false};
    prms = {&setMode, sizeof setMode, nullptr, 0};
    // The machine is still held in ENABLE by the impossible request. The new mode replaces that
    // request, so the port links without being closed and opened again.
    EXPECT_EQ(AnvlPhy_ioctl(h, ANVL_PHY_IOCTL_PHY_SET_MODE, &prms), ANVL_SOK);
    EXPECT_NE(tickUntil(h, ANVL_PHY_TICK_LINK_UP, 40, nullptr), 0u);
}

TEST_F(AnvlPhyFsmTest, APhyThatDoesNotAnswerIsLookedForUntilItDoes)
{
    // Absent before the open. A missing PHY is no reason for the open to fail: the handle is
    // valid, with no PHY driver bound yet.
    phyModel().setPresent(false);
    AnvlPhy_Handle h = open({ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO});
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->state.fsmState, ANVL_PHY_FSM_STATE_INIT);
    EXPECT_EQ(h->hDrv, nullptr);
    tick(h);
    EXPECT_EQ(h->state.fsmState, ANVL_PHY_FSM_STATE_FINDING);
    for (int i = 0; i < 25; ++i) tick(h);   // past its budget: FINDING never gives up
    EXPECT_EQ(h->state.fsmState, ANVL_PHY_FSM_STATE_FINDING);
    phyModel().setPresent(true);
    // One tick after the PHY answers, it is identified and its driver bound, which is why hDrv can
    // be checked right away.
    tick(h);
    EXPECT_EQ(h->state.fsmState, ANVL_PHY_FSM_STATE_FOUND);
    ASSERT_NE(h->hDrv, nullptr);
    EXPECT_STREQ(h->hDrv->name, "px4417");
    EXPECT_NE(tickUntil(h, ANVL_PHY_TICK_LINK_UP, 40, nullptr), 0u);
}

TEST_F(AnvlPhyFsmTest, AResetThatNeverCompletesTimesOutOnTheTickAfterItsBudget)
{
    // A short budget in place of the default, so the time-out is reached after a few ticks.
    cfg.timeoutConfig.resetWaitStateTicks = 3;
    AnvlPhy_Handle h = open({ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO});
    ASSERT_NE(h, nullptr);
    phyModel().setResetStuck(true);
    tick(h);   // FOUND: the reset starts
    EXPECT_EQ(h->state.fsmState, ANVL_PHY_FSM_STATE_RESET_WAIT);
    // The budget of 3 allows three ticks without success: the machine still waits after the third,
    // and the fourth sends it back to FOUND to start the reset again.
    for (int i = 0; i < 3; ++i) tick(h);
    EXPECT_EQ(h->state.fsmState, ANVL_PHY_FSM_STATE_RESET_WAIT);
    tick(h);   // the fourth unsuccessful tick
    EXPECT_EQ(h->state.fsmState, ANVL_PHY_FSM_STATE_FOUND);
    // The retry from FOUND is what brings the port up now; the handle has not been reopened.
    phyModel().setResetStuck(false);
    EXPECT_NE(tickUntil(h, ANVL_PHY_TICK_LINK_UP, 40, nullptr), 0u);
}

TEST_F(AnvlPhyFsmTest, AStrappedPhyIsOnlyWatched)
{
    cfg.isStrapped = true;
    AnvlPhy_Handle h = open({ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO});
    ASSERT_NE(h, nullptr);
    // The open goes directly to LINK_WAIT, without reset or set-up, because the pins have already
    // fixed the PHY's settings.
    EXPECT_EQ(h->state.fsmState, ANVL_PHY_FSM_STATE_LINK_WAIT);
    ASSERT_NE(tickUntil(h, ANVL_PHY_TICK_LINK_UP, 20, nullptr), 0u);
    EXPECT_EQ(h->state.speed, ANVL_SPEED_1GBIT);
    // Even a request that names no particular mode is refused, since the mode of a strapped PHY is
    // not the driver's to change.
    const AnvlPhy_SetModeInArgs setMode = {kPort, 0, false};
    const Anvl_IoctlPrms prms = {&setMode, sizeof setMode, nullptr, 0};
    EXPECT_EQ(AnvlPhy_ioctl(h, ANVL_PHY_IOCTL_PHY_SET_MODE, &prms), ANVL_ENOTPERMITTED);
    cable().setCable(false);
    EXPECT_EQ(tick(h), ANVL_PHY_TICK_LINK_LOST);
    // An ordinary PHY returns to FOUND and is reset after a loss; a strapped one just waits for
    // its link again.
    EXPECT_EQ(h->state.fsmState, ANVL_PHY_FSM_STATE_LINK_WAIT);
}

// Pins that force a mode with negotiation off: the mode is the control register's, not the
// lowest one.
TEST_F(AnvlPhyFsmTest, AStrappedPhyWithNegotiationOffRunsInTheModeOfItsControlRegister)
{
    // No row sets ANEN, so negotiation is off in all of them. The last has neither speed bit,
    // which means 10 Mbit.
    const struct {
        uint16_t bmcr;
        Anvl_Speed speed;
        Anvl_Duplexity duplexity;
    } cases[] = {
        {ANVL_PHY_BMCR_SPEED1000 | ANVL_PHY_BMCR_FULLDUPLEX, ANVL_SPEED_1GBIT, ANVL_DUPLEX_FULL},
        {ANVL_PHY_BMCR_SPEED100 | ANVL_PHY_BMCR_FULLDUPLEX, ANVL_SPEED_100MBIT, ANVL_DUPLEX_FULL},
        {ANVL_PHY_BMCR_SPEED100, ANVL_SPEED_100MBIT, ANVL_DUPLEX_HALF},
        {ANVL_PHY_BMCR_FULLDUPLEX, ANVL_SPEED_10MBIT, ANVL_DUPLEX_FULL},
    };
    cfg.isStrapped = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bmcr);
        // Written straight into the model before the open, the way the pins would have set it at
        // power-up. The machine does not reset a strapped PHY, so the value survives.
        phyModel().write(ANVL_PHY_BMCR, c.bmcr);
        AnvlPhy_Handle h = open({ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO});
        ASSERT_NE(h, nullptr);
        ASSERT_NE(tickUntil(h, ANVL_PHY_TICK_LINK_UP, 20, nullptr), 0u);
        AnvlMacPort_LinkConfig mode{};
        EXPECT_EQ(command(h, ANVL_PHY_IOCTL_PHY_GET_LINK_MODE, &mode, sizeof mode), ANVL_SOK);
        EXPECT_EQ(int{mode.speed}, int{c.speed});
        EXPECT_EQ(int{mode.duplexity}, int{c.duplexity});
        // Takes away this row's mode, so the next one starts from the model's own defaults.
        phyModel().resetModel();
        zel_korvo_knl_Task_sleep__E(1);
    }
    // Looked for once after the loop, as the trace holds the messages of all four rows.
    EXPECT_EQ(traced.find("no common caps found"), std::string::npos) << traced;
}

TEST_F(AnvlPhyFsmTest, WithLoopbackTheMachineEndsInLoopbackAndCountsAsLinked)
{
    cfg.enableLoopback = true;
    AnvlPhy_Handle h = open({ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO});
    ASSERT_NE(h, nullptr);
    // LOOPBACK is reported with the same event as a real link, so code that waits for the link
    // needs no special case.
    ASSERT_NE(tickUntil(h, ANVL_PHY_TICK_LINK_UP, 10, nullptr), 0u);
    EXPECT_EQ(h->state.fsmState, ANVL_PHY_FSM_STATE_LOOPBACK);
    EXPECT_NE(phyModel().reg(ANVL_PHY_BMCR) & ANVL_PHY_BMCR_LOOPBACK, 0);
    bool flag = false;
    EXPECT_EQ(command(h, ANVL_PHY_IOCTL_PHY_GET_LINK_STATE, &flag, 1), ANVL_SOK);
    EXPECT_TRUE(flag);
    EXPECT_EQ(command(h, ANVL_PHY_IOCTL_PHY_GET_LOOPBACK_STATE, &flag, 1), ANVL_SOK);
    EXPECT_TRUE(flag);
    // Automatic speed and duplex: loopback runs in the best common mode, the mode it reports.
    EXPECT_EQ(h->state.linkCaps, ANVL_PHY_LINK_CAP_FD1000);
    EXPECT_EQ(phyModel().reg(ANVL_PHY_BMCR) & ANVL_PHY_BMCR_MODE_MASK,
              ANVL_PHY_BMCR_LOOPBACK | ANVL_PHY_BMCR_SPEED1000 | ANVL_PHY_BMCR_FULLDUPLEX);
    AnvlMacPort_LinkConfig mode{};
    EXPECT_EQ(command(h, ANVL_PHY_IOCTL_PHY_GET_LINK_MODE, &mode, sizeof mode), ANVL_SOK);
    EXPECT_EQ(mode.speed, ANVL_SPEED_1GBIT);
    EXPECT_EQ(mode.duplexity, ANVL_DUPLEX_FULL);
    AnvlPhy_close(h);   // powers the PHY down and isolates it
    EXPECT_EQ(phyModel().reg(ANVL_PHY_BMCR) & (ANVL_PHY_BMCR_POWERDOWN | ANVL_PHY_BMCR_ISOLATE),
              ANVL_PHY_BMCR_POWERDOWN | ANVL_PHY_BMCR_ISOLATE);
}

}  // namespace
}  // namespace anvl_test
