// The I2C driver's interrupt-driven paths on a booted kernel: blocking transfers woken by the
// controller's interrupt, callback-mode queues served from the handler, slave mode towards an
// external master, and the wake-up domain controller whose line the device-management
// controller routes to this core.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drv/i2c/test/I2cFixture.h"
#include "drv/pavclient/src/Pavclient.h"
#include "oku/src/ip/i2c/OkuI2cRegs.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/KernelTest.h"
#include "vsoc/probe/Control.h"

namespace {

using namespace i2c_testing;

// The traces show an address shifted left one bit with the read flag in bit 0, so 0x22 appears as
// S44 for a write and Sr45 for a read, and 0x33 as S66.
constexpr uint32_t kExpander = 0x22, kAbsent = 0x33, kOwnAddress = 0x70;

korvo_testing::BeforeKernelStart initInMain([] { (void)Pavclient_init(nullptr); });

// A snapshot taken inside the callback. The counts are copied because the transaction can change
// afterwards, while the pointer only serves to tell which transaction completed.
struct Completion {
    const I2C_Transaction* t;
    int16_t status;
    size_t writeCount, readCount;
};
// Filled by the callback and read by the test task without a lock, so tests look at it only after
// settle().
std::vector<Completion> completions;
// Has static storage because the driver goes on sending from it after the callback has returned.
uint8_t refill[2] = {0xC3, 0xC4};

// Saves the counts before touching the transaction, so a restart is logged with what the driver
// reported and not with the refill's size of 2.
void record(I2C_Handle, I2C_Transaction* t, int16_t status)
{
    completions.push_back({t, status, t->writeCount, t->readCount});
    if (status == I2C_TRANSFER_RESTART) {
        t->writeBuf = refill;   // the master asks again: more data
        t->writeCount = sizeof refill;
    }
}

I2C_Params callbackParams()
{
    I2C_Params p;
    I2C_Params_init(&p);
    p.transferMode = I2C_MODE_CALLBACK;
    p.transferCallbackFxn = record;
    return p;
}

// In callback mode I2C_transfer returns before the work is done. Sleeping blocks the test task for
// two ticks so that handlers and callbacks can run before the results are checked.
void settle()
{
    zel_korvo_knl_Task_sleep__E(2);
}

class I2cInterrupt : public ::testing::Test {
protected:
    void SetUp() override
    {
        buses().powerOn();
        completions.clear();
    }
    // Also runs after tests that closed the handle themselves. In the queue test this is the
    // second close, made once the queue has drained.
    void TearDown() override { I2C_close(handle); }
    static vsoc::I2cController& bus() { return buses().main(0); }
    // Instance 0 in callback mode, waiting as a slave with `t`.
    void startSlave(I2C_Transaction& t)
    {
        const I2C_Params p = callbackParams();
        handle = openInstance(0, true, &p);
        ASSERT_NE(handle, nullptr);
        t.masterMode = 0;
        // Success here only means that the slave transaction was accepted. Its outcome arrives
        // later through record(), so the caller's transaction and buffers must outlive the
        // exchange.
        EXPECT_EQ(I2C_transfer(handle, &t), I2C_TRANSFER_SUCCESS);
    }

    I2C_Handle handle = nullptr;
};

TEST_F(I2cInterrupt, WriteThenReadUsesARepeatedStartAndOneStop)
{
    handle = openInstance(0, true);
    ASSERT_NE(handle, nullptr);
    // Drops whatever opening the instance put in the trace, so the comparison below covers this
    // transfer alone.
    bus().clearTrace();
    const uint8_t reg = 0x0E;
    uint8_t value = 0;
    I2C_Transaction t = transaction(kExpander, &reg, 1, &value, 1);
    EXPECT_EQ(I2C_transfer(handle, &t), I2C_TRANSFER_SUCCESS);
    // Write address, register byte, repeated start with the read address, one data byte, stop. No
    // P stands between the phases, so the bus is not released before the read.
    EXPECT_EQ(traceText(bus()), "S44 W0e Sr45 Rff P");
    EXPECT_EQ(value, 0xFF);
    EXPECT_EQ(t.writeCount, 1u);
    EXPECT_EQ(t.readCount, 1u);
    EXPECT_FALSE(bus().lineAsserted());
}

TEST_F(I2cInterrupt, LongWritesRefillTheFifoFromTheHandler)
{
    handle = openInstance(0, true);
    // One pointer byte and 19 data bytes, hence the 19 register writes expected below. All data
    // bytes are equal, so the port check does not depend on which of them landed there last.
    std::vector<uint8_t> bytes(20, 0x5A);
    bytes[0] = 0x04;   // output register of port 0, then the pointer moves across the ports
    I2C_Transaction t = transaction(kExpander, bytes.data(), bytes.size(), nullptr, 0);
    EXPECT_EQ(I2C_transfer(handle, &t), I2C_TRANSFER_SUCCESS);
    EXPECT_EQ(buses().expander22.writes().size(), 19u);
    EXPECT_EQ(buses().expander22.output(2), 0x5A);
}

TEST_F(I2cInterrupt, ControllerErrorsCompleteTheTransferWithTheirResultAndBits)
{
    const struct {
        const char* what;
        vsoc::I2cController::Faults faults;
        uint32_t slave;
        int16_t result;
        uint32_t bits;
        const char* trace;
    } cases[] = {
        {"absent device", {}, kAbsent, I2C_TRANSFER_NO_ACK, I2C_INT_NO_ACK, "S66 N P"},
        {"arbitration lost", {.loseNextArbitration = true}, kExpander, I2C_TRANSFER_ARB_LOST, I2C_INT_ARBITRATION_LOST, ""},
    };
    // One open instance serves both cases, so the second also shows that the driver still works
    // after the first error.
    handle = openInstance(0, true);
    for (const auto& c : cases) {
        bus().setFaults(c.faults);
        bus().clearTrace();
        const uint8_t b = 0;
        I2C_Transaction t = transaction(c.slave, &b, 1, nullptr, 0);
        EXPECT_EQ(I2C_transfer(handle, &t), c.result) << c.what;
        EXPECT_EQ(traceText(bus()), c.trace) << c.what;
        // Reads the driver's own object, since the transfer's return value carries the result code
        // but not the raw interrupt bits.
        EXPECT_EQ(I2cObjects[0].intStatusErr, c.bits) << c.what;
        EXPECT_EQ(t.writeCount, 0u) << c.what;   // nothing was sent
        // Leaves time for a late interrupt to be handled before the line is tested.
        settle();
        EXPECT_FALSE(bus().lineAsserted()) << c.what;
    }
}

TEST_F(I2cInterrupt, ABlockingTransferThatTimesOutRecoversAndTheNextOneWorks)
{
    handle = openInstance(0, true);
    bus().setFaults({.stepsStall = true});
    const uint8_t reg = 0x0C;
    uint8_t value = 0;
    I2C_Transaction stalled = transaction(kExpander, &reg, 1, &value, 1);
    // With the controller stalled the transfer cannot finish, so this finite wait is what returns
    // control to the test.
    stalled.timeout = 5;   // ticks
    EXPECT_EQ(I2C_transfer(handle, &stalled), I2C_TRANSFER_TIMEOUT);
    // The driver must let go of the timed-out transaction, which is a local here, before another
    // one can start.
    EXPECT_EQ(I2cObjects[0].currentTransaction, nullptr);
    bus().resetFaults();
    I2C_Transaction next = transaction(kExpander, &reg, 1, &value, 1);
    EXPECT_EQ(I2C_transfer(handle, &next), I2C_TRANSFER_SUCCESS);
    EXPECT_EQ(value, 0xFF);
}

TEST_F(I2cInterrupt, QueuedCallbackTransactionsCompleteInOrderWithTheirOwnCounts)
{
    const I2C_Params p = callbackParams();
    handle = openInstance(0, true, &p);
    ASSERT_NE(handle, nullptr);
    const uint8_t regs[3] = {0x0C, 0x0D, 0x0E};
    uint8_t values[3] = {};
    // Three outcomes in one queue: a write with a read gives counts 1 and 1, a write alone 1 and
    // 0, and an absent device 0 and 0 with NO_ACK.
    I2C_Transaction t[3] = {
        transaction(kExpander, &regs[0], 1, &values[0], 1),
        transaction(kExpander, &regs[1], 1, nullptr, 0),
        transaction(kAbsent, &regs[2], 1, &values[2], 1),
    };
    // Even the transaction for the absent device returns success, because the return value only
    // reports queueing. The array must stay alive until the queue is empty.
    for (I2C_Transaction& each : t)
        EXPECT_EQ(I2C_transfer(handle, &each), I2C_TRANSFER_SUCCESS);
    // Queued work keeps the instance open.
    I2C_close(handle);
    EXPECT_EQ(I2cObjects[0].isOpen, 1);
    settle();
    // Stops the test on a wrong count, as the loop below indexes three entries.
    ASSERT_EQ(completions.size(), 3u);
    const struct {
        int16_t status;
        size_t writeCount, readCount;
    } expected[] = {{I2C_TRANSFER_SUCCESS, 1, 1}, {I2C_TRANSFER_SUCCESS, 1, 0}, {I2C_TRANSFER_NO_ACK, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(completions[i].t, &t[i]) << i;
        EXPECT_EQ(completions[i].status, expected[i].status) << i;
        EXPECT_EQ(completions[i].writeCount, expected[i].writeCount) << i;
        EXPECT_EQ(completions[i].readCount, expected[i].readCount) << i;
    }
    EXPECT_EQ(I2cObjects[0].headPtr, nullptr);
}

TEST_F(I2cInterrupt, SlaveReceiveOverflowDropsTheExtraByteAndCompletesWithZero)
{
    uint8_t rx[2] = {};
    I2C_Transaction t = transaction(0, nullptr, 0, rx, sizeof rx);
    startSlave(t);
    // Three bytes for a two-byte buffer: 0x11 and 0x22 are stored, 0x33 has no room, and the
    // transfer ends as failed with a read count of 2.
    bus().externalMaster(kOwnAddress, {{.reads = false, .bytes = {0x11, 0x22, 0x33}}});
    settle();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].status, I2C_TRANSFER_FAILED);
    EXPECT_EQ(rx[0], 0x11);
    EXPECT_EQ(rx[1], 0x22);
    EXPECT_EQ(completions[0].readCount, 2u);
}

TEST_F(I2cInterrupt, SlaveReceiveEndsWithTheMastersStop)
{
    uint8_t rx[4] = {};
    I2C_Transaction t = transaction(0, nullptr, 0, rx, sizeof rx);
    startSlave(t);
    // Only two of the four requested bytes arrive, so it must be the stop, not a full buffer, that
    // completes the transfer.
    bus().externalMaster(kOwnAddress, {{.reads = false, .bytes = {0x11, 0x22}}});
    settle();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].status, I2C_TRANSFER_SUCCESS);
    EXPECT_EQ(completions[0].readCount, 2u);   // the bytes that came
    EXPECT_TRUE(bus().externalMasterDone());
}

TEST_F(I2cInterrupt, SlaveTransmitThatRanOutReportsTheRestartAndGoesOnFromTheRefill)
{
    const uint8_t tx[2] = {0xA1, 0xA2};
    I2C_Transaction t = transaction(0, tx, sizeof tx, nullptr, 0);
    startSlave(t);
    // The first read uses up A1 and A2. The second finds nothing left, so record() gets the
    // restart status and supplies C3 and C4. That makes two completions, both for the same
    // transaction.
    bus().externalMaster(kOwnAddress, {{.reads = true, .bytes = {}, .count = 2}, {.reads = true, .bytes = {}, .count = 2}});
    settle();
    EXPECT_EQ(bus().readByExternalMaster(), (std::vector<uint8_t>{0xA1, 0xA2, 0xC3, 0xC4}));
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[0].status, I2C_TRANSFER_RESTART);
    EXPECT_EQ(completions[1].status, I2C_TRANSFER_SUCCESS);
}

TEST_F(I2cInterrupt, TheWakeupControllersLineIsRoutedWhileItIsOpen)
{
    I2C_init();
    I2C_HwAttrs cfg;
    ASSERT_EQ(I2C_socGetInitCfg(0, &cfg), 0);
    // Kept unchanged for two uses: the route must end at this interrupt number, and the
    // configuration is put back from it at the end.
    const I2C_HwAttrs own = cfg;
    cfg.baseAddr = vsoc::BoardBuses::kWakeupBase;
    cfg.enableIntr = 1;
    // Must come before the open, which is to pick up the changed base address.
    ASSERT_EQ(I2C_socSetInitCfg(0, &cfg), 0);
    handle = I2C_open(0, nullptr);
    ASSERT_NE(handle, nullptr);
    // A reference to the live table, so the same name shows the route gone after the close.
    const auto& routes = vsoc::probe::deviceManager().irqRoutes();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].srcId, vsoc::BoardBuses::kWakeupDeviceId);
    EXPECT_EQ(routes[0].dstId, vsoc::BoardBuses::kThisCoreId);
    EXPECT_EQ(routes[0].dstHostIrq, own.intNum);

    const uint8_t offset[2] = {0, 0};
    uint8_t magic[4] = {};
    I2C_Transaction t = transaction(0x50, offset, 2, magic, 4);
    EXPECT_EQ(I2C_transfer(handle, &t), I2C_TRANSFER_SUCCESS);
    EXPECT_EQ(magic[0], 0xAA);
    EXPECT_EQ(magic[3], 0xEE);

    I2C_close(handle);
    handle = nullptr;
    EXPECT_TRUE(routes.empty());
    // The configuration table outlasts the handle, so later tests would otherwise open instance 0
    // on the wake-up controller.
    ASSERT_EQ(I2C_socSetInitCfg(0, &own), 0);
}


// Another master holding the bus ends an interrupt-driven transfer at its start, with the
// default (endless) timeout: blocking and queued callback transfers report arbitration lost,
// and the next transfer after the bus is let go runs.
TEST_F(I2cInterrupt, AHeldBusEndsBlockingAndQueuedTransfersWithArbitrationLost)
{
    const uint8_t reg = 0x0C;
    uint8_t value = 0;
    handle = openInstance(0, true);
    bus().setFaults({.busHeldByOther = true});
    I2C_Transaction t = transaction(kExpander, &reg, 1, &value, 1);
    // Proves that the wait is endless, so the return below cannot come from a timeout.
    ASSERT_EQ(t.timeout, I2C_WAIT_FOREVER);
    EXPECT_EQ(I2C_transfer(handle, &t), I2C_TRANSFER_ARB_LOST);
    EXPECT_EQ(I2cObjects[0].currentTransaction, nullptr);
    bus().resetFaults();
    bus().clearTrace();
    I2C_Transaction next = transaction(kExpander, &reg, 1, &value, 1);
    EXPECT_EQ(I2C_transfer(handle, &next), I2C_TRANSFER_SUCCESS);
    EXPECT_EQ(traceText(bus()), "S44 W0c Sr45 Rff P");
    // The transfer mode is chosen at open, so switching to callbacks takes a close and a new open.
    I2C_close(handle);

    const I2C_Params p = callbackParams();
    handle = openInstance(0, true, &p);
    ASSERT_NE(handle, nullptr);
    bus().setFaults({.busHeldByOther = true});
    // The copy is made before either is queued, so b carries none of the driver's queue state.
    I2C_Transaction a = transaction(kExpander, &reg, 1, &value, 1), b = a;
    EXPECT_EQ(I2C_transfer(handle, &a), I2C_TRANSFER_SUCCESS);   // queued
    EXPECT_EQ(I2C_transfer(handle, &b), I2C_TRANSFER_SUCCESS);
    settle();
    // The bus is released only after both have completed, so the second also meets a held bus.
    bus().resetFaults();
    ASSERT_EQ(completions.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(completions[i].t, i == 0 ? &a : &b);
        EXPECT_EQ(completions[i].status, I2C_TRANSFER_ARB_LOST);
    }
    EXPECT_EQ(I2cObjects[0].headPtr, nullptr);
}

}  // namespace
