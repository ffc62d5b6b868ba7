// The transport of TransportFixture.h, started by a global environment before the first test.
#include "TransportFixture.h"

#include <gtest/gtest.h>

#include "drv/ipc/test/StartTransport.h"
#include "drv/pavclient/src/Pavclient.h"
#include "korvo/testing/KernelTest.h"
#include "vsoc/probe/Control.h"

namespace ipc_testing {
namespace {

korvo_testing::BeforeKernelStart initInMain([] { (void)Pavclient_init(nullptr); });

Transport gTransport;

// As the start-up task does it: configuration, module, table, pool pairs, endpoints.
class StartTransport : public ::testing::Environment {
public:
    void SetUp() override
    {
        Transport& t = gTransport;
        vsoc::Mailbox& mb = vsoc::probe::mailbox();
        t.hostOs = std::make_unique<vsoc::AppCoreModel>(0, mb);
        t.mcu2_1 = std::make_unique<vsoc::AppCoreModel>(4, mb);
        t.mcu1_0 = std::make_unique<vsoc::AppCoreModel>(1, mb);
        ASSERT_TRUE(t.mcu2_1->comeUp());
        ASSERT_TRUE(t.mcu1_0->comeUp());
        ipc_testing::TransportStatus started = startTransport();
        t.initVirtio = started.virtio;
        t.initMessaging = started.messaging;
        t.atStart = {Ipc_isRemoteVirtioCreated(0), Ipc_isRemoteReady(0), Virtio_getHandle(0, VIRTIO_TX) != nullptr,
                     g_ipc_mBoxCnt};
    }
};
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new StartTransport);

}  // namespace

Transport& transport() { return gTransport; }

}  // namespace ipc_testing
