// The leveled trace entry and the driver assertion.
#include "drv/anvl/src/AnvlTrace.h"

#include <stdarg.h>

#include "drv/anvl/src/AnvlUtils.h"

// Filters trace messages by level and passes the rest, with their argument list, to the trace
// channel of the utilities module. Failed assertions use the print channel instead, so the trace
// level does not silence them.
uint8_t AnvlTrace_runtimeLevel = ANVL_TRACE_INFO;
volatile uint8_t gAnvlAssertWaitInLoop = 1;

void AnvlTrace_trace(uint32_t globalLevel, uint32_t level, const char* format, ...)
{
    if (level > globalLevel)
        return;
    va_list args;
    va_start(args, format);
    AnvlUtils_trace(format, args);
    va_end(args);
}

void Anvl_assertLocalFalse(const char* expression, const char* fileName, int32_t line)
{
    AnvlUtils_printf("Assertion @ Line: %d in %s: %s : failed !!!\n", static_cast<int>(line), fileName,
                     expression);
    while (gAnvlAssertWaitInLoop == 1) {
    }
}

void Anvl_assertLocal(uint32_t condition, const char* expression, const char* fileName, int32_t line)
{
    // Exactly 1 passes: a direct caller giving another nonzero value, such as 2, fails the
    // assertion.
    if (condition != 1)
        Anvl_assertLocalFalse(expression, fileName, line);
}
