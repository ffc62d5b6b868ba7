// Errors, assertions and the module text table on a booted kernel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "korvo/knl/Task.h"
#include "korvo/testing/TraceCapture.h"
#include "qel/runtime/Error.h"
#include "qel/runtime/System.h"
#include "qel/runtime/Text.h"

using korvo_testing::TraceCapture;

namespace {

constexpr int kAbortStatus = 134;

// Gives the text that putMod writes for a module id. A negative `len` stands for the whole buffer.
// `at` is a separate cursor because putMod moves it forward, while `buf` keeps the start of the
// text.
std::string module_name(qel_runtime_Types_ModuleId id, qel_Int len = -1)
{
    char buf[128] = {};
    char* at = buf;
    qel_runtime_Text_putMod__E(id, &at, len < 0 ? static_cast<qel_Int>(sizeof buf) : len);
    return buf;
}

// Formats a site the same way, with `len` as the limit under test. The zeroed buffer reads as an
// empty string when nothing is written.
std::string site_text(qel_runtime_Types_Site site, qel_Int len)
{
    char buf[128] = {};
    char* at = buf;
    qel_runtime_Text_putSite__E(&site, &at, len);
    return buf;
}

TEST(ErrorTest, RaisedErrorIsPrintedAndReturnedInTheBlock)
{
    qel_runtime_Error_Block eb;
    std::memset(&eb, 0xA5, sizeof eb);   // a block fresh on the stack holds anything
    qel_runtime_Error_init__E(&eb);
    EXPECT_EQ(eb.unused, 0u);
    EXPECT_FALSE(qel_runtime_Error_check__E(&eb));
    TraceCapture trace;
    // The null file name leaves only the line number in the printed site, and the last two
    // arguments fill the two %x places of the error's text.
    qel_runtime_Error_raiseX__E(&eb, zel_korvo_knl_Task_Module__id, nullptr, 321, zel_korvo_knl_Task_E_spOutOfBounds,
                                0x1234, 0x5678);
    EXPECT_EQ(trace.text(), "zel.korvo.knl.Task: line 321: E_spOutOfBounds: Task 0x1234 stack error, SP = 0x5678.\n");
    EXPECT_TRUE(qel_runtime_Error_check__E(&eb));
    EXPECT_EQ(eb.id, zel_korvo_knl_Task_E_spOutOfBounds);
    EXPECT_EQ(eb.data.arg[0], 0x1234u);
    EXPECT_EQ(eb.site.line, 321);
    // The block keeps the format with its places unfilled. The values stay beside it in
    // `data.arg`, so a reader of the block has to combine the two.
    EXPECT_STREQ(eb.msg, "E_spOutOfBounds: Task 0x%x stack error, SP = 0x%x.");
}

TEST(ErrorTest, IgnoreBlockPrintsButKeepsNothing)
{
    TraceCapture trace;
    // An ordinary block has `unused` set to 0 by init, as the test above shows. This shared block
    // must keep its 0xFFFF mark through both init and raise, or later errors would be stored in
    // it.
    qel_runtime_Error_init__E(&qel_runtime_Error_IgnoreBlock);
    qel_runtime_Error_raiseX__E(&qel_runtime_Error_IgnoreBlock, qel_runtime_Memory_Module__id, nullptr, 9,
                                qel_runtime_Error_E_memory, 0, 64);
    EXPECT_EQ(trace.text(), "qel.runtime.Memory: line 9: out of memory: heap=0x0, size=64\n");
    EXPECT_EQ(qel_runtime_Error_IgnoreBlock.unused, 0xFFFF);
    EXPECT_EQ(qel_runtime_Error_IgnoreBlock.id, 0u);
    EXPECT_FALSE(qel_runtime_Error_check__E(&qel_runtime_Error_IgnoreBlock));
}

TEST(ErrorDeathTest, ErrorWithoutABlockTerminates)
{
    // With no block to carry the error back to a caller, raising prints the error and then ends
    // the program. The macro supplies the line number itself, so the pattern accepts any number.
    EXPECT_EXIT(QEL_RAISE(nullptr, zel_korvo_knl_Task_Module__id, zel_korvo_knl_Task_E_deleteNotAllowed, 0xAB, 0),
                testing::ExitedWithCode(kAbortStatus),
                "zel.korvo.knl.Task: line [0-9]+: E_deleteNotAllowed: Task 0xab.\n"
                "qel.runtime.Error.raise: terminating execution\n");
}

TEST(ErrorDeathTest, FailedAssertionPrintsItsTextAndTerminates)
{
    zel_korvo_knl_Task_Params params;
    // The record is initialised properly first, so that the priority is the only thing wrong with
    // it.
    zel_korvo_knl_Task_Params__init__S(&params);
    params.priority = 0;   // not accepted at creation
    EXPECT_EXIT(zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) {}, &params, nullptr),
                testing::ExitedWithCode(kAbortStatus),
                "zel.korvo.knl.Task: line [0-9]+: assertion failure: A_badPriority: An invalid task priority was "
                "used.\nqel.runtime.Error.raise: terminating execution\n");
}

TEST(ErrorDeathTest, AssertionWithoutIdPrintsNoSeparator)
{
    // Id 0 has no text of its own, so the line must end right after "assertion failure", without a
    // colon and a blank.
    EXPECT_EXIT(qel_runtime_Assert_raise__I(qel_runtime_Main_Module__id, "Board.c", 12, 0),
                testing::ExitedWithCode(kAbortStatus),
                "qel.runtime.Main: \"Board.c\", line 12: assertion failure\nqel.runtime.Error.raise");
}

TEST(TextTest, ModuleNamesAreAssembledFromTheirFragments)
{
    // The last three rows are ids without a name. Each falls back to a printed number: 0x4002
    // appears in decimal as 16386, while 0x8000 + 200 appears in hexadecimal as 80c8, since 200 is
    // 0xC8.
    const struct {
        qel_runtime_Types_ModuleId id;
        const char* name;
    } cases[] = {
        {0x8003, "qel.runtime.Core"},
        {0x8009, "qel.runtime.Main"},
        {0x800A, "qel.runtime.Memory"},
        {0x801A, "zel.korvo.knl.Clock"},
        {0x801E, "zel.korvo.knl.Mailbox"},
        {0x8020, "zel.korvo.knl.Semaphore"},
        {0x8021, "zel.korvo.knl.Swi"},
        {0x8022, "zel.korvo.knl.Task"},
        {0x8026, "zel.korvo.heaps.HeapMem"},
        {0x8028, "zel.korvo.utils.Load"},
        {0x8035, "zel.korvo.gates.GateHwi"},
        {0x8036, "zel.korvo.gates.GateSwi"},
        {0x8038, "zel.korvo.gates.GateMutexPri"},
        {0x8039, "zel.korvo.gates.GateMutex"},
        {0x803C, "zel.korvo.timers.ovtimer.Timer"},
        {0x803D, "zel.korvo.family.arm.v7r.vardo3.TimerSupport"},   // the deepest: seven fragments
        {0x803F, "zel.korvo.family.arm.v7r.vardo3.Core"},
        {0x8040, "zel.korvo.family.arm.v7r.vardo3.Hwi"},
        {0x8043, "zel.korvo.family.arm.exc.Exception"},
        {0x8049, "zel.korvo.rts.zel.ReentSupport"},
        {5, "{module#5}"},
        {0x4002, "{module#16386}"},   // in the registry's range, not registered
        {0x8000 + 200, "{module-rope:80c8}"},
    };
    for (const auto& c : cases) EXPECT_EQ(module_name(c.id), c.name) << std::hex << c.id;
}

TEST(TextTest, RegisteredModuleNameIsPrintedAsText)
{
    // The name holds conversion characters on purpose. If it were used as a format instead of as
    // an argument, %s and %n would read arguments that do not exist.
    qel_runtime_Types_RegDesc desc = {nullptr, "probe%s%n", 0x4001, 0};
    qel_runtime_Registry_Module__state__V.listHead = &desc;
    EXPECT_EQ(module_name(0x4001), "probe%s%n");
    // The descriptor lives on this test's stack, so it has to leave the global list before the
    // function returns.
    qel_runtime_Registry_Module__state__V.listHead = nullptr;
}

TEST(TextTest, SitesPrintWhatFitsTheirLimit)
{
    EXPECT_EQ(site_text({0, nullptr, 0}, 100), "");
    EXPECT_EQ(site_text({0x8009, nullptr, 7}, 100), "qel.runtime.Main: line 7: ");
    EXPECT_EQ(site_text({0x8009, "a.c", 7}, 100), "qel.runtime.Main: \"a.c\", line 7: ");
    EXPECT_EQ(site_text({0x8009, nullptr, 7}, 18 + 17), "qel.runtime.Main: ");   // 17 left: no line
    // The limit counts the terminator: 8 leaves room for the 7 characters of "zel.kor".
    EXPECT_EQ(module_name(0x8022, 8), "zel.kor");
    char buf[4] = "abc";
    char* at = buf;
    EXPECT_EQ(qel_runtime_Text_putMod__E(5, &at, 0), 0);   // no room: nothing, and the position stays
    EXPECT_EQ(at, buf);
    EXPECT_STREQ(buf, "abc");
}

// A limit of 64 KB or more is no limit for a name: it is never cut down to a smaller one.
TEST(TextTest, ModuleNameInALargeBufferPrintsWhole)
{
    // Cut to 16 bits, these limits would become 0x8000, 0xFFFF, 0 and 8. The last would shorten
    // the name to 7 characters, and the first two would be negative as signed values.
    for (qel_Int len : {0x8000, 0xFFFF, 0x10000, 0x10008}) {
        std::vector<char> buf(static_cast<size_t>(len), '\0');
        char* at = buf.data();
        EXPECT_EQ(qel_runtime_Text_putMod__E(0x8022, &at, len), 18) << len;
        EXPECT_STREQ(buf.data(), "zel.korvo.knl.Task") << len;
    }
}

TEST(TextTest, UnnamedLabelPrintsModuleAndHandle)
{
    qel_runtime_Types_Label label = {reinterpret_cast<qel_Ptr>(0x10), 0x8026, "heap", qel_FALSE};
    char buf[64] = {};
    char* at = buf;
    // The module name has 23 characters, the @ is one more and the handle always prints as 8
    // digits, which makes 32. The label's name is left out as long as `named` is false, even
    // though the pointer is set.
    EXPECT_EQ(qel_runtime_Text_putLab__E(&label, &at, sizeof buf), 32);
    EXPECT_STREQ(buf, "zel.korvo.heaps.HeapMem@00000010");
    label.named = qel_TRUE;
    // The first call moved the cursor to the end of its text, so it is set back to overwrite the
    // buffer from the start.
    at = buf;
    qel_runtime_Text_putLab__E(&label, &at, sizeof buf);
    EXPECT_STREQ(buf, "zel.korvo.heaps.HeapMem@00000010('heap')");
}

TEST(TextTest, TextsInsideTheTableAreReturnedAsTheyAre)
{
    // This id refers to one complete text in the table, so a pointer into the table can be
    // returned, and cordText hands such a pointer back unchanged. Id 0x8003 is a name assembled
    // from fragments, so there is no single text to point at and the result is null.
    qel_CString inside = qel_runtime_Text_ropeText__E(0x0F43);
    EXPECT_STREQ(inside, "assertion failure%s%s");
    EXPECT_EQ(qel_runtime_Text_cordText__E(inside), inside);
    EXPECT_EQ(qel_runtime_Text_ropeText__E(0x8003), nullptr);
}

}  // namespace
