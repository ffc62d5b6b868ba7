// The application's assertion. Every source file that includes this header gets its own copy
// of the assertion and its own wait flag, so a debugger can let one file's failed assertion
// go on without touching another's. Include it from source files only.
//
// A false condition prints one console line and then holds the calling task in a wait loop
// while the file's flag reads 1 (its initial value): the task keeps its priority, so tasks
// below it no longer run while higher ones and interrupts still do; in the start-up thread the
// start-up stops there. Each pass waits for the next interrupt, so the core idles in the loop
// and the flag is read again after every one. Clearing the flag lets the task carry on as if
// the assertion had held.
//
// With IRQs masked (main before the kernel starts, or a masked section) no interrupt could
// end such a wait, nor a stop request reach the firmware: the assertion then ends the firmware
// through the runtime's abort, as any fatal error does, with its line in the trace ring too.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "qel/runtime/System.h"
#include "vsoc/Cpu.h"

namespace {

// Read from memory on every test, so that a debugger can clear it.
volatile uint8_t gAnvlAssertWaitInLoop = 1;

[[maybe_unused]] void AnvlAppUtils_assertLocal(int condition, const char* str, const char* fileName, int32_t lineNum)
{
    if (condition == 1)
        return;
    char text[AnvlAppUtils_printBufBytes];
    snprintf(text, sizeof text, "Assertion @ Line: %d in %s: %s : failed !!!\n", static_cast<int>(lineNum), fileName,
             str);
    AnvlAppUtils_printText(text);
    if (gAnvlAssertWaitInLoop == 1 && (vsoc_cpsr_read() & VSOC_CPSR_I) != 0)
        qel_runtime_System_abort__E(text);
    while (gAnvlAssertWaitInLoop == 1)
        vsoc_wfi();
}

}  // namespace

// The assertion of `cond` with its text, this file's name and this line.
#define AnvlAppUtils_assert(cond) AnvlAppUtils_assertLocal((cond) ? 1 : 0, #cond, __FILE_NAME__, __LINE__)
