// The server daemon on a running stack: records and their checks, listeners that come late,
// session limits, what the callback's result does to the connection, and the end of the
// daemon's task with its last record.
#include <string>

#include "korvo/cfg/KorvoConfig.h"
#include "ossa/nettools/daemon/test/DaemonFixture.h"
#include "ossa/os/osif.h"
#include "ossa/stack/sock/sockopt.h"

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

int blocking_of(SOCKET s)
{
    int value = -1, size = sizeof value;
    return OSSA_getsockopt(s, SOL_SOCKET, SO_BLOCKING, &value, &size) == 0 ? value : -1;
}

int sessionBlocking;   // SO_BLOCKING of the last session's socket

int note_blocking_and_say_bye(SOCKET s, uintptr_t a)
{
    sessionBlocking = blocking_of(s);
    return say_bye_and_close(s, a);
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
    // Two ports held by other sockets: the first is let go before a pass the poll's time-out
    // brings, the second before a pass a new record wakes.
    constexpr uint16_t kPorts[] = {5400, 5401};
    SOCKET holders[2];
    for (int i = 0; i < 2; ++i) {
        holders[i] = client(SOCK_STREAM);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = HNC16(kPorts[i]);
        ASSERT_EQ(OSSA_bind(holders[i], reinterpret_cast<sockaddr*>(&any), SOCKADDR_IN_LEN), 0);
        ASSERT_NE(add(DAEMON_TYPE_STREAM, kPorts[i], say_bye_and_close, 3), nullptr);
    }
    TaskSleep(DAEMON_POLL_MS + 100);   // passes at the registrations and at the poll's time-out
    for (uint16_t port : kPorts) {
        EXPECT_EQ(connect_to(port), INVALID_SOCKET) << port;
        EXPECT_EQ(fdError(), OSSA_ECONNREFUSED);
    }
    close(holders[0]);
    TaskSleep(DAEMON_POLL_MS + 100);   // nothing wakes the daemon: its poll's time-out brings a pass
    SOCKET c = connect_to(kPorts[0]);
    ASSERT_NE(c, INVALID_SOCKET) << fdError();
    EXPECT_EQ(read_all(c), "bye");
    close(holders[1]);
    ASSERT_NE(add(DAEMON_TYPE_STREAM, 5402, say_bye_and_close, 3), nullptr);   // wakes the daemon: a pass
    TaskSleep(1);
    c = connect_to(kPorts[1]);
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

// A session waiting in a receive when its record goes: the call fails at once, the callback
// returns and the clean-up closes the connection.
TEST_F(ServerDaemonTest, ASessionWaitingInAReceiveEndsWhenItsRecordIsFreed)
{
    void* h = add(DAEMON_TYPE_STREAM, 5800, hold_until_peer_closes, 3);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(add(DAEMON_TYPE_STREAM, 5801, hold_until_peer_closes, 3), nullptr);   // the daemon stays
    TaskSleep(1);
    SOCKET c = connect_to(5800);
    ASSERT_NE(c, INVALID_SOCKET);
    TaskSleep(kSettleMs);
    ASSERT_EQ(running, 1);
    free_record(h);
    TaskSleep(kSettleMs);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(read_all(c), "");
    EXPECT_EQ(live_tasks_at(static_cast<int>(kSessionPriority)), 1);   // the daemon alone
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

// Runs the test at a priority above the tasks it makes, so that they do not run before it
// lowers itself again.
class RunAbove {
public:
    explicit RunAbove(int priority) : was_(TaskSetPri(TaskSelf(), priority)) {}
    ~RunAbove() { TaskSetPri(TaskSelf(), was_); }

private:
    int was_;
};

// The last record freed before its daemon task has first run: the task ends all the same, and
// the next record's daemon is the only one.
TEST_F(ServerDaemonTest, ADaemonTaskWhoseLastRecordWentBeforeItRanEndsAndLeavesNoSecondDaemon)
{
    {
        RunAbove above(kSessionPriority + 1);
        void* h = add(DAEMON_TYPE_STREAM, 6000, say_bye_and_close, 3);
        ASSERT_NE(h, nullptr);
        free_record(h);
    }
    TaskSleep(kSettleMs);
    EXPECT_EQ(live_tasks_at(static_cast<int>(kSessionPriority)), 0);
    ASSERT_NE(add(DAEMON_TYPE_STREAM, 6000, say_bye_and_close, 3), nullptr);
    TaskSleep(1);
    EXPECT_EQ(live_tasks_at(static_cast<int>(kSessionPriority)), 1);
    SOCKET c = connect_to(6000);
    ASSERT_NE(c, INVALID_SOCKET);
    EXPECT_EQ(read_all(c), "bye");
}

// A session whose record is freed after the daemon started it but before it first ran never
// runs its callback; its connection is closed.
TEST_F(ServerDaemonTest, ASessionFreedBeforeItFirstRanSkipsItsCallbackAndClosesItsConnection)
{
    constexpr uint32_t kDaemon = 6, kSession = 2, kBetween = 3;   // no other task of the stack has them
    ASSERT_NE(add(DAEMON_TYPE_STREAM, 6100, hold_until_peer_closes, 3, kDaemon), nullptr);   // the daemon stays
    void* h = add(DAEMON_TYPE_STREAM, 6101, say_bye_and_close, 3, kSession);
    ASSERT_NE(h, nullptr);
    TaskSleep(1);
    SOCKET c;
    {
        RunAbove above(kBetween);
        c = connect_to(6101);
        ASSERT_NE(c, INVALID_SOCKET);
        ASSERT_EQ(static_cast<DREC*>(h)->TasksSpawned, 1u) << "the daemon has started the session";
        free_record(h);
    }
    TaskSleep(kSettleMs);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(read_all(c), "");
    EXPECT_EQ(live_tasks_at(static_cast<int>(kSession)), 0);
}

// A stream listener does not block: a connection the poll saw and a reset took away before the
// accept makes the accept fail at once, and the daemon goes on. (On one CPU that window opens
// only for an interrupt between the two calls, so it is shown here on the listener itself.)
// The connections it accepts block as their sessions expect.
TEST_F(ServerDaemonTest, AStreamListenerNeverBlocksTheDaemonButItsSessionsSocketsBlock)
{
    void* h = add(DAEMON_TYPE_STREAM, 6200, note_blocking_and_say_bye, 3);
    ASSERT_NE(h, nullptr);
    TaskSleep(1);
    const SOCKET listener = static_cast<DREC*>(h)->s;
    ASSERT_NE(listener, INVALID_SOCKET);
    ASSERT_EQ(blocking_of(listener), 0);
    EXPECT_EQ(OSSA_accept(listener, nullptr, nullptr), INVALID_SOCKET) << "nothing waits: at once";
    EXPECT_EQ(fdError(), OSSA_EWOULDBLOCK);
    SOCKET c = connect_to(6200);
    ASSERT_NE(c, INVALID_SOCKET);
    EXPECT_EQ(read_all(c), "bye");
    EXPECT_EQ(sessionBlocking, 1);
}

}  // namespace
}  // namespace ossa_testing
