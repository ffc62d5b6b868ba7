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

// `value` placed in the field, the other bits 0.
constexpr uint32_t OKU_fieldMake(uint32_t value, OKU_Field f)
{
    return (value << f.shift) & f.mask;
}

// `word` with the field replaced by `value`, its other bits kept.
constexpr uint32_t OKU_fieldSet(uint32_t word, OKU_Field f, uint32_t value)
{
    return (word & ~f.mask) | OKU_fieldMake(value, f);
}

// Bits hi..lo of a 64-bit register.
struct OKU_Field64 {
    uint64_t mask;
    uint32_t shift;
};

constexpr OKU_Field64 OKU_field64(uint32_t hi, uint32_t lo)
{
    uint32_t width = hi - lo + 1;
    return OKU_Field64{(width == 64 ? ~uint64_t{0} : ((uint64_t{1} << width) - 1u)) << lo, lo};
}

constexpr uint64_t OKU_fieldGet(uint64_t value, OKU_Field64 f)
{
    return (value & f.mask) >> f.shift;
}

// A 16-bit register value with the field of `mask` set to 1 (the bit at `shift`), its other
// bits cleared: (word & ~mask) | ((1 << shift) & mask).
constexpr uint16_t OKU_REG16_FINS_RAW(uint16_t word, uint16_t mask, uint32_t shift)
{
    return static_cast<uint16_t>((word & ~mask) | ((1u << shift) & mask));
}
static_assert(OKU_REG16_FINS_RAW(0xFFFF, 0xC000, 14) == 0x7FFF);

__attribute__((always_inline)) inline uint32_t OKU_regRead32(uint32_t addr)
{
    return vsoc_rd32(addr);
}

__attribute__((always_inline)) inline void OKU_regWrite32(uint32_t addr, uint32_t value)
{
    vsoc_wr32(addr, value);
}

// One field of a register, and a read-modify-write that replaces only that field.
inline uint32_t OKU_regReadField(uint32_t addr, OKU_Field f)
{
    return OKU_fieldGet(OKU_regRead32(addr), f);
}

inline void OKU_regWriteField(uint32_t addr, OKU_Field f, uint32_t value)
{
    OKU_regWrite32(addr, OKU_fieldSet(OKU_regRead32(addr), f, value));
}

// A 64-bit register as the 32-bit core reaches it: two 32-bit accesses, low word first.
inline uint64_t OKU_regRead64(uint32_t addr)
{
    return vsoc_rd64(addr);
}

inline void OKU_regWrite64(uint32_t addr, uint64_t value)
{
    vsoc_wr64(addr, value);
}
