// Core operations of the real-time core, on the virtual SoC's processor primitives.
#include "oku/src/arch/r5/OkuArmR5.h"

#include "vsoc/Cpu.h"

void OKU_armR5Dsb(void) { vsoc_dsb(); }
