// The executive and the stack clock on a booted kernel: the 100 ms work and its half-second
// tick, timer order (also across the counter's wrap), a handler freeing its own timer, the
// layer broadcasts, the shared reference count, and the clock's time and fraction.
#include <gtest/gtest.h>

#include <string>

#include "korvo/knl/Task.h"
#include "ossa/hal/lltimer.h"
#include "ossa/os/mem.h"
#include "ossa/stack/res/exec.h"
#include "ossa/test/StackFixture.h"

using namespace korvo_testing;
using namespace ossa_testing;

namespace {

std::string fired;
void note(uint32_t msg)
{
    fired += std::to_string(msg) + "@" + std::to_string(MasterTicks) + " ";
}

int scans[2], halfSeconds;
void scan_v4() { ++scans[0]; }
void scan_v6() { ++scans[1]; }
void count_half_second(uint32_t) { ++halfSeconds; }

class ExecTest : public ::testing::Test {
protected:
    DebugLevels levels{DBG_INFO, DBG_NONE};
    std::vector<void*> timers;
    void SetUp() override
    {
        _mmInit();
        fired.clear();
    }
    void TearDown() override
    {
        for (void* t : timers) TimerFree(t);
    }
    void add(uint32_t period, uint32_t msg, ExecHandler h = note)
    {
        void* t = TimerNew(h, period, msg);
        ASSERT_NE(t, nullptr);
        timers.push_back(t);
    }
};

TEST_F(ExecTest, TenTicksRunBothScansEachTimeAndTheHalfSecondListOnTheFifthAndTenth)
{
    ExecTimeoutChecks[0] = scan_v4;
    ExecTimeoutChecks[1] = scan_v6;
    add(1, 0, count_half_second);
    llEnter();
    for (int i = 0; i < 5 && halfSeconds == 0; ++i) ExecTimer();   // align with the divider
    ASSERT_EQ(halfSeconds, 1);
    scans[0] = scans[1] = halfSeconds = 0;
    std::string when;
    for (int call = 1; call <= 10; ++call) {
        int before = halfSeconds;
        ExecTimer();
        if (halfSeconds != before) when += std::to_string(call) + " ";
    }
    llExit();
    ExecTimeoutChecks[0] = ExecTimeoutChecks[1] = nullptr;
    EXPECT_EQ(scans[0], 10);
    EXPECT_EQ(scans[1], 10);
    EXPECT_EQ(when, "5 10 ");
}

TEST_F(ExecTest, TimersFireByPeriodAndTheLastInsertedFirstAtTheSameTick)
{
    const struct {
        uint32_t start;   // MasterTicks when the timers are made
        const char* order;   // each pass re-inserts the due timers, the last re-inserted first next time
    } cases[] = {
        {100, "1@102 2@102 2@104 1@104 3@105 1@106 2@106 "},
        {0xFFFFFFFE, "1@0 2@0 2@2 1@2 3@3 1@4 2@4 "},   // the counter wraps in between
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        MasterTicks = c.start;
        fired.clear();
        add(5, 3);
        add(2, 2);
        add(2, 1);
        for (int i = 0; i < 6; ++i) TimerHSTick();
        EXPECT_EQ(fired, c.order);
        TearDown();
        timers.clear();
    }
}

void* selfFreeing;
void free_own_timer(uint32_t msg)
{
    note(msg);
    TimerFree(selfFreeing);
}

TEST_F(ExecTest, HandlerMayFreeItsOwnTimer)
{
    MasterTicks = 10;
    add(1, 7);
    selfFreeing = TimerNew(free_own_timer, 1, 9);
    uint32_t blocks = _mmStats.BlockCount[0];
    for (int i = 0; i < 3; ++i) TimerHSTick();
    EXPECT_EQ(fired, "9@11 7@11 7@12 7@13 ");
    EXPECT_EQ(_mmStats.BlockCount[0], blocks - 1);
}

TEST_F(ExecTest, TimerWithoutPeriodIsRefused) { EXPECT_EQ(TimerNew(note, 0, 1), nullptr); }

int lowResource;
void count_low(uint32_t msg) { lowResource += msg == MSG_EXEC_LOW_RESOURCES; }

TEST_F(ExecTest, TimerOutOfMemoryIsAWarningAndAskForTheLowResourceBroadcast)
{
    void* pages[256];
    for (auto& p : pages) ASSERT_NE(p = mmAlloc(3068), nullptr);
    tasks[0].pHandler = count_low;
    const struct {
        uint32_t printLevel;
        bool printed;
    } cases[] = {{DBG_WARN, true}, {DBG_ERROR, false}};   // printed as a warning, below the abort level
    for (const auto& c : cases) {
        DebugLevels levels(c.printLevel, DBG_NONE);
        TraceCapture trace;
        lowResource = 0;
        llEnter();
        EXPECT_EQ(TimerNew(note, 1, 1), nullptr);
        llExit();
        EXPECT_EQ(printed(trace, "TimerNew: OOM"), c.printed) << c.printLevel;
        EXPECT_EQ(lowResource, 1);
    }
    tasks[0].pHandler = nullptr;
}

std::string broadcast;
// Each layer notes its id, the message and whether it runs inside the kernel lock.
template <uint32_t Id>
void layer(uint32_t msg)
{
    bool locked = static_cast<zel_korvo_knl_Task_Handle>(TaskSelf())->priority == _oscfg.TaskPriKern;
    broadcast += std::to_string(Id) + ":" + std::to_string(msg) + (locked ? " " : "(unlocked) ");
}

TEST_F(ExecTest, OpenAndCloseBroadcastToTheLayersInTableOrder)
{
    TASK saved[EXEC_LAYERS];
    std::copy(std::begin(tasks), std::end(tasks), saved);
    const ExecHandler handlers[EXEC_LAYERS] = {layer<1>, layer<2>, layer<3>, layer<4>, layer<5>,
                                               layer<6>, layer<7>, layer<8>, layer<9>, layer<10>};
    for (int i = 0; i < EXEC_LAYERS; ++i) tasks[i].pHandler = handlers[i];
    broadcast.clear();
    ExecOpen();
    EXPECT_EQ(broadcast, "1:1 2:1 3:1 4:1 5:1 6:1 7:1 8:1 9:1 10:1 ");
    TraceCapture trace;
    broadcast.clear();
    ExecOpen();
    EXPECT_EQ(broadcast, "");
    EXPECT_TRUE(printed(trace, "ExecStart: Already Open"));
    ExecClose();
    EXPECT_EQ(broadcast, "1:2 2:2 3:2 4:2 5:2 6:2 7:2 8:2 9:2 10:2 ");
    std::copy(std::begin(saved), std::end(saved), tasks);
}

TEST_F(ExecTest, ReferenceCountRisesUnlessPermanent)
{
    uint32_t counted[2] = {HTYPE_RT, 1}, permanent[2] = {HTYPE_RT, 0xFFFF};
    ExecHRef(counted);
    ExecHRef(permanent);
    EXPECT_EQ(counted[1], 2u);
    EXPECT_EQ(permanent[1], 0xFFFFu);
}

TEST(StackClockTest, TimeCountsTicksAndTheFractionAddsTheMillisecondsSinceTheLast)
{
    STKEVENT event = {};
    _llTimerInit(&event, 0);
    for (int i = 0; i < 35; ++i) llTimerTick(0);
    EXPECT_EQ(event.EventCodes[STKEVENT_TIMER], 1u);
    uint32_t ms = 0;
    EXPECT_EQ(llTimerGetTime(&ms), 3u);
    EXPECT_EQ(ms, 500u);
    EXPECT_EQ(llTimerGetTime(nullptr), 3u);
    TaskSleep(7);
    llTimerGetTime(&ms);
    EXPECT_EQ(ms, 507u);
    TaskSleep(600);   // a reader long past the tick still sees less than a second
    EXPECT_EQ(llTimerGetTime(&ms), 3u);
    EXPECT_EQ(ms, 999u);

    _llTimerShutdown();
    llTimerTick(0);
    EXPECT_EQ(llTimerGetTime(nullptr), 3u);
    _llTimerInit(&event, 40);
    EXPECT_EQ(llTimerGetTime(nullptr), 40u);
    EXPECT_EQ(llTimerGetStartTime(), 40u);
    _llTimerShutdown();
}

}  // namespace
