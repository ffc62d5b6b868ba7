// The stack's OS adaptation on a booted kernel: the kernel lock's priority raise and gate, its
// refusals, the low-resource broadcast, the per-task environment, debug levels, bounded
// formatting and the case-insensitive compare.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "korvo/knl/Task.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"
#include "ossa/netctrl/netctrl.h"
#include "ossa/stack/fdt/fdt.h"
#include "ossa/stack/res/exec.h"
#include "ossa/test/StackFixture.h"

using namespace korvo_testing;
using namespace ossa_testing;

namespace {

std::string trail;
int priorityInside, priorityAfter;

int own_priority() { return static_cast<zel_korvo_knl_Task_Handle>(TaskSelf())->priority; }

void contender(qel_UArg, qel_UArg)
{
    llEnter();
    trail += 'B';
    priorityInside = own_priority();
    llExit();
    priorityAfter = own_priority();
}

TEST(KernelLockTest, SecondTaskWaitsForTheHolderAndEachGetsItsOwnPriorityBack)
{
    DebugLevels quiet(DBG_NONE, DBG_NONE);
    const struct {
        int priority;
        int inside;   // the contender's priority while it holds the lock
        const char* message;
    } cases[] = {
        {3, 9, nullptr},
        {8, 9, nullptr},
        {10, 10, "llEnter: Illegal priority call to llEnter()"},   // already above: keeps its own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.priority);
        _oscfg.DbgPrintLevel = DBG_INFO;
        TraceCapture trace;
        trail.clear();
        llEnter();
        EXPECT_EQ(own_priority(), 9);
        start_task(c.priority, contender);
        TaskSleep(5);   // the holder sleeps inside: the contender reaches the gate and waits there
        EXPECT_EQ(trail, "");
        trail += 'A';
        llExit();
        EXPECT_EQ(trail, "AB");
        EXPECT_EQ(own_priority(), kRunnerPriority);
        EXPECT_EQ(priorityInside, c.inside);
        EXPECT_EQ(priorityAfter, c.priority);
        if (c.message) EXPECT_TRUE(printed(trace, c.message)) << trace.text();
    }
}

TEST(KernelLockTest, ReentryIsRefusedAndTheHolderKeepsTheLockUntilItsOwnExit)
{
    DebugLevels levels(DBG_INFO, DBG_NONE);
    TraceCapture trace;
    trail.clear();
    llEnter();
    llEnter();
    EXPECT_TRUE(printed(trace, "llEnter: Illegal reentrant call to llEnter()"));
    start_task(3, contender);
    llExit();   // undoes the refused entry only
    EXPECT_EQ(own_priority(), 9);
    TaskSleep(2);
    EXPECT_EQ(trail, "");   // still locked out
    llExit();
    EXPECT_EQ(trail, "B");
    EXPECT_EQ(own_priority(), kRunnerPriority);
}

TEST(KernelLockTest, ExitWithoutTheLockIsRefusedAndChangesNothing)
{
    DebugLevels levels(DBG_INFO, DBG_NONE);
    TraceCapture trace;
    llExit();
    EXPECT_TRUE(printed(trace, "llExit: Illegal call to llExit()"));
    EXPECT_EQ(own_priority(), kRunnerPriority);
    trail.clear();
    start_task(3, contender);   // the lock is still free
    TaskSleep(1);
    EXPECT_EQ(trail, "B");
}

int lowResourceMessages;
void count_low_resource(uint32_t msg)
{
    if (msg == MSG_EXEC_LOW_RESOURCES) ++lowResourceMessages;
}

TEST(KernelLockTest, LowResourceIsBroadcastOnceAtTheNextExit)
{
    tasks[0].pHandler = count_low_resource;
    lowResourceMessages = 0;
    llEnter();
    NotifyLowResource();
    llExit();
    llEnter();
    llExit();
    tasks[0].pHandler = nullptr;
    EXPECT_EQ(lowResourceMessages, 1);
}

TEST(TaskEnvTest, EnvironmentWorksOnlyWhileTheSystemIsInitialised)
{
    DebugLevels levels(DBG_INFO, DBG_NONE);
    OSSA_hookInit(kStackHookSet);
    void* self = TaskSelf();
    int value = 0;
    {
        TraceCapture trace;
        TaskSetEnv(self, 0, &value);
        EXPECT_EQ(TaskGetEnv(self, 0), nullptr);
        EXPECT_TRUE(printed(trace, "TaskSetEnv: FATAL: OSSA not initialized"));
        EXPECT_TRUE(printed(trace, "TaskGetEnv: FATAL: OSSA not initialized"));
    }
    _TaskInit();
    TaskSetEnv(self, 0, &value);
    EXPECT_EQ(TaskGetEnv(self, 0), &value);
    TraceCapture quiet;
    EXPECT_EQ(TaskGetEnv(self, 1), nullptr);   // no such slot, no message
    EXPECT_EQ(quiet.text(), "");
    OSSA_hookCreate(static_cast<zel_korvo_knl_Task_Handle>(self), nullptr);
    // A new task starts without the old environment: an empty slot, or the fresh session the
    // application's hook opens for it when an earlier test left the memory manager up.
    void* fresh = TaskGetEnv(self, 0);
    EXPECT_NE(fresh, &value);
    if (fresh) fdCloseSession(self);
    _TaskShutdown();
}

uintptr_t startedWith[2];
void record_args(uintptr_t a, uintptr_t b)
{
    startedWith[0] = a;
    startedWith[1] = b;
}

TEST(TaskCreateTest, TaskRunsItsFunctionWithBothArguments)
{
    void* h = TaskCreate(record_args, "probe", 3, 8192, 11, 22, 0);
    ASSERT_NE(h, nullptr);
    TaskSleep(1);
    EXPECT_EQ(startedWith[0], 11u);
    EXPECT_EQ(startedWith[1], 22u);
}

TEST(DbgPrintfTest, MessagesAtOrAbovePrintLevelPrintWithTheUptimePrefix)
{
    const struct {
        uint32_t print, level;
        bool prints;
    } cases[] = {{1, DBG_ERROR, true}, {1, DBG_INFO, true}, {3, DBG_WARN, false}, {4, DBG_ERROR, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.print << " " << c.level);
        DebugLevels levels(c.print, DBG_NONE);
        TraceCapture trace;
        DbgPrintf(c.level, "probe %d", 7);
        // The prefix is the stack's uptime, seconds and milliseconds, whatever an earlier test
        // left the stack clock at.
        static const std::regex line("\\d{5}\\.\\d{3} probe 7\n");
        EXPECT_EQ(std::regex_search(trace.text(), line), c.prints) << trace.text();
    }
}

TEST(FormatTest, BoundedFormattingCutsAndTerminates)
{
    const struct {
        size_t size;
        const char* want;
        int result;
    } cases[] = {{16, "eth0:12", 7}, {8, "eth0:12", 7}, {5, "eth0", 4}, {1, "", 0}};
    for (const auto& c : cases) {
        char buf[17];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(OSSA_snprintf(buf, c.size, "%s:%d", "eth0", 12), c.result) << c.size;
        EXPECT_STREQ(buf, c.want) << c.size;
        EXPECT_EQ(buf[c.size], 'x') << c.size;   // nothing past the buffer
    }
}

TEST(FormatTest, WidthsFillsAndHexDigitsAreTheCRuntimes)
{
    char buf[32];
    EXPECT_EQ(OSSA_snprintf(buf, sizeof buf, "%02X-%02x|%-4u|%5s", 10, 171, 7u, "ab"), 16);
    EXPECT_STREQ(buf, "0A-ab|7   |   ab");
}

TEST(StricmpTest, LettersCompareWithoutCaseAndDifferencesUseTheOriginals)
{
    const struct {
        const char *a, *b;
        int want;
    } cases[] = {{"ABC", "abc", 0}, {"a", "B", 'a' - 'B'}, {"ab", "abc", -'c'}, {"[", "{", '[' - '{'}};
    for (const auto& c : cases) EXPECT_EQ(stricmp(c.a, c.b), c.want) << c.a << " " << c.b;
}

}  // namespace
