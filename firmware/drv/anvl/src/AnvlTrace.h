// The driver's leveled trace and its assertion. A trace above the runtime level is dropped;
// every message is a format that begins "%s: " with the calling operation's name. A failed
// assertion prints the line, the file and the expression and then spins while the wait flag
// reads 1 (a debugger, or a test, clears it to continue).
#pragma once

#include <stdint.h>

typedef enum AnvlTrace_TraceLevel {
    ANVL_TRACE_NONE = 0,
    ANVL_TRACE_ERROR = 1,
    ANVL_TRACE_WARN = 2,
    ANVL_TRACE_INFO = 3,
    ANVL_TRACE_DEBUG = 4,
    ANVL_TRACE_VERBOSE = 5,
} AnvlTrace_TraceLevel;

extern uint8_t AnvlTrace_runtimeLevel;   // ANVL_TRACE_INFO from start
extern volatile uint8_t gAnvlAssertWaitInLoop;   // 1 from start

// Task context only: the trace channel takes its lock.
void AnvlTrace_trace(uint32_t globalLevel, uint32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define ANVL_TRACE(level, ...) AnvlTrace_trace(AnvlTrace_runtimeLevel, (level), __VA_ARGS__)

void Anvl_assertLocal(uint32_t condition, const char* expression, const char* fileName, int32_t line);
// The form for places that assert "false".
void Anvl_assertLocalFalse(const char* expression, const char* fileName, int32_t line);

#define Anvl_assert(cond) Anvl_assertLocal((cond) ? 1u : 0u, #cond, __FILE__, __LINE__)
#define Anvl_assertFalse(text) Anvl_assertLocalFalse((text), __FILE__, __LINE__)
