// Socket buffers of IPv6 sockets: the byte ring and the datagram queue of sb.h, read with the
// sender written as a sockaddr_in6. Under the stack lock, like sb.h.
#pragma once

#include <cstdint>

#include "ossa/stack/pbm/pbm.h"

struct sockaddr_in6;

extern "C" {
// Rings and datagram queues only, with a non-zero size and low-water mark; null otherwise.
void* SB6New(int32_t Max, int32_t Min, uint32_t Mode);
void SB6Free(void* h);
void SB6Flush(void* h, uint32_t fFree);
// Ring: as SBRead. Datagram queue: the head datagram; pPeer, when given, gets the sender's port,
// address and receiving interface index (its family and flow information are left alone).
int32_t SB6Read(void* h, int32_t Size, int32_t Off, uint8_t* pbDst, sockaddr_in6* pPeer, uint8_t flagPeek);
int32_t SB6Write(void* h, int32_t Size, const void* pData, PBM_Pkt* pPkt);
int32_t SB6SetMax(void* h, int32_t Max);
}
