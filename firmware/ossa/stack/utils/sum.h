// Plain one's-complement sums: bytes taken two at a time in memory order (a last odd byte as
// the low byte of its pair) and added without folding. Sums that fold to the same 16 bits are
// the same sum, so pieces summed apart combine by adding, a piece that starts at an odd byte
// of the whole counting shifted up by 8.
#pragma once

#include <cstdint>
#include <cstring>

// The plain sum of len bytes at b, any length (out of line, in vector lanes where it pays).
uint64_t SumManyBytes(const uint8_t* b, uint32_t len);

// The plain sum of len bytes at b. A header's few whole 32-bit words are summed inline, each
// word added whole (its high half counts as itself shifted up by 16, the same once folded):
// about a third of what the call and the general loop's set-up cost for 20 bytes.
inline uint64_t SumBytes(const uint8_t* b, uint32_t len)
{
    constexpr uint32_t kInlineMax = 60;   // the longest IP or TCP header
    if (len > kInlineMax || (len & 3)) return SumManyBytes(b, len);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < len; i += 4) {
        uint32_t w;
        std::memcpy(&w, b + i, 4);
        sum += w;
    }
    return sum;
}

// Copies len bytes from src to dst (apart) and gives their plain sum, in one pass.
uint64_t CopySumBytes(uint8_t* dst, const uint8_t* src, uint32_t len);

// The sum folded to 16 bits, the carries added back: its 32-bit halves first (with the
// carry out added back), then twice the 16-bit halves. 0 only for 0.
inline uint16_t FoldSum(uint64_t sum)
{
    const uint32_t high = static_cast<uint32_t>(sum >> 32);
    uint32_t s = static_cast<uint32_t>(sum) + high;
    s += s < high;
    s = (s & 0xFFFF) + (s >> 16);
    s = (s & 0xFFFF) + (s >> 16);
    return static_cast<uint16_t>(s);
}
