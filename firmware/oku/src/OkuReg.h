// The lowest level of every register access layer: 32-bit reads and writes of a register at
// its physical address, and one field helper that takes a field's mask and shift from a
// constexpr description, so each register function names its field instead of shifting by
// hand. Nothing above this file reaches a register any other way.
#pragma once

#include <stdint.h>

#include "vsoc/Bus.h"

// Bits hi..lo of a 32-bit register.
struct OKU_Field {
    uint32_t mask;   // in place
    uint32_t shift;
};

constexpr OKU_Field OKU_field(uint32_t hi, uint32_t lo)
{
    uint32_t width = hi - lo + 1;
    return OKU_Field{(width == 32 ? ~0u : ((1u << width) - 1u)) << lo, lo};
}

constexpr uint32_t OKU_fieldGet(uint32_t value, OKU_Field f)
{
    return (value & f.mask) >> f.shift;
}

inline uint32_t OKU_regRead32(uint32_t addr)
{
    return vsoc_rd32(addr);
}

inline void OKU_regWrite32(uint32_t addr, uint32_t value)
{
    vsoc_wr32(addr, value);
}
