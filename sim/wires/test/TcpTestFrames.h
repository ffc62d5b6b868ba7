// IPv4 TCP frames for the wire tests: one flow's segments built with valid checksums, and the
// helpers that change and reseal them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "oku/src/OkuByteOrder.h"
#include "sim/wires/InternetChecksum.h"

namespace vsoc::test {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kIp = 14, kTcp = 34, kData = 54;
constexpr std::size_t kMss = 1460;

// Both checksums of an IPv4 TCP frame written again after a change.
inline void seal(Bytes& f)
{
    OKU_putBe16(&f[kIp + 10], 0);
    OKU_putBe16(&f[kIp + 10], internetChecksum(internetSum(std::span(f).subspan(kIp, 20))));
    const std::size_t tcpBytes = f.size() - kTcp;
    OKU_putBe16(&f[kTcp + 16], 0);
    std::uint32_t pseudo = internetSum(std::span(f).subspan(kIp + 12, 8), 6u + static_cast<std::uint32_t>(tcpBytes));
    OKU_putBe16(&f[kTcp + 16], internetChecksum(internetSum(std::span(f).subspan(kTcp), pseudo)));
}

// A segment of 192.0.2.2:7 (MAC 12:13:14:15:16:17) -> 192.0.2.1:40000 (MAC 02:03:04:05:06:07)
// with `payload` bytes from sequence number `seq`, each byte the low bits of its sequence number.
inline Bytes segment(std::uint32_t seq, std::size_t payload = kMss, std::uint8_t flags = 0x10, std::uint32_t ack = 5000)
{
    Bytes f(kData + payload, 0);
    for (std::size_t i = 0; i < 6; ++i) {
        f[i] = static_cast<std::uint8_t>(0x02 + i);
        f[6 + i] = static_cast<std::uint8_t>(0x12 + i);
    }
    OKU_putBe16(&f[12], 0x0800);
    f[kIp] = 0x45;
    OKU_putBe16(&f[kIp + 2], static_cast<std::uint16_t>(f.size() - kIp));
    OKU_putBe16(&f[kIp + 4], static_cast<std::uint16_t>(seq));   // a different identification for each
    OKU_putBe16(&f[kIp + 6], 0x4000);         // DF
    f[kIp + 8] = 64;
    f[kIp + 9] = 6;
    OKU_putBe32(&f[kIp + 12], 0xC0000202);
    OKU_putBe32(&f[kIp + 16], 0xC0000201);
    OKU_putBe16(&f[kTcp], 7);
    OKU_putBe16(&f[kTcp + 2], 40000);
    OKU_putBe32(&f[kTcp + 4], seq);
    OKU_putBe32(&f[kTcp + 8], ack);
    f[kTcp + 12] = 0x50;
    f[kTcp + 13] = flags;
    OKU_putBe16(&f[kTcp + 14], 8192);
    for (std::size_t i = 0; i < payload; ++i)
        f[kData + i] = static_cast<std::uint8_t>(seq + i);
    seal(f);
    return f;
}

}  // namespace vsoc::test
