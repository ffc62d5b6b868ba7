// The I2C driver in polling mode on a booted kernel, against the controller's model and the
// IO expanders on main-domain bus 0: what each transfer puts on the bus, how errors end it,
// the bounded waits, bus recovery, the probe and the frequency command.
#include <gtest/gtest.h>

#include <vector>

#include "drv/i2c/test/I2cFixture.h"
#include "korvo/knl/Task.h"
#include "oku/src/ip/i2c/OkuI2c.h"
#include "vsoc/Bus.h"

namespace {

using namespace i2c_testing;

constexpr uint32_t kExpander = 0x20, kAbsent = 0x33;

class I2cPolling : public ::testing::Test {
protected:
    void SetUp() override
    {
        buses().powerOn();
        handle = openInstance(0, false);
        ASSERT_NE(handle, nullptr);
        bus().clearTrace();
    }
    void TearDown() override { I2C_close(handle); }
    static vsoc::I2cController& bus() { return buses().main(0); }

    I2C_Handle handle = nullptr;
};

TEST_F(I2cPolling, WriteThenReadPutsAStopBetweenThePhases)
{
    const uint8_t reg = 0x06;
    uint8_t value = 0;
    I2C_Transaction t = transaction(kExpander, &reg, 1, &value, 1);
    EXPECT_EQ(I2C_transfer(handle, &t), I2C_TRANSFER_SUCCESS);
    EXPECT_EQ(traceText(bus()), "S40 W06 P S41 Rff P");
    EXPECT_EQ(value, 0xFF);   // the configuration register at power-on
    EXPECT_EQ(t.writeCount, 1u);   // polling leaves the counts alone
    EXPECT_EQ(t.readCount, 1u);
}

TEST_F(I2cPolling, EachFailureEndsTheTransferWithItsResultAndTheBusStopped)
{
    const struct {
        const char* what;
        vsoc::I2cController::Faults faults;
        uint32_t slave;
        int16_t result;
        const char* trace;
    } cases[] = {
        {"absent device", {}, kAbsent, I2C_TRANSFER_NO_ACK, "S66 N P"},
        {"arbitration lost", {.loseNextArbitration = true}, kExpander, I2C_TRANSFER_ARB_LOST, ""},
        {"controller stalls", {.stepsStall = true}, kExpander, I2C_TRANSFER_TIMEOUT, "S40"},
    };
    for (const auto& c : cases) {
        bus().setFaults(c.faults);
        bus().clearTrace();
        const uint8_t bytes[2] = {0x02, 0x5A};
        I2C_Transaction t = transaction(c.slave, bytes, 2, nullptr, 0);
        t.timeout = 1000;
        EXPECT_EQ(I2C_transfer(handle, &t), c.result) << c.what;
        EXPECT_EQ(traceText(bus()), c.trace) << c.what;
        bus().resetFaults();
        EXPECT_EQ(I2CMasterBusBusy(vsoc::BoardBuses::kMainBase), c.faults.stepsStall ? 1u : 0u) << c.what;
        bus().powerOn();
        I2C_close(handle);
        handle = openInstance(0, false);
    }
}

// The default transaction's budget is 0xFFFFFFFF polls per wait, minutes of virtual time; the
// waits after the last byte and around the stop give up at the bound between bytes instead.
TEST_F(I2cPolling, ADefaultTransactionOnAHeldBusGivesUpWithinTheBoundBetweenBytes)
{
    bus().setFaults({.busHeldByOther = true});
    const uint8_t reg = 0x06;
    uint8_t value = 0;
    I2C_Transaction t = transaction(kExpander, &reg, 1, &value, 1);
    ASSERT_EQ(t.timeout, I2C_WAIT_FOREVER);
    const vsoc::Nanos start = vsoc::Soc::get().sched.now();
    EXPECT_NE(I2C_transfer(handle, &t), I2C_TRANSFER_SUCCESS);
    EXPECT_LT(vsoc::Soc::get().sched.now() - start, vsoc::Nanos{1000000000});
    bus().resetFaults();
}

TEST_F(I2cPolling, NothingToMoveAndSlaveTransactionsTouchNothing)
{
    I2C_Transaction empty = transaction(kExpander, nullptr, 0, nullptr, 0);
    EXPECT_EQ(I2C_transfer(handle, &empty), I2C_TRANSFER_FAILED);
    EXPECT_EQ(I2C_transfer(handle, nullptr), I2C_TRANSFER_FAILED);
    EXPECT_EQ(I2C_transfer(nullptr, &empty), I2C_TRANSFER_FAILED);
    uint8_t rx[2];
    I2C_Transaction slave = transaction(kExpander, nullptr, 0, rx, sizeof rx);
    slave.masterMode = 0;
    EXPECT_EQ(I2C_transfer(handle, &slave), I2C_TRANSFER_SUCCESS);
    EXPECT_EQ(traceText(bus()), "");
}

TEST_F(I2cPolling, OpenAndTheFrequencyCommandProgramTheDividersOfTheirRate)
{
    I2C_close(handle);
    const struct {
        I2C_BitRate rate;
        uint32_t psc, scll, sclh;
    } atOpen[] = {
        {I2C_100kHz, 19, 17, 19},
        {I2C_400kHz, 7, 8, 10},
        {I2C_1P0Mhz, 0, 0x2900, 0x2B00},
        {I2C_3P4Mhz, 0, 0x0800, 0x0900},
    };
    for (const auto& c : atOpen) {
        I2C_Params p;
        I2C_Params_init(&p);
        p.bitRate = c.rate;
        handle = openInstance(0, false, &p);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(bus().psc(), c.psc) << int(c.rate);
        EXPECT_EQ(bus().scll(), c.scll) << int(c.rate);
        EXPECT_EQ(bus().sclh(), c.sclh) << int(c.rate);
        I2C_close(handle);
    }
    handle = openInstance(0, false);
    // The command knows 400 kHz; any other code is 100 kHz.
    const struct {
        uint32_t code, psc;
    } byCommand[] = {{I2C_400kHz, 7}, {I2C_1P0Mhz, 19}, {I2C_3P4Mhz, 19}};
    for (const auto& c : byCommand) {
        uint32_t code = c.code;
        EXPECT_EQ(I2C_control(handle, I2C_CMD_SET_BUS_FREQUENCY, &code), I2C_CONTROL_OK);
        EXPECT_EQ(bus().psc(), c.psc) << c.code;
    }
}

TEST_F(I2cPolling, RecoveryClocksAStuckBusNineTimes)
{
    const struct {
        const char* what;
        vsoc::I2cController::Faults faults;
        unsigned pulses;
        int32_t result;
    } cases[] = {
        {"free bus", {}, 0, 0},
        {"SDA released after three clocks", {.sdaStuck = true, .sdaReleaseClocks = 3}, 9, 0},
        {"SDA never released: controller reset", {.sdaStuck = true}, 9, 0},
        {"SDA never released, reset never done", {.sdaStuck = true, .resetNeverDone = true}, 9, -1},
        {"SCL held: controller reset", {.sclStuck = true}, 0, 0},
    };
    for (const auto& c : cases) {
        buses().powerOn();
        bus().setFaults(c.faults);
        uint32_t delay = 10;
        EXPECT_EQ(I2C_control(handle, I2C_CMD_RECOVER_BUS, &delay), c.result) << c.what;
        EXPECT_EQ(bus().sclPulses(), c.pulses) << c.what;
    }
}

TEST_F(I2cPolling, ProbeAnswersWhetherADeviceAcknowledges)
{
    const struct {
        uint32_t slave;
        bool busHeld;
        int32_t result;
    } cases[] = {{kExpander, false, I2C_CONTROL_OK}, {kAbsent, false, I2C_CONTROL_FAILED}, {kExpander, true, I2C_CONTROL_FAILED}};
    for (const auto& c : cases) {
        bus().setFaults({.busHeldByOther = c.busHeld});
        uint32_t slave = c.slave;
        EXPECT_EQ(I2C_control(handle, I2C_CMD_PROBE, &slave), c.result) << c.slave << c.busHeld;
        bus().resetFaults();
        EXPECT_EQ(I2CMasterBusBusy(vsoc::BoardBuses::kMainBase), 0u);
    }
    uint32_t any = 0;
    EXPECT_EQ(I2C_control(handle, 3, &any), I2C_CONTROL_UNDEFINED_COMMAND);
}

TEST_F(I2cPolling, InstancesOpenOnceAndTheTableStopsAtSeven)
{
    EXPECT_EQ(I2C_open(0, nullptr), nullptr);
    EXPECT_EQ(I2C_open(7, nullptr), nullptr);
    I2C_HwAttrs cfg;
    EXPECT_EQ(I2C_socGetInitCfg(7, &cfg), -1);
    EXPECT_EQ(I2C_socSetInitCfg(7, &cfg), -1);
    ASSERT_EQ(I2C_socGetInitCfg(6, &cfg), 0);
    EXPECT_EQ(cfg.baseAddr, 0x02060000u);   // cluster 1: the main-domain controllers
    EXPECT_EQ(cfg.intNum, 187u);
    EXPECT_EQ(cfg.ownSlaveAddr[0], 0x76u);
    EXPECT_EQ(I2C_count, 7);
}

// On a held bus only the two waits around the stop run out, so a transfer's bus accesses
// (each VSOC_BUS_ACCESS_COST of virtual time) follow its budget: a budget below the bound
// between bytes is spent on each wait, any larger one (the default among them) is capped there.
TEST_F(I2cPolling, TheWaitsAroundTheStopSpendTheBudgetUpToTheBoundBetweenBytes)
{
    constexpr uint32_t kBound = 100000;
    const uint32_t budgets[] = {1000, 50000, kBound - 1, kBound, kBound + 1, I2C_WAIT_FOREVER};
    std::vector<uint64_t> accesses;
    for (uint32_t b : budgets) {
        bus().setFaults({.busHeldByOther = true});
        const uint8_t reg = 0x06;
        uint8_t value = 0;
        I2C_Transaction t = transaction(kExpander, &reg, 1, &value, 1);
        t.timeout = b;
        zel_korvo_knl_Task_sleep__E(1);   // start on a tick, so each run meets the same ticks
        const vsoc::Nanos start = vsoc::Soc::get().sched.now();
        EXPECT_EQ(I2C_transfer(handle, &t), I2C_TRANSFER_TIMEOUT) << b;
        accesses.push_back((vsoc::Soc::get().sched.now() - start) / VSOC_BUS_ACCESS_COST);
        bus().resetFaults();
        bus().powerOn();
        I2C_close(handle);
        handle = openInstance(0, false);
    }
    for (size_t i = 0; i < accesses.size(); ++i) {
        if (budgets[i] < kBound) {
            EXPECT_GE(accesses[i], 2 * uint64_t{budgets[i]}) << budgets[i];
            EXPECT_LT(accesses[i], accesses[i + 1]) << budgets[i];
        } else {
            EXPECT_EQ(accesses[i], accesses[3]) << budgets[i];   // the bound's own
        }
    }
}

}  // namespace
