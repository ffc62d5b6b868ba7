// The UDP echo task: every datagram to port 7 goes back to its sender.
#include "tests/system/stackimage/UdpEcho.h"

#include "ossa/os/osif.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr uint16_t kEchoPort = 7;
SOCKET echoSocket = INVALID_SOCKET;

}  // namespace

uint16_t udpEchoPriority = PBM_PRIORITY_UNSET;
uint32_t udpEchoGroup;

namespace {

void udp_echo(uintptr_t, uintptr_t)
{
    static char buf[1472];   // the largest datagram of a 1500-byte link
    SOCKET s = OSSA_socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) return;
    uint32_t priority = udpEchoPriority;
    if (priority != PBM_PRIORITY_UNSET) OSSA_setsockopt(s, SOL_SOCKET, SO_PRIORITY, &priority, sizeof priority);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = HNC16(kEchoPort);
    if (OSSA_bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        fdClose(s);
        return;
    }
    if (udpEchoGroup) {
        ip_mreq m = {udpEchoGroup, 0};
        if (OSSA_setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0)
            DbgPrintf(DBG_WARN, "stack image: the echo socket could not join its group (%d)", fdError());
    }
    echoSocket = s;
    for (;;) {
        sockaddr_in from{};
        int len = sizeof from;
        int n = OSSA_recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) break;   // the socket was closed at the stack's stop
        OSSA_sendto(s, buf, n, 0, reinterpret_cast<sockaddr*>(&from), len);
    }
}

}  // namespace

void udp_echo_start()
{
    if (!TaskCreate(udp_echo, "UdpEcho", _oscfg.TaskPriNorm, _oscfg.TaskStkNorm, 0, 0, 0))
        DbgPrintf(DBG_WARN, "stack image: no UDP echo task");
}

void udp_echo_stop()
{
    if (echoSocket != INVALID_SOCKET) fdClose(echoSocket);
    echoSocket = INVALID_SOCKET;
}
