// The application's console and log prints, its assertion and the device data, on a booted
// kernel with the console open on a UART whose line stays inside the test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <unistd.h>

#include "apps/app_vornet_server/AnvlAppAssert.h"
#include "apps/app_vornet_server/AnvlAppDeviceData.h"
#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "drv/uart/UART_stdio.h"
#include "drv/uart/test/UartFixture.h"
#include "osal/HwiP.h"
#include "korvo/knl/Task.h"
#include "korvo/rts/Clib.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"
#include "korvo/testing/TraceCapture.h"

namespace {

using korvo_testing::TraceCapture;

constexpr unsigned kHungSeconds = 20;

korvo_testing::BeforeKernelStart openConsole([] { (void)UART_stdioInit(uart_test::kInstance); });

// What reached the console since the last call, line ends as the program wrote them.
std::string console()
{
    std::string out;
    for (char c : uart_test::line())
        if (c != '\r')
            out += c;
    return out;
}

class AnvlAppEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(uart_stdio.uart_handle, nullptr);
        (void)console();
    }
};

TEST_F(AnvlAppEntry, TheResetHookLeftTheLinefillOptimisationDisabled)
{
    EXPECT_NE(vsoc_sysreg_read(VSOC_ACTLR) & (1u << 13), 0u);
}

TEST_F(AnvlAppEntry, PrintFormatsWithTheCLibraryAndCutsTo199Characters)
{
    const std::string long250(250, 'y');
    const struct {
        std::string what, expected;
        void (*print)();
    } cases[] = {
        {"conversions", "port  7: 0x1ffffff -5 ab\n",
         [] { AnvlAppUtils_print("port %2u: 0x%x %d %s\n", 7u, 0x1ffffffu, -5, "ab"); }},
        {"format characters in an argument are text", "%s %d %n",
         [] { AnvlAppUtils_print("%s", "%s %d %n"); }},
        {"250 characters", long250.substr(0, AnvlAppUtils_printMaxChars),
         [] { AnvlAppUtils_print("%s", std::string(250, 'y').c_str()); }},
        {"a zero character ends the text", "ab", [] { AnvlAppUtils_print("ab%ccd\n", 0); }},
        {"the driver's text hook", "50% of %d\n", [] { AnvlAppUtils_printText("50% of %d\n"); }},
    };
    for (const auto& c : cases) {
        c.print();
        EXPECT_EQ(console(), c.expected) << c.what;
    }
}

TEST_F(AnvlAppEntry, LogPutsTheSameTextInTheTraceRingAndOnTheConsole)
{
    TraceCapture trace;
    appLogPrintf("ep %d ready\n", 26);
    EXPECT_EQ(trace.text(), "ep 26 ready\n");
    EXPECT_EQ(console(), "ep 26 ready\n");
}

TEST_F(AnvlAppEntry, AnAssertionThatHoldsPrintsNothing)
{
    AnvlAppUtils_assert(1 + 1 == 2);
    EXPECT_EQ(console(), "");
}

TEST_F(AnvlAppEntry, AFailedAssertionWithItsFlagClearedPrintsOneLineAndGoesOn)
{
    gAnvlAssertWaitInLoop = 0;
    const int line = __LINE__ + 1;
    AnvlAppUtils_assert(2 < 1);
    gAnvlAssertWaitInLoop = 1;
    EXPECT_EQ(console(), "Assertion @ Line: " + std::to_string(line) + " in AnvlAppEntryTest.cpp: 2 < 1 : failed !!!\n");
}

// A failed assertion holds its task at its own priority: a task above it still runs (and here
// clears the flag), a task below it runs only once the asserting task has gone on.
struct SpinRun {
    bool asserted = false, lowRanWhileHeld = false, lowRan = false;
} gSpin;

TEST_F(AnvlAppEntry, AFailedAssertionHoldsItsTaskUntilTheFlagIsCleared)
{
    gSpin = {};
    // Created above the runner, so each runs at once: the two bystanders block first.
    korvo_testing::start_task(5, [](qel_UArg, qel_UArg) {
        zel_korvo_knl_Task_sleep__E(20);
        EXPECT_FALSE(gSpin.asserted);
        EXPECT_FALSE(gSpin.lowRan);
        gAnvlAssertWaitInLoop = 0;
    });
    korvo_testing::start_task(3, [](qel_UArg, qel_UArg) {
        zel_korvo_knl_Task_sleep__E(1);
        gSpin.lowRanWhileHeld = !gSpin.asserted;
        gSpin.lowRan = true;
    });
    korvo_testing::start_task(4, [](qel_UArg, qel_UArg) {
        AnvlAppUtils_assert(false);
        gSpin.asserted = true;
    });
    gAnvlAssertWaitInLoop = 1;
    EXPECT_TRUE(gSpin.asserted);
    EXPECT_TRUE(gSpin.lowRan);
    EXPECT_FALSE(gSpin.lowRanWhileHeld);
    EXPECT_NE(console().find(": false : failed !!!\n"), std::string::npos);
}

// With IRQs masked, as in main before the kernel starts, nothing could end the wait: the
// firmware ends through the runtime's abort with the assertion's line. The line goes to the
// trace ring here (a task's console print would wait for the UART's interrupt); the alarm only
// turns a wait that never ends into a failed test instead of a hung one.
TEST_F(AnvlAppEntry, AFailedAssertionWithInterruptsMaskedEndsTheFirmware)
{
    EXPECT_EXIT(
        {
            alarm(kHungSeconds);
            uart_stdio.uart_handle = nullptr;
            (void)HwiP_disable();
            AnvlAppUtils_assert(2 < 1);
        },
        testing::ExitedWithCode(zel_korvo_rts_ABORT_STATUS),
        "Assertion @ Line: [0-9]+ in AnvlAppEntryTest.cpp: 2 < 1 : failed !!!");
}

TEST_F(AnvlAppEntry, DeviceDataIsTheSame41BytesForEveryAskingCore)
{
    uint8_t expected[41] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::memcpy(expected + 12, gAnvlAppBuildDate + 7, 4);
    std::memcpy(expected + 16, gAnvlAppBuildDate, 3);
    std::memcpy(expected + 19, gAnvlAppBuildDate + 4, 2);
    const uint8_t tail[] = {0xff, 0xff, 0xff, 0x01, 1, 0, 0, 0, 2, 0, 0, 0};   // permissions, UART
    std::memcpy(expected + 29, tail, sizeof tail);
    for (uint32_t host : {0u, 3u, 4u, 0xFFFFFFFFu}) {
        uint8_t record[sizeof(rpmsg_kdrv_ethswitch_device_data)];
        std::memset(record, 0xEE, sizeof record);
        AnvlApp_getMaeloDeviceData(host, reinterpret_cast<rpmsg_kdrv_ethswitch_device_data*>(record));
        EXPECT_EQ(std::memcmp(record, expected, sizeof expected), 0) << host;
    }
}

TEST_F(AnvlAppEntry, DeviceDataPrintStopsTheCommitLineAtTheEmptyIdentifier)
{
    app_ethrdev_srv_print_maelo_device_data(0);
    const std::string date = std::string(gAnvlAppBuildDate + 7, 4) + "/" + std::string(gAnvlAppBuildDate, 3) + "/" +
                             std::string(gAnvlAppBuildDate + 4, 2);
    EXPECT_EQ(console(), "MAELO Version: 0. 1. 1\n"
                         "MAELO Build Date (YYYY/MMM/DD):" + date + "\n"
                         "MAELO Commit SHA:"
                         "MAELO PermissionFlag:0x1ffffff, UART Connected:true,UART Id:2");
}

}  // namespace
