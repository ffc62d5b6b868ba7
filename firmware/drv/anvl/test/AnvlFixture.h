// The driver's OS hooks and utilities installed once per test binary, with print and trace
// callbacks that collect what the driver hands them.
#pragma once

#include <stdarg.h>
#include <stdio.h>

#include <string>

#include "drv/anvl/src/AnvlOsal.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "drv/anvl/src/AnvlUtils.h"

namespace anvl_test {

inline std::string printed;
inline std::string traced;
// Called with each trace line once it is collected, where a test needs something to happen at
// that point of the driver's work.
inline void (*onTrace)(const char* line) = nullptr;

inline void collect(std::string& into, const char* format, va_list args)
{
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    into += text;
}

inline void printCb(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    collect(printed, format, args);
    va_end(args);
}

inline void traceCb(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char line[512];
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    traced += line;
    if (onTrace != nullptr)
        onTrace(line);
}

// Installs the default OS hooks and the collecting callbacks (once; both are global).
inline void installDriverUtilities()
{
    static bool installed = false;
    if (!installed) {
        AnvlOsal_Prms osal;
        Anvl_initOsalPrms(&osal);
        AnvlOsal_open(&osal);
        const AnvlUtils_Prms utils = {printCb, traceCb, nullptr, nullptr};
        AnvlUtils_init(&utils);
        installed = true;
    }
    printed.clear();
    traced.clear();
    onTrace = nullptr;
}

// While it lives, a driver assertion prints its message and returns instead of spinning, so a
// test that reaches one fails rather than hangs.
struct AssertionsReturn {
    AssertionsReturn() { gAnvlAssertWaitInLoop = 0; }
    ~AssertionsReturn() { gAnvlAssertWaitInLoop = 1; }
    AssertionsReturn(const AssertionsReturn&) = delete;
    AssertionsReturn& operator=(const AssertionsReturn&) = delete;
};

inline bool asserted()
{
    return printed.find("Assertion @") != std::string::npos;
}

}  // namespace anvl_test
