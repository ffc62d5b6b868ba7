// The pieces around the IPv4 paths on a running stack: the interface registry's control entry,
// link headers and frame checks, address bindings and their look-ups, route-control hooks and
// debug lines, the checksums, source-route reversal, and the expiry of a cloned route.
#include <gtest/gtest.h>

#include <cstring>

#include "korvo/knl/Task.h"
#include "korvo/testing/TraceCapture.h"
#include "oku/src/OkuEthFrame.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/rtc/rtc.h"
#include "ossa/test/IpFixture.h"

using namespace ossa_testing;

namespace {

// Drives parts of a running IP stack directly and checks what comes back: return codes, counters,
// reports collected in `reports`, debug lines and sent frames. Direct calls into the bindings,
// hooks and routes sit between llEnter and llExit, and tests that wait for the stack's own timers
// sleep outside that pair. Settings changed in `_ipcfg` and `testDev` are shared state, so each
// test that changes one sets it back. The closing checksum test uses no fixture and compares
// IPChecksum with a plain sum worked out beside it.
class LayerServicesTest : public IpStackTest {};

// Returns -5, a code no row of the table below expects, so seeing it proves the device's answer
// was passed on unchanged.
int refuse_mac(NETIF_DEVICE*, uint32_t, void*, uint32_t) { return -5; }

TEST_F(LayerServicesTest, IoctlChecksSelectorsAndBufferSizes)
{
    DREB_IF_REQ byName{0, "eth0"}, byIndex{1, ""}, nobody{99, "nope"};
    uint8_t buf[32];
    // Sizes must match the value: a 2-byte count or MTU asked for with 4 bytes is refused, not
    // partly filled. The count and index queries work without a selector, while the MTU query
    // fails without one. With no device ioctl, setting the MAC gives -45 but an unknown command
    // gives -22.
    const struct {
        const char* what;
        uint32_t cmd;
        DREB_IF_REQ* req;
        uint32_t size;
        int result;
    } cases[] = {
        {"device count", DREB_GET_NUM_DREB_OBJ, nullptr, 2, 0},
        {"device count, 4 bytes", DREB_GET_NUM_DREB_OBJ, nullptr, 4, -22},
        {"all indices", DREB_GET_ALL_INDEX, nullptr, 2, 0},
        {"all indices, one entry short", DREB_GET_ALL_INDEX, nullptr, 1, -22},
        {"MTU", DREB_GET_DEVICE_MTU, &byName, 2, 0},
        {"MTU, 4 bytes", DREB_GET_DEVICE_MTU, &byName, 4, -22},
        {"MAC by index", DREB_GET_DEVICE_MAC, &byIndex, 6, 0},
        {"name", DREB_GET_DEVICE_NAME, &byName, 20, 0},
        {"name, 19 bytes", DREB_GET_DEVICE_NAME, &byName, 19, -22},
        {"unknown device", DREB_GET_DEVICE_MTU, &nobody, 2, -22},
        {"no selector", DREB_GET_DEVICE_MTU, nullptr, 2, -22},
        {"set MAC without a device ioctl", DREB_SET_DEVICE_MAC, &byName, 6, -45},
        {"driver command without a device ioctl", 200, &byName, 4, -22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only result codes are checked in this loop; contents are read back after it. The fill
        // also serves as the input MAC in the set row.
        std::memset(buf, 0xEE, sizeof buf);
        EXPECT_EQ(DREBIoctl(c.cmd, c.req, buf, c.size), c.result);
    }
    EXPECT_EQ(DREBIoctl(DREB_GET_DEVICE_NAME, &byIndex, buf, 20), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "eth0");
    uint16_t mtu = 0;
    EXPECT_EQ(DREBIoctl(DREB_GET_DEVICE_MTU, &byIndex, &mtu, 2), 0);
    EXPECT_EQ(mtu, 1500);
    // A device that refuses a new MAC keeps its own.
    testDev.ioctl = refuse_mac;
    const uint8_t mac[6] = {2, 1, 2, 3, 4, 5};
    // The same buffer argument carries input for a set and output for a get, so it is not const
    // and the cast is needed.
    EXPECT_EQ(DREBIoctl(DREB_SET_DEVICE_MAC, &byName, const_cast<uint8_t*>(mac), 6), -5);
    testDev.ioctl = nullptr;
    EXPECT_EQ(Bytes(testDev.mac_address, testDev.mac_address + 6), kOurMac);
}

TEST_F(LayerServicesTest, FrameSizesAndLinkHeaders)
{
    // Lengths cover the whole frame with its header: 14 + 1500 = 1514 is the longest plain frame,
    // and a VLAN type allows 4 bytes more, 1518. Each limit is tried on both sides.
    const struct {
        size_t bytes;
        uint16_t type;
        int result;
    } cases[] = {{45, OKU_ETHERTYPE_LOCAL_EXPERIMENTAL, -1}, {46, OKU_ETHERTYPE_LOCAL_EXPERIMENTAL, 0}, {1514, OKU_ETHERTYPE_LOCAL_EXPERIMENTAL, 0}, {1515, OKU_ETHERTYPE_LOCAL_EXPERIMENTAL, -1}, {1518, OKU_ETHERTYPE_VLAN, 0}, {1519, OKU_ETHERTYPE_VLAN, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        Bytes f(c.bytes, 0);
        f[0] = 0x02;
        f[12] = static_cast<uint8_t>(c.type >> 8);
        f[13] = static_cast<uint8_t>(c.type);
        // The 32 spare bytes cover the 30-byte offset in front and leave 2 at the end. After the
        // 14-byte Ethernet header the payload starts at offset 44, a multiple of 4.
        PBM_Handle p = PBM_alloc(static_cast<uint32_t>(c.bytes) + 32);
        std::memcpy(p->pDataBuffer + 30, f.data(), f.size());
        p->DataOffset = 30;
        p->ValidLen = static_cast<uint32_t>(c.bytes);
        p->hIFRx = &testDev;
        llEnter();
        EXPECT_EQ(DREBReceivePacket(p), c.result);
        llExit();
    }
    // No room in front for an Ethernet header.
    PBM_Handle p = PBM_alloc(64);
    // An Ethernet header takes 14 bytes, so an offset of 13 is one short. After the refusal the
    // packet is still the caller's to free.
    p->DataOffset = 13;
    uint8_t dst[6] = {};
    EXPECT_EQ(DREBAddEthernetHeader(&testDev, p, dst, nullptr, OKU_ETHERTYPE_IPV4), -1);
    PBM_free(p);
}

TEST_F(LayerServicesTest, OnlyTheAllOnesAddressIsALinkBroadcast)
{
    // Forwarding on: a datagram for another host that came as a link broadcast is not
    // forwarded; one that came to a group address is, and its TTL of 1 expires.
    _ipcfg.IpForwarding = 1;
    Ipv4Spec s;
    s.dst = IPN_ADDR(192, 168, 1, 99);
    s.ttl = 1;
    const Bytes d = ipv4(s, echo_request(1, 1, 8));
    receive(ether(kBroadcastMac, kPeerMac, OKU_ETHERTYPE_IPV4, d));
    receive(ether({0x01, 0xFF, 0, 0, 0, 1}, kPeerMac, OKU_ETHERTYPE_IPV4, d));
    _ipcfg.IpForwarding = 0;
    // One count each shows that the two frames took different paths. Had the group address been
    // treated as a broadcast, CantforwardBA would be 2 and Expired 0.
    EXPECT_EQ(OSSA_ips.CantforwardBA, 1u);
    EXPECT_EQ(OSSA_ips.Expired, 1u);
}

TEST_F(LayerServicesTest, BindingsRefuseDuplicatesAndAnswerTheirLookUps)
{
    llEnter();
    EXPECT_EQ(BindGetIFByDBCast(IPN_ADDR(192, 168, 1, 255)), &testDev);
    EXPECT_EQ(BindGetIFByDBCast(kOurIp), nullptr);
    // The address is new, but its network and mask equal those of the fixture's binding, so it is
    // refused. The same address with a 16-bit mask lies on a different network and is accepted.
    EXPECT_EQ(BindNew(&testDev, IPN_ADDR(192, 168, 1, 20), kOurMask), nullptr);
    void* wider = BindNew(&testDev, IPN_ADDR(192, 168, 1, 20), IPN_ADDR(255, 255, 0, 0));
    EXPECT_NE(wider, nullptr);
    void* host = BindNew(&testDev, IPN_ADDR(10, 0, 0, 5), 0xFFFFFFFF);
    ASSERT_NE(host, nullptr);
    // With an all-ones mask there is no network behind the binding: it gets no network route, and
    // IPNet holds all ones, not the host's address.
    EXPECT_EQ(static_cast<BIND*>(host)->hRtNet, nullptr);
    EXPECT_EQ(static_cast<BIND*>(host)->IPNet, 0xFFFFFFFFu);
    // No bound network contains this address, and the look-up answers 0.
    EXPECT_EQ(BindIFNet2IPHost(nullptr, IPN_ADDR(172, 16, 0, 1)), 0u);
    EXPECT_EQ(BindIF2IPHost(&testDev), IPN_ADDR(10, 0, 0, 5));   // the newest
    BindFree(host);
    BindFree(wider);
    // Cleared here so that the list holds only what freeing the fixture's binding reports: its
    // host route first, then its network route.
    reports.clear();
    BindFree(binding);
    // The handle is dead after BindFree, so the shared pointer must not keep it.
    binding = nullptr;
    llExit();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].msg, RTCMSG_REMOVED);
    EXPECT_EQ(reports[0].p1, kOurIp);
    EXPECT_EQ(reports[1].msg, RTCMSG_REMOVED);
    EXPECT_EQ(reports[1].p1, IPN_ADDR(192, 168, 1, 0));
}

void quiet_hook(uint32_t, uintptr_t, uintptr_t) {}

TEST_F(LayerServicesTest, FiveHookSlotsAndTheDebugLines)
{
    llEnter();
    // One function may fill several slots, as every successful add takes another. A result of 0
    // means that the table is full, and a removal makes room for one more add.
    for (int i = 1; i < RTC_HOOKS; ++i) EXPECT_EQ(RTCAddHook(quiet_hook), 1);   // slot 0: the fixture's
    EXPECT_EQ(RTCAddHook(quiet_hook), 0);
    RTCRemoveHook(quiet_hook);
    EXPECT_EQ(RTCAddHook(quiet_hook), 1);
    for (int i = 1; i < RTC_HOOKS; ++i) RTCRemoveHook(quiet_hook);
    llExit();
    DebugLevels print{DBG_INFO, DBG_NONE};
    _ipcfg.RtcEnableDebug = 1;
    korvo_testing::TraceCapture trace;
    const uint8_t mac[6] = {0x02, 0xAB, 0, 0, 0, 0x0F};
    llEnter();
    // The last argument depends on the message: a mask by value for New, but the address of six
    // MAC bytes for DupIP, which must stay valid during the call.
    RTCReport(RTCMSG_NEW, kOurIp, 0xFFFFFFFF);
    RTCReport(RTCMSG_DUPIP, kOurIp, reinterpret_cast<uintptr_t>(mac));
    RTCReport(259, 0, 0);
    llExit();
    _ipcfg.RtcEnableDebug = 0;
    // Labels are padded to 8 characters and octets to three digits, so 10 prints as 010.
    EXPECT_TRUE(printed(trace, "KrnMsg: Msg=[New     ] A=[192.168.001.010] M=[255.255.255.255]"));
    EXPECT_TRUE(printed(trace, "KrnMsg: Msg=[DupIP   ] A=[192.168.001.010] Mac=[02:ab:00:00:00:0f]"));
    EXPECT_EQ(reports.back().msg, 259u);   // reaches the hooks, prints nothing
}

TEST_F(LayerServicesTest, ChecksumsAndSourceRouteReversal)
{
    Bytes h = ipv4({}, {});
    auto* ip = reinterpret_cast<IPHDR*>(h.data());
    IPChecksum(ip);
    uint32_t sum = 0;
    // The checksum is the inverse of the sum of the other halves, so adding it in must fold to all
    // ones, for example 0x2FFFD to 0xFFFD + 2 = 0xFFFF.
    for (size_t i = 0; i < 20; i += 2) sum += be16(h, i);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu);
    // An odd-length message sums as if a zero byte followed.
    Bytes odd = {8, 0, 0, 0, 1, 2, 3}, even = {8, 0, 0, 0, 1, 2, 3, 0};
    ICMPChecksum(reinterpret_cast<ICMPHDR*>(odd.data()), 7);
    ICMPChecksum(reinterpret_cast<ICMPHDR*>(even.data()), 8);
    EXPECT_EQ(be16(odd, 2), be16(even, 2));

    const uint32_t A = IPN_ADDR(10, 0, 0, 1), B = IPN_ADDR(10, 0, 0, 2), C = IPN_ADDR(10, 0, 0, 3), D = IPN_ADDR(10, 0, 0, 4);
    // Builds a 36-byte header: 20 fixed bytes and 16 of options. The true option length is 3 + 3 *
    // 4 = 15, followed by one end-of-list byte. Pointer 16 lies past that length, which marks the
    // route as used up.
    auto route = [&](uint8_t len) {
        Ipv4Spec s;
        s.dst = D;
        s.options = Bytes(16, IPOPT_EOL);
        s.options[0] = IPOPT_SSRR;
        s.options[1] = len;
        s.options[2] = 16;
        const uint32_t list[] = {A, B, C};
        std::memcpy(s.options.data() + 3, list, sizeof list);
        return ipv4(s, {});
    };
    Bytes r = route(15);
    ICMPRevSrcRoute(36, reinterpret_cast<IPHDR*>(r.data()));
    // The option starts at byte 20, so its pointer is byte 22 and its list starts at 23. The last
    // hop C becomes the destination, the others follow in reverse, and the old destination D
    // closes the list: A, B, C with D turns into B, A, D with C.
    EXPECT_EQ(r[22], 4);
    EXPECT_EQ(word(r, 23), B);
    EXPECT_EQ(word(r, 27), A);
    EXPECT_EQ(word(r, 31), D);
    EXPECT_EQ(word(r, 16), C);
    for (uint8_t bad : {uint8_t{17}, uint8_t{2}}) {   // beyond the options; no pointer byte
        Bytes untouched = route(bad), copy = untouched;
        ICMPRevSrcRoute(36, reinterpret_cast<IPHDR*>(untouched.data()));
        EXPECT_EQ(untouched, copy);
    }
}

TEST_F(LayerServicesTest, RouterAdvertisementsGoOutOnceTheirTimeHasCome)
{
    _ipcfg.RtcAdvTime = 1;
    // Sleeps without the lock so the stack can run its timers.
    TaskSleep(6000);
    _ipcfg.RtcAdvTime = 0;
    std::vector<Bytes> adverts;
    for (const Bytes& f : sent_of_type(OKU_ETHERTYPE_IPV4))
        if (f[14 + 9] == IPPROTO_ICMP && f[14 + 20] == ICMP_ROUTERADVERT) adverts.push_back(f);
    ASSERT_FALSE(adverts.empty());
    const Bytes& a = adverts[0];
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 6), kBroadcastMac);
    EXPECT_EQ(word(a, 14 + 16), IPN_BROADCAST);
    // Past the 14-byte link header and 20-byte IP header, the lifetime is at byte 6 of the ICMP
    // message and the first router address at byte 8.
    EXPECT_EQ(be16(a, 14 + 26), _ipcfg.RtcAdvLife);
    EXPECT_EQ(word(a, 14 + 28), kOurIp);
}

TEST_F(LayerServicesTest, AClonedRouteThatNeverResolvedExpiresAtItsTime)
{
    const uint32_t neighbour = IPN_ADDR(192, 168, 1, 77);
    llEnter();
    void* r = RtFind(RTCALL_CLONE, neighbour);
    ASSERT_NE(r, nullptr);
    RtDeRef(r);   // the expiry list keeps it
    llExit();
    // The timeout is in seconds and the sleep in milliseconds; 12 seconds are added as margin.
    TaskSleep((_ipcfg.RtCloneTimeout + 12) * 1000);
    bool expired = false;
    for (const Report& rep : reports) expired |= rep.msg == RTCMSG_EXPIRED && rep.p1 == neighbour;
    EXPECT_TRUE(expired);
    llEnter();
    // Looks up without RTCALL_CLONE, so that the search does not itself create the route again.
    r = RtFind(RTCALL_DIRECT, neighbour);
    llExit();
    EXPECT_EQ(r, nullptr);
}

// The header checksum is the plain one's-complement sum of the header's 16-bit halves (memory
// order, the checksum field taken as 0, at least one word), inverted: for every header length
// the field allows, from a start on an 8-byte and on a 4-byte boundary (a header is word
// aligned), over all-ones bytes and over a ramp.
TEST(IpChecksumTest, TheHeaderChecksumIsThePlainSumForEveryLengthAndAlignment)
{
    alignas(8) static uint8_t area[64 + 4];
    for (int ones = 0; ones < 2; ++ones)
        for (uint32_t start = 0; start < 8; start += 4)
            for (uint8_t ihl = 0; ihl < 16; ++ihl) {
                uint8_t* h = area + start;
                // Refilled each time because the last pass wrote a checksum. The field therefore
                // starts with stale bytes, 37 and 66 in the ramp, which IPChecksum must leave out.
                for (uint32_t i = 0; i < 60; ++i) h[i] = ones ? 0xFF : static_cast<uint8_t>(i * 29 + 3);
                h[0] = static_cast<uint8_t>((ones ? 0xF0 : 0x40) | ihl);
                const uint32_t bytes = 4u * (ihl != 0 ? ihl : 1u);
                uint64_t sum = 0;
                // Headers of 0 to 2 words end before byte 10, so nothing is skipped for them, yet
                // the result is still stored at bytes 10 and 11. Halves are built low byte first
                // here and in the comparison.
                for (uint32_t i = 0; i < bytes; i += 2)
                    if (i != 10) sum += h[i] | h[i + 1] << 8;
                while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
                IPChecksum(reinterpret_cast<IPHDR*>(h));
                EXPECT_EQ(static_cast<uint16_t>(h[10] | h[11] << 8), static_cast<uint16_t>(~sum))
                    << (ones ? "all ones" : "ramp") << ", start " << start << ", header words " << int(ihl);
            }
}

}  // namespace
