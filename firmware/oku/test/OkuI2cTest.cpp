// The I2C register layer against the controller's model: the clock dividers for the standard
// bus rates at the 96 MHz module clock, and the accessors whose edges matter.
#include <gtest/gtest.h>

#include "drv/i2c/test/I2cFixture.h"
#include "oku/src/ip/i2c/OkuI2c.h"
#include "vsoc/Bus.h"

namespace {

using i2c_testing::buses;

// Must name the same instance as the fixture's controller(), so the index 3 here and in main(3)
// have to change together.
constexpr uint32_t kBase = vsoc::BoardBuses::kMainBase + 3 * vsoc::BoardBuses::kMainStride;
constexpr uint32_t kModuleClock = 96000000;

class OkuI2c : public ::testing::Test {
protected:
    void SetUp() override { buses().powerOn(); }
    vsoc::I2cController& controller() { return buses().main(3); }
};

// At 400 kHz a prescaler of 7 divides 96 MHz by 8 to 12 MHz, which leaves 30 clocks per bit: 8 + 7
// low and 10 + 5 high. The two fastest rates use prescaler 0 and carry their dividers in the upper
// byte: for 1 MHz, 0x29 is 41 and 0x2B is 43, so 41 + 7 and 43 + 5 make 96 clocks.
TEST_F(OkuI2c, ClockDividersForTheStandardRates)
{
    const struct {
        uint32_t bus, internal, psc, scll, sclh;
    } cases[] = {
        {100000, 4000000, 19, 17, 19},
        {400000, 12000000, 7, 8, 10},
        {1000000, 12000000, 0, 0x2900, 0x2B00},
        {3400000, 12000000, 0, 0x0800, 0x0900},
    };
    for (const auto& c : cases) {
        I2CMasterInitExpClk(kBase, kModuleClock, c.internal, c.bus);
        EXPECT_EQ(controller().psc(), c.psc) << c.bus;
        EXPECT_EQ(controller().scll(), c.scll) << c.bus;
        EXPECT_EQ(controller().sclh(), c.sclh) << c.bus;
    }
}

// Each slot gets its own address value, so a write for slot 4 that strayed into one of the four
// registers would show as 0x14.
TEST_F(OkuI2c, OwnAddressSlotsBeyondThreeWriteNothing)
{
    const uint32_t regs[] = {I2C_OA, I2C_OA1, I2C_OA2, I2C_OA3};
    for (uint32_t slot = 0; slot < 5; ++slot)
        I2COwnAddressSet(kBase, 0x10 + slot, slot);
    for (uint32_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(vsoc_rd32(kBase + regs[slot]), 0x10 + slot) << slot;
}

// Three bytes are queued and stay queued, so the transmit count shows which FIFO a clear touched:
// still 3 after direction 2, and 0 after the transmit direction. The unknown selector 3 reads as
// 0.
TEST_F(OkuI2c, BufferStatusSelectorsAndFifoClearDirections)
{
    for (uint8_t b : {1, 2, 3})
        I2CMasterDataPut(kBase, b);
    EXPECT_EQ(I2CBufferStatus(kBase, I2C_TX_BUFFER_STATUS), 3u);
    EXPECT_EQ(I2CBufferStatus(kBase, I2C_FIFO_DEPTH), vsoc::I2cController::kFifoDepthCode);
    EXPECT_EQ(I2CBufferStatus(kBase, 3), 0u);
    I2CFIFOClear(kBase, 2);   // any direction but transmit clears the receive FIFO
    EXPECT_EQ(I2CBufferStatus(kBase, I2C_TX_BUFFER_STATUS), 3u);
    I2CFIFOClear(kBase, I2C_TX_MODE);
    EXPECT_EQ(I2CBufferStatus(kBase, I2C_TX_BUFFER_STATUS), 0u);
}

// The same argument goes through both calls, so the enable bit is the whole difference; a caller
// of I2CConfig has to include it to keep the controller on.
TEST_F(OkuI2c, MasterControlAddsTheEnableWhileConfigWritesExactly)
{
    I2CMasterControl(kBase, I2C_CON_TRX.mask);
    EXPECT_EQ(controller().con(), I2C_CON_TRX.mask | I2C_CON_EN.mask);
    I2CConfig(kBase, I2C_CON_TRX.mask);
    EXPECT_EQ(controller().con(), I2C_CON_TRX.mask);
}

// Enabling two sources and disabling one shows that the disable leaves the other alone. An enabled
// source is not yet a pending one, so the masked status is still 0.
TEST_F(OkuI2c, InterruptEnablesAreSetClearedAndMaskTheStatus)
{
    I2CMasterIntEnableEx(kBase, I2C_INT_BUS_BUSY | I2C_INT_NO_ACK);
    I2CMasterIntDisableEx(kBase, I2C_INT_NO_ACK);
    EXPECT_EQ(I2CGetEnabledIntStatus(kBase, I2C_INT_ALL), uint32_t{I2C_INT_BUS_BUSY});
    EXPECT_EQ(I2CMasterIntStatus(kBase), 0u);   // the bus is free
    EXPECT_EQ(I2CMasterBusBusy(kBase), 0u);
    EXPECT_EQ(I2CSystemStatusGet(kBase), 1u);
}

}  // namespace
