// Level-1 cache control of the core.
//
// The reset hook runs before data initialisation, so nothing here depends on initialised
// data: the settings are constants and the module state is only read by the range operations,
// which are available once the start-up sequencer's first functions have filled it.
#include "korvo/family/arm/v7r/Cache.h"

#include "korvo/family/arm/MPU.h"
#include "vsoc/Cpu.h"

zel_korvo_family_arm_v7r_Cache_Module_State zel_korvo_family_arm_v7r_Cache_Module__state__V;

#define CACHE_STATE zel_korvo_family_arm_v7r_Cache_Module__state__V

namespace {
constexpr qel_UInt kSctlrDCache = 1u << 2;
constexpr qel_UInt kSctlrICache = 1u << 12;
constexpr qel_UInt kActlrForceWriteThrough = 1u << 9;
constexpr qel_UInt kActlrL2Caches = 1u << 1;
constexpr bool kEnableCache = true;
constexpr bool kEnableForceWrThru = false;

void set_sctlr_bits(qel_UInt bits, bool on)
{
    qel_UInt v = vsoc_sysreg_read(VSOC_SCTLR);
    vsoc_sysreg_write(VSOC_SCTLR, on ? (v | bits) : (v & ~bits));
}

bool sctlr_has(qel_UInt bits)
{
    return (vsoc_sysreg_read(VSOC_SCTLR) & bits) != 0;
}

qel_UInt line_size_of(qel_UInt ccsidr)
{
    return 4u << ((ccsidr & 7u) + 2u);
}

// Applies one line operation to every line of [blockPtr, blockPtr + byteCnt), as one run: the
// line holding blockPtr and every line up to the one holding the last byte. The first line is
// always handled, so an empty range still acts on the line holding blockPtr. Line sizes are
// powers of two, so a longer range's count is a shift; a run of one line reads back as the
// single operation.
[[gnu::always_inline]] inline void for_each_line(qel_Ptr blockPtr, qel_UInt byteCnt, qel_UInt lineSize, vsoc_cacheop op)
{
    const uint32_t start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(blockPtr));
    const uint32_t offset = start & (lineSize - 1);
    const uint32_t count = byteCnt <= lineSize - offset ? 1 : ((offset + byteCnt - 1) >> __builtin_ctz(lineSize)) + 1;
    vsoc_cache_op_lines(op, start - offset, lineSize, count);
}

bool wait_requested(qel_Bool wait)
{
    return (wait & 1u) != 0;
}
}  // namespace

namespace {
// Each cache of the type in turn, each with its own line size.
[[gnu::noinline]] void invalidate_each(qel_Ptr blockPtr, qel_UInt byteCnt, qel_UInt type, qel_Bool wait)
{
    if (type & zel_korvo_interfaces_ICache_Type_L1P) {
        for_each_line(blockPtr, byteCnt, CACHE_STATE.l1pCacheLineSize, VSOC_ICIMVAU);
        if (wait_requested(wait)) {
            vsoc_dsb();
            vsoc_isb();
        }
    }
    if (type & zel_korvo_interfaces_ICache_Type_L1D) {
        for_each_line(blockPtr, byteCnt, CACHE_STATE.l1dCacheLineSize, VSOC_DCIMVAC);
        if (wait_requested(wait)) vsoc_dsb();
    }
}
}  // namespace

void zel_korvo_family_arm_v7r_Cache_inv__E(qel_Ptr blockPtr, qel_UInt byteCnt, qel_UInt type, qel_Bool wait)
{
    // The common call, both caches and waiting, with the same line size in both (always so on
    // this core): one run of lines serves both caches, and the general form stays out of line.
    const qel_UInt line = CACHE_STATE.l1dCacheLineSize;
    const bool both = (type & zel_korvo_interfaces_ICache_Type_L1) == zel_korvo_interfaces_ICache_Type_L1;
    if (!both || !wait_requested(wait) || CACHE_STATE.l1pCacheLineSize != line) {
        invalidate_each(blockPtr, byteCnt, type, wait);
        return;
    }
    for_each_line(blockPtr, byteCnt, line, VSOC_ICIMVAU);
    vsoc_dsb();
    vsoc_isb();
    for_each_line(blockPtr, byteCnt, line, VSOC_DCIMVAC);
    vsoc_dsb();
}

void zel_korvo_family_arm_v7r_Cache_wb__E(qel_Ptr blockPtr, qel_UInt byteCnt, qel_UInt, qel_Bool wait)
{
    vsoc_dmb();
    for_each_line(blockPtr, byteCnt, CACHE_STATE.l1dCacheLineSize, VSOC_DCCMVAC);
    if (wait_requested(wait)) vsoc_dsb();
}

void zel_korvo_family_arm_v7r_Cache_wbInv__E(qel_Ptr blockPtr, qel_UInt byteCnt, qel_UInt, qel_Bool wait)
{
    vsoc_dmb();
    for_each_line(blockPtr, byteCnt, CACHE_STATE.l1dCacheLineSize, VSOC_DCCIMVAC);
    if (wait_requested(wait)) vsoc_dsb();
}

void zel_korvo_family_arm_v7r_Cache_wait__E(void)
{
    vsoc_dsb();
}

qel_UInt zel_korvo_family_arm_v7r_Cache_getEnabled__E(void)
{
    qel_UInt type = 0;
    if (sctlr_has(kSctlrICache)) type |= zel_korvo_interfaces_ICache_Type_L1P;
    if (sctlr_has(kSctlrDCache)) type |= zel_korvo_interfaces_ICache_Type_L1D;
    if (vsoc_sysreg_read(VSOC_ACTLR) & kActlrL2Caches) type |= type << 2;
    return type;
}

void zel_korvo_family_arm_v7r_Cache_initModuleState__I(void)
{
    vsoc_sysreg_write(VSOC_CSSELR, 0);
    CACHE_STATE.l1dInfo = vsoc_sysreg_read(VSOC_CCSIDR);
    CACHE_STATE.l1dCacheLineSize = line_size_of(CACHE_STATE.l1dInfo);
    vsoc_sysreg_write(VSOC_CSSELR, 1);
    CACHE_STATE.l1pInfo = vsoc_sysreg_read(VSOC_CCSIDR);
    CACHE_STATE.l1pCacheLineSize = line_size_of(CACHE_STATE.l1pInfo);
}

void zel_korvo_family_arm_v7r_Cache_wbInvAllI__I(void)
{
    vsoc_dmb();
    qel_UInt clidr = vsoc_sysreg_read(VSOC_CLIDR);
    qel_UInt coherency = (clidr >> 24) & 7u;
    for (qel_UInt level = 0; level < coherency; ++level) {
        if (((clidr >> (3 * level)) & 7u) < 2) continue;   // no data or unified cache here
        qel_UInt key = vsoc_irq_disable();
        vsoc_sysreg_write(VSOC_CSSELR, level << 1);
        vsoc_isb();
        qel_UInt ccsidr = vsoc_sysreg_read(VSOC_CCSIDR);
        vsoc_irq_restore(key);
        qel_UInt lineShift = (ccsidr & 7u) + 4u;
        qel_UInt maxWay = (ccsidr >> 3) & 0x3FFu;
        qel_UInt wayShift = vsoc_clz(maxWay);
        qel_UInt maxSet = (ccsidr >> 13) & 0x7FFFu;
        for (qel_Int set = static_cast<qel_Int>(maxSet); set >= 0; --set) {
            for (qel_Int way = static_cast<qel_Int>(maxWay); way >= 0; --way) {
                qel_UInt wayBits = wayShift < 32 ? (qel_UInt(way) << wayShift) : 0;
                vsoc_cache_op(VSOC_DCCISW, (level << 1) | wayBits | (qel_UInt(set) << lineShift));
            }
        }
    }
    vsoc_sysreg_write(VSOC_CSSELR, 0);
    vsoc_dsb();
    vsoc_isb();
}

void zel_korvo_family_arm_v7r_Cache_disableL1d__I(void)
{
    vsoc_dsb();
    set_sctlr_bits(kSctlrDCache, false);
    zel_korvo_family_arm_v7r_Cache_wbInvAllI__I();
}

void zel_korvo_family_arm_v7r_Cache_disableL1p__I(void)
{
    set_sctlr_bits(kSctlrICache, false);
    vsoc_cache_op(VSOC_ICIALLU, 0);
    vsoc_isb();
}

void zel_korvo_family_arm_v7r_Cache_enableL1d__I(void)
{
    vsoc_dsb();
    vsoc_cache_op(VSOC_DCIALL, 0);
    set_sctlr_bits(kSctlrDCache, true);
}

void zel_korvo_family_arm_v7r_Cache_enableL1p__I(void)
{
    vsoc_cache_op(VSOC_ICIALLU, 0);
    set_sctlr_bits(kSctlrICache, true);
    vsoc_isb();
}

void zel_korvo_family_arm_v7r_Cache_configForceWrThru__I(qel_Bool enable)
{
    qel_UInt v = vsoc_sysreg_read(VSOC_ACTLR);
    vsoc_sysreg_write(VSOC_ACTLR, enable ? (v | kActlrForceWriteThrough) : (v & ~kActlrForceWriteThrough));
}

void zel_korvo_family_arm_v7r_Cache_startup__I(void)
{
    if (sctlr_has(kSctlrDCache | kSctlrICache)) {
        if (sctlr_has(kSctlrDCache)) {
            qel_UInt key = vsoc_irq_disable();
            zel_korvo_family_arm_v7r_Cache_disableL1d__I();
            vsoc_irq_restore(key);
        }
        if (sctlr_has(kSctlrICache)) {
            qel_UInt key = vsoc_irq_disable();
            zel_korvo_family_arm_v7r_Cache_disableL1p__I();
            vsoc_irq_restore(key);
        }
    }
    if (kEnableCache) {
        zel_korvo_family_arm_v7r_Cache_configForceWrThru__I(kEnableForceWrThru);
        if (!sctlr_has(kSctlrDCache)) zel_korvo_family_arm_v7r_Cache_enableL1d__I();
        if (!sctlr_has(kSctlrICache)) zel_korvo_family_arm_v7r_Cache_enableL1p__I();
    }
    zel_korvo_family_arm_MPU_startup__E();
}
