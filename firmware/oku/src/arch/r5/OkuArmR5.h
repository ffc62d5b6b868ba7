// Core operations of the real-time core that drivers and start-up code need: cache enable and
// maintenance, cache line sizes, write-through forcing, cache ECC, AXI access to the cache
// RAMs, floating-point access, IRQ/FIQ masking, the vectored-interrupt enable, the
// multiprocessor affinity register and the barrier. Each is a leaf with no state and no
// failure; `enable` 0 switches off, anything else on.
//
// The CPSR operations are not atomic against an interrupt taken between their read and their
// write; callers use them with interrupts masked or where that cannot matter.
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

// MPIDR, split.
typedef struct OKU_ArmR5CPUInfo {
    uint32_t cpuID;                // bits 7..0: the core within its cluster
    uint32_t grpId;                // bits 15..8: the cluster
    uint32_t multiprocessingExt;   // bits 31..30
} OKU_ArmR5CPUInfo;

inline constexpr OKU_Field OKU_ARMR5_MPIDR_CPU = OKU_field(7, 0);
inline constexpr OKU_Field OKU_ARMR5_MPIDR_GRP = OKU_field(15, 8);
inline constexpr OKU_Field OKU_ARMR5_MPIDR_MP = OKU_field(31, 30);
inline constexpr OKU_Field OKU_ARMR5_CTR_IMINLINE = OKU_field(3, 0);
inline constexpr OKU_Field OKU_ARMR5_CTR_DMINLINE = OKU_field(19, 16);
inline constexpr OKU_Field OKU_ARMR5_SETWAY_SET = OKU_field(13, 5);
inline constexpr OKU_Field OKU_ARMR5_SETWAY_WAY = OKU_field(31, 30);
inline constexpr OKU_Field OKU_ARMR5_CPACR_CP10_CP11 = OKU_field(23, 20);
inline constexpr OKU_Field OKU_ARMR5_SCTLR_DCACHE = OKU_field(2, 2);
inline constexpr OKU_Field OKU_ARMR5_SCTLR_ICACHE = OKU_field(12, 12);
inline constexpr OKU_Field OKU_ARMR5_SCTLR_VE = OKU_field(24, 24);
inline constexpr OKU_Field OKU_ARMR5_ACTLR_ECC = OKU_field(5, 3);
inline constexpr OKU_Field OKU_ARMR5_ACTLR_WT = OKU_field(9, 9);
inline constexpr OKU_Field OKU_ARMR5_ACTLR_AXISCEN = OKU_field(24, 24);

// The I and F bits of the CPSR, and their complement.
inline constexpr uint32_t irq_fiq_clear_mask = 0x000000C0u;
inline constexpr uint32_t irq_fiq_set_mask = 0xFFFFFF3Fu;

extern "C" {
// One data synchronisation barrier: every memory access issued before it completes before
// any instruction after it runs.
void OKU_armR5Dsb(void);

// Full access to coprocessors 10 and 11; the unit's own enable (FPEXC) is the reset path's.
void OKU_armR5FpuEnable(uint32_t enable);
void OKU_armR5IntrEnableFiq(uint32_t enable);
void OKU_armR5IntrEnableIrq(uint32_t enable);
// Vectored interrupts from the interrupt controller's vector port.
void OKU_armR5IntrEnableVic(uint32_t enable);

// Switching a cache on invalidates it first: dirty data lines are discarded, not cleaned.
void OKU_armR5CacheEnableICache(uint32_t enable);
void OKU_armR5CacheEnableDCache(uint32_t enable);
void OKU_armR5CacheEnableAllCache(uint32_t enable);
// The smallest line, in 32-bit words.
uint32_t OKU_armR5CacheGetIcacheLineSize(void);
uint32_t OKU_armR5CacheGetDcacheLineSize(void);
void OKU_armR5CacheInvalidateAllIcache(void);
void OKU_armR5CacheInvalidateAllDcache(void);
void OKU_armR5CacheInvalidateAllCache(void);
void OKU_armR5CacheInvalidateIcacheMva(uint32_t address);
void OKU_armR5CacheInvalidateDcacheMva(uint32_t address);
void OKU_armR5CacheCleanDcacheMva(uint32_t address);
void OKU_armR5CacheCleanInvalidateDcacheMva(uint32_t address);
// Sets above 511 and ways above 3 keep their low bits.
void OKU_armR5CacheInvalidateDcacheSetWay(uint32_t set, uint32_t way);
void OKU_armR5CacheCleanDcacheSetWay(uint32_t set, uint32_t way);
void OKU_armR5CacheCleanInvalidateDcacheSetWay(uint32_t set, uint32_t way);
void OKU_armR5CacheEnableForceWrThru(uint32_t enable);
// Both caches end up invalidated and enabled, with ECC and parity checking off.
void OKU_armR5CacheDisableEcc(void);
void OKU_armR5CacheEnableAxiAccess(void);

uint32_t OKU_armR5ReadMpidrReg(void);
void OKU_armR5GetCpuID(OKU_ArmR5CPUInfo* cpuInfo);
uint32_t OKU_armR5GetCpsrRegVal(void);
void OKU_armR5DisableIrqFiq(void);
// Takes the I and F bits from `value` (a CPSR saved with OKU_armR5GetCpsrRegVal).
void OKU_armR5EnableIrqFiq(uint32_t value);
}
