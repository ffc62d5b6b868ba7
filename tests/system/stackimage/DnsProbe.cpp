/*
 * Sends one fixed DNS query over UDP from a task of its own and logs whether a matching answer
 * came. dns_probe_start leaves the server's address in a file-level variable and creates the task,
 * which reads it from there. The task sends the prepared bytes, then receives until a datagram
 * carries the query's id with the response bit set, or until a receive fails, as it does on its
 * time-out. Nothing further in the answer is examined.
 */
#include "tests/system/stackimage/DnsProbe.h"

#include "ossa/os/osif.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock/sockoptval.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr uint16_t kDnsPort = 53;
// Must equal the first two bytes of kQuery, 0x5E and 0xED, since the answer is recognised by them.
constexpr uint16_t kQueryId = 0x5EED;
uint32_t probeServer;

// A standard query, recursion desired, for the A record of vornet.probe (not const: the
// stack's send takes a writable buffer).
uint8_t kQuery[] = {
    0x5E, 0xED, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    6, 'v', 'o', 'r', 'n', 'e', 't', 5, 'p', 'r', 'o', 'b', 'e', 0,
    0x00, 0x01, 0x00, 0x01,
};

void dns_probe(uintptr_t, uintptr_t)
{
    SOCKET s = OSSA_socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) {
        DbgPrintf(DBG_WARN, "dns probe: no socket");
        return;
    }
    sockoptval::timeval32 wait{2, 0};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = HNC16(kDnsPort);
    to.sin_addr.s_addr = probeServer;
    if (OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0 ||
        OSSA_sendto(s, kQuery, sizeof kQuery, 0, reinterpret_cast<sockaddr*>(&to), SOCKADDR_IN_LEN) !=
            static_cast<int>(sizeof kQuery)) {
        DbgPrintf(DBG_WARN, "dns probe: the query could not be sent (%d)", fdError());
        fdClose(s);
        return;
    }
    // Static, which keeps these 512 bytes off the task's stack; a single probe task uses them.
    static uint8_t reply[512];
    // A datagram that is too short or has another id is skipped, and the next receive waits up to
    // two seconds anew.
    for (;;) {
        sockaddr_in from{};
        int fromLen = sizeof from;
        int n = OSSA_recvfrom(s, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            DbgPrintf(DBG_WARN, "dns probe: no answer within 2 s");
            break;
        }
        // The answer to this query: its id, with the response bit set.
        if (n >= 12 && reply[0] == (kQueryId >> 8) && reply[1] == (kQueryId & 0xFF) && (reply[2] & 0x80) != 0) {
            DbgPrintf(DBG_WARN, "dns probe: answer of %d bytes", n);
            break;
        }
    }
    fdClose(s);
}

}  // namespace

void dns_probe_start(uint32_t server)
{
    // Set before the task exists, so the task cannot read an older value.
    probeServer = server;
    if (!TaskCreate(dns_probe, "DnsProbe", _oscfg.TaskPriNorm, _oscfg.TaskStkNorm, 0, 0, 0))
        DbgPrintf(DBG_WARN, "dns probe: no task");
}
