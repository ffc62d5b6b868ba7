// Big-endian (network-order) fields at any byte address, read and written a byte at a time, so
// neither alignment nor the core's own byte order matters. One definition for every layer that
// reads or writes frames and messages: the drivers, the network stack, the virtual SoC's models,
// the tests and the fuzz targets.
#pragma once

#include <stdint.h>

constexpr uint16_t OKU_getBe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

constexpr uint32_t OKU_getBe32(const uint8_t* p)
{
    return static_cast<uint32_t>(OKU_getBe16(p)) << 16 | OKU_getBe16(p + 2);
}

constexpr void OKU_putBe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

constexpr void OKU_putBe32(uint8_t* p, uint32_t v)
{
    OKU_putBe16(p, static_cast<uint16_t>(v >> 16));
    OKU_putBe16(p + 2, static_cast<uint16_t>(v));
}
