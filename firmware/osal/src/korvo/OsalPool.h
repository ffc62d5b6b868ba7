// The OS layer's fixed pools: interrupt objects and semaphores. Each entry begins with a
// 16-bit used flag. A pool is the layer's internal array, or the external block configured in
// the hardware attributes (as many entries as fit in its size). Entries and counters change
// only with IRQs masked.
#pragma once

#include <stdint.h>

#include "osal/osal.h"

struct OsalPool {
    uint8_t* internal;
    uint32_t internalCount;
    uint32_t entrySize;
    const Osal_memRange* ext;   // in gOsal_HwAttrs
    uint32_t* allocCnt;
    uint32_t* peak;
};

// The first free entry, marked used; NULL when none is free.
void* osal_pool_take(const OsalPool& pool);
// Whether entry is an entry of the pool (internal or external) that is in use.
bool osal_pool_in_use(const OsalPool& pool, const void* entry);
// Marks the entry free again; nothing for an entry that is not in use.
void osal_pool_give(const OsalPool& pool, void* entry);
