// The raw Ethernet echo task.
#include "tests/system/stackimage/RawEcho.h"

#include <cstring>

#include "ossa/os/osif.h"
#include "ossa/stack/rawethsock/rawethsock.h"
#include "ossa/stack/sock/socket.h"

namespace {

// Lets raw_echo_stop reach the task's socket. The task sets it only once the socket is bound to
// its interface; until then, or if that failed, there is nothing to stop.
SOCKET echoSocket = INVALID_SOCKET;
uint16_t echoType;
uint32_t echoIf;

void raw_echo(uintptr_t, uintptr_t)
{
    static uint8_t reply[1536];
    SOCKET s = OSSA_socket(AF_RAWETH, SOCK_RAWETH, echoType);
    uint32_t ifindex = echoIf;
    if (s == INVALID_SOCKET || OSSA_setsockopt(s, SOL_SOCKET, SO_IFINDEX, &ifindex, sizeof ifindex) != 0) {
        DbgPrintf(DBG_WARN, "raw echo: no socket for EtherType 0x%04x (%d)", echoType, fdError());
        if (s != INVALID_SOCKET) fdClose(s);
        return;
    }
    DREB_IF_REQ req = {};
    req.index = echoIf;
    uint8_t ours[6] = {};
    DREBIoctl(DREB_GET_DEVICE_MAC, &req, ours, sizeof ours);
    echoSocket = s;
    for (;;) {
        void* frame = nullptr;
        void* pkt = nullptr;
        // The no-copy receive lends the stack's own packet: frame points into it, and pkt has to
        // be handed back with OSSA_recvncfree, so the bytes are copied out first.
        const int n = OSSA_recvnc(s, &frame, 0, &pkt);
        if (n < 0) break;   // the socket was closed at the stack's stop
        if (!pkt) continue;
        // A frame larger than the buffer counts as empty: 1600 bytes against 1536 gives length 0,
        // so nothing is copied, the packet is still freed and the header check below drops it.
        const size_t len = static_cast<size_t>(n) <= sizeof reply ? static_cast<size_t>(n) : 0;
        std::memcpy(reply, frame, len);
        OSSA_recvncfree(pkt);
        if (len < RAWETH_HEADER_LEN) continue;
        // Back to the sender, from the interface's own address.
        std::memcpy(reply, reply + 6, 6);
        // Has to follow the copy above, because it overwrites the sender's address that the copy
        // moves to the front.
        std::memcpy(reply + 6, ours, 6);
        if (OSSA_send(s, reply, static_cast<int>(len), 0) < 0)
            DbgPrintf(DBG_WARN, "raw echo: frame of %d bytes refused (%d)", static_cast<int>(len), fdError());
    }
}

}  // namespace

void raw_echo_start(uint16_t type, uint32_t ifindex)
{
    echoType = type;
    echoIf = ifindex;
    if (!TaskCreate(raw_echo, "RawEcho", _oscfg.TaskPriNorm, _oscfg.TaskStkNorm, 0, 0, 0))
        DbgPrintf(DBG_WARN, "stack image: no raw Ethernet echo task");
}

void raw_echo_stop()
{
    if (echoSocket != INVALID_SOCKET) fdClose(echoSocket);
    echoSocket = INVALID_SOCKET;
}
