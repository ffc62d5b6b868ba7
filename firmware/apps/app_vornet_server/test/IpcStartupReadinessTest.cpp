// The inter-core start-up tasks when the host-OS core (0) resets its virtio device right after
// the monitor saw it ready, before the late queue creation reads the status again: the monitor
// waits for the core once more and serves it when it is ready again. The cache invalidation
// of the resource table (the point where the firmware reads what the host wrote) is wrapped at
// link time, so the host's status can change exactly between the two reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/app_vornet_server/IpcStartup.h"
#include "apps/app_vornet_server/remote_srv/test/SwitchBoard.h"
#include "drv/ipc/Virtio.h"
#include "drv/ipc/soc/IpcSocMap.h"
#include "drv/ipc/src/IpcResourceTable.h"
#include "drv/ipc/test/StartTransport.h"
#include "ethremotecfg/AnvlProxyServer.h"
#include "korvo/testing/KernelTest.h"
#include "remote_device/test/RdevTestbed.h"
#include "vsoc/probe/Control.h"

namespace {

using namespace remote_srv_testing;

korvo_testing::BeforeKernelStart bringUpInMain(bringUpSwitchBoard);

Ipc_ResourceTable& table() { return *reinterpret_cast<Ipc_ResourceTable*>(uintptr_t{IPC_RSC_TABLE_ADDR}); }

// The host's device reset once: at the first read of the table after one that found it ready.
struct ResetAfterReady {
    bool sawReady = false;
    bool done = false;
} gReset;

}  // namespace

extern "C" {
void __real_CacheP_Inv(const void* addr, int32_t size);

void __wrap_CacheP_Inv(const void* addr, int32_t size)
{
    __real_CacheP_Inv(addr, size);
    if (addr != &table() || gReset.done) return;
    if (gReset.sawReady) {
        table().rpmsg_vdev.status = 0;
        gReset.done = true;
    } else {
        gReset.sawReady = table().rpmsg_vdev.status == IPC_VDEV_STATUS_READY;
    }
}
}

namespace {

std::unique_ptr<vsoc::AppCoreModel> gHostOs;

std::vector<std::string> namesOf(vsoc::AppCoreModel& c)
{
    c.core().poll();
    std::vector<std::string> out;
    for (const vsoc::PeerName& n : c.core().names()) out.push_back(n.name + "/" + std::to_string(n.endPt));
    return out;
}

TEST(IpcStartupReadiness, AHostThatResetsBetweenTheCheckAndTheCreationIsServedOnceReadyAgain)
{
    gHostOs = std::make_unique<vsoc::AppCoreModel>(0, vsoc::probe::mailbox());
    AnvlMcm_CmdIf* cmdIf = nullptr;
    AnvlApp_proxyServerGetMcmCmdIfCb(ANVL_9G, &cmdIf);
    ASSERT_NE(cmdIf, nullptr);
    ipc_testing::startTask(ipc_init, 2);
    ASSERT_TRUE(gHostOs->comeUp());
    ASSERT_TRUE(rdev_testing::waitFor([] { return gReset.done; }, 500));
    zel_korvo_knl_Task_sleep__E(100);
    EXPECT_EQ(Ipc_isRemoteVirtioCreated(0), 0u);

    gHostOs->core().reportReady();
    ASSERT_TRUE(rdev_testing::waitFor([] { return namesOf(*gHostOs).size() >= 2; }, 500)) << console();
    EXPECT_EQ(namesOf(*gHostOs), (std::vector<std::string>{"rpmsg-kdrv/26", "rpmsg_chrdev/21"}));
    EXPECT_EQ(Ipc_isRemoteVirtioCreated(0), 1u);
    EXPECT_EQ(console().find("failed"), std::string::npos) << console();
}

}  // namespace
