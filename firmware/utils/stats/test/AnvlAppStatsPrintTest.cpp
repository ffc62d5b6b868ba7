// The statistics print-out on a console whose line stays inside the test: only non-zero
// counters, their full 64-bit values, the per-priority lines with their index, and the
// 2-port views never reading the 9-port-only slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "drv/uart/UART_stdio.h"
#include "drv/uart/test/UartFixture.h"
#include "korvo/testing/KernelTest.h"
#include "utils/stats/AnvlAppStatsPrint.h"

namespace {

korvo_testing::BeforeKernelStart openConsole([] { (void)UART_stdioInit(uart_test::kInstance); });

std::string console()
{
    std::string out;
    for (char c : uart_test::line())
        if (c != '\r') out += c;
    return out;
}

// A block with the given slots set (index, value).
AnvlStats_PortStats block(std::initializer_list<std::pair<int, uint64_t>> slots)
{
    AnvlStats_PortStats s{};
    for (auto [i, v] : slots) s.val[i] = v;
    return s;
}

template <class View>
std::string printed(void (*print)(const View*), const AnvlStats_PortStats& s)
{
    (void)console();
    View v;
    std::memcpy(&v, &s, sizeof v);
    print(&v);
    return console();
}

TEST(AnvlAppStatsPrint, OnlyNonZeroCountersArePrintedInFieldOrder)
{
    // Every slot non-zero: each view prints its counters and nothing of its reserved slots.
    AnvlStats_PortStats all{};
    for (uint64_t& v : all.val) v = 1;
    auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
    EXPECT_EQ(lines(printed(AnvlAppUtils_printMacPortStats9G, all)), 63 + 32);
    EXPECT_EQ(lines(printed(AnvlAppUtils_printMacPortStats2G, all)), 52 + 32);
    EXPECT_EQ(lines(printed(AnvlAppUtils_printHostPortStats9G, all)), 51 + 32);
    EXPECT_EQ(lines(printed(AnvlAppUtils_printHostPortStats2G, all)), 40);

    EXPECT_EQ(printed(AnvlAppUtils_printMacPortStats9G, AnvlStats_PortStats{}), "");
    const struct {
        const char* what;
        std::string out;
        std::string expected;
    } cases[] = {
        {"upper half only", printed(AnvlAppUtils_printMacPortStats9G, block({{0, 0x100000000ull}})),
         "  rxGoodFrames            = 4294967296\n"},
        {"order and priorities",
         printed(AnvlAppUtils_printMacPortStats9G, block({{127, 9}, {96, 5}, {103, 6}, {12, 1500}, {85, 2}})),
         "  rxOctets                = 1500\n"
         "  ietTxFrag               = 2\n"
         "  txPri[0]                = 5\n"
         "  txPri[7]                = 6\n"
         "  txPriDropBcnt[7]        = 9\n"},
        {"2-port MAC skips the 9-port slots",
         printed(AnvlAppUtils_printMacPortStats2G, block({{51, 1}, {80, 1}, {50, 3}, {95, 4}})),
         "  tarnPolicyMatchYellow   = 3\n"
         "  txMemProtectError       = 4\n"},
        {"host port has no MAC-only counters",
         printed(AnvlAppUtils_printHostPortStats9G, block({{3, 1}, {4, 7}, {23, 1}, {55, 8}})),
         "  rxCrcErrors             = 7\n"
         "  tarnIPv4FragDrop        = 8\n"},
        {"2-port host port has no priorities",
         printed(AnvlAppUtils_printHostPortStats2G, block({{96, 1}, {127, 1}, {25, 2}})),
         "  txOctets                = 2\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, c.expected) << c.what;
}

}  // namespace
