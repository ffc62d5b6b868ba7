// The SoC bus: the firmware's lowest register accessors. Nothing in the firmware dereferences
// a register address; every register access comes here and is routed to the device that
// claims the address. Each access costs a little virtual time and is a safe point for
// interrupts.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t vsoc_rd32(uint32_t addr);
void vsoc_wr32(uint32_t addr, uint32_t value);
uint64_t vsoc_rd64(uint32_t addr);
void vsoc_wr64(uint32_t addr, uint64_t value);

#ifdef __cplusplus
}
#endif
