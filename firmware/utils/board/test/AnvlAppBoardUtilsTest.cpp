// The application's board utilities on a booted kernel against the virtual board: the port
// table (PHY address, interface, delays), the MAC list from the expansion boards' EEPROMs, the
// firmware's pads read back from the control module, and the bring-up as main runs it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "board/src/BoardInit.h"
#include "drv/anvl/src/phy/AnvlPhyDrvs.h"
#include "korvo/testing/KernelTest.h"
#include "oku/src/OkuSocMap.h"
#include "utils/board/AnvlAppBoardUtils.h"
#include "utils/board/AnvlAppSoc.h"
#include "utils/board/test/BoardUtilsTesting.h"
#include "vsoc/probe/Board.h"
#include "vsoc/probe/Control.h"

namespace {

using board_utils_test::heldInAssertion;
using board_utils_test::PrintCapture;
// Short names for the virtual board's buses, control module and device manager. They return
// references to state that outlives a test, which is why the fixture resets it.
vsoc::BoardBuses& buses() { return vsoc::probe::boardBuses(); }
vsoc::ControlModule& mmr() { return vsoc::probe::controlModule(); }
vsoc::DeviceManager& dm() { return vsoc::probe::deviceManager(); }

class AnvlAppBoardUtils : public ::testing::Test {
protected:
    // Puts the buses and the control module back to their starting state and registers the SoC
    // clocks with the device manager. It is also called by hand inside a test that needs a fresh
    // board for each case.
    void SetUp() override
    {
        buses().powerOn();
        mmr().resetProfile();
        vsoc::addSocClocks(dm());
    }
    // Tests swap EEPROM profiles and disconnect boards; resetting again on the way out keeps those
    // changes from reaching a later test.
    void TearDown() override { SetUp(); }
};

// Fill value for outputs before a call: a byte that still reads 0xEE afterwards was not written,
// or at least not changed.
constexpr uint8_t kUntouched = 0xEE;

// Runs each valid port through the set-up and compares the result with the board's wiring. Ports
// 0, 2, 3 and 7 of the 9-port switch and the 2-port switch's port are RGMII; ports 1, 4, 5 and 6
// are QSGMII, port 1 being the main one. An RGMII row expects kUntouched as its SGMII mode,
// because that field must be left alone.
TEST_F(AnvlAppBoardUtils, EachPortGetsItsPhyAddressInterfaceAndDelays)
{
    const struct {
        Anvl_Type type;
        uint32_t port, phyAddr;
        uint8_t sublayer, sgmiiMode;
        uint32_t txDelayPs, rxDelayPs;   // 0: no extended PHY configuration
    } cases[] = {
        {ANVL_9G, 0, 12, ANVL_MAC_SUBLAYER_REDUCED, kUntouched, 2750, 2500},
        {ANVL_9G, 1, 16, ANVL_MAC_SUBLAYER_QUAD_SERIAL_MAIN, ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY, 0, 0},
        {ANVL_9G, 2, 0, ANVL_MAC_SUBLAYER_REDUCED, kUntouched, 2750, 2500},
        {ANVL_9G, 3, 3, ANVL_MAC_SUBLAYER_REDUCED, kUntouched, 2750, 2500},
        {ANVL_9G, 4, 17, ANVL_MAC_SUBLAYER_QUAD_SERIAL_SUB, ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY, 0, 0},
        {ANVL_9G, 5, 18, ANVL_MAC_SUBLAYER_QUAD_SERIAL_SUB, ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY, 0, 0},
        {ANVL_9G, 6, 19, ANVL_MAC_SUBLAYER_QUAD_SERIAL_SUB, ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY, 0, 0},
        {ANVL_9G, 7, 15, ANVL_MAC_SUBLAYER_REDUCED, kUntouched, 2750, 2500},
        {ANVL_2G, 0, 0, ANVL_MAC_SUBLAYER_REDUCED, kUntouched, 2000, 2000},   // the PHY's defaults
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.type) + "/" + std::to_string(c.port);
        AnvlMacPort_Config mac;
        // All three structures are filled with 0xEE rather than zeroed, so a field the set-up
        // forgets shows up as a wrong value instead of passing as 0.
        std::memset(&mac, kUntouched, sizeof mac);
        AnvlMacPort_Interface itf;
        std::memset(&itf, kUntouched, sizeof itf);
        AnvlPhy_Config phy;
        std::memset(&phy, kUntouched, sizeof phy);
        AnvlAppBoardUtils_setPhyConfig(c.type, c.port, &mac, &itf, &phy);
        // The address lookup and the full set-up must agree, so both are held to the same table
        // entry.
        EXPECT_EQ(AnvlAppBoardUtils_getPhyAddr(c.type, c.port), c.phyAddr) << what;
        EXPECT_EQ(phy.phyAddr, c.phyAddr) << what;
        EXPECT_EQ(itf.layerType, ANVL_MAC_LAYER_GMII) << what;
        EXPECT_EQ(itf.sublayerType, c.sublayer) << what;
        EXPECT_EQ(itf.variantType, ANVL_MAC_VARIANT_NONE) << what;
        // The cast keeps the low byte of the enum, so a mode left as filled compares equal to 0xEE
        // whatever the enum's width.
        EXPECT_EQ(static_cast<uint8_t>(mac.sgmiiConfig.sgmiiMode), c.sgmiiMode) << what;
        // QSGMII rows have no PHY-specific settings: the size must be 0, and the checks below,
        // which read those settings, are skipped.
        if (c.txDelayPs == 0) {
            EXPECT_EQ(phy.extendedConfigSize, 0u) << what;
            continue;
        }
        // Fatal on purpose: the copy below reads a whole Px4417_Config, which means something only
        // if exactly that many bytes were stored.
        ASSERT_EQ(phy.extendedConfigSize, sizeof(Px4417_Config)) << what;
        Px4417_Config g;
        std::memcpy(&g, phy.extendedConfig, sizeof g);
        EXPECT_EQ(g.txDelayInPs, c.txDelayPs) << what;
        EXPECT_EQ(g.rxDelayInPs, c.rxDelayPs) << what;
        // From here on the expected values are the same for each RGMII port, the 2-port switch's
        // included; only the delays differ by row.
        EXPECT_TRUE(g.txClkShiftEnable && g.rxClkShiftEnable) << what;
        EXPECT_EQ(g.txFifoDepth, 4u) << what;
        EXPECT_EQ(g.impedanceInMilliOhms, 35000u) << what;
        EXPECT_EQ(g.gpio0Mode, PX4417_GPIO0_LED3) << what;
        EXPECT_EQ(g.gpio1Mode, PX4417_GPIO1_COL) << what;
        const Px4417_LedMode leds[] = {PX4417_LED_LINKED, PX4417_LED_LINKED_100BTX, PX4417_LED_RXTXACT,
                                       PX4417_LED_LINKED_1000BT};
        EXPECT_EQ(std::memcmp(g.ledMode, leds, sizeof leds), 0) << what;
    }
}

// Each step must stop in an assertion raised by the board utilities themselves. The steps cover a
// port one past the end of each switch (8 and 1), a type that is neither switch, and the RGMII and
// QSGMII set-ups called directly on a port of the other kind, which the common entry point would
// not do.
TEST_F(AnvlAppBoardUtils, AnUnknownPortOrSwitchTypeIsAnAssertion)
{
    const struct {
        const char* what;
        void (*step)();
    } cases[] = {
        {"9-port port 8", [] { (void)AnvlAppBoardUtils_getPhyAddr(ANVL_9G, 8); }},
        {"2-port port 1", [] { (void)AnvlAppBoardUtils_getPhyAddr(ANVL_2G, 1); }},
        {"another switch type", [] { (void)AnvlAppBoardUtils_getPhyAddr(static_cast<Anvl_Type>(2), 0); }},
        {"RGMII set-up of a QSGMII port",
         [] {
             AnvlMacPort_Config mac{};
             AnvlMacPort_Interface itf{};
             AnvlPhy_Config phy{};
             AnvlAppBoardUtils_setPhyConfigRgmii(ANVL_9G, 4, &mac, &itf, &phy);
         }},
        {"QSGMII set-up of an RGMII port",
         [] {
             AnvlMacPort_Config mac{};
             AnvlMacPort_Interface itf{};
             AnvlPhy_Config phy{};
             AnvlAppBoardUtils_setPhyConfigQsgmii(ANVL_9G, 0, &mac, &itf, &phy);
         }},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so the text searched below cannot come from the step
        // before.
        PrintCapture out;
        EXPECT_TRUE(heldInAssertion(c.step)) << c.what;
        // The file name in the message ties the stop to the board utilities and not to a driver or
        // board-layer assertion below them.
        EXPECT_NE(out.text().find("AnvlAppBoardUtils.cpp"), std::string::npos) << c.what;
    }
}

TEST_F(AnvlAppBoardUtils, QsgmiiPortsAreRefusedOnTheAlphaBaseBoard)
{
    // Only the base board's identity changes; port 4 is a valid QSGMII port and passes on the
    // default board in the port table test.
    buses().baseBoard.setProfile(vsoc::BoardBuses::alphaBaseBoardProfile());
    PrintCapture out;
    EXPECT_TRUE(heldInAssertion([] {
        AnvlMacPort_Config mac{};
        AnvlMacPort_Interface itf{};
        AnvlPhy_Config phy{};
        AnvlAppBoardUtils_setPhyConfig(ANVL_9G, 4, &mac, &itf, &phy);
    }));
    // Position 0 means the output starts with the reason and the assertion line follows at once,
    // with nothing printed before it.
    EXPECT_EQ(out.text().find("QSGMII DB not supported on alpha revision of EVM\nAssertion @ Line: "), 0u);
}

// An address of the virtual board: board 'E' (Ethernet) or 'Q' (QSGMII), number n from 1.
std::vector<uint8_t> boardMac(char board, uint8_t n)
{
    // The fourth byte tells the boards apart, 0x52 for 'E' and 0x53 for 'Q', and the last byte is
    // n, so an entry taken from the wrong board or in the wrong order does not match.
    return {0x02, 0x56, 0x4F, static_cast<uint8_t>(board == 'E' ? 0x52 : 0x53), 0x00, n};
}

// The rows vary what the boards hold and how much the caller has room for. With 4 + 4 addresses
// and room for 2 the QSGMII board adds nothing, with room for 6 it adds its first two, and 8 + 2
// fills all ten entries.
TEST_F(AnvlAppBoardUtils, TheMacListTakesTheEthernetBoardsAddressesThenTheQsgmiiBoards)
{
    const struct {
        unsigned ethernetMacs, qsgmiiMacs;
        uint32_t capacity;
        std::vector<std::pair<char, uint8_t>> expected;
    } cases[] = {
        {4, 4, 10, {{'E', 1}, {'E', 2}, {'E', 3}, {'E', 4}, {'Q', 1}, {'Q', 2}, {'Q', 3}, {'Q', 4}}},
        {4, 4, 2, {{'E', 1}, {'E', 2}}},
        {4, 4, 6, {{'E', 1}, {'E', 2}, {'E', 3}, {'E', 4}, {'Q', 1}, {'Q', 2}}},
        {8, 2, 10, {{'E', 1}, {'E', 2}, {'E', 3}, {'E', 4}, {'E', 5}, {'E', 6}, {'E', 7}, {'E', 8}, {'Q', 1}, {'Q', 2}}},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.ethernetMacs) + "+" + std::to_string(c.qsgmiiMacs) + " into " +
                                 std::to_string(c.capacity);
        buses().ethernetExpansion.setProfile(vsoc::BoardBuses::ethernetExpansionProfile(c.ethernetMacs));
        buses().qsgmiiExpansion.setProfile(vsoc::BoardBuses::qsgmiiExpansionProfile(c.qsgmiiMacs));
        uint8_t list[10][6];
        std::memset(list, kUntouched, sizeof list);
        // No row expects 99, so a count that was never written fails the comparison.
        uint32_t count = 99;
        // Called through the SoC function, which also covers its hand-over to the board utilities
        // for the 9-port switch.
        ASSERT_EQ(AnvlAppSoc_getMacAddrList(ANVL_9G, list, c.capacity, &count), 0) << what;
        // Fatal because the loop below indexes the expected list by this count.
        ASSERT_EQ(count, c.expected.size()) << what;
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(std::vector<uint8_t>(list[i], list[i] + 6), boardMac(c.expected[i].first, c.expected[i].second))
                << what << " entry " << i;
        // With fewer than ten addresses the entry after the last must still hold the fill. With
        // ten there is no such entry inside the array, so the last one's first byte, 0x02, is
        // checked instead.
        EXPECT_EQ(list[count < 10 ? count : 9][0], count < 10 ? kUntouched : 0x02) << what;   // nothing past the list
    }
}

TEST_F(AnvlAppBoardUtils, TheMacListWithoutTheQsgmiiBoardHasTheEthernetBoardsAlone)
{
    buses().ethernetExpansion.setProfile(vsoc::BoardBuses::ethernetExpansionProfile(4));
    // The QSGMII board stops answering on its bus; unlike the loss of both boards, this is an
    // accepted configuration and must not assert.
    buses().wakeup.disconnect(buses().qsgmiiExpansion);
    uint8_t list[10][6];
    uint32_t count = 0;
    AnvlAppBoardUtils_getMacAddrList(list, 10, &count);
    EXPECT_EQ(count, 4u);
    // Entry 3 is the last of the four, so its match shows the list ran to the Ethernet board's
    // end.
    EXPECT_EQ(std::vector<uint8_t>(list[3], list[3] + 6), boardMac('E', 4));
}

// Two fatal cases. Twelve addresses stop the firmware, although 4 + 4 with room for 2 is merely
// cut short in the list test, so exceeding the caller's room is not by itself what asserts.
TEST_F(AnvlAppBoardUtils, NoExpansionBoardOrTooManyAddressesIsAnAssertion)
{
    const struct {
        const char* what;
        void (*fit)();
        const char* message;
    } cases[] = {
        {"no expansion board",
         [] {
             buses().wakeup.disconnect(buses().ethernetExpansion);
             buses().wakeup.disconnect(buses().qsgmiiExpansion);
         },
         "AnvlAppBoardUtils_getMacAddrList Failed - RUSK/ENET board not present\n"},
        {"8 + 4 addresses",
         [] { buses().qsgmiiExpansion.setProfile(vsoc::BoardBuses::qsgmiiExpansionProfile(4)); }, "Assertion @ Line: "},
    };
    for (const auto& c : cases) {
        // The first case disconnects both boards and the second needs them back, so the board is
        // reset for each case and not just once per test.
        SetUp();
        c.fit();
        PrintCapture out;
        EXPECT_TRUE(heldInAssertion([] {
            uint8_t list[10][6];
            uint32_t count = 0;
            AnvlAppBoardUtils_getMacAddrList(list, 10, &count);
        })) << c.what;
        EXPECT_EQ(out.text().find(c.message), 0u) << c.what << ": " << out.text();
    }
}

TEST_F(AnvlAppBoardUtils, TheTwoPortSwitchTakesTheFusedAddressAndOtherTypesAreRefused)
{
    uint8_t list[2][6];
    std::memset(list, kUntouched, sizeof list);
    uint32_t count = 99;
    // No room: the refusal must come before the address or the count is written, which the two
    // checks after it confirm.
    EXPECT_EQ(AnvlAppSoc_getMacAddrList(ANVL_2G, list, 0, &count), ANVLAPPSOC_EINVALID);
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(list[0][0], kUntouched);
    EXPECT_EQ(AnvlAppSoc_getMacAddrList(ANVL_2G, list, 2, &count), 0);
    EXPECT_EQ(count, 1u);
    // The control module's profile supplies the fused address, so the expected bytes come from
    // there and not from an EEPROM.
    EXPECT_EQ(std::memcmp(list[0], vsoc::ControlModule::kProfileMac.data(), 6), 0);
    EXPECT_EQ(list[1][0], kUntouched);
    // Set back to 99 because the successful call above left 1, which would hide whether the
    // refused call wrote the count.
    count = 99;
    EXPECT_EQ(AnvlAppSoc_getMacAddrList(static_cast<Anvl_Type>(2), list, 2, &count), ANVLAPPSOC_EINVALID);
    EXPECT_EQ(count, 99u);
}

TEST_F(AnvlAppBoardUtils, TheFirmwaresPadsReadBackFromThePadRegisters)
{
    EXPECT_EQ(AnvlAppBoardUtils_configMaeloPinmux(), BOARD_STATUS_OK);
    // Every pad the table names, with its last setting (0x0F8 and 0x0FC are listed twice: the
    // PHY reset lines' GPIO setting comes after the wake-up I2C's).
    std::map<uint32_t, uint32_t> expected = {
        {0x0F8, 0x50007}, {0x0FC, 0x50007}, {0x284, 0x50000}, {0x288, 0x10000}, {0x28C, 0x50000},
        {0x220, 0x60000}, {0x224, 0x60000}, {0x1A4, 0x50003}, {0x23C, 0x10002}, {0x27C, 0x10000},
        {0x278, 0x10000}, {0x280, 0x50000}, {0x238, 0x10002}, {0x1DC, 0x50003}, {0x1E0, 0x10003},
    };
    // The GPIO pads share one setting, so they are added in a loop. These 17 and the 15 above make
    // 32 pads: the table's 34 entries less the two repeats.
    for (uint32_t pad : {0x000u, 0x188u, 0x18Cu, 0x1D8u, 0x200u, 0x204u, 0x210u, 0x218u, 0x21Cu, 0x230u, 0x234u,
                         0x25Cu, 0x260u, 0x264u, 0x268u, 0x26Cu, 0x184u})
        expected[pad] = 0x50007;
    std::map<uint32_t, uint32_t> written;   // the QSGMII board's table adds nothing
    // Scans the whole pad area, not just the expected offsets, so a stray write shows up as an
    // extra entry. It relies on an unwritten pad reading 0 and on no expected setting being 0.
    for (uint32_t offset = 0; offset < OKU_SOC_PADCFG_BYTES; offset += 4)
        if (const uint32_t v = mmr().peek(OKU_SOC_PADCFG_MAIN_BASE + offset); v != 0)
            written[offset] = v;
    EXPECT_EQ(written, expected);
}

TEST_F(AnvlAppBoardUtils, BringUpPowersTheBoardAndItsSerdesAndFreesTheExpansionPhys)
{
    buses().expander22.clearWrites();
    // Writes left from before would satisfy the not-empty check below without the bring-up having
    // touched the SerDes.
    vsoc::probe::serdes0().clearWrites();
    PrintCapture out;
    AnvlAppBoardUtils_initMaelo();
    // Compared as a whole: any further print, such as an assertion's, fails here.
    EXPECT_EQ(out.text(), "RUSK board detected\nQSGMII board detected\n");
    for (uint32_t dev : {47u, 49u, 50u, 51u, 52u, 279u})
        EXPECT_EQ(dm().device(dev).programmedState, ANVLAPPUTILS_DEVICE_RETENTION) << dev;
    for (uint32_t dev : {292u, 293u, 297u})
        EXPECT_EQ(dm().device(dev).programmedState, ANVLAPPUTILS_DEVICE_ON) << dev;
    // Device and clock id pairs of the SerDes clocks; each must report 100 MHz after the bring-up.
    for (const auto& [dev, clk] : std::vector<std::pair<uint32_t, uint32_t>>{{292, 0}, {292, 11}, {293, 0}, {293, 13}, {297, 9}})
        EXPECT_EQ(dm().clock(dev, clk)->freqHz, 100000000u) << dev << "/" << clk;
    EXPECT_TRUE(buses().expander22.pinLevel(2, 1));    // PHY reset released
    EXPECT_FALSE(buses().expander22.pinLevel(2, 0));   // out of COMA mode
    EXPECT_FALSE(vsoc::probe::serdes0().writes().empty());
    // Indexed by port and in step with the port table test: 0x12 for the RGMII ports 0, 2, 3 and
    // 7, 4 for the QSGMII main port 1, and 6 for the sub ports 4 to 6.
    const uint32_t portModes[] = {0x12, 4, 0x12, 0x12, 6, 6, 6, 0x12};
    // One 32-bit register per port, so port 4's mode is read at offset 16.
    for (uint32_t port = 0; port < BOARD_ANVL9G_PORTS; ++port)
        EXPECT_EQ(mmr().peek(OKU_SOC_CTRL_ENET_CTRL_9G + 4 * port), portModes[port]) << port;
}

TEST_F(AnvlAppBoardUtils, BringUpWithoutTheQsgmiiBoardLeavesItsSerdesAlone)
{
    // Disconnected before the bring-up runs, since detection happens during it.
    buses().wakeup.disconnect(buses().qsgmiiExpansion);
    vsoc::probe::serdes0().clearWrites();
    PrintCapture out;
    AnvlAppBoardUtils_initMaelo();
    EXPECT_EQ(out.text(), "RUSK board detected\n");
    // The log was cleared just before the bring-up, so an empty one means no SerDes register was
    // written at all.
    EXPECT_TRUE(vsoc::probe::serdes0().writes().empty());
}

// main's two steps in its order, with nothing unlocked by hand: the bring-up's board steps
// leave the port-clock register's partition open, so the clock set-up's bits take.
TEST_F(AnvlAppBoardUtils, MainsBringUpThenClockSetUpSetThePortClockBits)
{
    // One capture spans both steps, so the text compared below also fixes their order.
    PrintCapture out;
    AnvlAppBoardUtils_initMaelo();
    AnvlAppUtils_enableClocks(ANVL_9G);
    EXPECT_EQ(out.text(), "RUSK board detected\nQSGMII board detected\nEnabling clocks for ANVL_9G!\n");
    EXPECT_EQ(mmr().peek(OKU_SOC_CTRL_ANVL9G_PORT_CLK_CTRL) & 0xFu, 0xFu);
    EXPECT_EQ(dm().device(OKU_SOC_DEVID_ANVL_9G).programmedState, ANVLAPPUTILS_DEVICE_ON);
    // The clock set-up locks partition 1 when it is done, even though it found it open; code that
    // runs later cannot count on the bring-up's unlock.
    EXPECT_FALSE(mmr().unlocked(vsoc::ControlModule::Main, 1));
}

}  // namespace
