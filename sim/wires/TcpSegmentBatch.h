// Consecutive TCP segments of one IPv4 flow, held on their way out of a TAP device so that
// Linux takes them as one large segment (a generic segmentation offload write), as it takes
// what a NIC's receive offload merged. Linux's receive work is per write: a firmware image
// sending full-sized segments one write each spends most of its host CPU inside those writes.
//
// A segment joins only when Linux would have merged it with the ones before: the same
// Ethernet, IPv4 and TCP header but for the IP identification, lengths, checksums and
// sequence number; the next sequence number; valid checksums; only ACK and PSH among the
// flags; every segment but the last as long as the first. A PSH ends the batch. Anything else
// (other frames, a segment with a bad checksum, a SYN, FIN or RST) leaves on its own, after
// the batch, so the order on the cable is kept. IPv6 segments leave on their own too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vsoc {

// The header before each frame read from or written to a TAP device opened with IFF_VNET_HDR
// (Linux's virtio network header, in the host's byte order). Linux's own declaration of it
// does not compile as C++.
struct TapFrameHeader {
    static constexpr std::uint8_t kNeedsChecksum = 1;   // the checksum at checksumOffset is to be finished
    static constexpr std::uint8_t kTcpV4 = 1;           // gsoType: IPv4 TCP, cut at segmentBytes

    std::uint8_t flags;
    std::uint8_t gsoType;
    std::uint16_t headerBytes;    // Ethernet, IP and TCP headers
    std::uint16_t segmentBytes;   // the payload each segment carries
    std::uint16_t checksumStart;
    std::uint16_t checksumOffset;
};
static_assert(sizeof(TapFrameHeader) == 10 && offsetof(TapFrameHeader, checksumOffset) == 8);

class TcpSegmentBatch {
public:
    // What one write may carry: an IPv4 datagram's most, less the largest headers, and as
    // many segments as Linux's receive offload merges (a forwarded batch is cut into them at once).
    static constexpr std::size_t kMaxPayloadBytes = 65535 - 60 - 60;
    static constexpr std::size_t kMaxSegments = 64;

    bool empty() const { return segments_ == 0; }
    std::size_t segments() const { return segments_; }
    // The frames' own bytes (as they were handed over), for the wire's statistics.
    std::size_t frameBytes() const { return frameBytes_; }
    // Whether the batch must leave now (a PSH, a short segment, or no room for another).
    bool closed() const { return closed_; }

    // Adds `frame` to the batch: it continues the batch, or starts one when the batch is
    // empty. False, leaving the batch as it was, when it does neither.
    bool add(std::span<const std::uint8_t> frame);

    // The batch as one write: the TAP's header and the frame (the one frame as it was, or
    // the merged segment with its IP header rewritten and the TCP checksum left for Linux to
    // take as verified). The batch is empty afterwards; the bytes stay valid until the next add.
    struct Write {
        TapFrameHeader header;
        std::span<const std::uint8_t> frame;
    };
    Write take();

private:
    struct Segment;   // what add reads of a segment's headers
    static bool readSegment(std::span<const std::uint8_t> frame, Segment& out);
    bool continues(const Segment& segment, std::span<const std::uint8_t> frame) const;
    void start(const Segment& segment, std::span<const std::uint8_t> frame);

    std::vector<std::uint8_t> bytes_;   // the first frame's headers, then every payload
    std::size_t headerBytes_ = 0;       // Ethernet, IPv4 and TCP headers of the first frame
    std::size_t segmentBytes_ = 0;      // the first segment's payload: the size each one has
    std::size_t lastBytes_ = 0;         // the last segment's payload
    std::uint32_t nextSeq_ = 0;
    std::size_t segments_ = 0;
    std::size_t frameBytes_ = 0;
    bool closed_ = false;
};

}  // namespace vsoc
