// The console's "echo" command: a TCP and a UDP echo client that send blocks of growing size to
// a peer's echo service (port 7) and verify what comes back, and an urgent-data client that
// reads what the peer's out-of-band service (port 999) sends, with urgent data kept apart and
// then inline. Console task only; every blocking call waits at most its 5 s time-out, and the
// urgent-data test pauses 2 s per run.
#pragma once

#include <cstdint>

constexpr uint16_t CON_ECHO_PORT = 7;
constexpr uint16_t CON_OOB_PORT = 999;

extern "C" {
// "echo": ntok words after the command word, tok[0] the first.
void ConCmdEcho(int ntok, char* tok[]);
// The tests against IPAddr (network order).
void EchoTcp(uint32_t IPAddr);
void EchoUdp(uint32_t IPAddr);
void OobTest(uint32_t IPAddr, uint32_t fInline);
}
