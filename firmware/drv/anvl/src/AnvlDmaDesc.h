// The host packet descriptor: the 128 bytes of a switch packet DMA descriptor that the DMA
// engine reads and writes. Declared once here for the switch driver's packet DMA layer and for
// the virtual SoC's engine model. Little-endian 32-bit words; 64-bit fields aligned to 8 as the
// chip's ABI aligns them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "oku/src/OkuReg.h"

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

// Fields of the header words, shared by the driver and the engine.
inline constexpr OKU_Field ANVLDMA_HPD_DESC_TYPE = OKU_field(31, 30);       // descInfo
inline constexpr OKU_Field ANVLDMA_HPD_EINFO_PRESENT = OKU_field(29, 29);
inline constexpr OKU_Field ANVLDMA_HPD_PS_LOCATION = OKU_field(28, 28);
inline constexpr OKU_Field ANVLDMA_HPD_PS_WORD_CNT = OKU_field(27, 22);
inline constexpr OKU_Field ANVLDMA_HPD_PKT_LEN = OKU_field(21, 0);          // descInfo, bufInfo1
inline constexpr OKU_Field ANVLDMA_HPD_PKTINFO1_FLAGS = OKU_field(27, 0);   // pktInfo1: flags 27:24, 23:0 zero
inline constexpr OKU_Field ANVLDMA_HPD_RETURN_QUEUE = OKU_field(26, 0);     // pktInfo2

inline constexpr uint32_t ANVLDMA_HPD_TYPE_HOST = 1;   // descriptor type of a host packet descriptor
inline constexpr uint32_t ANVLDMA_HPD_PS_WORDS = 4;    // protocol words carried in the descriptor

// The first word of a fresh descriptor: a host packet descriptor with extended info and four
// protocol words inside it, length 0.
inline constexpr uint32_t ANVLDMA_HPD_DESC_INFO_INIT =
    OKU_fieldMake(ANVLDMA_HPD_TYPE_HOST, ANVLDMA_HPD_DESC_TYPE) | OKU_fieldMake(1, ANVLDMA_HPD_EINFO_PRESENT) |
    OKU_fieldMake(ANVLDMA_HPD_PS_WORDS, ANVLDMA_HPD_PS_WORD_CNT);
static_assert(ANVLDMA_HPD_DESC_INFO_INIT == 0x61000000u);

// `word` with field `f` replaced by `value`, the other bits kept.
constexpr uint32_t AnvlDma_hpdFieldSet(uint32_t word, OKU_Field f, uint32_t value)
{
    return (word & ~f.mask) | OKU_fieldMake(value, f);
}

inline constexpr uint32_t ANVLDMA_HPD_PKT_LEN_MASK = ANVLDMA_HPD_PKT_LEN.mask;
inline constexpr uint32_t ANVLDMA_HPD_RETURN_QUEUE_MASK = ANVLDMA_HPD_RETURN_QUEUE.mask;

// The protocol words of a descriptor on receive: reserved, the receive timestamp, the checksum
// word, reserved.
struct AnvlDma_VoskRxControl {
    uint32_t rsvd1;
    uint32_t tsInfo;
    uint32_t chkSumInfo;
    uint32_t rsvd2;
};
static_assert(sizeof(AnvlDma_VoskRxControl) == sizeof(AnvlDma_AnvlHpdDesc::psInfo));
static_assert(offsetof(AnvlDma_VoskRxControl, tsInfo) == 4);
static_assert(offsetof(AnvlDma_VoskRxControl, chkSumInfo) == 4 * 2);
inline constexpr unsigned ANVLDMA_HPD_PS_TS_WORD = 1;
inline constexpr unsigned ANVLDMA_HPD_PS_CHKSUM_WORD = 2;

// The receive checksum word: whether the host port checked a received frame's TCP or UDP
// checksum (IPv4 or IPv6) and, only then, whether it failed.
inline constexpr uint32_t ANVLDMA_RX_CHKSUM_ERROR = 1u << 16;
inline constexpr uint32_t ANVLDMA_RX_CHKSUM_IPV4 = 1u << 19;
inline constexpr uint32_t ANVLDMA_RX_CHKSUM_IPV6 = 1u << 20;
