// Basic types shared by the kernel and the runtime. Bool is a 16-bit flag (0 or 1); a word
// (UArg) is pointer-sized; the build is 32-bit, as on the chip.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint16_t qel_Bool;
typedef int32_t qel_Int;
typedef uint32_t qel_UInt;
typedef uintptr_t qel_UArg;
typedef void* qel_Ptr;
typedef const char* qel_CString;

enum : qel_Bool { qel_FALSE = 0, qel_TRUE = 1 };

typedef uint16_t qel_runtime_Types_ModuleId;

// CPU clock as a 64-bit value split in two words.
struct qel_runtime_Types_FreqHz {
    uint32_t hi;
    uint32_t lo;
};

static_assert(sizeof(void*) == 4, "the firmware is built for a 32-bit core");
