// Print and trace: levels against the runtime level, the 200-byte formatting buffer, the
// assertion's message, and the default address hooks.
#include <gtest/gtest.h>

#include <string>

#include "drv/anvl/src/AnvlTrace.h"
#include "drv/anvl/src/AnvlUtils.h"
#include "drv/anvl/test/AnvlFixture.h"

namespace anvl_test {
namespace {

// Checks the driver's text output and address hooks without a booted driver. Set-up installs the
// test utilities, whose callbacks collect text in two strings: traced for ANVL_TRACE, printed for
// AnvlUtils_printf and failed assertions.
class AnvlTraceTest : public ::testing::Test {
protected:
    void SetUp() override { installDriverUtilities(); }
};

TEST_F(AnvlTraceTest, ATraceAboveTheRuntimeLevelPrintsNothing)
{
    const struct {
        uint32_t level;
        bool printed;
    } cases[] = {
        {ANVL_TRACE_ERROR, true}, {ANVL_TRACE_WARN, true},     {ANVL_TRACE_INFO, true},
        {ANVL_TRACE_DEBUG, false}, {ANVL_TRACE_VERBOSE, false},
    };
    EXPECT_EQ(AnvlTrace_runtimeLevel, ANVL_TRACE_INFO);
    for (const auto& c : cases) {
        traced.clear();
        ANVL_TRACE(c.level, "%s: status %d\n", "AnvlTraceTest", -3);
        EXPECT_EQ(traced, c.printed ? "AnvlTraceTest: status -3\n" : "") << c.level;
    }
}

TEST_F(AnvlTraceTest, ALongMessageIsCutTo199Characters)
{
    // 250 characters overrun the 200-byte buffer; the terminating zero takes one byte, leaving 199
    // of text.
    const std::string message(250, 'x');
    ANVL_TRACE(ANVL_TRACE_ERROR, "%s", message.c_str());
    EXPECT_EQ(traced, message.substr(0, 199));
    AnvlUtils_printf("%s", message.c_str());
    EXPECT_EQ(printed, message.substr(0, 199));
}

TEST_F(AnvlTraceTest, FormattedTextReachesTheCallbackAsText)
{
    // The percent signs are data. Formatting the result a second time would make %d read an
    // argument that was never passed.
    AnvlUtils_printf("%s", "100% sure %d");
    EXPECT_EQ(printed, "100% sure %d");
}

TEST_F(AnvlTraceTest, AFailedAssertionPrintsLineFileAndExpression)
{
    // This global outlives the test, so it is set back to 1 at the end.
    gAnvlAssertWaitInLoop = 0;   // continue instead of spinning
    Anvl_assertLocal(1, "fine", "AnvlTest.cpp", 10);
    EXPECT_EQ(printed, "");
    Anvl_assertLocal(0, "hAnvl->lock != NULL", "Anvl.cpp", 42);
    EXPECT_EQ(printed, "Assertion @ Line: 42 in Anvl.cpp: hAnvl->lock != NULL : failed !!!\n");
    gAnvlAssertWaitInLoop = 1;
}

TEST_F(AnvlTraceTest, DefaultAddressHooksAreTheIdentity)
{
    int x = 0;
    EXPECT_EQ(AnvlUtils_virtToPhyFxn(&x, nullptr), reinterpret_cast<uintptr_t>(&x));
    // Bit 32 is added above the address and must vanish in the conversion to a 32-bit pointer.
    EXPECT_EQ(AnvlUtils_phyToVirtFxn(0x100000000ull | reinterpret_cast<uintptr_t>(&x), nullptr), &x);
}

}  // namespace
}  // namespace anvl_test
