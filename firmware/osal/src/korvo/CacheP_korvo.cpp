// OS layer, cache maintenance: the kernel's range operations on all caches, waiting for
// completion.
#include "korvo/hal/Cache.h"
#include "osal/CacheP.h"

static qel_Ptr block(const void* addr)
{
    return const_cast<void*>(addr);
}

void CacheP_Inv(const void* addr, int32_t size)
{
    zel_korvo_hal_Cache_inv__E(block(addr), static_cast<qel_UInt>(size), zel_korvo_interfaces_ICache_Type_ALL, qel_TRUE);
}

void CacheP_wb(const void* addr, int32_t size)
{
    zel_korvo_hal_Cache_wb__E(block(addr), static_cast<qel_UInt>(size), zel_korvo_interfaces_ICache_Type_ALL, qel_TRUE);
}

void CacheP_wbInv(const void* addr, int32_t size)
{
    zel_korvo_hal_Cache_wbInv__E(block(addr), static_cast<qel_UInt>(size), zel_korvo_interfaces_ICache_Type_ALL, qel_TRUE);
}
