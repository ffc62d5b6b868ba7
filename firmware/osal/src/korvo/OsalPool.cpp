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

void osal_pool_give(const OsalPool& pool, void* entry)
{
    uintptr_t key = HwiP_disable();
    used_flag(static_cast<uint8_t*>(entry)) = 0;
    if (*pool.allocCnt > 0) --*pool.allocCnt;
    HwiP_restore(key);
}
