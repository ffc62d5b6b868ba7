// Application utilities the kernel calls at reset.
#pragma once

extern "C" {
// Sets bit 13 of the core's auxiliary control register. Runs before data initialisation.
void AnvlAppUtils_setDLFOBitInACTRLReg(void);
}
