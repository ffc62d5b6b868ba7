// Shared pieces of the stack's tests on a booted kernel.
#pragma once

#include <string>

#include "korvo/testing/TraceCapture.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"

namespace ossa_testing {

// The free kernel hook set the tests register the stack's hook set in.
constexpr qel_Int kStackHookSet = 1;

// Restores the debug levels a test changes.
struct DebugLevels {
    OSENVCFG saved = _oscfg;
    DebugLevels(uint32_t print, uint32_t abort)
    {
        _oscfg.DbgPrintLevel = print;
        _oscfg.DbgAbortLevel = abort;
    }
    ~DebugLevels() { _oscfg = saved; }
};

// Blocks memory in use by the stack's allocator now.
inline uint32_t blocks_in_use()
{
    uint32_t n = 0;
    for (uint32_t c : _mmStats.BlockCount) n += c;
    return n;
}

inline bool printed(const korvo_testing::TraceCapture& t, const std::string& text)
{
    return t.text().find(text) != std::string::npos;
}

}  // namespace ossa_testing
