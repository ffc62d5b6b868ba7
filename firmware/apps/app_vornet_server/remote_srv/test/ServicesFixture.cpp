// The remote services' start for their tests (ServicesFixture.h).
#include "apps/app_vornet_server/remote_srv/test/ServicesFixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "apps/app_vornet_server/remote_srv/AppPerfStats.h"
#include "apps/app_vornet_server/remote_srv/AppRemoteService.h"
#include "drv/pavclient/src/Pavclient.h"
#include "korvo/testing/KernelTest.h"
#include "remote_device/test/RdevTestbed.h"

namespace remote_srv_testing {

uint32_t gEchoCalls;
uint32_t gEchoPrmSize;
int32_t echoHandler(char*, uint32_t cmd, void* prm, uint32_t prm_size, uint32_t)
{
    ++gEchoCalls;
    gEchoPrmSize = prm_size;
    if (prm_size >= 4) std::memcpy(prm, &cmd, 4);
    return static_cast<int32_t>(cmd);
}

namespace {

korvo_testing::BeforeKernelStart initInMain([] { (void)Pavclient_init(nullptr); });

class Services : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(rdev_testing::startCores());
        app_remote_service_init_prms_t prm;
        appRemoteServiceInitSetDefault(&prm);
        ASSERT_EQ(prm.rpmsg_rx_endpt, 21u);
        ASSERT_EQ(appRemoteServiceInit(&prm), 0);
        // The start-up monitor's order: the load service initialises after the framework.
        ASSERT_EQ(appPerfStatsInit(), 0);
        ASSERT_EQ(appPerfStatsRemoteServiceInit(), 0);
        ASSERT_EQ(appRemoteServiceRegister("zel.test.echo", echoHandler), 0);
    }
};
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new Services);

}  // namespace
}  // namespace remote_srv_testing
