// Plain one's-complement sums, 16 bytes at a time in four 32-bit lanes of the host's vector
// registers where it has them.
#include "ossa/stack/utils/sum.h"

#include <algorithm>
#include <cstring>

namespace {

#if defined(__i386__) || defined(__x86_64__)
#define SUM_LANES [[gnu::target("sse2")]]
#else
#define SUM_LANES
#endif

// The plain sum of the 32-bit words of `blocks` 16-byte blocks at b, copied to dst when Copy.
// Each lane adds whole words, wrapping, and their high halves apart; the lane's sum of low
// halves is then the wrapped sum less the high halves' sum shifted up, exact while it stays
// below 2^32 (up to 64 KiB a call): three vector operations a block instead of eight scalar ones.
// Longer runs are summed a call of kLaneBlocks at a time.
constexpr uint32_t kLaneBlocks = 4096;
template <bool Copy>
SUM_LANES uint64_t sum_blocks(uint8_t* dst, const uint8_t* b, uint32_t blocks)
{
    typedef uint32_t Lanes __attribute__((vector_size(16)));
    Lanes words = {}, highs = {};
#pragma GCC unroll 4
    for (uint32_t k = 0; k < blocks; ++k) {
        Lanes v;
        std::memcpy(&v, b + 16 * k, 16);
        if constexpr (Copy) std::memcpy(dst + 16 * k, &v, 16);
        words += v;
        highs += v >> 16;
    }
    const Lanes lows = words - (highs << 16);
    uint64_t sum = 0;
    for (int i = 0; i < 4; ++i) sum += lows[i] + (static_cast<uint64_t>(highs[i]) << 16);
    return sum;
}

// The blocks in lanes, then (or for a header's few words alone, below what the lanes' set-up
// and reduction cost) 16 bytes and a 32-bit word at a time, the carries out of the low word
// counted apart (an add and an add-with-carry a word), then a 16-bit word and a last byte.
template <bool Copy>
uint64_t sum_bytes(uint8_t* dst, const uint8_t* b, uint32_t len)
{
    constexpr uint32_t kLanesFrom = 64;
    uint32_t i = len < kLanesFrom ? 0 : len & ~15u;
    uint64_t sum = 0;
    for (uint32_t k = 0; k < i; k += 16 * kLaneBlocks) {
        sum += sum_blocks<Copy>(Copy ? dst + k : dst, b + k, std::min((i - k) / 16, kLaneBlocks));
    }
    if constexpr (Copy) std::memcpy(dst + i, b + i, len - i);
    uint32_t low = 0, carries = 0;
    const auto add = [&low, &carries, b](uint32_t at) {
        uint32_t w;
        std::memcpy(&w, b + at, 4);
        carries += __builtin_add_overflow(low, w, &low);
    };
    for (; i + 16 <= len; i += 16)
        for (uint32_t k = 0; k < 16; k += 4) add(i + k);
    for (; i + 4 <= len; i += 4) add(i);
    sum += (static_cast<uint64_t>(carries) << 32) + low;
    for (; i + 1 < len; i += 2) sum += static_cast<uint32_t>(b[i]) | static_cast<uint32_t>(b[i + 1]) << 8;
    if (len & 1) sum += b[len - 1];
    return sum;
}

}  // namespace

uint64_t SumManyBytes(const uint8_t* b, uint32_t len) { return sum_bytes<false>(nullptr, b, len); }

uint64_t CopySumBytes(uint8_t* dst, const uint8_t* src, uint32_t len) { return sum_bytes<true>(dst, src, len); }
