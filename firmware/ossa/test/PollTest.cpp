// fdPoll and fdSelect on pipes: checks without waiting, pure waits, invalid entries, a wake
// that finds nothing ready waits only for the time left, a seventh waiter is an error, abort,
// and select's set handling.
#include <gtest/gtest.h>

#include <sys/time.h>

#include "korvo/testing/TaskControl.h"
#include "ossa/os/osif.h"
#include "ossa/stack/pipe/pipe.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/test/SockFixture.h"

using namespace korvo_testing;
using namespace ossa_testing;

namespace {

using PollTest = SockTest;

SOCKET a, b;

TEST_F(PollTest, ScanReportsReadyEntriesAndMarksInvalidOnes)
{
    ASSERT_EQ(OSSA_pipe(&a, &b), 0);
    ASSERT_EQ(OSSA_send(a, const_cast<char*>("z"), 1, 0), 1);
    FDPOLLITEM items[] = {
        {b, FD_EVENT_READ | FD_EVENT_WRITE, 9},
        {a, FD_EVENT_READ, 9},                 // nothing to read
        {INVALID_SOCKET, FD_EVENT_READ, 9},    // empty entry
        {b, 0, 9},                             // inactive
        {nullptr, FD_EVENT_READ, 9},
        {a, FD_EVENT_EXCEPT, 9},               // pipes have no exception condition
    };
    const uint32_t t0 = now_ticks();
    EXPECT_EQ(fdPoll(items, 6, -1), 3);
    EXPECT_EQ(now_ticks(), t0);
    const uint16_t expected[] = {FD_EVENT_READ | FD_EVENT_WRITE, 0, 0, 0, FD_EVENT_INVALID, FD_EVENT_INVALID};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(items[i].eventsDetected, expected[i]) << i;
    EXPECT_EQ(fdPoll(items + 1, 1, 0), 0);   // timeout 0 only checks
    fdClose(a);
    fdClose(b);
}

TEST_F(PollTest, PureWaitSleepsForTheLimit)
{
    const uint32_t t0 = now_ticks();
    EXPECT_EQ(fdPoll(nullptr, 0, 500), 0);
    EXPECT_EQ(now_ticks() - t0, 500u);
    EXPECT_EQ(fdPoll(nullptr, 3, 0), -1);
    EXPECT_EQ(fdError(), OSSA_EINVAL);
}

// Sends a byte to b at tick 100 and takes it back before the poller runs again.
void send_then_steal(qel_UArg, qel_UArg)
{
    TaskSleep(100);
    char c = 'q';
    OSSA_send(a, &c, 1, 0);
    OSSA_recv(b, &c, 1, 0);
}

TEST_F(PollTest, WakeThatFindsNothingWaitsOnlyForTheTimeLeft)
{
    ASSERT_EQ(OSSA_pipe(&a, &b), 0);
    start_task(3, send_then_steal);
    FDPOLLITEM item = {b, FD_EVENT_READ, 0};
    const uint32_t t0 = now_ticks();
    EXPECT_EQ(fdPoll(&item, 1, 300), 0);
    EXPECT_EQ(now_ticks() - t0, 300u);
    fdClose(a);
    fdClose(b);
}

void block_in_receive(qel_UArg, qel_UArg)
{
    char c;
    OSSA_recv(b, &c, 1, 0);
}

TEST_F(PollTest, SeventhWaiterIsAnErrorNotATimeout)
{
    ASSERT_EQ(OSSA_pipe(&a, &b), 0);
    for (int i = 0; i < 6; ++i) start_task(3, block_in_receive);
    FDPOLLITEM item = {b, FD_EVENT_READ, 0};
    const uint32_t t0 = now_ticks();
    EXPECT_EQ(fdPoll(&item, 1, 1000), -1);
    EXPECT_EQ(fdError(), OSSA_ENOBUFS);
    EXPECT_EQ(now_ticks(), t0);
    fdClose(b);   // the six receivers leave with EBADF; the last one destroys the end
    TaskSleep(1);
    fdClose(a);
}

void abort_runner(qel_UArg runner, qel_UArg)
{
    TaskSleep(50);
    fdSelectAbort(reinterpret_cast<void*>(runner));
}

TEST_F(PollTest, AbortEndsAnUnlimitedWait)
{
    start_task(3, abort_runner, reinterpret_cast<qel_UArg>(TaskSelf()));
    const uint32_t t0 = now_ticks();
    EXPECT_EQ(fdPoll(nullptr, 0, -1), 0);
    EXPECT_EQ(now_ticks() - t0, 50u);
}

void close_b_later(qel_UArg, qel_UArg)
{
    TaskSleep(20);
    fdClose(b);
}

TEST_F(PollTest, DescriptorClosedDuringThePollIsReportedAndDestroyedByThePoll)
{
    ASSERT_EQ(OSSA_pipe(&a, &b), 0);
    start_task(3, close_b_later);
    FDPOLLITEM item = {b, FD_EVENT_READ, 0};
    EXPECT_EQ(fdPoll(&item, 1, -1), 1);
    EXPECT_EQ(item.eventsDetected, FD_EVENT_INVALID);
    EXPECT_EQ(fdint_lookup(b), nullptr);   // gone with the poll's lock
    fdClose(a);
}

TEST_F(PollTest, SelectReportsEachSetAndCountsADescriptorTwice)
{
    ASSERT_EQ(OSSA_pipe(&a, &b), 0);
    ASSERT_EQ(OSSA_send(a, const_cast<char*>("z"), 1, 0), 1);
    OSSA_fd_set rd = {2, {a, b}}, wr = {1, {b}};
    timeval tv = {0, 0};
    EXPECT_EQ(fdSelect(0, &rd, &wr, nullptr, &tv), 2);
    EXPECT_EQ(rd.count, 1u);
    EXPECT_TRUE(fdsetTestEntry(&rd, b));
    EXPECT_FALSE(fdsetTestEntry(&rd, a));
    EXPECT_TRUE(fdsetTestEntry(&wr, b));

    OSSA_fd_set ex = {1, {a}};
    EXPECT_EQ(fdSelect(0, nullptr, nullptr, &ex, &tv), -1);
    EXPECT_EQ(fdError(), OSSA_EBADF);

    OSSA_fd_set many = {};
    many.count = 40;   // more than a set holds: only the first sixteen are read
    for (auto& s : many.fd) s = a;
    many.fd[15] = b;
    EXPECT_EQ(fdSelect(0, &many, nullptr, nullptr, &tv), 1);
    EXPECT_EQ(many.count, 1u);
    EXPECT_EQ(many.fd[0], b);
    fdClose(a);
    fdClose(b);
}

TEST_F(PollTest, SelectRoundsPartMillisecondsUp)
{
    const struct {
        long sec, usec;
        uint32_t waited;
    } cases[] = {{0, 1, 1}, {0, 1000, 1}, {0, 1001, 2}, {0, 0, 0}, {1, 0, 1000}};
    for (const auto& c : cases) {
        timeval tv = {c.sec, c.usec};
        const uint32_t t0 = now_ticks();
        EXPECT_EQ(fdSelect(0, nullptr, nullptr, nullptr, &tv), 0);
        EXPECT_EQ(now_ticks() - t0, c.waited) << c.sec << "." << c.usec;
    }
}

}  // namespace
