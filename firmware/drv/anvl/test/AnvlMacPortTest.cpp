// The MAC port module on the switch core, SGMII and control-module models: the open's interface
// bits and its check against the SoC's port mode, the enable table, loopback, bounded waits,
// the link the MAC reports, and the inter-VLAN routes with their users and the frames they
// rewrite.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drv/anvl/src/AnvlMacPort.h"
#include "drv/anvl/test/AnvlFixture.h"
#include "oku/src/OkuEthFrame.h"
#include "vsoc/probe/Control.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {
namespace {

// The MAC control bits that tell a forced interface from the others in the open table below:
// forced RGMII leaves bit 17 set and bit 18 clear, in-band RGMII and the serial interfaces the
// reverse.
constexpr uint32_t kBit17 = 1u << 17, kBit18 = 1u << 18;
// Poked into a port's control-module register before kSgmii is opened there. The open compares the
// interface with that register, so without the poke it could fail on the mode instead of on what a
// test is after.
constexpr uint32_t kModeSgmii = 3;
constexpr AnvlMacPort_Interface kRgmiiInband = {ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_REDUCED, ANVL_MAC_VARIANT_NONE};
constexpr AnvlMacPort_Interface kRgmiiForced = {ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_REDUCED, ANVL_MAC_VARIANT_FORCED};
constexpr AnvlMacPort_Interface kSgmii = {ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_SERIAL, ANVL_MAC_VARIANT_NONE};
constexpr AnvlMacPort_Interface kQsgmiiMain = {ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_QUAD_SERIAL_MAIN,
                                               ANVL_MAC_VARIANT_NONE};

// Takes the switch core's ingress while it lives; the fabric it stood in for is back after.
struct Recorder final : vsoc::SwitchFabric {
    // The old fabric is read in the initialiser list, before the body installs the recorder. In
    // the other order joined would point at the recorder itself, and the destructor would hand the
    // core a pointer to a dead object.
    explicit Recorder(vsoc::SwitchCore& core) : core(core), joined(core.fabric()) { core.setFabric(this); }
    ~Recorder() override { core.setFabric(joined); }
    // Held by reference and used again in the destructor, so the core must outlive the recorder.
    vsoc::SwitchCore& core;
    vsoc::SwitchFabric* joined;
    // Switch port and a copy of the bytes for each ingress call, in order of arrival. The copy is
    // needed because a span does not own what it shows, and the tests look at the frames after the
    // call has returned.
    std::vector<std::pair<unsigned, vsoc::Frame>> frames;
    void ingress(unsigned port, std::span<const std::uint8_t> f) override { frames.emplace_back(port, vsoc::Frame(f.begin(), f.end())); }
};

// Shared ground of the tests. A test picks the SoC mode and edits cfg, opens a port, drives it
// through the ioctl helpers, then judges the result from the model's registers, the frames sent or
// the traced text. The order matters: the open reads both the mode and cfg, so a change to either
// has to come before it.
class AnvlMacPortTest : public ::testing::Test {
protected:
    // Also called by hand inside tests, to start a table's next case afresh. The models live
    // outside the fixture and would otherwise carry pokes and injected failures from one case into
    // the next. Since cfg is initialised again too, a case must set its cfg fields after this
    // call.
    void SetUp() override
    {
        installDriverUtilities();
        core().reset();
        vsoc::probe::sgmii9g().reset();
        vsoc::probe::controlModule().resetProfile();
        vsoc::probe::switch9g().reset();
        Anvl_initMacPortParams(&cfg);
    }
    static vsoc::SwitchCore& core() { return vsoc::probe::switchCore9g(); }
    // Takes the MAC port number. The tests use the per-port switch registers with the switch port
    // number instead, which is one higher.
    static uint32_t control(uint32_t port) { return core().word(OKU_ULVAR_SL_reg(port, OKU_ULVAR_SL_MAC_CONTROL)); }
    static void setMode(uint32_t port, uint32_t mode)
    {
        // The mode registers are one 32-bit word apart, so port 2 is at the base plus 8.
        vsoc::probe::controlModule().poke(OKU_SOC_CTRL_ENET_CTRL_9G + 4 * port, mode);
    }
    AnvlMacPort_Handle open(uint32_t port, const AnvlMacPort_Interface& intf)
    {
        // The open gets a fixed gigabit full-duplex link. Tests of other speeds pass theirs later,
        // through enable().
        const AnvlMacPort_LinkConfig link = {ANVL_SPEED_1GBIT, ANVL_DUPLEX_FULL};
        return AnvlMacPort_open(ANVL_9G, port, &cfg, &intf, &link);
    }
    // Wraps the buffers in the driver's parameter block. The sizes are passed on as given, which
    // lets a test send a wrong one and see the command refused.
    static int32_t command(AnvlMacPort_Handle h, uint32_t cmd, const void* in, uint32_t inSize, void* out,
                           uint32_t outSize)
    {
        const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
        return AnvlMacPort_ioctl(h, cmd, &prms);
    }
    static int32_t enable(AnvlMacPort_Handle h, Anvl_Speed speed, Anvl_Duplexity duplex)
    {
        const AnvlMacPort_LinkConfig link = {speed, duplex};
        return command(h, ANVL_MACPORT_IOCTL_ENABLE, &link, sizeof link, nullptr, 0);
    }
    // The output size of 1 is that of a route id. On success the driver reports there which slot
    // the route took or shares.
    static int32_t setRoute(AnvlMacPort_Handle h, const AnvlMacPort_InterVlanRoutingParams& p, uint8_t* id)
    {
        return command(h, ANVL_MACPORT_IOCTL_SET_INTERVLAN_ROUTE, &p, sizeof p, id, 1);
    }
    // A route is deleted by its contents, not by its id, so the caller must pass the same
    // parameters it was set with. The id of the matching slot comes back.
    static int32_t deleteRoute(AnvlMacPort_Handle h, const AnvlMacPort_InterVlanRoutingParams& p, uint8_t* id)
    {
        return command(h, ANVL_MACPORT_IOCTL_DELETE_INTERVLAN_ROUTE, &p, sizeof p, id, 1);
    }

    AnvlMacPort_Config cfg{};
};

TEST_F(AnvlMacPortTest, OpenSetsTheInterfaceBitsOfEachMode)
{
    struct Case {
        const char* name;
        uint32_t port;
        const AnvlMacPort_Interface* intf;
        AnvlMac_SgmiiModeType sgmiiMode;
        bool opens;
        // Two masks, since a bit missing from bitsSet would otherwise go unchecked: bitsSet must
        // read as ones and bitsClear as zeros.
        uint32_t bitsSet, bitsClear;
    };
    const Case cases[] = {
        {"RGMII in-band", 0, &kRgmiiInband, ANVL_MAC_SGMIIMODE_INVALID, true, kBit18, kBit17},
        {"RGMII forced", 0, &kRgmiiForced, ANVL_MAC_SGMIIMODE_INVALID, true, kBit17, kBit18},
        {"SGMII", 2, &kSgmii, ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY, true, kBit18, kBit17},
        {"QSGMII main", 1, &kQsgmiiMain, ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY, true, kBit18, kBit17},
        {"SGMII without a mode", 2, &kSgmii, ANVL_MAC_SGMIIMODE_INVALID, false, 0, kBit18},
    };
    for (const Case& c : cases) {
        SetUp();
        // Done for every case though it touches port 2 alone; ports 0 and 1 open with the mode
        // that resetProfile gives them.
        setMode(2, kModeSgmii);
        // Starts the control word from zero, so that a bit found set afterwards was set by the
        // open and not left by the model's reset.
        core().setWord(OKU_ULVAR_SL_reg(c.port, OKU_ULVAR_SL_MAC_CONTROL), 0);
        cfg.sgmiiConfig.sgmiiMode = c.sgmiiMode;
        AnvlMacPort_Handle h = open(c.port, *c.intf);
        EXPECT_EQ(h != nullptr, c.opens) << c.name;
        // For the case that must not open bitsSet is 0 and this holds trivially. The next check
        // carries it: bit 18 still clear shows that the open gave up before setting the interface.
        EXPECT_EQ(control(c.port) & c.bitsSet, c.bitsSet) << c.name;
        EXPECT_EQ(control(c.port) & c.bitsClear, 0u) << c.name;
    }
    EXPECT_NE(traced.find("Invalid SGMII mode config for port 2"), std::string::npos);
}

TEST_F(AnvlMacPortTest, AModeThatDisagreesWithTheControlModuleFails)
{
    EXPECT_EQ(open(0, kSgmii), nullptr);   // port 0 is an RGMII port
    EXPECT_NE(traced.find("Mac mode doesn't match with ENET_CONTROL config"), std::string::npos);
    // A failed open returns no handle, so the port object is fetched by switch and port number.
    // Its zero magic shows that the failure did not leave the object marked as open.
    EXPECT_EQ(AnvlMacPort_getMacPortObject(ANVL_9G, 0)->magic, 0u);
}

TEST_F(AnvlMacPortTest, EnableSetsTheLinkBitsOfItsTable)
{
    // In the forced rows bit 0 follows full duplex, bit 7 follows gigabit and bit 5 is set
    // throughout: 1 Gbit full gives 0xA1, 100 Mbit full 0x21. In-band RGMII gets bit 5 alone
    // whatever the speed. SGMII sets bits 5 and 7 together, at gigabit. Gigabit half-duplex is
    // refused with no bit set, while automatic duplex passes but leaves bit 0 clear.
    constexpr uint32_t b0 = 1u << 0, b5 = 1u << 5, b7 = 1u << 7;
    struct Case {
        const AnvlMacPort_Interface* intf;
        uint32_t port;
        Anvl_Speed speed;
        Anvl_Duplexity duplex;
        int32_t status;
        uint32_t bits;
    };
    const Case cases[] = {
        {&kRgmiiInband, 0, ANVL_SPEED_1GBIT, ANVL_DUPLEX_FULL, ANVL_SOK, b5},
        {&kRgmiiInband, 0, ANVL_SPEED_100MBIT, ANVL_DUPLEX_HALF, ANVL_SOK, b5},
        {&kRgmiiInband, 0, ANVL_SPEED_1GBIT, ANVL_DUPLEX_HALF, ANVL_EINVALIDPARAMS, 0},
        {&kRgmiiForced, 0, ANVL_SPEED_1GBIT, ANVL_DUPLEX_FULL, ANVL_SOK, b0 | b5 | b7},
        {&kRgmiiForced, 0, ANVL_SPEED_100MBIT, ANVL_DUPLEX_FULL, ANVL_SOK, b0 | b5},
        {&kRgmiiForced, 0, ANVL_SPEED_10MBIT, ANVL_DUPLEX_HALF, ANVL_SOK, b5},
        {&kRgmiiForced, 0, ANVL_SPEED_1GBIT, ANVL_DUPLEX_HALF, ANVL_EINVALIDPARAMS, 0},
        {&kRgmiiForced, 0, ANVL_SPEED_1GBIT, ANVL_DUPLEX_AUTO, ANVL_SOK, b5 | b7},
        {&kSgmii, 2, ANVL_SPEED_1GBIT, ANVL_DUPLEX_FULL, ANVL_SOK, b0 | b5 | b7},
        {&kSgmii, 2, ANVL_SPEED_100MBIT, ANVL_DUPLEX_FULL, ANVL_SOK, b0},
        {&kSgmii, 2, ANVL_SPEED_100MBIT, ANVL_DUPLEX_HALF, ANVL_SOK, 0},
    };
    // The control word also holds the interface bits written by the open. The mask keeps those
    // out, so the comparison is exact for the link bits and catches an extra one as well as a
    // missing one.
    const uint32_t linkBits = OKU_ULVAR_SL_CTL_LINK_BITS;
    for (const Case& c : cases) {
        SetUp();
        setMode(2, kModeSgmii);
        // The partner has to be up before enable, because enabling the SGMII port waits for
        // negotiation with it. For the RGMII rows on port 0 the setting has no part in the result.
        vsoc::probe::sgmii9g().setPhyLink(2, true, 0x9801);
        cfg.sgmiiConfig.sgmiiMode = ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY;
        AnvlMacPort_Handle h = open(c.port, *c.intf);
        // An assertion here ends the whole test and skips the later rows, which is preferred to
        // passing a null handle to the ioctl.
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(enable(h, c.speed, c.duplex), c.status) << c.port << " " << unsigned{c.speed};
        EXPECT_EQ(control(c.port) & linkBits, c.bits) << c.port << " " << unsigned{c.speed};
        if (c.status != ANVL_SOK)
            EXPECT_NE(traced.find("1Gbps half-duplex is not supported"), std::string::npos);
    }
    // The SGMII port waited for negotiation and traced what its partner took.
    EXPECT_NE(traced.find("AnvlMacPort_enablePort: SGMII Link Parter Config port 2: Link Up: 1-Gbps Full-Duplex\n"),
              std::string::npos)
        << traced;
}

TEST_F(AnvlMacPortTest, AMacInLoopbackReturnsItsFrames)
{
    // Installed before the transmit, to catch what the MAC sends back into the switch. As a local
    // it also puts the old fabric back when an assertion leaves the test early.
    Recorder fabric{core()};
    cfg.enableLoopback = true;
    AnvlMacPort_Handle h = open(3, kRgmiiForced);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(control(3) & OKU_ULVAR_SL_CTL_LOOPBACK.mask, 0u);
    const vsoc::Frame frame(64, 0x5A);
    // The last argument is the inter-VLAN route pointer; 0 sends the frame without a route, so it
    // has to come back byte for byte.
    core().macPortTransmit(3, frame, 0);
    ASSERT_EQ(fabric.frames.size(), 1u);
    EXPECT_EQ(fabric.frames[0].first, 4u);   // back in through switch port 4
    EXPECT_EQ(fabric.frames[0].second, frame);
    // Looped frames must not reach the wire as well.
    EXPECT_TRUE(core().sent(3).empty());
    // Second half: the same loopback request on an in-band interface. The open refuses it, since
    // loopback goes with the forced variant.
    SetUp();
    cfg.enableLoopback = true;
    EXPECT_EQ(open(3, kRgmiiInband), nullptr);
    EXPECT_NE(traced.find("Variant type should be forced for Loopback mode"), std::string::npos);
}

TEST_F(AnvlMacPortTest, WaitsForTheHardwareAreBounded)
{
    // Set before the open because the open itself waits for idle. If that wait had no limit, the
    // test would hang here instead of getting a null handle.
    core().setMacIdleNeverCompletes(true);
    EXPECT_EQ(open(0, kRgmiiInband), nullptr);
    EXPECT_NE(traced.find("never went idle"), std::string::npos);
    // Starts over before the next failure is injected, so that the open gets past the idle wait
    // and meets the reset that does not complete.
    SetUp();
    core().setMacResetNeverCompletes(true);
    EXPECT_EQ(open(0, kRgmiiInband), nullptr);
    EXPECT_NE(traced.find("reset never completed"), std::string::npos);

    struct Case {
        // The cases hold plain function pointers. This works because their lambdas capture nothing
        // and reach the SGMII model through its global accessor.
        void (*fault)();
        int32_t status;
    };
    const Case cases[] = {
        {[] { vsoc::probe::sgmii9g().setNegotiationNeverCompletes(true); }, ANVL_ETIMEOUT},
        {[] { vsoc::probe::sgmii9g().setNegotiationError(true); }, ANVL_EFAIL},
    };
    for (const Case& c : cases) {
        SetUp();
        setMode(2, kModeSgmii);
        // The partner's link is up, so the failure that follows comes from the injected condition
        // and not from a missing partner.
        vsoc::probe::sgmii9g().setPhyLink(2, true, 0);
        cfg.sgmiiConfig.sgmiiMode = ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY;
        AnvlMacPort_Handle h = open(2, kSgmii);
        ASSERT_NE(h, nullptr);
        // Injected between open and enable: the open must succeed, and the failure must show in
        // enable, which does the negotiation wait. A negotiation that does not end gives a
        // timeout, one that ends in error a plain failure.
        c.fault();
        EXPECT_EQ(enable(h, ANVL_SPEED_1GBIT, ANVL_DUPLEX_FULL), c.status);
        // A failed enable must not leave the MAC half configured: none of the link bits may be
        // set.
        EXPECT_EQ(control(2) & OKU_ULVAR_SL_CTL_LINK_BITS, 0u);
    }
    SetUp();
    setMode(2, kModeSgmii);
    // Unlike the negotiation failures this one is set before the open, because the PLL lock is
    // waited for there and the open itself has to fail.
    vsoc::probe::sgmii9g().setPllNeverLocks(true);
    cfg.sgmiiConfig.sgmiiMode = ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY;
    EXPECT_EQ(open(2, kSgmii), nullptr);
}

TEST_F(AnvlMacPortTest, TheLinkConfigurationTellsTenFromAHundredMegabits)
{
    AnvlMacPort_Handle h = open(0, kRgmiiInband);
    ASSERT_NE(h, nullptr);
    struct Case {
        // What the MAC reports by itself. Here gig is false for both 10 and 100 Mbit, so this
        // alone cannot tell them apart and the RGMII status has to decide.
        bool gig, full;
        uint32_t rgmiiStatus;   // link bit 0, speed bits 2..1
        Anvl_Speed speed;
        Anvl_Duplexity duplex;
    };
    // Speed bits 2..1 of the status: 0x5 holds binary 10 for gigabit, 0x3 holds 01 for 100 Mbit
    // and 0x1 holds 00 for 10 Mbit. The 0x8 goes with the full-duplex rows.
    const Case cases[] = {{true, true, 0x5 | 0x8, ANVL_SPEED_1GBIT, ANVL_DUPLEX_FULL},
                          {false, true, 0x3 | 0x8, ANVL_SPEED_100MBIT, ANVL_DUPLEX_FULL},
                          {false, false, 0x1, ANVL_SPEED_10MBIT, ANVL_DUPLEX_HALF}};
    for (const Case& c : cases) {
        core().setMacLink(0, c.gig, c.full);
        vsoc::probe::switch9g().setRgmiiStatus(0, c.rgmiiStatus);
        const AnvlMacPort_GenericInArgs in = {0};
        // Cleared for each case, so that an answer left from the previous speed cannot pass for a
        // new one.
        AnvlMacPort_LinkConfig link = {};
        ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_GET_LINK_CONFIG, &in, 1, &link, sizeof link), ANVL_SOK);
        EXPECT_EQ(link.speed, c.speed);
        EXPECT_EQ(link.duplexity, c.duplex);
    }
}

TEST_F(AnvlMacPortTest, RoutesAreReusedCountedAndClearedByTheirLastUser)
{
    AnvlMacPort_Handle h = open(3, kRgmiiForced);
    ASSERT_NE(h, nullptr);
    AnvlMacPort_InterVlanRoutingParams plain = {};   // all flags clear, VLAN 0: like a free slot
    AnvlMacPort_InterVLANRouteId id = 0xFF;
    // A free slot has the same contents as this route. The search must go by whether a slot is in
    // use, otherwise it would find a route nobody has set.
    EXPECT_EQ(command(h, ANVL_MACPORT_IOCTL_FIND_INTERVLAN_ROUTE, &plain, sizeof plain, &id, 1), ANVL_EFAIL);
    ASSERT_EQ(setRoute(h, plain, &id), ANVL_SOK);
    EXPECT_EQ(id, 0);
    AnvlMacPort_InterVlanRoutingParams routes[3] = {};
    // Slots are handed out from the lowest free one: the plain route holds 0, and VLANs 10, 11 and
    // 12 take 1, 2 and 3, which fills the table.
    for (uint32_t i = 0; i < 3; ++i) {
        routes[i].vlanId = 10 + i;
        ASSERT_EQ(setRoute(h, routes[i], &id), ANVL_SOK);
        EXPECT_EQ(id, i + 1);
    }
    AnvlMacPort_InterVlanRoutingParams fifth = {};
    fifth.vlanId = 99;
    EXPECT_EQ(setRoute(h, fifth, &id), ANVL_ETABLEFULL);
    // The table is full at this point, yet the answer is invalid parameters and not a full table:
    // the route's values are checked before a slot is looked for.
    AnvlMacPort_InterVlanRoutingParams wide = {};
    wide.vlanId = 0x1000;   // wider than the route's 12-bit VLAN id
    EXPECT_EQ(setRoute(h, wide, &id), ANVL_EINVALIDPARAMS);
    // Equal parameters share a slot and add a user, so this succeeds although the table is full.
    // From here two deletions are needed to free route 2.
    ASSERT_EQ(setRoute(h, routes[1], &id), ANVL_SOK);   // a second user of route 2
    EXPECT_EQ(id, 2);
    ASSERT_EQ(deleteRoute(h, routes[1], &id), ANVL_SOK);
    // Starts as true, the opposite of what is expected, so the check fails if the command does not
    // write its answer.
    bool isFree = true;
    const uint8_t two = 2;
    ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_IS_INTERVLAN_ROUTE_FREE, &two, 1, &isFree, 1), ANVL_SOK);
    EXPECT_FALSE(isFree);   // the other user keeps it
    // The second deletion removes the last user, and with it the slot's contents.
    ASSERT_EQ(deleteRoute(h, routes[1], &id), ANVL_SOK);
    ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_IS_INTERVLAN_ROUTE_FREE, &two, 1, &isFree, 1), ANVL_SOK);
    EXPECT_TRUE(isFree);
    AnvlMacPort_InterVlanFreeRouteInfo free = {};
    ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_GET_INTERVLAN_FREEROUTES, nullptr, 0, &free, sizeof free), ANVL_SOK);
    EXPECT_EQ(free.numFreeRoutes, 1u);
    EXPECT_EQ(free.freeRouteId[0], 2);
    AnvlMacPort_InterVlanRoutingParams back = {};
    ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_GET_INTERVLAN_ROUTE, &two, 1, &back, sizeof back), ANVL_SOK);
    EXPECT_EQ(back.vlanId, 0u);
    EXPECT_EQ(fifth.vlanId, 99u);
    ASSERT_EQ(setRoute(h, fifth, &id), ANVL_SOK);   // takes the freed slot
    EXPECT_EQ(id, 2);
    // Ids run from 0 to 3, so 4 is the first one past the table.
    const uint8_t four = 4;
    EXPECT_EQ(command(h, ANVL_MACPORT_IOCTL_GET_INTERVLAN_ROUTE, &four, 1, &back, sizeof back), ANVL_EINVALIDPARAMS);
    EXPECT_NE(traced.find("invalid route id 4"), std::string::npos);
    AnvlMacPort_close(h);
    h = open(3, kRgmiiForced);   // a new open clears the routes
    ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_GET_INTERVLAN_FREEROUTES, nullptr, 0, &free, sizeof free), ANVL_SOK);
    EXPECT_EQ(free.numFreeRoutes, 4u);
}

TEST_F(AnvlMacPortTest, ARouteThatWouldGiveFramesAMulticastSourceOrAWideVlanIsRefused)
{
    AnvlMacPort_Handle h = open(3, kRgmiiForced);
    ASSERT_NE(h, nullptr);
    struct Case {
        const char* name;
        // The fields start with the destination address, then the source, then the VLAN id. In the
        // first case the source begins with octet 1, whose lowest bit marks a group address; the
        // destination's 2 has that bit clear.
        AnvlMacPort_InterVlanRoutingParams route;
        const char* message;
    };
    const Case cases[] = {
        {"multicast source", {{2, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 2}, 10, true, false, false},
         "MAC 3: source addr is multicast"},
        {"VLAN id past 12 bits", {{}, {}, 0x1000, false, false, false}, "MAC 3: interVLAN VLAN ID 4096 exceeds max"},
    };
    for (const Case& c : cases) {
        // Both cases trace through the same string. Without the clear, text left by the first
        // could satisfy the checks of the second.
        traced.clear();
        AnvlMacPort_InterVLANRouteId id = 0xFF;
        EXPECT_EQ(setRoute(h, c.route, &id), ANVL_EINVALIDPARAMS) << c.name;
        EXPECT_NE(traced.find(c.message), std::string::npos) << c.name;
        // The same bad route is sent again through the command that names its slot, here 1,
        // because the two ways to write a route must refuse the same values. The -3 in the trace
        // is the invalid-parameters status.
        const AnvlMacPort_SetSpecificInterVlanRouteInArgs specific = {1, c.route};
        EXPECT_EQ(command(h, ANVL_MACPORT_IOCTL_SET_SPECIFIC_INTERVLAN_ROUTE, &specific, sizeof specific, nullptr, 0),
                  ANVL_EINVALIDPARAMS)
            << c.name;
        EXPECT_NE(traced.find("MAC 3: failed to set specific interVLAN params: -3"), std::string::npos) << c.name;
        AnvlMacPort_InterVlanFreeRouteInfo free = {};
        ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_GET_INTERVLAN_FREEROUTES, nullptr, 0, &free, sizeof free), ANVL_SOK);
        // A count of 4 means that both refusals left the whole table free, including the slot
        // asked for by number.
        EXPECT_EQ(free.numFreeRoutes, 4u) << c.name;   // nothing written
    }
}

TEST_F(AnvlMacPortTest, AFrameThroughARouteIsRewrittenAsConfigured)
{
    AnvlMacPort_Handle h = open(7, kRgmiiForced);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(enable(h, ANVL_SPEED_1GBIT, ANVL_DUPLEX_FULL), ANVL_SOK);
    // Destination address, source address and VLAN 200, followed by the flags. None of the
    // addresses or the VLAN id equals the frame's own, so a field left alone by the rewrite would
    // show.
    const AnvlMacPort_InterVlanRoutingParams route = {{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01},
                                                      {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, 200, true, false, true};
    AnvlMacPort_InterVLANRouteId id = 0xFF;
    ASSERT_EQ(setRoute(h, route, &id), ANVL_SOK);
    // A tagged IPv4 frame, VLAN 100 priority 5, TTL 64, with a valid header checksum.
    vsoc::Frame f = {0x02, 0, 0, 0, 0, 9, 0x02, 0, 0, 0, 0, 8, 0x81, 0x00, 0xA0, 0x64, 0x08, 0x00,
                     0x45, 0, 0, 20, 0, 0, 0, 0, 64, 17, 0xF9, 0x45, 10, 0, 0, 1, 10, 0, 0, 2};
    // Pads the 38 bytes of headers with zeros to the 64 bytes used for a frame in these tests.
    f.resize(64, 0);
    // Route ids start at 0, but a pointer of 0 means no route, as the last transmit of this test
    // shows. The id therefore has to be mapped; passed as it is, the first route would not be
    // applied.
    core().macPortTransmit(7, f, AnvlMacPort_mapInterVLANRouteId2Pointer(id));
    ASSERT_EQ(core().sent(7).size(), 1u);
    const vsoc::Frame& out = core().sent(7)[0];
    // The addresses are compared in wire order, destination first and source from offset 6.
    EXPECT_TRUE(std::equal(route.dstAddr, route.dstAddr + 6, out.begin()));
    EXPECT_TRUE(std::equal(route.srcAddr, route.srcAddr + 6, out.begin() + 6));
    EXPECT_EQ(out[14], 0xA0);   // priority kept, VID 200
    EXPECT_EQ(out[15], 200);
    // The TTL is at offset 26: 14 bytes of Ethernet header, 4 of VLAN tag and 8 into the IPv4
    // header. A routed frame loses one hop, 64 to 63.
    EXPECT_EQ(out[26], 63);
    uint32_t sum = 0;
    for (size_t i = 18; i < 38; i += 2) sum += OKU_getBe16(&out[i]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu);   // the header checksum still holds
    core().macPortTransmit(7, f, 0);   // without a route: as it came
    EXPECT_EQ(core().sent(7)[1], f);
}

TEST_F(AnvlMacPortTest, PriorityMapsShapingAndBlocksReachTheirPortsRegisters)
{
    AnvlMacPort_Handle h = open(3, kRgmiiForced);
    ASSERT_NE(h, nullptr);
    const AnvlMacPort_GenericInArgs port = {3};
    // Four bits per priority, with priority 0 lowest in the register: entry 0 is 7 and lands in
    // bits 3..0, entry 7 is 0 and lands at the top, which gives 0x01234567. A reversed map is used
    // because an identity map would hide a wrong nibble order less clearly than distinct values in
    // a known order.
    AnvlMacPort_SetTxPriorityInArgs tx = {3, {{7, 6, 5, 4, 3, 2, 1, 0}}};
    ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_SET_TX_PRIORITY, &tx, sizeof tx, nullptr, 0), ANVL_SOK);
    EXPECT_EQ(core().word(OKU_anvlPortReg(4, OKU_ANVL_PN_TX_PRI_MAP)), 0x01234567u);
    // Seven good entries and a last one of 9, which is not among the eight priorities. One bad
    // entry must refuse the whole map before anything is written.
    AnvlMacPort_SetRxPriorityInArgs rx = {3, {{0, 1, 2, 3, 4, 5, 6, 9}}};
    EXPECT_EQ(command(h, ANVL_MACPORT_IOCTL_SET_RX_PRIORITY, &rx, sizeof rx, nullptr, 0), ANVL_EINVALIDPARAMS);
    // Filled with 9 so that the zero checked below has to come from the read.
    AnvlPort_RxPriority rxBack = {{9, 9, 9, 9, 9, 9, 9, 9}};
    ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_GET_RX_PRIORITY, &port, 1, &rxBack, sizeof rxBack), ANVL_SOK);
    EXPECT_EQ(rxBack.priorityMap[7], 0u);   // nothing written
    AnvlMacPort_SetRxDscpPriorityInArgs dscp = {};
    dscp.portNum = 3;
    // Entry 63 is the last of the 6-bit DSCP range, so a loop or register index that stops short
    // would miss it.
    dscp.dscpPriority.tosMap[63] = 5;
    dscp.dscpPriority.enableDscpIPv4 = true;
    ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_SET_RX_DSCP_PRIORITY, &dscp, sizeof dscp, nullptr, 0), ANVL_SOK);
    AnvlPort_DscpPriority dscpBack = {};
    ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_GET_RX_DSCP_PRIORITY, &port, 1, &dscpBack, sizeof dscpBack), ANVL_SOK);
    EXPECT_EQ(dscpBack.tosMap[63], 5u);
    EXPECT_TRUE(dscpBack.enableDscpIPv4);
    AnvlMacPort_SetTrafficShapingInArgs shaping = {};
    shaping.portNum = 3;
    // A committed rate of 100 Mbit/s and no excess for priority 7. The register is expected to
    // read 10240, so one count stands for 9765.625 bit/s here. The rate is a whole number of
    // counts, which is why it reads back exactly.
    shaping.trafficShapingConfig.rates[7] = {100000000, 0};
    ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_SET_TRAFFIC_SHAPING, &shaping, sizeof shaping, nullptr, 0), ANVL_SOK);
    uint32_t cir = 0, eir = 0;
    OKU_ANVL_getPriCirEir(reinterpret_cast<OKU_Xge_anvlRegs*>(OKU_SOC_ANVL9G_CORE_BASE), 3, 7, &cir, &eir);
    EXPECT_EQ(cir, 10240u);
    AnvlPort_TrafficShapingConfig back = {};
    ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_GET_TRAFFIC_SHAPING, &port, 1, &back, sizeof back), ANVL_SOK);
    EXPECT_EQ(back.rates[7].committedRateBitsPerSec, 100000000u);
    const AnvlMacPort_SetTxBlocksRemInArgs blocks = {3, 9};
    ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_SET_TX_BLOCKS_REM, &blocks, sizeof blocks, nullptr, 0), ANVL_SOK);
    uint32_t rem = 0;
    ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_GET_TX_BLOCKS_REM, &port, 1, &rem, sizeof rem), ANVL_SOK);
    EXPECT_EQ(rem, 9u);
    // The contents are good and the size is wrong. This command answers that as malformed, unlike
    // the bad priority above, which counts as an invalid parameter.
    EXPECT_EQ(command(h, ANVL_MACPORT_IOCTL_SET_TX_BLOCKS_REM, &blocks, 4, nullptr, 0), ANVL_EMALFORMEDIOCTL);
    EXPECT_NE(traced.find("MAC 3: invalid SET_TX_BLOCKS_REM params"), std::string::npos);
}

// The request of MAC port 3 with the given settings, as another core would send it.
AnvlMacPort_EnableTsEventInArgs tsRequest(void (*set)(AnvlMacPort_TsEventConfig&))
{
    // Cleared as raw bytes, padding included, because the ioctl takes the request as a block of
    // memory. The defaults follow and set runs last, so a test can override them as well as add
    // flags.
    AnvlMacPort_EnableTsEventInArgs in;
    std::memset(&in, 0, sizeof in);
    in.portNum = 3;
    in.portCfg.seqIdOffset = 30;
    in.portCfg.domainOffset = 4;
    in.portCfg.messageType = 0x000F;
    in.portCfg.mcastType = 0x0003;
    in.portCfg.vlanLType1 = OKU_ETHERTYPE_VLAN;
    in.portCfg.vlanLType2 = OKU_ETHERTYPE_SVLAN;
    set(in.portCfg);
    return in;
}

TEST_F(AnvlMacPortTest, TimeSyncEventsAreProgrammedFromTheRequest)
{
    struct Case {
        const char* name;
        void (*set)(AnvlMacPort_TsEventConfig&);
        OKU_ANVL_TSCONFIG want;   // the fields not named are zero
    };
    // Builds the expected configuration from the values tsRequest puts in by default, which reach
    // the registers in every case. Each case then adds what its own flags should cause, so the
    // table lists differences only.
    auto ts = [](void (*fill)(OKU_ANVL_TSCONFIG&)) {
        OKU_ANVL_TSCONFIG t = {};
        t.tsMsgTypeEnable = 0x000F;
        t.tsSeqIdOffset = 30;
        t.tsDomainOffset = 4;
        fill(t);
        return t;
    };
    const Case cases[] = {
        {"Ethernet receive alone", [](AnvlMacPort_TsEventConfig& c) { c.enableRxAnnexF = true; },
         ts([](OKU_ANVL_TSCONFIG& t) {
             // The PTP EtherType is expected just in the cases that turn on Ethernet transport.
             t.tsRxAnnexFEnable = 1;
             t.tsLType1 = OKU_ETHERTYPE_PTP;
         })},
        {"Ethernet with the second type", [](AnvlMacPort_TsEventConfig& c) {
             // The second EtherType is matched only on request; both then hold the PTP type.
             c.enableTxAnnexF = c.enableLType2 = true;
             c.commonPortIpConfig.enableTsIp129 = true;   // no UDP transport: ignored
         },
         ts([](OKU_ANVL_TSCONFIG& t) {
             t.tsTxAnnexFEnable = t.tsLType2Enable = 1;
             t.tsLType1 = t.tsLType2 = OKU_ETHERTYPE_PTP;
         })},
        {"IPv4 to the PTP groups", [](AnvlMacPort_TsEventConfig& c) {
             c.enableRxAnnexD = c.enableTxHostTs = true;
             c.commonPortIpConfig.enableTsIp129 = c.commonPortIpConfig.enableTsPort319 = true;
             c.commonPortIpConfig.enableTTLNonzero = true;
         },
         ts([](OKU_ANVL_TSCONFIG& t) {
             // With UDP over IPv4 enabled the group, port and TTL flags pass through. No EtherType
             // is expected, as Ethernet transport is off.
             t.tsRxAnnexDEnable = t.tsTxHostEnable = 1;
             t.ts129Enable = t.ts319Enable = t.tsTTLNonzeroEnable = 1;
         })},
        {"IPv4 unicast leaves the groups off", [](AnvlMacPort_TsEventConfig& c) {
             c.enableTxAnnexD = true;
             c.commonPortIpConfig.enableUnicast = c.commonPortIpConfig.enableTsIp129 = true;
         },
         ts([](OKU_ANVL_TSCONFIG& t) {
             // Unicast wins over the group flag: ts129Enable stays zero although the request sets
             // it.
             t.tsTxAnnexDEnable = t.tsUniEnable = 1;
         })},
        {"IPv6 takes the multicast types", [](AnvlMacPort_TsEventConfig& c) {
             c.enableRxAnnexE = true;
             c.commonPortIpConfig.enableTsPort320 = true;
         },
         ts([](OKU_ANVL_TSCONFIG& t) {
             // The request carries multicast types 0x0003 by default, but they are expected in the
             // result for IPv6 alone.
             t.tsRxAnnexEEnable = t.ts320Enable = 1;
             t.tsMcastTypeEnable = 0x0003;
         })},
        {"stacked tags both ways", [](AnvlMacPort_TsEventConfig& c) {
             c.rxVlanType = c.txVlanType = ANVL_MACPORT_VLAN_TYPE_STACKED_TAGS;
         },
         ts([](OKU_ANVL_TSCONFIG& t) {
             // Stacked tags enable both VLAN types in each direction. The types themselves are in
             // every request and are expected in the registers just when a tag type is chosen.
             t.tsRxVlanLType1Enable = t.tsRxVlanLType2Enable = t.tsTxVlanLType1Enable = t.tsTxVlanLType2Enable = 1;
             t.tsVlanLType1 = OKU_ETHERTYPE_VLAN;
             t.tsVlanLType2 = OKU_ETHERTYPE_SVLAN;
         })},
        {"a flag byte of 2 is not set", [](AnvlMacPort_TsEventConfig& c) {
             // Copied as a byte because assigning 2 to a bool would store true. A request built by
             // another core can hold such a value, and the driver is expected to take 1 alone as
             // set.
             const uint8_t two = 2;
             std::memcpy(&c.enableRxAnnexF, &two, 1);
         },
         ts([](OKU_ANVL_TSCONFIG&) {})},
    };
    AnvlMacPort_Handle h = open(3, kRgmiiForced);
    ASSERT_NE(h, nullptr);
    auto* regs = reinterpret_cast<OKU_Xge_anvlRegs*>(OKU_SOC_ANVL9G_CORE_BASE);
    // The cases share one open port with no reset between them, so each request must replace the
    // whole configuration. A flag left from the case before would make the comparison fail.
    for (const Case& c : cases) {
        const AnvlMacPort_EnableTsEventInArgs in = tsRequest(c.set);
        ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_ENABLE_ORLO_EVENT, &in, sizeof in, nullptr, 0), ANVL_SOK) << c.name;
        OKU_ANVL_TSCONFIG got;
        OKU_ANVL_getPortTimeSyncConfig(regs, 4, &got);   // switch port 4 is MAC port 3
        // Comparing the whole structure also catches fields that should have stayed zero.
        EXPECT_EQ(std::memcmp(&got, &c.want, sizeof got), 0) << c.name;
    }
}

TEST_F(AnvlMacPortTest, TimeSyncRequestsForAnotherPortOrAShortOffsetAreRefused)
{
    AnvlMacPort_Handle h = open(3, kRgmiiForced);
    ASSERT_NE(h, nullptr);
    const uint32_t ctl = OKU_anvlPortReg(4, OKU_ANVL_PN_TS_CTL);
    // An offset of 5 is one below the smallest accepted; 6, set further down, goes through.
    AnvlMacPort_EnableTsEventInArgs in = tsRequest([](AnvlMacPort_TsEventConfig& c) {
        c.enableRxAnnexF = true;
        c.seqIdOffset = 5;
    });
    EXPECT_EQ(command(h, ANVL_MACPORT_IOCTL_ENABLE_ORLO_EVENT, &in, sizeof in, nullptr, 0), ANVL_EINVALIDPARAMS);
    EXPECT_NE(traced.find("failed to enable Port event: -3"), std::string::npos);
    in.portCfg.seqIdOffset = 6;
    // Now the offset is good and the port is not: the request names port 2 on a handle opened for
    // port 3. The function is called directly, so the check is shown to be its own and not the
    // ioctl's.
    in.portNum = 2;
    EXPECT_EQ(AnvlMacPort_enableOrloPortEvents(h, &in), ANVL_EINVALIDPARAMS);
    EXPECT_EQ(core().word(ctl), 0u);   // nothing written
    in.portNum = 3;
    // One byte short. For this command a wrong size gives invalid parameters, not the malformed
    // status of the block-count command.
    EXPECT_EQ(command(h, ANVL_MACPORT_IOCTL_ENABLE_ORLO_EVENT, &in, sizeof in - 1, nullptr, 0), ANVL_EINVALIDPARAMS);
    EXPECT_NE(traced.find("invalid ENABLE_PORT_EVENT params"), std::string::npos);
    // The same request with its full size succeeds, which shows that the refusals above came from
    // the one thing wrong in each.
    EXPECT_EQ(command(h, ANVL_MACPORT_IOCTL_ENABLE_ORLO_EVENT, &in, sizeof in, nullptr, 0), ANVL_SOK);
    EXPECT_EQ(core().word(ctl) & 1u, 1u);   // receive over Ethernet
}

// The offsets are 6-bit register fields: one that does not fit would reach the hardware as
// another offset (64 as 0, below the smallest the port takes).
TEST_F(AnvlMacPortTest, TimeSyncOffsetsPastTheirFieldsAreRefused)
{
    struct Case {
        uint32_t seqIdOffset;
        uint32_t domainOffset;
        int32_t status;
    };
    // 63 is the largest value of 6 bits. 70 is there because its low six bits are 6, an accepted
    // offset: cut to the field before the check, it would pass unnoticed. 64 would turn into 0.
    const Case cases[] = {
        {63, 63, ANVL_SOK}, {64, 4, ANVL_EINVALIDPARAMS}, {70, 4, ANVL_EINVALIDPARAMS}, {30, 64, ANVL_EINVALIDPARAMS},
    };
    AnvlMacPort_Handle h = open(3, kRgmiiForced);
    ASSERT_NE(h, nullptr);
    auto* regs = reinterpret_cast<OKU_Xge_anvlRegs*>(OKU_SOC_ANVL9G_CORE_BASE);
    for (const Case& c : cases) {
        // Folds both offsets into one number for the failure message: 70 and 4 print as 7004.
        SCOPED_TRACE(c.seqIdOffset * 100 + c.domainOffset);
        AnvlMacPort_EnableTsEventInArgs in = tsRequest([](AnvlMacPort_TsEventConfig& t) { t.enableRxAnnexF = true; });
        in.portCfg.seqIdOffset = c.seqIdOffset;
        in.portCfg.domainOffset = c.domainOffset;
        // The refused cases run after one that was accepted, on the same port. The registers are
        // therefore not zero, and nothing written has to mean equal to this snapshot.
        OKU_ANVL_TSCONFIG before;
        OKU_ANVL_getPortTimeSyncConfig(regs, 4, &before);
        EXPECT_EQ(command(h, ANVL_MACPORT_IOCTL_ENABLE_ORLO_EVENT, &in, sizeof in, nullptr, 0), c.status);
        OKU_ANVL_TSCONFIG got;
        OKU_ANVL_getPortTimeSyncConfig(regs, 4, &got);
        if (c.status == ANVL_SOK) {
            EXPECT_EQ(got.tsSeqIdOffset, c.seqIdOffset);
            EXPECT_EQ(got.tsDomainOffset, c.domainOffset);
        } else {
            EXPECT_EQ(std::memcmp(&got, &before, sizeof got), 0);   // nothing written
        }
    }
}

TEST_F(AnvlMacPortTest, DisablingTimeSyncEventsKeepsTheOtherSettings)
{
    AnvlMacPort_Handle h = open(3, kRgmiiForced);
    ASSERT_NE(h, nullptr);
    const AnvlMacPort_EnableTsEventInArgs in = tsRequest([](AnvlMacPort_TsEventConfig& c) {
        c.enableRxAnnexF = c.enableTxAnnexD = c.enableTxHostTs = true;
        c.rxVlanType = ANVL_MACPORT_VLAN_TYPE_SINGLE_TAG;
        c.commonPortIpConfig.enableTsIp129 = true;
    });
    ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_ENABLE_ORLO_EVENT, &in, sizeof in, nullptr, 0), ANVL_SOK);
    auto* regs = reinterpret_cast<OKU_Xge_anvlRegs*>(OKU_SOC_ANVL9G_CORE_BASE);
    OKU_ANVL_TSCONFIG want;
    OKU_ANVL_getPortTimeSyncConfig(regs, 4, &want);
    // The expected result is the configuration as programmed, less the transport enables, the host
    // enable and the message types. The VLAN and group settings remain in it, so the later
    // comparison fails if disabling clears the whole register set.
    want.tsRxAnnexFEnable = want.tsTxAnnexDEnable = want.tsTxHostEnable = want.tsMsgTypeEnable = 0;
    const AnvlMacPort_GenericInArgs port = {3};
    // The pointer is good but the size is 0, and the size alone must be enough to refuse the
    // command.
    EXPECT_EQ(command(h, ANVL_MACPORT_IOCTL_DISABLE_ORLO_EVENT, &port, 0, nullptr, 0), ANVL_EINVALIDPARAMS);
    EXPECT_NE(traced.find("invalid DISABLE_PORT_EVENT params"), std::string::npos);
    ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_DISABLE_ORLO_EVENT, &port, sizeof port, nullptr, 0), ANVL_SOK);
    OKU_ANVL_TSCONFIG got;
    OKU_ANVL_getPortTimeSyncConfig(regs, 4, &got);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
    // Checked apart from the comparison to show that these settings were really on; if enabling
    // had dropped them, both sides would be zero and still match.
    EXPECT_EQ(got.tsRxVlanLType1Enable, 1u);
    EXPECT_EQ(got.ts129Enable, 1u);
    EXPECT_EQ(AnvlMacPort_disableOrloPortEvents(h, 8), ANVL_EINVALIDPARAMS);
}

TEST_F(AnvlMacPortTest, StatusAndFifoStatisticsReadTheMacAndSwitchRegisters)
{
    AnvlMacPort_Handle h = open(3, kRgmiiForced);
    ASSERT_NE(h, nullptr);
    core().setWord(OKU_anvlPortReg(4, OKU_ANVL_PN_BLK_CNT), 0x150A03);   // rx express 3, tx 10, rx preempt 0x15
    // Receive is the low byte, 0x22, and transmit the next one, 0x11. Different values show a swap
    // of the two.
    core().setWord(OKU_anvlPortReg(4, OKU_ANVL_PN_MAX_BLKS), 0x1122);
    // The expected rate is the 7 in bits 15..12; the 3 in the low bits belongs to another field
    // and must not be returned.
    core().setWord(OKU_ANVL_THRU_RATE, 0x7003);
    // The expected count is 0x14, so the high bit of 0x8014 has to be masked off.
    core().setWord(OKU_ANVL_TX_START_WDS, 0x8014);
    // Bits 0 and 7 are set, the two ends of the eight FIFO flags, which catches a shifted or
    // reversed bit order.
    core().setWord(OKU_anvlPortReg(4, OKU_ANVL_PN_FIFO_STATUS), 0x81);
    const AnvlMacPort_GenericInArgs port = {3};
    AnvlMacPort_FifoStats stats;
    // Filled with 0xEE so that a field the command leaves unwritten does not look like a valid
    // reading.
    std::memset(&stats, 0xEE, sizeof stats);
    ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_GET_FIFO_STATS, &port, 1, &stats, sizeof stats), ANVL_SOK);
    EXPECT_EQ(stats.rxExpressBlockCount, 3u);
    EXPECT_EQ(stats.txBlockCount, 10u);
    EXPECT_EQ(stats.rxPreemptBlockCount, 0x15u);
    EXPECT_EQ(stats.rxMaxBlocks, 0x22u);
    EXPECT_EQ(stats.txMaxBlocks, 0x11u);
    EXPECT_EQ(stats.rxThroughputRate, 7u);   // the Ethernet side
    EXPECT_EQ(stats.txStartWords, 0x14u);
    const bool active[8] = {true, false, false, false, false, false, false, true};
    EXPECT_EQ(std::memcmp(stats.txActiveFifo, active, sizeof active), 0);

    AnvlMacPort_PortStatus status;
    // The fill matters here because the expected values are false and zeros, which a cleared
    // structure would show without any read.
    std::memset(&status, 0xEE, sizeof status);
    ASSERT_EQ(command(h, ANVL_MACPORT_IOCTL_GET_STATUS, &port, 1, &status, sizeof status), ANVL_SOK);
    EXPECT_FALSE(status.portIdle);   // opened and out of idle
    const uint8_t none[6] = {};
    EXPECT_EQ(std::memcmp(status.macAddr, none, sizeof none), 0);
    // A result buffer of 9 bytes does not fit the status structure and is refused as malformed.
    EXPECT_EQ(command(h, ANVL_MACPORT_IOCTL_GET_STATUS, &port, 1, &status, 9), ANVL_EMALFORMEDIOCTL);
    EXPECT_NE(traced.find("MAC 3: invalid GET_STATUS params"), std::string::npos);
}

TEST_F(AnvlMacPortTest, TheTwoPortSwitchRefusesRouteCommands)
{
    const AnvlMacPort_Interface intf = kRgmiiInband;
    // The two-port switch has its own mode register, which setMode does not reach, so it is poked
    // directly to agree with the RGMII interface.
    vsoc::probe::controlModule().poke(OKU_SOC_CTRL_ENET_CTRL_2G, 2);
    const AnvlMacPort_LinkConfig link = {ANVL_SPEED_1GBIT, ANVL_DUPLEX_FULL};
    // Opened without the fixture's helper, which is tied to the nine-port switch.
    AnvlMacPort_Handle h = AnvlMacPort_open(ANVL_2G, 0, &cfg, &intf, &link);
    ASSERT_NE(h, nullptr);
    AnvlMacPort_InterVlanFreeRouteInfo free = {};
    // The buffer and its size are those that succeed on the other switch, so the refusal rests on
    // the switch type alone.
    EXPECT_EQ(command(h, ANVL_MACPORT_IOCTL_GET_INTERVLAN_FREEROUTES, nullptr, 0, &free, sizeof free),
              ANVL_ENOTSUPPORTED);
    EXPECT_NE(traced.find("interVLAN is not supported"), std::string::npos);
    EXPECT_FALSE(AnvlMacPort_isInterVLANSupported(ANVL_2G));
    EXPECT_TRUE(AnvlMacPort_isInterVLANSupported(ANVL_9G));
}

}  // namespace
}  // namespace anvl_test
