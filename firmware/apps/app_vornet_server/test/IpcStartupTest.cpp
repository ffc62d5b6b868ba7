// The inter-core start-up tasks as main creates them, with the whole switch behind the proxy
// server and in-process models of the host-OS core (0) and pool cores 4 and 1: while the
// host-OS core is not up the pool cores are served and endpoint 21 does not exist; once it
// comes up it gets the remote-device endpoint and then the remote services, which answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/app_vornet_server/IpcStartup.h"
#include "apps/app_vornet_server/remote_srv/AppMaeloStats.h"
#include "apps/app_vornet_server/remote_srv/AppPerfStats.h"
#include "apps/app_vornet_server/remote_srv/test/RemoteServiceClient.h"
#include "apps/app_vornet_server/remote_srv/test/SwitchBoard.h"
#include "drv/ipc/Virtio.h"
#include "drv/ipc/test/StartTransport.h"
#include "ethremotecfg/AnvlProxyServer.h"
#include "korvo/testing/KernelTest.h"
#include "remote_device/test/RdevTestbed.h"
#include "vsoc/probe/Control.h"

namespace {

using namespace remote_srv_testing;

korvo_testing::BeforeKernelStart bringUpInMain(bringUpSwitchBoard);

std::unique_ptr<vsoc::AppCoreModel> gHostOs, gMcu2_1, gMcu1_0;
std::string gStartOutput;

std::vector<std::string> namesOf(vsoc::AppCoreModel& c)
{
    c.core().poll();
    std::vector<std::string> out;
    for (const vsoc::PeerName& n : c.core().names()) out.push_back(n.name + "/" + std::to_string(n.endPt));
    return out;
}

// The pool cores are up before the firmware's start-up task runs; the host-OS core is not.
class Startup : public ::testing::Environment {
public:
    void SetUp() override
    {
        vsoc::Mailbox& mb = vsoc::probe::mailbox();
        gHostOs = std::make_unique<vsoc::AppCoreModel>(0, mb);
        gMcu2_1 = std::make_unique<vsoc::AppCoreModel>(4, mb);
        gMcu1_0 = std::make_unique<vsoc::AppCoreModel>(1, mb);
        ASSERT_TRUE(gMcu2_1->comeUp());
        ASSERT_TRUE(gMcu1_0->comeUp());
        // The switch is open by the time the start-up task runs (the stack's start opened it).
        AnvlMcm_CmdIf* cmdIf = nullptr;
        AnvlApp_proxyServerGetMcmCmdIfCb(ANVL_9G, &cmdIf);
        ASSERT_NE(cmdIf, nullptr);
        (void)consoleRaw();
        ipc_testing::startTask(ipc_init, 2);
        ASSERT_TRUE(rdev_testing::waitFor([] { return !namesOf(*gMcu2_1).empty(); }, 500));
        gStartOutput = consoleRaw();
    }
};
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new Startup);

TEST(IpcStartup, StartPrintShowsTheCoreName)
{
    // The text's carriage return, then the console's own line end.
    EXPECT_NE(gStartOutput.find("IPC_echo_test (core : mcu2_0) .....\r\r\n"), std::string::npos) << gStartOutput;
}

// The host-OS core comes up once, so the two stages are one test. First it has not come up:
// the pool cores are served and endpoint 21 does not exist. Then it comes up: it is announced
// the remote-device endpoint, then endpoint 21 (which every core with queues is announced), and
// the services answer it.
TEST(IpcStartup, WithoutTheHostOsCoreThePoolCoresAreServedAndOnceItComesUpItGetsTheLateAnnouncementsInOrder)
{
    zel_korvo_knl_Task_sleep__E(500);
    EXPECT_EQ(namesOf(*gMcu2_1), std::vector<std::string>{"rpmsg-kdrv/26"});
    EXPECT_EQ(namesOf(*gMcu1_0), std::vector<std::string>{"rpmsg-kdrv/26"});
    EXPECT_EQ(Ipc_isRemoteVirtioCreated(0), 0u);
    rdev_testing::Client pool(*gMcu2_1, 620);
    std::optional<rdev_testing::Bytes> info = pool.deviceInfo();
    ASSERT_TRUE(info);
    Requester r(*gMcu2_1, 621);
    EXPECT_FALSE(r.call(request("com.zel.perf_stats", 2, 0, 12), 30));

    ASSERT_TRUE(gHostOs->comeUp());
    ASSERT_TRUE(rdev_testing::waitFor([] { return namesOf(*gHostOs).size() >= 2; }, 500));
    EXPECT_EQ(namesOf(*gHostOs), (std::vector<std::string>{"rpmsg-kdrv/26", "rpmsg_chrdev/21"}));
    EXPECT_EQ(namesOf(*gMcu2_1), (std::vector<std::string>{"rpmsg-kdrv/26", "rpmsg_chrdev/21"}));

    Requester host(*gHostOs, 1024);
    std::optional<Bytes> reply = host.call(request("com.zel.perf_stats", 3, 0, sizeof(app_perf_stats_task_stats_t)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(headerOf(*reply).status, 0);
    auto tasks = paramsAs<app_perf_stats_task_stats_t>(*reply);
    ASSERT_GE(tasks.num_tasks, 1u);
    EXPECT_STREQ(tasks.task_stats[0].task_name, "REMOTE_SRV");
    reply = host.call(request("com.zel.maelo_stats", 2, 0, sizeof(app_maelo_port_bandwidth_t)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(headerOf(*reply).status, 0);
    reply = Requester(*gMcu2_1, 622).call(request("com.zel.perf_stats", 2, 0, 12));
    ASSERT_TRUE(reply);
    EXPECT_EQ(headerOf(*reply).status, 0);
}

}  // namespace
