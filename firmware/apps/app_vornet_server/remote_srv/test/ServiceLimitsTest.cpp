// The bounds of the remote services' tables, which are never given back: the CPU-load
// service's task list and the framework's handler table, filled here in a binary of their own
// so the other tests of the services find room whatever order they run in.
#include <gtest/gtest.h>

#include "apps/app_vornet_server/remote_srv/AppPerfStats.h"
#include "apps/app_vornet_server/remote_srv/AppRemoteService.h"
#include "apps/app_vornet_server/remote_srv/test/ServicesFixture.h"
#include "korvo/testing/TraceCapture.h"

namespace {

using namespace remote_srv_testing;
using korvo_testing::TraceCapture;

TEST(AppPerfStats, RegistrationIsBoundedAt16)
{
    EXPECT_EQ(appPerfStatsRegisterTask(nullptr, "x"), -1);
    EXPECT_EQ(appPerfStatsRegisterTask(zel_korvo_knl_Task_self__E(), nullptr), -1);
    int32_t status = 0;
    for (int i = 0; i < 20 && status == 0; ++i)
        status = appPerfStatsRegisterTask(zel_korvo_knl_Task_self__E(), "a name longer than 11");
    EXPECT_EQ(status, -1);
    app_perf_stats_task_stats_t stats{};
    ASSERT_EQ(appPerfStatsHandler(nullptr, 3, &stats, sizeof stats, 0), 0);
    EXPECT_EQ(stats.num_tasks, 16u);
    EXPECT_STREQ(stats.task_stats[15].task_name, "a name long");
}

TEST(AppRemoteService, TheNinthRegistrationFails)
{
    TraceCapture trace;
    int32_t status = 0;
    int registered = 0;
    while (status == 0 && registered < 9) {
        status = appRemoteServiceRegister("zel.test.filler", echoHandler);
        if (status == 0) ++registered;
    }
    EXPECT_EQ(status, -1);
    EXPECT_EQ(registered, 6);   // 8 slots, two held by the load and echo services
    EXPECT_NE(trace.text().find("REMOTE_SERVICE: ERROR: Unable to register handler for service [zel.test.filler]\n"),
              std::string::npos);
}

}  // namespace
