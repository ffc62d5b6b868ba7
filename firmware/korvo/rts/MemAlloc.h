// The C library's malloc and free over the default heap, under the firmware's own names (the
// host C library keeps its own). Each block keeps an 8-byte header in front of the returned
// pointer, {block address, bytes obtained}, so free needs no size.
#pragma once

#include <stddef.h>

extern "C" {
void* zel_korvo_rts_MemAlloc_alloc(size_t size);
void zel_korvo_rts_MemAlloc_free(void* ptr);
}
