// The JSON server's socket utilities (AnvlNetworkUtils.h).
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "apps/app_vornet_server/jsonserver/AnvlCfgServer.h"
#include "apps/app_vornet_server/jsonserver/AnvlNetworkUtils.h"
#include "ossa/hal/lltimer.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock/sockoptval.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr int kBacklog = 5;
constexpr int32_t kPollMs = 10;
// A client that stops reading its replies is dropped when a reply cannot be sent for this long,
// so it does not hold the server from the clients waiting behind it.
constexpr sockoptval::timeval32 kSendTimeout = {2, 0};
constexpr uint32_t kFrameTimeoutMs = ANVL_CFGSERVER_RECV_TIMEOUT_SECONDS * 1000;

// Whether a failure has been printed since the server last opened its listener or accepted a
// client. The network task retries every few milliseconds, so only the first failure of a run
// of them is printed rather than the same line for ever.
bool gFailureShown;

void printFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printFailure(const char* format, ...)
{
    if (gFailureShown)
        return;
    char text[AnvlAppUtils_printBufBytes];
    va_list ap;
    va_start(ap, format);
    (void)vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    AnvlAppUtils_printText(text);
}

// The end of a failure: its lines are not printed again until the server works again.
int32_t failed()
{
    gFailureShown = true;
    return -1;
}

void closeSocket(SOCKET* s)
{
    if (*s != INVALID_SOCKET)
        (void)fdClose(*s);
    *s = INVALID_SOCKET;
}

// Back to listening: the client's socket closed.
void dropClient(AnvlNetworkUtils_SockObj* o)
{
    closeSocket(&o->connectedSockFd);
    o->state = ANVL_NETWORK_STATE_LISTENING;
}

// Bounds the client's next receive by what is left of the frame's time. False once that has run
// out (or the option is refused): a client that spreads its frame thin is dropped as a silent one.
bool boundReceive(SOCKET s, uint32_t deadlineMs)
{
    const int32_t left = static_cast<int32_t>(deadlineMs - llTimerGetMs());
    if (left <= 0)
        return false;
    sockoptval::timeval32 tv = sockoptval::ms_timeval(static_cast<uint32_t>(left));
    return OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

// A connected client for the transfer, or -1 (no client yet).
int32_t haveClient(AnvlNetworkUtils_SockObj* o)
{
    if (o->state == ANVL_NETWORK_STATE_CONNECTED)
        return 0;
    if (AnvlNetworkUtils_waitConnection(o) != 0 || o->state != ANVL_NETWORK_STATE_CONNECTED)
        return -1;
    return 0;
}

}  // namespace

int32_t AnvlNetworkUtils_createSocket(AnvlNetworkUtils_SockObj* o)
{
    (void)fdOpenSession(TaskSelf());
    o->connectedSockFd = INVALID_SOCKET;
    o->sockFd = OSSA_socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (o->sockFd == INVALID_SOCKET) {
        printFailure("Network Utils: Unable to open socket (port=%d)!!!\n", static_cast<int>(o->port));
        printFailure("Network_open failed !!!\n");
        return failed();
    }
    int on = 1;
    (void)OSSA_setsockopt(o->sockFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = HNC16(static_cast<uint16_t>(o->port));
    if (OSSA_bind(o->sockFd, reinterpret_cast<sockaddr*>(&a), SOCKADDR_IN_LEN) != 0) {
        printFailure("Network Utils: Unable to bind() (port=%d) !!!\n", static_cast<int>(o->port));
        closeSocket(&o->sockFd);
        printFailure("Network_open failed !!!\n");
        return failed();
    }
    if (OSSA_listen(o->sockFd, kBacklog) != 0) {
        closeSocket(&o->sockFd);
        printFailure("Network_open failed !!!\n");
        return failed();
    }
    o->state = ANVL_NETWORK_STATE_LISTENING;
    gFailureShown = false;
    return 0;
}

int32_t AnvlNetworkUtils_waitConnection(AnvlNetworkUtils_SockObj* o)
{
    // Without a listening socket there is no client to wait for.
    if (o->state == ANVL_NETWORK_STATE_CLOSED)
        return -1;
    if (o->state != ANVL_NETWORK_STATE_LISTENING)
        return 0;
    o->pollitem.fd = o->sockFd;
    o->pollitem.eventsRequested = FD_EVENT_READ;
    o->pollitem.eventsDetected = 0;
    const int n = fdPoll(&o->pollitem, 1, kPollMs);
    if (n < 0) {
        printFailure("Network Utils: fdPoll() failed with SOCKET_ERROR (port=%d) !!!\n", static_cast<int>(o->port));
        return failed();
    }
    if ((o->pollitem.eventsDetected & FD_EVENT_INVALID) != 0) {
        // The stack closed the listener (it restarts): its descriptor is released, and the
        // network task opens a new listener once the stack runs again.
        printFailure("Network Utils: fdPoll() failed with POLLNVAL (port=%d) !!!\n", static_cast<int>(o->port));
        closeSocket(&o->sockFd);
        o->state = ANVL_NETWORK_STATE_CLOSED;
        return failed();
    }
    if (n == 0 || (o->pollitem.eventsDetected & FD_EVENT_READ) == 0)
        return -1;
    const SOCKET s = OSSA_accept(o->sockFd, nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        printFailure("Not able to connect to PC client !!!\n");
        return failed();
    }
    // Both directions are bounded: a client that sends no whole frame in time (readPayload), or
    // reads no reply, is dropped, so it does not hold the server from the clients behind it.
    if (OSSA_setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, const_cast<sockoptval::timeval32*>(&kSendTimeout),
                        sizeof kSendTimeout) != 0) {
        (void)fdClose(s);
        return -1;
    }
    o->connectedSockFd = s;
    o->state = ANVL_NETWORK_STATE_CONNECTED;
    gFailureShown = false;
    return 0;
}

int32_t AnvlNetworkUtils_readPayload(AnvlNetworkUtils_SockObj* o, uint8_t* buf, uint32_t size)
{
    if (haveClient(o) != 0)
        return -1;
    // The whole frame has one time-out, however its bytes are spread.
    const uint32_t deadlineMs = llTimerGetMs() + kFrameTimeoutMs;
    for (uint32_t done = 0; done < size;) {
        if (!boundReceive(o->connectedSockFd, deadlineMs)) {
            dropClient(o);
            return -1;
        }
        const int n = OSSA_recv(o->connectedSockFd, buf + done, static_cast<int>(size - done), 0);
        if (n <= 0) {
            dropClient(o);
            return -1;
        }
        done += static_cast<uint32_t>(n);
    }
    return 0;
}

int32_t AnvlNetworkUtils_writePayload(AnvlNetworkUtils_SockObj* o, const uint8_t* buf, uint32_t size)
{
    if (haveClient(o) != 0)
        return -1;
    for (uint32_t done = 0; done < size;) {
        const int n = OSSA_send(o->connectedSockFd, const_cast<uint8_t*>(buf) + done, static_cast<int>(size - done), 0);
        if (n <= 0) {
            dropClient(o);
            return -1;
        }
        done += static_cast<uint32_t>(n);
    }
    return 0;
}
