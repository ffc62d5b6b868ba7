// The UART console on a booted kernel: one open, the formatter's conversions and widths as a
// table of what reaches the line, its bound on the number buffer, and the line ends.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "drv/uart/UART_stdio.h"
#include "drv/uart/test/UartFixture.h"
#include "korvo/knl/Swi.h"

using namespace uart_test;

namespace {

constexpr uint32_t kConsole = 7;

// The console is opened once for the whole suite and stays open in the global uart_stdio, so a
// test that closes it must open it again for those that follow.
class UartConsole : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        UART_init();
        UART_HwAttrs attrs;
        ASSERT_EQ(UART_socGetInitCfg(kConsole, &attrs), 0);
        // The interrupt setting has to be in the table before UART_stdioInit opens the instance.
        attrs.enableInterrupt = 0;
        ASSERT_EQ(UART_socSetInitCfg(kConsole, &attrs), 0);
        ASSERT_EQ(UART_stdioInit(kConsole), 0);
    }
    // Takes whatever is still on the line, so that each test compares only its own output.
    void SetUp() override { (void)line(kConsole); }
};

TEST_F(UartConsole, ASecondInitKeepsTheFirstHandleAndSemaphore)
{
    UART_Stdio_Object before = uart_stdio;
    ASSERT_NE(before.uart_handle, nullptr);
    ASSERT_NE(before.sem, nullptr);
    EXPECT_EQ(UART_stdioInit(kConsole), 0);
    EXPECT_EQ(uart_stdio.uart_handle, before.uart_handle);
    EXPECT_EQ(uart_stdio.sem, before.sem);
}

// Zero fill goes between the sign and the digits, space fill before the sign: -42 in width 5 gives
// "-0042" or "  -42". Strings are filled on the right and are not cut to a smaller width.
// Hexadecimal comes out in lower case, for %X as well, and %c keeps the low byte, so 0x141 prints
// 'A'.
TEST_F(UartConsole, FormatsReachTheLineAsTheConversionsSay)
{
    // An unknown character after the percent sign prints ERROR and the rest of the format goes on
    // as plain text, which is how "%ld" ends in "ERRORd". A line feed leaves with two carriage
    // returns, since the formatter adds one and the text-mode driver another.
    const struct {
        // Each row holds a whole call, because variadic arguments of different types and numbers
        // cannot share a table column.
        std::function<void()> print;
        const char* sent;
    } cases[] = {
        {[] { UART_printf("%5d", -42); }, "  -42"},
        {[] { UART_printf("%05d", -42); }, "-0042"},
        {[] { UART_printf("%d|%3d|%u", 0, 0, 4294967295u); }, "0|  0|4294967295"},
        {[] { UART_printf("%d", INT_MIN); }, "-2147483648"},
        {[] { UART_printf("%08x", 48879); }, "0000beef"},
        {[] { UART_printf("%X %p", 0xBEEFu, 0x1000u); }, "beef 1000"},
        {[] { UART_printf("%20d", 5); }, "5"},   // 19 fill characters would be needed: none
        {[] { UART_printf("%6s|", "ab"); }, "ab    |"},
        {[] { UART_printf("%1s", "abc"); }, "abc"},
        {[] { UART_printf("%c", 0x141); }, "A"},
        {[] { UART_printf("100%%"); }, "100%"},
        {[] { UART_printf("%-5s", "x"); }, "ERROR5s"},
        {[] { UART_printf("%ld", 5L); }, "ERRORd"},
        {[] { UART_printf("end %"); }, "end ERROR"},
        {[] { UART_printf("a\nb"); }, "a\r\r\nb"},
        {[] { UART_printf("%s", "x\n"); }, "x\r\r\n"},
    };
    for (const auto& c : cases) {
        c.print();
        EXPECT_EQ(line(kConsole), c.sent);
    }
}

// The first three rows need 14 fill characters, for example 25 less a sign and ten digits, but
// only as many are written as bring the text to 16 characters: five beside the eleven of
// -1234567890, six beside the ten of 4000000000. The last width does not fit in 32 bits and yields
// no fill.
TEST_F(UartConsole, NumbersNeverOutgrowTheSixteenCharacterBuffer)
{
    const struct {
        std::function<void()> print;
        const char* sent;
    } cases[] = {
        {[] { UART_printf("%025d", -1234567890); }, "-000001234567890"},
        {[] { UART_printf("%25d", -1234567890); }, "     -1234567890"},
        {[] { UART_printf("%24u", 4000000000u); }, "      4000000000"},
        {[] { UART_printf("%99999999999d", 7); }, "7"},
    };
    for (const auto& c : cases) {
        c.print();
        EXPECT_EQ(line(kConsole), c.sent);
    }
}

TEST_F(UartConsole, ANullStringPrintsAsNull)
{
    UART_printf("[%s]", static_cast<const char*>(nullptr));
    EXPECT_EQ(line(kConsole), "[(null)]");
}

// Here the line feed gets one carriage return, against two through UART_printf, because these
// calls bypass the formatter.
TEST_F(UartConsole, ASingleCharacterGetsOnlyTheDriversTranslation)
{
    UART_putc('\n');
    uart_console_putc('z');
    EXPECT_EQ(line(kConsole), "\r\nz");
}

TEST_F(UartConsole, ASoftwareInterruptPrintsWithoutWaitingForATaskHoldingTheConsole)
{
    zel_korvo_knl_Swi_Handle swi =
        zel_korvo_knl_Swi_create([](qel_UArg, qel_UArg) { UART_printf("swi %d;", 1); }, nullptr, nullptr);
    ASSERT_NE(swi, nullptr);
    zel_korvo_knl_Swi_post__E(swi);   // the console is free: the software interrupt takes it
    // This pend does not wait, so it succeeds only if the first software interrupt gave the
    // semaphore back after printing.
    ASSERT_EQ(SemaphoreP_pend(uart_stdio.sem, SemaphoreP_NO_WAIT), SemaphoreP_OK);
    zel_korvo_knl_Swi_post__E(swi);   // a task holds it: printed all the same, nothing waits
    (void)SemaphoreP_post(uart_stdio.sem);
    EXPECT_EQ(line(kConsole), "swi 1;swi 1;");
    ASSERT_EQ(SemaphoreP_pend(uart_stdio.sem, SemaphoreP_NO_WAIT), SemaphoreP_OK);   // released
    (void)SemaphoreP_post(uart_stdio.sem);
    zel_korvo_knl_Swi_delete(&swi);
}

// Without a semaphore for the console the open is undone: no console, nothing printed; the
// next set-up with a semaphore to spare opens it.
TEST_F(UartConsole, AConsoleWithoutItsSemaphoreIsClosedAndPrintsNothing)
{
    UART_close(uart_stdio.uart_handle);
    (void)SemaphoreP_delete(uart_stdio.sem);
    // Clearing the global makes the next UART_stdioInit open the console afresh instead of keeping
    // the handles it finds.
    uart_stdio = {nullptr, nullptr};
    std::vector<SemaphoreP_Handle> taken;
    // Semaphores are created until none is left, which forces the creation inside UART_stdioInit
    // to fail. Each handle is kept so that it can be given back.
    for (SemaphoreP_Handle s; (s = SemaphoreP_create(0, nullptr)) != nullptr;)
        taken.push_back(s);
    EXPECT_EQ(UART_stdioInit(kConsole), -1);
    EXPECT_EQ(uart_stdio.uart_handle, nullptr);
    // The driver's own record is checked too, since a cleared handle alone would not prove that
    // the instance was closed.
    EXPECT_EQ(UartObjects[kConsole].isOpen, 0u);
    UART_printf("lost");
    EXPECT_EQ(line(kConsole), "");
    for (SemaphoreP_Handle s : taken)
        (void)SemaphoreP_delete(s);
    // Besides testing the recovery, this leaves an open console for the other tests of the suite.
    ASSERT_EQ(UART_stdioInit(kConsole), 0);
    UART_printf("back");
    EXPECT_EQ(line(kConsole), "back");
}

}  // namespace
