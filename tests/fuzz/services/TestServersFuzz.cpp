// Fuzz target: a peer's requests into the test servers (servers.cpp) as the network-open hook
// registers them (kTestServers: the daemon's records on every local address, at the stack's
// normal priority and stack size), on a running stack: the TCP echo and null sink (no-copy
// receive), the data source's request-size reads and its pattern replies on ports 1000 and
// 1002, the out-of-band sender, and the UDP echo with its sender checks (reflector ports, a
// broadcast or multicast source).
//
// Input: up to 8 steps, each a control byte, a 2-byte big-endian length (modulo 1024) and the
// data. Control: bits 2..0 the server (kTestServers' order, modulo its size); for a stream
// server, bit 3 the data written in two parts a tick apart, bit 4 the client's sending half shut
// after it (else the server's own 5 s time-out ends the session); for the UDP echo, bits 4..3
// the client's port (any, 13, 19, 37), bit 5 the datagram sent by a peer on the device instead,
// its source address and port the data's first 6 bytes (so that it may be a broadcast or a
// multicast one); bits 7..6 ticks to wait after the step. A stream client reads what comes back,
// 64 KiB at most, until the server closes; the UDP client one datagram or a time-out.
//
// Checked: the echo sends back exactly what it was sent (when the client shut its half and read
// it all), the data source's bytes are the pattern replies its whole requests ask for, in order
// (a prefix of them when the client stopped reading first); every session ends with its
// connection. Between inputs: nothing carries over but the daemon's records.
#include <algorithm>
#include <cstring>

#include "oku/src/OkuByteOrder.h"
#include "oku/src/OkuEthFrame.h"
#include "ossa/os/osif.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock/sockopt.h"
#include "ossa/stack/sock/sockoptval.h"
#include "ossa/tools/servers/servers.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/services/FuzzStack.h"

namespace {

using vornet_fuzz::Input;

constexpr int kMaxSteps = 8;
constexpr uint32_t kMaxData = 1023;
constexpr uint32_t kReadBudget = 64 * 1024;
constexpr int32_t kClientSeconds = 10;
constexpr int32_t kUdpClientSeconds = 1;
constexpr size_t kServers = sizeof kTestServers / sizeof kTestServers[0];
constexpr uint16_t kClientPorts[4] = {0, 13, 19, 37};
constexpr uint8_t kPeerMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x20};
constexpr uint8_t kStackMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10};

// The control byte's fields.
constexpr uint8_t kServerMask = 0x07;
constexpr uint8_t kTwoParts = 0x08, kShut = 0x10;
constexpr int kClientPortShift = 3;
constexpr uint8_t kFromDevice = 0x20;
constexpr int kWaitShift = 6;

void* records[kServers];

bool isDataSource(const TESTSERVER& t) { return t.pCb == dtask_tcp_datasrv; }

uint8_t data[kMaxData];
uint8_t got[kReadBudget];

// The pattern bytes the data source owes the whole requests of data[0..len), its first `limit`.
uint32_t expectedPattern(uint32_t len, uint8_t* out, uint32_t limit)
{
    uint32_t n = 0;
    for (uint32_t at = 0; at + 4 <= len && n < limit; at += 4) {
        int32_t size;
        std::memcpy(&size, data + at, sizeof size);   // the firmware's own byte order
        for (int32_t i = 0; i < size && n < limit; ++i)
            out[n++] = static_cast<uint8_t>((i % static_cast<int32_t>(TESTSRV_PATTERN_BYTES) + 32) % 256);
    }
    return n;
}

void streamStep(const TESTSERVER& t, uint8_t control, uint32_t len)
{
    SOCKET s = vornet_fuzz::connectToStack(AF_INET, static_cast<uint16_t>(t.LocalPort), kClientSeconds);
    if (s == INVALID_SOCKET)
        vornet_fuzz::fail("a test server takes no connection");
    const uint32_t first = (control & kTwoParts) ? len / 2 : len;
    if (first > 0)
        OSSA_send(s, data, static_cast<int>(first), 0);
    if (len > first) {
        TaskSleep(1);
        OSSA_send(s, data + first, static_cast<int>(len - first), 0);
    }
    if (control & kShut)
        OSSA_shutdown(s, SHUT_WR);
    uint32_t n = 0;
    for (int r; n < kReadBudget && (r = OSSA_recv(s, got + n, static_cast<int>(kReadBudget - n), 0)) > 0;)
        n += static_cast<uint32_t>(r);
    const bool readAll = n < kReadBudget;
    if (!readAll) {
        // An abortive close (a reset), as a client that has read enough would make it: the server
        // learns at once that nobody reads what it still sends.
        sockopt::linger l = {1, 0};
        OSSA_setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    fdClose(s);
    if (t.pCb == dtask_tcp_echo && (control & kShut) && readAll && (n != len || std::memcmp(got, data, n) != 0))
        vornet_fuzz::fail("the echo did not send back what it was sent");
    if (isDataSource(t)) {
        static uint8_t want[kReadBudget];
        const uint32_t owed = expectedPattern(len, want, kReadBudget);
        if (n > owed || std::memcmp(got, want, n) != 0)
            vornet_fuzz::fail("the data source sent other than the pattern its requests asked for");
    }
}

// A datagram to the UDP echo from a peer on the device: source address and port from the data.
void datagramFromDevice(uint32_t len)
{
    static uint8_t f[vornet_fuzz::kEthIpUdp + kMaxData];
    const uint32_t payload = len > 6 ? len - 6 : 0;
    std::memcpy(f + vornet_fuzz::kEthIpUdp, data + 6, payload);
    const uint32_t n = vornet_fuzz::udpFrame(f, kStackMac, kPeerMac, OKU_getBe32(data), HNC32(vornet_fuzz::kStackIp),
                                             OKU_getBe16(data + 4), 7, payload);
    vornet_fuzz::receiveFrame(f, n);
}

void datagramStep(uint8_t control, uint32_t len)
{
    if (control & kFromDevice) {
        datagramFromDevice(len);
        return;
    }
    SOCKET s = OSSA_socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = HNC16(kClientPorts[(control >> kClientPortShift) & 3]);
    sockoptval::timeval32 tv = {kUdpClientSeconds, 0};
    if (s == INVALID_SOCKET || OSSA_bind(s, reinterpret_cast<sockaddr*>(&local), SOCKADDR_IN_LEN) != 0 ||
        OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        vornet_fuzz::fail("the UDP client cannot be bound");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = HNC16(7);
    to.sin_addr.s_addr = vornet_fuzz::kStackIp;
    OSSA_sendto(s, data, static_cast<int>(len), 0, reinterpret_cast<sockaddr*>(&to), SOCKADDR_IN_LEN);
    OSSA_recv(s, got, sizeof got, 0);
    fdClose(s);
}

}  // namespace

void vornet_fuzz::startUp() { installStackHooks(); }

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    startStackOnce(nullptr);
    if (records[0] == nullptr) {
        for (size_t i = 0; i < kServers; ++i) {
            const TESTSERVER& t = kTestServers[i];
            records[i] = DaemonNew(t.Type, 0, t.LocalPort, t.pCb, static_cast<uint32_t>(_oscfg.TaskPriNorm),
                                   static_cast<uint32_t>(_oscfg.TaskStkNorm), 0, t.MaxSpawn);
            if (records[i] == nullptr)
                fail("a test server cannot be registered");
        }
        TaskSleep(1);   // the daemon's pass makes the listeners
    }
    Input in(bytes);
    for (int i = 0; i < kMaxSteps && !in.empty(); ++i) {
        const uint8_t control = in.byte();
        const uint32_t len = static_cast<uint32_t>(in.byte() << 8 | in.byte()) % (kMaxData + 1);
        std::memset(data, 0, sizeof data);
        in.copy(data, len);
        const TESTSERVER& t = kTestServers[(control & kServerMask) % kServers];
        if (t.Type == DAEMON_TYPE_DATAGRAM)
            datagramStep(control, len);
        else
            streamStep(t, control, len);
        TaskSleep(control >> kWaitShift);
    }
    for (void* r : records)
        awaitSessions(r);
    letIdleRun();
}
