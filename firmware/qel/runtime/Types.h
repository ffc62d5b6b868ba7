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
typedef uint16_t qel_runtime_Types_RopeId;   // bit 15 clear: a text offset; set: a node index
typedef uint16_t qel_runtime_Types_DiagsMask;

// CPU clock as a 64-bit value split in two words.
struct qel_runtime_Types_FreqHz {
    uint32_t hi;
    uint32_t lo;
};

// Where an error or assertion was raised.
struct qel_runtime_Types_Site {
    qel_runtime_Types_ModuleId mod;
    qel_CString file;
    qel_Int line;
};

// A kernel object as printed: module name, handle and (for named objects) its name.
struct qel_runtime_Types_Label {
    qel_Ptr handle;
    qel_runtime_Types_ModuleId modId;
    qel_CString iname;
    qel_Bool named;
};

// The link of a created object in its module's circular list of instances.
struct qel_runtime_Types_Link {
    qel_runtime_Types_Link* next;
    qel_runtime_Types_Link* prev;
};

// Placed immediately before every created object; the handle points just past it.
struct qel_runtime_Types_InstHdr {
    qel_runtime_Types_Link link;
};

// A module registered at run time (ids 0x4001..0x7FFF).
struct qel_runtime_Types_RegDesc {
    qel_runtime_Types_RegDesc* next;
    qel_CString modName;
    qel_runtime_Types_ModuleId id;
    qel_runtime_Types_DiagsMask mask;
};

// Instance parameters: last in every module's parameter record.
struct qel_runtime_IInstance_Params {
    size_t __size;
    qel_CString name;
};
static_assert(sizeof(qel_runtime_IInstance_Params) == 8);

// The header that begins every module's parameter record. __self holds the record's own
// address exactly when the record went through its module's Params-init.
struct qel_runtime_Types_PrmsHdr {
    size_t __size;
    const void* __self;
    const void* __fxns;
    qel_runtime_IInstance_Params* instance;
};

static_assert(sizeof(void*) == 4, "the firmware is built for a 32-bit core");
