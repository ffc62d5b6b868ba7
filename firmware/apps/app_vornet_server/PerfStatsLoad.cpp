// The load monitor's post-update function: records the last window. Runs in the idle task,
// twice a second; it must stay short.
#include "apps/app_vornet_server/PerfStatsLoad.h"

AppPerfStatsLastWindow gAppPerfStatsLastWindow = {};

void appPerfStatsKorvoLoadUpdate(void)
{
    AppPerfStatsLastWindow& w = gAppPerfStatsLastWindow;
    (void)zel_korvo_utils_Load_getGlobalHwiLoad__E(&w.hwi);
    (void)zel_korvo_utils_Load_getGlobalSwiLoad__E(&w.swi);
    (void)zel_korvo_utils_Load_getTaskLoad__E(zel_korvo_knl_Task_getIdleTask__E(), &w.idle);
    w.cpuLoad = zel_korvo_utils_Load_getCPULoad__E();
    ++w.windows;
}
