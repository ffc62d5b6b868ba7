// The application's output facilities and its reset-time core setting (declared with the
// runtime's start-up hooks): the console print every application module uses, the log print
// (trace ring and console), the console print of one finished text that the packet DMA driver
// takes as its print hook, and the application's assertion (AnvlAppAssert.h).
//
// Any task may print at any time: each call formats into a buffer on the caller's own stack
// (AnvlAppUtils_printBufBytes), so a task that prints needs that much stack headroom beyond the
// formatter's own; no lock is taken here, the console driver serialises its writers. Output is
// best effort: nothing is reported, text beyond AnvlAppUtils_printMaxChars is lost.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "qel/runtime/StartupHooks.h"

enum : uint32_t {
    AnvlAppUtils_printBufBytes = 200,
    AnvlAppUtils_printMaxChars = AnvlAppUtils_printBufBytes - 1,
};

extern "C" {
// printf formatting (the C library's conversions) cut to AnvlAppUtils_printMaxChars characters,
// written to the console UART as one string under "%s", so the console's own formatter never
// sees the caller's format. Before the console is open the text goes to the trace ring.
void AnvlAppUtils_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same text into the runtime's trace ring first and then onto the console.
void appLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One finished text, not read as a format, to the console as AnvlAppUtils_print writes it: the
// packet DMA driver's print hook, whose texts may hold any character.
void AnvlAppUtils_printText(const char* str);
}
