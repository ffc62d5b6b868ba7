// The application's assertion: each source file that includes it has its own copy and its own
// wait flag. A false condition prints one console line and holds the task while the flag is 1.
#pragma once

#include <stdint.h>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "vsoc/Cpu.h"

namespace {

volatile uint8_t gAnvlAssertWaitInLoop = 1;

[[maybe_unused]] void AnvlAppUtils_assertLocal(int condition, const char* str, const char* fileName, int32_t lineNum)
{
    if (condition == 1)
        return;
    AnvlAppUtils_print("Assertion @ Line: %d in %s: %s : failed !!!\n", static_cast<int>(lineNum), fileName, str);
    while (gAnvlAssertWaitInLoop == 1)
        vsoc_wfi();
}

}  // namespace

#define AnvlAppUtils_assert(cond) AnvlAppUtils_assertLocal((cond) ? 1 : 0, #cond, __FILE__, __LINE__)
