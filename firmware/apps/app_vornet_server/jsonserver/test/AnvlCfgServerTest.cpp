// The JSON configuration server on a booted kernel with everything behind it real: the board
// brought up as main brings it up, the switch set up by the stack's "eth0" and opened by the
// manager, the stack on eth0 with 192.0.2.2, test peers behind MAC ports 0 and 3. The address
// hook starts the server and the forwarding task; a client on the firmware's own address speaks
// to port 5555 in 1024-byte frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "apps/app_vornet_server/AnvlAppInterVlan.h"
#include "apps/app_vornet_server/jsonserver/AnvlCfgServer.h"
#include "apps/app_vornet_server/jsonserver/test/JsonClient.h"
#include "apps/app_vornet_server/jsonserver/test/SocProbe.h"
#include "drv/anvl/drebanvl/test/Eth0Stack.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlStats.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/pavclient/src/Pavclient.h"
#include "korvo/testing/KernelTest.h"
#include "ossa/stack/utils/byteorder.h"
#include "utils/anvl/AnvlAppUtils.h"
#include "utils/board/AnvlAppBoardUtils.h"
#include "utils/board/AnvlAppSoc.h"

namespace {

korvo_testing::BeforeKernelStart initInMain([] {
    json_test::openConsole();
    (void)Pavclient_init(nullptr);
    AnvlAppBoardUtils_initMaelo();
});

using namespace drebanvl_test;

extern "C" void IpAddrHookFxn(uint32_t IPAddr, uint32_t IfIdx, uint32_t fAdd);
using ossa_testing::Bytes;

constexpr uint32_t kFrame = ANVL_CFGSERVER_FRAME_BYTES;
constexpr unsigned kIngPort = 0, kEgrPort = 3;

std::string frameOf(const std::string& text)
{
    std::string f(kFrame, '\0');
    std::memcpy(f.data(), text.data(), std::min<size_t>(text.size(), kFrame));
    return f;
}
std::string textOf(const std::string& frame)
{
    return std::string(frame.c_str());
}

class AnvlCfgServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Eth0Stack::createClock();
        stack = new Eth0Stack;
        ASSERT_NO_FATAL_FAILURE(stack->start());
        ASSERT_NO_FATAL_FAILURE(wires.plug());
        // Both ports forward once the driver's tick has seen their links.
        ASSERT_TRUE(Eth0Stack::waitFor([] {
            const Anvl_Handle h = Anvl_getHandle(ANVL_9G);
            return AnvlAppUtils_isPortLinkUp(h, AnvlAppSoc_getCoreId(), kIngPort) &&
                   AnvlAppUtils_isPortLinkUp(h, AnvlAppSoc_getCoreId(), kEgrPort);
        }));
        anvl_test::TestWires::settle();
        IpAddrHookFxn(kOurIp, 1, 1);
        json_test::openSession();
    }

    void TearDown() override
    {
        for (json_test::Client c : clients) json_test::closeClient(c);
        clients.clear();
    }

    json_test::Client connectClient()
    {
        json_test::Client c = json_test::connectTo(kOurIp, ANVL_CFGSERVER_PORT);
        EXPECT_NE(c, nullptr);
        clients.push_back(c);
        return c;
    }
    json_test::Client client() { return clients.empty() ? connectClient() : clients.back(); }
    static void sendAll(json_test::Client c, const std::string& bytes) { ASSERT_TRUE(json_test::sendAll(c, bytes)); }
    static std::string readFrame(json_test::Client c) { return json_test::receive(c, kFrame); }
    std::string ask(const std::string& text)
    {
        sendAll(client(), frameOf(text));
        return textOf(readFrame(client()));
    }

    static Eth0Stack* stack;
    static anvl_test::TestWires wires;
    std::vector<json_test::Client> clients;
};
Eth0Stack* AnvlCfgServerTest::stack;
anvl_test::TestWires AnvlCfgServerTest::wires{kIngPort, kEgrPort};

const char kNoCmd[] = "{\"Error\":\"No cmd\"}";

TEST_F(AnvlCfgServerTest, RequestsWithoutAUsableCommandGetNoCmd)
{
    const char* requests[] = {
        "{\"cmd\":0}", "{\"cmd\":13}", "{\"cmd\":19}", "{\"cmd\":-1}", "{\"cmd\":25}", "{\"vlanId\":1}",
        "{\"cmd\":\"12345\"}",   // longer than the command field
        "{\"cmd\"}",             // a key without a value
        "{\"cmd\":\"7x\"}", "{\"cmd\":7.5}", "{\"cmd\":true}",   // not wholly a number
        "not json at all",
    };
    for (const char* r : requests)
        EXPECT_EQ(ask(r), kNoCmd) << r;
    // The key is found anywhere, as a string or a number value.
    EXPECT_NE(ask("{\"x\":1,\"cmd\":\"7\"}").find("\"load\":"), std::string::npos);
}

TEST_F(AnvlCfgServerTest, AFrameInThreeWritesAndTwoFramesInOneAreReadAsFrames)
{
    const std::string f = frameOf("{\"cmd\":7}");
    json_test::Client s = client();
    sendAll(s, f.substr(0, 100));
    (void)Osal_delay(20);
    sendAll(s, f.substr(100, 600));
    (void)Osal_delay(20);
    sendAll(s, f.substr(700));
    EXPECT_EQ(textOf(readFrame(s)).rfind("{\"load\":", 0), 0u);
    sendAll(s, frameOf("{\"cmd\":7}") + frameOf("{\"cmd\":0}"));
    EXPECT_EQ(textOf(readFrame(s)).rfind("{\"load\":", 0), 0u);
    EXPECT_EQ(textOf(readFrame(s)), kNoCmd);
}

TEST_F(AnvlCfgServerTest, AClientClosingMidFrameGetsNothingAndTheNextIsServed)
{
    json_test::Client first = connectClient();
    sendAll(first, frameOf("{\"cmd\":7}").substr(0, 500));
    (void)Osal_delay(20);
    json_test::closeClient(first);
    clients.clear();
    json_test::Client next = connectClient();
    sendAll(next, frameOf("{\"cmd\":0}"));
    EXPECT_EQ(textOf(readFrame(next)), kNoCmd);
}

TEST_F(AnvlCfgServerTest, AClientThatSendsNoWholeFrameIsDroppedAndTheNextIsServed)
{
    const std::string request = frameOf("{\"cmd\":0}");
    const struct {
        const char* name;
        std::string sent;
    } holders[] = {
        {"sends nothing", ""},
        {"sends part of a frame", request.substr(0, 500)},
    };
    for (const auto& h : holders) {
        json_test::Client holder = connectClient();
        if (!h.sent.empty())
            sendAll(holder, h.sent);
        // The next client waits a second longer than the server waits for the first one's frame.
        json_test::Client next =
            json_test::connectTo(kOurIp, ANVL_CFGSERVER_PORT, ANVL_CFGSERVER_RECV_TIMEOUT_SECONDS + 1);
        ASSERT_NE(next, nullptr);
        clients.push_back(next);
        sendAll(next, request);
        EXPECT_EQ(textOf(readFrame(next)), kNoCmd) << h.name;
        EXPECT_EQ(readFrame(holder), "") << h.name << ": the dropped client's connection ends";
    }
}

TEST_F(AnvlCfgServerTest, AClientThatTricklesItsFrameIsDroppedAtTheFramesDeadline)
{
    // A byte at a time, each well within the time-out, for twice the time-out: the frame's time
    // runs out all the same, and the client behind is answered by then.
    json_test::Client holder = connectClient();
    json_test::Client next = json_test::connectTo(kOurIp, ANVL_CFGSERVER_PORT, 1);
    ASSERT_NE(next, nullptr);
    clients.push_back(next);
    sendAll(next, frameOf("{\"cmd\":0}"));
    constexpr uint32_t kPauseMs = 500;
    for (uint32_t t = 0; t < 2 * ANVL_CFGSERVER_RECV_TIMEOUT_SECONDS * 1000; t += kPauseMs) {
        (void)json_test::sendAll(holder, "{", false);
        (void)Osal_delay(kPauseMs);
    }
    EXPECT_EQ(textOf(readFrame(next)), kNoCmd);
    EXPECT_EQ(readFrame(holder), "") << "the dropped client's connection ends";
}

TEST_F(AnvlCfgServerTest, AClientThatNeverReadsItsRepliesDoesNotHoldTheServer)
{
    // Requests until the server's replies fill both ends' buffers and it can send no more, and
    // then stops reading: the client's own send no longer goes through.
    json_test::Client stuck = connectClient();
    const std::string request = frameOf("{\"cmd\":7}");
    for (int i = 0; i < 64 && json_test::sendAll(stuck, request, false); i++)
        (void)Osal_delay(2);
    json_test::Client next = json_test::connectTo(kOurIp, ANVL_CFGSERVER_PORT);
    ASSERT_NE(next, nullptr);
    clients.push_back(next);
    sendAll(next, frameOf("{\"cmd\":0}"));
    EXPECT_EQ(textOf(readFrame(next)), kNoCmd);
}

TEST_F(AnvlCfgServerTest, TheVersionNamesEveryBlock)
{
    const std::string v = ask("{\"cmd\":1}");
    for (const char* block : {"{\"ss\":{\"major\":", "\"anvl\":", "\"tarn\":", "\"orlo\":", "\"mdio\":", "\"bu\":"})
        EXPECT_NE(v.find(block), std::string::npos) << v;
    EXPECT_EQ(ask("{\"cmd\":2}").rfind("{\"rateLimitEnabled\":", 0), 0u);
}

TEST_F(AnvlCfgServerTest, AVlanIsAddedFoundAgainAndRemoved)
{
    const std::string added = ask("{\"cmd\":6,\"vlanId\":77,\"vlanMemberMask\":511,\"isEnable\":1}");
    ASSERT_EQ(added.rfind("{\"tarnEntryIndex\":", 0), 0u) << added;
    EXPECT_NE(added.find_first_of("0123456789"), std::string::npos) << added;
    EXPECT_EQ(ask("{\"cmd\":6,\"vlanId\":77,\"vlanMemberMask\":511,\"isEnable\":1}"), added);
    EXPECT_EQ(ask("{\"cmd\":6,\"vlanId\":77}"), "{\"tarnEntryIndex\":\"R\"}");
    EXPECT_EQ(ask("{\"cmd\":6,\"vlanId\":77}"), "{\"tarnEntryIndex\":\"NF\"}");
}

TEST_F(AnvlCfgServerTest, AMulticastEntryIsAddedAndRemoved)
{
    const std::string req = "{\"cmd\":8,\"addr\":\"01:00:5e:01:02:03\",\"vlanMemberMask\":3,\"isEnable\":";
    const std::string added = ask(req + "1}");
    EXPECT_EQ(added.rfind("{\"tarnEntryIndex\":", 0), 0u) << added;
    EXPECT_EQ(added.find('"', 18), std::string::npos) << "an index, not a code: " << added;
    EXPECT_EQ(ask(req + "0}"), "{\"tarnEntryIndex\":\"R\"}");
    EXPECT_EQ(ask(req + "0}"), "{\"tarnEntryIndex\":\"NF\"}");
}

TEST_F(AnvlCfgServerTest, StatisticsListEveryCounterAndShowReceivedFrames)
{
    Eth0Stack::arpFromPeer(kIngPort);
    ASSERT_TRUE(Eth0Stack::waitFor([] { return false; }, 50) || true);
    const std::string host = ask("{\"cmd\":4}");
    ASSERT_EQ(host.rfind("{\"val\":[", 0), 0u) << host;
    EXPECT_EQ(host.substr(host.size() - 2), "]}");
    EXPECT_EQ(std::count(host.begin(), host.end(), ','), static_cast<long>(OKU_ANVL_NUM_STATS - 1));
    const std::string port = ask("{\"cmd\":5,\"portNum\":0}");
    ASSERT_EQ(port.rfind("{\"val\":[", 0), 0u) << port;
    // The first MAC-port counter is the good frames received: the peer's ARP request is one.
    EXPECT_NE(port.substr(8, 2), "0,") << port;
}

TEST_F(AnvlCfgServerTest, WithoutASwitchHandleEveryCommandAnswersAnError)
{
    const Anvl_Handle kept = gAnvlCfgServerObj.hAnvl;
    gAnvlCfgServerObj.hAnvl = nullptr;
    const char* requests[] = {"{\"cmd\":1}", "{\"cmd\":2}", "{\"cmd\":4}", "{\"cmd\":5,\"portNum\":0}",
                              "{\"cmd\":6,\"vlanId\":5,\"isEnable\":1}", "{\"cmd\":3,\"vlanId\":1,\"addr\":\"00:11:22:33:44:55\"}"};
    for (const char* r : requests)
        EXPECT_EQ(ask(r), "{\"Error\":\"No switch\"}") << r;
    gAnvlCfgServerObj.hAnvl = kept;
    EXPECT_EQ(ask("{\"cmd\":1}").rfind("{\"ss\":", 0), 0u);
}

TEST(AnvlCfgServerReply, StatisticsThatDoNotFitAreCutAtANumberAndMarked)
{
    AnvlStats_PortStats stats;
    for (uint64_t& v : stats.val) v = UINT64_MAX;
    uint8_t reply[kFrame];
    std::memset(reply, 0xAA, sizeof reply);
    AnvlCfgServer_replyStats(reply, stats);
    const std::string text(reinterpret_cast<const char*>(reply), strnlen(reinterpret_cast<const char*>(reply), kFrame));
    ASSERT_LT(text.size(), kFrame);
    EXPECT_EQ(text.rfind("{\"val\":[18446744073709551615,", 0), 0u);
    const std::string end = "18446744073709551615],\"cut\":true}";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    for (size_t i = text.size(); i < kFrame; i++) ASSERT_EQ(reply[i], 0) << i;
}

TEST_F(AnvlCfgServerTest, HostileRequestsGetErrorRepliesAndTheServerKeepsServing)
{
    const std::string kBadValue = "{\"Error\":\"Bad value\"}", kMissing = "{\"Error\":\"Missing key\"}",
                      kBadAddress = "{\"Error\":\"Bad address\"}";
    const std::string route =
        "\"src_mac_addr\":\"00:11:22:33:44:55\",\"src_IpAddr\":\"10.0.1.2\",\"ing_vlanId\":100,"
        "\"dst_mac_addr\":\"00:11:22:33:44:66\",\"dst_IpAddr\":\"10.0.2.2\",\"egr_vlanId\":200,\"egr_portNum\":3";
    const struct {
        std::string request;
        std::string reply;
    } cases[] = {
        {"{\"cmd\":1,\"a\":" + std::string(1000, '['), kNoCmd},   // more tokens than the table holds
        {"{\"cmd\":\"1", kNoCmd},                                   // an unterminated string
        {std::string(kFrame, 'x'), kNoCmd},                         // a frame of non-JSON bytes, no NUL
        {"{\"cmd\":6,\"vlanId\":99999999999999999999,\"isEnable\":1}", kBadValue},
        {"{\"cmd\":6,\"vlanId\":4096,\"isEnable\":1}", kBadValue},
        {"{\"cmd\":6,\"vlanId\":5,\"vlanMemberMask\":512,\"isEnable\":1}", kBadValue},
        {"{\"cmd\":6,\"vlanId\"}", kBadValue},                      // a key as the last token
        {"{\"cmd\":6,\"vlanId\":\"" + std::string(100, '1') + "\"}", kBadValue},
        {"{\"cmd\":3,\"vlanId\":1}", kMissing},
        {"{\"cmd\":5}", kMissing},
        {"{\"cmd\":5,\"portNum\":8}", kBadValue},
        {"{\"cmd\":5,\"portNum\":-1}", kBadValue},
        {"{\"cmd\":8,\"addr\":\"00-11-22-33-44-55\",\"isEnable\":1}", kBadAddress},
        {"{\"cmd\":8,\"addr\":\"00:11:22:33:44:5\",\"isEnable\":1}", kBadAddress},
        {"{\"cmd\":12,\"src_mac_addr\":\"00:11:22:33:44:55\"}", kMissing},
        {"{\"cmd\":10,\"src_mac_addr\":\"00:11:22:33:44:55\"}", kMissing},
        {"{\"cmd\":10," + route + "}", kMissing},                   // no ingress port
        {"{\"cmd\":10," + route + ",\"ing_portNum\":8}", kBadValue},
        {"{\"cmd\":9," + route + ",\"ing_portNum\":0,\"src_IpAddr\":\"10.0\"}", kBadAddress},
        {"{\"cmd\":9," + route + ",\"ing_portNum\":0,\"dst_mac_addr\":\"zz:11:22:33:44:66\"}", kBadAddress},
        {"{\"cmd\":6,\"vlanId\":{\"vlanId\":5},\"isEnable\":1}", kBadValue},   // an object for a number
        {"{\"cmd\":6,\"vlanId\":-99999999999999999999,\"isEnable\":1}", kBadValue},
        {"{\"cmd\":5,\"portNum\":3,\"portNum\":9}", kBadValue},     // a repeated key: the later counts
        {std::string("{\"cmd\":5\0,\"portNum\":3}", 22), kNoCmd},    // the text ends at a NUL
        {"{\"a\":" + std::string(400, '[') + std::string(400, ']') + ",\"cmd\":5}", kMissing},   // deep nesting
        {"{\"cmd\":5,\"a\":\"" + std::string(kFrame - 16, 'x') + "\"}", kMissing},   // 1024 bytes, no NUL
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ask("{\"cmd\":1}").rfind("{\"ss\":", 0) == 0);   // a long reply first
        sendAll(client(), frameOf(c.request));
        const std::string frame = readFrame(client());
        ASSERT_EQ(frame.size(), kFrame) << c.request.substr(0, 80);
        EXPECT_EQ(textOf(frame), c.reply) << c.request.substr(0, 80);
        // Nothing of the previous reply is left behind the text.
        EXPECT_EQ(frame.find_first_not_of('\0', textOf(frame).size()), std::string::npos) << c.request.substr(0, 80);
    }
    EXPECT_EQ(ask("{\"cmd\":0}"), kNoCmd);
}

TEST_F(AnvlCfgServerTest, AddressTextsConvertAsWritten)
{
    uint8_t mac[6] = {};
    EXPECT_EQ(AnvlAppUtils_macAddrAtoI("00:11:22:33:44:55", mac), 0);
    EXPECT_EQ(Bytes(mac, mac + 6), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(AnvlAppUtils_macAddrAtoI("aA:bB:cC:dD:eE:fF", mac), 0);
    EXPECT_EQ(Bytes(mac, mac + 6), (Bytes{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    EXPECT_EQ(AnvlAppUtils_macAddrAtoI("00-11-22-33-44-55", mac), -1);
    EXPECT_EQ(AnvlAppUtils_macAddrAtoI("00:11:22:33:44:5g", mac), -1);
    EXPECT_EQ(AnvlAppUtils_macAddrAtoI("00:11", mac), -1);
    uint8_t ip[4] = {};
    EXPECT_EQ(AnvlAppUtils_ipAddrAtoI("192.168.1.300", ip), 0);
    EXPECT_EQ(Bytes(ip, ip + 4), (Bytes{192, 168, 1, 44}));
    EXPECT_EQ(AnvlAppUtils_ipAddrAtoI("1.2.3.4.5", ip), 0);
    EXPECT_EQ(Bytes(ip, ip + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(AnvlAppUtils_ipAddrAtoI("1.2.3", ip), -1);
    EXPECT_EQ(AnvlAppUtils_ipAddrAtoI("a.b.c.d", ip), -1);
}

// The request of the inter-VLAN commands: VLAN 100 on MAC port 0, VLAN 200 on MAC port 3. The
// two commands route different IPv4 flows, so each test sees its own path.
std::string interVlanRequest(int cmd, const char* srcIp = "10.0.1.2", const char* dstIp = "10.0.2.2")
{
    return "{\"cmd\":" + std::to_string(cmd) +
           ",\"src_mac_addr\":\"00:11:22:33:44:55\",\"src_IpAddr\":\"" + srcIp + "\",\"ing_vlanId\":100,"
           "\"ing_portNum\":0,\"dst_mac_addr\":\"00:11:22:33:44:66\",\"dst_IpAddr\":\"" + dstIp + "\","
           "\"egr_vlanId\":200,\"egr_portNum\":3}";
}

TEST_F(AnvlCfgServerTest, ANumberThatIsNotWhollyAnIntegerIsRefusedAndChangesNothing)
{
    // VLAN 77 and a multicast entry exist, so a value read as 0 for "isEnable" would remove them.
    ASSERT_EQ(ask("{\"cmd\":6,\"vlanId\":77,\"vlanMemberMask\":3,\"isEnable\":1}").rfind("{\"tarnEntryIndex\":", 0), 0u);
    const std::string mcast = "\"addr\":\"01:00:5e:01:02:05\"";
    ASSERT_EQ(ask("{\"cmd\":8," + mcast + ",\"vlanMemberMask\":3,\"isEnable\":1}").rfind("{\"tarnEntryIndex\":", 0), 0u);
    // Each request names one numeric key with the value `V`; the others are good.
    const std::string requests[] = {
        "{\"cmd\":3,\"addr\":\"00:11:22:33:44:55\",\"vlanId\":V}",
        "{\"cmd\":5,\"portNum\":V}",
        "{\"cmd\":6,\"vlanId\":V,\"vlanMemberMask\":3,\"isEnable\":1}",
        "{\"cmd\":6,\"vlanId\":78,\"vlanMemberMask\":V,\"isEnable\":1}",
        "{\"cmd\":6,\"vlanId\":77,\"isEnable\":V}",
        "{\"cmd\":8," + mcast + ",\"vlanId\":V,\"isEnable\":1}",
        "{\"cmd\":8,\"addr\":\"01:00:5e:01:02:06\",\"vlanMemberMask\":V,\"isEnable\":1}",
        "{\"cmd\":8," + mcast + ",\"isEnable\":V}",
        "{\"cmd\":11,\"vlanId\":V,\"vlanMemberMask\":3}",
        "{\"cmd\":11,\"vlanId\":79,\"vlanMemberMask\":V}",
        "{\"cmd\":12,\"src_mac_addr\":\"00:11:22:33:44:55\",\"ing_portNum\":V,\"dst_mac_addr\":\"00:11:22:33:44:66\","
        "\"egr_portNum\":3,\"PIR\":1000000,\"CIR\":500000}",
        "{\"cmd\":12,\"src_mac_addr\":\"00:11:22:33:44:55\",\"ing_portNum\":0,\"dst_mac_addr\":\"00:11:22:33:44:66\","
        "\"egr_portNum\":V,\"PIR\":1000000,\"CIR\":500000}",
        "{\"cmd\":12,\"src_mac_addr\":\"00:11:22:33:44:55\",\"ing_portNum\":0,\"dst_mac_addr\":\"00:11:22:33:44:66\","
        "\"egr_portNum\":3,\"PIR\":V,\"CIR\":500000}",
        "{\"cmd\":12,\"src_mac_addr\":\"00:11:22:33:44:55\",\"ing_portNum\":0,\"dst_mac_addr\":\"00:11:22:33:44:66\","
        "\"egr_portNum\":3,\"PIR\":1000000,\"CIR\":V}",
    };
    const char* values[] = {"true", "false", "null", "\"abc\"", "\"\"", "\"12abc\"", "1.5", "1e2", "\" 5\"", "\"0x10\"", "\"-\""};
    const char* interVlanKeys[] = {"ing_vlanId", "ing_portNum", "egr_vlanId", "egr_portNum"};
    std::vector<std::string> all;
    for (const std::string& r : requests)
        for (const char* v : values) all.push_back(std::string(r).replace(r.find('V'), 1, v));
    // The routing commands: each numeric key given twice, the later one bad.
    for (int cmd : {9, 10})
        for (const char* k : interVlanKeys)
            for (const char* v : values) {
                std::string r = interVlanRequest(cmd);
                all.push_back(r.substr(0, r.size() - 1) + ",\"" + k + "\":" + v + "}");
            }
    const std::vector<uint32_t> before = json_test::configuredSwitchState();
    for (const std::string& r : all)
        EXPECT_EQ(ask(r), "{\"Error\":\"Bad value\"}") << r;
    EXPECT_TRUE(json_test::configuredSwitchState() == before) << "a refused request changed the switch";
    // Numbers as the client may write them: a JSON number or a string holding one, with a sign.
    EXPECT_EQ(ask("{\"cmd\":6,\"vlanId\":\"77\",\"isEnable\":\"+1\"}"), ask("{\"cmd\":6,\"vlanId\":77,\"isEnable\":-1}"));
    EXPECT_EQ(ask("{\"cmd\":6,\"vlanId\":\"77\",\"isEnable\":\"0\"}"), "{\"tarnEntryIndex\":\"R\"}");
    EXPECT_EQ(ask("{\"cmd\":8," + mcast + ",\"isEnable\":0}"), "{\"tarnEntryIndex\":\"R\"}");
}

const Bytes kSrcHostMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, kDstHostMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x66};

// A tagged IPv6 frame (hop limit 64) between 2000:0:0:N::2 addresses.
Bytes taggedIpv6(const Bytes& dst, const Bytes& src, uint16_t vlan, uint8_t fromNet, uint8_t toNet)
{
    Bytes ip = {0x60, 0, 0, 0, 0, 8, 17, 64};
    for (uint8_t net : {fromNet, toNet}) {
        const Bytes a = {0x20, 0, 0, 0, 0, 0, 0, net, 0, 0, 0, 0, 0, 0, 0, 2};
        ip.insert(ip.end(), a.begin(), a.end());
    }
    const Bytes udp = {0x9c, 0x40, 0x9c, 0x41, 0, 8, 0, 0};
    ip.insert(ip.end(), udp.begin(), udp.end());
    Bytes payload = {static_cast<uint8_t>(vlan >> 8), static_cast<uint8_t>(vlan), 0x86, 0xdd};
    payload.insert(payload.end(), ip.begin(), ip.end());
    return ossa_testing::ether(dst, src, 0x8100, payload);
}

// The first frame out of a MAC port of an EtherType behind an 802.1Q tag.
Bytes taggedOut(const anvl_test::TestWires& w, unsigned port, uint16_t etherType)
{
    for (const vsoc::Frame& f : w.onWire[port])
        if (f.size() >= 18 && OKU_getBe16(&f[12]) == 0x8100 && OKU_getBe16(&f[16]) == etherType)
            return Bytes(f.begin(), f.end());
    return Bytes();
}

AnvlTarn_GetVlanEntryOutArgs vlanEntry(uint32_t vlanId)
{
    AnvlTarn_VlanIdInfo in = {vlanId, false};
    AnvlTarn_GetVlanEntryOutArgs out = {};
    const Anvl_IoctlPrms prms = {&in, sizeof in, &out, sizeof out};
    EXPECT_EQ(Anvl_ioctl(Anvl_getHandle(ANVL_9G), AnvlAppSoc_getCoreId(), ANVL_TARN_IOCTL_LOOKUP_VLAN, &prms), ANVL_SOK);
    return out;
}

TEST_F(AnvlCfgServerTest, HardwareRoutingProgramsTheVlansAndRepeatsOnTheSameRoutes)
{
    EXPECT_EQ(ask(interVlanRequest(10)), "{\"status\":0}");
    EXPECT_EQ(vlanEntry(100).vlanMemberList, 0x3u);    // host and MAC port 0
    EXPECT_EQ(vlanEntry(200).vlanMemberList, 0x11u);   // host and MAC port 3
    EXPECT_EQ(ask(interVlanRequest(10)), "{\"status\":0}");

    // IPv6 from MAC port 0 in VLAN 100 to the router leaves MAC port 3 in VLAN 200, rewritten by
    // the switch; the return path goes the other way.
    const Bytes routerMac(testHostMacAddr, testHostMacAddr + 6);
    const struct {
        unsigned from, to;
        Bytes src, dst;
        uint16_t vlanIn, vlanOut;
        uint8_t fromNet, toNet;
    } paths[] = {{kIngPort, kEgrPort, kSrcHostMac, kDstHostMac, 100, 200, 1, 2},
                 {kEgrPort, kIngPort, kDstHostMac, kSrcHostMac, 200, 100, 2, 1}};
    for (const auto& p : paths) {
        wires.clear();
        const Bytes in = taggedIpv6(routerMac, p.src, p.vlanIn, p.fromNet, p.toNet);
        anvl_test::TestWires::send(p.from, vsoc::Frame(in.begin(), in.end()));
        ASSERT_TRUE(Eth0Stack::waitFor([&] { return !taggedOut(wires, p.to, 0x86dd).empty(); }))
            << "nothing routed out of MAC port " << p.to;
        const Bytes out = taggedOut(wires, p.to, 0x86dd);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), p.dst);
        EXPECT_EQ(Bytes(out.begin() + 6, out.begin() + 12), routerMac);
        EXPECT_EQ(ossa_testing::be16(out, 14) & 0xFFF, p.vlanOut);
        EXPECT_EQ(out[18 + 7], 63) << "the hop limit one less";
    }
}

TEST_F(AnvlCfgServerTest, TheAddressHookStartsTheServerOnceAndRefreshesTheBroadcastEntry)
{
    IpAddrHookFxn(kOurIp, 2, 1);
    IpAddrHookFxn(kOurIp, 1, 0);
    EXPECT_EQ(ask("{\"cmd\":0}"), kNoCmd);   // the same server, still serving
    AnvlTarn_GetMcastEntryInArgs in = {};
    std::memset(in.addr.addr, 0xFF, 6);
    AnvlTarn_GetMcastEntryOutArgs out = {};
    const Anvl_IoctlPrms prms = {&in, sizeof in, &out, sizeof out};
    ASSERT_EQ(Anvl_ioctl(Anvl_getHandle(ANVL_9G), AnvlAppSoc_getCoreId(), ANVL_TARN_IOCTL_LOOKUP_MULTICAST, &prms),
              ANVL_SOK);
    EXPECT_EQ(out.outInfo.portMask, 0x1FFu);
    // A broadcast from the peer on port 0 leaves by port 3.
    wires.clear();
    Eth0Stack::arpFromPeer(kIngPort);
    EXPECT_TRUE(Eth0Stack::waitFor([] { return !Eth0Stack::sentOfType(wires, kEgrPort, OKU_ETHERTYPE_ARP).empty(); }));
}

// A tagged IPv4 UDP frame of the routed flow.
Bytes taggedUdp(uint16_t tci, uint8_t ttl, const Bytes& dst)
{
    using namespace ossa_testing;
    ossa_testing::Ipv4Spec s;
    s.src = IPN_ADDR(10, 0, 3, 2);
    s.dst = IPN_ADDR(10, 0, 4, 2);
    s.proto = 17;
    s.ttl = ttl;
    Bytes payload = {static_cast<uint8_t>(tci >> 8), static_cast<uint8_t>(tci), 0x08, 0x00};
    const Bytes ip = ipv4(s, udp(1000, 2000, "a routed datagram, long enough", s.src, s.dst));
    payload.insert(payload.end(), ip.begin(), ip.end());
    return ether(dst, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 0x8100, payload);
}

bool headerChecksumValid(const Bytes& f)
{
    uint32_t sum = ossa_testing::be16_sum(f.data() + 18, 20);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum == 0xFFFF;
}

Bytes with(Bytes f, size_t at, uint8_t v)
{
    f[at] = v;
    return f;
}
Bytes cut(Bytes f, size_t len)
{
    f.resize(len);
    return f;
}

TEST(AnvlAppRewrite, AForwardedFrameTakesTheNewVlanAndAddressesAndOneTtlLess)
{
    const Bytes routerMac(testHostMacAddr, testHostMacAddr + 6), dst = {0x00, 0x11, 0x22, 0x33, 0x44, 0x66};
    const struct {
        const char* name;
        Bytes frame;
        bool forwarded;
    } cases[] = {
        {"tagged, priority 5, VLAN 100", taggedUdp(0xA064, 64, routerMac), true},
        {"TTL 2 leaves with 1", taggedUdp(0x0064, 2, routerMac), true},
        {"TTL 1 would leave with 0", taggedUdp(0x0064, 1, routerMac), false},
        {"TTL 0", taggedUdp(0x0064, 0, routerMac), false},
        {"untagged", ossa_testing::ether(routerMac, dst, 0x0800, Bytes(40, 0x45)), false},
        {"tagged, not IPv4", with(taggedUdp(0x0064, 64, routerMac), 17, 0xdd), false},
        {"IPv4 header length below 20", with(taggedUdp(0x0064, 64, routerMac), 18, 0x44), false},
        {"cut inside the IPv4 header", cut(taggedUdp(0x0064, 64, routerMac), 37), false},
    };
    for (const auto& c : cases) {
        Bytes f = c.frame;
        EXPECT_EQ(AnvlApp_rewriteFrame(f.data(), static_cast<uint32_t>(f.size()), dst.data(), testHostMacAddr, 200),
                  c.forwarded)
            << c.name;
        if (!c.forwarded) {
            EXPECT_EQ(f, c.frame) << c.name;
            continue;
        }
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), dst) << c.name;
        EXPECT_EQ(Bytes(f.begin() + 6, f.begin() + 12), routerMac) << c.name;
        EXPECT_EQ(ossa_testing::be16(f, 14), (ossa_testing::be16(c.frame, 14) & 0xF000) | 200) << c.name;
        EXPECT_EQ(f[26], c.frame[26] - 1) << c.name;
        EXPECT_TRUE(headerChecksumValid(f)) << c.name;
    }
}

TEST_F(AnvlCfgServerTest, SoftwareRoutingForwardsTheFlowToTheEgressVlanAndPort)
{
    std::string reply;
    // The forwarding task sets itself up at priority 2: the command waits for it.
    for (int tries = 0; tries < 100 && (reply = ask(interVlanRequest(9, "10.0.3.2", "10.0.4.2"))) != "{\"status\":0}";
         tries++)
        (void)Osal_delay(1);
    ASSERT_EQ(reply, "{\"status\":0}");
    wires.clear();
    const Bytes routerMac(testHostMacAddr, testHostMacAddr + 6);
    const Bytes in = taggedUdp(0xA064, 64, routerMac);
    anvl_test::TestWires::send(kIngPort, vsoc::Frame(in.begin(), in.end()));
    auto routed = [&] {
        for (const vsoc::Frame& f : wires.onWire[kEgrPort])
            if (f.size() >= 38 && OKU_getBe16(&f[16]) == 0x0800 && f[18 + 9] == 17) return Bytes(f.begin(), f.end());
        return Bytes();
    };
    ASSERT_TRUE(Eth0Stack::waitFor([&] { return !routed().empty(); })) << "nothing left by MAC port " << kEgrPort;
    const Bytes out = routed();
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x66}));
    EXPECT_EQ(Bytes(out.begin() + 6, out.begin() + 12), routerMac);
    EXPECT_EQ(ossa_testing::be16(out, 14), 0xA000 | 200);
    EXPECT_EQ(out[26], 63);
    EXPECT_TRUE(headerChecksumValid(out));

    // More frames that are not forwarded (TTL 1) than the flow has buffers: each goes back to
    // the free ring, so a good frame after them is still forwarded.
    const Bytes expiring = taggedUdp(0xA064, 1, routerMac);
    for (int i = 0; i < 200; i++) {
        anvl_test::TestWires::send(kIngPort, vsoc::Frame(expiring.begin(), expiring.end()));
        if (i % 16 == 15) (void)Osal_delay(1);
    }
    (void)Osal_delay(5);
    wires.clear();
    anvl_test::TestWires::send(kIngPort, vsoc::Frame(in.begin(), in.end()));
    EXPECT_TRUE(Eth0Stack::waitFor([&] { return !routed().empty(); })) << "the flow ran out of buffers";
    EXPECT_EQ(routed().empty() ? 0 : routed()[26], 63);
}

TEST_F(AnvlCfgServerTest, SoftwareRoutingPinsTheFlowsSourceBehindItsOwnPort)
{
    // A source the table does not know yet: the classifier's source-address entry is its first.
    std::string request = interVlanRequest(9, "10.0.5.2", "10.0.6.2");
    request.replace(request.find("00:11:22:33:44:55"), 17, "00:11:22:33:44:77");
    std::string reply;
    for (int tries = 0; tries < 100 && (reply = ask(request)) != "{\"status\":0}"; tries++)
        (void)Osal_delay(1);
    ASSERT_EQ(reply, "{\"status\":0}");
    // VLAN-independent and in the ingress VLAN alike, the source sits behind MAC port 0
    // (lookup-engine port 1), not the host port.
    for (const char* vlan : {"0", "100"})
        EXPECT_NE(ask(std::string("{\"cmd\":3,\"vlanId\":") + vlan + ",\"addr\":\"00:11:22:33:44:77\"}")
                      .find("\"portNum\":" + std::to_string(kIngPort + 1) + ","),
                  std::string::npos)
            << "VLAN " << vlan;
}

// Last, as it takes the stack down: the stack restarts as after the console's "reboot", which
// closes every socket, the server's listener too; a client holding part of a frame and one
// waiting behind it have just closed, so their connections are still ending as the address
// goes. The server listens again once the stack runs, and says once that its listener went.
TEST_F(AnvlCfgServerTest, AfterTheStackRestartsTheServerListensAgain)
{
    EXPECT_EQ(ask("{\"cmd\":0}"), kNoCmd);
    sendAll(connectClient(), frameOf("{\"cmd\":1}").substr(0, 100));   // part of a frame
    (void)connectClient();                                           // waits behind it
    TearDown();
    (void)json_test::takeConsoleText();
    ASSERT_NO_FATAL_FAILURE(stack->restart());
    json_test::Client c = nullptr;
    ASSERT_TRUE(Eth0Stack::waitFor([&] { return (c = json_test::connectTo(kOurIp, ANVL_CFGSERVER_PORT)) != nullptr; }));
    clients.push_back(c);
    // The switch, closed and opened again with the stack's interface, answers as before.
    EXPECT_TRUE(Eth0Stack::waitFor([] { return Anvl_getHandle(ANVL_9G) != nullptr; }));
    EXPECT_EQ(ask("{\"cmd\":1}").rfind("{\"ss\":", 0), 0u);
    (void)Osal_delay(1000);   // a second more of listening
    const std::string printed = json_test::takeConsoleText();
    const std::string lost = "fdPoll() failed with POLLNVAL (port=5555)";
    const size_t first = printed.find(lost);
    EXPECT_EQ(printed.find(lost, first == std::string::npos ? 0 : first + 1), std::string::npos) << printed.substr(0, 400);
}

}  // namespace
