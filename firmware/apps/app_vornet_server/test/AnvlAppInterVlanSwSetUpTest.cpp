// "Forwarding_Task"'s set-up with the whole switch behind the manager, when the transmit
// channel's completion event cannot be enabled after the channel is open: the set-up is undone
// step by step, each step once, and the task ends without an assertion. The event enable is
// wrapped at link time so that it fails while the test asks.
#include <gtest/gtest.h>

#include <string>

#include "apps/app_vornet_server/AnvlApp.h"
#include "apps/app_vornet_server/AnvlAppInterVlan.h"
#include "apps/app_vornet_server/remote_srv/test/SwitchBoard.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/KernelTest.h"
#include "utils/anvl/AnvlAppUtils.h"
#include "utils/board/AnvlAppSoc.h"
#include "utils/mcm/AnvlMcm.h"

namespace {

using namespace remote_srv_testing;

korvo_testing::BeforeKernelStart bringUpInMain(bringUpSwitchBoard);

bool gEnableFails = false;

// Above the forwarding task's set-up priority, so the test goes on whatever becomes of it.
constexpr int kAboveForwarder = 3;
constexpr uint32_t kCoreTxChannels = 4;   // this core's share in the 9-port partition

}  // namespace

extern "C" {
int32_t __real__Z21AnvlDma_enableTxEventP15AnvlDma_TxChObj(AnvlDma_TxChObj* ch);

int32_t __wrap__Z21AnvlDma_enableTxEventP15AnvlDma_TxChObj(AnvlDma_TxChObj* ch)
{
    return gEnableFails ? ANVL_EFAIL : __real__Z21AnvlDma_enableTxEventP15AnvlDma_TxChObj(ch);
}
}

namespace {

TEST(ForwarderSetUp, AFailedEventEnableUndoesEachStepOnceAndGivesTheChannelBack)
{
    (void)zel_korvo_knl_Task_setPri__E(zel_korvo_knl_Task_self__E(), kAboveForwarder);
    ASSERT_EQ(AnvlApp_init(ANVL_9G), 0);
    AnvlMcm_CmdIf cmdIf;
    AnvlMcm_getCmdIf(ANVL_9G, &cmdIf);
    // The switch stays open across the forwarder's release, as the stack's interface holds it.
    AnvlMcm_HandleInfo handles = {};
    ASSERT_EQ(AnvlMcm_acquireHandleInfo(&cmdIf, &handles), 0);
    ASSERT_NE(handles.hAnvl, nullptr);
    (void)console();

    gEnableFails = true;
    AnvlApp_swInterVlanRouting(ANVL_9G);
    std::string out;
    for (int t = 0; t < 1000 && out.find("Rx Flow for Software Inter-VLAN Routing is up\n") == std::string::npos; ++t) {
        zel_korvo_knl_Task_sleep__E(1);
        out += console();
    }
    ASSERT_NE(out.find("Rx Flow for Software Inter-VLAN Routing is up\n"), std::string::npos) << out;
    zel_korvo_knl_Task_sleep__E(100);
    gEnableFails = false;
    out += console();
    // A held forwarder would hold the manager's task (same priority) too: stop here then.
    ASSERT_EQ(out.find("Assertion"), std::string::npos) << out;

    // The channel the forwarder held is this core's again: its whole share can be taken.
    Anvl_AttachCoreOutArgs attach = {};
    ASSERT_EQ(AnvlMcm_coreAttach(&cmdIf, AnvlAppSoc_getCoreId(), &attach), 0);
    for (uint32_t i = 0; i < kCoreTxChannels; ++i) {
        uint32_t num = 0;
        EXPECT_EQ(AnvlAppUtils_allocTxCh(handles.hAnvl, attach.coreKey, AnvlAppSoc_getCoreId(), &num), 0) << i;
    }
}

}  // namespace
