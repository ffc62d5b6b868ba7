// Socket buffers: the passive store of one direction of a socket or pipe end.
//
// Ring mode holds bytes; datagram and packet-stream modes hold a queue of packets the buffer
// owns. No lock of its own, never blocks, never wakes anybody: the owner holds the stack lock
// around every call, checks for room before writing and signals waiters itself.
#pragma once

#include <cstdint>

#include "ossa/stack/pbm/pbm.h"

enum : uint32_t { SB_MODE_RING = 1, SB_MODE_DATAGRAM = 2, SB_MODE_PKTSTREAM = 3 };

struct SB {
    uint32_t Type;       // HTYPE_SB while the buffer lives
    uint32_t Mode;
    int32_t Total;       // bytes held (ring), or the queued packets' ValidLen (an empty datagram counts 1)
    int32_t Max;
    int32_t Min;         // low-water mark; read only by the owners' readiness tests
    int32_t Head;        // ring write index
    int32_t Tail;        // ring read index
    uint8_t* pData;      // ring storage of Max bytes
    PBM_Pkt* pPktFirst;
    PBM_Pkt* pPktLast;
};

extern "C" {
void* SBNew(int32_t Max, int32_t Min, uint32_t Mode);
void SBFree(void* h);
void SBFlush(void* h, uint32_t fFree);
// Ring: copies (or with a null pbDst discards) Size bytes Off bytes in; queues: reads the head
// datagram or the packet stream and writes the sender when asked.
int32_t SBRead(void* h, int32_t Size, int32_t Off, uint8_t* pbDst, uint32_t* pIPFrom, uint32_t* pPortFrom,
               uint8_t flagPeek);
// SBRead with flagPeek 1 that also gives the copied bytes' plain sum (utils/sum.h) in *pSum;
// a ring sums as it copies, one pass over the bytes for a sender that checksums them.
int32_t SBPeekSum(void* h, int32_t Size, int32_t Off, uint8_t* pbDst, uint64_t* pSum);
PBM_Pkt* SBReadNC(void* h, uint32_t* pIPFrom, uint32_t* pPortFrom);
int32_t SBWrite(void* h, int32_t Size, const void* pData, PBM_Pkt* pPkt);
int32_t SBSetMax(void* h, int32_t Max);
}
