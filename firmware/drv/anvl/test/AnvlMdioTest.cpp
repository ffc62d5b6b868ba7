// The MDIO module on a booted kernel against the controller's model and the board's PHYs:
// open settings and refusals, clause-22 and clause-45 access with their refusals and the
// no-acknowledge codes, range checks, record sizes, a controller that never finishes, and the
// link-change interrupt reaching the callback.
#include <gtest/gtest.h>

#include "board/src/BoardPorts.h"
#include "drv/anvl/src/AnvlMdio.h"
#include "drv/anvl/src/AnvlPhyRegs.h"
#include "drv/anvl/src/AnvlUtils.h"
#include "drv/anvl/test/AnvlFixture.h"
#include "korvo/knl/Task.h"
#include "oku/src/OkuSocMap.h"
#include "sim/wires/Wires.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {
namespace {

// Both addresses come from the board's port table, so the tests follow the board if its PHYs are
// renumbered.
constexpr uint8_t kRgmiiPhy = Board_anvl9gPorts[0].phyAddr;
constexpr uint8_t kQuadPhy = Board_anvl9gPorts[1].phyAddr;   // the quad PHY's first port
constexpr uint8_t kNoPhy = 5;
// Scales the model's delay down by a million to kernel ticks and adds ten ticks of margin, so that
// a sleep of this length ends with the link already up.
constexpr uint32_t kNegotiationTicks = vsoc::Phy::kNegotiationDelay / 1000000 + 10;

vsoc::MdioController& model() { return vsoc::probe::mdio9g(); }

// Each test adjusts cfg first and then calls open(), which hands cfg to the module as it stands at
// that moment. The command helpers go straight to AnvlMdio_ioctl, not through the driver's public
// entry, and results are checked both in the returned records and in the model's registers.
class AnvlMdioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installDriverUtilities();
        AnvlMdio_initParams(&cfg);
    }
    void TearDown() override
    {
        // The fixture keeps no handle of its own. Looking the object up by its type serves the
        // tests that leave the module open as well as those that closed it themselves.
        AnvlMdio_close(AnvlMdio_getObject(ANVL_9G));
        // The controller, PHY and wire models live longer than one test. A register value, a stuck
        // flag or a plugged cable left behind would change what the next test sees.
        model().reset();
        for (auto& p : vsoc::probe::rgmiiPhys()) p.resetModel();
        for (auto& p : vsoc::probe::qsgmiiPhys()) p.resetModel();
        vsoc::wires().port(0).setCable(false);
        vsoc::wires().port(1).setCable(false);
    }

    AnvlMdio_Handle open() { return AnvlMdio_open(ANVL_9G, &cfg); }

    // Packs the arguments into the parameter record the module takes. The sizes are passed on
    // unchecked, so a test can send wrong ones on purpose.
    static int32_t ioctl(AnvlMdio_Handle h, uint32_t cmd, const void* in, uint32_t inSize, void* out, uint32_t outSize)
    {
        const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
        return AnvlMdio_ioctl(h, cmd, &prms);
    }
    // The casts keep bad addresses bad: 32 and 48 both fit in eight bits, so the driver receives
    // them unchanged and its own range check is what gets tested.
    static int32_t c22Read(AnvlMdio_Handle h, uint32_t phy, uint32_t reg, uint16_t* val)
    {
        const AnvlMdio_Clause22ReadRegInArgs in = {ANVL_MDIO_USER_CHANNEL_0, static_cast<uint8_t>(phy),
                                                   static_cast<uint16_t>(reg)};
        return ioctl(h, ANVL_MDIO_IOCTL_CLAUSE22_READ_REG, &in, sizeof in, val, sizeof *val);
    }
    static int32_t c22Write(AnvlMdio_Handle h, uint32_t phy, uint32_t reg, uint16_t val)
    {
        const AnvlMdio_Clause22WriteRegInArgs in = {ANVL_MDIO_USER_CHANNEL_0, static_cast<uint8_t>(phy),
                                                    static_cast<uint16_t>(reg), val};
        return ioctl(h, ANVL_MDIO_IOCTL_CLAUSE22_WRITE_REG, &in, sizeof in, nullptr, 0);
    }
    // The device number is cast to the enum without a check, so 32 reaches the driver as it is.
    static int32_t c45Read(AnvlMdio_Handle h, uint32_t phy, uint32_t mmd, uint16_t reg, uint16_t* val)
    {
        const AnvlMdio_Clause45ReadRegInArgs in = {ANVL_MDIO_USER_CHANNEL_0, static_cast<uint8_t>(phy),
                                                   static_cast<AnvlMdio_Clause45Mmd>(mmd), reg};
        return ioctl(h, ANVL_MDIO_IOCTL_CLAUSE45_READ_REG, &in, sizeof in, val, sizeof *val);
    }
    static int32_t c45Write(AnvlMdio_Handle h, uint32_t phy, uint32_t mmd, uint16_t reg, uint16_t val)
    {
        const AnvlMdio_Clause45WriteRegInArgs in = {ANVL_MDIO_USER_CHANNEL_0, static_cast<uint8_t>(phy),
                                                    static_cast<AnvlMdio_Clause45Mmd>(mmd), reg, val};
        return ioctl(h, ANVL_MDIO_IOCTL_CLAUSE45_WRITE_REG, &in, sizeof in, nullptr, 0);
    }
    static uint32_t reg(uint32_t offset) { return model().reg(offset); }

    AnvlMdio_Config cfg;
};

TEST_F(AnvlMdioTest, DefaultsOpenInStateChangeModeMonitoringEveryAddress)
{
    ASSERT_NE(open(), nullptr);
    // The division is an integer one: 320000000 / 2200000 gives 145, and the register holds one
    // less, 144.
    EXPECT_EQ(OKU_fieldGet(reg(OKU_MDIO_CONTROL_REG), OKU_MDIO_CONTROL_CLKDIV), 320000000u / 2200000u - 1u);   // 144
    EXPECT_EQ(OKU_fieldGet(reg(OKU_MDIO_CONTROL_REG), OKU_MDIO_CONTROL_ENABLE), 1u);
    EXPECT_EQ(OKU_fieldGet(reg(OKU_MDIO_POLL_REG), OKU_MDIO_POLL_IPG), 1u);
    EXPECT_EQ(OKU_fieldGet(reg(OKU_MDIO_POLL_REG), OKU_MDIO_POLL_STATECHANGE), 1u);
    uint32_t mask = 0;
    // With a null input of size 0 the command takes only an output record, here the four bytes of
    // the mask.
    EXPECT_EQ(ioctl(AnvlMdio_getObject(ANVL_9G), ANVL_MDIO_IOCTL_GET_POLL_ENABLE_MASK, nullptr, 0, &mask, 4), ANVL_SOK);
    EXPECT_EQ(mask, 0xFFFFFFFFu);
    AnvlMdio_Version v{};
    EXPECT_EQ(ioctl(AnvlMdio_getObject(ANVL_9G), ANVL_MDIO_IOCTL_GET_VERSION, nullptr, 0, &v, sizeof v), ANVL_SOK);
    EXPECT_EQ(v.id, 7u);
    EXPECT_EQ(v.major, 1u);
    EXPECT_EQ(v.minor, 7u);
    EXPECT_EQ(v.rtl, 0u);   // reported as 0 whatever the hardware's RTL revision
    // Starts false, so the true expected below must have been written by the command.
    bool alive = false;
    EXPECT_EQ(ioctl(AnvlMdio_getObject(ANVL_9G), ANVL_MDIO_IOCTL_GET_ALIVE_STATUS, &kRgmiiPhy, 1, &alive, 1), ANVL_SOK);
    EXPECT_TRUE(alive);   // valid right after the enable
}

TEST_F(AnvlMdioTest, OpenRefusesBadFrequenciesModesAndMonitorCounts)
{
    // The limits, worked out: 2560000 / 10000 is 256 and is refused, while 2550000 / 10000 is 255
    // and still opens. A 1000 Hz bus needs 320000000 / 1000 - 1 = 319999, too large a divider. At
    // 400 MHz the division gives 0, and subtracting one wraps round to 4294967295. The mask 0x7
    // asks normal mode to watch three PHYs with two channels, whereas an empty mask is accepted.
    const struct {
        AnvlMdio_OperatingMode mode;
        uint32_t busHz, pollHz, pollMask;
        bool opens;
        const char* trace;
    } cases[] = {
        {ANVL_MDIO_MODE_STATE_CHANGE, 0, 2200000, ~0u, false, "invalid MDIO bus freq 0 Hz"},
        {ANVL_MDIO_MODE_STATE_CHANGE, 2200000, 0, ~0u, false, "invalid PHY poll freq 0 Hz"},
        {ANVL_MDIO_MODE_STATE_CHANGE, 2560000, 10000, ~0u, false, "unsupported IPG ratio 256"},
        {ANVL_MDIO_MODE_STATE_CHANGE, 2550000, 10000, ~0u, true, ""},
        {ANVL_MDIO_MODE_STATE_CHANGE, 1000, 1000, ~0u, false, "unsupported clk div 319999"},
        {ANVL_MDIO_MODE_STATE_CHANGE, 400000000, 400000000, ~0u, false, "unsupported clk div 4294967295"},
        {ANVL_MDIO_MODE_MANUAL, 2200000, 2200000, ~0u, false, "manual mode is not supported"},
        {ANVL_MDIO_MODE_NORMAL, 2200000, 2200000, 0x7, false, "invalid PHY monitor count 3"},
        {ANVL_MDIO_MODE_NORMAL, 2200000, 2200000, 0x0, true, ""},
    };
    for (const auto& c : cases) {
        // Cleared in each round, so a message left by an earlier case cannot satisfy this one.
        traced.clear();
        cfg.mode = c.mode;
        cfg.mdioBusFreqHz = c.busHz;
        cfg.phyStatePollFreqHz = c.pollHz;
        cfg.pollEnableMask = c.pollMask;
        EXPECT_EQ(open() != nullptr, c.opens) << c.trace;
        EXPECT_NE(traced.find(c.trace), std::string::npos) << traced;
        // The next case has to start from a closed module, whether or not this one opened it.
        AnvlMdio_close(AnvlMdio_getObject(ANVL_9G));
    }
}

TEST_F(AnvlMdioTest, NormalModeWatchesTheTwoLowestAddressesOnTheTwoChannels)
{
    cfg.mode = ANVL_MDIO_MODE_NORMAL;
    // Bits 17 and 3 are set. The lower address, 3, goes to channel 0 and 17 to channel 1, whatever
    // order the mask is written in.
    cfg.pollEnableMask = (1u << 17) | (1u << 3);
    AnvlMdio_Handle h = open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(reg(OKU_MDIO_USER_PHY_SEL_REG), 3u | OKU_MDIO_USER_PHY_SEL_LINKINT.mask);
    // The second channel's select register lies 8 bytes after the first one's.
    EXPECT_EQ(reg(OKU_MDIO_USER_PHY_SEL_REG + 8), 17u | OKU_MDIO_USER_PHY_SEL_LINKINT.mask);
    EXPECT_EQ(OKU_fieldGet(reg(OKU_MDIO_POLL_REG), OKU_MDIO_POLL_STATECHANGE), 0u);
    uint32_t mask = 0;
    EXPECT_EQ(ioctl(h, ANVL_MDIO_IOCTL_GET_POLL_ENABLE_MASK, nullptr, 0, &mask, 4), ANVL_SOK);
    EXPECT_EQ(mask, cfg.pollEnableMask);
}

TEST_F(AnvlMdioTest, RegisterAccessByClauseWithItsRefusalsAndNoAcknowledgeCodes)
{
    // The mask decides which clause an address may be used with. An access by the other clause is
    // refused with ANVL_ENOTPERMITTED, as the cases below show from both sides.
    cfg.clause45EnableMask = 1u << kQuadPhy;   // the first quad-PHY port speaks clause 45
    AnvlMdio_Handle h = open();
    ASSERT_NE(h, nullptr);
    uint16_t v = 0xBEEF;
    EXPECT_EQ(c22Read(h, kRgmiiPhy, ANVL_PHY_PHYIDR1, &v), ANVL_SOK);
    EXPECT_EQ(v, 0xAD87);
    EXPECT_EQ(c22Write(h, kRgmiiPhy, ANVL_PHY_ANAR, 0x0101), ANVL_SOK);
    EXPECT_EQ(c22Read(h, kRgmiiPhy, ANVL_PHY_ANAR, &v), ANVL_SOK);
    EXPECT_EQ(v, 0x0101);
    EXPECT_EQ(c45Write(h, kQuadPhy, ANVL_MDIO_MMD_PCS, 0x8010, 0x1234), ANVL_SOK);
    EXPECT_EQ(c45Read(h, kQuadPhy, ANVL_MDIO_MMD_PCS, 0x8010, &v), ANVL_SOK);
    EXPECT_EQ(v, 0x1234);
    // Read from the PHY model itself, so the value is known to have crossed the bus and not just
    // to have come back from the driver. 3 is the number of the PCS device.
    EXPECT_EQ(vsoc::probe::qsgmiiPhys()[0].readMmd(3, 0x8010), 0x1234);

    // regOrMmd is the register for clause 22 and the device number for clause 45, where the
    // register is always 0. The rows with 32 and 48 expect ANVL_EINVALIDPARAMS, so numbers past 31
    // are told apart from a clause that does not match.
    const struct {
        bool clause45, write;
        uint32_t phy, regOrMmd;
        int32_t status;
    } cases[] = {
        {false, false, kNoPhy, 2, ANVL_EFAIL},        // absent, clause 22: no acknowledge
        {true, false, kNoPhy, 1, ANVL_ENOTPERMITTED}, // absent but not a clause-45 PHY
        {false, false, kQuadPhy, 2, ANVL_ENOTPERMITTED},    // clause 22 to a clause-45 PHY
        {false, true, kQuadPhy, 2, ANVL_ENOTPERMITTED},
        {true, false, kRgmiiPhy, 1, ANVL_ENOTPERMITTED},
        {true, true, kRgmiiPhy, 1, ANVL_ENOTPERMITTED},
        {false, false, 32, 2, ANVL_EINVALIDPARAMS},   // out of range: never reaches PHY 0
        {false, true, kRgmiiPhy, 32, ANVL_EINVALIDPARAMS},
        {true, false, kQuadPhy, 32, ANVL_EINVALIDPARAMS},
        {true, true, 48, 1, ANVL_EINVALIDPARAMS},
    };
    for (const auto& c : cases) {
        // A marker value: an access that fails must leave the caller's variable as it was, which
        // is checked after each case.
        v = 0xBEEF;
        const int32_t status = c.clause45 ? (c.write ? c45Write(h, c.phy, c.regOrMmd, 0, 0) : c45Read(h, c.phy, c.regOrMmd, 0, &v))
                                          : (c.write ? c22Write(h, c.phy, c.regOrMmd, 0) : c22Read(h, c.phy, c.regOrMmd, &v));
        EXPECT_EQ(status, c.status) << c.phy << " " << c.regOrMmd;
        EXPECT_EQ(v, 0xBEEF);
    }
    // An absent clause-45 PHY completes the frame without acknowledge.
    cfg.clause45EnableMask = 1u << kNoPhy;
    // The clause-45 mask is part of the configuration given to open, so changing it takes a close
    // and a new open.
    AnvlMdio_close(h);
    h = open();
    // With its bit now set, the absent PHY passes the clause check that refused it in the table
    // above, and the missing acknowledge gets its own code. The same absence under clause 22 gave
    // ANVL_EFAIL.
    EXPECT_EQ(c45Read(h, kNoPhy, ANVL_MDIO_MMD_PMA_PMD, 0, &v), ANVL_ENOACK);
    EXPECT_NE(traced.find("C45 register read was not acknowledged by PHY: -4"), std::string::npos);
    // 40 fits the one-byte record but lies above the highest address, 31, so the size is right and
    // only the range is wrong.
    uint8_t addr = 40;
    // Starts true, so the false expected at the end has to come from a command.
    bool flag = true;
    EXPECT_EQ(ioctl(h, ANVL_MDIO_IOCTL_GET_LINK_STATUS, &addr, 1, &flag, 1), ANVL_EINVALIDPARAMS);
    EXPECT_EQ(ioctl(h, ANVL_MDIO_IOCTL_GET_ALIVE_STATUS, &addr, 1, &flag, 1), ANVL_EINVALIDPARAMS);
    addr = kNoPhy;
    EXPECT_EQ(ioctl(h, ANVL_MDIO_IOCTL_GET_ALIVE_STATUS, &addr, 1, &flag, 1), ANVL_SOK);
    EXPECT_FALSE(flag);
}

TEST_F(AnvlMdioTest, CommandsCheckRecordSizesIdsAndTheOpenHandle)
{
    AnvlMdio_Handle h = open();
    ASSERT_NE(h, nullptr);
    uint8_t in[8] = {};
    uint8_t out[32] = {};
    // The first nine rows each get one size wrong, such as 23 bytes of output where the version
    // record takes 24. The four asynchronous commands and the unknown id 0x7000D give
    // ANVL_EINVALIDPARAMS instead, and the register dump needs no sizes at all.
    const struct {
        uint32_t cmd, inSize, outSize;
        int32_t status;
    } cases[] = {
        {ANVL_MDIO_IOCTL_GET_VERSION, 0, 23, ANVL_EMALFORMEDIOCTL},
        {ANVL_MDIO_IOCTL_GET_ALIVE_STATUS, 2, 1, ANVL_EMALFORMEDIOCTL},
        {ANVL_MDIO_IOCTL_GET_LINK_STATUS, 1, 4, ANVL_EMALFORMEDIOCTL},
        {ANVL_MDIO_IOCTL_CLAUSE22_READ_REG, 4, 4, ANVL_EMALFORMEDIOCTL},
        {ANVL_MDIO_IOCTL_CLAUSE22_WRITE_REG, 4, 0, ANVL_EMALFORMEDIOCTL},
        {ANVL_MDIO_IOCTL_CLAUSE45_READ_REG, 4, 2, ANVL_EMALFORMEDIOCTL},
        {ANVL_MDIO_IOCTL_CLAUSE45_WRITE_REG, 6, 0, ANVL_EMALFORMEDIOCTL},
        {ANVL_MDIO_IOCTL_GET_POLL_ENABLE_MASK, 0, 2, ANVL_EMALFORMEDIOCTL},
        {ANVL_MDIO_IOCTL_HANDLE_INTR, 24, 0, ANVL_EMALFORMEDIOCTL},
        {ANVL_MDIO_IOCTL_CLAUSE22_READ_REG_ASYNC, 4, 2, ANVL_EINVALIDPARAMS},
        {ANVL_MDIO_IOCTL_CLAUSE22_WRITE_REG_ASYNC, 6, 0, ANVL_EINVALIDPARAMS},
        {ANVL_MDIO_IOCTL_CLAUSE45_READ_REG_ASYNC, 6, 2, ANVL_EINVALIDPARAMS},
        {ANVL_MDIO_IOCTL_CLAUSE45_WRITE_REG_ASYNC, 8, 0, ANVL_EINVALIDPARAMS},
        {0x7000D, 0, 0, ANVL_EINVALIDPARAMS},
        {ANVL_MDIO_IOCTL_PRINT_REGS, 0, 0, ANVL_SOK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ioctl(h, c.cmd, in, c.inSize, out, c.outSize), c.status) << std::hex << c.cmd;
    EXPECT_NE(traced.find("invalid GET_VERSION params"), std::string::npos);
    EXPECT_NE(traced.find("invalid IOCTL cmd: 458759"), std::string::npos);   // 0x70007
    EXPECT_EQ(AnvlMdio_ioctl(h, ANVL_MDIO_IOCTL_PRINT_REGS, nullptr), ANVL_SOK);   // no record at all
    EXPECT_NE(printed.find("MDIO: 0: 0x00070907\n"), std::string::npos);
    EXPECT_EQ(printed.find("MDIO: 4: "), std::string::npos);   // no link event pending: not printed
    AnvlMdio_close(h);
    // The output size of 24 is the right one here, so it is the closed handle that is refused.
    EXPECT_EQ(ioctl(h, ANVL_MDIO_IOCTL_GET_VERSION, nullptr, 0, out, 24), ANVL_EINVALIDPARAMS);
}

TEST_F(AnvlMdioTest, AControllerThatNeverFinishesFailsEveryAccessInsteadOfHanging)
{
    // Without this bit the clause-45 accesses below would be refused by the clause check and would
    // never get as far as the stuck controller.
    cfg.clause45EnableMask = 1u << kQuadPhy;
    AnvlMdio_Handle h = open();
    ASSERT_NE(h, nullptr);
    // From here the model does not complete an access, so each call must give up by itself and
    // return ANVL_EFAIL.
    model().setGoStuck(true);
    uint16_t v = 0xBEEF;
    EXPECT_EQ(c22Read(h, kRgmiiPhy, ANVL_PHY_PHYIDR1, &v), ANVL_EFAIL);
    EXPECT_EQ(c22Write(h, kRgmiiPhy, ANVL_PHY_ANAR, 0), ANVL_EFAIL);
    EXPECT_EQ(c45Read(h, kQuadPhy, 3, 0, &v), ANVL_EFAIL);
    EXPECT_EQ(c45Write(h, kQuadPhy, 3, 0, 0), ANVL_EFAIL);
    // Neither of the failed reads may have stored anything.
    EXPECT_EQ(v, 0xBEEF);
    // Once the controller finishes again, the same handle works without being reopened.
    model().setGoStuck(false);
    EXPECT_EQ(c22Read(h, kRgmiiPhy, ANVL_PHY_PHYIDR1, &v), ANVL_SOK);
}

// Shared between the interrupt handler and the tests. They keep their contents from one test to
// the next, so a test sets calls to 0 before it registers the handler.
AnvlMdio_PhyStatus seen[4];
AnvlMdio_UserChannel seenCh[4];
// Volatile because it changes in interrupt context while the test sleeps.
volatile int calls;
// The handler finds the module through this, so it must be set before the handler is registered.
AnvlMdio_Handle isrHandle;

// Copies the status, since the test looks at it after the interrupt has ended. Calls beyond the
// fourth are still counted but no longer stored, so a run of surplus interrupts shows in calls
// without writing past the arrays.
void linkStateCb(AnvlMdio_UserChannel ch, const AnvlMdio_PhyStatus* status, void*)
{
    if (calls < 4) {
        seen[calls] = *status;
        seenCh[calls] = ch;
    }
    calls = calls + 1;
}

// Does what the driver's user does on an MDIO interrupt: passes the event to the module, which
// calls linkStateCb from within this command. The other two callbacks stay null.
void mdioIsr(uintptr_t)
{
    const AnvlMdio_Callbacks cbs = {linkStateCb, nullptr, nullptr};
    const Anvl_IoctlPrms prms = {&cbs, sizeof cbs, nullptr, 0};
    (void)AnvlMdio_ioctl(isrHandle, ANVL_MDIO_IOCTL_HANDLE_INTR, &prms);
}

TEST_F(AnvlMdioTest, APulledCableRaisesTheInterruptAndTheCallbackSeesTheLinkGo)
{
    isrHandle = open();
    ASSERT_NE(isrHandle, nullptr);
    vsoc::wires().port(0).setCable(true);
    zel_korvo_knl_Task_sleep__E(kNegotiationTicks);
    EXPECT_TRUE(vsoc::probe::rgmiiPhys()[0].linked());
    // Left pending, this event would fire as soon as the handler is registered, and the count
    // below would no longer be 1.
    OKU_MDIO_clearUnmaskedLinkStatusChangeInt(isrHandle->mdioRegs, 0);   // the link-up's event
    calls = 0;
    void* hwi = AnvlUtils_registerIntr(mdioIsr, OKU_SOC_ANVL9G_IRQ_MDIO, 1, nullptr);
    ASSERT_NE(hwi, nullptr);
    // The only change made while the handler is registered, so the one call expected must come
    // from it.
    vsoc::wires().port(0).setCable(false);
    zel_korvo_knl_Task_sleep__E(2);
    // Unregistered before the results are read, so nothing can alter them any more.
    AnvlUtils_unRegisterIntr(hwi);
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(seenCh[0], ANVL_MDIO_USER_CHANNEL_0);
    // The link bit is gone but the alive bit remains: without its cable the PHY still answers on
    // the bus.
    EXPECT_EQ(seen[0].linkedMask & (1u << kRgmiiPhy), 0u);
    EXPECT_NE(seen[0].aliveMask & (1u << kRgmiiPhy), 0u);
    EXPECT_EQ(reg(OKU_MDIO_LINK_INT_RAW_REG), 0u);   // acknowledged
}

TEST_F(AnvlMdioTest, InNormalModeEachChannelReportsItsOwnPhyAndNoAliveMask)
{
    cfg.mode = ANVL_MDIO_MODE_NORMAL;
    cfg.pollEnableMask = (1u << kRgmiiPhy) | (1u << kQuadPhy);   // MAC ports 0 and 1
    isrHandle = open();
    ASSERT_NE(isrHandle, nullptr);
    vsoc::wires().port(0).setCable(true);
    vsoc::wires().port(1).setCable(true);
    zel_korvo_knl_Task_sleep__E(kNegotiationTicks);
    // Both links came up, so both channels hold an event that must go before counting starts.
    OKU_MDIO_clearUnmaskedLinkStatusChangeInt(isrHandle->mdioRegs, 0);
    OKU_MDIO_clearUnmaskedLinkStatusChangeInt(isrHandle->mdioRegs, 1);
    calls = 0;
    void* hwi = AnvlUtils_registerIntr(mdioIsr, OKU_SOC_ANVL9G_IRQ_MDIO, 1, nullptr);
    ASSERT_NE(hwi, nullptr);
    // Port 1's PHY is watched by channel 1, so the callback must name that channel although
    // channel 0 watches a PHY too.
    vsoc::wires().port(1).setCable(false);
    zel_korvo_knl_Task_sleep__E(2);
    AnvlUtils_unRegisterIntr(hwi);
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(seenCh[0], ANVL_MDIO_USER_CHANNEL_1);
    EXPECT_EQ(seen[0].aliveMask, 0u);
    // Compares the whole mask: the port that kept its cable is the single bit left.
    EXPECT_EQ(seen[0].linkedMask, 1u << kRgmiiPhy);   // only the two watched PHYs count
}

// No handler is registered here, so both events stay pending until the test acknowledges them one
// by one.
TEST_F(AnvlMdioTest, AcknowledgingOneChannelLeavesTheOtherChannelsEventPending)
{
    cfg.mode = ANVL_MDIO_MODE_NORMAL;
    cfg.pollEnableMask = (1u << kRgmiiPhy) | (1u << kQuadPhy);   // MAC ports 0 and 1
    AnvlMdio_Handle h = open();
    ASSERT_NE(h, nullptr);
    vsoc::wires().port(0).setCable(true);
    vsoc::wires().port(1).setCable(true);
    zel_korvo_knl_Task_sleep__E(kNegotiationTicks);
    // One bit for each channel: 3 with both pending, 2 after channel 0 is acknowledged, 0 after
    // channel 1. An acknowledge that touched both bits would lose the other PHY's link change.
    EXPECT_EQ(reg(OKU_MDIO_LINK_INT_RAW_REG), 3u);
    OKU_MDIO_clearUnmaskedLinkStatusChangeInt(h->mdioRegs, 0);
    EXPECT_EQ(reg(OKU_MDIO_LINK_INT_RAW_REG), 2u);
    OKU_MDIO_clearUnmaskedLinkStatusChangeInt(h->mdioRegs, 1);
    EXPECT_EQ(reg(OKU_MDIO_LINK_INT_RAW_REG), 0u);
}

}  // namespace
}  // namespace anvl_test
