// The test servers (servers.h). Each runs in its daemon session task; the echo, sink and
// out-of-band servers work on the stack's packet buffers (no-copy receive) and give each one
// back with OSSA_recvncfree.
#include "ossa/tools/servers/servers.h"

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock/sockoptval.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/utils/byteorder.h"

TESTSRVSTATS OSSA_testsrvstats;

namespace {

constexpr int32_t kTimeoutSeconds = 5;
constexpr int32_t kUdpTimeoutSeconds = 3;
constexpr uint16_t kReflectorPorts[] = {7, 13, 19, 37};   // echo, daytime, chargen, time
constexpr uint8_t kUrgentByte = 'c';
constexpr int kOobDataBytes = 10;
// A datagram socket sends nothing larger than its send buffer size, or its route's MTU while it
// has none; the echo's is the largest UDP length, so a datagram that arrived in fragments goes
// back whole.
constexpr int kLargestDatagram = 0xFFFF;

// The send and receive time-outs; their results are not needed (a socket without them only
// waits longer).
void set_timeouts(SOCKET s, int32_t seconds)
{
    sockoptval::timeval32 tv = {seconds, 0};
    OSSA_setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void set_nopush(SOCKET s)
{
    int on = 1;
    OSSA_setsockopt(s, SOL_TCP, TCP_NOPUSH, &on, sizeof on);
}

// One send of all n bytes; false when it failed.
bool send_all(SOCKET s, void* data, int n) { return OSSA_send(s, data, n, 0) >= 0; }

bool from_reflector_port(const sockaddr_in& from)
{
    for (uint16_t port : kReflectorPorts)
        if (from.sin_port == HNC16(port)) return true;
    return false;
}

bool from_group(const sockaddr_in& from)
{
    const uint32_t ip = from.sin_addr.s_addr;
    if (ip == IPN_BROADCAST || IPN_MULTICAST(ip)) return true;
    llEnter();
    const bool directed = BindGetIFByDBCast(ip) != nullptr;   // a broadcast of one of our networks
    llExit();
    return directed;
}

// Whether the echo may answer this sender; a refusal is counted by its reason.
bool echo_allowed(const sockaddr_in& from)
{
    if (from_reflector_port(from)) {
        ++OSSA_testsrvstats.EchoToReflector;
        return false;
    }
    if (from_group(from)) {
        ++OSSA_testsrvstats.EchoToGroup;
        return false;
    }
    return true;
}

// Exactly size bytes of the pattern: whole copies, then the start of one. A failed whole copy
// skips the others; the remainder is still sent.
void send_pattern(SOCKET s, uint8_t* pattern, int32_t size)
{
    if (size <= 0) return;
    for (int32_t i = 0; i < size / static_cast<int32_t>(TESTSRV_PATTERN_BYTES); ++i) {
        if (!send_all(s, pattern, TESTSRV_PATTERN_BYTES)) {
            DbgPrintf(DBG_INFO, "dtask_tcp_datasrv: send returned < 0!\n");
            break;
        }
    }
    const int rest = static_cast<int>(size % static_cast<int32_t>(TESTSRV_PATTERN_BYTES));
    if (rest > 0) OSSA_send(s, pattern, rest, 0);
}

}  // namespace

extern "C" {

int dtask_tcp_echo(SOCKET s, uintptr_t)
{
    set_timeouts(s, kTimeoutSeconds);
    set_nopush(s);
    for (;;) {
        void* data = nullptr;
        void* hFrag = nullptr;
        const int n = OSSA_recvnc(s, &data, 0, &hFrag);
        if (n <= 0) break;   // the peer closed, an error, or 5 s without data
        const bool sent = send_all(s, data, n);
        OSSA_recvncfree(hFrag);
        if (!sent) break;
    }
    fdClose(s);
    return 0;
}

int dtask_udp_echo(SOCKET s, uintptr_t)
{
    set_timeouts(s, kUdpTimeoutSeconds);
    int size = kLargestDatagram;
    OSSA_setsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    for (;;) {
        sockaddr_in from{};
        int len = SOCKADDR_IN_LEN;
        void* data = &from;   // an empty datagram hands out no buffer
        void* hFrag = nullptr;
        const int n = OSSA_recvncfrom(s, &data, 0, reinterpret_cast<sockaddr*>(&from), &len, &hFrag);
        if (n < 0) break;   // an error, or 3 s without a datagram: the socket stays the daemon's
        if (echo_allowed(from)) OSSA_sendto(s, data, n, 0, reinterpret_cast<sockaddr*>(&from), len);
        OSSA_recvncfree(hFrag);
    }
    return 1;
}

int dtask_tcp_datasrv(SOCKET s, uintptr_t)
{
    auto* pattern = static_cast<uint8_t*>(mmAlloc(TESTSRV_PATTERN_BYTES));
    if (pattern) {
        for (uint32_t i = 0; i < TESTSRV_PATTERN_BYTES; ++i) pattern[i] = static_cast<uint8_t>(i + 32);
    } else {
        DbgPrintf(DBG_INFO, "dtask_tcp_datasrv: allocation failed, sending constant size\n");
    }
    set_timeouts(s, kTimeoutSeconds);
    set_nopush(s);
    for (;;) {
        int32_t size = 0;   // in the firmware's own byte order
        if (OSSA_recv(s, &size, sizeof size, 0) != static_cast<int>(sizeof size)) {
            DbgPrintf(DBG_INFO, "dtask_tcp_datasrv: received invalid size\n");
            break;
        }
        if (pattern) {
            send_pattern(s, pattern, size);
        } else if (!send_all(s, &size, sizeof size)) {   // without the pattern: the request goes back
            DbgPrintf(DBG_INFO, "dtask_tcp_datasrv: send returned < 0!\n");
            break;
        }
    }
    if (pattern) mmFree(pattern);
    return 1;
}

int dtask_tcp_nullsrv(SOCKET s, uintptr_t)
{
    set_timeouts(s, kTimeoutSeconds);
    for (;;) {
        void* data = nullptr;
        void* hFrag = nullptr;
        if (OSSA_recvnc(s, &data, 0, &hFrag) <= 0) break;
        OSSA_recvncfree(hFrag);
    }
    return 1;
}

int dtask_tcp_oobsrv(SOCKET s, uintptr_t)
{
    set_timeouts(s, kTimeoutSeconds);
    uint8_t bytes[kOobDataBytes + 1];
    for (int i = 0; i < kOobDataBytes; ++i) bytes[i] = static_cast<uint8_t>(i);
    bytes[kOobDataBytes] = kUrgentByte;
    OSSA_send(s, bytes, sizeof bytes, MSG_OOB);   // the last byte, 'c', is the urgent one
    OSSA_send(s, bytes, kOobDataBytes, 0);
    fdClose(s);
    return 0;
}

}  // extern "C"
