// The stack's drop counters on one line, printed when the firmware exits so a long run can show
// that nothing went missing without a counter that says why.
#pragma once

#include <stddef.h>
#include <stdint.h>

// One named drop counter.
struct StackDropCounter {
    const char* name;
    const uint32_t* value;
};

// "name value, name value" of the stack's own counters and then the device's `extra` ones
// that are not zero, or "none"; always terminated, truncated to `size`.
void StackDrops_line(const StackDropCounter* extra, size_t extraCount, char* out, size_t size);

// "stack drops: " and that line into the runtime's trace ring, which the exit flushes to the
// host channel.
void StackDrops_print(const StackDropCounter* extra, size_t extraCount);
