// The switch proxy server behind endpoint 26 with the whole switch behind it: the board
// brought up as main does, the application's switch configuration and manager, the real
// driver on the virtual SoC's models; in front of it the in-process client cores 4 and 0.
// Attach, the partition's resources, detach freeing them, forged handles and keys, command
// pass-through, register access, the statistics dump, and with the stack running the IPv4
// address registrations as static ARP entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "apps/app_vornet_server/AnvlApp.h"
#include "apps/app_vornet_server/AnvlMain.h"
#include "drv/anvl/src/AnvlRm.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/anvl/src/AnvlTopIoctl.h"
#include "drv/anvl/test/AnvlWires.h"
#include "drv/pavclient/src/Pavclient.h"
#include "drv/uart/UART_stdio.h"
#include "drv/uart/test/UartFixture.h"
#include "ethremotecfg/AnvlProxyServer.h"
#include "ethremotecfg/test/StackRegistration.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TraceCapture.h"
#include "ossa/stack/lli/lli.h"
#include "ossa/test/IpFixture.h"
#include "ossa/test/StackFixture.h"
#include "remote_device/AppRemoteDevice.h"
#include "remote_device/test/RdevTestbed.h"
#include "drv/ipc/RPMessage.h"
#include "utils/anvl/AnvlAppUtils.h"
#include "utils/board/AnvlAppBoardUtils.h"
#include "utils/board/AnvlAppSoc.h"
#include "utils/mem/AnvlAppMemUtils.h"

uint32_t proxyTestConsoleOutputDropped();   // ConsoleDropped.cpp

namespace {

using namespace rdev_testing;

// The console opens first on a UART whose line stays inside the test, so the board's bring-up
// leaves it there.
korvo_testing::BeforeKernelStart bringUpInMain([] {
    (void)Pavclient_init(nullptr);
    (void)UART_stdioInit(uart_test::kInstance);
    AnvlAppBoardUtils_initMaelo();
    AnvlAppUtils_enableClocks(ANVL_9G);
});

std::string console()
{
    std::string out;
    for (char c : uart_test::line())
        if (c != '\r') out += c;
    return out;
}

class Proxy : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(startCores());
        ASSERT_EQ(AnvlApp_proxyServerInit(), 0);
        ASSERT_EQ(AnvlProxyServer_start(), 0);
        vsoc::RemoteCore& pool = cores().mcu2_1->core();
        ASSERT_TRUE(waitFor([&] { pool.poll(); return !pool.names().empty() && pool.names().back().name == "rpmsg-kdrv"; }));
    }
};
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new Proxy);

using AttachExt = rpmsg_kdrv_ethswitch_attach_extended_response;

// A connected client of its core's device.
class ProxyClient {
public:
    ProxyClient(vsoc::AppCoreModel& core, uint8_t device, uint32_t endpoint) : c_(core, endpoint), device_(device)
    {
        EXPECT_TRUE(c_.connect(device));
        EXPECT_TRUE(waitFor([&] { return connected(); }));
    }
    ~ProxyClient()
    {
        EXPECT_TRUE(c_.disconnect(device_));
        EXPECT_TRUE(waitFor([&] { return !connected(); }));
    }
    bool connected() const { return gRdevEthSwitchServerState.inst[device_ - 1].channel != nullptr; }
    std::optional<Bytes> request(const Bytes& payload) { return c_.call(packet(device_, 0, ++id_, payload), 200); }
    int32_t status(const Bytes& payload)
    {
        std::optional<Bytes> r = request(payload);
        return r ? payloadAs<rpmsg_kdrv_ethswitch_common_response_info>(*r).status : -100;
    }
    AttachExt attachExt()
    {
        std::optional<Bytes> r = request({RPMSG_KDRV_TP_ETHSWITCH_ATTACH_EXT, RPMSG_KDRV_TP_ETHSWITCH_ANVLTYPE_9G});
        return r ? payloadAs<AttachExt>(*r) : AttachExt{-100};
    }
    Client& raw() { return c_; }

private:
    Client c_;
    uint8_t device_;
    uint32_t id_ = 5000;
};

Bytes withInfo(uint8_t type, uint64_t id, uint32_t key, const Bytes& rest = {})
{
    Bytes b{type};
    put(b, rpmsg_kdrv_ethswitch_common_request_info{id, key});
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

bool inPartitionMacs(const uint8_t* mac)
{
    const AnvlRm_MacAddressPool& pool = AnvlRm_getRmObj(ANVL_9G)->cfg.macList;
    for (uint32_t i = 0; i < pool.numMacAddress; ++i)
        if (std::memcmp(pool.macAddress[i], mac, 6) == 0) return true;
    return false;
}

uint8_t refCount() { return AnvlMcm_getObj(ANVL_9G)->refCnt; }

rpmsg_kdrv_ethswitch_c2s_notify notification(const AttachExt& a, uint8_t notifyId)
{
    rpmsg_kdrv_ethswitch_c2s_notify n{};
    n.header.message_type = RPMSG_KDRV_TP_ETHSWITCH_C2S_NOTIFY;
    n.info = {a.id, a.core_key};
    n.notifyid = notifyId;
    return n;
}

// Sends a statistics dump request; the console's text once the last MAC port is printed.
bool dumped(ProxyClient& c, const rpmsg_kdrv_ethswitch_c2s_notify& n, std::string& out)
{
    (void)console();
    return c.raw().send(packet(1, RPMSG_KDRV_TP_PACKET_TYPE_MESSAGE, 1, bytesOf(n))) &&
           waitFor([&] { out += console(); return out.find("External Port 7 Statistics") != std::string::npos; }, 2000);
}

TEST(AnvlProxyServer, ExtendedAttachGivesAFlowAChannelAndAMacOfThePartitionAndDetachFreesThem)
{
    ProxyClient mcu(*cores().mcu2_1, 1, 500);
    AttachExt a = mcu.attachExt();
    ASSERT_EQ(+a.info.status, 0);
    Anvl_Handle h = Anvl_getHandle(ANVL_9G);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(+a.id, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)));
    uint32_t start = AnvlAppUtils_getStartFlowIdx(h, 4);
    EXPECT_GE(+a.alloc_flow_idx, start);
    EXPECT_TRUE(inPartitionMacs(a.mac_address));
    EXPECT_NE(+a.core_key, 0u);

    // Core 4's share: one channel, two flows, one MAC. The second flow is there, nothing more.
    EXPECT_EQ(mcu.status(withInfo(3, a.id, a.core_key)), 0);
    EXPECT_EQ(mcu.status(withInfo(3, a.id, a.core_key)), -2);
    EXPECT_EQ(mcu.status(withInfo(2, a.id, a.core_key)), -2);
    EXPECT_EQ(mcu.status(withInfo(5, a.id, a.core_key)), -2);
    Bytes macFlow(a.mac_address, a.mac_address + 6);
    put(macFlow, a.alloc_flow_idx);
    EXPECT_EQ(mcu.status(withInfo(6, a.id, a.core_key, macFlow)), 0);
    EXPECT_EQ(mcu.status(withInfo(4, a.id, a.core_key, bytesOf(a.alloc_flow_idx))), 0);
    // A flow below the first one cannot be named.
    EXPECT_EQ(mcu.status(withInfo(11, a.id, a.core_key, bytesOf(start - 1))), -2);

    uint8_t refs = refCount();
    EXPECT_EQ(mcu.status(withInfo(12, a.id, a.core_key)), 0);
    EXPECT_EQ(refCount(), refs - 1);
    // Everything was freed: the same share is handed out again.
    AttachExt again = mcu.attachExt();
    ASSERT_EQ(+again.info.status, 0);
    EXPECT_EQ(mcu.status(withInfo(3, again.id, again.core_key)), 0);
    EXPECT_EQ(mcu.status(withInfo(12, again.id, again.core_key)), 0);
}

TEST(AnvlProxyServer, AnAttachToASwitchTypeThatCannotBeSetUpIsRefusedAndTheServerGoesOn)
{
    // The board's configuration opens only the 9-port switch: setting the 2-port type up fails.
    ProxyClient mcu(*cores().mcu2_1, 1, 504);
    for (uint8_t type : {RPMSG_KDRV_TP_ETHSWITCH_ATTACH, RPMSG_KDRV_TP_ETHSWITCH_ATTACH_EXT})
        EXPECT_EQ(mcu.status({type, RPMSG_KDRV_TP_ETHSWITCH_ANVLTYPE_2G}), -2) << +type;
    EXPECT_EQ(gAnvlMainAppObj.mcmCmdIf[ANVL_2G].hMboxCmd, nullptr);
    AttachExt a = mcu.attachExt();
    ASSERT_EQ(+a.info.status, 0);
    EXPECT_EQ(mcu.status(withInfo(12, a.id, a.core_key)), 0);
}

TEST(AnvlProxyServer, BothClientCoresShareTheHandleAndAHostOsClientIsServedToo)
{
    ProxyClient mcu(*cores().mcu2_1, 1, 501), host(*cores().hostOs, 2, 1030);
    AttachExt a = mcu.attachExt(), b = host.attachExt();
    ASSERT_EQ(+a.info.status, 0);
    ASSERT_EQ(+b.info.status, 0);
    EXPECT_EQ(+a.id, b.id);
    EXPECT_NE(+a.core_key, b.core_key);
    EXPECT_TRUE(inPartitionMacs(b.mac_address));
    EXPECT_NE(std::memcmp(a.mac_address, b.mac_address, 6), 0);
    EXPECT_EQ(gProxyServerObj.handleTbl.numEntries, 1u);
    EXPECT_EQ(host.status(withInfo(12, b.id, b.core_key)), 0);
    EXPECT_EQ(mcu.status(withInfo(12, a.id, a.core_key)), 0);
}

// Forged handles and keys are refused, and a detach from a client that holds no handle takes
// no reference that another client holds.
TEST(AnvlProxyServer, ForgedHandlesKeysAndDetachesAreRefused)
{
    ProxyClient mcu(*cores().mcu2_1, 1, 502), host(*cores().hostOs, 2, 1031);
    AttachExt a = mcu.attachExt();
    ASSERT_EQ(+a.info.status, 0);
    uint8_t refs = refCount();
    const struct {
        const char* what;
        ProxyClient* who;
        Bytes payload;
    } cases[] = {
        {"handle id with high bits", &mcu, withInfo(12, a.id | (1ull << 32), a.core_key)},
        {"handle id never handed out", &mcu, withInfo(12, a.id + 8, a.core_key)},
        {"handle id zero", &mcu, withInfo(2, 0, a.core_key)},
        {"wrong core key", &mcu, withInfo(12, a.id, a.core_key ^ 0x55)},
        {"another client's key on the host", &host, withInfo(12, a.id, a.core_key)},
        {"a detach from a client without a handle", &host, withInfo(12, a.id, 0)},
        {"a second detach from it", &host, withInfo(12, a.id, 0)},
        {"attach of switch type 2", &mcu, {RPMSG_KDRV_TP_ETHSWITCH_ATTACH, 2}},
        {"attach of the 2-port switch, which is not set up here", &host,
         {RPMSG_KDRV_TP_ETHSWITCH_ATTACH, RPMSG_KDRV_TP_ETHSWITCH_ANVLTYPE_2G}},
        {"extended attach of it", &mcu, {RPMSG_KDRV_TP_ETHSWITCH_ATTACH_EXT, RPMSG_KDRV_TP_ETHSWITCH_ANVLTYPE_2G}},
        {"a free with a forged key", &mcu, withInfo(9, a.id, a.core_key ^ 1, Bytes(a.mac_address, a.mac_address + 6))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.who->status(c.payload), -2) << c.what;
        EXPECT_EQ(refCount(), refs) << c.what;
        EXPECT_NE(Anvl_getHandle(ANVL_9G), nullptr) << c.what;
    }
    EXPECT_EQ(mcu.status(withInfo(12, a.id, a.core_key)), 0);
    EXPECT_EQ(mcu.status(withInfo(12, a.id, a.core_key)), -2);   // it holds none now
}

// A client that attaches twice holds one handle and one attachment: one detach ends both
// (while another client keeps the switch open).
TEST(AnvlProxyServer, ARepeatedAttachTakesNoSecondHandleOrAttachment)
{
    ProxyClient mcu(*cores().mcu2_1, 1, 507), host(*cores().hostOs, 2, 1032);
    AttachExt other = host.attachExt();
    ASSERT_EQ(+other.info.status, 0);
    AttachExt a = mcu.attachExt();
    ASSERT_EQ(+a.info.status, 0);
    uint8_t refs = refCount();
    std::optional<Bytes> r = mcu.request({RPMSG_KDRV_TP_ETHSWITCH_ATTACH, RPMSG_KDRV_TP_ETHSWITCH_ANVLTYPE_9G});
    ASSERT_TRUE(r);
    auto again = payloadAs<rpmsg_kdrv_ethswitch_attach_response>(*r);
    EXPECT_EQ(+again.info.status, 0);
    EXPECT_EQ(+again.core_key, +a.core_key);
    EXPECT_EQ(refCount(), refs);
    EXPECT_EQ(mcu.status(withInfo(12, a.id, a.core_key)), 0);
    const AnvlMcm_CoreAttachTable& attached = AnvlMcm_getObj(ANVL_9G)->coreAttachTable;
    ASSERT_NE(Anvl_getHandle(ANVL_9G), nullptr);
    for (uint32_t i = 0; i < attached.numCoresAttached; ++i) EXPECT_NE(attached.entry[i].coreId, 4u);
    EXPECT_EQ(host.status(withInfo(12, other.id, other.core_key)), 0);
}

TEST(AnvlProxyServer, CommandsPassForTheClientsCoreWithinTheirBounds)
{
    ProxyClient mcu(*cores().mcu2_1, 1, 503);
    AttachExt a = mcu.attachExt();
    ASSERT_EQ(+a.info.status, 0);
    const rdevEthSwitchServerCbFxn_t& cb = AnvlProxyRdevEthSwitchServerCbFxnTbl;
    uint8_t in[137] = {}, out[137];
    const struct {
        const char* what;
        uint32_t cmd, inLen, outLen;
        int32_t status;
    } cases[] = {
        {"version", ANVL_IOCTL_GET_VERSION, 0, sizeof(Anvl_GetVersionsOutArgs), 0},
        {"a private command", ANVL_IOCTL_TYPE_PRIVATE | ANVL_IOCTL_GET_VERSION, 0, sizeof(Anvl_GetVersionsOutArgs), -2},
        {"a size the command does not take", ANVL_IOCTL_GET_VERSION, 0, sizeof(Anvl_GetVersionsOutArgs) + 1, -2},
        {"input of 137", ANVL_IOCTL_GET_VERSION, 137, sizeof(Anvl_GetVersionsOutArgs), -2},
        {"output of 137", ANVL_IOCTL_GET_VERSION, 0, 137, -2},
        // The core's attachment is the manager's: a detach or attach past it would leave the
        // manager holding a key the driver no longer knows.
        {"detach of the core", ANVL_IOCTL_DETACH_CORE, sizeof(uint32_t), 0, -2},
        {"attach of the core", ANVL_IOCTL_ATTACH_CORE, sizeof(uint32_t), sizeof(Anvl_AttachCoreOutArgs), -2},
    };
    const uint32_t key = a.core_key, core = 4;
    for (const auto& c : cases) {
        std::memcpy(in, c.cmd == ANVL_IOCTL_DETACH_CORE ? &key : &core, sizeof key);
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(cb.ioctl_handler(4, a.id, a.core_key, c.cmd, in, c.inLen, out, c.outLen), c.status) << c.what;
        if (c.status != 0) EXPECT_EQ(out[0], 0xEE) << c.what;   // untouched on failure
    }
    EXPECT_EQ(cb.ioctl_handler(4, a.id + 4, a.core_key, ANVL_IOCTL_GET_VERSION, in, 0, out, sizeof(Anvl_GetVersionsOutArgs)), -2);

    // Through the wire: 128 bytes each way is the device's bound.
    rpmsg_kdrv_ethswitch_ioctl_request req{};
    req.header.message_type = RPMSG_KDRV_TP_ETHSWITCH_IOCTL;
    req.info = {a.id, a.core_key};
    req.cmd = ANVL_IOCTL_GET_VERSION;
    req.outargs_len = sizeof(Anvl_GetVersionsOutArgs);
    std::optional<Bytes> r = mcu.request(bytesOf(req));
    ASSERT_TRUE(r);
    auto resp = payloadAs<rpmsg_kdrv_ethswitch_ioctl_response>(*r);
    EXPECT_EQ(+resp.info.status, 0);
    Anvl_GetVersionsOutArgs v;
    std::memcpy(&v, resp.outargs, sizeof v);
    EXPECT_NE(+v.anvl.major | v.anvl.minor | v.anvl.id, 0u);
    EXPECT_EQ(mcu.status(withInfo(12, a.id, a.core_key)), 0);
}

// Through endpoint 26, from the attached client of core 4 and from a host-OS client that never
// attached (the handle id is the same for every client), the time-sync stack registration and
// its removal are refused.
TEST(AnvlProxyServer, NoClientCoreRegistersOrDropsTheTimeSyncStack)
{
    ProxyClient mcu(*cores().mcu2_1, 1, 513), host(*cores().hostOs, 2, 1033);
    AttachExt a = mcu.attachExt();
    ASSERT_EQ(+a.info.status, 0);
    const struct {
        ProxyClient* who;
        uint32_t key;
    } clients[] = {{&mcu, a.core_key}, {&host, 0}};
    for (const auto& c : clients) {
        proxy_testing::expectClientStackRegistrationRefused([&](uint32_t cmd, const void* in, uint32_t inLen) {
            rpmsg_kdrv_ethswitch_ioctl_request req{};
            req.header.message_type = RPMSG_KDRV_TP_ETHSWITCH_IOCTL;
            req.info = {a.id, c.key};
            req.cmd = cmd;
            req.inargs_len = inLen;
            if (inLen != 0) std::memcpy(req.inargs, in, inLen);
            std::optional<Bytes> r = c.who->request(bytesOf(req));
            return r ? +payloadAs<rpmsg_kdrv_ethswitch_ioctl_response>(*r).info.status : -100;
        });
    }
    EXPECT_EQ(mcu.status(withInfo(12, a.id, a.core_key)), 0);
}

// EtherType steering through endpoint 26 reaches only the requesting core's own flows: steering
// to another core's flow is refused, and so is taking away another core's steering of a type.
TEST(AnvlProxyServer, EtherTypeSteeringIsForTheClientsOwnFlowsOnly)
{
    ProxyClient mcu(*cores().mcu2_1, 1, 514), host(*cores().hostOs, 2, 1034);
    AttachExt a = mcu.attachExt(), b = host.attachExt();
    ASSERT_EQ(+a.info.status, 0);
    ASSERT_EQ(+b.info.status, 0);
    constexpr uint16_t kType = 0x88B6;
    constexpr int64_t kNone = -1;
    const auto steering = [&](uint8_t msg, const AttachExt& client, uint32_t flow) {
        Bytes rest;
        put(rest, kType);
        put(rest, flow);
        return withInfo(msg, client.id, client.core_key, rest);
    };
    Anvl_Handle h = Anvl_getHandle(ANVL_9G);
    // The flow offset the type is steered to, kNone when it is not.
    const auto steeredTo = [&]() -> int64_t {
        AnvlTarn_PolicerMatchParams match;
        std::memset(&match, 0, sizeof match);
        match.policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_ETHERTYPE;
        match.etherType.etherType = kType;
        AnvlTarn_GetPolicerEntryOutArgs found{};
        const Anvl_IoctlPrms prms = {&match, sizeof match, &found, sizeof found};
        if (Anvl_ioctl(h, AnvlAppSoc_getCoreId(), ANVL_TARN_IOCTL_GET_POLICER, &prms) != ANVL_SOK ||
            !found.threadIdEnable)
            return kNone;
        return found.threadId;
    };
    uint32_t start = 0, offsetA = 0;
    ASSERT_EQ(AnvlAppUtils_absFlowIdx2FlowIdxOffset(h, 4, a.alloc_flow_idx, &start, &offsetA), ANVL_SOK);
    const struct {
        const char* what;
        ProxyClient* who;
        Bytes payload;
        int32_t status;
        int64_t steered;
    } steps[] = {
        {"core 4 to core 0's flow", &mcu, steering(23, a, b.alloc_flow_idx), -2, kNone},
        {"core 4 to its own flow", &mcu, steering(23, a, a.alloc_flow_idx), 0, offsetA},
        {"core 0 steers it too, to its own flow", &host, steering(23, b, b.alloc_flow_idx), -2, offsetA},
        {"core 0 takes it away, naming its own flow", &host, steering(24, b, b.alloc_flow_idx), -2, offsetA},
        {"core 4 takes it away", &mcu, steering(24, a, a.alloc_flow_idx), 0, kNone},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(s.who->status(s.payload), s.status) << s.what;
        EXPECT_EQ(steeredTo(), s.steered) << s.what;
    }
    EXPECT_EQ(host.status(withInfo(12, b.id, b.core_key)), 0);
    EXPECT_EQ(mcu.status(withInfo(12, a.id, a.core_key)), 0);
}

TEST(AnvlProxyServer, RegistersOfTheOpenSwitchOnlyWordAlignedAndOnlyForAnAttachedCore)
{
    ProxyClient mcu(*cores().mcu2_1, 1, 504);
    const rdevEthSwitchServerCbFxn_t& cb = AnvlProxyRdevEthSwitchServerCbFxnTbl;
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(cb.regrd_handler(4, 0x0C03E13C, &value), -2);   // not attached yet
    AttachExt a = mcu.attachExt();
    ASSERT_EQ(+a.info.status, 0);
    const struct {
        uint32_t addr;
        int32_t status;
    } reads[] = {
        {0x0C03E13C, 0},  {0x0C000000, 0},  {0x0C020000, 0},  {0x0C03D2FC, 0},  {0x0C03E140, -2},
        {0x0C03E13E, -2}, {0x0C002300, -2}, {0x0C03B200, -2}, {0x0C03D300, -2}, {0x46000000, -2},
        {0x0BFFFFFC, -2}, {0xFFFFFFFC, -2}, {0x00000000, -2}, {0x0C0008FC, 0},  {0x0C000900, -2}, {0x0C000F00, 0},
        {0x0C000F8C, 0},  {0x0C000F90, -2}, {0x0C001000, -2},
    };
    for (const auto& r : reads) {
        value = 0xDEADBEEF;
        EXPECT_EQ(cb.regrd_handler(4, r.addr, &value), r.status) << std::hex << r.addr;
        if (r.status != 0) EXPECT_EQ(value, 0xDEADBEEFu) << std::hex << r.addr;
    }
    EXPECT_EQ(cb.regrd_handler(1, 0x0C03E13C, &value), -2);   // a core with no handle
    // Across the switch's window (sampled every 64 bytes) no read is a bus error that would
    // stop the core: each address is a register or refused.
    for (uint32_t addr = 0x0C000000; addr < 0x0C03E140; addr += 0x40) {
        int32_t status = cb.regrd_handler(4, addr, &value);
        EXPECT_TRUE(status == 0 || status == -2) << std::hex << addr;
    }
    (void)console();
    // Over the wire, a write answers what the register holds afterwards.
    std::optional<Bytes> r = mcu.request({RPMSG_KDRV_TP_ETHSWITCH_REGRD, 0x00, 0xE0, 0x03, 0x0C});
    ASSERT_TRUE(r);
    auto rd = payloadAs<rpmsg_kdrv_ethswitch_regrd_response>(*r);
    EXPECT_EQ(+rd.info.status, 0);
    Bytes wr{RPMSG_KDRV_TP_ETHSWITCH_REGWR, 0x00, 0xE0, 0x03, 0x0C};
    put(wr, rd.regval);
    r = mcu.request(wr);
    ASSERT_TRUE(r);
    EXPECT_EQ(+payloadAs<rpmsg_kdrv_ethswitch_regwr_response>(*r).info.status, 0);
    EXPECT_EQ(+payloadAs<rpmsg_kdrv_ethswitch_regwr_response>(*r).regval, rd.regval);
    EXPECT_EQ(mcu.status({RPMSG_KDRV_TP_ETHSWITCH_REGRD, 0x02, 0xE0, 0x03, 0x0C}), -2);
    EXPECT_EQ(mcu.status(withInfo(12, a.id, a.core_key)), 0);
    EXPECT_EQ(cb.regrd_handler(4, 0x0C03E13C, &value), -2);   // detached
}

// A frame from a MAC port's cable to the MAC a client registered for its flow lands on that
// flow: the test opens the flow and offers it buffers as the client core would, and reads the
// frame from the flow's completion ring.
TEST(AnvlProxyServer, AFrameToARegisteredMacLandsOnTheClientsFlow)
{
    ProxyClient mcu(*cores().mcu2_1, 1, 506);
    AttachExt a = mcu.attachExt();
    ASSERT_EQ(a.info.status, 0);
    Bytes macFlow(a.mac_address, a.mac_address + 6);
    put(macFlow, a.alloc_flow_idx);
    ASSERT_EQ(mcu.status(withInfo(6, a.id, a.core_key, macFlow)), 0);

    Anvl_Handle h = Anvl_getHandle(ANVL_9G);
    uint32_t start = 0, offset = 0;
    ASSERT_EQ(AnvlAppUtils_absFlowIdx2FlowIdxOffset(h, 4, a.alloc_flow_idx, &start, &offset), ANVL_SOK);
    AnvlDma_OpenRxFlowPrms prms;
    AnvlDma_initRxFlowParams(&prms);
    prms.hFennDrv = AnvlMcm_getObj(ANVL_9G)->hFennDrv;
    AnvlAppUtils_setCommonRxFlowPrms(&prms);
    prms.startIdx = start;
    prms.flowIdx = offset;
    korvo_testing::TraceCapture trace;
    AnvlDma_RxFlowHandle flow = AnvlDma_openRxFlow(&prms);
    ASSERT_NE(flow, nullptr) << trace.text();
    AnvlDma_PktInfoQ offer;
    AnvlUtils_initQ(&offer);
    for (int i = 0; i < 4; ++i) {
        AnvlDma_PktInfo* p = AnvlAppMemUtils_allocEthPktFxn(nullptr, ANVL_APPUTILS_RX_FLOW_MTU, 128);
        ASSERT_NE(p, nullptr);
        p->userBufLen = ANVL_APPUTILS_RX_FLOW_MTU;
        AnvlUtils_enQ(&offer, &p->node);
    }
    AnvlAppUtils_submitRxPackets(flow, &offer);

    anvl_test::TestWires wires({0});
    ASSERT_NO_FATAL_FAILURE(wires.plug());
    for (int tick = 0; tick < 100 && !AnvlAppUtils_isPortLinkUp(h, 3, 0); ++tick)
        zel_korvo_knl_Task_sleep__E(ANVL_APP_TICK_PERIOD);
    ASSERT_TRUE(AnvlAppUtils_isPortLinkUp(h, 3, 0));
    vsoc::Frame f(64, 0);
    std::memcpy(f.data(), a.mac_address, 6);
    const uint8_t src[6] = {0x02, 0, 0, 0, 0, 0x77};
    std::memcpy(f.data() + 6, src, 6);
    f[12] = 0x88;
    f[13] = 0xB5;
    f[14] = 0x5A;
    wires.send(0, f);
    wires.settle();

    AnvlDma_PktInfoQ got;
    AnvlUtils_initQ(&got);
    ASSERT_EQ(AnvlDma_retrieveRxPackets(flow, &got), ANVL_SOK);
    ASSERT_EQ(got.count, 1u);
    auto* p = reinterpret_cast<AnvlDma_PktInfo*>(AnvlUtils_deQ(&got));
    EXPECT_EQ(std::memcmp(p->bufPtr, a.mac_address, 6), 0);
    EXPECT_EQ(p->bufPtr[14], 0x5A);
    AnvlUtils_enQ(&got, &p->node);
    AnvlAppUtils_freePktInfoQ(&got);

    // The statistics dump counts it where it entered, on MAC port 0, and where it left.
    rpmsg_kdrv_ethswitch_c2s_notify n = notification(a, RPMSG_KDRV_TP_ETHSWITCH_CLIENTNOTIFY_DUMPSTATS);
    std::string out;
    ASSERT_TRUE(dumped(mcu, n, out));
    const std::size_t port0 = out.find("External Port 0 Statistics"), port1 = out.find("External Port 1 Statistics");
    ASSERT_NE(port0, std::string::npos);
    EXPECT_LT(out.find("  rxGoodFrames            = 1\n", port0), port1);
    EXPECT_LT(out.find("  txGoodFrames            = 1\n"), port0);   // the host port sent it on

    AnvlDma_PktInfoQ fq, cq;
    AnvlUtils_initQ(&fq);
    AnvlUtils_initQ(&cq);
    EXPECT_EQ(AnvlDma_closeRxFlow(flow, &fq, &cq), ANVL_SOK);
    AnvlAppUtils_freePktInfoQ(&fq);
    AnvlAppUtils_freePktInfoQ(&cq);
    wires.unplug();
    EXPECT_EQ(mcu.status(withInfo(7, a.id, a.core_key, macFlow)), 0);
    EXPECT_EQ(mcu.status(withInfo(12, a.id, a.core_key)), 0);
}

// A client core steers only the address it was given: broadcast (every ARP request of the
// wires) and a host's address are refused and leave no steering behind.
TEST(AnvlProxyServer, AClientRegistersNoAddressButItsOwn)
{
    ProxyClient mcu(*cores().mcu2_1, 1, 507);
    AttachExt a = mcu.attachExt();
    ASSERT_EQ(a.info.status, 0);
    const auto registration = [&](const uint8_t* mac) {
        Bytes b(mac, mac + 6);
        put(b, a.alloc_flow_idx);
        return b;
    };
    const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t host[6] = {0x02, 0, 0, 0, 0, 0x77};
    Anvl_Handle h = Anvl_getHandle(ANVL_9G);
    for (const uint8_t* mac : {broadcast, host}) {
        EXPECT_EQ(mcu.status(withInfo(RPMSG_KDRV_TP_ETHSWITCH_REGISTER_MAC, a.id, a.core_key, registration(mac))), -2);
        AnvlTarn_PolicerMatchParams m;
        std::memset(&m, 0, sizeof m);
        m.policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_DST_MAC;
        std::memcpy(m.dstMacAddr.addr.addr, mac, 6);
        AnvlTarn_GetPolicerEntryOutArgs found = {};
        const Anvl_IoctlPrms get = {&m, sizeof m, &found, sizeof found};
        EXPECT_NE(Anvl_ioctl(h, AnvlAppSoc_getCoreId(), ANVL_TARN_IOCTL_GET_POLICER, &get), ANVL_SOK);
    }
    const Bytes own = registration(a.mac_address);
    EXPECT_EQ(mcu.status(withInfo(RPMSG_KDRV_TP_ETHSWITCH_REGISTER_MAC, a.id, a.core_key, own)), 0);
    EXPECT_EQ(mcu.status(withInfo(RPMSG_KDRV_TP_ETHSWITCH_UNREGISTER_MAC, a.id, a.core_key, own)), 0);
    EXPECT_EQ(mcu.status(withInfo(RPMSG_KDRV_TP_ETHSWITCH_DETACH, a.id, a.core_key)), 0);
}

TEST(AnvlProxyServer, DumpStatsPrintsTheNonZeroCountersAndTheLoadReportItsTasks)
{
    ProxyClient mcu(*cores().mcu2_1, 1, 505);
    AttachExt a = mcu.attachExt();
    ASSERT_EQ(+a.info.status, 0);
    rpmsg_kdrv_ethswitch_c2s_notify n = notification(a, RPMSG_KDRV_TP_ETHSWITCH_CLIENTNOTIFY_DUMPSTATS);
    std::string out;
    ASSERT_TRUE(dumped(mcu, n, out));
    EXPECT_NE(out.find("NotifyId:RPMSG_KDRV_TP_ETHSWITCH_CLIENTNOTIFY_DUMPSTATS"), std::string::npos);
    EXPECT_NE(out.find("\n Port 0 Statistics\n-----------------------------------------\n"), std::string::npos);
    EXPECT_EQ(out.find("= 0\n"), std::string::npos);   // zero counters are not printed

    // A load report: names inside the shared window are read, others printed as addresses.
    n.notifyid = RPMSG_KDRV_TP_ETHSWITCH_CLIENTNOTIFY_CUSTOM;
    uint8_t report[88] = {};
    const uint32_t shared = IPC_VRING_POOL_BASE + IPC_VRING_POOL_SIZE - 64;
    std::memcpy(reinterpret_cast<char*>(uintptr_t{shared}), "ipc_task\0", 9);
    const uint32_t tasks[2][2] = {{shared, 12}, {0x00001000, 7}};
    std::memcpy(report, tasks, sizeof tasks);
    const uint32_t counts[6] = {3, 4, 55, 20, 30, 99};   // isr, swi, cpu, active, total, packets
    std::memcpy(report + 64, counts, sizeof counts);
    std::memcpy(n.notify_info, report, sizeof report);
    n.notify_info_len = sizeof report;
    (void)console();
    ASSERT_TRUE(mcu.raw().send(packet(1, RPMSG_KDRV_TP_PACKET_TYPE_MESSAGE, 1, bytesOf(n))));
    out.clear();
    ASSERT_TRUE(waitFor([&] { out += console(); return out.find("Active task count") != std::string::npos &&
                                                       out.rfind("********\n") > out.find("Active task count"); }, 500));
    EXPECT_NE(out.find("CPU Load:55\n"), std::string::npos);
    EXPECT_NE(out.find("Active task count:20\n"), std::string::npos);
    EXPECT_NE(out.find("TASK:ipc_task:12\n"), std::string::npos);
    EXPECT_NE(out.find("TASK:0x00001000:7\n"), std::string::npos);
    std::size_t taskLines = 0;
    for (std::size_t at = out.find("TASK:"); at != std::string::npos; at = out.find("TASK:", at + 1)) ++taskLines;
    EXPECT_EQ(taskLines, 8u);   // 20 active, 8 entries
    EXPECT_EQ(mcu.status(withInfo(12, a.id, a.core_key)), 0);
}

uint32_t freeElements(const app_queue_t& q)
{
    uint32_t n = 0;
    for (const zel_korvo_knl_Queue_Elem* e = q.obj.elem.next; e != &q.obj.elem; e = e->next) ++n;
    return n;
}

// A client that floods the endpoint with requests and device-info requests without reading:
// what the endpoint holds is answered, the rest is dropped by the transport and counted, no
// record, container or buffer stays taken, and the next request is served.
TEST(AnvlProxyServer, AFloodIsAnsweredAsFarAsTheEndpointHoldsAndLeaksNothing)
{
    ProxyClient mcu(*cores().mcu2_1, 1, 512);
    Bytes ping(sizeof(rpmsg_kdrv_ethswitch_ping_request), 0);
    ping[0] = RPMSG_KDRV_TP_ETHSWITCH_PING_REQUEST;
    const uint32_t dropped = gRPMessageStats.noBuffer;
    uint32_t sent = 0, answered = 0;
    for (uint32_t i = 0; i < 160; ++i) sent += mcu.raw().send(packet(1, 0, 9000 + i, ping));
    for (uint32_t i = 0; i < 80; ++i) sent += mcu.raw().send(packet(0, 0, 9500 + i, {0}));
    while (mcu.raw().next(100)) ++answered;
    EXPECT_GT(answered, 0u);
    EXPECT_EQ(answered + (gRPMessageStats.noBuffer - dropped), sent);
    EXPECT_EQ(freeElements(gRdevEthSwitchServerState.message_pool), RDEV_ETHSWITCH_SERVER_MAX_MESSAGES);
    EXPECT_EQ(freeElements(g_rdev_data.message_pool), APP_REMOTE_DEVICE_MAX_MESSAGES);
    EXPECT_EQ(freeElements(g_rdev_data.msg_container_pool), APP_REMOTE_DEVICE_MAX_CONTAINERS);
    EXPECT_TRUE(mcu.request(ping));
}

// While no stack runs (before its first start, or after it stopped) an address registration
// finds no route table: refused, and the firmware keeps serving.
void registrationsRefusedWithoutTheStack()
{
    ProxyClient mcu(*cores().mcu2_1, 1, 511);
    AttachExt a = mcu.attachExt();
    ASSERT_EQ(+a.info.status, 0);
    const Bytes registration = {0x02, 0, 0, 0, 0, 0x51, 192, 168, 1, 20};
    EXPECT_EQ(mcu.status(withInfo(16, a.id, a.core_key, registration)), -2);
    EXPECT_EQ(mcu.status(withInfo(18, a.id, a.core_key, Bytes{192, 168, 1, 20})), -2);
    EXPECT_EQ(mcu.status(withInfo(12, a.id, a.core_key)), 0);
}

TEST(AnvlProxyServer, AddressRegistrationsBeforeTheStackRunsAreRefused) { registrationsRefusedWithoutTheStack(); }

// The stack runs over its test device with 192.168.1.10/24 while a client of core 4 registers
// its IPv4 addresses with the proxy.
class ProxyArp : public ossa_testing::IpStackTest {
protected:
    struct Entry {
        uint32_t ip;
        Bytes mac;
        bool operator==(const Entry&) const = default;
    };
    static std::vector<Entry> staticArpTable()
    {
        uint32_t count = 0;
        LLI_INFO* list = nullptr;
        LLIGetStaticARPTable(&count, &list);
        std::vector<Entry> out;
        for (auto* n = reinterpret_cast<OSSA_LIST_NODE*>(list); n; n = n->p_next) {
            auto* e = reinterpret_cast<LLI_INFO*>(n);
            out.push_back({e->IPAddr, Bytes(e->MacAddr, e->MacAddr + 6)});
        }
        LLIFreeStaticARPTable(list);
        EXPECT_EQ(out.size(), count);
        return out;
    }
    // A request and its status, with the console's text up to the end of the printed table
    // (empty when nothing was printed).
    static int32_t request(ProxyClient& c, const Bytes& payload, std::string& out)
    {
        (void)console();
        int32_t status = c.status(payload);
        out.clear();
        (void)waitFor([&] { out += console(); return out.find("--------------- \n") != std::string::npos; }, 50);
        out += console();
        return status;
    }
    static Bytes registration(const Bytes& mac, const Bytes& ip)
    {
        Bytes b = mac;
        b.insert(b.end(), ip.begin(), ip.end());
        return b;
    }
    // One printed row of the static ARP table.
    static std::string row(int index, const std::string& ip, const std::string& mac)
    {
        return std::to_string(index) + " " + std::string(8, ' ') + ip + std::string(15 - ip.size() + 4, ' ') + mac + "\n";
    }
};

TEST_F(ProxyArp, ARegisteredAddressBecomesAStaticEntryUntilItIsUnregistered)
{
    ProxyClient mcu(*cores().mcu2_1, 1, 508);
    AttachExt a = mcu.attachExt();
    ASSERT_EQ(+a.info.status, 0);
    const Bytes peer = {192, 168, 1, 20}, first = {0x02, 0, 0, 0, 0, 0x21}, second = {0x02, 0, 0, 0, 0xAB, 0x22};
    const uint32_t peerIp = ossa_testing::kPeerIp;
    std::string out;

    const uint32_t dropped = proxyTestConsoleOutputDropped();
    EXPECT_EQ(request(mcu, withInfo(16, a.id, a.core_key, registration(first, peer)), out), 0);
    EXPECT_GT(proxyTestConsoleOutputDropped(), dropped);   // the route table print, with no console session to see it
    EXPECT_EQ(staticArpTable(), (std::vector<Entry>{{peerIp, first}}));
    EXPECT_NE(out.find("Function:AnvlProxyServer_registerIpv4MacHandlerCb,HostId:4,"), std::string::npos) << out;
    EXPECT_NE(out.find(", MacAddress:2:0:0:0:0:21 IPv4Addr:192.168.1.20\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n================LLI Table entries=========== \n\nNumber of Static ARP Entries: 1 \n"
                       "\nSNo.      IP Address         MAC Address  \n------    -------------      --------------- \n" +
                       row(1, "192.168.1.20", "02:00:00:00:00:21")),
              std::string::npos)
        << out;

    // Registered again, the address keeps its one entry with the new MAC.
    EXPECT_EQ(request(mcu, withInfo(16, a.id, a.core_key, registration(second, peer)), out), 0);
    EXPECT_EQ(staticArpTable(), (std::vector<Entry>{{peerIp, second}}));
    EXPECT_NE(out.find(row(1, "192.168.1.20", "02:00:00:00:AB:22")), std::string::npos) << out;

    EXPECT_EQ(request(mcu, withInfo(18, a.id, a.core_key, peer), out), 0);
    EXPECT_TRUE(staticArpTable().empty());
    EXPECT_NE(out.find("Function:AnvlProxyServer_unregisterIpv4MacHandlerCb,HostId:4,"), std::string::npos) << out;
    EXPECT_NE(out.find(",IPv4Addr:c0:a8:1:14\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Number of Static ARP Entries: 0 \n"), std::string::npos) << out;
    // Nothing is left to remove: refused, and the table is printed all the same.
    EXPECT_EQ(request(mcu, withInfo(18, a.id, a.core_key, peer), out), -2);
    EXPECT_NE(out.find("Number of Static ARP Entries: 0 \n"), std::string::npos) << out;
    EXPECT_EQ(mcu.status(withInfo(12, a.id, a.core_key)), 0);
}

// Endpoint 26's receive task runs above the stack's kernel priority; a registration enters the
// stack's lock below it, and the task has its own priority back after the request.
TEST_F(ProxyArp, RegistrationsEnterTheStackBelowItsKernelPriority)
{
    ossa_testing::DebugLevels levels(DBG_ERROR, DBG_NONE);
    ProxyClient mcu(*cores().mcu2_1, 1, 515);
    AttachExt a = mcu.attachExt();
    ASSERT_EQ(+a.info.status, 0);
    const Bytes peer = {192, 168, 1, 20}, mac = {0x02, 0, 0, 0, 0, 0x51};
    std::string out;
    korvo_testing::TraceCapture trace;
    EXPECT_EQ(request(mcu, withInfo(16, a.id, a.core_key, registration(mac, peer)), out), 0);
    EXPECT_EQ(request(mcu, withInfo(18, a.id, a.core_key, peer), out), 0);
    EXPECT_EQ(trace.text().find("llEnter: Illegal priority call"), std::string::npos) << trace.text();
    EXPECT_EQ(static_cast<zel_korvo_knl_Task_Handle>(g_rdev_data.rx_task)->priority,
              static_cast<qel_Int>(APP_REMOTE_DEVICE_RXTX_TASK_PRI));
    EXPECT_EQ(mcu.status(withInfo(12, a.id, a.core_key)), 0);
}

// Addresses the stack keeps no static entry for are refused after the second try; the table is
// printed anyway.
TEST_F(ProxyArp, AnAddressWithoutAPossibleEntryIsRefused)
{
    ProxyClient mcu(*cores().mcu2_1, 1, 509);
    AttachExt a = mcu.attachExt();
    ASSERT_EQ(+a.info.status, 0);
    const Bytes mac = {0x02, 0, 0, 0, 0, 0x31};
    const struct {
        const char* what;
        Bytes ip;
    } cases[] = {
        {"our own address", {192, 168, 1, 10}}, {"0.0.0.0", {0, 0, 0, 0}},   {"broadcast", {255, 255, 255, 255}},
        {"multicast", {224, 0, 0, 1}},          {"no route", {10, 9, 9, 9}},
    };
    std::string out;
    for (const auto& c : cases) {
        EXPECT_EQ(request(mcu, withInfo(16, a.id, a.core_key, registration(mac, c.ip)), out), -2) << c.what;
        EXPECT_NE(out.find("Failed to add Static ARP Entry \n\n================LLI Table entries"), std::string::npos) << c.what << out;
        EXPECT_NE(out.find("Number of Static ARP Entries: 0 \n"), std::string::npos) << c.what << out;
        EXPECT_TRUE(staticArpTable().empty()) << c.what;
    }
    EXPECT_EQ(mcu.status(withInfo(12, a.id, a.core_key)), 0);
}

// A handle the proxy never handed out gets neither a registration nor a removal, and nothing
// past the request's own line is printed.
TEST_F(ProxyArp, AForgedHandleRegistersAndRemovesNothing)
{
    ProxyClient mcu(*cores().mcu2_1, 1, 510);
    AttachExt a = mcu.attachExt();
    ASSERT_EQ(+a.info.status, 0);
    const Bytes peer = {192, 168, 1, 20}, mac = {0x02, 0, 0, 0, 0, 0x41};
    std::string out;
    ASSERT_EQ(request(mcu, withInfo(16, a.id, a.core_key, registration(mac, peer)), out), 0);
    const uint64_t forged[] = {a.id + 8, a.id | (1ull << 32), 0};
    for (uint64_t id : forged) {
        EXPECT_EQ(request(mcu, withInfo(16, id, a.core_key, registration({0x02, 0, 0, 0, 0, 0x42}, {192, 168, 1, 21})), out),
                  -2)
            << std::hex << id;
        EXPECT_EQ(out.find("LLI Table"), std::string::npos) << out;
        EXPECT_EQ(request(mcu, withInfo(18, id, a.core_key, peer), out), -2) << std::hex << id;
        EXPECT_EQ(out.find("LLI Table"), std::string::npos) << out;
        EXPECT_EQ(staticArpTable(), (std::vector<Entry>{{ossa_testing::kPeerIp, mac}})) << std::hex << id;
    }
    EXPECT_EQ(request(mcu, withInfo(18, a.id, a.core_key, peer), out), 0);
    EXPECT_EQ(mcu.status(withInfo(12, a.id, a.core_key)), 0);
}

TEST(AnvlProxyServerAfterTheStack, AddressRegistrationsAreRefused) { registrationsRefusedWithoutTheStack(); }

}  // namespace
