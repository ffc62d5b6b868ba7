// The runtime's formatter: conversions, widths and precision, its own extensions, and the
// result when the buffer is too small.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "qel/runtime/Error.h"
#include "qel/runtime/System.h"

namespace {

std::string fmt(const char* format, ...)
{
    char buf[256];
    va_list va;
    va_start(va, format);
    qel_runtime_System_vsnprintf__E(buf, sizeof buf, format, va);
    va_end(va);
    return buf;
}

// The aprintf forms: every argument word-sized.
std::string afmt(const char* format, ...)
{
    char buf[256];
    va_list va;
    va_start(va, format);
    qel_runtime_System_doPrint__I(buf, sizeof buf, format, &va, qel_TRUE);
    va_end(va);
    return buf;
}

TEST(FormatTest, ConversionsWidthsAndPrecision)
{
    const struct {
        std::string got;
        const char* want;
    } cases[] = {
        {fmt("%5d", 42), "   42"},
        {fmt("%-5d|", 42), "42   |"},
        {fmt("%05d", 42), "00042"},
        {fmt("%05d", -42), "-0042"},
        {fmt("%.3d", 7), "007"},
        {fmt("%.3d", -5), "-05"},
        {fmt("[%*d]", -6, 42), "[42    ]"},
        {fmt("[%.*s]", -1, "abc"), "[]"},
        {fmt("%x", 255), "ff"},
        {fmt("%o", 8), "10"},
        {fmt("%u", -1), "4294967295"},
        {fmt("%i", -2147483647 - 1), "-2147483648"},
        {fmt("%p", reinterpret_cast<void*>(0x1234)), "@00001234"},
        {fmt("%c", 0x141), "A"},
        {fmt("%s", static_cast<const char*>(nullptr)), "(null)"},
        {fmt("%.3s", "abcdef"), "abc"},
        {fmt("%ld %Ld", 1, 2), "1 2"},
        {fmt("100%%"), "100%"},
        {fmt("%X%d", 5), "X5"},
        {fmt("%f %d", 1.5, 7), "f 7"},
        {afmt("%f %d", 1u, 7), "f 7"},
        {fmt("%0-5d"), "-5d"},
        {fmt("%$q"), "q"},
        // A number wider than the scratch area keeps 16 characters and pads the rest.
        {fmt("%020d", 5), "    0000000000000005"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatTest, ExtensionsPrintLabelsSitesAndNestedFormats)
{
    qel_runtime_Types_Label label = {reinterpret_cast<qel_Ptr>(0xABCD), zel_korvo_knl_Task_Module__id, nullptr,
                                     qel_FALSE};
    const struct {
        std::string got;
        const char* want;
    } cases[] = {
        {fmt("<%$L>", &label), "<zel.korvo.knl.Task@0000abcd>"},
        {fmt("%$F%s", "Board.c", 12, "x"), "\"Board.c\", line 12: x"},
        {fmt("a%$Sz%d", "[%s-%d]", "b", 7, 9), "a[b-7]z9"},
        {fmt("[%8$S]", "%d", 42), "[42      ]"},
        {fmt("[%.4$S]", "%s-%d", "abc", 7), "[abc-]"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

qel_Int fmt_into(char* buf, qel_UInt size, const char* format, ...)
{
    va_list va;
    va_start(va, format);
    qel_Int n = qel_runtime_System_vsnprintf__E(buf, size, format, va);
    va_end(va);
    return n;
}

TEST(FormatTest, SmallBuffersCutTheOutputButCountAllOfIt)
{
    const struct {
        qel_UInt size;
        const char* buffer;   // the buffer afterwards, '#' where nothing was written
    } cases[] = {
        {10, "abcdefghi"},
        {1, ""},
        {0, "################"},
    };
    for (const auto& c : cases) {
        char buf[17];
        std::memset(buf, '#', 16);
        buf[16] = '\0';
        EXPECT_EQ(fmt_into(buf, c.size, "%s%s", "abcdefghij", "klmnopqrst"), 20) << c.size;
        EXPECT_STREQ(buf, c.buffer) << c.size;
    }
}

// A label whose text exactly fills the room ends with the terminator inside the buffer; the
// byte after the buffer stays untouched.
TEST(FormatTest, ExtensionThatExactlyFillsTheBufferKeepsItsTerminatorInside)
{
    qel_runtime_Types_Label label = {reinterpret_cast<qel_Ptr>(0xABCD), zel_korvo_knl_Task_Module__id, nullptr,
                                     qel_FALSE};
    const std::string name = "zel.korvo.knl.Task";
    for (qel_UInt size = 2; size <= name.size() + 1; ++size) {
        char buf[32];
        std::memset(buf, '#', sizeof buf);
        fmt_into(buf, size, "%$L", &label);
        EXPECT_EQ(std::string(buf), name.substr(0, size - 1)) << size;
        EXPECT_EQ(buf[size], '#') << size;
    }
}

// Once the buffer is full, conversions the formatter hands to its extension still take their
// arguments, so the conversions after them read the right ones (and nothing beyond the list).
TEST(FormatTest, ConversionsAfterAFullBufferReadTheirOwnArguments)
{
    char buf[8];
    EXPECT_EQ(fmt_into(buf, 3, "ab%%s", "xyz"), 4);   // "ab%s": the 's' is text, no argument read
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(fmt_into(buf, 1, "%f%s", 1.0, "xyz"), 4);
    EXPECT_EQ(fmt_into(buf, 1, "%$F%s", "Board.c", 12, "xyz"), 3);
    EXPECT_EQ(fmt_into(buf, 1, "%$S%s", "%d", 5, "xyz"), 3);
    EXPECT_STREQ(buf, "");
}

TEST(FormatTest, FormatEndingInsideAConversionStopsAtItsTerminator)
{
    const char endsInPercent[] = {'a', '%', '\0', 'X', '\0'};
    const char endsInDollar[] = {'b', '%', '$', '\0', 'Y', '\0'};
    const char endsInWidth[] = {'c', '%', '5', '\0', 'Z', '\0'};
    EXPECT_EQ(fmt(endsInPercent), "a");
    EXPECT_EQ(fmt(endsInDollar), "b");
    EXPECT_EQ(fmt(endsInWidth), "c");
}

TEST(FormatTest, NullFormatWritesNothing)
{
    char buf[4] = "xyz";
    va_list va{};
    EXPECT_EQ(qel_runtime_System_vsnprintf__E(buf, sizeof buf, nullptr, va), 0);
    EXPECT_STREQ(buf, "xyz");
}

}  // namespace
