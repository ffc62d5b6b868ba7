// The remote-service framework on endpoint 21 with the CPU-load service registered, as the
// start-up monitor brings them up, against the in-process client cores: the announcement,
// dispatch by name, refused requests, the no-reply flag, a reply that finds no buffer, and the
// CPU-load figures and task list. The tables' bounds are in ServiceLimitsTest.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "apps/app_vornet_server/remote_srv/AppPerfStats.h"
#include "apps/app_vornet_server/remote_srv/AppRemoteService.h"
#include "apps/app_vornet_server/remote_srv/test/RemoteServiceClient.h"
#include "apps/app_vornet_server/remote_srv/test/ServicesFixture.h"
#include "drv/ipc/Virtio.h"
#include "korvo/testing/TraceCapture.h"
#include "korvo/utils/Load.h"
#include "remote_device/test/RdevTestbed.h"

namespace {

using namespace remote_srv_testing;
using korvo_testing::TraceCapture;
using rdev_testing::cores;

Requester pool() { return Requester(*cores().mcu2_1, 600); }

TEST(AppRemoteService, EndpointIsAnnouncedAsRpmsgChrdevToEveryCoreWithQueues)
{
    for (vsoc::AppCoreModel* c : {cores().mcu2_1.get(), cores().hostOs.get(), cores().mcu1_0.get()}) {
        vsoc::RemoteCore& core = c->core();
        ASSERT_TRUE(rdev_testing::waitFor([&] {
            core.poll();
            for (const vsoc::PeerName& n : core.names())
                if (n.name == "rpmsg_chrdev" && n.endPt == 21) return true;
            return false;
        })) << core.procId();
    }
}

// Each request is answered with its own length, its status filled in and the rest as sent
// (apart from the parameters the handler wrote).
TEST(AppRemoteService, RequestsAreAnsweredWithTheHandlersStatus)
{
    struct Case {
        const char* what;
        Bytes msg;
        int32_t status;
    };
    const std::string unterminated(64, 'z');
    const Case cases[] = {
        {"registered service", request("zel.test.echo", 7, 0, 8), 7},
        {"unregistered service", request("zel.test.none", 7, 0, 8), -1},
        {"name of 64 characters, no NUL", request(unterminated, 7, 0, 8), -1},
        {"load, command 2", request("com.zel.perf_stats", 2, 0, 12), 0},
        {"load, command 2 with 260", request("com.zel.perf_stats", 2, 0, 260), -1},
        {"load, command 2 with 11", request("com.zel.perf_stats", 2, 0, 11), -1},
        {"load, command 3", request("com.zel.perf_stats", 3, 0, 260), 0},
        {"load, command 3 with 259", request("com.zel.perf_stats", 3, 0, 259), -1},
        {"load, command 3 with 12", request("com.zel.perf_stats", 3, 0, 12), -1},
        {"load, command 1", request("com.zel.perf_stats", 1, 0, 0), 0},
        {"load, command 4", request("com.zel.perf_stats", 4, 0, 0), -1},
    };
    Requester r = pool();
    for (const Case& c : cases) {
        std::optional<Bytes> reply = r.call(c.msg);
        ASSERT_TRUE(reply) << c.what;
        ASSERT_EQ(reply->size(), c.msg.size()) << c.what;
        EXPECT_EQ(headerOf(*reply).status, c.status) << c.what;
        EXPECT_EQ(std::memcmp(reply->data(), c.msg.data(), 76), 0) << c.what;
    }
}

TEST(AppRemoteService, RefusalsArePrintedWithTheirSizes)
{
    Requester r = pool();
    TraceCapture trace;
    ASSERT_TRUE(r.call(request("com.zel.perf_stats", 2, 0, 260)));
    ASSERT_TRUE(r.call(request("com.zel.perf_stats", 3, 0, 12)));
    ASSERT_TRUE(r.call(request("com.zel.perf_stats", 9, 0, 4)));
    ASSERT_TRUE(r.call(request("zel.test.none", 1, 0, 0)));
    const std::string out = trace.text();
    EXPECT_NE(out.find("PERF STATS: ERROR: Invalid parameter size (cmd = 00000002, prm_size = 260 B, expected "
                       "prm_size = 12 B\n"),
              std::string::npos);
    EXPECT_NE(out.find("PERF STATS: ERROR: Invalid parameter size (cmd = 00000003, prm_size = 12 B, expected "
                       "prm_size = 260 B\n"),
              std::string::npos);
    EXPECT_NE(out.find("PERF STATS: ERROR: Invalid command (cmd = 00000009, prm_size = 4 B\n"), std::string::npos);
    EXPECT_NE(out.find("REMOTE_SERVICE: ERROR: Unable to find handler for service [zel.test.none]\n"),
              std::string::npos);
}

TEST(AppRemoteService, NoReplyFlagRunsTheRequestWithoutAnswer)
{
    Requester r = pool();
    const uint32_t calls = gEchoCalls;
    ASSERT_TRUE(r.send(request("zel.test.echo", 3, APP_REMOTE_SERVICE_FLAG_NO_REPLY | 0x10, 4)));
    EXPECT_FALSE(r.next(30));
    EXPECT_EQ(gEchoCalls, calls + 1);
    ASSERT_TRUE(r.send(request("com.zel.perf_stats", 2, APP_REMOTE_SERVICE_FLAG_NO_REPLY, 12)));
    EXPECT_FALSE(r.next(30));
}

// A request with fewer parameter bytes than its prm_size never reaches the handler: it is
// answered with status -1 and its own length. One shorter than the header is dropped.
TEST(AppRemoteService, ShortRequestsAreRefusedAndCounted)
{
    Requester r = pool();
    const uint32_t calls = gEchoCalls;
    const AppRemoteServiceStats before = gAppRemoteServiceStats;
    std::optional<Bytes> reply = r.call(request("zel.test.echo", 5, 0, 260, {}, 100));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 100u);
    EXPECT_EQ(headerOf(*reply).status, -1);
    EXPECT_EQ(gEchoCalls, calls);
    EXPECT_EQ(gAppRemoteServiceStats.shortParams, before.shortParams + 1);

    reply = r.call(request("zel.test.echo", 5, 0, 20, {}, 100));   // exactly its parameters
    ASSERT_TRUE(reply);
    EXPECT_EQ(headerOf(*reply).status, 5);
    EXPECT_EQ(gEchoPrmSize, 20u);

    EXPECT_FALSE(r.call(request("zel.test.echo", 5, 0, 0, {}, 79), 30));
    EXPECT_EQ(gAppRemoteServiceStats.shortHeader, before.shortHeader + 1);
    // The task serves on.
    EXPECT_TRUE(r.call(request("zel.test.echo", 5, 0, 4)));
}

// Hostile sizes and flags: a prm_size past the message (the largest, or a negative number
// sent as unsigned) never reaches the handler, with or without a reply wanted; prm_size 0 does
// and is refused by the service's own size check; a name that is a registered name with more
// characters after it is no match.
TEST(AppRemoteService, HostileSizesAndFlagsNeverReachAHandlerWithTheirSize)
{
    struct Case {
        const char* what;
        Bytes msg;
        bool replied;
        int32_t status;
        bool handled;
    };
    const uint32_t noReply = APP_REMOTE_SERVICE_FLAG_NO_REPLY;
    const Case cases[] = {
        {"largest prm_size", request("zel.test.echo", 1, 0, 0xFFFFFFFFu, {}, 96), true, -1, false},
        {"prm_size -80", request("zel.test.echo", 1, 0, static_cast<uint32_t>(-80), {}, 96), true, -1, false},
        {"one past the message", request("zel.test.echo", 1, 0, 417, {}, 496), true, -1, false},
        {"no reply, prm_size past the message", request("zel.test.echo", 1, noReply, 0x10000, {}, 96), false, 0,
         false},
        {"no reply, load with size 0", request("com.zel.perf_stats", 2, noReply, 0), false, 0, false},
        {"load, command 2 with size 0", request("com.zel.perf_stats", 2, 0, 0), true, -1, false},
        {"the whole message as parameters", request("zel.test.echo", 9, 0, 416), true, 9, true},
        {"a registered name and more", request("zel.test.echoes", 1, 0, 4), true, -1, false},
    };
    Requester r = pool();
    for (const Case& c : cases) {
        const uint32_t calls = gEchoCalls;
        ASSERT_TRUE(r.send(c.msg)) << c.what;
        std::optional<Bytes> reply = r.next(c.replied ? 50 : 30);
        ASSERT_EQ(reply.has_value(), c.replied) << c.what;
        if (reply) {
            ASSERT_EQ(reply->size(), c.msg.size()) << c.what;
            EXPECT_EQ(headerOf(*reply).status, c.status) << c.what;
        }
        EXPECT_EQ(gEchoCalls, calls + (c.handled ? 1 : 0)) << c.what;
    }
    EXPECT_TRUE(r.call(request("zel.test.echo", 5, 0, 4)));   // the task serves on
}

// With every transmit buffer to the requester's core taken, the reply is dropped and counted;
// the next request is served once buffers come back.
TEST(AppRemoteService, AReplyThatFindsNoBufferIsACountedDrop)
{
    Requester r = pool();
    ASSERT_TRUE(r.call(request("zel.test.echo", 1, 0, 4)));
    Virtio_Handle tx = Virtio_getHandle(4, VIRTIO_TX);
    ASSERT_NE(tx, nullptr);
    const uint16_t saved = tx->last_avail_idx;
    tx->last_avail_idx = tx->vring.avail->idx;   // as if the peer had returned none
    const uint32_t dropped = gAppRemoteServiceStats.txDropped;
    TraceCapture trace;
    EXPECT_FALSE(r.call(request("zel.test.echo", 0x42, 0, 4), 30));
    EXPECT_EQ(gAppRemoteServiceStats.txDropped, dropped + 1);
    EXPECT_NE(trace.text().find("REMOTE_SERVICE: TX: mcu2_0 (port 21) -> mcu2_1 (port 600) cmd = 0x00000042, "
                                "prm_size = 4 bytes ... Failed !!!\n"),
              std::string::npos);
    tx->last_avail_idx = saved;
    std::optional<Bytes> reply = r.call(request("zel.test.echo", 2, 0, 4));
    ASSERT_TRUE(reply);
    EXPECT_EQ(headerOf(*reply).status, 2);
}

// Right after a reset, before a window completes, every figure reads 0; after windows the CPU
// load is the complement of the idle task's share of the last one.
TEST(AppPerfStats, LoadReadsZeroUntilAWindowCompletesThenTheMonitorsFigures)
{
    app_perf_stats_cpu_load_t load{1, 1, 1};
    ASSERT_EQ(appPerfStatsHandler(nullptr, 1, nullptr, 0, 0), 0);
    ASSERT_EQ(appPerfStatsHandler(nullptr, 2, &load, sizeof load, 0), 0);
    EXPECT_EQ(load.cpu_load, 0u);
    EXPECT_EQ(load.hwi_load, 0u);
    EXPECT_EQ(load.swi_load, 0u);
    ASSERT_EQ(appPerfStatsInit(), 0);
    ASSERT_EQ(appPerfStatsHandler(nullptr, 2, &load, sizeof load, 0), 0);
    EXPECT_EQ(load.cpu_load, 0u);

    zel_korvo_knl_Task_sleep__E(1250);
    zel_korvo_utils_Load_Stat idle{};
    ASSERT_TRUE(zel_korvo_utils_Load_getTaskLoad__E(zel_korvo_knl_Task_getIdleTask__E(), &idle));
    ASSERT_GT(idle.totalTime, 0u);
    ASSERT_EQ(appPerfStatsHandler(nullptr, 2, &load, sizeof load, 0), 0);
    const uint64_t idleShare = uint64_t{idle.threadTime} * 10000 / idle.totalTime;
    EXPECT_EQ(load.cpu_load, 10000 - idleShare);
    EXPECT_LE(load.hwi_load, 10000u);
    EXPECT_LE(load.swi_load, 10000u);
}

// "REMOTE_SRV" registered itself when the framework started; the load service's later
// initialisation keeps it.
TEST(AppPerfStats, TaskListIncludesTheRemoteServiceTask)
{
    Requester r = pool();
    app_perf_stats_task_stats_t sent{};
    std::memset(&sent, 0xEE, sizeof sent);
    Bytes prm(reinterpret_cast<const uint8_t*>(&sent), reinterpret_cast<const uint8_t*>(&sent + 1));
    std::optional<Bytes> reply = r.call(request("com.zel.perf_stats", 3, 0, sizeof sent, prm));
    ASSERT_TRUE(reply);
    ASSERT_EQ(headerOf(*reply).status, 0);
    auto stats = paramsAs<app_perf_stats_task_stats_t>(*reply);
    ASSERT_GE(stats.num_tasks, 1u);
    EXPECT_STREQ(stats.task_stats[0].task_name, "REMOTE_SRV");
    EXPECT_LE(stats.task_stats[0].task_load, 10000u);
    EXPECT_EQ(stats.task_stats[stats.num_tasks].task_load, 0xEEEEEEEEu);   // beyond the list: as sent
}

}  // namespace
