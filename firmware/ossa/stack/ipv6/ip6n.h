// An IPv6 address: 16 bytes in network order, passed by value.
#pragma once

#include <cstdint>

union IP6N {
    uint8_t u8[16];
    uint16_t u16[8];
    uint32_t u32[4];
};
static_assert(sizeof(IP6N) == 16);
