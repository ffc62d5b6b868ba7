// The UART register layer against the UART's model: divisors, the FIFO configuration word,
// banked accesses that leave the caller's line settings in place, the enhanced IER group.
#include <gtest/gtest.h>

#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/uart/OkuUart.h"
#include "vsoc/probe/Uart.h"

namespace {

constexpr uint32_t kInstance = 6;
const uint32_t kBase = OKU_SOC_uartMainBase(kInstance);
vsoc::Uart& model() { return vsoc::probe::uarts()[kInstance]; }

TEST(OkuUart, DivisorRoundsToTheNearestForTheModesOverSampling)
{
    const struct {
        uint32_t mode;
        uint32_t divisor;
    } cases[] = {{0, 26}, {1, 26}, {3, 32}, {4, 10}, {2, 0}, {5, 0}, {6, 0}, {7, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(UARTDivisorValCompute(48000000, 115200, c.mode, 42), c.divisor) << c.mode;
}

// No bit time to divide by: the layer's "no divisor" result, not a division by zero or a
// divisor from a product that wrapped.
TEST(OkuUart, ABitTimeOfZeroOrBeyondThirtyTwoBitsGivesNoDivisor)
{
    const struct {
        uint32_t baud;
        uint32_t mode;
        uint32_t mirOverSampling;
    } cases[] = {
        {0, 0, 42},            // baud 0
        {1u << 28, 0, 42},     // 16 x 2^28 wraps to 0
        {330382100, 3, 42},    // 13 x that wraps to 4
        {115200, 4, 0},        // MIR without an over-sampling rate
        {1u << 31, 4, 2},      // MIR: 2 x 2^31 wraps to 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(UARTDivisorValCompute(48000000, c.baud, c.mode, c.mirOverSampling), 0u)
            << c.baud << " baud, mode " << c.mode << ", over-sampling " << c.mirOverSampling;
}

TEST(OkuUart, DivisorWriteKeepsFourteenBitsAndReturnsTheOldOne)
{
    (void)UARTDivisorLatchWrite(kBase, 26);
    EXPECT_EQ(UARTDivisorLatchWrite(kBase, 0x1C0FF), 26u);
    EXPECT_EQ(model().divisor(), 0x00FFu);
    EXPECT_EQ(UARTDivisorLatchWrite(kBase, 0x3FFF), 0x00FFu);
    EXPECT_EQ(model().divisor(), 0x3FFFu);
}

TEST(OkuUart, FifoConfigurationWordsProgramFcrTlrAndScr)
{
    const struct {
        uint32_t word;
        uint32_t fcr;   // the value written, clear bits included
        uint32_t tlr;
        uint32_t scrTriggers;   // SCR bits 7..6
    } cases[] = {
        {UART_FIFO_CONFIG(0, 0, 0x30, 0x80, 1, 1, 0, 0), 0xB7, 0x00, 0x0},
        {UART_FIFO_CONFIG(0, 0, 0x00, 0x00, 0, 0, 0, 1), 0x09, 0x00, 0x0},
        {UART_FIFO_CONFIG(1, 1, 0x0E, 0x25, 0, 0, 0, 0), 0x61, 0x93, 0x3},
        {UART_FIFO_CONFIG(0, 0, 0x07, 0x05, 0, 0, 0, 0), 0x01, 0x57, 0x0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UARTFIFOConfig(kBase, c.word), c.fcr) << std::hex << c.word;
        EXPECT_EQ(model().fcr(), c.fcr & ~0x6u);
        EXPECT_EQ(model().tlr(), c.tlr);
        EXPECT_EQ(model().scr() >> 6, c.scrTriggers);
    }
}

TEST(OkuUart, BankedAccessesLeaveTheLineSettingsAsTheyWere)
{
    UARTRegConfigModeEnable(kBase, UART_REG_OPERATIONAL_MODE);
    UARTLineCharacConfig(kBase, UART_FRAME_WORD_LENGTH_8 | UART_FRAME_NUM_STB_2, UART_EVEN_PARITY);
    uint32_t lcr = model().lcr();
    EXPECT_EQ(lcr, 0x1Fu);
    (void)UARTDivisorLatchWrite(kBase, 26);
    (void)UARTFIFOConfig(kBase, UART_FIFO_CONFIG(0, 0, 0x30, 0x80, 1, 1, 0, 0));
    UARTIntEnable(kBase, 0x10);
    UARTIntDisable(kBase, 0x10);
    (void)UARTIntIdentityGet(kBase);
    EXPECT_EQ(model().lcr(), lcr);
    EXPECT_EQ(UARTRegConfigModeEnable(kBase, 0x55), lcr);   // an unknown flag changes nothing
    EXPECT_EQ(model().lcr(), lcr);
}

TEST(OkuUart, EnablingTheEnhancedGroupReplacesTheLowInterruptBits)
{
    UARTIntDisable(kBase, 0xFF);
    UARTIntEnable(kBase, UART_INT_RHR_CTI | UART_INT_LINE_STAT);
    EXPECT_EQ(model().ier(), 0x05u);
    UARTIntEnable(kBase, 0x10 | UART_INT_THR);
    EXPECT_EQ(model().ier(), 0x12u);
    UARTIntDisable(kBase, 0x12);
    EXPECT_EQ(model().ier(), 0x00u);
    UARTInt2Enable(kBase, 0x7);
    EXPECT_EQ(model().ier2(), 0x3u);
    UARTInt2Disable(kBase, UART_INT2_RX_EMPTY);
    EXPECT_EQ(model().ier2(), UART_INT2_TX_EMPTY);
    UARTInt2Disable(kBase, UART_INT2_TX_EMPTY);
}

TEST(OkuUart, OperatingModeAndLineControlsReturnAndKeepTheirFields)
{
    (void)UARTOperatingModeSelect(kBase, UART_DISABLED_MODE);
    EXPECT_EQ(UARTOperatingModeSelect(kBase, UART13x_OPER_MODE), 7u);
    EXPECT_EQ(UARTOperatingModeSelect(kBase, UART16x_OPER_MODE), 3u);
    UARTBreakCtl(kBase, UART_BREAK_COND_ENABLE);
    EXPECT_NE(model().lcr() & 0x40, 0u);
    UARTBreakCtl(kBase, UART_BREAK_COND_DISABLE);
    EXPECT_EQ(model().lcr() & 0x40, 0u);
    (void)UARTOperatingModeSelect(kBase, UART_DISABLED_MODE);
}

}  // namespace
