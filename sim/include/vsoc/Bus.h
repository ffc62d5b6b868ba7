// The SoC bus: the firmware's lowest register accessors. Nothing in the firmware dereferences
// a register address; every register access comes here and is routed to the device that
// claims the address. Each access costs a little virtual time and is a safe point for
// interrupts.
//
// The accessors are inline: an access to a leaf device (one that only reads or writes its own
// state) that makes no event due runs the device on the caller's stack and costs a page
// lookup, a bound check, the clock's add and one look at the deliverable word. Everything
// else (events due, devices with real work behind an access, bus errors) goes out of line to
// the SoC's stack.
#pragma once

#include <stdint.h>

#include "vsoc/Cpu.h"
#include "vsoc/Time.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VSOC_BUS_ACCESS_COST 20u

// One 4 KiB page of the address space as the accessors see it: the claim that covers it,
// `size` 0 where no single claim does (unclaimed, or shared by several claims). Where the
// claim is a leaf device, `leaf` is the device and every offset below `leafLimit` takes a
// whole 32-bit access (size - 3); elsewhere `leafLimit` is 0 and accesses cross to the SoC's
// stack, unless `sharedLeaf` says a claim in a shared page is a leaf: the bus finds it then,
// and `base`, `leaf` and `leafLimit` name the leaf claim last found in the page.
typedef struct vsoc_bus_page {
    uint32_t base;
    uint32_t leafLimit;
    uint32_t size;
    void* device;
    void* leaf;
    uint32_t (*read32)(void* leaf, uint32_t offset);
    void (*write32)(void* leaf, uint32_t offset, uint32_t value);
    uint32_t sharedLeaf;
} vsoc_bus_page;

// The SoC bus's first-level table: 1024 second-level tables of 1024 pages each.
extern vsoc_bus_page* const* const vsoc_bus_tables;

uint32_t vsoc_rd32_slow(uint32_t addr);
void vsoc_wr32_slow(uint32_t addr, uint32_t value);
uint64_t vsoc_rd64(uint32_t addr);
void vsoc_wr64(uint32_t addr, uint64_t value);

// The page holding `addr` in a bus's first-level table `tables`.
static inline const vsoc_bus_page* vsoc_bus_page_of(vsoc_bus_page* const* tables, uint32_t addr)
{
    return &tables[addr >> 22][(addr >> 12) & 1023u];
}

// The page of `addr` when it routes a 32-bit access to a leaf device without making anything
// due, else NULL.
static inline __attribute__((always_inline)) const vsoc_bus_page* vsoc_leaf_page(uint32_t addr)
{
    const vsoc_bus_page* p = vsoc_bus_page_of(vsoc_bus_tables, addr);
    if (addr - p->base >= p->leafLimit || !vsoc_clock_charge(vsoc_soc_clock, VSOC_BUS_ACCESS_COST))
        return 0;
    return p;
}

static inline __attribute__((always_inline)) uint32_t vsoc_rd32(uint32_t addr)
{
    const vsoc_bus_page* p = vsoc_leaf_page(addr);
    if (p == 0)
        return vsoc_rd32_slow(addr);
    uint32_t value = p->read32(p->leaf, addr - p->base);
    vsoc_safe_point();
    return value;
}

static inline __attribute__((always_inline)) void vsoc_wr32(uint32_t addr, uint32_t value)
{
    const vsoc_bus_page* p = vsoc_leaf_page(addr);
    if (p == 0) {
        vsoc_wr32_slow(addr, value);
        return;
    }
    p->write32(p->leaf, addr - p->base, value);
    vsoc_safe_point();
}

#ifdef __cplusplus
}
#endif
