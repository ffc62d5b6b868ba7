// The load monitor's post-update function (declared with the kernel configuration's hooks).
// Until the CPU-load statistics service exists it keeps the last completed window: the
// interrupt, software-interrupt and idle-task records, the CPU load, and how many windows have
// completed.
#pragma once

#include "korvo/cfg/KorvoHooks.h"
#include "korvo/utils/Load.h"

struct AppPerfStatsLastWindow {
    uint32_t windows;
    uint32_t cpuLoad;
    zel_korvo_utils_Load_Stat hwi;
    zel_korvo_utils_Load_Stat swi;
    zel_korvo_utils_Load_Stat idle;
};

extern "C" {
extern AppPerfStatsLastWindow gAppPerfStatsLastWindow;
}
