// The host port's receive checksum offload: the verdict on a host-bound frame's TCP or UDP
// checksum, in the word packet DMA puts in the frame's descriptor.
#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "drv/anvl/src/AnvlDmaDesc.h"
#include "oku/src/OkuByteOrder.h"
#include "oku/src/OkuEthFrame.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"
#include "sim/devices/switch/SwitchCore.h"

namespace vsoc {
namespace {

constexpr std::uint8_t kTcp = 6, kUdp = 17;
constexpr std::size_t kIpv4MinHeader = 20, kIpv6Header = 40;

// The 16-bit words of `blocks` blocks of 16 bytes at `at`, in the host's byte order, summed.
// Each word with its top bit flipped is a signed value 32768 below it, so one multiply-add by 1
// sums a pair of words in a 32-bit lane, 65536 short of their sum (four blocks a step, so the
// loop's own work stays small); a frame's words (at most 8192) sum to less than 2^32, and the
// lanes stay far from overflow.
__attribute__((target("sse2"))) std::uint32_t sumBlocks(const std::uint8_t* at, std::size_t blocks)
{
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i one = _mm_set1_epi16(1);
    __m128i sum = _mm_setzero_si128();
    const auto* block = reinterpret_cast<const __m128i*>(at);
    std::size_t i = 0;
    for (; i + 4 <= blocks; i += 4) {
        const __m128i a = _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(block + i), flip), one);
        const __m128i b = _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(block + i + 1), flip), one);
        const __m128i c = _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(block + i + 2), flip), one);
        const __m128i d = _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(block + i + 3), flip), one);
        sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_add_epi32(a, b), _mm_add_epi32(c, d)));
    }
    for (; i < blocks; ++i)
        sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(block + i), flip), one));
    alignas(16) std::uint32_t lane[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), sum);
    return lane[0] + lane[1] + lane[2] + lane[3] + static_cast<std::uint32_t>(blocks) * 4 * 65536;
}

// `sum` plus the one's-complement sum of `bytes` as big-endian 16-bit words (an odd last byte
// padded with zero). The words are added in the host's byte order (16 bytes a step, then four
// at a time with their carries counted apart), then folded and swapped back: the
// one's-complement sum is the same in either byte order but for a swap of its two bytes.
std::uint32_t sum16(std::span<const std::uint8_t> bytes, std::uint32_t sum)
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
    while (folded >> 16) folded = (folded & 0xFFFF) + (folded >> 16);
    if constexpr (std::endian::native == std::endian::little)
        folded = (folded & 0xFF) << 8 | folded >> 8;
    return sum + folded;
}

// The plain sum of a pseudo-header's addresses as big-endian 16-bit words (at most 16 of them,
// so far below 2^32): one's-complement folding later gives what folding each part would.
std::uint32_t addressSum(std::span<const std::uint8_t> addresses)
{
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at + 2 <= addresses.size(); at += 2) sum += OKU_getBe16(&addresses[at]);
    return sum;
}

// Whether the segment with its pseudo-header sums to all ones (a UDP checksum of 0: none sent).
bool transportChecksumGood(std::span<const std::uint8_t> segment, std::uint8_t proto, std::uint32_t pseudoSum)
{
    const std::size_t minHeader = proto == kTcp ? 20 : 8;
    if (segment.size() < minHeader)
        return false;
    if (proto == kUdp && OKU_getBe16(&segment[6]) == 0)
        return true;
    std::uint32_t sum = sum16(segment, pseudoSum + proto + static_cast<std::uint32_t>(segment.size()));
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum == 0xFFFF;
}

std::uint32_t verdict(std::uint32_t checked, bool good)
{
    return checked | (good ? 0 : ANVLDMA_RX_CHKSUM_ERROR);
}

std::uint32_t ipv4Word(std::span<const std::uint8_t> ip)
{
    if (ip.size() < kIpv4MinHeader || (ip[0] >> 4) != 4)
        return 0;
    const std::size_t header = std::size_t{ip[0] & 0x0Fu} * 4;
    const std::size_t total = OKU_getBe16(&ip[2]);
    const bool fragment = (OKU_getBe16(&ip[6]) & 0x3FFF) != 0;   // more fragments, or an offset
    const std::uint8_t proto = ip[9];
    if (header < kIpv4MinHeader || total < header || total > ip.size() || fragment || (proto != kTcp && proto != kUdp))
        return 0;
    const std::uint32_t pseudo = addressSum(ip.subspan(12, 8));
    return verdict(ANVLDMA_RX_CHKSUM_IPV4, transportChecksumGood(ip.subspan(header, total - header), proto, pseudo));
}

std::uint32_t ipv6Word(std::span<const std::uint8_t> ip)
{
    if (ip.size() < kIpv6Header || (ip[0] >> 4) != 6)
        return 0;
    const std::size_t payload = OKU_getBe16(&ip[4]);
    const std::uint8_t proto = ip[6];
    if (kIpv6Header + payload > ip.size() || (proto != kTcp && proto != kUdp))
        return 0;
    const std::uint32_t pseudo = addressSum(ip.subspan(8, 32));
    return verdict(ANVLDMA_RX_CHKSUM_IPV6, transportChecksumGood(ip.subspan(kIpv6Header, payload), proto, pseudo));
}

}  // namespace

std::uint32_t SwitchCore::checkedChecksumWord(std::span<const std::uint8_t> frame)
{
    std::size_t at = OKU_ETH_TYPE_OFFSET;
    while (frame.size() >= at + 2 + OKU_ETH_VLAN_TAG_LEN &&
           (OKU_getBe16(&frame[at]) == OKU_ETHERTYPE_VLAN || OKU_getBe16(&frame[at]) == OKU_ETHERTYPE_SVLAN))
        at += OKU_ETH_VLAN_TAG_LEN;
    if (frame.size() < at + 2)
        return 0;
    const std::uint16_t type = OKU_getBe16(&frame[at]);
    const std::span<const std::uint8_t> ip = frame.subspan(at + 2);
    return type == OKU_ETHERTYPE_IPV4 ? ipv4Word(ip) : type == OKU_ETHERTYPE_IPV6 ? ipv6Word(ip) : 0;
}

}  // namespace vsoc
