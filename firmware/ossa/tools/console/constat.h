// The console's "stat" (the stack's IPv4, ICMP, TCP, UDP and raw counters) and "socket" (the
// IPv4 socket table of one protocol) commands, and the counter lines they share with the IPv6
// command's statistics. Console task; the caller must not hold the stack lock.
//
// Counters are read as they stand, without the lock: a dump is not one consistent moment. The
// socket table is: it is copied under the lock and printed after.
#pragma once

#include <cstddef>
#include <cstdint>

struct TCPSTATS;
struct UDPSTATS;
struct RAWSTATS;

// One counter of a dump: its label and what follows its value ("  " when another counter
// follows on the line, "\n" at the end of one).
struct CON_COUNTER {
    const char* label;
    const uint32_t* value;
    const char* end;
};

// Prints each counter as the indent, the label left-aligned in width columns, "= " and the
// value in ten zero-padded digits, then its end.
void ConPrintCounters(int indent, int width, const CON_COUNTER* counters, size_t n);
// The TCP counters two to a line, and the UDP then raw counters one to a line, of either family.
void ConPrintTcpCounters(const TCPSTATS& s);
void ConPrintUdpRawCounters(const UDPSTATS& u, const RAWSTATS& r);

extern "C" {
void ConCmdStat(int ntok, char* tok[]);
void ConCmdSocket(int ntok, char* tok[]);
void DumpIPStats(void);
void DumpICMPStats(void);
void DumpTCPStats(void);
void DumpUDPStats(void);
// The table of protocol 1 TCP, 2 UDP or 3 raw; nothing when no buffer can be had.
void DumpSockets(uint32_t protocol);
}
