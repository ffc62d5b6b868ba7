// The remote-device framework's device slots, which are never given back: filled here, in a
// binary of its own, so the framework's other tests keep their answers whatever order they
// run in.
#include <gtest/gtest.h>

#include "korvo/testing/TraceCapture.h"
#include "remote_device/AppRemoteDevice.h"
#include "remote_device/test/RdevFramework.h"
#include "remote_device/test/RdevTestbed.h"

namespace {

using namespace rdev_testing;

// Past the two devices the framework starts with, six more fill the slots; after that no
// device-info request can be answered.
TEST(AppRemoteDevice, EightDevicesAtMostAndMoreThanTwoFailEveryDeviceInfo)
{
    uint32_t id = 0;
    for (uint32_t expect = 3; expect <= 8; ++expect) {
        ASSERT_EQ(appRemoteDeviceRegisterDevice(ptr(device(9, "extra")), &id), 0);
        EXPECT_EQ(id, expect);
    }
    korvo_testing::TraceCapture trace;
    EXPECT_EQ(appRemoteDeviceRegisterDevice(ptr(device(9, "ninth")), &id), -1);
    EXPECT_NE(trace.text().find("appRemoteDeviceRegisterDevice: [dev 8] Could not find slot for device\n"),
              std::string::npos);
    Client c(*cores().mcu2_1, 205);
    EXPECT_FALSE(c.deviceInfo());
    EXPECT_NE(trace.text().find("appRemoteDeviceHandleDevInfoRequest: More devices than transport allows\n"),
              std::string::npos);
}

}  // namespace
