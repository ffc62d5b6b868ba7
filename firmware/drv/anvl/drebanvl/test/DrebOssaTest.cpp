// The "eth0" device on a booted kernel: the network stack runs on it over the 9-port switch
// opened as the switch manager opens it, with MAC port 0's cable at a test peer. The
// application behind the interface callbacks is the test's: it attaches a client core, takes a
// channel, a flow (the host port's default flow) and a MAC address from the core's partition,
// puts the address in the lookup table at the host port, and says whether port 0 has link.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "drv/anvl/drebanvl/dreb_ossa.h"
#include "drv/anvl/drebanvl/ossa2anvl.h"
#include "drv/anvl/src/AnvlCoreAttach.h"
#include "drv/anvl/src/AnvlRm.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/anvl/test/AnvlDriverFixture.h"
#include "drv/anvl/drebanvl/test/Eth0Stack.h"
#include "drv/anvl/drebanvl/test/TestAppPaths.h"
#include "drv/pavclient/src/Pavclient.h"
#include "korvo/testing/KernelTest.h"
#include "osal/HwiP.h"
#include "osal/osal.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSliver.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarn.h"
#include "ossa/stack/bind6/bind6.h"
#include "ossa/stack/icmpv6/icmpv6.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/mld/mld.h"
#include "vsoc/probe/Dma.h"

namespace {

using namespace drebanvl_test;

korvo_testing::BeforeKernelStart initInMain([] { (void)Pavclient_init(nullptr); });

using ossa_testing::kPeerMac;
constexpr uint32_t kCore = anvl_test::kClientA;

struct App {
    bool linked = true;
    int starts = 0;
    uint8_t lastMac[6] = {};
} app;

int32_t command(uint32_t cmd, const void* in, uint32_t inSize, void* out, uint32_t outSize)
{
    const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
    return Anvl_ioctl(Anvl_getObj(ANVL_9G), kCore, cmd, &prms);
}

uint8_t appLinked(Anvl_Handle)
{
    return app.linked ? 1 : 0;
}

std::string printed;   // what the glue printed since the test began

ossa_testing::Bytes operator+(ossa_testing::Bytes a, const ossa_testing::Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void appPrint(const char* format, ...)
{
    char buf[256];
    va_list va;
    va_start(va, format);
    std::vsnprintf(buf, sizeof buf, format, va);
    va_end(va);
    printed += buf;
}

}  // namespace

void DrebAnvlAppCb_getHandle(const DrebAnvlAppIf_GetHandleInArgs* in, DrebAnvlAppIf_GetHandleOutArgs* out)
{
    Anvl_Handle h = Anvl_getObj(ANVL_9G);
    Anvl_AttachCoreOutArgs core = {};
    ASSERT_EQ(Anvl_attachCore(h, kCore, &core), ANVL_SOK);
    AnvlRm_AllocRxFlowOutArgs flow = {};
    ASSERT_EQ(command(ANVL_RM_IOCTL_ALLOC_RX_FLOW, &core.coreKey, 4, &flow, sizeof flow), ANVL_SOK);
    uint32_t txCh = 0;
    ASSERT_EQ(command(ANVL_RM_IOCTL_ALLOC_TX_CH_PEERID, &core.coreKey, 4, &txCh, 4), ANVL_SOK);
    AnvlRm_AllocMacAddrOutArgs mac = {};
    ASSERT_EQ(command(ANVL_RM_IOCTL_ALLOC_MAC_ADDR, &core.coreKey, 4, &mac, sizeof mac), ANVL_SOK);

    out->hAnvl = h;
    out->hFennDrv = anvl_dma_test::driver();
    out->coreId = kCore;
    out->coreKey = core.coreKey;
    out->printFxnCb = appPrint;
    out->hostPortRxMtu = core.rxMtu;
    out->isPortLinkedFxn = appLinked;
    out->txInfo = {openTx(in->txCfg, txCh), txCh};
    out->rxInfo.hRxFlow = openRx(in->rxCfg, flow.startIdx, flow.flowIdx, core.rxMtu);
    out->rxInfo.rxFlowStartIdx = flow.startIdx;
    out->rxInfo.rxFlowIdx = flow.flowIdx;
    std::memcpy(out->rxInfo.macAddr, mac.macAddr, 6);
    std::memcpy(app.lastMac, mac.macAddr, 6);
    out->isRingMonUsed = 1;
    out->timerPeriodUs = 1000;

    const Anvl_DefaultFlowInfo steer = {core.coreKey, flow.startIdx, flow.flowIdx};
    ASSERT_EQ(Anvl_registerRxDefaultFlow(h, &steer), ANVL_SOK);
    AnvlTarn_SetUcastEntryInArgs entry = {};
    std::memcpy(entry.addr.addr, mac.macAddr, 6);
    entry.info.portNum = 0;
    entry.info.secure = true;
    AnvlTarn_AddEntryOutArgs added = {};
    ASSERT_EQ(command(ANVL_TARN_IOCTL_ADD_UNICAST, &entry, sizeof entry, &added, sizeof added), ANVL_SOK);
    app.starts++;
}

void DrebAnvlAppCb_releaseHandle(const DrebAnvlAppIf_ReleaseHandleInfo* rel)
{
    closePaths(rel);
    AnvlTarn_MacAddrInfo addr = {};
    std::memcpy(addr.addr, rel->rxInfo.macAddr, 6);
    EXPECT_EQ(command(ANVL_TARN_IOCTL_REMOVE_ADDR, &addr, sizeof addr, nullptr, 0), ANVL_SOK);
    EXPECT_EQ(Anvl_detachCore(rel->hAnvl, rel->coreKey), ANVL_SOK);
}

namespace {

class DrebOssaTest : public anvl_test::AnvlDriverTest {
protected:
    static void SetUpTestSuite() { Eth0Stack::createClock(); }

    void SetUp() override
    {
        AnvlDriverTest::SetUp();
        ASSERT_EQ(AnvlAppMemUtils_init(), 0);
        ASSERT_NE(open(), nullptr);
        ASSERT_EQ(ioctl(ANVL_HOSTPORT_IOCTL_ENABLE, nullptr, 0, nullptr, 0), ANVL_SOK);
        vsoc::LookupEngine& le = vsoc::probe::lookupEngine9g();
        for (uint32_t port : {0u, 1u})
            le.store(OKU_TARN_PORTCTL0 + 4 * port, OKU_fieldMake(OKU_TARN_PORTSTATE_FORWARD, OKU_TARN_PORT_STATE));
        OKU_ULVAR_SL_setMacControlReg(static_cast<OKU_Xge_anvlRegs*>(h->anvlRegs), 0, OKU_ULVAR_SL_CTL_GMII_EN.mask);
        ASSERT_NO_FATAL_FAILURE(wires.plug());
        app = {};
        printed.clear();
        ASSERT_NO_FATAL_FAILURE(stack.start());
        anvl_test::TestWires::settle();   // the address's announcement
        wires.clear();
    }

    void TearDown() override
    {
        stack.stop();
        wires.unplug();
        EXPECT_TRUE(poolsWhole());
        AnvlDriverTest::TearDown();
    }

    std::vector<Bytes> sentOfType(uint16_t type) const { return Eth0Stack::sentOfType(wires, 0, type); }
    static void peerSends(const Bytes& frame) { anvl_test::TestWires::send(0, vsoc::Frame(frame.begin(), frame.end())); }
    static bool waitFor(const std::function<bool()>& done) { return Eth0Stack::waitFor(done, 300); }
    static void arpFromPeer() { Eth0Stack::arpFromPeer(0); }
    static Bytes hostMac() { return Bytes(app.lastMac, app.lastMac + 6); }

    anvl_test::TestWires wires{0};
    Eth0Stack stack;
};

TEST_F(DrebOssaTest, Eth0IsTheSwitchHostPortWithTheMacAddressItsStartAllocated)
{
    EXPECT_STREQ(gNetIfDeviceObj.name, "eth0");
    EXPECT_EQ(gNetIfDeviceObj.mtu, 1500u);
    EXPECT_EQ(gNetIfDeviceObj.flags, NETIF_FLAG_STATIC | NETIF_FLAG_UP);
    EXPECT_EQ(gNetIfDeviceObj.type, NETIF_TYPE_ETHERNET);
    EXPECT_EQ(gNetIfDeviceObj.pvt_data, &gOssa2AnvlObj);
    EXPECT_EQ(Bytes(gNetIfDeviceObj.mac_address, gNetIfDeviceObj.mac_address + 6), hostMac());
    EXPECT_EQ(app.starts, 1);
}

TEST_F(DrebOssaTest, APeerOnAMacPortIsAnsweredFromTheHostPortsMac)
{
    using namespace ossa_testing;
    arpFromPeer();
    ASSERT_TRUE(waitFor([&] { return !sentOfType(OKU_ETHERTYPE_ARP).empty(); }));
    const Bytes reply = sentOfType(OKU_ETHERTYPE_ARP).back();
    EXPECT_EQ(Bytes(reply.begin() + 6, reply.begin() + 12), hostMac());
    EXPECT_EQ(be16(reply, 14 + 6), 2);   // a reply

    peerSends(ether(hostMac(), kPeerMac, OKU_ETHERTYPE_IPV4, ipv4({.src = drebanvl_test::kPeerIp, .dst = drebanvl_test::kOurIp}, echo_request(7, 1, 56))));
    ASSERT_TRUE(waitFor([&] { return !sentOfType(OKU_ETHERTYPE_IPV4).empty(); }));
    const Bytes echo = sentOfType(OKU_ETHERTYPE_IPV4).back();
    EXPECT_EQ(Bytes(echo.begin(), echo.begin() + 6), kPeerMac);
    EXPECT_EQ(Bytes(echo.begin() + 6, echo.begin() + 12), hostMac());
    EXPECT_EQ(echo[14 + 20], 0);   // ICMP echo reply
}

TEST_F(DrebOssaTest, AnswersSentWhileNoPortHasLinkLeaveFirstOnceALinkReturns)
{
    using namespace ossa_testing;
    app.linked = false;
    ASSERT_TRUE(waitFor([] { return gOssa2AnvlObj.linkIsUp == 0; }));
    wires.clear();
    arpFromPeer();
    ASSERT_TRUE(waitFor([] { return gOssa2AnvlObj.txReadyPBMPktQ.Count == 1; }));
    EXPECT_TRUE(sentOfType(OKU_ETHERTYPE_ARP).empty());
    app.linked = true;
    ASSERT_TRUE(waitFor([&] { return !sentOfType(OKU_ETHERTYPE_ARP).empty(); }));
    EXPECT_EQ(gOssa2AnvlObj.txReadyPBMPktQ.Count, 0u);
}

// A full-size frame (1500 bytes of IPv4 behind the Ethernet header) reaches the stack whole:
// the echo reply carries all of its data back.
TEST_F(DrebOssaTest, AFullSizeFrameIsReceivedWhole)
{
    using namespace ossa_testing;
    arpFromPeer();   // the reply needs no ARP of its own
    ASSERT_TRUE(waitFor([&] { return !sentOfType(OKU_ETHERTYPE_ARP).empty(); }));
    const Bytes request = ether(hostMac(), kPeerMac, OKU_ETHERTYPE_IPV4,
                                ipv4({.src = drebanvl_test::kPeerIp, .dst = drebanvl_test::kOurIp}, echo_request(7, 1, 1472)));
    ASSERT_EQ(request.size(), 1514u);
    peerSends(request);
    ASSERT_TRUE(waitFor([&] { return !sentOfType(OKU_ETHERTYPE_IPV4).empty(); }));
    EXPECT_EQ(sentOfType(OKU_ETHERTYPE_IPV4).back().size(), 1514u);
}

// The host port checks the UDP checksums of what it receives: a datagram whose checksum failed
// is dropped by the glue and counted, one that passed is the stack's.
TEST_F(DrebOssaTest, ADatagramWhoseChecksumTheHostPortFailedIsDroppedAndCounted)
{
    using namespace ossa_testing;
    const Ipv4Spec spec = {.src = drebanvl_test::kPeerIp, .dst = drebanvl_test::kOurIp, .proto = 17};
    const Bytes good = udp(5000, 9, "checked", spec.src, spec.dst);
    Bytes bad = good;
    bad.back() ^= 0x01;
    const uint32_t delivered = gOssa2AnvlStats.rxReadyPBMPktEnq;
    peerSends(ether(hostMac(), kPeerMac, OKU_ETHERTYPE_IPV4, ipv4(spec, bad)));
    ASSERT_TRUE(waitFor([] { return gOssa2AnvlStats.rxChkSumErr == 1; }));
    EXPECT_EQ(gOssa2AnvlStats.rxReadyPBMPktEnq, delivered);
    peerSends(ether(hostMac(), kPeerMac, OKU_ETHERTYPE_IPV4, ipv4(spec, good)));
    ASSERT_TRUE(waitFor([&] { return gOssa2AnvlStats.rxReadyPBMPktEnq == delivered + 1; }));
    EXPECT_EQ(gOssa2AnvlStats.rxChkSumErr, 1u);
}

// Over IPv6 every UDP datagram carries a checksum: one of 0 fails at the host port and is
// dropped by the glue and counted like a wrong one; the same datagram with its checksum is the
// stack's.
TEST_F(DrebOssaTest, AnIpv6DatagramWithAChecksumOfZeroIsDroppedAndCounted)
{
    using namespace ossa_testing;
    const auto datagram = [](bool withChecksum) {
        Bytes ip(40 + 8 + 7, 0);
        ip[0] = 0x60;
        ip[5] = 8 + 7;   // payload length
        ip[6] = 17;
        ip[7] = 64;
        ip[8] = 0xFE, ip[9] = 0x80, ip[23] = 0x20;    // fe80::20, the peer
        ip[24] = 0xFE, ip[25] = 0x80, ip[39] = 0x10;  // fe80::10, ours
        ip[40] = 0x13, ip[41] = 0x88;                 // 5000 -> 9
        ip[43] = 9;
        ip[45] = 8 + 7;
        std::memcpy(&ip[48], "checked", 7);
        if (withChecksum) {
            // The addresses and the datagram, with the pseudo header's protocol and length.
            uint32_t sum = 17 + 8 + 7 + be16_sum(&ip[8], ip.size() - 8);
            while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
            OKU_putBe16(&ip[46], static_cast<uint16_t>(~sum));
        }
        return ether(hostMac(), kPeerMac, OKU_ETHERTYPE_IPV6, ip);
    };
    const uint32_t delivered = gOssa2AnvlStats.rxReadyPBMPktEnq;
    const uint32_t failed = gOssa2AnvlStats.rxChkSumErr;
    peerSends(datagram(false));
    ASSERT_TRUE(waitFor([&] { return gOssa2AnvlStats.rxChkSumErr == failed + 1; }));
    EXPECT_EQ(gOssa2AnvlStats.rxReadyPBMPktEnq, delivered);
    peerSends(datagram(true));
    ASSERT_TRUE(waitFor([&] { return gOssa2AnvlStats.rxReadyPBMPktEnq == delivered + 1; }));
    EXPECT_EQ(gOssa2AnvlStats.rxChkSumErr, failed + 1);
}

// IPv6 on eth0 joins the all-nodes group and the solicited-node group of its link-local
// address; the glue puts each group's MAC in the lookup table towards the host port (and on to
// the MAC ports, as an unknown group would go), so a peer's solicitation to the solicited-node
// group is answered and its echo request to all-nodes too (this switch set-up floods unknown
// groups to the host port as well; the firmware's VLAN plan does not, net_ipv6_test.sh).
// Switching IPv6 off takes the entries out again.
TEST_F(DrebOssaTest, Ipv6MulticastFromAPeerReachesTheStackThroughTheGroupsItJoined)
{
    using namespace ossa_testing;
    const int index = static_cast<int>(gNetIfDeviceObj.index);
    llEnter();
    ASSERT_EQ(IPv6InterfaceInit(index, nullptr), 0);
    llExit();
    TaskSleep(3000);   // duplicate-address detection of the link-local address
    IP6N ours{}, peer{};
    llEnter();
    ASSERT_EQ(Bind6GetLinkLocalAddress(&gNetIfDeviceObj, &ours), 0);
    llExit();
    peer.u8[0] = 0xFE, peer.u8[1] = 0x80, peer.u8[15] = 0x20;
    const auto toStack = [&](IP6N dst, const Bytes& dstMac, uint8_t type, const Bytes& body) {
        Bytes msg = Bytes{type, 0, 0, 0} + body;
        const uint16_t sum = ICMPv6Checksum(msg.data(), static_cast<uint32_t>(msg.size()), peer, dst);
        std::memcpy(&msg[2], &sum, 2);
        Bytes ip(40, 0);
        ip[0] = 0x60;
        OKU_putBe16(&ip[4], static_cast<uint16_t>(msg.size()));
        ip[6] = 58;
        ip[7] = 255;
        std::memcpy(&ip[8], peer.u8, 16);
        std::memcpy(&ip[24], dst.u8, 16);
        peerSends(ether(dstMac, kPeerMac, OKU_ETHERTYPE_IPV6, ip + msg));
    };
    const auto sentIcmp6 = [&](uint8_t type) {
        for (const Bytes& f : sentOfType(OKU_ETHERTYPE_IPV6))
            if (f.size() > 14 + 40 && f[14 + 6] == 58 && f[14 + 40] == type) return true;
        return false;
    };
    IP6N solicited{};
    solicited.u8[0] = 0xFF, solicited.u8[1] = 0x02, solicited.u8[11] = 0x01, solicited.u8[12] = 0xFF;
    std::memcpy(&solicited.u8[13], &ours.u8[13], 3);
    wires.clear();
    toStack(solicited, Bytes{0x33, 0x33, 0xFF, ours.u8[13], ours.u8[14], ours.u8[15]}, 135,
            Bytes(4, 0) + Bytes(ours.u8, ours.u8 + 16) + Bytes{1, 1} + kPeerMac);
    EXPECT_TRUE(waitFor([&] { return sentIcmp6(136); })) << "no advertisement answers the solicitation";
    IP6N allNodes{};
    allNodes.u8[0] = 0xFF, allNodes.u8[1] = 0x02, allNodes.u8[15] = 0x01;
    toStack(allNodes, Bytes{0x33, 0x33, 0, 0, 0, 1}, 128, Bytes{0, 7, 0, 1} + Bytes(8, 0xA5));
    EXPECT_TRUE(waitFor([&] { return sentIcmp6(129); })) << "no echo reply to the all-nodes request";

    const auto entryAt = [](const Bytes& group) {
        AnvlTarn_GetMcastEntryInArgs in = {};
        std::memcpy(in.addr.addr, group.data(), 6);
        AnvlTarn_GetMcastEntryOutArgs out = {};
        return command(ANVL_TARN_IOCTL_LOOKUP_MULTICAST, &in, sizeof in, &out, sizeof out) == ANVL_SOK &&
               (out.outInfo.portMask & 1u) != 0;
    };
    EXPECT_TRUE(entryAt({0x33, 0x33, 0, 0, 0, 1}));
    llEnter();
    EXPECT_EQ(IPv6InterfaceDeInit(index), 0);
    llExit();
    EXPECT_FALSE(entryAt({0x33, 0x33, 0, 0, 0, 1}));
    EXPECT_FALSE(entryAt({0x33, 0x33, 0xFF, ours.u8[13], ours.u8[14], ours.u8[15]}));
}

// Two IPv6 groups with one MAC (ff02::1:ff00:1 and ff05::1:ff00:1) keep the host port until the
// last of them is left; a group whose entry had the host port before the stack joined keeps it
// after the stack leaves.
TEST_F(DrebOssaTest, AGroupsHostPortStaysWhileAnotherUserOfItsMacRemains)
{
    const auto group = [](uint8_t scope, uint8_t last) {
        IP6N g{};
        g.u8[0] = 0xFF, g.u8[1] = scope, g.u8[11] = 0x01, g.u8[12] = 0xFF, g.u8[15] = last;
        return g;
    };
    const auto hostPortAt = [](uint8_t last) {
        AnvlTarn_GetMcastEntryInArgs in = {};
        const uint8_t mac[6] = {0x33, 0x33, 0xFF, 0, 0, last};
        std::memcpy(in.addr.addr, mac, 6);
        AnvlTarn_GetMcastEntryOutArgs out = {};
        return command(ANVL_TARN_IOCTL_LOOKUP_MULTICAST, &in, sizeof in, &out, sizeof out) == ANVL_SOK &&
               (out.outInfo.portMask & 1u) != 0;
    };
    llEnter();
    ASSERT_EQ(MLDJoinGroup(&gNetIfDeviceObj, group(0x02, 1)), 0);
    ASSERT_EQ(MLDJoinGroup(&gNetIfDeviceObj, group(0x05, 1)), 0);
    MLDLeaveGroup(&gNetIfDeviceObj, group(0x02, 1));
    llExit();
    EXPECT_TRUE(hostPortAt(1)) << "ff05::1:ff00:1 lost its entry when ff02::1:ff00:1 was left";
    llEnter();
    MLDLeaveGroup(&gNetIfDeviceObj, group(0x05, 1));
    llExit();
    EXPECT_FALSE(hostPortAt(1));

    AnvlTarn_SetMcastEntryInArgs entry = {};
    const uint8_t mac[6] = {0x33, 0x33, 0xFF, 0, 0, 2};
    std::memcpy(entry.addr.addr, mac, 6);
    entry.info.fwdState = ANVL_TARN_FWDSTLVL_FORWARDING;
    entry.info.portMask = 0x3;
    AnvlTarn_AddEntryOutArgs added = {};
    ASSERT_EQ(command(ANVL_TARN_IOCTL_ADD_MULTICAST, &entry, sizeof entry, &added, sizeof added), ANVL_SOK);
    llEnter();
    ASSERT_EQ(MLDJoinGroup(&gNetIfDeviceObj, group(0x02, 2)), 0);
    MLDLeaveGroup(&gNetIfDeviceObj, group(0x02, 2));
    llExit();
    EXPECT_TRUE(hostPortAt(2)) << "the host port of an entry the glue did not make was taken out";
}

TEST_F(DrebOssaTest, PollRunsThePeriodicServiceOnlyOnTheTimerTick)
{
    const uint32_t before = gOssa2AnvlObj.linkIsUp;
    app.linked = !app.linked;
    llEnter();   // holds the stack's scheduler off, so only the calls below poll
    DREB_OSSA_poll(&gNetIfDeviceObj, 0);
    EXPECT_EQ(gOssa2AnvlObj.linkIsUp, before);
    DREB_OSSA_poll(&gNetIfDeviceObj, 1);
    EXPECT_EQ(gOssa2AnvlObj.linkIsUp, before ? 0u : 1u);
    llExit();
    app.linked = true;
}

TEST_F(DrebOssaTest, AStackRestartStopsAndStartsEth0AgainWithTheMacItsNewStartAllocated)
{
    ASSERT_NO_FATAL_FAILURE(stack.restart());   // the stack stops its devices and starts them again
    EXPECT_EQ(app.starts, 2);
    EXPECT_STREQ(gNetIfDeviceObj.name, "eth0");
    EXPECT_EQ(gNetIfDeviceObj.mtu, 1500u);
    EXPECT_EQ(gNetIfDeviceObj.flags, NETIF_FLAG_STATIC | NETIF_FLAG_UP);
    EXPECT_EQ(Bytes(gNetIfDeviceObj.mac_address, gNetIfDeviceObj.mac_address + 6), hostMac());
    EXPECT_TRUE(waitFor([] { return AnvlUtils_getQCount(&gOssa2AnvlObj.txFreePktInfoQ) == OSSA2ANVL_NUM_TX_PKTS; }));
    anvl_test::TestWires::settle();
    wires.clear();
    arpFromPeer();
    ASSERT_TRUE(waitFor([&] { return !sentOfType(OKU_ETHERTYPE_ARP).empty(); }));
    const Bytes reply = sentOfType(OKU_ETHERTYPE_ARP).back();
    EXPECT_EQ(Bytes(reply.begin() + 6, reply.begin() + 12), hostMac());
}

// Rounds of echo requests, each more than the flow holds, reach the host port back to back
// (the excess is the DMA engine's drop, for a flow without a free buffer), and the stack restarts while the last round and its replies
// are under way: the stop gives every record and buffer back (the glue says nothing is
// missing, nothing failed to allocate), and the restarted eth0 answers again.
TEST_F(DrebOssaTest, FloodsBeyondTheFlowsBuffersAndARestartInOneLoseNothing)
{
    using namespace ossa_testing;
    const Bytes request = ether(hostMac(), kPeerMac, OKU_ETHERTYPE_IPV4,
                                ipv4({.src = drebanvl_test::kPeerIp, .dst = drebanvl_test::kOurIp}, echo_request(7, 1, 56)));
    arpFromPeer();   // the replies need no ARP of their own
    ASSERT_TRUE(waitFor([&] { return !sentOfType(OKU_ETHERTYPE_ARP).empty(); }));
    vsoc::HostPortDma& port = vsoc::probe::hostPort9g();
    const uint64_t droppedBefore = vsoc::probe::dmaEngine().stats().rxDropped;
    const auto round = [&] {
        const uintptr_t key = HwiP_disable();
        for (uint32_t i = 0; i < 2 * OSSA2ANVL_NUM_RX_PKTS; ++i)
            (void)port.frameToHost(request, gOssa2AnvlObj.appInfo.rxInfo.rxFlowIdx, 0);
        HwiP_restore(key);
    };
    for (int r = 0; r < 4; ++r) {
        round();
        (void)Osal_delay(1);
    }
    EXPECT_GT(gOssa2AnvlStats.rxReadyPBMPktEnq, 2 * OSSA2ANVL_NUM_RX_PKTS);
    round();
    ASSERT_NO_FATAL_FAILURE(stack.restart());
    EXPECT_GT(vsoc::probe::dmaEngine().stats().rxDropped, droppedBefore);
    EXPECT_EQ(printed.find("Ossa2Anvl_stopRxTx"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("PBM_alloc"), std::string::npos) << printed;
    anvl_test::TestWires::settle();
    wires.clear();
    arpFromPeer();
    ASSERT_TRUE(waitFor([&] { return !sentOfType(OKU_ETHERTYPE_ARP).empty(); }));
    peerSends(ether(hostMac(), kPeerMac, OKU_ETHERTYPE_IPV4,
                    ipv4({.src = drebanvl_test::kPeerIp, .dst = drebanvl_test::kOurIp}, echo_request(7, 2, 56))));
    EXPECT_TRUE(waitFor([&] { return !sentOfType(OKU_ETHERTYPE_IPV4).empty(); }));
}

}  // namespace
