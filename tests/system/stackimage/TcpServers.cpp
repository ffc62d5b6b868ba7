// The stack image's own TCP services: the echoes and the resets (TcpServers.h).
#include "tests/system/stackimage/TcpServers.h"

#include "ossa/os/osif.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/sock/socket.h"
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

enum class Service { Echo, Reset };
struct Listener {
    Service service;
    uint16_t family;
    uint16_t port;
    const char* task;
    SOCKET socket;
    void* sessions;   // counts the free sessions
};
Listener listeners[] = {
    {Service::Echo, AF_INET6, 7, "TcpEcho6", INVALID_SOCKET, nullptr},
    {Service::Echo, AF_INET, 7007, "TcpEchoLossy", INVALID_SOCKET, nullptr},
    {Service::Reset, AF_INET, 10, "TcpReset", INVALID_SOCKET, nullptr},
    {Service::Reset, AF_INET6, 10, "TcpReset6", INVALID_SOCKET, nullptr},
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

// One connection: the echo until the peer closes, the reset at once.
void serve_one(Service service, SOCKET s)
{
    static_assert(kChunk <= 4096, "the buffer lives on the connection task's stack");
    char buf[kChunk] = {};
    if (service == Service::Reset) return reset(s);
    for (;;) {
        const int n = OSSA_recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        int sent = 0;
        while (sent < n) {
            const int m = OSSA_send(s, buf + sent, n - sent, 0);
            if (m <= 0) break;
            sent += m;
        }
        if (sent < n) break;
    }
    fdClose(s);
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
    serve_one(l.service, session->socket);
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
