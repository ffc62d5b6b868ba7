// The PHY toolbox and drivers on a booted kernel against the board's PHY models: binding by
// identity, capability resolution, the identifier, and the drivers' configurations with their
// refusals and bounded waits.
#include <gtest/gtest.h>

#include <cstring>

#include "board/src/BoardPorts.h"
#include "drv/anvl/src/AnvlPhy.h"
#include "drv/anvl/src/AnvlPhyRegs.h"
#include "drv/anvl/src/phy/AnvlPhyDrvs.h"
#include "drv/anvl/test/AnvlFixture.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {
namespace {

// Runs the PHY code against simulated PHYs that can be inspected and disturbed from outside. The
// fixture opens one MDIO bus per test, and openAt opens a PHY on it and returns the handle the
// driver functions take. The tests reach the same PHY from the other side through its model: they
// poke registers or jam an operation, call the driver, then compare the status, the register
// contents and the text collected in traced. The models outlive a test, so whatever a test changes
// has to be undone by the test itself or by TearDown.
constexpr uint8_t kFreeAddr = 8;   // no board PHY there
// Same OUI and model as the board's RGMII PHY but revision 2 instead of 1. 0x1232 holds 4 in its
// top six bits, model 0x23 in the next six and the revision in the low four; 0xAD87 shifted left
// by 6, plus that 4, gives OUI 0x2B61C4.
constexpr vsoc::Phy::Profile kNewerRgmiiRevision = {"newer RGMII PHY", 0xAD87, 0x1232, true};
constexpr AnvlMacPort_Interface kRgmii = {ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_REDUCED, ANVL_MAC_VARIANT_NONE};
constexpr AnvlMacPort_Interface kQsgmii = {ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_QUAD_SERIAL_MAIN, ANVL_MAC_VARIANT_NONE};
constexpr AnvlMacPort_Interface kRmii = {ANVL_MAC_LAYER_MII, ANVL_MAC_SUBLAYER_REDUCED, ANVL_MAC_VARIANT_NONE};
constexpr AnvlMacPort_LinkConfig kAuto = {ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO};

vsoc::MdioController& mdioModel() { return vsoc::probe::mdio9g(); }

class AnvlPhyTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests use mdio without checking
    // it.
    void SetUp() override
    {
        installDriverUtilities();
        AnvlMdio_Config cfg;
        AnvlMdio_initParams(&cfg);
        mdio = AnvlMdio_open(ANVL_9G, &cfg);
        ASSERT_NE(mdio, nullptr);
    }
    void TearDown() override
    {
        AnvlMdio_close(mdio);
        // Tests attach PHY models that are local variables. A failed ASSERT returns before the
        // test's own disconnect, and this drops the pointer that would otherwise dangle into the
        // next test.
        mdioModel().connect(kFreeAddr, nullptr);
        mdioModel().reset();
        for (auto& p : vsoc::probe::rgmiiPhys()) p.resetModel();
        for (auto& p : vsoc::probe::qsgmiiPhys()) p.resetModel();
    }

    // Opens with default parameters and auto-negotiation, varying just address, MAC interface and
    // port. The result is not checked here, so callers assert that it is not null.
    AnvlPhy_Handle openAt(uint32_t addr, const AnvlMacPort_Interface& intf, Anvl_MacPort port = 0)
    {
        AnvlPhy_Config cfg;
        Anvl_initPhyParams(&cfg);
        cfg.phyAddr = addr;
        return AnvlPhy_open(ANVL_9G, mdio, port, &intf, &cfg, &kAuto);
    }

    AnvlMdio_Handle mdio = nullptr;
};

TEST_F(AnvlPhyTest, EachIdentityBindsItsDriverAndAnyOtherBindsTheGenericOne)
{
    // These three take turns at the one free address; connecting the next replaces the one before.
    vsoc::Phy fast(vsoc::kPhyFastRmii), other(vsoc::kPhyOtherGigabit), newer(kNewerRgmiiRevision);
    const struct {
        vsoc::Phy* model;   // null: the board's PHY at addr
        uint32_t addr;
        AnvlMacPort_Interface intf;
        const char* driver;
        bool modeWarning;
    } cases[] = {
        {nullptr, Board_anvl9gPorts[0].phyAddr, kRgmii, "px4417", false},
        {nullptr, Board_anvl9gPorts[1].phyAddr, kQsgmii, "vsc8514", false},
        {nullptr, Board_anvl9gPorts[4].phyAddr, kRgmii, "vsc8514", true},   // bound all the same, with a warning
        {&fast, kFreeAddr, kRmii, "px4422", false},
        {&fast, kFreeAddr, kRgmii, "px4422", true},
        {&other, kFreeAddr, kRgmii, "generic", false},
        {&newer, kFreeAddr, kRgmii, "generic", false},   // a revision the driver does not know
    };
    for (const auto& c : cases) {
        // Needed per case because the absence of a warning is checked too: the text from the third
        // case, which warns, would fail the fourth, which must not.
        traced.clear();
        if (c.model != nullptr)
            mdioModel().connect(c.addr, c.model);
        AnvlPhy_Handle h = openAt(c.addr, c.intf);
        ASSERT_NE(h, nullptr) << c.driver;
        ASSERT_NE(h->hDrv, nullptr);
        EXPECT_STREQ(h->hDrv->name, c.driver);
        EXPECT_EQ(h->state.fsmState, ANVL_PHY_FSM_STATE_FOUND);
        EXPECT_NE(traced.find(std::string("<-> '") + c.driver + "' : OK"), std::string::npos) << traced;
        EXPECT_EQ(traced.find("doesn't support MAC mode") != std::string::npos, c.modeWarning) << traced;
    }
    // Detach before the local models go out of scope.
    mdioModel().connect(kFreeAddr, nullptr);
}

TEST_F(AnvlPhyTest, IdentifierRegistersGiveOuiModelAndRevision)
{
    AnvlPhy_Handle h = openAt(Board_anvl9gPorts[0].phyAddr, kRgmii);
    ASSERT_NE(h, nullptr);
    AnvlPhy_Version v{};
    EXPECT_EQ(AnvlPhy_getVersion(h, &v), ANVL_SOK);
    EXPECT_EQ(v.oui, 0x2B61C4u);
    EXPECT_EQ(v.model, 0x23u);
    EXPECT_EQ(v.revision, 1u);
    // Redirecting the open handle makes the identifier reads themselves fail, without going
    // through another open.
    h->addr = kFreeAddr;   // nobody answers there
    EXPECT_EQ(AnvlPhy_getVersion(h, &v), ANVL_EFAIL);
}

// No negotiation takes place: the advertisement registers of both ends are poked into the model
// and the function resolves them. For example, 0x01E1 and 0x00A1 share 0x00A1, which is 100 half
// and 10 half, so 100 half wins. Partner gigabit bits sit two places above the local ones, so
// 0x0200 (full) against 0x0400 (half) has no match and the result falls back to 10 full.
TEST_F(AnvlPhyTest, CommonCapabilityIsTheBestBothEndsAdvertise)
{
    auto& phy = vsoc::probe::rgmiiPhys()[0];
    AnvlPhy_Handle h = openAt(Board_anvl9gPorts[0].phyAddr, kRgmii);
    ASSERT_NE(h, nullptr);
    const struct {
        uint16_t anar, anlpar, gbcr, gbsr;
        uint32_t phyCaps, resolved;
    } cases[] = {
        {0x01E1, 0x0121, 0, 0, 0x1E, ANVL_PHY_LINK_CAP_FD100},
        {0x01E1, 0x00A1, 0, 0, 0x1E, ANVL_PHY_LINK_CAP_HD100},
        {0x0101, 0x0041, 0, 0, 0x1E, 0},                                 // nothing in common
        {0x01E1, 0x01E1, 0x0300, 0x0C00, 0x7E, ANVL_PHY_LINK_CAP_FD1000},
        {0x01E1, 0x01E1, 0x0300, 0x0400, 0x7E, ANVL_PHY_LINK_CAP_HD1000}, // partner gigabit half only
        {0x01E1, 0x0061, 0x0200, 0x0400, 0x7E, ANVL_PHY_LINK_CAP_FD10},   // no common gigabit mode
        {0x01E1, 0x01E1, 0x0300, 0x0C00, 0x1E, ANVL_PHY_LINK_CAP_FD100},  // gigabit registers ignored
    };
    for (const auto& c : cases) {
        traced.clear();
        phy.poke(ANVL_PHY_ANAR, c.anar);
        phy.poke(ANVL_PHY_ANLPAR, c.anlpar);
        phy.poke(ANVL_PHY_GBCR, c.gbcr);
        phy.poke(ANVL_PHY_GBSR, c.gbsr);
        // The PHY's own capabilities decide whether the gigabit registers count: the fourth and
        // last rows have the same register values and differ only here.
        h->state.phyLinkCaps = c.phyCaps;
        EXPECT_EQ(AnvlPhy_findCommonNwayCaps(h), c.resolved) << std::hex << c.anar << " " << c.anlpar;
        EXPECT_EQ(traced.find("no common caps found") != std::string::npos, c.resolved == 0);
    }
    Anvl_Speed speed;
    Anvl_Duplexity duplex;
    // An empty set yields the slowest mode, and with several bits set the fastest one wins.
    AnvlPhy_capToMode(0, &speed, &duplex);
    EXPECT_EQ(speed, ANVL_SPEED_10MBIT);
    EXPECT_EQ(duplex, ANVL_DUPLEX_HALF);
    AnvlPhy_capToMode(ANVL_PHY_LINK_CAP_ALL, &speed, &duplex);
    EXPECT_EQ(speed, ANVL_SPEED_1GBIT);
    EXPECT_EQ(duplex, ANVL_DUPLEX_FULL);
    // The loop left phyLinkCaps at 0x1E, without gigabit, so the local capabilities are not taken
    // from that field.
    EXPECT_EQ(AnvlPhy_getLocalCaps(h), ANVL_PHY_LINK_CAP_ALL);
}

TEST_F(AnvlPhyTest, GigabitRgmiiConfigurationWritesItsCodesAndRefusesBadValues)
{
    auto& phy = vsoc::probe::rgmiiPhys()[0];
    AnvlPhy_Handle h = openAt(Board_anvl9gPorts[0].phyAddr, kRgmii);
    ASSERT_NE(h, nullptr);
    Px4417_Config x;
    Px4417_initParams(&x);
    AnvlPhy_Config cfg;
    Anvl_initPhyParams(&cfg);
    Anvl_setPhyExtendedParams(&cfg, &x, sizeof x);
    EXPECT_EQ(Px4417_config(h, &cfg, ANVL_PHY_MAC_MODE_RGMII), ANVL_SOK);
    EXPECT_EQ(phy.readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_RGMIIDCTL), 0x77);
    EXPECT_EQ(phy.readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_LOOPBACK), 0xE721);
    // Bit 7 must be set and the two lowest bits clear; the other bits are left unchecked.
    EXPECT_EQ(phy.readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_RGMIICTL) & 0x83, 0x80);
    EXPECT_EQ(phy.readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_IMPEDANCE) & 0x1F, 18);
    EXPECT_EQ(phy.reg(ANVL_PHY_RGMII_PHYCR) >> 14, 1);   // FIFO depth 4
    EXPECT_EQ(phy.reg(ANVL_PHY_RGMII_LEDCR1), 0x6150);   // LEDs 0, 5, 1, 6

    // The transmit code is the high nibble and the receive code the low one, in steps of 250 ps:
    // 2500 gives 9 and 2750 gives 0xA, hence 0x9A, while 1 gives 0 and the upper limit 4000 gives
    // 0xF. Refused rows show the order of work: a bad delay leaves the register at 0, but a bad
    // FIFO depth or impedance is found after the delays are written, so 0x77 remains. Impedance
    // limits are inclusive, 35000 to 70000.
    const struct {
        uint32_t txDelay, rxDelay;
        uint8_t fifo;
        uint32_t impedance;
        int32_t status;
        uint16_t delayCodes;
        const char* trace;
    } cases[] = {
        {4000, 1, 4, 50000, ANVL_SOK, 0xF0, ""},
        {2500, 2750, 4, 35000, ANVL_SOK, 0x9A, ""},
        {4001, 0, 4, 50000, ANVL_EINVALIDPARAMS, 0, "invalid delay (TX=4001 RX=0)"},
        {2000, 2000, 5, 50000, ANVL_EINVALIDPARAMS, 0x77, "invalid FIFO depth: 5"},
        {2000, 2000, 8, 70000, ANVL_SOK, 0x77, ""},
        {2000, 2000, 8, 34999, ANVL_EINVALIDPARAMS, 0x77, "out-of-range impedance: 34999"},
        {2000, 2000, 8, 70001, ANVL_EINVALIDPARAMS, 0x77, "out-of-range impedance: 70001"},
    };
    for (const auto& c : cases) {
        traced.clear();
        // Cleared so that the value read afterwards comes from this case and not from the one
        // before.
        phy.writeMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_RGMIIDCTL, 0);
        x.txDelayInPs = c.txDelay;
        x.rxDelayInPs = c.rxDelay;
        x.txFifoDepth = c.fifo;
        x.impedanceInMilliOhms = c.impedance;
        // Handed over again after each change, so the test does not depend on whether cfg copies
        // the record or points to it.
        Anvl_setPhyExtendedParams(&cfg, &x, sizeof x);
        EXPECT_EQ(Px4417_config(h, &cfg, ANVL_PHY_MAC_MODE_RGMII), c.status) << c.trace;
        EXPECT_EQ(phy.readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_RGMIIDCTL), c.delayCodes) << c.trace;
        EXPECT_NE(traced.find(c.trace), std::string::npos) << traced;
    }
    // Not RGMII: the delays are not touched; no record: refused with nothing written.
    phy.writeMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_RGMIIDCTL, 0);
    Px4417_initParams(&x);
    Anvl_setPhyExtendedParams(&cfg, &x, sizeof x);
    EXPECT_EQ(Px4417_config(h, &cfg, ANVL_PHY_MAC_MODE_GMII), ANVL_SOK);
    EXPECT_EQ(phy.readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_RGMIIDCTL), 0);
    // A reset that never finishes ends the configuration there.
    phy.setResetStuck(true);
    traced.clear();
    EXPECT_EQ(Px4417_config(h, &cfg, ANVL_PHY_MAC_MODE_RGMII), ANVL_EFAIL);
    EXPECT_NE(traced.find("reset did not complete"), std::string::npos);
    phy.setResetStuck(false);
    Anvl_setPhyExtendedParams(&cfg, nullptr, 0);
    // Successful runs leave 0xE721 here, so a 0 that survives the call shows the refusal came
    // before this write.
    phy.writeMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_LOOPBACK, 0);
    EXPECT_EQ(Px4417_config(h, &cfg, ANVL_PHY_MAC_MODE_RGMII), ANVL_EINVALIDPARAMS);
    EXPECT_EQ(phy.readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_LOOPBACK), 0);
}

TEST_F(AnvlPhyTest, QuadPhyConfigurationRunsTheMicroCommandAndFailsWhenItNeverFinishes)
{
    auto& phy = vsoc::probe::qsgmiiPhys()[0];
    AnvlPhy_Handle h = openAt(Board_anvl9gPorts[1].phyAddr, kQsgmii, 1);
    ASSERT_NE(h, nullptr);
    AnvlPhy_Config cfg;
    Anvl_initPhyParams(&cfg);
    EXPECT_EQ(Vsc8514_config(h, &cfg, ANVL_PHY_MAC_MODE_QSGMII), ANVL_SOK);
    EXPECT_EQ(phy.paged(ANVL_PHY_QUAD_PAGE_MICRO, ANVL_PHY_QUAD_MICRO_CMD), 0x00E0);
    EXPECT_EQ(phy.paged(ANVL_PHY_QUAD_PAGE_MICRO, 19) >> 14, 1);
    EXPECT_EQ(phy.paged(3, 16), 0x5080);
    // The page register changes what the paged addresses mean, so a page left selected would
    // misdirect later accesses. The failed micro command below must restore it as well.
    EXPECT_EQ(phy.reg(ANVL_PHY_QUAD_PAGE), 0);   // back on the standard page

    // The command never reports completion, so the driver's wait has to give up and return an
    // error instead of hanging.
    phy.setMicroCommandStuck(true);
    traced.clear();
    EXPECT_EQ(Vsc8514_config(h, &cfg, ANVL_PHY_MAC_MODE_QSGMII), ANVL_EFAIL);
    EXPECT_NE(traced.find("Micro command write failed \n"), std::string::npos);
    EXPECT_EQ(phy.reg(ANVL_PHY_QUAD_PAGE), 0);
    phy.setMicroCommandStuck(false);
    phy.setResetStuck(true);
    EXPECT_EQ(Vsc8514_config(h, &cfg, ANVL_PHY_MAC_MODE_QSGMII), ANVL_EFAIL);
    EXPECT_NE(traced.find("reset did not complete"), std::string::npos);
    phy.setResetStuck(false);
}

TEST_F(AnvlPhyTest, FastRmiiConfigurationFollowsLoopbackAndRefusesAnExtendedRecord)
{
    vsoc::Phy fast(vsoc::kPhyFastRmii);
    mdioModel().connect(kFreeAddr, &fast);
    AnvlPhy_Handle h = openAt(kFreeAddr, kRmii);
    ASSERT_NE(h, nullptr);
    AnvlPhy_Config cfg;
    Anvl_initPhyParams(&cfg);
    // Bit 14 is preset to show that the normal configuration adds bit 15 without disturbing it:
    // 0x4000 becomes 0xC000.
    fast.poke(ANVL_PHY_FAST_PHYCR, 0x4000);
    EXPECT_EQ(Px4422_config(h, &cfg, ANVL_PHY_MAC_MODE_RMII), ANVL_SOK);
    EXPECT_EQ(fast.reg(ANVL_PHY_FAST_PHYCR), 0xC000);   // bit 14 kept
    EXPECT_EQ(fast.reg(ANVL_PHY_FAST_CR1), 0x0020);
    cfg.enableLoopback = true;
    // Clears the bit 5 set by the first run, so a 0 afterwards shows that loopback does not set
    // it. The other register starts from 0xC000, and loopback clears both of its top bits.
    fast.poke(ANVL_PHY_FAST_CR1, 0);
    EXPECT_EQ(Px4422_config(h, &cfg, ANVL_PHY_MAC_MODE_RMII), ANVL_SOK);
    EXPECT_EQ(fast.reg(ANVL_PHY_FAST_PHYCR), 0x0000);
    EXPECT_EQ(fast.reg(ANVL_PHY_FAST_CR1), 0x0000);
    // This driver takes no extended record, unlike the gigabit RGMII one, which refuses to run
    // without it. A single byte is enough to be refused.
    const uint8_t one = 1;
    Anvl_setPhyExtendedParams(&cfg, &one, 1);
    EXPECT_EQ(Px4422_config(h, &cfg, ANVL_PHY_MAC_MODE_RMII), ANVL_EINVALIDPARAMS);
    mdioModel().connect(kFreeAddr, nullptr);
}

TEST_F(AnvlPhyTest, ExtendedRegistersGoThroughTheMmdRegistersAndReportTheFirstFailure)
{
    auto& phy = vsoc::probe::rgmiiPhys()[0];
    AnvlPhy_Handle h = openAt(Board_anvl9gPorts[0].phyAddr, kRgmii);
    ASSERT_NE(h, nullptr);
    // 0x0172 is the register that the GPIO_MUX constant names; the model is read directly to
    // confirm where the write landed.
    EXPECT_EQ(GenericPhy_writeExtReg(h, 0x0172, 0x00A5), ANVL_SOK);
    EXPECT_EQ(phy.readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_GPIO_MUX), 0x00A5);
    uint16_t v = 0;
    EXPECT_EQ(GenericPhy_readExtReg(h, 0x0172, &v), ANVL_SOK);
    EXPECT_EQ(v, 0x00A5);
    // Bus transactions no longer finish, so both directions must time out with an error.
    mdioModel().setGoStuck(true);
    EXPECT_EQ(GenericPhy_writeExtReg(h, 0x0172, 0), ANVL_EFAIL);
    EXPECT_EQ(GenericPhy_readExtReg(h, 0x0172, &v), ANVL_EFAIL);
    mdioModel().setGoStuck(false);
    phy.setPresent(false);
    EXPECT_EQ(GenericPhy_readExtReg(h, 0x0172, &v), ANVL_EFAIL);   // the data read is not acknowledged
    // The failed reads have left the caller's variable at its last good value.
    EXPECT_EQ(v, 0x00A5);
    phy.setPresent(true);
    EXPECT_EQ(phy.readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_GPIO_MUX), 0);   // a PHY out of reset starts afresh
}

}  // namespace
}  // namespace anvl_test
