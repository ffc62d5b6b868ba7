// The application's hooks on a booted kernel: the load monitor's post-update function records
// every window the idle task closes, and the packet DMA driver's print hook writes each text
// unchanged.
#include <gtest/gtest.h>

#include <string>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "apps/app_vornet_server/PerfStatsLoad.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/TraceCapture.h"
#include "korvo/utils/Load.h"

namespace {

using korvo_testing::TraceCapture;

TEST(PerfStatsLoad, EveryClosedWindowIsRecordedWithTheMonitorsLoads)
{
    const AppPerfStatsLastWindow& w = gAppPerfStatsLastWindow;
    const uint32_t windows = w.windows, closed = zel_korvo_utils_Load_Module__state__V.timeSlotCnt;
    zel_korvo_knl_Task_sleep__E(1250);
    EXPECT_GE(w.windows - windows, 2u);
    EXPECT_EQ(w.windows - windows, zel_korvo_utils_Load_Module__state__V.timeSlotCnt - closed);
    EXPECT_EQ(w.cpuLoad, zel_korvo_utils_Load_getCPULoad__E());
    zel_korvo_utils_Load_Stat idle, hwi, swi;
    ASSERT_TRUE(zel_korvo_utils_Load_getTaskLoad__E(zel_korvo_knl_Task_getIdleTask__E(), &idle));
    ASSERT_TRUE(zel_korvo_utils_Load_getGlobalHwiLoad__E(&hwi));
    ASSERT_TRUE(zel_korvo_utils_Load_getGlobalSwiLoad__E(&swi));
    EXPECT_EQ(w.idle.threadTime, idle.threadTime);
    EXPECT_EQ(w.idle.totalTime, idle.totalTime);
    EXPECT_EQ(w.hwi.threadTime, hwi.threadTime);
    EXPECT_EQ(w.swi.threadTime, swi.threadTime);
}

TEST(AnvlAppUtilsPrintText, ADriverTextGoesToTheTraceRingUnchangedAndCutTo199Characters)
{
    TraceCapture trace;
    AnvlAppUtils_printText("50%s %d\n");
    EXPECT_EQ(trace.text(), "50%s %d\n");
    const std::string longText(300, 'y');
    TraceCapture cut;
    AnvlAppUtils_printText(longText.c_str());
    EXPECT_EQ(cut.text(), std::string(AnvlAppUtils_printMaxChars, 'y'));
}

}  // namespace
