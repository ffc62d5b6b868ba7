// Endpoint 28 with the whole switch behind the proxy server and the in-process core 4 as the
// external Ethernet driver: the device data after its announcement, the extended attach's flow
// offsets, the status and command replies, the invalid-command reply, and the messages that
// are dropped (another sender, a wrong length) or whose reply finds no buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "apps/app_vornet_server/AnvlAppDeviceData.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlTopIoctl.h"
#include "drv/ipc/Virtio.h"
#include "drv/pavclient/src/Pavclient.h"
#include "ethremotecfg/AnvlProxyServer.h"
#include "ethremotecfg/AnvlProxyServerEthDriver.h"
#include "ethremotecfg/test/StackRegistration.h"
#include "korvo/testing/KernelTest.h"
#include "remote_device/test/RdevTestbed.h"
#include "utils/anvl/AnvlAppUtils.h"
#include "utils/board/AnvlAppBoardUtils.h"
#include "utils/board/AnvlAppSoc.h"

namespace {

using rdev_testing::Bytes;
using rdev_testing::cores;

korvo_testing::BeforeKernelStart bringUpInMain([] {
    (void)Pavclient_init(nullptr);
    AnvlAppBoardUtils_initMaelo();
    AnvlAppUtils_enableClocks(ANVL_9G);
});

constexpr uint32_t kPeerEp = 1100, kOtherEp = 1101;

// Core 4's side of endpoint 28.
struct Driver {
    std::vector<Bytes> inbox;
    void take(uint32_t ep = kPeerEp)
    {
        auto& got = cores().mcu2_1->received();
        for (auto it = got.begin(); it != got.end();) {
            if (it->dst == ep && it->src == 28) {
                inbox.push_back(it->data);
                it = got.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::optional<Bytes> next(uint32_t ticks = 50, uint32_t ep = kPeerEp)
    {
        rdev_testing::waitFor([&] { take(ep); return !inbox.empty(); }, ticks);
        if (inbox.empty()) return std::nullopt;
        Bytes b = inbox.front();
        inbox.erase(inbox.begin());
        return b;
    }
    bool send(const void* msg, size_t len, uint32_t from = kPeerEp)
    {
        return cores().mcu2_1->core().send(from, 28, msg, len);
    }
    template <class Req>
    std::optional<Bytes> call(const Req& req, uint32_t ticks = 50)
    {
        return send(&req, sizeof req) ? next(ticks) : std::nullopt;
    }
};
Driver gDriver;
std::optional<Bytes> gFirst;

class EthDriver : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(rdev_testing::startCores());
        ASSERT_EQ(AnvlApp_proxyServerInit(), 0);
        ASSERT_EQ(AnvlProxyServer_start(), 0);
        ASSERT_EQ(gAnvlProxyServerEthDrvObj.localEp, 28u);
        // The driver announces itself before the endpoint's task looks for it.
        ASSERT_TRUE(cores().mcu2_1->core().announce("zel.autosar.ethdevice", kPeerEp));
        gFirst = gDriver.next(200);
    }
};
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new EthDriver);

template <class T>
T as(const Bytes& b)
{
    T v{};
    std::memcpy(&v, b.data(), std::min(sizeof v, b.size()));
    return v;
}

template <class Req>
Req make(uint8_t id)
{
    Req r{};
    r.header.messageId = id;
    r.header.messageLen = sizeof r;
    return r;
}

EthRpc_AttachExtRes attach(uint8_t type = ANVL_9G)
{
    auto req = make<EthRpc_AttachExtReq>(ETH_RPC_CMD_TYPE_ATTACH_EXT_REQ);
    req.anvlType = type;
    std::optional<Bytes> r = gDriver.call(req);
    EXPECT_TRUE(r);
    EXPECT_EQ(r ? r->size() : 0, 88u);
    return r ? as<EthRpc_AttachExtRes>(*r) : EthRpc_AttachExtRes{};
}

int32_t detach(const EthRpc_AttachExtRes& a)
{
    auto req = make<EthRpc_DetachReq>(ETH_RPC_CMD_TYPE_DETACH_REQ);
    req.info = {a.id, a.coreKey, 0};
    std::optional<Bytes> r = gDriver.call(req);
    if (!r) return -100;
    EXPECT_EQ(r->size(), 12u);
    EXPECT_EQ(as<EthRpc_StatusRes>(*r).header.messageId, ETH_RPC_CMD_TYPE_DETACH_RES);
    return as<EthRpc_StatusRes>(*r).status;
}

TEST(AnvlProxyServerEthDriver, DeviceDataIsTheFirstMessageAfterTheAnnouncement)
{
    ASSERT_TRUE(gFirst);
    ASSERT_EQ(gFirst->size(), 52u);
    auto msg = as<EthRpc_DeviceData>(*gFirst);
    EXPECT_EQ(msg.header.messageId, ETH_RPC_CMD_TYPE_DEVICE_DATA);
    EXPECT_EQ(msg.header.messageLen, 52u);
    rpmsg_kdrv_ethswitch_device_data d{};
    AnvlApp_getMaeloDeviceData(4, &d);
    EXPECT_EQ(msg.major, +d.fw_ver.major);   // packed fields by value
    EXPECT_EQ(msg.minor, +d.fw_ver.minor);
    EXPECT_EQ(msg.rev, +d.fw_ver.rev);
    EXPECT_EQ(std::memcmp(msg.year, d.fw_ver.year, 4), 0);
    EXPECT_EQ(std::memcmp(msg.month, d.fw_ver.month, 3), 0);
    EXPECT_EQ(std::memcmp(msg.date, d.fw_ver.date, 2), 0);
    EXPECT_EQ(std::memcmp(msg.commit_hash, d.fw_ver.commit_hash, 8), 0);
    EXPECT_EQ(msg.permission_flags, +d.permission_flags);
    EXPECT_EQ(msg.uart_connected, +d.uart_connected);
    EXPECT_EQ(msg.uart_id, +d.uart_id);
}

// The client adds the base and the offset to get the absolute flow of its partition.
TEST(AnvlProxyServerEthDriver, ExtendedAttachGivesTheFlowAsBaseAndOffset)
{
    EthRpc_AttachExtRes a = attach();
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.header.messageId, ETH_RPC_CMD_TYPE_ATTACH_EXT_RES);
    EXPECT_EQ(a.header.messageLen, 88u);
    Anvl_Handle h = Anvl_getHandle(ANVL_9G);
    EXPECT_EQ(AnvlProxyServer_validateHandle(a.id), h);
    EXPECT_EQ(a.allocFlowIdxBase, AnvlAppUtils_getStartFlowIdx(h, 4));
    uint32_t start = 0, offset = 0;
    ASSERT_EQ(AnvlAppUtils_absFlowIdx2FlowIdxOffset(h, 4, a.allocFlowIdxBase + a.allocFlowIdxOffset, &start, &offset),
              ANVL_SOK);
    EXPECT_EQ(start, a.allocFlowIdxBase);
    EXPECT_EQ(offset, a.allocFlowIdxOffset);
    EXPECT_NE(a.rxMtu, 0u);
    EXPECT_NE(a.macAddress[0] | a.macAddress[5], 0);

    EthRpc_AttachExtRes bad = attach(2);
    EXPECT_EQ(bad.status, -2);
    EXPECT_EQ(bad.id, 0u);
    EXPECT_EQ(detach(a), 0);
    EXPECT_EQ(detach(a), -2);   // a handle no longer held
}

TEST(AnvlProxyServerEthDriver, StatusAndCommandReplies)
{
    EthRpc_AttachExtRes a = attach();
    ASSERT_EQ(a.status, 0);
    struct Case {
        const char* what;
        uint32_t cmd, inLen, outLen;
        int32_t status;
    };
    const Case cases[] = {
        {"version", ANVL_IOCTL_GET_VERSION, 0, sizeof(Anvl_GetVersionsOutArgs), 0},
        {"input of 137", ANVL_IOCTL_GET_VERSION, 137, sizeof(Anvl_GetVersionsOutArgs), -2},
        {"input of 384", ANVL_IOCTL_GET_VERSION, 384, sizeof(Anvl_GetVersionsOutArgs), -2},
        {"input past the field", ANVL_IOCTL_GET_VERSION, 100000, sizeof(Anvl_GetVersionsOutArgs), -2},
        {"output past the field", ANVL_IOCTL_GET_VERSION, 0, 385, -2},
    };
    for (const Case& c : cases) {
        auto req = make<EthRpc_IoctlReq>(ETH_RPC_CMD_TYPE_IOCTL_REQ);
        req.info = {a.id, a.coreKey, 0};
        req.cmd = c.cmd;
        req.inArgsLen = c.inLen;
        req.outArgsLen = c.outLen;
        std::optional<Bytes> r = gDriver.call(req);
        ASSERT_TRUE(r) << c.what;
        ASSERT_EQ(r->size(), 408u) << c.what;
        auto res = as<EthRpc_IoctlRes>(*r);
        EXPECT_EQ(res.header.messageId, ETH_RPC_CMD_TYPE_IOCTL_RES) << c.what;
        EXPECT_EQ(res.status, c.status) << c.what;
        EXPECT_EQ(res.cmd, c.cmd) << c.what;
        EXPECT_EQ(res.outArgsLen, c.outLen) << c.what;
    }

    auto reg = make<EthRpc_MacReq>(ETH_RPC_CMD_TYPE_REGISTER_MAC_REQ);
    reg.info = {a.id, a.coreKey, 0};
    std::memcpy(reg.macAddress, a.macAddress, 6);
    reg.flowIdx = a.allocFlowIdxBase + a.allocFlowIdxOffset;
    std::optional<Bytes> r = gDriver.call(reg);
    ASSERT_TRUE(r);
    EXPECT_EQ(as<EthRpc_StatusRes>(*r).header.messageId, ETH_RPC_CMD_TYPE_REGISTER_MAC_RES);
    EXPECT_EQ(as<EthRpc_StatusRes>(*r).status, 0);
    reg.header.messageId = ETH_RPC_CMD_TYPE_UNREGISTER_MAC_REQ;
    r = gDriver.call(reg);
    ASSERT_TRUE(r);
    EXPECT_EQ(as<EthRpc_StatusRes>(*r).status, 0);

    auto flow = make<EthRpc_DefaultFlowReq>(ETH_RPC_CMD_TYPE_REGISTER_DEFAULTFLOW_REQ);
    flow.info = {a.id, a.coreKey, 0};
    flow.flowIdx = reg.flowIdx;
    auto ip = make<EthRpc_Ipv4RegisterReq>(ETH_RPC_CMD_TYPE_IPV4_MAC_REGISTER_REQ);
    ip.info = flow.info;
    std::memcpy(ip.macAddress, a.macAddress, 6);
    const uint8_t addr[4] = {192, 0, 2, 40};
    std::memcpy(ip.ipv4Addr, addr, 4);
    auto unip = make<EthRpc_Ipv4UnregisterReq>(ETH_RPC_CMD_TYPE_IPV4_MAC_UNREGISTER_REQ);
    unip.info = flow.info;
    std::memcpy(unip.ipv4Addr, addr, 4);
    auto statusOf = [](std::optional<Bytes> reply, uint8_t id) {
        if (!reply || reply->size() != 12 || as<EthRpc_StatusRes>(*reply).header.messageId != id) return -100;
        return as<EthRpc_StatusRes>(*reply).status;
    };
    EXPECT_EQ(statusOf(gDriver.call(flow), ETH_RPC_CMD_TYPE_REGISTER_DEFAULTFLOW_RES), 0);
    flow.header.messageId = ETH_RPC_CMD_TYPE_UNREGISTER_DEFAULTFLOW_REQ;
    EXPECT_EQ(statusOf(gDriver.call(flow), ETH_RPC_CMD_TYPE_UNREGISTER_DEFAULTFLOW_RES), 0);
    // No stack runs here: the IPv4 registrations are refused, and the firmware goes on serving.
    EXPECT_EQ(statusOf(gDriver.call(ip), ETH_RPC_CMD_TYPE_IPV4_MAC_REGISTER_RES), -2);
    EXPECT_EQ(statusOf(gDriver.call(unip), ETH_RPC_CMD_TYPE_IPV4_MAC_UNREGISTER_RES), -2);
    auto forged = make<EthRpc_DetachReq>(ETH_RPC_CMD_TYPE_DETACH_REQ);
    forged.info = {a.id + 8, a.coreKey, 0};   // a handle id never handed out
    EXPECT_EQ(statusOf(gDriver.call(forged), ETH_RPC_CMD_TYPE_DETACH_RES), -2);

    // A notification with an id of neither kind: nothing, no reply.
    auto n = make<EthRpc_C2SNotify>(ETH_RPC_CMD_TYPE_C2S_NOTIFY);
    n.info = {a.id, a.coreKey, 0};
    n.notifyId = 2;
    EXPECT_FALSE(gDriver.call(n, 30));
    EXPECT_EQ(detach(a), 0);
}

// The time-sync stack registration and its removal through endpoint 28 are refused.
TEST(AnvlProxyServerEthDriver, TheDriverCoreNeitherRegistersNorDropsTheTimeSyncStack)
{
    EthRpc_AttachExtRes a = attach();
    ASSERT_EQ(a.status, 0);
    proxy_testing::expectClientStackRegistrationRefused([&](uint32_t cmd, const void* in, uint32_t inLen) {
        auto req = make<EthRpc_IoctlReq>(ETH_RPC_CMD_TYPE_IOCTL_REQ);
        req.info = {a.id, a.coreKey, 0};
        req.cmd = cmd;
        req.inArgsLen = inLen;
        if (inLen != 0) std::memcpy(req.inArgs, in, inLen);
        std::optional<Bytes> r = gDriver.call(req);
        return r && r->size() == sizeof(EthRpc_IoctlRes) ? as<EthRpc_IoctlRes>(*r).status : -100;
    });
    EXPECT_EQ(detach(a), 0);
}

TEST(AnvlProxyServerEthDriver, UnknownIdsGetTheInvalidCommandReply)
{
    for (uint8_t id : {uint8_t{0}, uint8_t{2}, uint8_t{20}, uint8_t{21}, uint8_t{255}}) {
        const uint8_t msg[16] = {id, 0xA1, 0xA2, 0xA3, 16, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9};
        ASSERT_TRUE(gDriver.send(msg, sizeof msg));
        std::optional<Bytes> r = gDriver.next();
        ASSERT_TRUE(r) << +id;
        ASSERT_EQ(r->size(), 144u) << +id;
        auto res = as<EthRpc_InvalidCmdRes>(*r);
        EXPECT_EQ(res.header.messageId, ETH_RPC_CMD_TYPE_INVALID_CMD_RES);
        EXPECT_EQ(res.header.messageLen, 144u);
        EXPECT_EQ(res.zero, 0);
        EXPECT_EQ(res.echoLen, 8u);
        EXPECT_EQ(std::memcmp(res.echoData, msg, 8), 0) << +id;
        EXPECT_EQ(res.echoData[8], 0);
    }
}

// Neither a request from another endpoint of the peer's core nor one of the wrong length is
// carried out: the attachment they would end is still there for the real detach.
TEST(AnvlProxyServerEthDriver, AWrongSenderOrLengthIsDroppedAndNotExecuted)
{
    EthRpc_AttachExtRes a = attach();
    ASSERT_EQ(a.status, 0);
    const AnvlProxyServer_EthDriverStats before = gAnvlProxyServerEthDrvStats;
    auto req = make<EthRpc_DetachReq>(ETH_RPC_CMD_TYPE_DETACH_REQ);
    req.info = {a.id, a.coreKey, 0};
    ASSERT_TRUE(gDriver.send(&req, sizeof req, kOtherEp));
    EXPECT_FALSE(gDriver.next(30, kOtherEp));
    EXPECT_FALSE(gDriver.next(1));
    EXPECT_EQ(gAnvlProxyServerEthDrvStats.wrongSender, before.wrongSender + 1);

    Bytes longer(32, 0);
    std::memcpy(longer.data(), &req, sizeof req);
    ASSERT_TRUE(gDriver.send(longer.data(), longer.size()));   // says 24, carries 32
    req.header.messageLen = 25;
    ASSERT_TRUE(gDriver.send(&req, sizeof req));   // carries 24, says 25
    EXPECT_FALSE(gDriver.next(30));
    EXPECT_EQ(gAnvlProxyServerEthDrvStats.wrongLength, before.wrongLength + 2);
    EXPECT_EQ(detach(a), 0);
}

// With every transmit buffer to the peer's core taken the reply is dropped and counted; the
// endpoint serves on once buffers come back.
TEST(AnvlProxyServerEthDriver, AReplyThatFindsNoBufferIsACountedDrop)
{
    Virtio_Handle tx = Virtio_getHandle(4, VIRTIO_TX);
    ASSERT_NE(tx, nullptr);
    const uint16_t saved = tx->last_avail_idx;
    tx->last_avail_idx = tx->vring.avail->idx;
    const uint32_t dropped = gAnvlProxyServerEthDrvStats.txDropped;
    const uint8_t msg[8] = {21, 0, 0, 0, 8, 0, 0, 0};
    ASSERT_TRUE(gDriver.send(msg, sizeof msg));
    EXPECT_FALSE(gDriver.next(30));
    EXPECT_EQ(gAnvlProxyServerEthDrvStats.txDropped, dropped + 1);
    tx->last_avail_idx = saved;
    EthRpc_AttachExtRes a = attach();
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(detach(a), 0);
}

}  // namespace

// Hostile requests of the peer itself: every request id one byte short or long, or with a
// header length that is not its size, is neither carried out nor answered; every request that
// names a handle, with a forged handle id or core key, is refused with -2 and the attachment
// it names is untouched. A command is the sending core's by its processor, whatever key it
// carries: only a forged handle id refuses it.
TEST(AnvlProxyServerEthDriver, HostileRequestsAreRefusedAndTheEndpointServesOn)
{
    EthRpc_AttachExtRes a = attach();
    ASSERT_EQ(a.status, 0);
    const uint32_t flow = a.allocFlowIdxBase + a.allocFlowIdxOffset;
    struct Request {
        uint8_t id;
        uint32_t size;
    };
    const Request requests[] = {{1, 12}, {3, 24}, {5, 32}, {7, 40}, {9, 40}, {11, 32},
                                {13, 424}, {15, 40}, {17, 32}, {19, 160}};
    const uint32_t wrongLength = gAnvlProxyServerEthDrvStats.wrongLength;
    uint32_t sent = 0;
    for (const Request& q : requests) {
        for (int32_t delta : {-1, +1}) {
            Bytes msg(q.size + delta, 0);
            msg[0] = q.id;
            const uint32_t len = q.size + delta;
            std::memcpy(&msg[4], &len, 4);   // says what it carries
            ASSERT_TRUE(gDriver.send(msg.data(), msg.size())) << +q.id;
            msg.resize(q.size);
            std::memcpy(&msg[4], &len, 4);   // carries its size, says otherwise
            ASSERT_TRUE(gDriver.send(msg.data(), msg.size())) << +q.id;
            sent += 2;
        }
    }
    EXPECT_FALSE(gDriver.next(30));
    EXPECT_EQ(gAnvlProxyServerEthDrvStats.wrongLength, wrongLength + sent);

    const EthRpc_HandleInfo forged[] = {
        {a.id + 8, a.coreKey, 0},       // a handle id never handed out
        {a.id | (1ull << 32), a.coreKey, 0},   // the right low word, a high word set
        {a.id, a.coreKey ^ 0x5A5A, 0},  // another core's key
        {0, 0, 0},
    };
    for (const EthRpc_HandleInfo& info : forged) {
        auto det = make<EthRpc_DetachReq>(ETH_RPC_CMD_TYPE_DETACH_REQ);
        det.info = info;
        auto dflt = make<EthRpc_DefaultFlowReq>(ETH_RPC_CMD_TYPE_REGISTER_DEFAULTFLOW_REQ);
        dflt.info = info;
        dflt.flowIdx = flow;
        auto mac = make<EthRpc_MacReq>(ETH_RPC_CMD_TYPE_REGISTER_MAC_REQ);
        mac.info = info;
        std::memcpy(mac.macAddress, a.macAddress, 6);
        mac.flowIdx = flow;
        auto io = make<EthRpc_IoctlReq>(ETH_RPC_CMD_TYPE_IOCTL_REQ);
        io.info = info;
        io.cmd = ANVL_IOCTL_GET_VERSION;
        io.outArgsLen = sizeof(Anvl_GetVersionsOutArgs);
        const std::pair<std::optional<Bytes>, uint8_t> replies[] = {
            {gDriver.call(det), ETH_RPC_CMD_TYPE_DETACH_RES},
            {gDriver.call(dflt), ETH_RPC_CMD_TYPE_REGISTER_DEFAULTFLOW_RES},
            {gDriver.call(mac), ETH_RPC_CMD_TYPE_REGISTER_MAC_RES},
            {gDriver.call(io), ETH_RPC_CMD_TYPE_IOCTL_RES},
        };
        for (const auto& [reply, id] : replies) {
            ASSERT_TRUE(reply) << +id << " key " << info.coreKey;
            EXPECT_EQ(as<EthRpc_StatusRes>(*reply).header.messageId, id);
            const bool ownCommand = id == ETH_RPC_CMD_TYPE_IOCTL_RES && info.id == a.id;
            EXPECT_EQ(as<EthRpc_StatusRes>(*reply).status, ownCommand ? 0 : -2) << +id << " key " << info.coreKey;
        }
    }
    // A notification naming a forged handle does nothing and gets no reply.
    auto n = make<EthRpc_C2SNotify>(ETH_RPC_CMD_TYPE_C2S_NOTIFY);
    n.info = forged[0];
    n.notifyInfoLen = 0xFFFFFFFF;
    EXPECT_FALSE(gDriver.call(n, 30));
    EXPECT_EQ(detach(a), 0);
}

// The peer is fixed when it is found: a second announcement of the name from another endpoint
// gets no device data and its requests are dropped, while the first endpoint is served on.
TEST(AnvlProxyServerEthDriver, ASecondAnnouncementIsNotFollowed)
{
    ASSERT_TRUE(cores().mcu2_1->core().announce("zel.autosar.ethdevice", kOtherEp));
    EXPECT_FALSE(gDriver.next(30, kOtherEp));
    const uint32_t wrongSender = gAnvlProxyServerEthDrvStats.wrongSender;
    const uint8_t msg[8] = {21, 0, 0, 0, 8, 0, 0, 0};
    ASSERT_TRUE(gDriver.send(msg, sizeof msg, kOtherEp));
    EXPECT_FALSE(gDriver.next(30, kOtherEp));
    EXPECT_EQ(gAnvlProxyServerEthDrvStats.wrongSender, wrongSender + 1);
    ASSERT_TRUE(gDriver.send(msg, sizeof msg));
    std::optional<Bytes> r = gDriver.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(as<EthRpc_InvalidCmdRes>(*r).header.messageId, ETH_RPC_CMD_TYPE_INVALID_CMD_RES);
}
