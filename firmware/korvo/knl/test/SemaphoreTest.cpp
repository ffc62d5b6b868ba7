// Semaphores on a booted kernel: waiter order in FIFO and priority modes, timeouts counted in
// ticks, the race between a post and a timeout due at the same tick, binary saturation.
#include <gtest/gtest.h>

#include <string>

#include "korvo/family/arm/v7r/vardo3/Hwi.h"
#include "korvo/knl/Clock.h"
#include "korvo/knl/Semaphore.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/HeapSqueeze.h"
#include "korvo/testing/TaskControl.h"
#include "oku/src/OkuSocMap.h"
#include "vsoc/Bus.h"
#include "vsoc/probe/Timers.h"

using namespace korvo_testing;

namespace {

#define CLOCK_STATE zel_korvo_knl_Clock_Module__state__V

std::string trail;
zel_korvo_knl_Semaphore_Struct semStorage;
zel_korvo_knl_Semaphore_Handle sem;

zel_korvo_knl_Semaphore_Handle make_sem(zel_korvo_knl_Semaphore_Mode mode, qel_Int count = 0)
{
    zel_korvo_knl_Semaphore_Params p;
    zel_korvo_knl_Semaphore_Params__init__S(&p);
    p.mode = mode;
    sem = zel_korvo_knl_Semaphore_construct(&semStorage, count, &p);
    return sem;
}

// A waiter that pends forever and logs its name when it gets the count.
void waiter(qel_UArg name, qel_UArg)
{
    if (zel_korvo_knl_Semaphore_pend__E(sem, zel_korvo_knl_Semaphore_WAIT_FOREVER)) trail += static_cast<char>(name);
}

class SemaphoreTest : public ::testing::Test {
protected:
    void SetUp() override { trail.clear(); }
    void TearDown() override { zel_korvo_knl_Semaphore_destruct(&semStorage); }
};

TEST_F(SemaphoreTest, WaitersAreReleasedInTheirModesOrder)
{
    const struct {
        zel_korvo_knl_Semaphore_Mode mode;
        const char* order;
    } cases[] = {
        {zel_korvo_knl_Semaphore_Mode_COUNTING, "abc"},
        {zel_korvo_knl_Semaphore_Mode_COUNTING_PRIORITY, "bca"},
        {zel_korvo_knl_Semaphore_Mode_BINARY_PRIORITY, "bca"},
    };
    for (const auto& c : cases) {
        trail.clear();
        make_sem(c.mode);
        // Arrivals at priorities 3, 5, 5; each blocks at once, being above the runner.
        start_task(3, waiter, 'a');
        start_task(5, waiter, 'b');
        start_task(5, waiter, 'c');
        for (int i = 0; i < 3; ++i) zel_korvo_knl_Semaphore_post__E(sem);
        EXPECT_EQ(trail, c.order) << int(c.mode);
        EXPECT_EQ(sem->count, 0u);   // each post handed its count over
    }
}

TEST_F(SemaphoreTest, BinarySaturatesAtOneWhileCountingCounts)
{
    make_sem(zel_korvo_knl_Semaphore_Mode_BINARY);
    for (int i = 0; i < 3; ++i) zel_korvo_knl_Semaphore_post__E(sem);
    EXPECT_TRUE(zel_korvo_knl_Semaphore_pend__E(sem, 0));
    EXPECT_FALSE(zel_korvo_knl_Semaphore_pend__E(sem, 0));

    make_sem(zel_korvo_knl_Semaphore_Mode_COUNTING);
    for (int i = 0; i < 3; ++i) zel_korvo_knl_Semaphore_post__E(sem);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(zel_korvo_knl_Semaphore_pend__E(sem, 0));
    EXPECT_FALSE(zel_korvo_knl_Semaphore_pend__E(sem, 0));
}

TEST_F(SemaphoreTest, PendWithTimeoutFiveFailsOnTheFifthTickAndALaterPostCounts)
{
    make_sem(zel_korvo_knl_Semaphore_Mode_COUNTING);
    zel_korvo_knl_Task_sleep__E(1);
    uint32_t start = CLOCK_STATE.ticks;
    EXPECT_FALSE(zel_korvo_knl_Semaphore_pend__E(sem, 5));
    EXPECT_EQ(CLOCK_STATE.ticks - start, 5u);
    zel_korvo_knl_Semaphore_post__E(sem);
    EXPECT_EQ(sem->count, 1u);
}

// A clock due at the same tick as the pend's timeout posts the semaphore. The clock queue is
// walked in order, so whichever was queued first runs first and decides the outcome.
zel_korvo_knl_Clock_Handle poster;

TEST_F(SemaphoreTest, PostAndTimeoutAtTheSameTickFirstOneWins)
{
    const struct {
        bool posterFirst;
        qel_Bool pendResult;
        uint16_t countAfter;
    } cases[] = {
        {true, qel_TRUE, 0},    // the post hands the count over; the timeout finds it posted
        {false, qel_FALSE, 1},  // the timeout readies the waiter; the post then counts
    };
    for (const auto& c : cases) {
        make_sem(zel_korvo_knl_Semaphore_Mode_COUNTING);
        zel_korvo_knl_Task_sleep__E(1);
        static bool posterFirst;
        posterFirst = c.posterFirst;
        zel_korvo_knl_Clock_Params p;
        zel_korvo_knl_Clock_Params__init__S(&p);
        auto post = [](qel_UArg) { zel_korvo_knl_Semaphore_post__E(sem); };
        static qel_Bool result;
        if (posterFirst) {
            p.startFlag = qel_TRUE;
            poster = zel_korvo_knl_Clock_create(post, 5, &p, nullptr);
            result = zel_korvo_knl_Semaphore_pend__E(sem, 5);
        } else {
            // The waiter queues its timeout first; the clock is made and started afterwards.
            start_task(3, [](qel_UArg, qel_UArg) { result = zel_korvo_knl_Semaphore_pend__E(sem, 5); });
            p.startFlag = qel_TRUE;
            poster = zel_korvo_knl_Clock_create(post, 5, &p, nullptr);
            zel_korvo_knl_Task_sleep__E(6);
        }
        EXPECT_EQ(result, c.pendResult) << c.posterFirst;
        EXPECT_EQ(sem->count, c.countAfter) << c.posterFirst;
        zel_korvo_knl_Clock_delete(&poster);
    }
}

TEST_F(SemaphoreTest, ResetKeepsWaitersAndALaterPostServesTheHead)
{
    make_sem(zel_korvo_knl_Semaphore_Mode_COUNTING);
    start_task(3, waiter, 'w');
    zel_korvo_knl_Semaphore_reset__E(sem, 0);
    EXPECT_EQ(trail, "");
    zel_korvo_knl_Semaphore_post__E(sem);
    EXPECT_EQ(trail, "w");
}

TEST_F(SemaphoreTest, PendWithoutWaitingFromAnInterruptReturnsAtOnce)
{
    make_sem(zel_korvo_knl_Semaphore_Mode_COUNTING);
    static zel_korvo_family_arm_v7r_vardo3_Hwi_Struct hwi;
    static qel_Bool got;
    got = qel_TRUE;
    zel_korvo_family_arm_v7r_vardo3_Hwi_Params p;
    zel_korvo_family_arm_v7r_vardo3_Hwi_Params__init__S(&p);
    p.triggerType = zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_PULSE;
    zel_korvo_family_arm_v7r_vardo3_Hwi_construct(&hwi, 70, [](qel_UArg) { got = zel_korvo_knl_Semaphore_pend__E(sem, 0); },
                                                  &p, nullptr);
    vsoc::probe::vim().pulse(70);
    (void)vsoc_rd32(OKU_SOC_TIMER0_BASE);   // a safe point: the interrupt is taken here
    zel_korvo_family_arm_v7r_vardo3_Hwi_destruct(&hwi);
    EXPECT_FALSE(got);
}

TEST_F(SemaphoreTest, CreatedSemaphoreCountsAndDeleteGivesItsMemoryBack)
{
    const qel_runtime_Memory_Size before = default_heap_free();
    zel_korvo_knl_Semaphore_Handle created = zel_korvo_knl_Semaphore_create(2, nullptr, nullptr);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->mode, zel_korvo_knl_Semaphore_Mode_COUNTING);
    EXPECT_TRUE(zel_korvo_knl_Semaphore_pend__E(created, 0));
    EXPECT_TRUE(zel_korvo_knl_Semaphore_pend__E(created, 0));
    EXPECT_FALSE(zel_korvo_knl_Semaphore_pend__E(created, 0));
    zel_korvo_knl_Semaphore_post__E(created);
    EXPECT_EQ(created->count, 1u);
    zel_korvo_knl_Semaphore_delete(&created);
    EXPECT_EQ(created, nullptr);
    EXPECT_EQ(default_heap_free(), before);
}

TEST(SemaphoreDeathTest, CountingPastTheSixteenBitCountIsTheOverflowAssertion)
{
    EXPECT_EXIT(
        {
            make_sem(zel_korvo_knl_Semaphore_Mode_COUNTING, 65535);
            zel_korvo_knl_Semaphore_post__E(sem);
        },
        ::testing::ExitedWithCode(134), "terminating execution");
}

TEST(SemaphoreDeathTest, PendThatWouldWaitWithTheSchedulerLockedIsAnAssertion)
{
    EXPECT_EXIT(
        {
            make_sem(zel_korvo_knl_Semaphore_Mode_COUNTING);
            zel_korvo_knl_Task_disable__E();
            zel_korvo_knl_Semaphore_pend__E(sem, 10);
        },
        ::testing::ExitedWithCode(134), "terminating execution");
}

}  // namespace
