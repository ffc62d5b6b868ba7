// Descriptor sessions and the descriptor registry on a booted kernel: sessions follow task
// creation, exit and deletion through the stack's hook set, stale handles are refused, a close
// while another task blocks in a call is deferred until the call leaves, a seventh waiter fails
// at once.
#include <gtest/gtest.h>

#include "korvo/Korvo.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"
#include "ossa/os/osif.h"
#include "ossa/stack/pipe/pipe.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/test/SockFixture.h"
#include "ossa/test/StackFixture.h"

using namespace korvo_testing;
using namespace ossa_testing;

namespace {

using FdtTest = SockTest;

int childError;
void record_session_error(qel_UArg, qel_UArg) { childError = fdError(); }

TEST_F(FdtTest, TaskCreatedByATaskHasASessionUntilItExits)
{
    childError = -2;
    uint32_t before = blocks_in_use();
    start_task(3, record_session_error);
    EXPECT_EQ(childError, 0);   // a session with no error yet
    TaskSleep(1);               // the terminated task's exit hooks have run
    EXPECT_EQ(blocks_in_use(), before);
}

// Tasks made from start-up context get no session from the create hook; the stack's start
// wrapper opens one for the task's function and closes it when the function returns.
TEST_F(FdtTest, ATaskTheStackMadeFromStartUpContextHasASessionUntilItEnds)
{
    childError = -2;
    const uint32_t before = blocks_in_use();
    const auto saved = zel_korvo_Korvo_setThreadType__E(zel_korvo_Korvo_ThreadType_Main);
    void* h = TaskCreate(record_session_error, "from start-up", 3, 8192, 0, 0, 0);
    zel_korvo_Korvo_setThreadType__E(saved);
    ASSERT_NE(h, nullptr);
    TaskSleep(1);
    EXPECT_EQ(childError, 0);
    EXPECT_EQ(blocks_in_use(), before);
}

void* neverPosted;
void wait_for_good(qel_UArg, qel_UArg) { SemPend(neverPosted, OSSA_WAIT_FOREVER); }

// A task another task deletes never runs its exit hook; its session goes with it all the same,
// whether it was deleted as it slept or before it first ran.
TEST_F(FdtTest, TaskDeletedByAnotherTaskGivesBackItsSession)
{
    neverPosted = SemCreate(0);
    ASSERT_NE(neverPosted, nullptr);
    for (int priority : {kRunnerPriority + 2, kRunnerPriority}) {
        SCOPED_TRACE(priority);
        const uint32_t before = blocks_in_use();
        void* h = TaskCreate(wait_for_good, "deleted", priority, 8192, 0, 0, 0);
        ASSERT_NE(h, nullptr);
        EXPECT_NE(TaskGetEnv(h, 0), nullptr);
        TaskDestroy(h);
        EXPECT_EQ(blocks_in_use(), before);
    }
    SemDelete(neverPosted);
}

TEST_F(FdtTest, OpeningASessionTwiceKeepsTheFirst)
{
    EXPECT_EQ(fdOpenSession(TaskSelf()), 0);
    fdCloseSession(TaskSelf());
    EXPECT_EQ(fdError(), -1);
    EXPECT_EQ(OSSA_pipe(nullptr, nullptr), -1);   // no session: nothing recorded
    EXPECT_EQ(fdOpenSession(TaskSelf()), 1);
}

TEST_F(FdtTest, SharedDescriptorOutlivesItsFirstClose)
{
    SOCKET a, b;
    ASSERT_EQ(OSSA_pipe(&a, &b), 0);
    EXPECT_EQ(fdShare(a), 0);
    EXPECT_EQ(fdClose(a), 0);
    EXPECT_EQ(fdStatus(a, 0, nullptr), 0);
    EXPECT_EQ(fdClose(a), 0);
    EXPECT_EQ(fdClose(a), -1);
    EXPECT_EQ(fdError(), OSSA_EBADF);
    EXPECT_EQ(fdClose(b), 0);
}

TEST_F(FdtTest, StaleOrBogusHandlesAreRefusedWithEbadf)
{
    SOCKET a, b;
    ASSERT_EQ(OSSA_pipe(&a, &b), 0);
    ASSERT_EQ(fdClose(a), 0);
    ASSERT_EQ(fdClose(b), 0);
    SOCKET c, d;   // new ends take the freed slots and memory
    ASSERT_EQ(OSSA_pipe(&c, &d), 0);
    const SOCKET bad[] = {a, b, nullptr, INVALID_SOCKET, reinterpret_cast<SOCKET>(0x12345678)};
    for (SOCKET s : bad) {
        EXPECT_EQ(fdClose(s), -1);
        EXPECT_EQ(fdError(), OSSA_EBADF);
        EXPECT_EQ(fdShare(s), -1);
        char byte = 0;
        EXPECT_EQ(OSSA_send(s, &byte, 1, 0), -1);
        EXPECT_EQ(fdError(), OSSA_EBADF);
    }
    EXPECT_EQ(fdStatus(c, 0, nullptr), 0);   // the new pair is untouched
    fdClose(c);
    fdClose(d);
}

TEST_F(FdtTest, StatusRequestsOnAPipe)
{
    SOCKET a, b;
    ASSERT_EQ(OSSA_pipe(&a, &b), 0);
    ASSERT_EQ(OSSA_send(a, const_cast<char*>("abc"), 3, 0), 3);
    const struct {
        int request, rc, result, error;
    } cases[] = {
        {0, 0, 2, 0},                   // kind: a pipe
        {1, 0, 3, 0},                   // bytes readable
        {2, 0, 2048, 0},                // send space
        {3, -1, -7, OSSA_EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        int result = -7;
        EXPECT_EQ(fdStatus(b, c.request, &result), c.rc);
        EXPECT_EQ(result, c.result);
        if (c.error) EXPECT_EQ(fdError(), c.error);
    }
    fdClose(a);
    fdClose(b);
}

SOCKET sharedEnd;
int recvResult[8], recvError[8];
uint32_t recvDoneAt[8];
void receive_one(qel_UArg i, qel_UArg)
{
    char buf[4];
    recvResult[i] = OSSA_recv(sharedEnd, buf, sizeof buf, 0);
    recvError[i] = fdError();
    recvDoneAt[i] = now_ticks();
}

TEST_F(FdtTest, CloseWhileAnotherTaskBlocksInReceiveWakesItAndTheEndGoesWhenItLeaves)
{
    SOCKET other;
    ASSERT_EQ(OSSA_pipe(&sharedEnd, &other), 0);
    uint32_t withPair = blocks_in_use();
    recvResult[0] = 99;
    start_task(3, receive_one, 0);
    TaskSleep(10);
    EXPECT_EQ(recvResult[0], 99);                       // still blocked
    EXPECT_EQ(fdClose(sharedEnd), 0);                   // deferred: the receive holds it
    TaskSleep(1);
    EXPECT_EQ(recvResult[0], -1);
    EXPECT_EQ(recvError[0], OSSA_EBADF);
    EXPECT_LT(blocks_in_use(), withPair);               // the end went as the receive left
    EXPECT_EQ(fdStatus(sharedEnd, 0, nullptr), -1);
    int r = 0;
    EXPECT_EQ(fdStatus(other, 1, &r), 0);
    EXPECT_EQ(r, -1);                                   // its peer is gone
    fdClose(other);
}

TEST_F(FdtTest, SeventhWaiterOnADescriptorFailsAtOnce)
{
    SOCKET other;
    ASSERT_EQ(OSSA_pipe(&sharedEnd, &other), 0);
    for (int i = 0; i < 7; ++i) {
        recvResult[i] = 99;
        start_task(3, receive_one, static_cast<qel_UArg>(i));
    }
    const uint32_t t0 = now_ticks();
    TaskSleep(5);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(recvResult[i], 99) << i;   // six sleep
    EXPECT_EQ(recvResult[6], -1);
    EXPECT_EQ(recvError[6], OSSA_EWOULDBLOCK);
    EXPECT_LE(recvDoneAt[6], t0);   // refused without sleeping
    fdClose(sharedEnd);
    TaskSleep(1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(recvError[i], OSSA_EBADF) << i;
    fdClose(other);
}

}  // namespace
