// The remote-device framework on endpoint 26 with a recording device per client core: device
// info per host, connect and disconnect, the checks on device packets, the send path, and a
// table of malformed packets that are dropped while the framework keeps serving.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "korvo/testing/TraceCapture.h"
#include "remote_device/AppRemoteDevice.h"
#include "remote_device/test/RdevFramework.h"
#include "remote_device/test/RdevTestbed.h"

namespace {

using namespace rdev_testing;

rpmsg_kdrv_init_dev_info_response infoOf(const Bytes& pkt) { return payloadAs<rpmsg_kdrv_init_dev_info_response>(pkt); }

TEST(AppRemoteDevice, DeviceInfoListsOnlyTheRequestersDevices)
{
    Client mcu(*cores().mcu2_1, 200), host(*cores().hostOs, 1024), stranger(*cores().mcu1_0, 300);
    std::optional<Bytes> r = mcu.deviceInfo(0x1234);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 89u + kDataBytes);
    rpmsg_kdrv_device_header h = headerOf(*r);
    EXPECT_EQ(+h.device_id, 0);
    EXPECT_EQ(+h.packet_type, RPMSG_KDRV_TP_PACKET_TYPE_RESPONSE);
    EXPECT_EQ(+h.packet_source, RPMSG_KDRV_TP_PACKET_SOURCE_SERVER);
    EXPECT_EQ(+h.packet_id, 0x1234u);
    EXPECT_EQ(+h.packet_size, 130u);
    rpmsg_kdrv_init_dev_info_response info = infoOf(*r);
    EXPECT_EQ(+info.header.message_type, RPMSG_KDRV_TP_INIT_DEV_INFO_RESPONSE);
    EXPECT_EQ(+info.num_devices, 1);
    EXPECT_EQ(+info.devices[0].device_id, 1);
    EXPECT_EQ(+info.devices[0].device_type, 3);
    EXPECT_EQ(std::string(info.devices[0].device_name), std::string(kLongName, 31));
    EXPECT_EQ(+info.devices[0].device_data_len, kDataBytes);
    EXPECT_EQ(+info.devices[0].device_data_offset, 0);
    EXPECT_EQ((*r)[89], 0xA1);
    EXPECT_EQ(+info.devices[1].device_id, 0);   // entries past num_devices are zero

    r = host.deviceInfo();
    ASSERT_TRUE(r);
    info = infoOf(*r);
    EXPECT_EQ(+info.num_devices, 1);
    EXPECT_EQ(+info.devices[0].device_id, 2);
    EXPECT_EQ(std::string(info.devices[0].device_name), "mpu_1_0_ethswitch-device-0");
    EXPECT_EQ((*r)[89], 0xA2);

    r = stranger.deviceInfo();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 89u);
    EXPECT_EQ(infoOf(*r).num_devices, 0);
}

TEST(AppRemoteDevice, ConnectOnceAndOnlyTheConnectedEndpointIsServed)
{
    Client first(*cores().mcu2_1, 201), second(*cores().mcu2_1, 202), host(*cores().hostOs, 1025);
    Seen before = gSeen[1];
    ASSERT_TRUE(first.connect(1));
    ASSERT_TRUE(waitFor([&] { return gSeen[1].connects == before.connects + 1; }));
    EXPECT_EQ(gSeen[1].channel->endpoint, 201u);
    EXPECT_EQ(gSeen[1].channel->procid, 4u);

    // A second connect, from any endpoint, is refused; so is one from another host.
    ASSERT_TRUE(second.connect(1));
    ASSERT_TRUE(first.connect(1));
    ASSERT_TRUE(host.connect(1));
    zel_korvo_knl_Task_sleep__E(5);
    EXPECT_EQ(gSeen[1].connects, before.connects + 1);

    // The connected endpoint's request arrives with its id and length; another endpoint of
    // the same core is a channel mismatch and is dropped.
    ASSERT_TRUE(first.send(packet(1, RPMSG_KDRV_TP_PACKET_TYPE_REQUEST, 77, Bytes(13, 0))));
    ASSERT_TRUE(waitFor([&] { return gSeen[1].requests == before.requests + 1; }));
    EXPECT_EQ(gSeen[1].lastId, 77u);
    EXPECT_EQ(gSeen[1].lastLen, 13u);
    korvo_testing::TraceCapture trace;
    ASSERT_TRUE(second.send(packet(1, RPMSG_KDRV_TP_PACKET_TYPE_REQUEST, 78, Bytes(13, 0))));
    zel_korvo_knl_Task_sleep__E(5);
    EXPECT_EQ(gSeen[1].requests, before.requests + 1);
    EXPECT_NE(trace.text().find("appRemoteDeviceHandleDevice: Failed to deliver message: channel mismatch\n"),
              std::string::npos);

    // Only the connected endpoint may disconnect.
    ASSERT_TRUE(second.disconnect(1));
    zel_korvo_knl_Task_sleep__E(5);
    EXPECT_EQ(gSeen[1].disconnects, before.disconnects);
    ASSERT_TRUE(first.send(packet(1, RPMSG_KDRV_TP_PACKET_TYPE_MESSAGE, 79, Bytes(3, 0))));
    ASSERT_TRUE(waitFor([&] { return gSeen[1].messages == before.messages + 1; }));

    // A device that refuses the disconnect keeps the connection.
    gSeen[1].disconnectResult = -1;
    ASSERT_TRUE(first.disconnect(1));
    ASSERT_TRUE(waitFor([&] { return gSeen[1].disconnects == before.disconnects + 1; }));
    EXPECT_EQ(g_rdev_data.dev_data[0].connected, 1u);
    gSeen[1].disconnectResult = 0;
    ASSERT_TRUE(first.disconnect(1));
    ASSERT_TRUE(waitFor([&] { return g_rdev_data.dev_data[0].connected == 0; }));

    // Disconnected: no longer served; the other endpoint may now connect.
    ASSERT_TRUE(first.send(packet(1, RPMSG_KDRV_TP_PACKET_TYPE_REQUEST, 80, Bytes(13, 0))));
    ASSERT_TRUE(second.connect(1));
    ASSERT_TRUE(waitFor([&] { return gSeen[1].connects == before.connects + 2; }));
    EXPECT_EQ(gSeen[1].requests, before.requests + 1);
    EXPECT_EQ(gSeen[1].channel->endpoint, 202u);
    ASSERT_TRUE(second.disconnect(1));
    ASSERT_TRUE(waitFor([&] { return g_rdev_data.dev_data[0].connected == 0; }));
}

// Everything a client can get wrong in a packet: dropped, counted, no reply, nothing reaches
// a device; afterwards the framework still answers.
TEST(AppRemoteDevice, MalformedPacketsAreDroppedAndServingGoesOn)
{
    Client c(*cores().mcu2_1, 203);
    ASSERT_TRUE(c.connect(1));
    ASSERT_TRUE(waitFor([] { return g_rdev_data.dev_data[0].connected == 1; }));
    c.drop();
    const Seen before = gSeen[1];
    const app_remote_device_stats_t stats = gAppRemoteDeviceStats;
    const struct {
        const char* what;
        Bytes pkt;
        uint32_t app_remote_device_stats_t::*counter;
    } cases[] = {
        {"empty", {}, &app_remote_device_stats_t::shortPacket},
        {"ten bytes", Bytes(10, 0), &app_remote_device_stats_t::shortPacket},
        {"packet_size below the header", packet(1, 0, 1, Bytes(13, 0), 10), &app_remote_device_stats_t::shortPacket},
        {"packet_size zero", packet(0, 0, 1, {0}, 0), &app_remote_device_stats_t::shortPacket},
        {"packet_size past what arrived", packet(1, 0, 1, Bytes(13, 0), 25), &app_remote_device_stats_t::sizeMismatch},
        {"packet_size huge", packet(1, 0, 1, Bytes(13, 0), 0xFFFFFFF0u), &app_remote_device_stats_t::sizeMismatch},
        {"device-info request without its type", packet(0, 0, 1, {}), &app_remote_device_stats_t::refused},
        {"connect without its device", packet(0, 2, 1, {RPMSG_KDRV_TP_INIT_CONNECT_MESSAGE}),
         &app_remote_device_stats_t::shortPayload},
        {"init request of another type", packet(0, 0, 1, {RPMSG_KDRV_TP_INIT_DEV_INFO_RESPONSE}),
         &app_remote_device_stats_t::refused},
        {"init response", packet(0, 1, 1, {0}), &app_remote_device_stats_t::refused},
        {"init packet type 3", packet(0, 3, 1, {0}), &app_remote_device_stats_t::refused},
        {"init message of type 4", packet(0, 2, 1, {4, 1}), &app_remote_device_stats_t::refused},
        {"device response", packet(1, 1, 1, Bytes(13, 0)), &app_remote_device_stats_t::refused},
        {"device packet type 200", packet(1, 200, 1, Bytes(13, 0)), &app_remote_device_stats_t::refused},
        {"unregistered device 3", packet(3, 0, 1, Bytes(13, 0)), &app_remote_device_stats_t::refused},
        {"device 255", packet(255, 0, 1, Bytes(13, 0)), &app_remote_device_stats_t::refused},
        {"another host's device", packet(2, 0, 1, Bytes(13, 0)), &app_remote_device_stats_t::refused},
        {"connect to device 0", packet(0, 2, 1, {RPMSG_KDRV_TP_INIT_CONNECT_MESSAGE, 0}),
         &app_remote_device_stats_t::refused},
    };
    for (const auto& k : cases) {
        uint32_t was = gAppRemoteDeviceStats.*k.counter;
        ASSERT_TRUE(c.send(k.pkt)) << k.what;
        ASSERT_TRUE(waitFor([&] { return gAppRemoteDeviceStats.*k.counter == was + 1; })) << k.what;
        EXPECT_FALSE(c.next(2)) << k.what;
    }
    EXPECT_EQ(gSeen[1].requests, before.requests);
    EXPECT_EQ(gSeen[1].messages, before.messages);
    EXPECT_EQ(gSeen[1].connects, before.connects);
    EXPECT_GT(gAppRemoteDeviceStats.refused, stats.refused);

    // Trailing bytes past packet_size are not the device's.
    ASSERT_TRUE(c.send(packet(1, 0, 9, Bytes(20, 0), 11 + 13)));
    ASSERT_TRUE(waitFor([&] { return gSeen[1].requests == before.requests + 1; }));
    EXPECT_EQ(gSeen[1].lastLen, 13u);
    EXPECT_TRUE(c.deviceInfo());
    ASSERT_TRUE(c.disconnect(1));
    ASSERT_TRUE(waitFor([] { return g_rdev_data.dev_data[0].connected == 0; }));
}

int32_t gDone;
uint8_t gSendBufs[3][64];
int32_t countDone(void*, void*, uint32_t)
{
    ++gDone;
    return 0;
}

TEST(AppRemoteDevice, SendMessageFramesResponsesAndMessagesAndAFailedSendIsPassedOver)
{
    Client c(*cores().mcu2_1, 204);
    c.drop();
    app_remote_device_channel_t toClient{204, 4}, nowhere{26, 10};
    std::memcpy(gSendBufs[0] + 11, "resp", 4);
    std::memcpy(gSendBufs[2] + 11, "msg", 3);
    gDone = 0;
    uint32_t sendErrors = gAppRemoteDeviceStats.sendErrors;
    ASSERT_EQ(appRemoteDeviceSendMessage(&toClient, gSendBufs[0], 4, 1, 0xBEEF, 1, countDone, nullptr), 0);
    ASSERT_EQ(appRemoteDeviceSendMessage(&nowhere, gSendBufs[1], 4, 1, 1, 1, countDone, nullptr), 0);
    ASSERT_EQ(appRemoteDeviceSendMessage(&toClient, gSendBufs[2], 3, 0, 0xBEEF, 1, countDone, nullptr), 0);
    std::optional<Bytes> r = c.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 15u);
    EXPECT_EQ(+headerOf(*r).packet_type, RPMSG_KDRV_TP_PACKET_TYPE_RESPONSE);
    EXPECT_EQ(+headerOf(*r).packet_id, 0xBEEFu);
    EXPECT_EQ(+headerOf(*r).packet_size, 15u);
    EXPECT_EQ(+headerOf(*r).device_id, 1);
    std::optional<Bytes> m = c.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(+headerOf(*m).packet_type, RPMSG_KDRV_TP_PACKET_TYPE_MESSAGE);
    EXPECT_EQ(+headerOf(*m).packet_id, 16u);
    EXPECT_EQ(std::string(m->begin() + 11, m->end()), "msg");
    EXPECT_EQ(gDone, 3);   // the failed one's buffer went back too
    EXPECT_EQ(gAppRemoteDeviceStats.sendErrors, sendErrors + 1);
}

TEST(AppRemoteDevice, QueueAndParameterLimits)
{
    alignas(8) static uint8_t storage[appQueuePoolBytes(4, 16)];
    app_queue_t q;
    EXPECT_EQ(appQueueInit(&q, 1, 4, 16, nullptr, sizeof storage), -1);
    EXPECT_EQ(appQueueInit(&q, 1, 4, 16, storage, sizeof storage - 1), -1);
    ASSERT_EQ(appQueueInit(&q, 1, 4, 16, storage, sizeof storage), 0);
    void* v[4] = {};
    for (void*& e : v) ASSERT_EQ(appQueueGet(&q, &e), 0);
    EXPECT_EQ(v[0], storage + 8);   // address order, user data after the link area
    EXPECT_EQ(v[3], storage + 3 * 24 + 8);
    korvo_testing::TraceCapture trace;
    void* none = nullptr;
    EXPECT_EQ(appQueueGet(&q, &none), -1);
    EXPECT_NE(trace.text().find("appQueueGet: Failed to get from empty queue\n"), std::string::npos);
    EXPECT_EQ(appQueuePut(&q, nullptr), -1);
    EXPECT_EQ(appQueuePut(&q, v[2]), 0);
    EXPECT_EQ(appQueueGet(&q, &none), 0);
    EXPECT_EQ(none, v[2]);

    app_remote_device_init_prm_t prm{26, 513, nullptr};
    EXPECT_EQ(appRemoteDeviceInit(&prm), -1);
    EXPECT_EQ(appRemoteDeviceInit(nullptr), -1);
}

}  // namespace
