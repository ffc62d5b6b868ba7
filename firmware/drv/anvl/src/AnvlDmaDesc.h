// The host packet descriptor: the 128 bytes of a switch packet DMA descriptor that the DMA
// engine reads and writes. Declared once here for the switch driver's packet DMA layer and for
// the virtual SoC's engine model. Little-endian 32-bit words; 64-bit fields aligned to 8 as the
// chip's ABI aligns them.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The engine's 48-byte header of a host packet descriptor.
struct OKU_FennpVosk5HMPD {
    uint32_t descInfo;    // 31:30 type (1: host packet), 29 extended info present,
                          // 28 protocol words location, 27:22 protocol word count,
                          // 21:0 packet length
    uint32_t pktInfo1;    // 27:24 protocol-specific flags
    uint32_t pktInfo2;    // 26:0 return queue: the ring the descriptor goes back to
    uint32_t srcDstTag;   // 31:16 source tag, 15:0 destination tag
    alignas(8) uint64_t nextDescPtr;   // 0: single-buffer packet
    alignas(8) uint64_t bufPtr;        // physical address of the data
    uint32_t bufInfo1;    // 21:0 buffer data length
    uint32_t orgBufLen;   // full length of the buffer
    alignas(8) uint64_t orgBufPtr;     // physical address of the buffer's start
};

static_assert(sizeof(OKU_FennpVosk5HMPD) == 48);
static_assert(offsetof(OKU_FennpVosk5HMPD, descInfo) == 0);
static_assert(offsetof(OKU_FennpVosk5HMPD, pktInfo1) == 4);
static_assert(offsetof(OKU_FennpVosk5HMPD, pktInfo2) == 8);
static_assert(offsetof(OKU_FennpVosk5HMPD, srcDstTag) == 12);
static_assert(offsetof(OKU_FennpVosk5HMPD, nextDescPtr) == 16);
static_assert(offsetof(OKU_FennpVosk5HMPD, bufPtr) == 24);
static_assert(offsetof(OKU_FennpVosk5HMPD, bufInfo1) == 32);
static_assert(offsetof(OKU_FennpVosk5HMPD, orgBufLen) == 36);
static_assert(offsetof(OKU_FennpVosk5HMPD, orgBufPtr) == 40);

// The whole hardware part of a switch packet DMA descriptor.
struct AnvlDma_AnvlHpdDesc {
    OKU_FennpVosk5HMPD hostDesc;
    uint32_t extendedPktInfo[4];   // filled by the hardware, not interpreted
    uint32_t psInfo[4];            // protocol-specific words; word 2 is the checksum word
    uint8_t reserved[48];
};

static_assert(sizeof(AnvlDma_AnvlHpdDesc) == 128);
static_assert(offsetof(AnvlDma_AnvlHpdDesc, hostDesc) == 0);
static_assert(offsetof(AnvlDma_AnvlHpdDesc, extendedPktInfo) == 48);
static_assert(offsetof(AnvlDma_AnvlHpdDesc, psInfo) == 64);
static_assert(offsetof(AnvlDma_AnvlHpdDesc, reserved) == 80);

// Field masks shared by the driver and the engine.
inline constexpr uint32_t ANVLDMA_HPD_PKT_LEN_MASK = 0x003FFFFFu;    // descInfo, bufInfo1
inline constexpr uint32_t ANVLDMA_HPD_RETURN_QUEUE_MASK = 0x07FFFFFFu;   // pktInfo2
inline constexpr unsigned ANVLDMA_HPD_PS_CHKSUM_WORD = 2;
