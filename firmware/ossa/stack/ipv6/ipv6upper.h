// The IPv6 transports and sockets as the IPv6 layer and ICMPv6 see them: segment, datagram and
// raw input (each takes the packet with its data at its own header), and the socket lists that
// an address going away or a received ICMPv6 error reaches.
#pragma once

#include <cstdint>

#include "ossa/stack/ipv6/ipv6.h"

// The socket lists, by protocol.
enum : uint32_t { SOCK6PROT_TCP = 1, SOCK6PROT_UDP = 2, SOCK6PROT_RAW = 3 };

extern "C" {
int TCP6Input(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr);
void Udp6Input(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr);
void Raw6Input(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr, int Protocol);
// Fails the sockets of the list bound to the address.
void Sock6CleanPcb(uint32_t SockProt, IP6N IPAddress);
// The next socket after hSock (from the head for null) that matches, or null.
void* Sock6PcbResolveChain(void* hSock, uint32_t SockProt, uint32_t Prot, IP6N LIP, uint32_t LPort, IP6N FIP,
                           uint32_t FPort);
void Sock6PrCtlError(void* hSock, uint32_t Code);
}
