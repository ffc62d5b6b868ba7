// Plain one's-complement sums: bytes taken two at a time in memory order (a last odd byte as
// the low byte of its pair) and added without folding. Sums that fold to the same 16 bits are
// the same sum, so pieces summed apart combine by adding, a piece that starts at an odd byte
// of the whole counting shifted up by 8.
#pragma once

#include <cstdint>

// The plain sum of len bytes at b.
uint64_t SumBytes(const uint8_t* b, uint32_t len);

// Copies len bytes from src to dst (apart) and gives their plain sum, in one pass.
uint64_t CopySumBytes(uint8_t* dst, const uint8_t* src, uint32_t len);

// The sum folded to 16 bits, the carries added back.
inline uint16_t FoldSum(uint64_t sum)
{
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}
