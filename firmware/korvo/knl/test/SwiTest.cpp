// Software interrupts on a booted kernel: pre-emption inside a post, posting order, double
// posts, the Swi lock, posts from main, and the task switch after a Swi run.
#include <gtest/gtest.h>

#include <string>

#include "korvo/Korvo.h"
#include "korvo/knl/Swi.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/HeapSqueeze.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"
#include "korvo/testing/TraceCapture.h"
#include "qel/runtime/System.h"
#include "vsoc/Cpu.h"

using namespace korvo_testing;

namespace {

std::string trail;
zel_korvo_knl_Swi_Handle pool[4];

zel_korvo_knl_Swi_Handle make_swi(int slot, qel_Int priority, zel_korvo_knl_Swi_FuncPtr fxn, qel_UArg arg0 = 0)
{
    zel_korvo_knl_Swi_Params p;
    zel_korvo_knl_Swi_Params__init__S(&p);
    p.priority = priority;
    p.arg0 = arg0;
    pool[slot] = zel_korvo_knl_Swi_create(fxn, &p, nullptr);
    return pool[slot];
}

void log_name(qel_UArg name, qel_UArg)
{
    trail += static_cast<char>(name);
}

// Posted in main: runs at kernel start, before any task, as a Swi.
bool ranBeforeTasks = false;
BeforeKernelStart postFromMain([] {
    zel_korvo_knl_Swi_post__E(zel_korvo_knl_Swi_create([](qel_UArg, qel_UArg) {
        ranBeforeTasks = zel_korvo_knl_Task_self__E() == nullptr &&
                         zel_korvo_Korvo_getThreadType__E() == zel_korvo_Korvo_ThreadType_Swi;
    }, nullptr, nullptr));
});

class SwiTest : public ::testing::Test {
protected:
    void SetUp() override { trail.clear(); }
    void TearDown() override
    {
        for (auto& s : pool) zel_korvo_knl_Swi_delete(&s);
    }
};

TEST_F(SwiTest, SwiPostedInMainRunsAtKernelStartBeforeAnyTask)
{
    EXPECT_TRUE(ranBeforeTasks);
}

TEST_F(SwiTest, PriorityMinusOneIsTheHighest)
{
    EXPECT_EQ(make_swi(0, -1, log_name)->priority, 15u);
    EXPECT_EQ(pool[0]->mask, 0x8000u);
}

zel_korvo_knl_Swi_Handle high, low;

TEST_F(SwiTest, HigherPrioritySwiPostedByASwiPreemptsItInsideThePost)
{
    high = make_swi(0, 5, log_name, 'H');
    low = make_swi(1, 3, [](qel_UArg, qel_UArg) {
        trail += "L<";
        zel_korvo_knl_Swi_post__E(high);
        trail += "L>";
    });
    zel_korvo_knl_Swi_post__E(low);
    EXPECT_EQ(trail, "L<HL>");
}

TEST_F(SwiTest, EqualOrLowerPrioritySwisPostedByASwiRunAfterItInPostingOrder)
{
    zel_korvo_knl_Swi_Handle a = make_swi(0, 5, log_name, 'a');
    zel_korvo_knl_Swi_Handle b = make_swi(1, 3, log_name, 'b');
    zel_korvo_knl_Swi_Handle c = make_swi(2, 5, log_name, 'c');
    static zel_korvo_knl_Swi_Handle posted[3];
    posted[0] = b, posted[1] = a, posted[2] = c;
    zel_korvo_knl_Swi_Handle first = make_swi(3, 5, [](qel_UArg, qel_UArg) {
        trail += "F<";
        for (auto* s : posted) zel_korvo_knl_Swi_post__E(s);
        trail += "F>";
    });
    zel_korvo_knl_Swi_post__E(first);
    EXPECT_EQ(trail, "F<F>acb");
}

TEST_F(SwiTest, DoublePostBeforeItRunsRunsItOnceAndASelfPostRunsItAgain)
{
    zel_korvo_knl_Swi_Handle s = make_swi(0, 4, log_name, 'x');
    qel_UInt key = zel_korvo_knl_Swi_disable__E();
    zel_korvo_knl_Swi_post__E(s);
    zel_korvo_knl_Swi_post__E(s);
    EXPECT_EQ(trail, "");   // held by the lock
    zel_korvo_knl_Swi_restore__E(key);
    EXPECT_EQ(trail, "x");

    static int again;
    again = 0;
    zel_korvo_knl_Swi_Handle self = make_swi(1, 4, [](qel_UArg, qel_UArg) {
        trail += 's';
        if (++again == 1) zel_korvo_knl_Swi_post__E(pool[1]);
    });
    zel_korvo_knl_Swi_post__E(self);
    EXPECT_EQ(trail, "xss");
}

TEST_F(SwiTest, TaskReadiedByASwiSwitchesInInsideThePostAfterTheSwiReturns)
{
    static zel_korvo_knl_Task_Handle t;
    t = start_task(5, [](qel_UArg, qel_UArg) {
        block_self();
        trail += 'T';
    });
    zel_korvo_knl_Swi_Handle s = make_swi(0, 2, [](qel_UArg, qel_UArg) {
        zel_korvo_knl_Task_unblockI__E(t, vsoc_irq_disable());
        vsoc_irq_enable();
        trail += 'S';
    });
    zel_korvo_knl_Swi_post__E(s);
    trail += 'R';
    EXPECT_EQ(trail, "STR");
}

// A Swi that changes the priority of the task it interrupted: that task gives way to a ready
// task once the Swi returns only when the new priority leaves it outranked.
TEST_F(SwiTest, ASwiChangingTheInterruptedTasksPrioritySwitchesOnlyWhenItIsOutranked)
{
    static int to;
    const struct {
        int to;
        const char* trail;
    } cases[] = {{3, "SRO"}, {5, "SRO"}, {2, "SOR"}};
    zel_korvo_knl_Task_Handle self = zel_korvo_knl_Task_self__E();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        trail.clear();
        zel_korvo_knl_Task_setPri__E(self, 4);
        start_task(3, log_name, 'O');
        to = c.to;
        zel_korvo_knl_Swi_Handle s = make_swi(0, 2, [](qel_UArg, qel_UArg) {
            zel_korvo_knl_Task_setPri__E(zel_korvo_knl_Task_self__E(), to);
            trail += 'S';
        });
        zel_korvo_knl_Swi_post__E(s);
        trail += 'R';
        zel_korvo_knl_Task_setPri__E(self, kRunnerPriority);
        EXPECT_EQ(trail, std::string(c.trail));
        zel_korvo_knl_Swi_delete(&pool[0]);
    }
}

TEST_F(SwiTest, CreatedSwiRunsWhenPostedAndDeleteGivesItsMemoryBack)
{
    const qel_runtime_Memory_Size before = default_heap_free();
    zel_korvo_knl_Swi_post__E(make_swi(0, 4, log_name, 'c'));
    EXPECT_EQ(trail, "c");
    EXPECT_LT(default_heap_free(), before);
    zel_korvo_knl_Swi_delete(&pool[0]);
    EXPECT_EQ(pool[0], nullptr);
    EXPECT_EQ(default_heap_free(), before);
}

TEST_F(SwiTest, SwiWithoutRoomForItsHookContextsIsUnwoundAndFreed)
{
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    HeapSqueeze squeeze(sizeof(qel_runtime_Types_InstHdr) + sizeof(zel_korvo_knl_Swi_Object));   // the object only
    const qel_runtime_Memory_Size hole = default_heap_free();
    EXPECT_EQ(zel_korvo_knl_Swi_create(log_name, nullptr, &eb), nullptr);
    EXPECT_TRUE(qel_runtime_Error_check__E(&eb));
    EXPECT_EQ(default_heap_free(), hole);
}

TEST(SwiDeathTest, PriorityAboveFifteenIsTheBadPriorityAssertion)
{
    EXPECT_EXIT(make_swi(0, 16, log_name), ::testing::ExitedWithCode(134), "terminating execution");
}

// Frames on the interrupt stack are on whatever its last visit left there; a formatted print
// (its arguments read through va_arg) must find that memory usable.
TEST(SwiInterruptStack, ASoftwareInterruptPrintsAfterTheStackWasLeftForATask)
{
    korvo_testing::TraceCapture trace;
    zel_korvo_knl_Task_sleep__E(2);   // ticks come and go through the interrupt stack
    make_swi(0, 3, [](qel_UArg, qel_UArg) { qel_runtime_System_printf__E("swi %d %s\n", 7, "ran"); });
    zel_korvo_knl_Swi_post__E(pool[0]);
    EXPECT_EQ(trace.text(), "swi 7 ran\n");
    zel_korvo_knl_Swi_delete(&pool[0]);
}

}  // namespace
