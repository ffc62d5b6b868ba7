// The frame copy the device models share.
#include "sim/devices/memory/HostMemory.h"

#include <emmintrin.h>

namespace vsoc {

// SSE2 is on every x86-64 host, where the 32-bit build runs; the rest of the build does not
// assume it.
[[gnu::target("sse2")]] void copyFrame(void* to, const void* from, std::size_t bytes)
{
    constexpr std::size_t kBlock = sizeof(__m128i);
    constexpr std::size_t kShort = 256;
    if (bytes < kBlock || bytes > kShort) {
        if (bytes != 0)   // nothing to copy touches neither side (either may be null then)
            std::memcpy(to, from, bytes);
        return;
    }
    auto* d = static_cast<std::uint8_t*>(to);
    const auto* s = static_cast<const std::uint8_t*>(from);
    const std::size_t last = bytes - kBlock;
    for (std::size_t i = 0; i < last; i += kBlock)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + last), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + last)));
}

}  // namespace vsoc
