// The OS layer's fixed pools.
#include "osal/src/korvo/OsalPool.h"

#include <string.h>

static uint16_t& used_flag(uint8_t* entry)
{
    return *reinterpret_cast<uint16_t*>(entry);
}

void* osal_pool_take(const OsalPool& pool)
{
    uint8_t* base = pool.internal;
    uint32_t count = pool.internalCount;
    uintptr_t key = HwiP_disable();
    if (pool.ext->base != 0) {
        base = reinterpret_cast<uint8_t*>(pool.ext->base);
        count = pool.ext->size / pool.entrySize;
    } else if (*pool.allocCnt == 0) {
        memset(pool.internal, 0, pool.internalCount * pool.entrySize);
    }
    void* taken = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* entry = base + i * pool.entrySize;
        if (used_flag(entry) != 0) continue;
        used_flag(entry) = 1;
        if (++*pool.allocCnt > *pool.peak) *pool.peak = *pool.allocCnt;
        taken = entry;
        break;
    }
    HwiP_restore(key);
    return taken;
}

// Whether a is the start of one of count entries from base.
static bool is_entry_of(uintptr_t base, uint32_t count, uint32_t entrySize, uintptr_t a)
{
    if (base == 0 || a < base) return false;
    const uintptr_t offset = a - base;
    return offset % entrySize == 0 && offset / entrySize < count;
}

// An entry of the internal array or of the configured external block, marked used. IRQs
// masked by the caller.
static bool is_used_entry(const OsalPool& pool, const void* entry)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(entry);
    const uintptr_t internal = reinterpret_cast<uintptr_t>(pool.internal);
    const bool inPool = is_entry_of(internal, pool.internalCount, pool.entrySize, a) ||
                        is_entry_of(pool.ext->base, pool.ext->size / pool.entrySize, pool.entrySize, a);
    return inPool && used_flag(static_cast<uint8_t*>(const_cast<void*>(entry))) != 0;
}

bool osal_pool_in_use(const OsalPool& pool, const void* entry)
{
    uintptr_t key = HwiP_disable();
    const bool used = is_used_entry(pool, entry);
    HwiP_restore(key);
    return used;
}

void osal_pool_give(const OsalPool& pool, void* entry)
{
    uintptr_t key = HwiP_disable();
    // A second give of the same entry changes nothing: the in-use count stays true, so the
    // internal array is never cleared under entries still in use.
    if (is_used_entry(pool, entry)) {
        used_flag(static_cast<uint8_t*>(entry)) = 0;
        if (*pool.allocCnt > 0) --*pool.allocCnt;
    }
    HwiP_restore(key);
}
