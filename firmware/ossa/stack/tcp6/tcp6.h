// TCP over IPv6: the IPv6 family of the one TCP (tcp/tcp.h) with its own list, counters and
// steps: the MSS from the IPv6 route, initial sequence numbers over the IPv6 ends, bare
// segments and resets, segments checksummed over the IPv6 pseudo-header and sent through IPv6
// transmit (its result not examined), a FIN_WAIT_2 bound of 60 ticks, and segment input.
// The protocol entries of the IPv6 socket layer name the family; their work is TCP's own.
// Everything runs under the kernel lock.
#pragma once

#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/pbm/pbm.h"
#include "ossa/stack/tcp/tcp.h"

extern "C" {
extern TCPPROT* pt6TimeFirst;
extern TCPSTATS OSSA_tcp6_stats;

// A segment with its data offset at the TCP header; always consumed (0).
int TCP6Input(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr);
}

extern const TcpFamily TcpIpv6;
// The IPv6 socket layer's table for TCP (sock6.cpp).
extern const TcpSockOps Sock6TcpOps;

int TCP6PrAttach(void* h, void** phTcp);
int TCP6PrDetach(void* h, void** phTcp, int fatal);
// Selective acknowledgement (option 16) can be switched on once, on a closed connection, and
// not off again (22); the other options are TCP's.
int TCP6PrSetOption(TCPPROT* pt, int Prop, void* pBuf, int size);
uint32_t TCP6ValidateMetrics(TCPPROT* pt, uint32_t rcvmss);
void TCP6GenPacket(TCPPROT* pt, IP6N IPDst, uint32_t PortDst, IP6N IPSrc, uint32_t PortSrc, uint32_t ack, uint32_t seq,
                   int flags);
void TCP6TimeoutCheck(void);
