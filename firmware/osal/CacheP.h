// OS layer, cache maintenance by address range over all caches; each call returns after the
// operation has completed. Any context may call them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void CacheP_Inv(const void* addr, int32_t size);
void CacheP_wb(const void* addr, int32_t size);
void CacheP_wbInv(const void* addr, int32_t size);

#ifdef __cplusplus
}
#endif
