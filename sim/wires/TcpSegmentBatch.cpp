#include "sim/wires/TcpSegmentBatch.h"

#include <algorithm>
#include <cstring>

#include "oku/src/OkuByteOrder.h"
#include "sim/wires/InternetChecksum.h"

namespace vsoc {
namespace {

constexpr std::size_t kEthernetBytes = 14;
constexpr std::size_t kIpBytes = 20;   // no options: a header with options leaves alone
constexpr std::size_t kIp = kEthernetBytes;
constexpr std::size_t kTcp = kEthernetBytes + kIpBytes;
constexpr std::uint8_t kTcpAck = 0x10;
constexpr std::uint8_t kTcpPsh = 0x08;
constexpr std::size_t kTcpFlags = 13;
constexpr std::size_t kTcpChecksum = 16;

// The TCP pseudo header's sum: addresses, protocol and the segment's length.
std::uint32_t pseudoSum(const std::uint8_t* ip, std::size_t tcpBytes)
{
    return internetSum(std::span(ip + 12, 8), 6u + static_cast<std::uint32_t>(tcpBytes));
}

bool sameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t from, std::size_t to)
{
    return std::memcmp(a.data() + from, b.data() + from, to - from) == 0;
}

}  // namespace

struct TcpSegmentBatch::Segment {
    std::size_t headerBytes;
    std::size_t payloadBytes;
    std::uint32_t seq;
    bool push;
};

bool TcpSegmentBatch::add(std::span<const std::uint8_t> frame)
{
    Segment segment{};
    if (!readSegment(frame, segment))
        return false;
    if (empty()) {
        start(segment, frame);
        return true;
    }
    if (!continues(segment, frame))
        return false;
    bytes_.insert(bytes_.end(), frame.begin() + static_cast<std::ptrdiff_t>(segment.headerBytes), frame.end());
    if (segment.push)
        bytes_[kTcp + kTcpFlags] |= kTcpPsh;
    nextSeq_ += static_cast<std::uint32_t>(segment.payloadBytes);
    lastBytes_ = segment.payloadBytes;
    ++segments_;
    frameBytes_ += frame.size();
    closed_ = segment.push || lastBytes_ < segmentBytes_ || segments_ == kMaxSegments ||
              bytes_.size() - headerBytes_ + segmentBytes_ > kMaxPayloadBytes;
    return true;
}

// A frame that can be part of a batch: an unpadded IPv4 TCP segment with data, no IP options
// or fragments, only ACK and PSH set, both checksums valid. False for anything else.
bool TcpSegmentBatch::readSegment(std::span<const std::uint8_t> f, Segment& out)
{
    if (f.size() < kEthernetBytes + kIpBytes + 20 || OKU_getBe16(&f[12]) != 0x0800)
        return false;
    const std::uint8_t* ip = &f[kEthernetBytes];
    const std::size_t ipTotal = OKU_getBe16(ip + 2);
    if (ip[0] != 0x45 || ip[9] != 6 || (OKU_getBe16(ip + 6) & 0x3FFF) != 0 || kEthernetBytes + ipTotal != f.size())
        return false;
    if (internetFold(internetSum(std::span(ip, kIpBytes))) != 0xFFFF)
        return false;
    const std::uint8_t* tcp = ip + kIpBytes;
    const std::size_t tcpHeader = static_cast<std::size_t>(tcp[12] >> 4) * 4;
    const std::size_t tcpBytes = ipTotal - kIpBytes;
    const std::uint8_t flags = tcp[kTcpFlags];
    if (tcpHeader < 20 || tcpHeader >= tcpBytes || (tcp[12] & 0x0F) != 0 || (flags & ~kTcpPsh) != kTcpAck)
        return false;
    if (internetFold(internetSum(std::span(tcp, tcpBytes), pseudoSum(ip, tcpBytes))) != 0xFFFF)
        return false;
    out = {kEthernetBytes + kIpBytes + tcpHeader, tcpBytes - tcpHeader, OKU_getBe32(tcp + 4), (flags & kTcpPsh) != 0};
    return true;
}

// Every header byte the same as the first segment's but those a merge rewrites: the IP
// length, identification and checksum, the sequence number (the next one), the PSH flag and
// the TCP checksum. Every segment before it full, and its payload no longer than theirs.
bool TcpSegmentBatch::continues(const Segment& segment, std::span<const std::uint8_t> frame) const
{
    const std::span<const std::uint8_t> first(bytes_);
    constexpr std::size_t ip = kIp, tcp = kTcp;   // short names for the offsets below
    return !closed_ && segment.headerBytes == headerBytes_ && segment.seq == nextSeq_ &&
           segment.payloadBytes <= segmentBytes_ &&
           bytes_.size() - headerBytes_ + segment.payloadBytes <= kMaxPayloadBytes &&
           sameBytes(first, frame, 0, ip + 2) && sameBytes(first, frame, ip + 6, ip + 10) &&
           sameBytes(first, frame, ip + 12, tcp + 4) && sameBytes(first, frame, tcp + 8, tcp + kTcpFlags) &&
           (first[tcp + kTcpFlags] | kTcpPsh) == (frame[tcp + kTcpFlags] | kTcpPsh) &&
           sameBytes(first, frame, tcp + 14, tcp + kTcpChecksum) && sameBytes(first, frame, tcp + 18, headerBytes_);
}

void TcpSegmentBatch::start(const Segment& segment, std::span<const std::uint8_t> frame)
{
    bytes_.assign(frame.begin(), frame.end());
    headerBytes_ = segment.headerBytes;
    segmentBytes_ = lastBytes_ = segment.payloadBytes;
    nextSeq_ = segment.seq + static_cast<std::uint32_t>(segment.payloadBytes);
    segments_ = 1;
    frameBytes_ = frame.size();
    closed_ = segment.push;   // a frame is far shorter than a batch
}

TcpSegmentBatch::Write TcpSegmentBatch::take()
{
    Write w{};
    if (segments_ > 1) {
        std::uint8_t* ip = &bytes_[kIp];
        const std::size_t tcpBytes = bytes_.size() - kTcp;
        OKU_putBe16(ip + 2, static_cast<std::uint16_t>(bytes_.size() - kIp));
        OKU_putBe16(ip + 10, 0);
        OKU_putBe16(ip + 10, internetChecksum(internetSum(std::span(ip, kIpBytes))));
        // Linux finishes the checksum from the pseudo header's sum if the segment leaves the
        // host again, and takes it as verified when it is delivered (each part was checked).
        OKU_putBe16(&bytes_[kTcp + kTcpChecksum], internetFold(pseudoSum(ip, tcpBytes)));
        w.header = {TapFrameHeader::kNeedsChecksum, TapFrameHeader::kTcpV4, static_cast<std::uint16_t>(headerBytes_),
                    static_cast<std::uint16_t>(segmentBytes_), static_cast<std::uint16_t>(kTcp), kTcpChecksum};
    }
    w.frame = bytes_;
    segments_ = 0;
    frameBytes_ = 0;
    closed_ = false;
    return w;
}

}  // namespace vsoc
