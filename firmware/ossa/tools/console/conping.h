// The console's "ping" (IPv4) and "ping6" (IPv6) commands: five 100-byte echo requests over a
// raw socket, each reply printed with the result of its checks; "ping /r" asks the routers on
// the way to record their addresses and lists them. Console task only; a command blocks it for
// 5 to 13 s ("ping") or 5 to 10 s ("ping6").
//
// A reply is read only within the bytes received: one too short for the IPv4 header and the
// echo header (or, over IPv6, the echo header) is ignored and counted in con_ping_stats, and the
// walk over a reply's IP options ends at an option whose length is under 2.
#pragma once

#include <cstdint>

#include "ossa/stack/sock/sock.h"
#include "ossa/stack/sock6/sock6.h"

constexpr int CON_PING_BYTES = 100;   // each request: the echo header and 92 data bytes
constexpr int CON_PING_DATA_OFFSET = 8;
constexpr uint16_t CON_PING_IDENT = 0x1234;
constexpr uint32_t CON_PING_BUFFER4 = 1000;
constexpr uint32_t CON_PING_BUFFER6 = 1520;

struct CONPINGSTATS {
    uint32_t RcvShort;     // replies too short for their headers
    uint32_t BadOptions;   // option walks ended by an option length under 2
};

extern "C" {
extern CONPINGSTATS con_ping_stats;

// "ping" and "ping6": ntok words after the command word, tok[0] the first.
void ConCmdPing(int ntok, char* tok[]);
void ConCmdPing6(int ntok, char* tok[]);
// The IPv4 sequence towards IPAddr (network order); rrop non-zero asks for record route.
void Ping(uint32_t IPAddr, int rrop);
// The IPv4 request with sequence number seq into pBuf (CON_PING_BYTES), checksum included;
// takes the stack lock for the checksum.
void BuildPing(uint8_t* pBuf, uint16_t seq);
// One datagram of cc bytes received on the IPv4 raw socket (its IP header first) from `from`:
// printed, and 1 for an echo reply to probe sSeq, else 0.
int CheckPing(const uint8_t* pBuf, uint16_t sSeq, int cc, const sockaddr_in* from);
// The IPv6 request with sequence number id into pBuf (CON_PING_BYTES); the stack fills in the
// checksum.
void CreatePing6Payload(uint8_t* pBuf, uint16_t id);
// One ICMPv6 message of num_bytes bytes from `from`, printed when it is an echo reply.
void CheckPing6(const uint8_t* pBuf, int num_bytes, const sockaddr_in6* from);
}
