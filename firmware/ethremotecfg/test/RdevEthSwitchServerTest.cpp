// The Ethernet-switch remote device on endpoint 26 with a recording callback table: device
// info per host, every request type's sizes and its callback's arguments, the command bounds,
// the ping echo, refused types and short records, notifications and the server's reply to
// every tenth, and responses queued for a connection that has ended.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drv/pavclient/src/Pavclient.h"
#include "ethremotecfg/RdevEthSwitchServer.h"
#include "korvo/testing/KernelTest.h"
#include "remote_device/test/RdevTestbed.h"

namespace {

using namespace rdev_testing;

// A namespace-scope object, so its constructor runs during static initialisation, ahead of main
// and of the test environment's SetUp.
korvo_testing::BeforeKernelStart initInMain([] { (void)Pavclient_init(nullptr); });

// What the callbacks saw last, and what they answer.
struct Calls {
    // Returned by each callback that has a result, through seen(). Tests set it to -2 to show that
    // the server forwards the callback's status and does not make up its own.
    int32_t status = 0;
    // a and b hold whichever operation arguments a callback chooses to record: a flow, a register
    // address, one byte of an IP address, a length.
    uint32_t count = 0, host = 0, coreKey = 0, a = 0, b = 0;
    uint64_t id = 0;
    // The first six bytes of the MAC address or command input. Callbacks without such input leave
    // the old contents, so a test clears gCalls before relying on them.
    uint8_t bytes[6] = {};
    uint32_t notifyLen = 0;
    uint8_t notifyId = 0;
} gCalls;

// Common tail of the callbacks: it records the call and supplies the status. Callbacks with no id
// or key to report pass zeros.
int32_t seen(uint32_t host, uint64_t id, uint32_t key, uint32_t a = 0, uint32_t b = 0)
{
    ++gCalls.count;
    gCalls.host = host;
    gCalls.id = id;
    gCalls.coreKey = key;
    gCalls.a = a;
    gCalls.b = b;
    return gCalls.status;
}

// Each output gets a different value, so a response with two fields swapped or shifted fails. The
// transmit MTUs count up from 1500, which puts 1507 in entry 7.
int32_t attach(uint32_t h, uint8_t t, uint64_t* id, uint32_t* key, uint32_t* rx, uint32_t* tx, uint32_t n, uint32_t* f)
{
    *id = 0x1122334455667788ull;
    *key = 0xC0DE;
    *rx = 1522;
    for (uint32_t i = 0; i < n; ++i) tx[i] = 1500 + i;
    *f = 1;
    return seen(h, 0, 0, t, n);
}
// Fills the outputs that only the extended attach has, then leaves the rest to attach(), so one
// request still counts as one call.
int32_t attachExt(uint32_t h, uint8_t t, uint64_t* id, uint32_t* key, uint32_t* rx, uint32_t* tx, uint32_t n,
                  uint32_t* f, uint32_t* flow, uint32_t* txId, uint8_t* mac)
{
    *flow = 0x12;
    *txId = 0xCA01;
    // Copied by length because the address contains zero bytes, at which a string copy would stop.
    std::memcpy(mac, "\x02\x00\x00\x00\x00\x04", 6);
    return attach(h, t, id, key, rx, tx, n, f);
}
int32_t allocTx(uint32_t h, uint64_t id, uint32_t k, uint32_t* tx) { *tx = 0xCA02; return seen(h, id, k); }
int32_t allocRx(uint32_t h, uint64_t id, uint32_t k, uint32_t* flow) { *flow = 0x13; return seen(h, id, k); }
int32_t allocMac(uint32_t h, uint64_t id, uint32_t k, uint8_t* mac)
{
    std::memcpy(mac, "\x02\x00\x00\x00\x00\x05", 6);
    return seen(h, id, k);
}
int32_t macFlow(uint32_t h, uint64_t id, uint32_t k, const uint8_t* mac, uint32_t flow)
{
    std::memcpy(gCalls.bytes, mac, 6);
    return seen(h, id, k, flow);
}
int32_t flowOnly(uint32_t h, uint64_t id, uint32_t k, uint32_t v) { return seen(h, id, k, v); }
int32_t macOnly(uint32_t h, uint64_t id, uint32_t k, const uint8_t* mac)
{
    std::memcpy(gCalls.bytes, mac, 6);
    return seen(h, id, k);
}
int32_t detach(uint32_t h, uint64_t id, uint32_t k) { return seen(h, id, k); }
// Fills exactly outLen bytes with 0x5A, so a zero-length output leaves the response's output field
// as the server prepared it.
int32_t ioctl(uint32_t h, uint64_t id, uint32_t k, uint32_t cmd, const void* in, uint32_t inLen, void* out,
              uint32_t outLen)
{
    // Copies six bytes whatever inLen says, so the input buffer must hold at least six even for a
    // zero-length command.
    std::memcpy(gCalls.bytes, in, 6);
    std::memset(out, 0x5A, outLen);
    (void)cmd;
    return seen(h, id, k, inLen, outLen);
}
// The value read back differs from the one written (7 gives 6), so a server that merely echoed the
// request would be noticed.
int32_t regwr(uint32_t h, uint32_t addr, uint32_t val, uint32_t* back) { *back = val ^ 1; return seen(h, 0, 0, addr, val); }
int32_t regrd(uint32_t h, uint32_t addr, uint32_t* val) { *val = 0xFEED; return seen(h, 0, 0, addr); }
int32_t ipv4Reg(uint32_t h, uint64_t id, uint32_t k, const uint8_t* mac, const uint8_t* ip)
{
    std::memcpy(gCalls.bytes, mac, 6);
    return seen(h, id, k, ip[0]);
}
// Records the last address byte, which comes out right only if all 16 bytes arrive in place; the
// IPv4 pair records the first byte on register and the last on unregister.
int32_t ipv6Reg(uint32_t h, uint64_t id, uint32_t k, const uint8_t* mac, const uint8_t* ip)
{
    std::memcpy(gCalls.bytes, mac, 6);
    return seen(h, id, k, ip[15]);
}
int32_t ipv4Unreg(uint32_t h, uint64_t id, uint32_t k, const uint8_t* ip) { return seen(h, id, k, ip[3]); }
void notify(uint32_t h, uint64_t id, uint32_t k, uint8_t nid, const void*, uint32_t len)
{
    // Stored before seen() raises the count, because the notification test waits on the count and
    // then reads these two fields.
    gCalls.notifyId = nid;
    gCalls.notifyLen = len;
    (void)seen(h, id, k);
}
// Does not go through seen(), so device-info queries leave gCalls alone. The major version carries
// the host number: 104 for host 4, 100 for host 0.
void deviceData(uint32_t h, rpmsg_kdrv_ethswitch_device_data* d)
{
    std::memset(d, 0, sizeof *d);
    d->fw_ver.major = 100 + h;
    d->uart_id = 2;
}
int32_t ethertype(uint32_t h, uint64_t id, uint32_t k, uint16_t et, uint32_t flow) { return seen(h, id, k, et, flow); }

// Filled in by position, so the order must follow the structure's members, which is not the order
// of the request type numbers. Entries with the same signature can be exchanged without a compile
// error.
constexpr rdevEthSwitchServerCbFxn_t kCallbacks = {
    attach, attachExt, allocTx, allocRx, allocMac, macFlow, macFlow, flowOnly, flowOnly, flowOnly, flowOnly,
    macOnly, detach, ioctl, regwr, regrd, ipv4Reg, ipv6Reg, ipv4Unreg, nullptr, notify, deviceData, ethertype,
    ethertype,
};

// Brings up the cores, the remote-device framework and the server once for the whole program; the
// tests share them and must leave device 1 disconnected when they end.
class Device : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(startCores());
        app_remote_device_init_prm_t fw;
        appRemoteDeviceInitParamsInit(&fw);
        SemaphoreP_Params sp;
        SemaphoreP_Params_init(&sp);
        sp.mode = SemaphoreP_Mode_BINARY;
        // Starts at 0, so a task pending on it stays blocked until the post below, which comes
        // only after the server has been initialised.
        SemaphoreP_Handle start = SemaphoreP_create(0, &sp);
        fw = {26, 256, start};
        ASSERT_EQ(appRemoteDeviceInit(&fw), 0);
        rdevEthSwitchServerInitPrm_t prm;
        rdevEthSwitchServerInitPrmSetDefault(&prm);
        EXPECT_EQ(prm.rpmsg_buf_size, 256u);
        // Five instances must be refused with -1. The same parameter block is then completed and
        // must be accepted, so a refused call may leave nothing behind that blocks the next one.
        prm.num_instances = 5;
        EXPECT_EQ(rdevEthSwitchServerInit(&prm), -1);
        prm.num_instances = 2;
        // Device numbers are one more than the instance index: instance 0 is device 1 for host 4,
        // and instance 1 is device 2 for host 0.
        prm.inst_prm[0].host_id = 4;
        std::strcpy(prm.inst_prm[0].name, "mcu_2_1_ethswitch-device-0");
        prm.inst_prm[1].host_id = 0;
        std::strcpy(prm.inst_prm[1].name, "mpu_1_0_ethswitch-device-0");
        prm.cb = kCallbacks;
        ASSERT_EQ(rdevEthSwitchServerInit(&prm), 0);
        ASSERT_EQ(SemaphoreP_post(start), SemaphoreP_OK);
        vsoc::RemoteCore& pool = cores().mcu2_1->core();
        // Each attempt polls the core before looking at its list of announced names. The empty
        // check has to come first because back() on an empty list is undefined.
        ASSERT_TRUE(waitFor([&] { pool.poll(); return !pool.names().empty() && pool.names().back().name == "rpmsg-kdrv"; }));
    }
};
// Registered during static initialisation so that it is in place before the tests run. The test
// framework takes ownership and deletes the object.
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new Device);

// The id and key that attach() hands out, though tests use them without attaching first: the
// server is expected to pass them through to the callbacks.
rpmsg_kdrv_ethswitch_common_request_info kInfo{0x1122334455667788ull, 0xC0DE};

// Builds a type byte, the 12-byte id and key, then the operation's own fields. The shortest result
// is therefore 13 bytes, a size the tests below rely on.
Bytes withInfo(uint8_t type, const Bytes& rest = {})
{
    Bytes b{type};
    put(b, kInfo);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// A connected client of device 1 (host 4) for the test's life.
class EthSwitchDevice : public ::testing::Test {
protected:
    // The server notes the connection in its own time, so a successful connect is not enough and
    // the channel must be seen set. Clearing gCalls last gives each test a count starting at zero.
    void SetUp() override
    {
        ASSERT_TRUE(client.connect(1));
        ASSERT_TRUE(waitFor([] { return gRdevEthSwitchServerState.inst[0].channel != nullptr; }));
        gCalls = {};
    }
    // Waits until the server has dropped the channel; otherwise the next SetUp could take the old
    // channel for its own new connection.
    void TearDown() override
    {
        ASSERT_TRUE(client.disconnect(1));
        ASSERT_TRUE(waitFor([] { return gRdevEthSwitchServerState.inst[0].channel == nullptr; }));
    }
    // Sends a request to device 1 under a fresh packet id, the first being 1001. The result is
    // empty when no answer was obtained.
    std::optional<Bytes> request(const Bytes& payload, uint32_t ticks = 20)
    {
        return client.call(packet(1, RPMSG_KDRV_TP_PACKET_TYPE_REQUEST, ++id, payload), ticks);
    }
    Client client{*cores().mcu2_1, 300};
    uint32_t id = 1000;
};

TEST(EthSwitchDeviceInfo, EachHostSeesItsOwnDeviceWithItsDeviceData)
{
    const struct {
        vsoc::AppCoreModel* core;
        uint8_t device;
        const char* name;
        uint32_t host;
    } cases[] = {{cores().mcu2_1.get(), 1, "mcu_2_1_ethswitch-device-0", 4},
                 {cores().hostOs.get(), 2, "mpu_1_0_ethswitch-device-0", 0}};
    for (const auto& c : cases) {
        Client cl(*c.core, 400);
        std::optional<Bytes> r = cl.deviceInfo();
        ASSERT_TRUE(r) << c.name;
        // The 41 bytes of device data start at offset 89 and end the packet, 89 + 41 = 130.
        EXPECT_EQ(r->size(), 130u);
        auto info = payloadAs<rpmsg_kdrv_init_dev_info_response>(*r);
        // The unary plus makes a temporary copy, so the check does not bind a reference to a
        // possibly unaligned record field, and a byte is printed as a number.
        EXPECT_EQ(+info.num_devices, 1);
        EXPECT_EQ(+info.devices[0].device_id, c.device);
        EXPECT_EQ(+info.devices[0].device_type, 3);
        EXPECT_EQ(std::string(info.devices[0].device_name), c.name);
        EXPECT_EQ(+info.devices[0].device_data_len, 41);
        rpmsg_kdrv_ethswitch_device_data data;
        std::memcpy(&data, r->data() + 89, sizeof data);
        EXPECT_EQ(+data.fw_ver.major, 100 + c.host);
        EXPECT_EQ(+data.uart_id, 2u);
    }
}

TEST_F(EthSwitchDevice, EveryRequestTypeAnswersWithItsRecordAndPassesItsFields)
{
    const Bytes mac{2, 0, 0, 0, 0, 9};
    Bytes macFlowArgs = mac;
    put(macFlowArgs, uint32_t{0x44});
    const struct {
        const char* what;
        Bytes payload;
        // Size after the 11-byte packet header. Four bytes are the status alone; attach's 56 are
        // status 4, id 8, key 4, receive MTU 4, eight transmit MTUs 32 and features 4. The
        // extended form adds a flow, a transmit id and a MAC address, 4 + 4 + 6, for 70.
        uint32_t responseBytes;
        uint32_t a;   // the callback's first operation argument
    } cases[] = {
        {"attach", {0, 1}, 56, 1},
        {"attach ext", {1, 1}, 70, 1},
        {"alloc tx", withInfo(2), 8, 0},
        {"alloc rx", withInfo(3), 8, 0},
        {"register default flow", withInfo(4, bytesOf(uint32_t{0x33})), 4, 0x33},
        {"alloc mac", withInfo(5), 10, 0},
        {"register mac", withInfo(6, macFlowArgs), 4, 0x44},
        {"unregister mac", withInfo(7, macFlowArgs), 4, 0x44},
        {"unregister default flow", withInfo(8, bytesOf(uint32_t{0x34})), 4, 0x34},
        {"free mac", withInfo(9, mac), 4, 0},
        {"free tx", withInfo(10, bytesOf(uint32_t{0xCA03})), 4, 0xCA03},
        {"free rx", withInfo(11, bytesOf(uint32_t{0x15})), 4, 0x15},
        {"detach", withInfo(12), 4, 0},
        {"ipv4 register", withInfo(16, Bytes{2, 0, 0, 0, 0, 9, 192, 0, 2, 7}), 4, 192},
        {"ipv6 register", withInfo(17, [] { Bytes b{2, 0, 0, 0, 0, 9}; b.resize(22, 0); b[21] = 0x77; return b; }()), 4,
         0x77},
        {"ipv4 unregister", withInfo(18, Bytes{192, 0, 2, 7}), 4, 7},
        {"register ethertype", withInfo(23, Bytes{0xF7, 0x88, 0x16, 0, 0, 0}), 4, 0x88F7},
        {"unregister ethertype", withInfo(24, Bytes{0xF7, 0x88, 0x16, 0, 0, 0}), 4, 0x88F7},
    };
    for (const auto& c : cases) {
        gCalls = {};
        // A failing status must still bring a response of full length, so the sizes below are
        // checked with the callback reporting an error.
        gCalls.status = -2;
        std::optional<Bytes> r = request(c.payload);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->size(), 11 + c.responseBytes) << c.what;
        EXPECT_EQ(+headerOf(*r).packet_size, 11 + c.responseBytes) << c.what;
        EXPECT_EQ(+headerOf(*r).device_id, 1) << c.what;
        EXPECT_EQ(+payloadAs<rpmsg_kdrv_ethswitch_common_response_info>(*r).status, -2) << c.what;
        EXPECT_EQ(gCalls.count, 1u) << c.what;
        EXPECT_EQ(gCalls.host, 4u) << c.what;
        EXPECT_EQ(gCalls.a, c.a) << c.what;
        // The two attach requests are two bytes long and carry no id or key; every other entry has
        // at least the 13 bytes that withInfo() builds.
        if (c.payload.size() >= 13) {
            EXPECT_EQ(gCalls.id, kInfo.id) << c.what;
            EXPECT_EQ(gCalls.coreKey, kInfo.core_key) << c.what;
        }
    }
}

TEST_F(EthSwitchDevice, AttachOutputsLandAtTheirOffsets)
{
    std::optional<Bytes> r = request({1, 1});
    ASSERT_TRUE(r);
    auto ext = payloadAs<rpmsg_kdrv_ethswitch_attach_extended_response>(*r);
    EXPECT_EQ(+ext.info.status, 0);
    EXPECT_EQ(+ext.id, 0x1122334455667788ull);
    EXPECT_EQ(+ext.core_key, 0xC0DEu);
    EXPECT_EQ(+ext.rx_mtu, 1522u);
    EXPECT_EQ(+ext.tx_mtu[7], 1507u);
    EXPECT_EQ(+ext.features, 1u);
    // Raw offsets, independent of the structure's declaration: flow at 56, transmit id at 60 with
    // its low byte first, MAC address at 64, all counted after the 11-byte header.
    EXPECT_EQ((*r)[11 + 56], 0x12);
    EXPECT_EQ((*r)[11 + 60], 0x01);
    EXPECT_EQ((*r)[11 + 61], 0xCA);
    EXPECT_EQ((*r)[11 + 64 + 5], 0x04);
    r = request(withInfo(5));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[11 + 4 + 5], 0x05);
    // Register requests have no id or key, only the type and a little-endian address: 40 00 00 0C
    // is 0x0C000040.
    r = request({15, 0x40, 0, 0, 0x0C});
    ASSERT_TRUE(r);
    EXPECT_EQ(gCalls.a, 0x0C000040u);
    EXPECT_EQ(+payloadAs<rpmsg_kdrv_ethswitch_regrd_response>(*r).regval, 0xFEEDu);
    r = request({14, 0x40, 0, 0, 0x0C, 7, 0, 0, 0});
    ASSERT_TRUE(r);
    EXPECT_EQ(+payloadAs<rpmsg_kdrv_ethswitch_regwr_response>(*r).regval, 6u);
    ASSERT_TRUE(request(withInfo(6, Bytes{2, 0, 0, 0, 0, 9, 0x44, 0, 0, 0})));
    EXPECT_EQ(std::memcmp(gCalls.bytes, "\x02\x00\x00\x00\x00\x09", 6), 0);
}

TEST_F(EthSwitchDevice, CommandLengthsUpTo128ReachTheCallback)
{
    const struct {
        uint32_t inLen, outLen;
        // Either length above 128 keeps the command from the callback. 0xFFFFFFFF is there because
        // a signed comparison would see -1 and let it through.
        bool called;
    } cases[] = {{128, 128, true}, {0, 0, true}, {128, 129, false}, {129, 128, false}, {0xFFFFFFFF, 4, false}};
    for (const auto& c : cases) {
        rpmsg_kdrv_ethswitch_ioctl_request req{};
        req.header.message_type = RPMSG_KDRV_TP_ETHSWITCH_IOCTL;
        req.info = kInfo;
        req.cmd = 0x90000;
        req.inargs_len = c.inLen;
        std::memcpy(req.inargs, "abcdef", 6);
        req.outargs_len = c.outLen;
        gCalls = {};
        std::optional<Bytes> r = request(bytesOf(req));
        ASSERT_TRUE(r) << c.inLen << "/" << c.outLen;
        // Refused commands are answered too, at the same full size: 11 header, 4 status and 128
        // output bytes.
        ASSERT_EQ(r->size(), 143u);
        auto resp = payloadAs<rpmsg_kdrv_ethswitch_ioctl_response>(*r);
        EXPECT_EQ(gCalls.count, c.called ? 1u : 0u) << c.inLen << "/" << c.outLen;
        // gCalls.status is 0 here, so the -2 of a refused command comes from the server itself.
        EXPECT_EQ(+resp.info.status, c.called ? 0 : -2);
        // With a refused command or a zero output length the first output byte must be 0, so the
        // response may not carry leftovers from an earlier one.
        EXPECT_EQ(+resp.outargs[0], c.called && c.outLen ? 0x5A : 0);
        if (c.called) EXPECT_EQ(gCalls.b, c.outLen);
    }
}

TEST_F(EthSwitchDevice, PingEchoesItsData)
{
    Bytes ping{RPMSG_KDRV_TP_ETHSWITCH_PING_REQUEST};
    // The pattern wraps at 256 (entry 85 is 255, entry 86 is 2), so data shifted by a byte does
    // not match.
    for (int i = 0; i < 128; ++i) ping.push_back(static_cast<uint8_t>(i * 3));
    std::optional<Bytes> r = request(ping);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 139u);
    // The response holds the 128 data bytes straight after the header, without the type byte,
    // hence the start at the request's second byte.
    EXPECT_TRUE(std::equal(r->begin() + 11, r->end(), ping.begin() + 1));
    EXPECT_EQ(gCalls.count, 0u);
}

// Nothing a client sends can reach a callback unless it is a whole record of a served type.
TEST_F(EthSwitchDevice, RefusedTypesAndShortRecordsGetNoResponse)
{
    // A whole command record is 153 bytes: type 1, id and key 12, command 4, input length 4, input
    // 128, output length 4. The resize pads with zeros to one less.
    Bytes shortIoctl = withInfo(13);
    shortIoctl.resize(152);
    const struct {
        const char* what;
        Bytes payload;
        // The counter this refusal must raise. The notification types and the IPv6 unregister are
        // sent at full length or with their fields present, so it is the type that has them
        // refused. The parenthesised Bytes(n, v) is n bytes of v, the first serving as the type.
        uint32_t rdevEthSwitchServerStats_t::*counter;
    } cases[] = {
        {"no type byte", {}, &rdevEthSwitchServerStats_t::shortRequest},
        {"ipv6 unregister", withInfo(19, Bytes(16, 0)), &rdevEthSwitchServerStats_t::unknownType},
        {"s2c as a request", Bytes(129, 21), &rdevEthSwitchServerStats_t::unknownType},
        {"c2s as a request", withInfo(22, Bytes(133, 0)), &rdevEthSwitchServerStats_t::unknownType},
        {"type 25", withInfo(25), &rdevEthSwitchServerStats_t::unknownType},
        {"type 255", withInfo(255), &rdevEthSwitchServerStats_t::unknownType},
        {"attach without its type", {0}, &rdevEthSwitchServerStats_t::shortRequest},
        {"alloc without its key", Bytes(12, 2), &rdevEthSwitchServerStats_t::shortRequest},
        {"ioctl one byte short", shortIoctl, &rdevEthSwitchServerStats_t::shortRequest},
        {"regwr without its value", {14, 0, 0, 0, 0x0C}, &rdevEthSwitchServerStats_t::shortRequest},
        {"ping one byte short", Bytes(128, 20), &rdevEthSwitchServerStats_t::shortRequest},
    };
    for (const auto& c : cases) {
        uint32_t was = gRdevEthSwitchServerStats.*c.counter;
        ASSERT_TRUE(client.send(packet(1, RPMSG_KDRV_TP_PACKET_TYPE_REQUEST, 5, c.payload))) << c.what;
        // Waiting for the counter shows that the server has dealt with the packet; without it, the
        // silence checked next could just mean that it had not got there yet.
        ASSERT_TRUE(waitFor([&] { return gRdevEthSwitchServerStats.*c.counter == was + 1; })) << c.what;
        EXPECT_FALSE(client.next(2)) << c.what;
    }
    EXPECT_EQ(gCalls.count, 0u);
    EXPECT_TRUE(request(withInfo(12)));   // still serving
}

TEST_F(EthSwitchDevice, NotificationsReachTheCallbackAndEveryTenthIsAnswered)
{
    rpmsg_kdrv_ethswitch_c2s_notify n{};
    n.header.message_type = RPMSG_KDRV_TP_ETHSWITCH_C2S_NOTIFY;
    n.info = kInfo;
    n.notifyid = RPMSG_KDRV_TP_ETHSWITCH_CLIENTNOTIFY_CUSTOM;
    // Far more than the record holds, to make the server limit the length it passes on.
    n.notify_info_len = 100000;
    uint32_t start = gRdevEthSwitchServerState.inst[0].num_incoming_message;
    // The server's message count runs on across tests, so this is how many are left to the next
    // multiple of ten: 3 from 7, and 10 from 20.
    uint32_t toTen = 10 - start % 10;
    for (uint32_t i = 0; i < toTen; ++i) {
        ASSERT_TRUE(client.send(packet(1, RPMSG_KDRV_TP_PACKET_TYPE_MESSAGE, 1, bytesOf(n))));
        // One notification at a time, so the count of calls matches those sent and the last is the
        // one that earns a reply.
        ASSERT_TRUE(waitFor([&] { return gCalls.count == i + 1; }));
    }
    EXPECT_EQ(gCalls.notifyLen, 128u);   // clamped to the field
    EXPECT_EQ(gCalls.notifyId, RPMSG_KDRV_TP_ETHSWITCH_CLIENTNOTIFY_CUSTOM);
    std::optional<Bytes> m = client.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->size(), 140u);
    EXPECT_EQ(+headerOf(*m).packet_type, RPMSG_KDRV_TP_PACKET_TYPE_MESSAGE);
    EXPECT_EQ(+headerOf(*m).packet_id, 16u);
    EXPECT_EQ((*m)[11], RPMSG_KDRV_TP_ETHSWITCH_S2C_NOTIFY);
    // The text starts after the 11-byte header and the type byte and is read up to its terminating
    // zero. Starting from a count of 0 it is S2C-message-10.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->data() + 12)),
              "S2C-message-" + std::to_string(start + toTen));

    // Any other message type, or a short notification, is refused.
    gCalls = {};
    // Type 12 is a complete, valid detach when sent as a request; only the packet type makes it
    // wrong here.
    ASSERT_TRUE(client.send(packet(1, RPMSG_KDRV_TP_PACKET_TYPE_MESSAGE, 1, withInfo(12))));
    Bytes shortNote = bytesOf(n);
    shortNote.pop_back();
    ASSERT_TRUE(client.send(packet(1, RPMSG_KDRV_TP_PACKET_TYPE_MESSAGE, 1, shortNote)));
    // No counter is watched for these refusals, so the server gets a fixed time to handle both
    // packets before the absence of calls is checked.
    zel_korvo_knl_Task_sleep__E(5);
    EXPECT_EQ(gCalls.count, 0u);
    EXPECT_FALSE(client.next(2));
}

// The sender is held while a request is answered, its client disconnects and another endpoint
// connects: the response built for the ended connection must not go to the new one.
TEST(EthSwitchDeviceConnection, AResponseForAnEndedConnectionIsDropped)
{
    Client first(*cores().mcu2_1, 310), next(*cores().mcu2_1, 311);
    auto* sender = static_cast<zel_korvo_knl_Task_Handle>(gRdevEthSwitchServerState.sender_task);
    auto channel = [] { return gRdevEthSwitchServerState.inst[0].channel; };
    ASSERT_TRUE(first.connect(1));
    ASSERT_TRUE(waitFor([&] { return channel() != nullptr; }));
    // Kept only to recognise the same record later. Once it is reused, the pointer alone cannot
    // tell the new connection from the old.
    app_remote_device_channel_t* firstChannel = channel();
    uint32_t stale = gRdevEthSwitchServerStats.staleResponse;
    gCalls = {};
    (void)zel_korvo_knl_Task_setPri__E(sender, -1);
    // At priority -1 the sender does not run, so the request reaches its callback while the
    // response waits unsent.
    ASSERT_TRUE(first.send(packet(1, RPMSG_KDRV_TP_PACKET_TYPE_REQUEST, 77, withInfo(12))));
    ASSERT_TRUE(waitFor([] { return gCalls.count > 0; }));
    ASSERT_TRUE(first.disconnect(1));
    ASSERT_TRUE(waitFor([&] { return channel() == nullptr; }));
    // Connect again until the framework hands out the first connection's channel record.
    for (uint32_t i = 0; i < APP_REMOTE_DEVICE_MAX_CHANNELS; ++i) {
        // A new connection may get a different record, which would not exercise the case, so it is
        // given back and another is tried, up to the number of channels there are.
        ASSERT_TRUE(next.connect(1));
        ASSERT_TRUE(waitFor([&] { return channel() != nullptr; }));
        if (channel() == firstChannel) break;
        ASSERT_TRUE(next.disconnect(1));
        ASSERT_TRUE(waitFor([&] { return channel() == nullptr; }));
    }
    // The loop can also run out without a match, in which case the rest of the test would prove
    // nothing.
    ASSERT_EQ(channel(), firstChannel);
    (void)zel_korvo_knl_Task_setPri__E(sender, RDEV_ETHSWITCH_SERVER_TASK_PRI);
    // With its priority restored the sender takes up the held response, and must count it as stale
    // instead of sending it.
    ASSERT_TRUE(waitFor([&] { return gRdevEthSwitchServerStats.staleResponse == stale + 1; }));
    EXPECT_FALSE(first.next(5));
    EXPECT_FALSE(next.next(5));
    // Leaves device 1 free, as the fixture's SetUp expects to find it.
    ASSERT_TRUE(next.disconnect(1));
    ASSERT_TRUE(waitFor([&] { return channel() == nullptr; }));
}

}  // namespace
