// The UART driver's set-up and polling transfers on a booted kernel: the SoC table by cluster,
// the line settings an open programs, text-mode line ends, echo, timeouts in ticks, the bounded
// close.
#include <string>

#include "oku/src/OkuSocMap.h"
#include "drv/uart/test/UartFixture.h"
#include "oku/src/ip/uart/OkuUart.h"

using namespace uart_test;

namespace {


using UartSoc = UartInstance;

// The table entries are computed from the index: base addresses step by 0x10000, while interrupt
// numbers come from two ranges that change at index 3. Instance 2 is expected at 0x02820000 with
// interrupt 160, instance 3 at 0x02830000 with 188. The indices 2 and 3 sit on either side of that
// break, 0 and 9 at the ends of the table.
TEST_F(UartSoc, ACoreOutsideClusterZeroGetsTheMainDomainsInstances)
{
    for (uint32_t i : {0u, 2u, 3u, 9u}) {
        UART_HwAttrs a;
        ASSERT_EQ(UART_socGetInitCfg(i, &a), 0);
        EXPECT_EQ(a.baseAddr, 0x02800000u + 0x10000u * i);
        EXPECT_EQ(a.intNum, i < 3 ? 158 + i : 185 + i);
        EXPECT_EQ(a.frequency, 48000000u);
        EXPECT_EQ(a.rxDmaEventNumber, 0x4700u + i);
        EXPECT_EQ(a.txDmaEventNumber, 0xC700u + i);
        EXPECT_EQ(a.rxTrigLvl, UART_RXTRIGLVL_8);
        EXPECT_EQ(a.txTrigLvl, UART_TXTRIGLVL_56);
    }
}

TEST_F(UartSoc, ACoreInClusterZeroKeepsTheTableAsItIs)
{
    uint32_t& mpidr = vsoc::Soc::get().cpu.sysreg[VSOC_MPIDR];
    const uint32_t saved = mpidr;
    // A base address that no instance has marks the entry, so a rewrite of the table by the next
    // set-up would show.
    UART_HwAttrs marked = saved_;
    marked.baseAddr = 0x12340000;
    ASSERT_EQ(UART_socSetInitCfg(kInstance, &marked), 0);
    // Bits 8 to 15 of MPIDR hold the cluster number, so clearing them makes this core look like
    // one of cluster zero.
    mpidr = saved & ~0xFF00u;
    UART_socInit();
    // The register goes back before the first check that could leave the test early, so a failure
    // here cannot leave later tests running as cluster zero.
    mpidr = saved;
    UART_HwAttrs a;
    ASSERT_EQ(UART_socGetInitCfg(kInstance, &a), 0);
    EXPECT_EQ(a.baseAddr, 0x12340000u);
    // With the real cluster number back, the same call replaces the marker by the main domain's
    // address, which also repairs the table.
    UART_socInit();
    ASSERT_EQ(UART_socGetInitCfg(kInstance, &a), 0);
    EXPECT_EQ(a.baseAddr, OKU_SOC_uartMainBase(kInstance));
}

// Index 9 is the last one accepted and 10 the first refused. The 0x1234 placed in the structure
// beforehand shows that a refused read leaves the caller's copy alone.
TEST_F(UartSoc, AnIndexPastTheTableIsRefusedWithoutCopying)
{
    UART_HwAttrs a{};
    a.baseAddr = 0x1234;
    EXPECT_EQ(UART_socGetInitCfg(10, &a), -1);
    EXPECT_EQ(a.baseAddr, 0x1234u);
    EXPECT_EQ(UART_socSetInitCfg(10, &a), -1);
    EXPECT_EQ(UART_open(10, nullptr), nullptr);
}

using UartOpen = UartInstance;

TEST_F(UartOpen, DefaultsProgram115200EightNOneAtFortyEightMegahertz)
{
    ASSERT_NE(open(0), nullptr);
    // The divisor is the clock over sixteen times the baud rate: 48000000 / (16 * 115200) = 26.04,
    // programmed as 26.
    EXPECT_EQ(model().divisor(), 26u);
    EXPECT_EQ(model().lcr(), 0x03u);
    // The low three bits of MDR1 select the operating mode. Zero is the 16x UART mode, and 7,
    // which the close tests expect, is the disabled state.
    EXPECT_EQ(model().mdr1() & 7, 0u);
    // Receive trigger 8 and transmit trigger 56 as FCR codes, FIFOs on.
    EXPECT_EQ(model().fcr(), 0x31u);
    EXPECT_EQ(model().tlr(), 0u);
}

// The expected LCR values add up from the length in bits 0 and 1, the second stop bit 0x04, parity
// enable 0x08, even parity 0x10 and forced parity 0x20. Eight bits, two stops and even parity give
// 3 + 4 + 8 + 0x10 = 0x1F.
TEST_F(UartOpen, LineSettingsFollowTheParameters)
{
    const struct {
        UART_LEN length;
        UART_STOP stop;
        UART_PAR parity;
        uint32_t lcr;
    } cases[] = {
        {UART_LEN_8, UART_STOP_TWO, UART_PAR_EVEN, 0x1F},
        {UART_LEN_7, UART_STOP_ONE, UART_PAR_ODD, 0x0A},
        {UART_LEN_5, UART_STOP_TWO, UART_PAR_NONE, 0x00},   // one stop bit with 5-bit characters
        {UART_LEN_6, UART_STOP_ONE, UART_PAR_ZERO, 0x39},
        {UART_LEN_8, UART_STOP_ONE, UART_PAR_ONE, 0x2B},
    };
    for (const auto& c : cases) {
        UART_Params p;
        UART_Params_init(&p);
        p.dataLength = c.length;
        p.stopBits = c.stop;
        p.parityType = c.parity;
        ASSERT_NE(open(0, &p), nullptr);
        EXPECT_EQ(model().lcr(), c.lcr) << int(c.length) << " " << int(c.stop) << " " << int(c.parity);
        // An instance that is still open refuses another open, so each row has to close its own
        // before the next one starts.
        UART_close(handle_);
        handle_ = nullptr;
    }
}

TEST_F(UartOpen, ASecondOpenFailsAndLeavesTheFirstIntact)
{
    UART_Handle first = open(0);
    ASSERT_NE(first, nullptr);
    UART_Params binary;
    UART_Params_init(&binary);
    binary.writeDataMode = UART_DATA_BINARY;
    EXPECT_EQ(UART_open(kInstance, &binary), nullptr);
    // The write proves that the first open's text mode survived: had the binary parameters taken
    // hold, the line feed would go out bare and the count would be 3, not 4.
    EXPECT_EQ(UART_write(first, "o\nk", 3), 4);
    EXPECT_EQ(line(), "o\r\nk");
}

TEST_F(UartOpen, CloseDisablesTheUart)
{
    ASSERT_NE(open(0), nullptr);
    UART_close(handle_);
    handle_ = nullptr;
    EXPECT_EQ(model().mdr1() & 7, 7u);
}

TEST_F(UartOpen, CloseGivesUpOnATransmitterThatNeverDrains)
{
    ASSERT_NE(open(0), nullptr);
    model().setTransmitStalled(true);
    EXPECT_EQ(UART_writePolling(handle_, "x", 1), 1);
    // The clock is read after the write, so the 100 ticks measured are the close's own wait for
    // the stalled transmitter. The UART must end up disabled even though the character never left.
    uint32_t start = ticks();
    UART_close(handle_);
    handle_ = nullptr;
    EXPECT_EQ(model().mdr1() & 7, 7u);
    EXPECT_EQ(ticks() - start, 100u);
}

using UartPolling = UartInstance;

TEST_F(UartPolling, TextWritesPrecedeEachLineFeedWithACarriageReturn)
{
    const struct {
        UART_DataMode mode;
        const char* text;
        const char* sent;
    } cases[] = {
        {UART_DATA_TEXT, "a\nb", "a\r\nb"},
        {UART_DATA_TEXT, "\n\n", "\r\n\r\n"},
        {UART_DATA_BINARY, "a\nb", "a\nb"},
    };
    for (const auto& c : cases) {
        UART_Params p;
        UART_Params_init(&p);
        p.writeDataMode = c.mode;
        ASSERT_NE(open(0, &p), nullptr);
        std::string sent = c.sent;
        // The returned count is that of characters sent, carriage returns included: "a\nb" has
        // three characters and returns 4 in text mode, 3 in binary.
        EXPECT_EQ(UART_write(handle_, c.text, std::string(c.text).size()), static_cast<int32_t>(sent.size()));
        EXPECT_EQ(line(), sent);
        UART_close(handle_);
        handle_ = nullptr;
    }
}

TEST_F(UartPolling, ABlockedCharacterRetriesEachTickUntilTheBudgetIsGone)
{
    UART_Params p;
    UART_Params_init(&p);
    p.writeTimeout = 3;
    ASSERT_NE(open(0, &p), nullptr);
    model().setTransmitStalled(true);
    uint32_t start = ticks();
    EXPECT_EQ(UART_writePolling(handle_, "ab", 2), 1);   // 'a' sits in the FIFO, 'b' never gets in
    EXPECT_EQ(ticks() - start, 3u);
}

// Running out of time is not an error for a read: it returns the number of characters received,
// here 0, once the 3 ticks are over.
TEST_F(UartPolling, AReadWithoutInputEndsAfterItsTimeout)
{
    UART_Params p;
    UART_Params_init(&p);
    p.readTimeout = 3;
    ASSERT_NE(open(0, &p), nullptr);
    char buf[10];
    uint32_t start = ticks();
    EXPECT_EQ(UART_read(handle_, buf, sizeof buf), 0);
    EXPECT_EQ(ticks() - start, 3u);
}

// In text mode a received carriage return is stored as a line feed and ends a newline read, so
// "ab\rcd" gives "ab\n"; its echo is expanded again to "\r\n". Binary mode stores the carriage
// return unchanged and reads on. A full read passes over the line feed and stops when the
// four-byte buffer is full, leaving the 'd' of "a\nbcd" unread.
TEST_F(UartPolling, ReadsConvertEchoAndStopAsTheirModesSay)
{
    const struct {
        UART_DataMode data;
        UART_Echo echo;
        UART_ReturnMode ret;
        const char* input;
        const char* stored;
        const char* echoed;
    } cases[] = {
        {UART_DATA_TEXT, UART_ECHO_ON, UART_RETURN_NEWLINE, "ab\rcd", "ab\n", "ab\r\n"},
        {UART_DATA_TEXT, UART_ECHO_OFF, UART_RETURN_NEWLINE, "x\ny", "x\n", ""},
        {UART_DATA_BINARY, UART_ECHO_OFF, UART_RETURN_NEWLINE, "a\rb\nc", "a\rb\n", ""},
        {UART_DATA_TEXT, UART_ECHO_OFF, UART_RETURN_FULL, "a\nbcd", "a\nbc", ""},
    };
    for (const auto& c : cases) {
        UART_Params p;
        UART_Params_init(&p);
        p.readDataMode = c.data;
        p.readEcho = c.echo;
        p.readReturnMode = c.ret;
        p.readTimeout = 5;
        ASSERT_NE(open(0, &p), nullptr);
        feed(c.input);
        char buf[4] = {};
        std::string stored = c.stored;
        EXPECT_EQ(UART_read(handle_, buf, sizeof buf), static_cast<int32_t>(stored.size())) << c.input;
        EXPECT_EQ(std::string(buf, stored.size()), stored);
        EXPECT_EQ(line(), c.echoed);
        UART_close(handle_);
        handle_ = nullptr;
    }
}

TEST_F(UartPolling, TransactionsReportTheirCountAndSuccess)
{
    ASSERT_NE(open(0), nullptr);
    char text[] = "hi\n";
    UART_Transaction t{text, 0, 3, 0xFF};
    // The count goes in as 3 and comes back as 4, because the added carriage return is counted. A
    // count of zero and a null transaction are both refused, and the final line check shows that
    // they sent nothing.
    EXPECT_EQ(UART_write2_v1(handle_, &t), 0);
    EXPECT_EQ(t.count, 4u);
    EXPECT_EQ(t.status, UART_TRANSFER_STATUS_SUCCESS);
    t.count = 0;
    EXPECT_EQ(UART_write2_v1(handle_, &t), -1);
    EXPECT_EQ(UART_write2_v1(handle_, nullptr), -1);
    EXPECT_EQ(line(), "hi\r\n");
}

}  // namespace
