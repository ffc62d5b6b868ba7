// Core operations of the real-time core that register layers need between memory and
// register accesses.
#pragma once

extern "C" {
// One data synchronisation barrier: every memory access issued before it completes before
// any instruction after it runs.
void OKU_armR5Dsb(void);
}
