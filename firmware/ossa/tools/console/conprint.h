// Console output shared by the command families: a help text or any fixed list of lines, one
// ConPrintf each, in order.
#pragma once

#include <cstddef>

#include "ossa/tools/console/console.h"

template <size_t N>
void ConPrintLines(const char* const (&lines)[N])
{
    for (const char* line : lines) ConPrintf("%s", line);
}
