// The application's SoC set-up on a booted kernel against the device-management controller
// and control-module models: power and clock requests only where something changes, the
// switch's clocks and port-clock bits, and the partition locks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/src/BoardInit.h"
#include "drv/pavclient/src/PavclientMsg.h"
#include "drv/pavclient/src/PavclientPmMsg.h"
#include "korvo/testing/KernelTest.h"
#include "oku/src/OkuSocMap.h"
#include "utils/board/AnvlAppSoc.h"
#include "utils/board/test/BoardUtilsTesting.h"
#include "vsoc/probe/Control.h"

namespace {

using board_utils_test::heldInAssertion;
using board_utils_test::PrintCapture;
vsoc::DeviceManager& dm() { return vsoc::probe::deviceManager(); }
vsoc::ControlModule& mmr() { return vsoc::probe::controlModule(); }

// The device-management client is opened by the board's init, before the kernel runs.
korvo_testing::BeforeKernelStart openClient([] { (void)Board_init(0); });

std::vector<uint16_t> requestTypes()
{
    std::vector<uint16_t> types;
    for (const auto& r : dm().log())
        types.push_back(r.type);
    return types;
}

class AnvlAppSoc : public ::testing::Test {
protected:
    void SetUp() override
    {
        vsoc::addSocClocks(dm());
        dm().clearFaults();
        mmr().resetProfile();
        dm().clearLog();
    }
    void TearDown() override { SetUp(); }
};

TEST_F(AnvlAppSoc, ADeviceAlreadyInItsStateGetsNoStateOrResetRequest)
{
    constexpr uint32_t kDevice = 293;
    AnvlAppUtils_setDeviceState(kDevice, ANVLAPPUTILS_DEVICE_OFF, 0);   // whatever an earlier test left
    dm().clearLog();
    AnvlAppUtils_setDeviceState(kDevice, ANVLAPPUTILS_DEVICE_ON, 0x400);
    EXPECT_EQ(requestTypes(),
              (std::vector<uint16_t>{ZELPAV_MSG_GET_DEVICE, ZELPAV_MSG_SET_DEVICE, ZELPAV_MSG_SET_DEVICE_RESETS}));
    EXPECT_EQ(dm().log()[1].flags, 0x602u);   // the set's own flags with the caller's
    EXPECT_EQ(dm().device(kDevice).programmedState, ANVLAPPUTILS_DEVICE_ON);
    dm().clearLog();
    AnvlAppUtils_setDeviceState(kDevice, ANVLAPPUTILS_DEVICE_ON, 0x400);
    EXPECT_EQ(requestTypes(), (std::vector<uint16_t>{ZELPAV_MSG_GET_DEVICE}));
    // Retention is requested without a reset release.
    dm().clearLog();
    AnvlAppUtils_setDeviceState(kDevice, ANVLAPPUTILS_DEVICE_RETENTION, 0);
    EXPECT_EQ(requestTypes(), (std::vector<uint16_t>{ZELPAV_MSG_GET_DEVICE, ZELPAV_MSG_SET_DEVICE}));
    EXPECT_EQ(dm().log()[1].flags, 0x202u);
}

TEST_F(AnvlAppSoc, ARefusedPowerRequestStopsTheFirmwareThroughTheAbortPath)
{
    const struct {
        uint16_t refused;
        uint32_t state;
    } cases[] = {{ZELPAV_MSG_SET_DEVICE, ANVLAPPUTILS_DEVICE_RETENTION}, {ZELPAV_MSG_SET_DEVICE_RESETS, ANVLAPPUTILS_DEVICE_ON}};
    for (const auto& c : cases) {
        AnvlAppUtils_setDeviceState(297, ANVLAPPUTILS_DEVICE_OFF, 0);   // so that the request is made
        dm().setFault(c.refused, {.kind = vsoc::DeviceManager::Fault::Kind::NoAck});
        EXPECT_EXIT(AnvlAppUtils_setDeviceState(297, c.state, 0), testing::ExitedWithCode(134), "AnvlAppSoc.cpp")
            << c.refused;
        dm().clearFaults();
    }
}

TEST_F(AnvlAppSoc, AStateThatCannotBeReadIsLeftAlone)
{
    dm().setFault(ZELPAV_MSG_GET_DEVICE, {.kind = vsoc::DeviceManager::Fault::Kind::NoAck});
    AnvlAppUtils_setDeviceState(47, ANVLAPPUTILS_DEVICE_RETENTION, 0);
    EXPECT_EQ(requestTypes(), (std::vector<uint16_t>{ZELPAV_MSG_GET_DEVICE}));
}

TEST_F(AnvlAppSoc, AClockAlreadyAtItsRateGetsNoSetRequest)
{
    AnvlAppUtils_clkRateSet(292, 11, 100000000);
    EXPECT_EQ(dm().clock(292, 11)->freqHz, 100000000u);
    dm().clearLog();
    AnvlAppUtils_clkRateSet(292, 11, 100000000);
    EXPECT_EQ(requestTypes(), (std::vector<uint16_t>{ZELPAV_MSG_GET_FREQ}));
}

TEST_F(AnvlAppSoc, AClockWhoseRateCannotBeReadIsLeftAloneWithoutAMessage)
{
    PrintCapture out;
    AnvlAppUtils_clkRateSet(292, 77, 100000000);   // a clock the controller does not have
    EXPECT_EQ(requestTypes(), (std::vector<uint16_t>{ZELPAV_MSG_GET_FREQ}));
    EXPECT_EQ(out.text(), "");
}

TEST_F(AnvlAppSoc, ARefusedRateIsReportedAndAsserted)
{
    PrintCapture out;
    EXPECT_TRUE(heldInAssertion([] { AnvlAppUtils_clkRateSet(OKU_SOC_DEVID_ANVL_9G, 89, 123456); }));
    const std::string text = out.text();
    EXPECT_NE(text.find("PMLIBClkRateSet failed for clock Id = 89\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Assertion @ Line: "), std::string::npos) << text;
}

TEST_F(AnvlAppSoc, SwitchClocksPowerAndPortClockBitsOfEachSwitchType)
{
    const struct {
        Anvl_Type type;
        uint32_t device, flags;
        std::vector<std::pair<uint32_t, uint64_t>> rates;
        uint32_t clkCtrl, bits;
        vsoc::ControlModule::Domain domain;
        const char* message;
    } cases[] = {
        {ANVL_9G, OKU_SOC_DEVID_ANVL_9G, 0x602, {{89, 320000000}, {42, 250000000}, {49, 50000000}, {63, 5000000}},
         OKU_SOC_CTRL_ANVL9G_PORT_CLK_CTRL, 0xF, vsoc::ControlModule::Main, "Enabling clocks for ANVL_9G!\n"},
        {ANVL_2G, OKU_SOC_DEVID_ANVL_2G, 0x202, {{22, 333333333}, {1, 250000000}, {21, 50000000}, {23, 5000000}},
         OKU_SOC_CTRL_ANVL2G_PORT_CLK_CTRL, 0xF00, vsoc::ControlModule::Mcu, "Enabling clocks for ANVL_2G!\n"},
    };
    for (const auto& c : cases) {
        SetUp();
        mmr().poke(c.clkCtrl, 0x30000);   // bits of others, kept by the read-modify-write
        // The board's own unlock leaves the register's partition open, as on the chip.
        ASSERT_EQ(Board_unlockMMR(), BOARD_STATUS_OK);
        PrintCapture out;
        AnvlAppUtils_enableClocks(c.type);
        EXPECT_EQ(out.text(), c.message);
        for (const auto& [clk, hz] : c.rates)
            EXPECT_EQ(dm().clock(c.device, clk)->freqHz, hz) << c.device << "/" << clk;
        EXPECT_EQ(dm().device(c.device).programmedState, ANVLAPPUTILS_DEVICE_ON);
        for (const auto& r : dm().log())
            if (r.type == ZELPAV_MSG_SET_DEVICE)
                EXPECT_EQ(r.flags, c.flags) << c.device;
        EXPECT_EQ(mmr().peek(c.clkCtrl), 0x30000u | c.bits) << c.message;
        EXPECT_FALSE(mmr().unlocked(c.domain, 1)) << c.message;   // locked again after the write
    }
}

TEST_F(AnvlAppSoc, AnotherSwitchTypeIsAnAssertionBeforeAnyRequest)
{
    PrintCapture out;
    EXPECT_TRUE(heldInAssertion([] { AnvlAppUtils_enableClocks(static_cast<Anvl_Type>(2)); }));
    EXPECT_EQ(out.text().find("Assertion @ Line: "), 0u);
    EXPECT_TRUE(dm().log().empty());
}

TEST_F(AnvlAppSoc, PartitionsLockAndUnlockByTheirKickRegisters)
{
    const struct {
        void (*ctrl)(uint32_t, uint32_t);
        vsoc::ControlModule::Domain domain;
        uint32_t partition;
    } cases[] = {
        {AnvlAppUtils_mainMmrCtrl, vsoc::ControlModule::Main, 0},
        {AnvlAppUtils_mainMmrCtrl, vsoc::ControlModule::Main, 7},
        {AnvlAppUtils_mcuMmrCtrl, vsoc::ControlModule::Mcu, 1},
        {AnvlAppUtils_mcuMmrCtrl, vsoc::ControlModule::Mcu, 4},
    };
    for (const auto& c : cases) {
        c.ctrl(c.partition, ANVLAPPUTILS_UNLOCK_MMR);
        EXPECT_TRUE(mmr().unlocked(c.domain, c.partition)) << c.partition;
        c.ctrl(c.partition, ANVLAPPUTILS_UNLOCK_MMR);   // already unlocked: nothing written
        EXPECT_TRUE(mmr().unlocked(c.domain, c.partition)) << c.partition;
        c.ctrl(c.partition, 7);   // anything but the unlock value locks
        EXPECT_FALSE(mmr().unlocked(c.domain, c.partition)) << c.partition;
    }
}

TEST_F(AnvlAppSoc, APartitionOutOfRangeOrAStuckLockIsAnAssertion)
{
    const struct {
        const char* what;
        void (*step)();
    } cases[] = {
        {"main partition 8", [] { AnvlAppUtils_mainMmrCtrl(8, ANVLAPPUTILS_UNLOCK_MMR); }},
        {"MCU partition 5", [] { AnvlAppUtils_mcuMmrCtrl(5, ANVLAPPUTILS_LOCK_MMR); }},
        {"a lock that stays locked",
         [] {
             mmr().setLockStuck(vsoc::ControlModule::Main, 1, true);
             AnvlAppUtils_mainMmrCtrl(1, ANVLAPPUTILS_UNLOCK_MMR);
         }},
        {"a lock that stays unlocked",
         [] {
             AnvlAppUtils_mcuMmrCtrl(1, ANVLAPPUTILS_UNLOCK_MMR);
             mmr().setLockStuck(vsoc::ControlModule::Mcu, 1, true);
             AnvlAppUtils_mcuMmrCtrl(1, ANVLAPPUTILS_LOCK_MMR);
         }},
    };
    for (const auto& c : cases) {
        SetUp();
        PrintCapture out;
        EXPECT_TRUE(heldInAssertion(c.step)) << c.what;
        const std::string text = out.text();
        EXPECT_NE(text.find("AnvlAppSoc.cpp"), std::string::npos) << c.what << ": " << text;
    }
}

TEST_F(AnvlAppSoc, TheCoreIdIsThree) { EXPECT_EQ(AnvlAppSoc_getCoreId(), 3u); }

}  // namespace
