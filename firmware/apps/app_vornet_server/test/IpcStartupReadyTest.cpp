// The inter-core start-up tasks with the host-OS core (0) up before the firmware's start-up
// task runs, as after a restart of this core alone: its queues are laid out with the pool
// cores', the monitor's late steps find them in place, and the core gets the remote-device
// endpoint and endpoint 21 and is served like a core that came up later.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/app_vornet_server/IpcStartup.h"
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

std::unique_ptr<vsoc::AppCoreModel> gHostOs, gMcu2_1;

std::vector<std::string> namesOf(vsoc::AppCoreModel& c)
{
    c.core().poll();
    std::vector<std::string> out;
    for (const vsoc::PeerName& n : c.core().names()) out.push_back(n.name + "/" + std::to_string(n.endPt));
    return out;
}

bool has(const std::vector<std::string>& names, const std::string& name)
{
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

class ReadyFirst : public ::testing::Environment {
public:
    void SetUp() override
    {
        vsoc::Mailbox& mb = vsoc::probe::mailbox();
        gHostOs = std::make_unique<vsoc::AppCoreModel>(0, mb);
        gMcu2_1 = std::make_unique<vsoc::AppCoreModel>(4, mb);
        ASSERT_TRUE(gHostOs->comeUp());
        ASSERT_TRUE(gMcu2_1->comeUp());
        zel_korvo_knl_Task_sleep__E(1);
        AnvlMcm_CmdIf* cmdIf = nullptr;
        AnvlApp_proxyServerGetMcmCmdIfCb(ANVL_9G, &cmdIf);
        ASSERT_NE(cmdIf, nullptr);
        ipc_testing::startTask(ipc_init, 2);
    }
};
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new ReadyFirst);

TEST(IpcStartupReadyFirst, TheHostOsCoreGetsBothEndpointsAndIsServed)
{
    ASSERT_TRUE(rdev_testing::waitFor([] { return has(namesOf(*gHostOs), "rpmsg_chrdev/21"); }, 500));
    const std::vector<std::string> names = namesOf(*gHostOs);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "rpmsg-kdrv/26");
    EXPECT_EQ(names.back(), "rpmsg_chrdev/21");
    EXPECT_EQ(Ipc_isRemoteVirtioCreated(0), 1u);

    Requester host(*gHostOs, 1024);
    std::optional<Bytes> reply = host.call(request("com.zel.perf_stats", 3, 0, sizeof(app_perf_stats_task_stats_t)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(headerOf(*reply).status, 0);
    EXPECT_STREQ(paramsAs<app_perf_stats_task_stats_t>(*reply).task_stats[0].task_name, "REMOTE_SRV");
    rdev_testing::Client rdev(*gHostOs, 1030);
    EXPECT_TRUE(rdev.deviceInfo());
}

}  // namespace
