// The Internet checksum's sum, 16 bytes a step with SSE2.
#include "sim/wires/InternetChecksum.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>

namespace vsoc {
namespace {

// The 16-bit words of `blocks` blocks of 16 bytes at `at`, in the host's byte order, summed.
// Each word with its top bit flipped is a signed value 32768 below it, so one multiply-add by 1
// sums a pair of words in a 32-bit lane, 65536 short of their sum (four blocks a step, so the
// loop's own work stays small). The words of a run of at most kRunBlocks blocks (any frame's)
// sum to less than 2^32, and the lanes stay far from overflow. Longer inputs add run by run,
// each carry out of 32 bits added back in: 2^32 is 1 modulo 2^16 - 1, so the total is the sum
// modulo 2^16 - 1, and zero only when every word is.
constexpr std::size_t kRunBlocks = 8192;
__attribute__((target("sse2"))) std::uint32_t sumBlocks(const std::uint8_t* at, std::size_t blocks)
{
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i one = _mm_set1_epi16(1);
    const auto* block = reinterpret_cast<const __m128i*>(at);
    std::uint32_t total = 0;
    while (blocks != 0) {
        const std::size_t run = blocks < kRunBlocks ? blocks : kRunBlocks;
        __m128i sum = _mm_setzero_si128();
        std::size_t i = 0;
        for (; i + 4 <= run; i += 4) {
            const __m128i a = _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(block + i), flip), one);
            const __m128i b = _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(block + i + 1), flip), one);
            const __m128i c = _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(block + i + 2), flip), one);
            const __m128i d = _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(block + i + 3), flip), one);
            sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_add_epi32(a, b), _mm_add_epi32(c, d)));
        }
        for (; i < run; ++i)
            sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(block + i), flip), one));
        alignas(16) std::uint32_t lane[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lane), sum);
        const std::uint32_t words = lane[0] + lane[1] + lane[2] + lane[3] + static_cast<std::uint32_t>(run) * 4 * 65536;
        total += words;
        total += total < words;
        block += run;
        blocks -= run;
    }
    return total;
}

}  // namespace

// The words are added in the host's byte order (16 bytes a step, then four at a time with their
// carries counted apart), then folded and swapped back: the one's-complement sum is the same in
// either byte order but for a swap of its two bytes.
std::uint32_t internetSum(std::span<const std::uint8_t> bytes, std::uint32_t sum)
{
    std::uint32_t native = 0, carries = 0;
    const auto add = [&](std::uint32_t w) { carries += __builtin_add_overflow(native, w, &native); };
    const auto word = [](const std::uint8_t* at) {
        std::uint32_t w;
        std::memcpy(&w, at, sizeof w);
        return w;
    };
    const std::uint8_t* at = bytes.data();
    const std::uint8_t* const end = at + bytes.size();
    const std::size_t blocks = bytes.size() / 16;
    add(sumBlocks(at, blocks));
    at += 16 * blocks;
    for (; end - at >= 4; at += 4) add(word(at));
    for (; end - at >= 2; at += 2) {
        std::uint16_t h;
        std::memcpy(&h, at, sizeof h);
        add(h);
    }
    if (at != end) {
        const std::uint8_t last[2] = {*at, 0};
        std::uint16_t h;
        std::memcpy(&h, last, sizeof h);
        add(h);
    }
    // A carry out of 32 bits is worth 1 in the folded sum (2^32 = 1 modulo 2^16 - 1).
    std::uint32_t folded = (native & 0xFFFF) + (native >> 16) + carries;
    folded = internetFold(folded);
    if constexpr (std::endian::native == std::endian::little)
        folded = (folded & 0xFF) << 8 | folded >> 8;
    return sum + folded;
}

}  // namespace vsoc
