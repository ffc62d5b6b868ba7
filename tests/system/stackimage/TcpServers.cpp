// The stack image's own TCP services: the echoes and the resets (TcpServers.h).
#include "tests/system/stackimage/TcpServers.h"

#include "ossa/os/osif.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock/sockoptval.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr int kBufferBytes = 65536;
constexpr int kBacklog = 4;
// Sessions at a time per service; more connections wait in the listen queue. A service without
// a bound would let peers that never finish (a shut window, then silence) take every socket
// and the heap their buffers and tasks come from, and with them every other service's.
constexpr uint32_t kSessions = 4;
constexpr int kChunk = 4096;
constexpr int kReasmSegments = 32;
// Seconds an echo session that ends stalled sessions waits on a peer that takes none of what it
// has been sent (a shut window, its probes unanswered or answered with the window still shut).
constexpr int kStallSeconds = 2;
constexpr int kSendRoom = 2;   // fdStatus: the room in a socket's send buffer

enum class Service { Echo, Reset };
struct Listener {
    Service service;
    uint16_t family;
    uint16_t port;
    const char* task;
    bool endsStalled;   // a session whose peer takes nothing for kStallSeconds is ended
    SOCKET socket;
    void* sessions;   // counts the free sessions
};
Listener listeners[] = {
    {Service::Echo, AF_INET6, 7, "TcpEcho6", true, INVALID_SOCKET, nullptr},
    {Service::Echo, AF_INET, 7007, "TcpEchoLossy", false, INVALID_SOCKET, nullptr},
    {Service::Reset, AF_INET, 10, "TcpReset", false, INVALID_SOCKET, nullptr},
    {Service::Reset, AF_INET6, 10, "TcpReset6", false, INVALID_SOCKET, nullptr},
};

// An abortive close: linger time 0 sends FIN, then a reset.
void reset(SOCKET s)
{
    struct {
        int32_t onoff, seconds;
    } linger{1, 0};
    if (OSSA_setsockopt(s, SOL_SOCKET, SO_LINGER, &linger, sizeof linger) != 0)
        DbgPrintf(DBG_WARN, "stack image: no linger time 0 (%d)", fdError());
    fdClose(s);
}

// Whether a session's peer has taken nothing of what it was sent for kStallSeconds: checked
// once a second (the session's receive and send time limit) while the session waits.
struct Stall {
    int emptyRoom = 0;   // the send buffer's room with nothing in it
    int held = 0;        // bytes sent and not yet acknowledged at the last check
    int seconds = 0;     // checks in a row with bytes held and none of them taken
    bool over(SOCKET s)
    {
        int room = 0;
        if (fdStatus(s, kSendRoom, &room) != 0) return true;
        const int now = emptyRoom - room;
        seconds = now > 0 && now >= held ? seconds + 1 : 0;
        held = now;
        return seconds >= kStallSeconds;
    }
};

// A blocking call that ended at the session's time limit, not with the connection.
bool timed_out(int result) { return result < 0 && fdError() == OSSA_EWOULDBLOCK; }

// The echo until the peer closes. With endsStalled, a peer that takes none of the echo for
// kStallSeconds (a shut window it never opens, or silence) is reset, so that it holds neither
// the session nor its buffers; a session merely idle, with everything acknowledged, stays.
void echo(SOCKET s, bool endsStalled)
{
    static_assert(kChunk <= 4096, "the buffer lives on the connection task's stack");
    char buf[kChunk] = {};
    Stall stall;
    if (endsStalled) {
        sockoptval::timeval32 second{1, 0};
        endsStalled = OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second) == 0 &&
                      OSSA_setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second) == 0 &&
                      fdStatus(s, kSendRoom, &stall.emptyRoom) == 0;
    }
    for (;;) {
        const int n = OSSA_recv(s, buf, sizeof buf, 0);
        if (endsStalled && timed_out(n)) {
            if (stall.over(s)) return reset(s);
            continue;
        }
        if (n <= 0) break;
        int sent = 0;
        while (sent < n) {
            const int m = OSSA_send(s, buf + sent, n - sent, 0);
            if (m > 0) {
                sent += m;
                stall.seconds = 0;   // bytes went in: not held up by a full buffer
            } else if (!endsStalled || !timed_out(m)) {
                break;
            } else if (stall.over(s)) {
                return reset(s);
            }
        }
        if (sent < n) break;
    }
    fdClose(s);
}

// One connection: the echo, or the reset at once.
void serve_one(const Listener& l, SOCKET s)
{
    if (l.service == Service::Reset) return reset(s);
    echo(s, l.endsStalled);
}

struct Session {
    Listener* listener;
    SOCKET socket;
};
Session sessionSlots[sizeof listeners / sizeof listeners[0]][kSessions];

// A session's task; its slot is free again once the connection is served.
void serve(uintptr_t arg1, uintptr_t)
{
    auto* session = reinterpret_cast<Session*>(arg1);
    Listener& l = *session->listener;
    serve_one(l, session->socket);
    session->socket = INVALID_SOCKET;
    SemPost(l.sessions);
}

// A free slot of the listener's sessions (one is free: the caller holds a count).
Session* free_slot(uintptr_t index)
{
    for (Session& s : sessionSlots[index])
        if (s.socket == INVALID_SOCKET) return &s;
    return nullptr;
}

void listen_task(uintptr_t arg1, uintptr_t)
{
    Listener& l = listeners[arg1];
    SOCKET s = OSSA_socket(l.family, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return;
    int size = kBufferBytes, on = 1;
    sockaddr_in6 a{};   // the wildcard address of either family, with room for both
    a.sin6_family = l.family;
    a.sin6_port = HNC16(l.port);
    const int len = l.family == AF_INET6 ? SOCKADDR_IN6_LEN : SOCKADDR_IN_LEN;
    if (OSSA_setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0 ||
        OSSA_setsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0 ||
        OSSA_setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        OSSA_setsockopt(s, SOL_TCP, TCP_SACKPERMITTED, &on, sizeof on) != 0 ||
        OSSA_bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0 || OSSA_listen(s, kBacklog) != 0) {
        DbgPrintf(DBG_WARN, "stack image: no TCP service on port %d", l.port);
        fdClose(s);
        return;
    }
    l.socket = s;
    for (;;) {
        SemPend(l.sessions, OSSA_WAIT_FOREVER);   // connections wait in the listen queue meanwhile
        SOCKET c = OSSA_accept(s, nullptr, nullptr);
        if (c == INVALID_SOCKET) {
            SemPost(l.sessions);
            if (fdError() == OSSA_EWOULDBLOCK) continue;
            break;   // the listener was closed at the stack's stop
        }
        Session* session = free_slot(arg1);
        session->listener = &l;
        session->socket = c;
        if (!TaskCreate(serve, l.task, _oscfg.TaskPriNorm, _oscfg.TaskStkNorm + kChunk,
                        reinterpret_cast<uintptr_t>(session), 0, 0)) {
            session->socket = INVALID_SOCKET;
            fdClose(c);
            SemPost(l.sessions);
        }
    }
}

}  // namespace

void tcp_servers_start()
{
    _ipcfg.TcpReasmMaxPkt = kReasmSegments;
    for (uintptr_t i = 0; i < sizeof listeners / sizeof listeners[0]; ++i) {
        if (!listeners[i].sessions) {   // once: sessions of an earlier run give theirs back as they end
            for (Session& session : sessionSlots[i]) session.socket = INVALID_SOCKET;
            listeners[i].sessions = SemCreate(kSessions);
        }
        if (!listeners[i].sessions ||
            !TaskCreate(listen_task, listeners[i].task, _oscfg.TaskPriNorm, _oscfg.TaskStkNorm, i, 0, 0))
            DbgPrintf(DBG_WARN, "stack image: no TCP listening task");
    }
}

void tcp_servers_stop()
{
    for (Listener& l : listeners) {
        if (l.socket != INVALID_SOCKET) fdClose(l.socket);
        l.socket = INVALID_SOCKET;
    }
}
