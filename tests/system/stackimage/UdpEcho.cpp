// The UDP echo tasks, one per address family: every datagram to port 7 goes back to its sender.
#include "tests/system/stackimage/UdpEcho.h"

#include "ossa/os/osif.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr uint16_t kEchoPort = 7;
SOCKET echoSocket[2] = {INVALID_SOCKET, INVALID_SOCKET};   // IPv4, IPv6

}  // namespace

uint16_t udpEchoPriority = PBM_PRIORITY_UNSET;
uint32_t udpEchoGroup;

namespace {

// Task argument 0: IPv4, 1: IPv6 (on a wildcard address either way). The priority applies to
// both; the group is an IPv4 one.
void udp_echo(uintptr_t ipv6, uintptr_t)
{
    static char buf[2][1472];   // the largest IPv4 datagram of a 1500-byte link
    sockaddr_in6 a{};           // room for either family's address
    int len;
    if (ipv6) {
        a.sin6_family = AF_INET6;
        a.sin6_port = HNC16(kEchoPort);
        len = SOCKADDR_IN6_LEN;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&a);
        a4->sin_family = AF_INET;
        a4->sin_port = HNC16(kEchoPort);
        len = SOCKADDR_IN_LEN;
    }
    SOCKET s = OSSA_socket(a.sin6_family, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) return;
    uint32_t priority = udpEchoPriority;
    if (priority != PBM_PRIORITY_UNSET) OSSA_setsockopt(s, SOL_SOCKET, SO_PRIORITY, &priority, sizeof priority);
    if (OSSA_bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0) {
        fdClose(s);
        return;
    }
    if (udpEchoGroup && !ipv6) {
        ip_mreq m = {udpEchoGroup, 0};
        if (OSSA_setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0)
            DbgPrintf(DBG_WARN, "stack image: the echo socket could not join its group (%d)", fdError());
    }
    echoSocket[ipv6] = s;
    for (;;) {
        sockaddr_in6 from{};
        int fromLen = sizeof from;
        int n = OSSA_recvfrom(s, buf[ipv6], sizeof buf[ipv6], 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) break;   // the socket was closed at the stack's stop
        OSSA_sendto(s, buf[ipv6], n, 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
}

}  // namespace

void udp_echo_start(bool ipv4)
{
    if (ipv4 && !TaskCreate(udp_echo, "UdpEcho", _oscfg.TaskPriNorm, _oscfg.TaskStkNorm, 0, 0, 0))
        DbgPrintf(DBG_WARN, "stack image: no UDP echo task");
    if (!TaskCreate(udp_echo, "UdpEcho6", _oscfg.TaskPriNorm, _oscfg.TaskStkNorm, 1, 0, 0))
        DbgPrintf(DBG_WARN, "stack image: no IPv6 UDP echo task");
}

void udp_echo_stop()
{
    for (SOCKET& s : echoSocket) {
        if (s != INVALID_SOCKET) fdClose(s);
        s = INVALID_SOCKET;
    }
}
