// UDP and raw IP over IPv6: input from the IPv6 layer into the receive buffers of the matching
// sockets, with every drop counted, and output of one datagram per send. Under the stack lock.
#pragma once

#include <cstdint>

#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/pbm/pbm.h"
#include "ossa/stack/udp/udp.h"

extern "C" {
extern UDPSTATS OSSA_udp6_stats;
extern RAWSTATS OSSA_raw6_stats;

// Input takes the packet with its data at the UDP header (raw: where the caller left it).
void Udp6Input(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr);
void Raw6Input(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr, int Protocol);
int Udp6Output(void* hSock, unsigned char* buf, int32_t size, int32_t* pRetSize);
int Raw6Output(void* hSock, unsigned char* buf, int32_t size, int32_t* pRetSize);
}
