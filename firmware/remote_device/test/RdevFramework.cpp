// The framework's start for its tests (RdevFramework.h).
#include "remote_device/test/RdevFramework.h"

#include <gtest/gtest.h>

#include <cstring>

#include "drv/pavclient/src/Pavclient.h"
#include "korvo/testing/KernelTest.h"
#include "remote_device/test/RdevTestbed.h"

namespace rdev_testing {

Seen gSeen[APP_REMOTE_DEVICE_MAX_DEVICES + 1];

namespace {

// The recording devices' callbacks.
uint32_t fill(uint32_t dev, void* dst, uint32_t)
{
    std::memset(dst, static_cast<int>(0xA0 + dev), kDataBytes);
    return kDataBytes;
}
int32_t onConnect(uint32_t dev, app_remote_device_channel_t* ch)
{
    ++gSeen[dev].connects;
    gSeen[dev].channel = ch;
    return 0;
}
int32_t onDisconnect(uint32_t dev)
{
    ++gSeen[dev].disconnects;
    return gSeen[dev].disconnectResult;
}
int32_t onRequest(uint32_t dev, app_remote_device_channel_t*, uint32_t id, const void*, uint32_t len)
{
    ++gSeen[dev].requests;
    gSeen[dev].lastId = id;
    gSeen[dev].lastLen = len;
    return 0;
}
int32_t onMessage(uint32_t dev, app_remote_device_channel_t*, const void*, uint32_t len)
{
    ++gSeen[dev].messages;
    gSeen[dev].lastLen = len;
    return 0;
}

}  // namespace

app_remote_device_register_prm_t device(uint32_t host, const char* name)
{
    app_remote_device_register_prm_t p{};
    p.device_type = 3;
    p.host_ids[0] = host;
    p.num_host_ids = 1;
    std::strncpy(p.name, name, sizeof p.name - 1);
    p.cb = {fill, onConnect, onDisconnect, onRequest, onMessage};
    return p;
}

namespace {

korvo_testing::BeforeKernelStart initInMain([] { (void)Pavclient_init(nullptr); });

class Framework : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(startCores());
        app_remote_device_init_prm_t prm;
        appRemoteDeviceInitParamsInit(&prm);
        prm.remote_device_endpt = 26;
        prm.rpmsg_buf_size = 256;
        SemaphoreP_Params sp;
        SemaphoreP_Params_init(&sp);
        sp.mode = SemaphoreP_Mode_BINARY;
        SemaphoreP_Handle start = SemaphoreP_create(0, &sp);
        prm.wait_sem = start;
        ASSERT_EQ(appRemoteDeviceInit(&prm), 0);
        uint32_t id = 0;
        ASSERT_EQ(appRemoteDeviceRegisterDevice(ptr(device(4, kLongName)), &id), 0);
        ASSERT_EQ(id, 1u);
        ASSERT_EQ(appRemoteDeviceRegisterDevice(ptr(device(0, "mpu_1_0_ethswitch-device-0")), &id), 0);
        ASSERT_EQ(id, 2u);
        vsoc::RemoteCore& pool = cores().mcu2_1->core();
        pool.poll();
        std::size_t names = pool.names().size();
        ASSERT_EQ(SemaphoreP_post(start), SemaphoreP_OK);
        ASSERT_TRUE(waitFor([&] { pool.poll(); return pool.names().size() > names; }));
        ASSERT_EQ(pool.names().back().name, "rpmsg-kdrv");
        ASSERT_EQ(pool.names().back().endPt, 26u);
    }
};
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new Framework);

}  // namespace
}  // namespace rdev_testing
