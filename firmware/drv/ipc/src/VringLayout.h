// The split-ring layout of a virtqueue in memory shared with another core: descriptors, the
// available ring, the used ring. Little-endian, free-running 16-bit indices. Declared once for
// the firmware's queues, the SoC's core models and the host-side clients.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct vring_desc {
    uint32_t addr;      // buffer address
    uint32_t padding;   // upper half of a 64-bit address: 0
    uint32_t len;
    uint16_t flags;
    uint16_t next;
};
static_assert(sizeof(vring_desc) == 16);
static_assert(offsetof(vring_desc, len) == 8);
static_assert(offsetof(vring_desc, flags) == 12);
static_assert(offsetof(vring_desc, next) == 14);

struct vring_avail {
    uint16_t flags;     // bit 0: do not interrupt me
    uint16_t idx;
    uint16_t ring[];
};
static_assert(sizeof(vring_avail) == 4);
static_assert(offsetof(vring_avail, ring) == 4);

struct vring_used_elem {
    uint32_t id;
    uint32_t len;
};
static_assert(sizeof(vring_used_elem) == 8);

struct vring_used {
    uint16_t flags;     // bit 0: do not notify me
    uint16_t idx;
    vring_used_elem ring[];
};
static_assert(sizeof(vring_used) == 4);
static_assert(offsetof(vring_used, ring) == 4);

enum : uint16_t {
    VRING_AVAIL_F_NO_INTERRUPT = 1,
    VRING_USED_F_NO_NOTIFY = 1,
    VRING_DESC_F_WRITE = 2,
};

// Offsets of the parts of a ring of `num` entries aligned to `align` (a power of two).
constexpr uint32_t Vring_availOffset(uint32_t num) { return 16u * num; }
constexpr uint32_t Vring_usedOffset(uint32_t num, uint32_t align)
{
    return (18u * num + 4u + align - 1u) & ~(align - 1u);
}
// Bytes the owner of a ring clears when it lays the ring out.
constexpr uint32_t Vring_clearBytes(uint32_t num, uint32_t align)
{
    return ((18u * num + align + 3u) & ~(align - 1u)) + 8u * num + 4u;
}
static_assert(Vring_availOffset(256) == 0x1000);
static_assert(Vring_usedOffset(256, 4096) == 0x2000);
static_assert(Vring_clearBytes(256, 4096) == 10244);

enum : uint32_t {
    VRING_NUM = 256,
    VRING_ALIGN = 4096,
    VRING_BUF_SIZE = 512,
    // The pool's carving: each pair of processors owns four slots.
    VRING_POOL_SLOT_SIZE = 0x20000,
    VRING_POOL_SLOTS_PER_PAIR = 4,
    VRING_POOL_MIN_SIZE = 0x1C00000,
    // The host-OS pair: this core's transmit buffers sit this far above the first ring.
    VRING_HOSTOS_TX_BUF_OFFSET = 0x40000,
};

// Pair index of the unordered pair (lo, hi), lo < hi, among `n` processors.
constexpr uint32_t Vring_pairIndex(uint32_t lo, uint32_t hi, uint32_t n)
{
    uint32_t p = 0;
    for (uint32_t k = 0; k < lo; ++k) p += n - 1u - k;
    return p + (hi - lo - 1u);
}
static_assert(Vring_pairIndex(1, 3, 11) == 11);
static_assert(Vring_pairIndex(3, 4, 11) == 27);
static_assert(Vring_pairIndex(9, 10, 11) == 54);
