// Application utilities: what the runtime calls at reset (declared with the runtime's start-up
// hooks), and the packet DMA driver's text output.
#pragma once

#include "qel/runtime/StartupHooks.h"

enum { AnvlAppUtils_printMaxChars = 199 };

extern "C" {
// printf formatting cut to AnvlAppUtils_printMaxChars characters, to the console UART once it is
// open and to the trace ring before. Any context may call it.
void AnvlAppUtils_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One finished text, not read as a format: the packet DMA driver instance's print hook.
void AnvlAppUtils_printText(const char* str);
}
