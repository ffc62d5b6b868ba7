// Application utilities: what the runtime calls at reset (declared with the runtime's start-up
// hooks), and the packet DMA driver's text output.
#pragma once

#include "qel/runtime/StartupHooks.h"

enum { AnvlAppUtils_printMaxChars = 199 };

extern "C" {
// The packet DMA driver instance's print hook: writes one finished text, unchanged and cut to
// AnvlAppUtils_printMaxChars characters, to the console UART once it is open, and to the trace
// ring before. Any context may call it.
void AnvlAppUtils_print(const char* str);
}
