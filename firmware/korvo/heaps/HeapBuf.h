// Fixed-block heap. This configuration has no instance: only its start-up step exists.
#pragma once

#include "qel/runtime/Types.h"

extern "C" {
qel_Int zel_korvo_heaps_HeapBuf_Module_startup__E(qel_Int state);
}
