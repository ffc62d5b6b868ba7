// Raw Ethernet frames in and out: the receive path that hands frames of EtherTypes the stack
// does not take itself to their socket, and the send of a caller's whole frame. Under the
// stack lock.
#pragma once

#include <cstdint>

#include "ossa/stack/pbm/pbm.h"
#include "ossa/stack/rawethsock/rawethsock.h"

struct RAWETHSTATS {
    uint32_t RcvTotal;      // frames offered by the receive path
    uint32_t RcvDrops;      // refused: no socket, or no room
    uint32_t SndTotal;      // frames handed to a driver
    uint32_t SndNoPacket;   // sends that got no packet buffer
};

extern "C" {
extern RAWETHSTATS OSSA_raweths;

// A frame with its Ethernet header stripped (L2HdrLen bytes, a VLAN tag included): 0 taken by
// a socket; -1 refused and counted, the caller frees it.
int RawEthRxPacket(PBM_Handle hPkt);
// A whole frame of the caller's, header included, out of the socket's interface: 0 or an error.
int RawEthTxPacket(SOCKRAWETH* ps, const unsigned char* pFrame, int length);
}
