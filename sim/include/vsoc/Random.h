// The SoC's true random number source: the host's entropy, for secrets the firmware draws
// once (a per-boot key). Runs on the caller's stack; it never blocks for long.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Fills n bytes at p with random bytes; 0 when filled, -1 when the source failed.
int vsoc_random_fill(void* p, size_t n);

#ifdef __cplusplus
}
#endif
