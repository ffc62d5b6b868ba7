// Packet buffers and packet queues.
//
// A packet is a fixed header record plus one contiguous data buffer: frames up to 1664 bytes
// come from a pool of 1536 buffers reserved at build time, larger ones (up to 3068 bytes) from
// the memory manager. A packet has one owner at a time; handing it to a queue, a device or the
// next layer passes ownership. PBMQ_enq/PBMQ_deq mask interrupts and are the only
// synchronisation of a queue, so drivers use them from any context; PBM_alloc and PBM_free use
// them and the memory manager and are safe anywhere too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ossa/stack/ipv6/ip6n.h"

enum : uint32_t { PBM_TYPE_POOL = 0x0F1E2D3C, PBM_TYPE_HEAP = 0x4B5A6978 };

// Receive flags set by the interface layer from the destination MAC address.
enum : uint32_t { FLG_PKT_MACMCAST = 0x1, FLG_PKT_MACBCAST = 0x2 };

constexpr uint16_t PBM_PRIORITY_UNSET = 0xFFFF;

// The pool's generated size: frames and bytes per frame buffer.
constexpr uint32_t PBM_POOL_FRAMES = 1536;
constexpr uint32_t PBM_POOL_FRAME_SIZE = 1664;

struct PBM_Pkt;
typedef void (*TimestampFxn)(PBM_Pkt* pPkt);

struct PBM_Pkt {
    uint32_t Type;             // PBM_TYPE_POOL or PBM_TYPE_HEAP; anything else: invalid
    PBM_Pkt* pPrev;            // the owner's; cleared when the packet leaves a queue
    PBM_Pkt* pNext;            // queue link
    uint8_t* pDataBuffer;
    uint32_t BufferLen;
    uint32_t Flags;            // FLG_PKT_* on receive
    uint32_t ValidLen;         // valid bytes from DataOffset on
    uint32_t DataOffset;       // headroom in front of it takes prepended headers
    uint32_t EtherType;        // host order
    uint32_t L2HdrLen;
    uint32_t IpHdrLen;
    void* hIFRx;               // receiving NETIF_DEVICE
    void* hIFTx;               // NETIF_DEVICE to transmit on
    void* hRoute;              // IPv4 route the packet holds a reference on
    uint16_t PktPriority;      // PBM_PRIORITY_UNSET: not set
    uint32_t Aux1;             // scratch words of the current owner
    uint32_t Aux2;
    TimestampFxn pTimestampFxn;   // called just before the device transmits, when set
    uint8_t* pIpHdr;           // IP header inside the data buffer
    void* hRoute6;             // IPv6 route the packet holds a reference on
    IP6N SrcAddress;           // sender of a received IPv6 datagram
    uint32_t SrcPort;
};
static_assert(offsetof(PBM_Pkt, Flags) == 20 && offsetof(PBM_Pkt, PktPriority) == 56 && offsetof(PBM_Pkt, pIpHdr) == 72);
static_assert(offsetof(PBM_Pkt, SrcAddress) == 80 && sizeof(PBM_Pkt) == 100);
typedef PBM_Pkt* PBM_Handle;

// A queue linked through pNext; an all-zero record is empty. Count may be read as a hint.
struct PBMQ {
    volatile uint32_t Count;
    PBM_Pkt* pHead;
    PBM_Pkt* pTail;
};

// The pool, from the generated start-up configuration.
extern "C" {
extern const uint32_t zel_ossa_config_Global_numFrameBuf;
extern const uint32_t zel_ossa_config_Global_sizeFrameBuf;
extern PBM_Pkt zel_ossa_config_Global_pHdrMem[];
extern uint8_t zel_ossa_config_Global_pBufMem[];
// The free pool packets; drivers read its Count to see what the pool holds.
extern PBMQ PBMQ_free;

uint32_t PBM_open(void);
void PBM_close(void);
PBM_Handle PBM_alloc(uint32_t MaxSize);
void PBM_free(PBM_Handle hPkt);
PBM_Handle PBM_copy(PBM_Handle hPkt);
void PBMQ_enq(PBMQ* pQ, PBM_Handle hPkt);
PBM_Handle PBMQ_deq(PBMQ* pQ);
}
