// Board settings, the delay, the board I2C bus and the control-module partition locks, on a
// booted kernel against the SoC's I2C and control-module models.
#include <gtest/gtest.h>

#include "board/src/Board.h"
#include "drv/uart/UART.h"
#include "drv/uart/UART_stdio.h"
#include "drv/i2c/test/I2cFixture.h"
#include "korvo/knl/Clock.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/KernelTest.h"
#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/uart/OkuUart.h"
#include "vsoc/probe/Control.h"
#include "vsoc/probe/Timers.h"
#include "vsoc/probe/Uart.h"

namespace {

using namespace i2c_testing;

// Checks the board services against simulated hardware: delays measured in kernel ticks, settings
// copied in and out, an I2C or UART instance pointed at another domain's hardware, and the locks
// of the control modules. The fixture powers the I2C buses on before each test. Board settings and
// driver attributes are global and outlive a test, so the console tests save them first and put
// them back at the end. One delay is measured before the kernel starts and judged later, inside a
// test.
uint32_t ticks()
{
    return zel_korvo_knl_Clock_Module__state__V.ticks;
}

// Before the kernel runs the delay takes no ticks.
uint32_t ticksOfDelayInMain = ~0u;
// The measurement must happen here because tests run in a task, when the kernel is already going.
// The starting value ~0u makes the later check for 0 fail if this hook never ran.
korvo_testing::BeforeKernelStart delayInMain([] {
    const uint32_t before = ticks();
    BOARD_delay(20000);
    ticksOfDelayInMain = ticks() - before;
});

class BoardBus : public ::testing::Test {
protected:
    void SetUp() override { buses().powerOn(); }
};

// Compares the tick count before and after each delay, and also judges the value stored by the
// hook that ran before the kernel.
TEST_F(BoardBus, DelaysAreWholeTicksRoundedUpFromATaskAndNothingBeforeTheKernel)
{
    EXPECT_EQ(ticksOfDelayInMain, 0u);
    // A tick is 1000 microseconds and a part of a tick counts as a whole one: 1 gives 1 tick, 1000
    // still gives 1, and 1001 gives 2.
    const struct {
        uint32_t usecs, ticks;
    } cases[] = {{0, 0}, {1, 1}, {1000, 1}, {1001, 2}, {20000, 20}};
    for (const auto& c : cases) {
        zel_korvo_knl_Task_sleep__E(1);   // start on a tick
        const uint32_t before = ticks();
        BOARD_delay(c.usecs);
        EXPECT_EQ(ticks() - before, c.ticks) << c.usecs;
    }
}

// Reads the starting settings, replaces them and reads them back, then checks that null pointers
// are refused.
TEST_F(BoardBus, SettingsAreCopiedInAndOutAndRefuseNull)
{
    Board_initParams_t p{};
    ASSERT_EQ(Board_getInitParams(&p), BOARD_STATUS_OK);
    // These starting values hold only while no earlier test has left other settings behind.
    EXPECT_EQ(p.uartInst, 0u);
    EXPECT_EQ(p.uartSocDomain, uint32_t{BOARD_SOC_DOMAIN_MCU});
    EXPECT_EQ(p.pscMode, 1);
    const Board_initParams_t console = {.uartInst = 2, .uartSocDomain = BOARD_SOC_DOMAIN_MAIN, .pscMode = 1};
    ASSERT_EQ(Board_setInitParams(&console), BOARD_STATUS_OK);
    ASSERT_EQ(Board_getInitParams(&p), BOARD_STATUS_OK);
    EXPECT_EQ(p.uartInst, 2u);
    EXPECT_EQ(Board_getInitParams(nullptr), BOARD_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Board_setInitParams(nullptr), BOARD_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Board_setI2cInitConfig(nullptr), BOARD_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Board_getSocDomain(), uint32_t{BOARD_SOC_DOMAIN_MAIN});
}

// Opening a wake-up bus through instance 0 rewrites that instance's base address for as long as
// the bus is open. The test compares the attributes before, during and after the loan.
TEST_F(BoardBus, AnotherDomainsBusIsLentToTheInstanceUntilItIsClosed)
{
    I2C_init();
    I2C_HwAttrs own;
    // Kept as the reference for the last check, since the loan changes the driver's own copy.
    ASSERT_EQ(I2C_socGetInitCfg(0, &own), 0);
    I2C_Handle h = Board_getI2CHandle(BOARD_SOC_DOMAIN_WKUP, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h, gBoardI2CHandle);
    I2C_HwAttrs lent;
    ASSERT_EQ(I2C_socGetInitCfg(0, &lent), 0);
    EXPECT_EQ(lent.baseAddr, OKU_SOC_I2C_WKUP_BASE);
    EXPECT_EQ(lent.enableIntr, 0);
    // Closing has to do two things: clear the shared handle and give the instance its former base
    // address back.
    EXPECT_EQ(Board_i2cDeInit(), BOARD_STATUS_OK);
    EXPECT_EQ(gBoardI2CHandle, nullptr);
    ASSERT_EQ(I2C_socGetInitCfg(0, &lent), 0);
    EXPECT_EQ(lent.baseAddr, own.baseAddr);
}

// Covers two ways for an open to fail: a domain and instance pair with no bus behind it, and an
// instance that somebody else holds.
TEST_F(BoardBus, BusesWithoutABaseAndFailedOpensLeaveTheInstanceAsItWas)
{
    I2C_init();
    I2C_HwAttrs own;
    ASSERT_EQ(I2C_socGetInitCfg(1, &own), 0);
    const struct {
        uint32_t domain, inst;
    } noBase[] = {{BOARD_SOC_DOMAIN_MCU, 3}, {BOARD_SOC_DOMAIN_WKUP, 1}, {3, 0}, {BOARD_SOC_DOMAIN_MAIN, 7}};
    for (const auto& c : noBase) {
        const Board_I2cInitCfg_t cfg = {.i2cInst = c.inst, .socDomain = c.domain, .enableIntr = 0};
        // The settings call accepts any pair, so a bad one shows only when Board_i2cInit looks for
        // its base address.
        ASSERT_EQ(Board_setI2cInitConfig(&cfg), BOARD_STATUS_OK);
        EXPECT_EQ(Board_i2cInit(), BOARD_STATUS_BAD_ARGUMENT) << c.domain << c.inst;
    }
    // Instance 1 already open: the lent bus is given back at once.
    I2C_Handle mine = openInstance(1, false);
    ASSERT_NE(mine, nullptr);
    // The open fails because the instance is in use, and the address borrowed for it must not stay
    // behind in its attributes.
    EXPECT_EQ(Board_getI2CHandle(BOARD_SOC_DOMAIN_MCU, 1), nullptr);
    I2C_HwAttrs after;
    ASSERT_EQ(I2C_socGetInitCfg(1, &after), 0);
    EXPECT_EQ(after.baseAddr, own.baseAddr);
    I2C_close(mine);
}

// Sets the console up for valid and invalid instances, then reads the driver's attributes back to
// see what was stored.
TEST_F(BoardBus, TheConsoleUartIsPolledAtItsDomainsBaseAndUart4IsRoutedByTheExpander)
{
    Board_initParams_t saved{};
    ASSERT_EQ(Board_getInitParams(&saved), BOARD_STATUS_OK);
    // Main is this core's own domain, so instances there keep the driver's base address and 10 is
    // refused by the driver's settings calls. Instance 1 in the MCU domain is refused because its
    // entry in the base address table is 0.
    const struct {
        uint32_t inst, domain;
        Board_STATUS status;
    } cases[] = {
        {2, BOARD_SOC_DOMAIN_MAIN, BOARD_STATUS_OK},
        {1, BOARD_SOC_DOMAIN_MCU, BOARD_STATUS_BAD_ARGUMENT},
        {4, BOARD_SOC_DOMAIN_MAIN, BOARD_STATUS_OK},
        {10, BOARD_SOC_DOMAIN_MAIN, BOARD_STATUS_BAD_ARGUMENT},
    };
    for (const auto& c : cases) {
        const Board_initParams_t p = {.uartInst = c.inst, .uartSocDomain = c.domain, .pscMode = 1};
        ASSERT_EQ(Board_setInitParams(&p), BOARD_STATUS_OK);
        EXPECT_EQ(Board_uartStdioInit(), c.status) << c.inst;
        UART_HwAttrs cfg{};
        // A refused case stored nothing to compare, so only its status counts.
        if (c.status != BOARD_STATUS_OK || UART_socGetInitCfg(c.inst, &cfg) != 0)
            continue;
        EXPECT_EQ(cfg.baseAddr, OKU_SOC_uartMainBase(c.inst)) << c.inst;   // this core's own
        EXPECT_EQ(cfg.frequency, OKU_SOC_UART_MAIN_CLOCK_HZ) << c.inst;
        EXPECT_EQ(cfg.enableInterrupt, 0u) << c.inst;
    }
    vsoc::IoExpander& e = buses().expander22;
    EXPECT_FALSE(e.pinLevel(1, 1));
    EXPECT_TRUE(e.pinLevel(1, 2));
    // 0xF9 is 1111 1001 in binary: bits 1 and 2 are clear, which makes the two routing pins
    // outputs and leaves the other six as inputs.
    EXPECT_EQ(e.config(1), 0xF9);
    ASSERT_EQ(Board_setInitParams(&saved), BOARD_STATUS_OK);
}

// The console of an earlier test closed, so the next set-up opens its own.
void closeConsole()
{
    // Each part is checked on its own and cleared afterwards, so a second call, or one with no
    // console open, does nothing.
    if (uart_stdio.uart_handle != nullptr)
        UART_close(uart_stdio.uart_handle);
    if (uart_stdio.sem != nullptr)
        (void)SemaphoreP_delete(uart_stdio.sem);
    uart_stdio = {nullptr, nullptr};
}

// A console UART in the wake-up or MCU domain: the text goes out through that domain's UART,
// at that domain's clock, and none of it through the main-domain UART of the same number.
TEST_F(BoardBus, AConsoleInAnotherDomainPrintsThroughThatDomainsUartNotTheMainOneOfItsNumber)
{
    const struct {
        uint32_t domain, base;
    } cases[] = {{BOARD_SOC_DOMAIN_MCU, OKU_SOC_UART_MCU_BASE}, {BOARD_SOC_DOMAIN_WKUP, OKU_SOC_UART_WKUP_BASE}};
    for (const auto& c : cases) {
        // This model exists for one pass of the loop only, so the console using it is closed
        // before the pass ends.
        vsoc::Uart other;
        other.attach(vsoc::Soc::get().bus, c.base, vsoc::Soc::get().sched, vsoc::probe::vim(),
                     OKU_SOC_UART_MCU_INT_NUM);
        vsoc::Uart& main0 = vsoc::probe::uarts()[0];
        Board_initParams_t saved{};
        ASSERT_EQ(Board_getInitParams(&saved), BOARD_STATUS_OK);
        UART_HwAttrs saved0{};
        // The console set-up will overwrite instance 0's base address and clock, and these saved
        // attributes are what undoes that.
        ASSERT_EQ(UART_socGetInitCfg(0, &saved0), 0);
        closeConsole();
        (void)main0.takeTransmitted();

        const Board_initParams_t p = {.uartInst = 0, .uartSocDomain = c.domain, .pscMode = 1};
        ASSERT_EQ(Board_setInitParams(&p), BOARD_STATUS_OK);
        ASSERT_EQ(Board_uartStdioInit(), BOARD_STATUS_OK);
        UART_printf("from another domain\n");
        // Waits for the transmitter to empty, but for at most 100 status reads, so a stuck one
        // fails the text comparison instead of hanging the test.
        for (int i = 0; i < 100 && other.transmitLevel() > 0; ++i)
            (void)UARTReadStatus(c.base);
        EXPECT_EQ(other.takeTransmitted(), "from another domain\r\r\n") << c.domain;
        // With 16 samples a bit, 96000000 / (16 * 115200) is 52.08, which gives the divisor 52.
        EXPECT_EQ(other.divisor(), 52u) << c.domain;   // 115200 baud from the domain's 96 MHz
        // Output left from earlier tests was taken away before the set-up, so anything found here
        // would have come from this print.
        EXPECT_EQ(main0.takeTransmitted(), "") << c.domain;

        closeConsole();
        ASSERT_EQ(UART_socSetInitCfg(0, &saved0), 0);
        ASSERT_EQ(Board_setInitParams(&saved), BOARD_STATUS_OK);
    }
}

// Unlocks, unlocks again, then locks, checking each listed partition in the model rather than
// trusting the returned status alone.
TEST_F(BoardBus, PartitionsUnlockAndLockAgainAndAnUnlockedOneIsLeftAlone)
{
    vsoc::ControlModule& cm = vsoc::probe::controlModule();
    cm.resetProfile();
    using D = vsoc::ControlModule::Domain;
    const struct {
        D domain;
        unsigned partition;
    } used[] = {{D::Main, 0}, {D::Main, 5}, {D::Main, 7}, {D::Wakeup, 3}, {D::Wakeup, 6}, {D::Mcu, 0}, {D::Mcu, 3}};
    EXPECT_EQ(Board_unlockMMR(), BOARD_STATUS_OK);
    for (const auto& p : used)
        EXPECT_TRUE(cm.unlocked(p.domain, p.partition)) << p.domain << p.partition;
    EXPECT_FALSE(cm.unlocked(D::Main, 4));   // not one the board uses
    EXPECT_EQ(Board_ctrlMMR(0), BOARD_STATUS_OK);   // already open: nothing to do
    // The argument 1 locks and 0 unlocks.
    EXPECT_EQ(Board_ctrlMMR(1), BOARD_STATUS_OK);
    for (const auto& p : used)
        EXPECT_FALSE(cm.unlocked(p.domain, p.partition)) << p.domain << p.partition;
    // Puts the model's locks back to their reset state for the tests that follow.
    cm.resetProfile();
}

TEST_F(BoardBus, AKeyPairWhoseLockDoesNotMoveIsAHardwareFailure)
{
    // Plain space of the main control module, where no lock answers.
    const uint32_t kick0 = OKU_SOC_CTRL_MMR_MAIN_BASE + 0x20, kick1 = OKU_SOC_CTRL_MMR_MAIN_BASE + 0x24;
    // Unlocking is reported as failed because the lock state never changes, while locking the same
    // pair is accepted.
    EXPECT_EQ(MMR_config(kick0, kick1, 0), BOARD_STATUS_HW_FAILED);
    EXPECT_EQ(MMR_config(kick0, kick1, 1), BOARD_STATUS_OK);
}

}  // namespace
