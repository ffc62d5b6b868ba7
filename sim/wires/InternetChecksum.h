// The Internet checksum (RFC 1071) over frame bytes, for the models and peers of the virtual
// SoC that check or write one: the host port's receive checksum offload, a MAC port's route
// rewriting an IPv4 header, the scripted soak peer.
#pragma once

#include <cstdint>
#include <span>

namespace vsoc {

// `sum` plus the one's-complement sum of `bytes` as big-endian 16-bit words (an odd last byte
// padded with zero), not yet folded: sums of the parts of a datagram add up before the fold.
// Bytes of any length; `sum` below 2^32 - 2^16, so that the result fits.
std::uint32_t internetSum(std::span<const std::uint8_t> bytes, std::uint32_t sum = 0);

// A running sum folded to 16 bits.
inline std::uint16_t internetFold(std::uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

// The value for a checksum field whose datagram (with the field zero) sums to `sum`.
inline std::uint16_t internetChecksum(std::uint32_t sum)
{
    return static_cast<std::uint16_t>(~internetFold(sum));
}

}  // namespace vsoc
