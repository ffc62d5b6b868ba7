// The server daemon on a running stack: records and their checks, listeners that come late,
// session limits, what the callback's result does to the connection, and the end of the
// daemon's task with its last record.
#include <string>

#include "korvo/cfg/KorvoConfig.h"
#include "ossa/nettools/daemon/test/DaemonFixture.h"
#include "ossa/os/osif.h"

namespace ossa_testing {
namespace {

// What the sessions of a test did.
int started, running, ended;
int lastSocketResult;      // the result of a session's first socket call after its release
SOCKET kept = INVALID_SOCKET;
void* release;             // a session of hold_on_semaphore waits for it

void reset_sessions()
{
    started = running = ended = 0;
    lastSocketResult = 0;
    kept = INVALID_SOCKET;
}

// Until the client closes its side (or the session is cut off).
int hold_until_peer_closes(SOCKET s, uintptr_t)
{
    ++started;
    ++running;
    char c;
    while (OSSA_recv(s, &c, 1, 0) > 0) {
    }
    --running;
    ++ended;
    return 1;
}

// Until the test releases it; then one socket call, whose result is kept.
int hold_on_semaphore(SOCKET s, uintptr_t)
{
    ++started;
    SemPend(release, OSSA_WAIT_FOREVER);
    lastSocketResult = OSSA_send(s, const_cast<char*>("x"), 1, 0);
    ++ended;
    return 1;
}

int say_bye_and_close(SOCKET s, uintptr_t)
{
    ++started;
    OSSA_send(s, const_cast<char*>("bye"), 3, 0);
    return 1;   // the daemon closes the connection
}

int keep_the_socket(SOCKET s, uintptr_t)
{
    ++started;
    kept = s;
    return 0;   // the daemon leaves the connection alone
}

class ServerDaemonTest : public DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        reset_sessions();
        if (!release) release = SemCreate(0);
    }
};

TEST_F(ServerDaemonTest, BadRecordsAreRefusedAndAThirteenthRecordGetsNull)
{
    struct Case {
        const char* what;
        uint32_t type, port;
        DAEMON_SESSION cb;
        uint32_t priority, stack, maxSpawn;
    };
    const Case refused[] = {
        {"type 0", 0, 5000, hold_until_peer_closes, 4, 8192, 3},
        {"type 3", 3, 5000, hold_until_peer_closes, 4, 8192, 3},
        {"port 0", 1, 0, hold_until_peer_closes, 4, 8192, 3},
        {"no callback", 1, 5000, nullptr, 4, 8192, 3},
        {"priority 0", 1, 5000, hold_until_peer_closes, 0, 8192, 3},
        {"priority 16", 1, 5000, hold_until_peer_closes, 16, 8192, 3},
        {"stack size 0", 1, 5000, hold_until_peer_closes, 4, 0, 3},
        {"MaxSpawn 0 on a stream", 1, 5000, hold_until_peer_closes, 4, 8192, 0},
    };
    for (const Case& c : refused)
        EXPECT_EQ(DaemonNew(c.type, 0, c.port, c.cb, c.priority, c.stack, 0, c.maxSpawn), nullptr) << c.what;
    // A datagram record's limit is 1 whatever it asks for.
    ASSERT_NE(add(DAEMON_TYPE_DATAGRAM, 5000, hold_until_peer_closes, 0), nullptr);
    for (uint32_t i = 1; i < DAEMON_MAX_RECORDS; ++i)
        ASSERT_NE(add(i % 2 ? DAEMON_TYPE_STREAM : DAEMON_TYPE_STREAMNC, 5000 + i, hold_until_peer_closes, 3), nullptr) << i;
    EXPECT_EQ(add(DAEMON_TYPE_STREAM, 5100, hold_until_peer_closes, 3), nullptr);
    free_record(records.back());
    EXPECT_NE(add(DAEMON_TYPE_STREAM, 5100, hold_until_peer_closes, 3), nullptr);
}

TEST_F(ServerDaemonTest, AFourthClientWaitsInTheListenQueueUntilOneOfThreeSessionsEnds)
{
    ASSERT_NE(add(DAEMON_TYPE_STREAM, 5200, hold_until_peer_closes, 3), nullptr);
    TaskSleep(1);   // the daemon's pass makes the listener
    SOCKET c[4];
    for (SOCKET& s : c) {
        s = connect_to(5200);
        ASSERT_NE(s, INVALID_SOCKET) << fdError();
    }
    TaskSleep(kSettleMs);
    EXPECT_EQ(started, 3);
    EXPECT_EQ(running, 3);
    close(c[1]);
    TaskSleep(kSettleMs);   // the ending session wakes the daemon, which accepts the fourth
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(started, 4);
    EXPECT_EQ(running, 3);
}

TEST_F(ServerDaemonTest, ANonZeroResultHasTheDaemonCloseTheConnectionZeroLeavesItOpen)
{
    ASSERT_NE(add(DAEMON_TYPE_STREAM, 5300, say_bye_and_close, 3), nullptr);
    ASSERT_NE(add(DAEMON_TYPE_STREAM, 5301, keep_the_socket, 3), nullptr);
    TaskSleep(1);
    SOCKET closedByDaemon = connect_to(5300);
    ASSERT_NE(closedByDaemon, INVALID_SOCKET);
    EXPECT_EQ(read_all(closedByDaemon), "bye");   // then the end of the stream
    SOCKET leftOpen = connect_to(5301);
    ASSERT_NE(leftOpen, INVALID_SOCKET);
    TaskSleep(kSettleMs);
    ASSERT_NE(kept, INVALID_SOCKET);
    ASSERT_EQ(OSSA_send(kept, const_cast<char*>("still here"), 10, 0), 10);   // the kept end works
    char buf[16] = {};
    EXPECT_EQ(OSSA_recv(leftOpen, buf, sizeof buf, 0), 10);
    EXPECT_EQ(std::string(buf), "still here");
    fdClose(kept);
}

TEST_F(ServerDaemonTest, AListenerOnABoundPortIsRetriedOnEveryPassAndServesOnceThePortIsFree)
{
    SOCKET holder = client(SOCK_STREAM);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = HNC16(5400);
    ASSERT_EQ(OSSA_bind(holder, reinterpret_cast<sockaddr*>(&any), SOCKADDR_IN_LEN), 0);
    ASSERT_NE(add(DAEMON_TYPE_STREAM, 5400, say_bye_and_close, 3), nullptr);
    TaskSleep(DAEMON_POLL_MS + 100);   // passes at the registration and at the poll's time-out
    EXPECT_EQ(connect_to(5400), INVALID_SOCKET);
    EXPECT_EQ(fdError(), OSSA_ECONNREFUSED);
    close(holder);
    ASSERT_NE(add(DAEMON_TYPE_STREAM, 5401, say_bye_and_close, 3), nullptr);   // wakes the daemon: a pass
    TaskSleep(1);
    SOCKET c = connect_to(5400);
    ASSERT_NE(c, INVALID_SOCKET) << fdError();
    EXPECT_EQ(read_all(c), "bye");
}

// A freed record's session runs on, cut off from the socket layer, and ends through its
// callback; until then the record cannot be reused.
TEST_F(ServerDaemonTest, DaemonFreeLeavesRunningSessionsToEndAndTheirRecordWaitsForThem)
{
    void* held = add(DAEMON_TYPE_STREAM, 5500, hold_on_semaphore, 3);
    ASSERT_NE(held, nullptr);
    for (uint32_t i = 1; i < DAEMON_MAX_RECORDS; ++i)
        ASSERT_NE(add(DAEMON_TYPE_STREAM, 5500 + i, hold_until_peer_closes, 3), nullptr);
    TaskSleep(1);
    SOCKET c = connect_to(5500);
    ASSERT_NE(c, INVALID_SOCKET);
    TaskSleep(kSettleMs);
    ASSERT_EQ(started, 1);
    free_record(held);
    EXPECT_EQ(connect_to(5500), INVALID_SOCKET);   // the listener went with the record
    EXPECT_EQ(add(DAEMON_TYPE_STREAM, 5600, hold_until_peer_closes, 3), nullptr);   // still taken
    SemPost(release);
    TaskSleep(kSettleMs);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(lastSocketResult, -1);   // its descriptor session was closed under it
    EXPECT_EQ(read_all(c), "");        // and the daemon's clean-up closed its connection
    EXPECT_NE(add(DAEMON_TYPE_STREAM, 5600, hold_until_peer_closes, 3), nullptr);
}

TEST_F(ServerDaemonTest, FreeingTheLastRecordEndsTheDaemonTaskAndTheNextRecordStartsANewOne)
{
    constexpr uint32_t kFirst = 6, kSecond = 2;   // priorities no other task of the stack has
    void* h = add(DAEMON_TYPE_STREAM, 5700, say_bye_and_close, 3, kFirst);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(live_tasks_at(kFirst), 1);
    free_record(h);
    TaskSleep(kSettleMs);
    EXPECT_EQ(live_tasks_at(kFirst), 0);
    DaemonFree(h);         // freed already: nothing happens
    DaemonFree(nullptr);
    ASSERT_NE(add(DAEMON_TYPE_STREAM, 5700, say_bye_and_close, 3, kSecond, 12288), nullptr);
    int found = 0;
    for (auto t = zel_korvo_knl_Task_Object__first__S(); t; t = zel_korvo_knl_Task_Object__next__S(t)) {
        if (t->priority != static_cast<int>(kSecond) || t->mode == zel_korvo_knl_Task_Mode_TERMINATED) continue;
        ++found;
        EXPECT_EQ(t->stackSize, KORVO_STACK_BYTES(12288u));
    }
    EXPECT_EQ(found, 1);
    TaskSleep(1);
    SOCKET c = connect_to(5700);
    ASSERT_NE(c, INVALID_SOCKET);
    EXPECT_EQ(read_all(c), "bye");
    free_record(records.back());
    TaskSleep(kSettleMs);
    EXPECT_EQ(live_tasks_at(kSecond), 0);
}

}  // namespace
}  // namespace ossa_testing
