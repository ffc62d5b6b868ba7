// Application utilities: what the kernel calls at reset, and the packet DMA driver's text
// output.
#pragma once

enum { AnvlAppUtils_printMaxChars = 199 };

extern "C" {
// Sets bit 13 of the core's auxiliary control register. Runs before data initialisation.
void AnvlAppUtils_setDLFOBitInACTRLReg(void);

// The packet DMA driver instance's print hook: writes one finished text, unchanged and cut to
// AnvlAppUtils_printMaxChars characters, to the console UART once it is open, and to the trace
// ring before. Any context may call it.
void AnvlAppUtils_print(const char* str);
}
