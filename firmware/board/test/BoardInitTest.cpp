// The bring-up sequence and its steps on a booted kernel against the control module, UART and
// device-management controller models: the firmware's flag word, the order and the stop at a
// failing step, the pad writes through their proxy registers, and the clock-rate tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/src/BoardInit.h"
#include "drv/anvl/src/AnvlPhyRegs.h"
#include "drv/pavclient/src/Pavclient.h"
#include "drv/uart/UART_stdio.h"
#include "osal/osal.h"
#include "drv/uart/test/UartFixture.h"
#include "korvo/testing/KernelTest.h"
#include "oku/src/OkuSocMap.h"
#include "vsoc/probe/Board.h"
#include "vsoc/probe/Control.h"
#include "vsoc/probe/Switch.h"

// The device-management client's init as the board layer reaches it (the test's link routes
// the call through here), failing on demand.
namespace {
bool gClientInitFails = false;
int gClientInits = 0;
}  // namespace
extern "C" int32_t __real__Z14Pavclient_initPK22Pavclient_ConfigPrms_t(const Pavclient_ConfigPrms_t* prms);
// The linker's symbol wrapping sends calls of Pavclient_init to the __wrap_ name and binds __real_
// to the driver's own function. The rest of each name is the C++-mangled signature, and extern "C"
// keeps it from being mangled again. If that signature changes, both names and the link option
// have to change with it.
extern "C" int32_t __wrap__Z14Pavclient_initPK22Pavclient_ConfigPrms_t(const Pavclient_ConfigPrms_t* prms)
{
    ++gClientInits;
    return gClientInitFails ? PAVCLIENT_EBADARGS : __real__Z14Pavclient_initPK22Pavclient_ConfigPrms_t(prms);
}

namespace {

// Before the kernel, ahead of every other bring-up of this binary: a first call whose client
// init fails, then two more.
struct ClientRetry {
    // The counts start at 0 while the test expects 1, 2 and 2, so a hook that did not run fails
    // the test. The hook only stores values; the checks wait for a test body.
    Board_STATUS failed = -99, next = -99;
    int initsAfterFailed = 0, initsAfterNext = 0, initsAfterThird = 0;
} gRetry;
korvo_testing::BeforeKernelStart clientRetry([] {
    gClientInitFails = true;
    gRetry.failed = Board_init(0);
    gRetry.initsAfterFailed = gClientInits;
    // Lifted before the second call, so that this one and all later ones in the binary reach the
    // real init.
    gClientInitFails = false;
    gRetry.next = Board_init(0);
    gRetry.initsAfterNext = gClientInits;
    (void)Board_init(0);
    gRetry.initsAfterThird = gClientInits;
});

vsoc::ControlModule& mmr() { return vsoc::probe::controlModule(); }

constexpr Board_initCfg kFirmwareFlags = BOARD_CFG_PORTMODE_ANVL9G | BOARD_CFG_CONSOLE_UART;
constexpr uint32_t kConsoleUnderTest = 5;   // a UART whose line stays inside the test

uint32_t portMode(uint32_t port) { return mmr().peek(OKU_SOC_CTRL_ENET_CTRL_9G + 4 * port); }

// Every port-mode register cleared, every partition locked.
void clearPortModes()
{
    mmr().resetProfile();
    for (uint32_t port = 0; port < BOARD_ANVL9G_PORTS; ++port)
        mmr().poke(OKU_SOC_CTRL_ENET_CTRL_9G + 4 * port, 0);
}

// The control module is one shared model, so a test's register writes are undone after it. Client
// and device-controller state is not reset here: once the client's init has worked, later tests
// find it initialised.
class BoardInit : public ::testing::Test {
protected:
    void TearDown() override { mmr().resetProfile(); }
};

TEST_F(BoardInit, FirmwareFlagWordSetsThePortModesAndOpensTheConsole)
{
    ASSERT_EQ(kFirmwareFlags, 0x4000800u);
    clearPortModes();
    Board_initParams_t params;
    ASSERT_EQ(Board_getInitParams(&params), BOARD_STATUS_OK);
    params.uartInst = kConsoleUnderTest;
    params.uartSocDomain = BOARD_SOC_DOMAIN_MAIN;
    ASSERT_EQ(Board_setInitParams(&params), BOARD_STATUS_OK);

    EXPECT_EQ(Board_init(kFirmwareFlags), BOARD_STATUS_OK);
    const uint32_t expected[BOARD_ANVL9G_PORTS] = {0x12, 4, 0x12, 0x12, 6, 6, 6, 0x12};
    for (uint32_t port = 0; port < BOARD_ANVL9G_PORTS; ++port)
        EXPECT_EQ(portMode(port), expected[port]) << "port " << port;
    UART_printf("board up\n");
    // The one newline in the format arrives as two carriage returns and a line feed. The
    // comparison is exact, so a change of newline handling on the print path shows here.
    EXPECT_EQ(uart_test::line(kConsoleUnderTest), "board up\r\r\n");
}

// Port 4's register, at base + 16, drops its writes. Ports are handled in ascending order, so 0 to
// 3 keep their modes, 4 still reads 0 and 5 to 7 are not tried. Pin multiplexing is requested in
// the same call but comes later, so the proxy register has to be unchanged.
TEST_F(BoardInit, AFailingPortModeStepStopsBeforeTheLaterSteps)
{
    clearPortModes();
    mmr().setIgnoresWrites(OKU_SOC_CTRL_ENET_CTRL_9G + 4 * 4, true);
    const uint32_t padBefore = mmr().peek(OKU_SOC_PADCFG_PROXY_MAIN_BASE);
    EXPECT_EQ(Board_init(BOARD_CFG_PORTMODE_ANVL9G | BOARD_CFG_PINMUX), BOARD_STATUS_HW_FAILED);
    const uint32_t expected[BOARD_ANVL9G_PORTS] = {0x12, 4, 0x12, 0x12, 0, 0, 0, 0};   // up to port 4 tried
    for (uint32_t port = 0; port < BOARD_ANVL9G_PORTS; ++port)
        EXPECT_EQ(portMode(port), expected[port]) << "port " << port;
    EXPECT_EQ(mmr().peek(OKU_SOC_PADCFG_PROXY_MAIN_BASE), padBefore);
}

TEST_F(BoardInit, NoStepSelectedOrOnlyUnlistedBitsDoNothing)
{
    for (Board_initCfg cfg : {0u, 0x1u | 0x200u | 0x80000000u}) {
        clearPortModes();
        EXPECT_EQ(Board_init(cfg), BOARD_STATUS_OK) << cfg;
        // A partition that is still locked shows that no step got as far as opening the registers,
        // which the mode value alone would not tell.
        EXPECT_FALSE(mmr().unlocked(vsoc::ControlModule::Main, 1)) << cfg;
        EXPECT_EQ(portMode(0), 0u) << cfg;
    }
}

// Reads what the hook recorded before the kernel started. A failed client init is not reported:
// the first call still returns OK. The count goes 1, 2, 2 because the second call tries again and
// the third finds the client ready.
TEST_F(BoardInit, AFailedClientInitLeavesTheResultAloneAndTheNextCallTriesAgain)
{
    EXPECT_EQ(gRetry.failed, BOARD_STATUS_OK);
    EXPECT_EQ(gRetry.initsAfterFailed, 1);
    EXPECT_EQ(gRetry.next, BOARD_STATUS_OK);
    EXPECT_EQ(gRetry.initsAfterNext, 2);
    EXPECT_EQ(gRetry.initsAfterThird, 2);   // initialised once it worked
}

TEST_F(BoardInit, OtherSwitchesPortModesAndControlRegisters)
{
    mmr().poke(OKU_SOC_CTRL_ENET_CTRL_2G, 0);
    EXPECT_EQ(Board_init(BOARD_CFG_PORTMODE_ANVL2G | BOARD_CFG_PORTMODE_TAVI), BOARD_STATUS_OK);
    EXPECT_EQ(mmr().peek(OKU_SOC_CTRL_ENET_CTRL_2G), 0x12u);
    for (uint32_t r : {OKU_SOC_CTRL_TAVI_CTRL0, OKU_SOC_CTRL_TAVI_CTRL1, OKU_SOC_CTRL_TAVI_CTRL2, OKU_SOC_CTRL_TAVI_CTRL3})
        EXPECT_EQ(mmr().peek(r), 0x01000000u) << std::hex << r;
}

TEST_F(BoardInit, PadsAreWrittenAfterTheirProxyBitWhereTheyHaveOne)
{
    const pinmuxPerCfg_t pads[] = {{0x84, 0x11}, {0xA0, 0x22}, {-1, 0}};
    const pinmuxPerCfg_t skipped[] = {{0x04, 0x33}, {-1, 0}};
    // Board, module and pad lists are nested, each ended by an entry whose first field is -1. Only
    // a module whose second field is exactly 1 is applied: the entries with 0 and 2 both point at
    // the 0x04 pad, which has to stay 0.
    const pinmuxModuleCfg_t modules[] = {{0, 1, pads}, {1, 0, skipped}, {2, 2, skipped}, {-1, 0, nullptr}};
    const pinmuxBoardCfg_t table[] = {{7, modules}, {-1, nullptr}};
    const uint32_t base = OKU_SOC_PADCFG_MAIN_BASE, proxy = OKU_SOC_PADCFG_PROXY_MAIN_BASE;

    EXPECT_EQ(Board_pinmuxUpdate(table, BOARD_SOC_DOMAIN_MAIN), BOARD_STATUS_OK);
    EXPECT_EQ(mmr().peek(base + 0x84), 0x11u);
    EXPECT_EQ(mmr().peek(base + 0xA0), 0x22u);
    EXPECT_EQ(mmr().peek(base + 0x04), 0u);
    // The bit number is the pad's byte offset within its block: 0x84 - 0x80 = 4. For 0xA0 the
    // offset is 32, past bit 31, and the exact match with 1 << 4 shows that this register got
    // nothing for it either.
    EXPECT_EQ(mmr().peek(proxy + 4), 1u << 4);   // 0x84: the second proxy register, bit 4
    EXPECT_EQ(mmr().peek(proxy), 0u);            // 0xA0: offset 32 in its block, no bit

    // Without the reset, the 0x11 from the first update would still stand at 0x84 and the refusal
    // below could not be told from a write.
    mmr().resetProfile();
    EXPECT_EQ(Board_pinmuxUpdate(table, 2), BOARD_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(mmr().peek(base + 0x84), 0u);
    EXPECT_EQ(Board_pinmuxUpdate(table, 0x101), BOARD_STATUS_OK);   // the domain modulo 256
    EXPECT_EQ(mmr().peek(OKU_SOC_PADCFG_WKUP_BASE + 0x84), 0x11u);
}

TEST_F(BoardInit, PadSetUpWithAnUnknownExpansionSelectionFailsAfterTheBaseTables)
{
    const Board_PinmuxConfig_t unknown = {.autoCfg = 0, .ruskExp = 1, .csiExp = 0, .enetExp = 0, .fssCfg = 0};
    Board_PinmuxConfig_t saved;
    // The selection persists in the board layer between calls, so it is saved here and put back
    // before the last call, which then shows that the failure came from the unknown value.
    ASSERT_EQ(Board_pinmuxGetCfg(&saved), BOARD_STATUS_OK);
    ASSERT_EQ(Board_pinmuxSetCfg(&unknown), BOARD_STATUS_OK);
    EXPECT_EQ(Board_pinmuxConfig(), BOARD_STATUS_BAD_ARGUMENT);
    ASSERT_EQ(Board_pinmuxSetCfg(&saved), BOARD_STATUS_OK);
    EXPECT_EQ(Board_pinmuxConfig(), BOARD_STATUS_OK);
}

// The MCU clock-rate table: each row's clock with one parent that grants exactly its rate.
struct McuClocks {
    struct Row {
        uint32_t dev, clk;
        uint64_t rate;
    };
    static constexpr Row kRows[] = {
        {0, 1, 60000000},   {265, 1, 400000000}, {0, 3, 60000000},   {172, 4, 80000000},
        {149, 1, 96000000}, {103, 1, 133333333}, {18, 1, 250000000}, {18, 17, 200000000},
        {35, 5, 200000000}, {172, 2, 80000000},  {102, 4, 166666666},
    };
    static void add(uint64_t rowZeroRate)
    {
        for (const Row& r : kRows) {
            // Row 0 is recognised by its address, so the loop variable has to be a reference; a
            // copy would not match. add(12345678) gives device 0, clock 1 that rate in place of
            // 60000000 and leaves the other ten rows as listed.
            const uint64_t rate = &r == &kRows[0] ? rowZeroRate : r.rate;
            vsoc::probe::deviceManager().addClock(r.dev, r.clk,
                                                   vsoc::DeviceManager::Clock{.parents = {{r.clk + 1, {rate}}}});
        }
    }
};

// Only row 0 cannot give its rate and the ten rows after it can, so HW_FAILED proves that a later
// success does not overwrite an earlier failure. Adding the clocks again with the true rate makes
// the same table pass.
TEST_F(BoardInit, AClockRateTableReportsItsFirstFailingRowNotItsLast)
{
    ASSERT_EQ(Board_init(0), BOARD_STATUS_OK);   // the controller client
    McuClocks::add(12345678);                  // row 0's clock cannot give its rate
    EXPECT_EQ(Board_PLLInitMcu(), BOARD_STATUS_HW_FAILED);
    McuClocks::add(McuClocks::kRows[0].rate);
    EXPECT_EQ(Board_PLLInitMcu(), BOARD_STATUS_OK);
    EXPECT_EQ(Board_init(BOARD_CFG_PLL_MCU), BOARD_STATUS_OK);
}

TEST_F(BoardInit, AModuleAlreadyOnIsNotSwitchedOnAgain)
{
    ASSERT_EQ(Board_init(0), BOARD_STATUS_OK);
    constexpr uint32_t kModule = 113;
    EXPECT_EQ(Board_moduleClockEnable(kModule), BOARD_STATUS_OK);
    EXPECT_EQ(vsoc::probe::deviceManager().device(kModule).programmedState, 2);
    // Taken after the first enable, so the log grows only by what the second one does; a repeated
    // switch-on would add a further entry.
    const size_t before = vsoc::probe::deviceManager().log().size();
    EXPECT_EQ(Board_moduleClockEnable(kModule), BOARD_STATUS_OK);
    EXPECT_EQ(vsoc::probe::deviceManager().log().size(), before + 1);   // only the state read
}

}  // namespace

namespace {

vsoc::BoardBuses& buses() { return vsoc::probe::boardBuses(); }

// The tests disconnect devices and change the board profile on shared models; powering on again
// afterwards keeps that from the next test.
class QsgmiiBoardLines : public ::testing::Test {
protected:
    void SetUp() override { buses().powerOn(); }
    void TearDown() override { buses().powerOn(); }
};

TEST_F(QsgmiiBoardLines, ResetAndComaDriveTheirExpanderPins)
{
    const struct {
        Board_STATUS (*op)(int32_t);
        int32_t flag;
        unsigned pin;
        bool level;
    } cases[] = {
        {Board_anvl9gEnetExpPhyReset, 1, 1, false},   // reset held: low
        {Board_anvl9gEnetExpPhyReset, 0, 1, true},
        {Board_anvl9gEnetExpComaModeCfg, 1, 0, true},
        {Board_anvl9gEnetExpComaModeCfg, 2, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.op(c.flag), BOARD_STATUS_OK) << c.pin << " " << c.flag;
        EXPECT_EQ(buses().expander22.pinLevel(2, c.pin), c.level) << c.pin << " " << c.flag;
    }
}

TEST_F(QsgmiiBoardLines, ComaWithoutTheQsgmiiBoardDoesNothing)
{
    // Only the expansion board leaves its bus; the expander stays connected. An empty write log
    // therefore means that the operation chose not to write, not that it could not.
    buses().wakeup.disconnect(buses().qsgmiiExpansion);
    buses().expander22.clearWrites();
    EXPECT_EQ(Board_anvl9gEnetExpComaModeCfg(1), BOARD_STATUS_OK);
    EXPECT_TRUE(buses().expander22.writes().empty());
}

// With design revision E2 in the base board's identity, the PHY setup has to reach the reset pin
// through the expander. That is off the bus, so its transfer error becomes the result of the whole
// setup.
TEST_F(QsgmiiBoardLines, AnAlphaBaseBoardStopsAtAnUnreachableReset)
{
    vsoc::BoardIdEeprom::Profile alpha = vsoc::BoardBuses::baseBoardProfile();
    alpha.designRev = "E2";
    buses().baseBoard.setProfile(alpha);
    buses().main(0).disconnect(buses().expander22);
    EXPECT_EQ(Board_anvl9gEthPhyConfig(), BOARD_STATUS_I2C_TRANSFER_FAILED);
}

}  // namespace

namespace {


class BoardPhys : public ::testing::Test {
protected:
    void SetUp() override
    {
        buses().powerOn();
        for (vsoc::Phy* phy : phys())
            phy->resetModel();
    }
    void TearDown() override { SetUp(); }
    static std::vector<vsoc::Phy*> phys()
    {
        std::vector<vsoc::Phy*> p;
        for (auto& phy : vsoc::probe::rgmiiPhys())
            p.push_back(&phy);
        p.push_back(&vsoc::probe::phy2g());
        return p;
    }
};

TEST_F(BoardPhys, NinePortSequenceWritesEachExpansionBoardPhysRegisters)
{
    // Both PHYs have bit 10 of 0x6F set and differ only in 0x2E. Step C turns 0x0222 into 0x0221
    // and leaves 0x0223 alone, so the pair shows that it acts on the exact value.
    vsoc::Phy& withC = vsoc::probe::rgmiiPhys()[1];
    withC.writeMmd(ANVL_PHY_MMD_VENDOR, 0x6F, 1u << 10);
    withC.writeMmd(ANVL_PHY_MMD_VENDOR, 0x2E, 0x0222);
    vsoc::Phy& otherC = vsoc::probe::rgmiiPhys()[2];
    otherC.writeMmd(ANVL_PHY_MMD_VENDOR, 0x6F, 1u << 10);
    otherC.writeMmd(ANVL_PHY_MMD_VENDOR, 0x2E, 0x0223);
    for (auto& phy : vsoc::probe::rgmiiPhys()) {
        // The seeds make read-modify-write visible: step A replaces only the low nibble, 0xABC9 to
        // 0xABC6, and step B only the top one, 0x7123 to 0x8123.
        phy.writeMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_GPIO_MUX, 0xABC9);
        phy.poke(ANVL_PHY_RGMII_LEDCR1, 0x7123);
    }

    EXPECT_EQ(Board_init(BOARD_CFG_PHY_ANVL9G), BOARD_STATUS_OK);
    for (auto& phy : vsoc::probe::rgmiiPhys()) {
        EXPECT_EQ(phy.readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_GPIO_MUX), 0xABC6);   // A
        EXPECT_EQ(phy.reg(ANVL_PHY_RGMII_LEDCR1), 0x8123);   // B
        EXPECT_EQ(phy.readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_IMPEDANCE), 0x0C1F);   // D
        EXPECT_EQ(phy.readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_RGMIICTL), 0x00D3);   // E
        EXPECT_EQ(phy.readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_RGMIIDCTL), 0x00A9);   // F
    }
    EXPECT_EQ(withC.readMmd(ANVL_PHY_MMD_VENDOR, 0x2E), 0x0221);     // C rewrote 0x0222
    EXPECT_EQ(otherC.readMmd(ANVL_PHY_MMD_VENDOR, 0x2E), 0x0223);
}

// The first PHY the 9-port sequence reaches (address 0, port 2), a later one (address 3), and
// the 2-port switch's PHY, each marked so that a write shows.
TEST_F(BoardPhys, ASequenceStopsAtItsFirstFailedAccessAndWritesNothingComputedFromIt)
{
    vsoc::Phy& first = vsoc::probe::rgmiiPhys()[1];
    vsoc::Phy& later = vsoc::probe::rgmiiPhys()[2];
    const struct {
        const char* what;
        void (*fault)(bool on);
        Board_initCfg step;
        Board_STATUS status;
        vsoc::Phy* marked;
    } cases[] = {
        {"9-port, first PHY's reads unacknowledged", [](bool on) { vsoc::probe::mdio9g().setReadsUnacknowledged(0, on); },
         BOARD_CFG_PHY_ANVL9G, BOARD_STATUS_MDIO_NO_ACK, &first},
        {"9-port, controller never done", [](bool on) { vsoc::probe::mdio9g().setGoStuck(on); }, BOARD_CFG_PHY_ANVL9G,
         BOARD_STATUS_MDIO_BUSY, &first},
        {"2-port, the PHY's reads unacknowledged", [](bool on) { vsoc::probe::mdio2g().setReadsUnacknowledged(0, on); },
         BOARD_CFG_PHY_ANVL2G, BOARD_STATUS_MDIO_NO_ACK, &vsoc::probe::phy2g()},
    };
    for (const auto& c : cases) {
        // The framework runs SetUp once per test, so each further case has to restore the models
        // itself.
        SetUp();
        for (vsoc::Phy* phy : {&first, &later, c.marked}) {
            phy->writeMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_GPIO_MUX, 0xABC9);
            phy->poke(ANVL_PHY_RGMII_LEDCR1, 0x7123);
        }
        c.fault(true);
        EXPECT_EQ(Board_init(c.step), c.status) << c.what;
        c.fault(false);
        // A good 9-port run would leave 0xABC6 and 0x8123 in these two registers. Unchanged marks
        // show that nothing worked out from the failed read was written back.
        EXPECT_EQ(c.marked->readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_GPIO_MUX), 0xABC9) << c.what;
        EXPECT_EQ(c.marked->reg(ANVL_PHY_RGMII_LEDCR1), 0x7123) << c.what;
        EXPECT_EQ(c.marked->readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_RGMIIDCTL), 0) << c.what;
        EXPECT_EQ(later.readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_IMPEDANCE), 0) << c.what;   // never reached
    }
}

TEST_F(BoardPhys, TwoPortSequenceSetsItsOwnSteps)
{
    vsoc::Phy& phy = vsoc::probe::phy2g();
    // Bit 4 is set beforehand and has to survive: 0x0010 becomes 0x0013, so G adds the two low
    // bits. H's value differs from the 0x00A9 that the 9-port step F leaves in the same register.
    phy.writeMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_RGMIICTL, 0x0010);
    EXPECT_EQ(Board_init(BOARD_CFG_PHY_ANVL2G), BOARD_STATUS_OK);
    EXPECT_EQ(phy.readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_RGMIICTL), 0x0013);   // G
    EXPECT_EQ(phy.readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_RGMIIDCTL), 0x0077);   // H
    EXPECT_EQ(phy.readMmd(ANVL_PHY_MMD_VENDOR, ANVL_PHY_RGMII_EXT_GPIO_MUX) & 0xF, 0x6);
}

}  // namespace

namespace {

TEST_F(BoardInit, McuModuleClocksSwitchTheTableOnAndTakeTheCpuFrequency)
{
    ASSERT_EQ(Board_init(0), BOARD_STATUS_OK);
    constexpr uint64_t kCpuHz = 1000000000;
    vsoc::probe::deviceManager().addClock(250, 0,
                                          vsoc::DeviceManager::Clock{.parents = {{1, {kCpuHz}}}, .freqHz = kCpuHz});
    Osal_HwAttrs saved;
    // Saved because the clock step overwrites the CPU frequency in the shared OSAL attributes; the
    // last line of the test restores just that attribute.
    ASSERT_EQ(Osal_getHwAttrs(&saved), 0);

    EXPECT_EQ(Board_init(BOARD_CFG_CLOCKS_ALL | BOARD_CFG_CLOCKS_MCU), BOARD_STATUS_OK);
    for (uint32_t id : {0u, 18u, 287u, 47u, 264u})
        EXPECT_EQ(vsoc::probe::deviceManager().device(id).programmedState, 2) << id;
    Osal_HwAttrs now;
    ASSERT_EQ(Osal_getHwAttrs(&now), 0);
    // The clock model counts in hertz and the OSAL in kilohertz: 1000000000 / 1000 = 1000000.
    EXPECT_EQ(now.cpuFreqKHz, 1000000);
    ASSERT_EQ(Osal_setHwAttrs(OSAL_HWATTR_SET_CPU_FREQ, &saved), 0);
}

}  // namespace
