// UDP and raw IP over IPv4: datagram output for sockets, the shared UDP checksum, and input
// into the receive buffers of the matching sockets. Under the stack lock.
#pragma once

#include <cstdint>

#include "ossa/stack/pbm/pbm.h"

struct UDPHDR {
    uint16_t SrcPort;
    uint16_t DstPort;
    uint16_t Length;
    uint16_t UDPChecksum;
};
static_assert(sizeof(UDPHDR) == 8);

// The IPv4 pseudo-header of UDP checksums.
struct PSEUDO {
    uint32_t IPSrc;
    uint32_t IPDst;
    uint16_t Length;   // network order
    uint8_t Null;
    uint8_t Protocol;
};
static_assert(sizeof(PSEUDO) == 12);

struct UDPSTATS {
    uint32_t RcvTotal, RcvShort, RcvBadLen, RcvBadSum, RcvFull, RcvNoPort, RcvNoPortB, SndTotal, SndNoPacket;
};
static_assert(sizeof(UDPSTATS) == 9 * 4);

struct RAWSTATS {
    uint32_t RcvTotal, RcvFull, SndTotal, SndNoPacket;
};

struct SOCK;

// UdpInput and RawInput, called by IPv4 receive, are declared with it (ossa/stack/ip/ip.h).
extern "C" {
extern UDPSTATS OSSA_udps;
extern RAWSTATS OSSA_raws;
extern PSEUDO upseudo;

int UdpOutput(void* hSock, unsigned char* buf, int32_t size, int32_t* pRetSize);
void UdpChecksum(UDPHDR* pUdpHdr);
int RawOutput(void* hSock, unsigned char* buf, int32_t size, int32_t* pRetSize);
}
