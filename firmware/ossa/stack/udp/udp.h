// UDP and raw IP over IPv4: datagram output for sockets, the shared UDP checksum, and input
// into the receive buffers of the matching sockets. Under the stack lock.
#pragma once

#include <cstdint>

#include "ossa/stack/ip/ip.h"
#include "ossa/stack/pbm/pbm.h"

struct UDPHDR {
    uint16_t SrcPort;
    uint16_t DstPort;
    uint16_t Length;
    uint16_t UDPChecksum;
};
static_assert(sizeof(UDPHDR) == 8);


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
