// Debug printing, bounded formatting, the case-insensitive compare, the interrupt critical
// section and the operating-environment settings.
#include <cstdio>

#include "osal/HwiP.h"
#include "ossa/hal/lltimer.h"
#include "ossa/netctrl/netctrl.h"
#include "ossa/os/osif.h"
#include "qel/runtime/System.h"

OSENVCFG _oscfg = {
    .DbgPrintLevel = DBG_INFO,
    .DbgAbortLevel = DBG_ERROR,
    .TaskPriLow = 3,
    .TaskPriNorm = 5,
    .TaskPriHigh = 7,
    .TaskPriKern = 9,
    .TaskStkLow = 3072,
    .TaskStkNorm = 4096,
    .TaskStkHigh = 5120,
    .TaskStkBoot = 2048,
};

void DbgPrintf(uint32_t Level, const char* fmt, ...)
{
    if (Level >= _oscfg.DbgPrintLevel) {
        uint32_t ms = 0;
        uint32_t s = llTimerGetTime(&ms) - llTimerGetStartTime();
        qel_runtime_System_printf__E("%05d.%03d ", static_cast<int>(s), static_cast<int>(ms));
        va_list ap;
        va_start(ap, fmt);
        qel_runtime_System_vprintf__E(fmt, ap);
        va_end(ap);
        qel_runtime_System_printf__E("\n");
    }
    if (Level >= _oscfg.DbgAbortLevel) NC_NetStop(-1);
}

int OSSA_vsnprintf(char* s, size_t size, const char* format, va_list arg)
{
    if (size == 0) return 0;
    const int n = std::vsnprintf(s, size, format, arg);   // the C runtime's, with widths and fills
    if (n < 0) {
        s[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

int OSSA_snprintf(char* s, size_t size, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = OSSA_vsnprintf(s, size, format, ap);
    va_end(ap);
    return n;
}

int stricmp(const char* s1, const char* s2)
{
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    for (;; ++s1, ++s2) {
        auto c1 = static_cast<unsigned char>(*s1), c2 = static_cast<unsigned char>(*s2);
        if (lower(c1) != lower(c2)) return c1 - c2;
        if (c1 == 0) return 0;
    }
}
