// The UART's model: banked registers, host input that waits and is never overrun, injected
// line errors reported when their character reaches the head, interrupt identities by
// priority, the transmitter's timing and stall, loopback, and the console line on a file and
// on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "SocFixture.h"
#include "oku/src/ip/uart/OkuUart.h"
#include "sim/devices/uart/Uart.h"
#include "sim/devices/uart/UartConsole.h"

namespace vsoc::test {
namespace {

// Drives the UART through its bus registers on one side and through host calls on the other, with
// simulated time moved on by hand. Input comes by two paths: receiveFromHost() queues behind a
// backlog until the FIFO has room, while receive() puts a character straight into the FIFO, where
// it can be lost. Characters written to UART_THR need character times to pass before they show up
// in takeTransmitted(), at a connected console or, in loopback, in the receive FIFO. Tests that
// move characters call start() to get the UART running, some only after input is already waiting.
constexpr std::uint32_t kBase = 0x50000000;
constexpr unsigned kLine = 160;

class UartTest : public SocTest {
protected:
    void SetUp() override
    {
        SocTest::SetUp();
        uart.attach(soc.bus, kBase, soc.sched, lines, kLine);
    }
    std::uint32_t rd(std::uint32_t offset) { return soc.bus.read32(kBase + offset); }
    void wr(std::uint32_t offset, std::uint32_t value) { soc.bus.write32(kBase + offset, value); }
    // Divisor 26, 8N1, FIFOs on with receive trigger 8, 16x mode: running.
    void start()
    {
        wr(UART_LCR, UART_REG_CONFIG_MODE_A);
        wr(UART_DLL, 26);
        // Leaving configuration mode gives the divisor's offset back to RHR and THR, which the
        // tests use next.
        wr(UART_LCR, 0x03);
        wr(UART_FCR, 0x07);
        wr(UART_MDR1, 0);
    }
    // Time passes in character steps, so each character's successor is scheduled in time.
    void charTimes(unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
            soc.sched.advance(Uart::kCharNanos);
    }
    std::uint32_t identity() { return rd(UART_IIR) & UART_INTID_MASK; }

    // Declared before uart, so it outlives it: members are destroyed in reverse order.
    RecordingLines lines;
    Uart uart;
};

TEST_F(UartTest, BankedOffsetsFollowTheLineControlRegister)
{
    wr(UART_LCR, UART_REG_CONFIG_MODE_B);
    wr(UART_DLL, 0x1A);
    wr(UART_DLH, 0x3F);
    wr(UART_EFR, 0x10);
    EXPECT_EQ(rd(UART_EFR), 0x10u);
    wr(UART_LCR, 0x03);
    wr(UART_IER, 0xF5);   // the enhanced group takes writes while EFR bit 4 is set
    EXPECT_EQ(rd(UART_IER), 0xF5u);
    // DLH is the high byte and DLL the low one: 0x3F and 0x1A give 0x3F1A.
    EXPECT_EQ(uart.divisor(), 0x3F1Au);
    wr(UART_LCR, UART_REG_CONFIG_MODE_B);
    wr(UART_EFR, 0);
    wr(UART_LCR, 0x03);
    wr(UART_IER, 0x02);
    // With EFR bit 4 clear only the low four bits change: 0xF5 keeps its 0xF0 and takes the 2.
    EXPECT_EQ(rd(UART_IER), 0xF2u);
    EXPECT_EQ(rd(UART_TLR), 0u);   // unreachable without MCR bit 6
}

TEST_F(UartTest, HostInputWaitsForTheUartAndIsNeverOverrun)
{
    std::string input(100, 'x');
    // A distinct last character shows that the tail of the input arrives, and arrives last.
    input[99] = 'z';
    uart.receiveFromHost(input.data(), input.size());
    EXPECT_EQ(rd(UART_LSR) & 1, 0u);
    start();
    EXPECT_EQ(uart.receiveLevel(), Uart::kFifoDepth);
    std::string got;
    // Each read makes room that waiting input refills without time being advanced, so the loop
    // gets all 100 characters.
    while ((rd(UART_LSR) & 1) != 0)
        got.push_back(static_cast<char>(rd(UART_RHR)));
    EXPECT_EQ(got, input);
}

TEST_F(UartTest, HostInputNobodyReadsIsDroppedPastTheBacklogAndCounted)
{
    std::string input(Uart::kHostBacklog + 100, 'h');
    uart.receiveFromHost(input.data(), input.size());
    EXPECT_EQ(uart.hostInputDropped(), 100u);
    start();
    EXPECT_EQ(uart.receiveLevel(), Uart::kFifoDepth);
    uart.receiveFromHost("i", 1);   // the FIFO took some: there is room again
    EXPECT_EQ(uart.hostInputDropped(), 100u);
}

TEST_F(UartTest, InjectedCharactersPastAFullFifoAreLostAndLatchOverrun)
{
    start();
    for (unsigned i = 0; i < Uart::kFifoDepth + 1; ++i)
        uart.receive('a');
    EXPECT_EQ(uart.receiveLevel(), Uart::kFifoDepth);
    EXPECT_NE(rd(UART_LSR) & UART_LSR_RX_OE.mask, 0u);
    EXPECT_EQ(rd(UART_LSR) & UART_LSR_RX_OE.mask, 0u);   // reported once
}

TEST_F(UartTest, ALineErrorIsReportedWhenItsCharacterReachesTheHead)
{
    start();
    wr(UART_IER, UART_INT_RHR_CTI | UART_INT_LINE_STAT);
    uart.receive('a');
    uart.receive('b', Uart::kFramingError);
    std::uint32_t lsr = rd(UART_LSR);
    // The framing error bit speaks for the head, still the clean 'a'; the FIFO status bit already
    // tells of the error behind it.
    EXPECT_EQ(lsr & (UART_LSR_RX_FE.mask | UART_LSR_RX_FIFO_STS.mask), UART_LSR_RX_FIFO_STS.mask);
    EXPECT_NE(identity(), UART_INTID_RX_LINE_STAT_ERROR);
    EXPECT_EQ(rd(UART_RHR), 'a');
    EXPECT_EQ(identity(), UART_INTID_RX_LINE_STAT_ERROR);
    EXPECT_TRUE(lines.level[kLine]);
    EXPECT_NE(rd(UART_LSR) & UART_LSR_RX_FE.mask, 0u);
    EXPECT_NE(identity(), UART_INTID_RX_LINE_STAT_ERROR);   // the LSR read reported it
    EXPECT_EQ(rd(UART_RHR), 'b');
}

TEST_F(UartTest, InterruptIdentitiesComeByPriority)
{
    start();
    // This bit is active low: 1 means that no interrupt is pending.
    EXPECT_EQ(rd(UART_IIR) & UART_IIR_IT_PENDING_N.mask, 1u);
    wr(UART_IER, UART_INT_RHR_CTI | UART_INT_THR);
    EXPECT_EQ(identity(), UART_INTID_TX_THRES_REACH);
    uart.receive('1');
    EXPECT_EQ(identity(), UART_INTID_TX_THRES_REACH);   // below the trigger, not yet timed out
    charTimes(Uart::kTimeoutChars);
    EXPECT_EQ(identity(), UART_INTID_CHAR_TIMEOUT);
    // Seven more make eight characters, the trigger level, which outranks the timeout.
    for (int i = 0; i < 7; ++i)
        uart.receive('2');
    EXPECT_EQ(identity(), UART_INTID_RX_THRES_REACH);
    wr(UART_IER, 0);
    EXPECT_FALSE(lines.level[kLine]);
    wr(UART_IER2, UART_INT2_TX_EMPTY);
    EXPECT_TRUE(lines.level[kLine]);
    EXPECT_EQ(rd(UART_ISR2), UART_INT2_TX_EMPTY);
}

TEST_F(UartTest, ACharacterLeavesAfterItsCharacterTimeUnlessStalled)
{
    start();
    wr(UART_THR, 'h');
    // Bits 5 and 6 are both clear while a character is still queued or being sent.
    EXPECT_EQ(rd(UART_LSR) & 0x60, 0u);
    charTimes(1);
    EXPECT_EQ(rd(UART_LSR) & 0x60, 0x60u);
    EXPECT_EQ(uart.takeTransmitted(), "h");
    uart.setTransmitStalled(true);
    wr(UART_THR, 'i');
    charTimes(100);
    EXPECT_EQ(rd(UART_LSR) & 0x60, 0u);
    // Counts from 1 because 'i' already holds one place; the FIFO is then exactly full.
    for (unsigned i = 1; i < Uart::kFifoDepth; ++i)
        wr(UART_THR, 'j');
    EXPECT_EQ(rd(UART_SSR), 1u);
    // Lifts the stall, so the queued characters leave in order, one per character time.
    uart.resetFaults();
    charTimes(Uart::kFifoDepth);
    EXPECT_EQ(uart.takeTransmitted(), "i" + std::string(Uart::kFifoDepth - 1, 'j'));
}

TEST_F(UartTest, LoopbackTurnsTransmittedCharactersIntoReceivedOnes)
{
    start();
    wr(UART_MCR, UART_MCR_LOOPBACK_EN.mask);
    wr(UART_THR, 'q');
    charTimes(1);
    EXPECT_EQ(uart.takeTransmitted(), "");
    EXPECT_EQ(rd(UART_RHR), 'q');
}

TEST_F(UartTest, TheConsoleWritesToAFile)
{
    char path[] = "/tmp/vornet-console-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp has created the file and filled in its name; the console opens it by path.
    close(fd);
    {
        // The inner block destroys the console before the file is read back.
        UartConsole console;
        std::string error;
        ASSERT_TRUE(console.connect(uart, soc.sched, path, error)) << error;
        start();
        for (char c : std::string("ok\r\n"))
            wr(UART_THR, static_cast<std::uint8_t>(c));
        charTimes(4);
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "ok\r\n");
    unlink(path);
}

TEST_F(UartTest, APseudoTerminalCarriesBothDirectionsOnceTheUartRuns)
{
    UartConsole console;
    std::string error;
    ASSERT_TRUE(console.connect(uart, soc.sched, "pty", error)) << error;
    ASSERT_FALSE(console.ptyName().empty());
    int peer = open(console.ptyName().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0);
    start();
    ASSERT_EQ(write(peer, "\r", 1), 1);
    // The byte comes through the host's terminal, not at a set simulated time, so this waits for
    // the FIFO level.
    soc.sched.waitUntil([&] { return uart.receiveLevel() > 0; });
    EXPECT_EQ(rd(UART_RHR), '\r');
    wr(UART_THR, '\n');
    charTimes(1);
    char c = 0;
    // This read blocks until a byte is there, so the character time must pass first.
    ASSERT_EQ(read(peer, &c, 1), 1);
    EXPECT_EQ(c, '\n');
    close(peer);
}

}  // namespace
}  // namespace vsoc::test
