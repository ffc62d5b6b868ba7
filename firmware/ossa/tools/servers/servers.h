// The test servers: small session callbacks of the server daemon that let a test host measure
// and check the stack.
//   port 7     TCP echo (no-copy stream): every received buffer goes back as it came
//   port 7     UDP echo: every datagram goes back to its sender, also an empty one; none goes
//              to a reflector port (7, 13, 19, 37) or to a broadcast or multicast source, so two
//              echoes cannot feed each other and a spoofed source cannot aim the echo: such
//              datagrams are dropped and counted in OSSA_testsrvstats
//   ports 1000 and 1002   data source: each 4-byte request size (the firmware's own byte order)
//              is answered with that many bytes of the 512-byte pattern (byte i = (i + 32) % 256)
//   port 1001  null sink (no-copy stream): everything received is dropped
//   port 999   out-of-band sender (no-copy stream): 0..9 and 'c' as urgent data, 0..9 again, close
// Send and receive time-outs are 5 s (the UDP echo's 3 s); a time-out, an error or the peer's
// close ends the session. The servers keep no shared state and ignore their argument.
#pragma once

#include <cstdint>

#include "ossa/nettools/daemon/daemon.h"

// Datagrams the UDP echo did not send back.
struct TESTSRVSTATS {
    uint32_t EchoToReflector;   // the source port was a reflector's (7, 13, 19, 37)
    uint32_t EchoToGroup;       // the source was a broadcast or multicast address
};
extern "C" TESTSRVSTATS OSSA_testsrvstats;

extern "C" {
int dtask_tcp_echo(SOCKET s, uintptr_t unused);
int dtask_udp_echo(SOCKET s, uintptr_t unused);
int dtask_tcp_datasrv(SOCKET s, uintptr_t unused);
int dtask_tcp_nullsrv(SOCKET s, uintptr_t unused);
int dtask_tcp_oobsrv(SOCKET s, uintptr_t unused);
}

constexpr uint32_t TESTSRV_PATTERN_BYTES = 512;

// The six daemon records of the test servers, bound to every local address, as the network-open
// hook registers them (at the stack's normal task priority and stack size, argument 0).
struct TESTSERVER {
    uint32_t Type;
    uint32_t LocalPort;
    DAEMON_SESSION pCb;
    uint32_t MaxSpawn;
};
inline constexpr TESTSERVER kTestServers[] = {
    {DAEMON_TYPE_STREAMNC, 7, dtask_tcp_echo, 3},  {DAEMON_TYPE_DATAGRAM, 7, dtask_udp_echo, 1},
    {DAEMON_TYPE_STREAM, 1000, dtask_tcp_datasrv, 3}, {DAEMON_TYPE_STREAMNC, 1001, dtask_tcp_nullsrv, 3},
    {DAEMON_TYPE_STREAM, 1002, dtask_tcp_datasrv, 3}, {DAEMON_TYPE_STREAMNC, 999, dtask_tcp_oobsrv, 3},
};
