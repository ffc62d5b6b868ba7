// IPv6 above the core on a running stack, against frames a neighbour sends: multicast groups
// and the link filter, duplicate-address detection and lifetimes, ICMPv6 checks, echo, the
// neighbour-discovery messages in both directions, router advertisements, redirects, errors
// sent and received, the extension-header walk and reassembly. Malformed input is dropped and
// counted by name.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>

#include "oku/src/OkuEthFrame.h"
#include "ossa/hal/lltimer.h"
#include "ossa/stack/bind6/bind6.h"
#include "ossa/stack/icmpv6/icmpv6.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/lli6/lli6.h"
#include "ossa/stack/mld/mld.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/route6/route6.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/test/IpFixture.h"
#include "ossa/test/SockFixture.h"

using namespace ossa_testing;

namespace {

constexpr size_t kEth = OKU_ETH_HEADER_LEN;
constexpr uint8_t kNoNext = 59, kIcmp6 = 58;
// Two probes half a second apart, then the one-second retransmission time.
constexpr uint32_t kDadMs = 2600;

IP6N addr(const char* text)
{
    IP6N a{};
    EXPECT_EQ(IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>(text), &a), 0) << text;
    return a;
}

Bytes bytes(IP6N a) { return Bytes(a.u8, a.u8 + 16); }
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
IP6N ip6_at(const Bytes& f, size_t at)
{
    IP6N a;
    std::memcpy(&a, f.data() + at, 16);
    return a;
}

// A link-layer address option and a prefix option.
Bytes lla(uint8_t type, const Bytes& mac) { return Bytes{type, 1} + mac; }
Bytes prefix_opt(uint8_t len, uint8_t flags, uint32_t valid, uint32_t preferred, const char* prefix)
{
    return Bytes{ND_OPT_PREFIX, 4, len, flags} + be32(valid) + be32(preferred) + be32(0) + bytes(addr(prefix));
}
Bytes mtu_opt(uint32_t mtu) { return Bytes{ND_OPT_MTU, 1, 0, 0} + be32(mtu); }
// A router advertisement behind its type, code and checksum.
Bytes ra_body(uint8_t hop, uint8_t flags, uint16_t lifetime, uint32_t reachMs, uint32_t retransMs, const Bytes& opts)
{
    return Bytes{hop, flags, uint8_t(lifetime >> 8), uint8_t(lifetime)} + be32(reachMs) + be32(retransMs) + opts;
}
// An options header of 8 bytes: next header, length 0, then six bytes of options.
Bytes opts8(uint8_t next, const Bytes& six) { return Bytes{next, 0} + six; }

struct DadReport {
    IP6N address;
    int status;
};
std::vector<DadReport> dadReports;
void dad_status(IP6N a, int, int status) { dadReports.push_back({a, status}); }

// The test device's multicast filter calls.
std::vector<std::pair<uint32_t, Bytes>> filterCalls;
int filterResult = 0;
int record_filter(NETIF_DEVICE*, uint32_t cmd, void* buf, uint32_t size)
{
    const auto* b = static_cast<const uint8_t*>(buf);
    filterCalls.emplace_back(cmd, Bytes(b, b + size));
    return filterResult;
}

// An ICMPv6 message the stack sent, directly behind the IPv6 header.
struct Sent6 {
    IP6N src, dst;
    uint8_t hop, type, code;
    Bytes msg;
    Bytes dstMac;
};

class NdTest : public IpStackTest {
protected:
    const IP6N ours = addr("2001:db8::10");          // anycast: usable at once
    const IP6N ourLL = addr("fe80::ff:fe00:10");
    const IP6N peer = addr("fe80::20");
    const IP6N peerGlobal = addr("2001:db8::20");
    const IP6N router = addr("fe80::1");
    int index() const { return static_cast<int>(testDev.index); }

    void SetUp() override
    {
        IpStackTest::SetUp();
        dadReports.clear();
        filterCalls.clear();
        filterResult = 0;
        llEnter();
        ASSERT_EQ(IPv6InterfaceInit(index(), dad_status), 0);
        llExit();
        ASSERT_EQ(IPv6AddAddress(index(), ours, 64, INFINITE_LT, INFINITE_LT, 1), 0);
        TaskSleep(kDadMs);
        OSSA_ipv6mcb.ip6stats = {};
        OSSA_icmp6stats = {};
        OSSA_icmp6drops = {};
        sent.clear();
        dadReports.clear();
    }
    void TearDown() override
    {
        testDev.ioctl = nullptr;
        llEnter();
        EXPECT_EQ(IPv6InterfaceDeInit(index()), 0);
        EXPECT_EQ(Rt6TableHead(), nullptr);   // every route went with the interface's IPv6
        EXPECT_EQ(gLLI6EntryList, nullptr);
        EXPECT_EQ(MLDNodeListHead(), nullptr);
        llExit();
        IpStackTest::TearDown();
    }

    static Bytes v6(IP6N src, IP6N dst, uint8_t nh, const Bytes& payload, uint8_t hop = 64)
    {
        Bytes h(40, 0);
        h[0] = 0x60;
        h[4] = static_cast<uint8_t>(payload.size() >> 8);
        h[5] = static_cast<uint8_t>(payload.size());
        h[6] = nh;
        h[7] = hop;
        std::memcpy(h.data() + 8, &src, 16);
        std::memcpy(h.data() + 24, &dst, 16);
        return h + payload;
    }
    static Bytes icmp6(IP6N src, IP6N dst, uint8_t type, uint8_t code, const Bytes& body)
    {
        Bytes m = Bytes{type, code, 0, 0} + body;
        const uint16_t sum = ICMPv6Checksum(m.data(), static_cast<uint32_t>(m.size()), src, dst);
        std::memcpy(m.data() + 2, &sum, 2);
        return m;
    }
    static Bytes mac_for(IP6N dst)
    {
        if (!IPv6IsMulticast(dst)) return kOurMac;
        return {0x33, 0x33, dst.u8[12], dst.u8[13], dst.u8[14], dst.u8[15]};
    }
    void rx(IP6N src, IP6N dst, uint8_t nh, const Bytes& payload, uint8_t hop = 64)
    {
        receive(ether(mac_for(dst), kPeerMac, OKU_ETHERTYPE_IPV6, v6(src, dst, nh, payload, hop)));
    }
    void rx_icmp(IP6N src, IP6N dst, uint8_t type, uint8_t code, const Bytes& body, uint8_t hop = 255)
    {
        rx(src, dst, kIcmp6, icmp6(src, dst, type, code, body), hop);
    }
    // The ICMPv6 messages sent since the last clear, of one type (0: all).
    std::vector<Sent6> out(uint8_t type = 0) const
    {
        std::vector<Sent6> v;
        for (const Bytes& f : sent_of_type(OKU_ETHERTYPE_IPV6)) {
            if (f.size() < kEth + 44 || f[kEth + 6] != kIcmp6) continue;
            Sent6 s{ip6_at(f, kEth + 8), ip6_at(f, kEth + 24), f[kEth + 7], f[kEth + 40], f[kEth + 41],
                    Bytes(f.begin() + kEth + 40, f.begin() + kEth + 40 + be16(f, kEth + 4)), Bytes(f.begin(), f.begin() + 6)};
            if (!type || s.type == type) v.push_back(s);
        }
        return v;
    }
    // The checksum of a sent message verifies.
    static bool checksum_ok(const Sent6& s)
    {
        Bytes m = s.msg;
        return ICMPv6Checksum(m.data(), static_cast<uint32_t>(m.size()), s.src, s.dst) == 0;
    }
    RT6_ENTRY* host_route(IP6N a)
    {
        auto* r = static_cast<RT6_ENTRY*>(Rt6Find(RTFLAG_HOST, a, &testDev));
        return r && IPv6CompareAddress(r->IPAddr, a) ? r : nullptr;
    }
    // The neighbour at `a` is known and reachable: answers to it leave at once.
    void know(IP6N a, const Bytes& mac = kPeerMac)
    {
        llEnter();
        void* r = Rt6Create(RTFLAG_HOST, a, IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS, mac.data(), &testDev, 0);
        ASSERT_NE(r, nullptr);
        LLI6Update(Rt6GetLLI(r), mac.data(), ND_NEIGHBOR_ADVERT, ND_NA_FLAG_SOLICITED);
        Rt6Free(r);
        llExit();
    }
    RT6_ENTRY* default_router(IP6N a) { return static_cast<RT6_ENTRY*>(Rt6FindDefaultRouter(a, &testDev)); }
    // The cloning route of exactly this /64 on the test device, or null.
    RT6_ENTRY* prefix_route_of(IP6N prefix)
    {
        auto* r = static_cast<RT6_ENTRY*>(Rt6Find(RTFLAG_CLONING, prefix, &testDev));
        return r && (r->Flags & RTFLAG_CLONING) && IPv6CompareAddress(r->NetworkAddr, prefix) && r->IPMask.u32[2] == 0
                   ? r
                   : nullptr;
    }
    static uint32_t now() { return llTimerGetTime(nullptr); }
};

// --- Multicast groups ---------------------------------------------------------------------

TEST_F(NdTest, GroupsProgramTheLinkFilterOnTheFirstJoinAndTheLastLeave)
{
    testDev.ioctl = record_filter;
    const IP6N g = addr("ff02::1:ff12:3456"), twin = addr("ff05::1:ff12:3456");
    const Bytes mac = {0x33, 0x33, 0xff, 0x12, 0x34, 0x56};
    llEnter();
    EXPECT_EQ(MLDJoinGroup(&testDev, g), 0);
    EXPECT_EQ(MLDJoinGroup(&testDev, g), 0);   // already joined: the driver is not asked again
    ASSERT_EQ(filterCalls.size(), 1u);
    EXPECT_EQ(filterCalls[0].first, DREB_ADD_MULTICAST_ADDRESS);
    EXPECT_EQ(filterCalls[0].second, mac);
    EXPECT_EQ(MLDTestGroup(&testDev, g), 1);
    // Two users: the first leave keeps the membership and asks the driver nothing.
    EXPECT_EQ(MLDLeaveGroup(&testDev, g), 0);
    EXPECT_EQ(MLDTestGroup(&testDev, g), 1);
    EXPECT_EQ(filterCalls.size(), 1u);
    // A group with the same last four bytes shares the filter entry; the last leave of one
    // removes it, the other's membership stays.
    EXPECT_EQ(MLDJoinGroup(&testDev, twin), 0);
    EXPECT_EQ(MLDLeaveGroup(&testDev, g), 0);
    EXPECT_EQ(filterCalls.back().first, DREB_DEL_MULTICAST_ADDRESS);
    EXPECT_EQ(filterCalls.back().second, mac);
    EXPECT_EQ(MLDTestGroup(&testDev, g), 0);
    EXPECT_EQ(MLDTestGroup(&testDev, twin), 1);
    const size_t calls = filterCalls.size();
    EXPECT_EQ(MLDLeaveGroup(&testDev, g), 0);   // not joined: nothing asked
    EXPECT_EQ(filterCalls.size(), calls);
    EXPECT_EQ(MLDLeaveGroup(&testDev, twin), 0);
    // A driver that refuses the address: no membership.
    filterResult = -1;
    EXPECT_EQ(MLDJoinGroup(&testDev, g), -1);
    EXPECT_EQ(MLDTestGroup(&testDev, g), 0);
    // Without an ioctl there is no filter to program: the membership is kept.
    testDev.ioctl = nullptr;
    EXPECT_EQ(MLDJoinGroup(&testDev, g), 0);
    EXPECT_EQ(MLDTestGroup(&testDev, g), 1);
    EXPECT_EQ(MLDLeaveGroup(&testDev, g), 0);
    // The interface's own groups: all nodes and the solicited-node groups of its addresses.
    EXPECT_EQ(MLDTestGroup(&testDev, IPV6_ALL_NODES_ADDRESS), 1);
    EXPECT_EQ(MLDTestGroup(&testDev, IPv6SolicitedNode(ourLL)), 1);
    EXPECT_EQ(MLDTestGroup(&testDev, IPv6SolicitedNode(ours)), 1);
    llExit();
    // Membership is local: nothing was announced.
    EXPECT_TRUE(sent_of_type(OKU_ETHERTYPE_IPV6).empty());
}

TEST_F(NdTest, StartingIpv6SendsOneRouterSolicitationFromTheUnspecifiedAddress)
{
    llEnter();
    ASSERT_EQ(IPv6InterfaceDeInit(index()), 0);
    EXPECT_EQ(MLDTestGroup(&testDev, IPV6_ALL_NODES_ADDRESS), 0);
    ASSERT_EQ(IPv6InterfaceInit(index(), dad_status), 0);
    EXPECT_EQ(MLDTestGroup(&testDev, IPV6_ALL_NODES_ADDRESS), 1);
    llExit();
    TaskSleep(kDadMs);
    std::vector<Sent6> rs = out(ICMPV6_ROUTER_SOLICIT);
    ASSERT_EQ(rs.size(), 1u);   // never repeated
    EXPECT_TRUE(IPv6IsUnspecified(rs[0].src));
    EXPECT_TRUE(IPv6CompareAddress(rs[0].dst, IPV6_ALL_ROUTER_ADDRESS));
    EXPECT_EQ(rs[0].msg.size(), 8u);   // no link-layer option from ::
    EXPECT_EQ(rs[0].hop, 255);
    EXPECT_TRUE(checksum_ok(rs[0]));
    EXPECT_EQ(out(ICMPV6_NEIGHBOR_SOLICIT).size(), 2u);   // the link-local address's probes
}

// --- Duplicate-address detection and lifetimes ----------------------------------------------

TEST_F(NdTest, DetectionSendsTwoProbesThenWaitsTheRetransmissionTimeBeforeTheAddressIsUsable)
{
    const IP6N a = addr("2001:db8:1::5");
    ASSERT_EQ(IPv6AddAddress(index(), a, 64, INFINITE_LT, INFINITE_LT, 0), 0);
    std::vector<uint32_t> probeMs;
    uint32_t ms = 0;
    while (probeMs.size() < 2) {
        TaskSleep(10);
        if (out(ICMPV6_NEIGHBOR_SOLICIT).size() > probeMs.size()) {
            const uint32_t s = llTimerGetTime(&ms);
            probeMs.push_back(s * 1000 + ms);
        }
    }
    const uint32_t lastProbe = probeMs[1];
    EXPECT_GE(probeMs[1] - probeMs[0], 400u);
    EXPECT_LE(probeMs[1] - probeMs[0], 600u);
    for (const Sent6& ns : out(ICMPV6_NEIGHBOR_SOLICIT)) {
        EXPECT_TRUE(IPv6IsUnspecified(ns.src));
        EXPECT_TRUE(IPv6CompareAddress(ns.dst, addr("ff02::1:ff00:5")));
        EXPECT_TRUE(IPv6CompareAddress(ip6_at(ns.msg, 8), a));
        EXPECT_EQ(ns.msg.size(), 24u);   // no source link-layer option from ::
        EXPECT_EQ(ns.hop, 255);
        EXPECT_TRUE(checksum_ok(ns));
    }
    // Tentative for the retransmission time (1 s) after the last probe.
    TaskSleep(800);
    llEnter();
    EXPECT_EQ(Bind6FindByHost(&testDev, a), nullptr);
    llExit();
    EXPECT_TRUE(dadReports.empty());
    TaskSleep(800);
    llEnter();
    EXPECT_NE(Bind6FindByHost(&testDev, a), nullptr);
    llExit();
    const uint32_t s = llTimerGetTime(&ms);
    EXPECT_GE(s * 1000 + ms - lastProbe, 1000u);
    ASSERT_EQ(dadReports.size(), 1u);
    EXPECT_TRUE(IPv6CompareAddress(dadReports[0].address, a));
    EXPECT_EQ(dadReports[0].status, 1);
    EXPECT_EQ(OSSA_icmp6stats.DADSuccess, 1u);
    EXPECT_EQ(out(ICMPV6_NEIGHBOR_SOLICIT).size(), 2u);
    // An anycast address needs no detection.
    sent.clear();
    ASSERT_EQ(IPv6AddAddress(index(), addr("2001:db8:2::5"), 64, INFINITE_LT, INFINITE_LT, 1), 0);
    TaskSleep(kDadMs);
    EXPECT_TRUE(out(ICMPV6_NEIGHBOR_SOLICIT).empty());
}

TEST_F(NdTest, AnAnswerDuringDetectionEndsItAsADuplicate)
{
    const IP6N a = addr("2001:db8:1::5");
    const Bytes na = Bytes{ND_NA_FLAG_OVERRIDE, 0, 0, 0} + bytes(a) + lla(ND_OPT_TARGET_LLADDR, kPeerMac);
    const Bytes probe = Bytes{0, 0, 0, 0} + bytes(a);
    struct Case {
        const char* name;
        uint8_t type;
        IP6N src;
        Bytes body;
    } cases[] = {
        {"an advertisement for it", ICMPV6_NEIGHBOR_ADVERT, peer, na},
        {"another node's probe for it", ICMPV6_NEIGHBOR_SOLICIT, IPV6_UNSPECIFIED_ADDRESS, probe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dadReports.clear();
        const uint32_t failures = OSSA_icmp6stats.DADFailures;
        ASSERT_EQ(IPv6AddAddress(index(), a, 64, INFINITE_LT, INFINITE_LT, 0), 0);
        TaskSleep(600);   // the first probe is out
        rx_icmp(c.src, addr("ff02::1:ff00:5"), c.type, 0, c.body);
        ASSERT_EQ(dadReports.size(), 1u);
        EXPECT_EQ(dadReports[0].status, 0);
        EXPECT_EQ(OSSA_icmp6stats.DADFailures, failures + 1);
        sent.clear();
        TaskSleep(kDadMs);
        EXPECT_TRUE(out(ICMPV6_NEIGHBOR_SOLICIT).empty());   // detection ended
        llEnter();
        EXPECT_EQ(Bind6FindByHost(&testDev, a), nullptr);
        EXPECT_EQ(MLDTestGroup(&testDev, IPv6SolicitedNode(a)), 0);
        llExit();
    }
}

TEST_F(NdTest, LifetimesDeprecateThenFreeAndTheSolicitedNodeGroupStaysWhileSharedByAnother)
{
    const IP6N a = addr("2001:db8:1::abcd"), b = addr("2001:db8:2::abcd");
    ASSERT_EQ(IPv6AddAddress(index(), a, 64, 4, 1, 1), 0);
    ASSERT_EQ(IPv6AddAddress(index(), b, 64, INFINITE_LT, INFINITE_LT, 1), 0);
    IP6N got{};
    llEnter();
    auto* ba = static_cast<BIND6_ENTRY*>(Bind6FindByHost(&testDev, a));
    ASSERT_NE(ba, nullptr);
    EXPECT_EQ(Bind6GetGlobalAddress(&testDev, addr("2001:db8:1::"), &got), 0);
    EXPECT_TRUE(IPv6CompareAddress(got, a));
    llExit();
    TaskSleep(2500);
    llEnter();
    EXPECT_EQ(ba->flags, BIND6_DEPRECATED);
    EXPECT_EQ(Bind6FindByHost(&testDev, a), ba);   // deprecated: still ours
    EXPECT_EQ(Bind6GetGlobalAddress(&testDev, addr("2001:db8:1::"), &got), -1);   // no longer chosen
    EXPECT_EQ(Bind6GetLinkLocalAddress(&testDev, &got), 0);
    EXPECT_TRUE(IPv6CompareAddress(got, ourLL));
    llExit();
    TaskSleep(4000);   // past the first once-a-second check after the fifth second
    llEnter();
    EXPECT_EQ(Bind6FindByHost(&testDev, a), nullptr);
    EXPECT_EQ(MLDTestGroup(&testDev, IPv6SolicitedNode(b)), 1);   // b still needs it
    BIND6_ENTRY* table = nullptr;
    llExit();
    table = Bind6GetTable();
    int rows = 0;
    for (OSSA_LIST_NODE* n = &table->links; n; n = n->p_next) ++rows;
    EXPECT_EQ(rows, 3);   // link-local, 2001:db8::10, b
    Bind6CleanTable(table);
    EXPECT_EQ(IPv6DelAddress(index(), b), 0);
    llEnter();
    EXPECT_EQ(MLDTestGroup(&testDev, IPv6SolicitedNode(b)), 0);
    llExit();
    // The link-local address ends only its own use of the group: a global one with its
    // identifier keeps it, so neighbours still resolve that address.
    const IP6N sameId = addr("2001:db8:3::ff:fe00:10");
    ASSERT_EQ(IPv6AddAddress(index(), sameId, 64, INFINITE_LT, INFINITE_LT, 1), 0);
    llEnter();
    Bind6Free(testDev.ptr_ipv6device->hLinkLocalBind);
    testDev.ptr_ipv6device->hLinkLocalBind = nullptr;
    EXPECT_EQ(MLDTestGroup(&testDev, IPv6SolicitedNode(sameId)), 1);
    EXPECT_NE(Bind6FindByHost(&testDev, sameId), nullptr);
    llExit();
}

// --- ICMPv6 input and echo --------------------------------------------------------------------

TEST_F(NdTest, EchoRequestsAreAnsweredWithTheInterfacesHopLimit)
{
    testDev.ptr_ipv6device->CurHopLimit = 77;
    const Bytes body = {0x12, 0x34, 0x00, 0x07, 'v', 'o', 'r', 'n', 'e', 't'};
    struct Case {
        const char* name;
        IP6N dst, replyFrom;
    } cases[] = {
        {"unicast", ours, ours},
        {"all nodes", addr("ff02::1"), ourLL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        rx_icmp(peerGlobal, c.dst, ICMPV6_ECHO_REQUEST, 0, body, 5);
        // The reply waits for the peer's address: answer the solicitation.
        if (!out(ICMPV6_NEIGHBOR_SOLICIT).empty())
            rx_icmp(peerGlobal, ours, ICMPV6_NEIGHBOR_ADVERT, 0,
                    Bytes{ND_NA_FLAG_SOLICITED, 0, 0, 0} + bytes(peerGlobal) + lla(ND_OPT_TARGET_LLADDR, kPeerMac));
        std::vector<Sent6> r = out(ICMPV6_ECHO_REPLY);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_TRUE(IPv6CompareAddress(r[0].src, c.replyFrom));
        EXPECT_TRUE(IPv6CompareAddress(r[0].dst, peerGlobal));
        EXPECT_EQ(r[0].hop, 77);
        EXPECT_EQ(Bytes(r[0].msg.begin() + 4, r[0].msg.end()), body);
        EXPECT_TRUE(checksum_ok(r[0]));
    }
    EXPECT_EQ(OSSA_icmp6stats.OutMsgs, 3u);   // two replies and one solicitation
    rx_icmp(peerGlobal, ours, ICMPV6_ECHO_REQUEST, 1, body);
    EXPECT_EQ(OSSA_icmp6drops.BadCode, 1u);
    sent.clear();
    rx_icmp(IPV6_UNSPECIFIED_ADDRESS, ours, ICMPV6_ECHO_REQUEST, 0, body);
    rx_icmp(addr("ff02::1"), ours, ICMPV6_ECHO_REQUEST, 0, body);
    EXPECT_EQ(OSSA_icmp6drops.BadHeader, 2u);
    EXPECT_TRUE(out().empty());
}

TEST_F(NdTest, TheChecksumIsCheckedBeforeTheTypeAndUnknownTypesAreCounted)
{
    Bytes bad = icmp6(peer, ours, 200, 0, {1, 2, 3, 4});
    bad[4] ^= 0xFF;
    rx(peer, ours, kIcmp6, bad);
    EXPECT_EQ(OSSA_icmp6stats.InErrors, 1u);
    EXPECT_EQ(OSSA_icmp6drops.UnknownType, 0u);
    rx(peer, ours, kIcmp6, Bytes{1});   // shorter than a header
    EXPECT_EQ(OSSA_icmp6stats.InErrors, 2u);
    rx_icmp(peer, addr("ff02::1"), 130, 0, Bytes(20, 0), 1);   // a listener query
    rx_icmp(peer, ours, ICMPV6_ROUTER_SOLICIT, 0, Bytes(4, 0));   // a host does not answer
    EXPECT_EQ(OSSA_icmp6drops.UnknownType, 1u);
    EXPECT_EQ(OSSA_icmp6stats.InErrors, 2u);
    EXPECT_EQ(OSSA_icmp6stats.InMsgs, 4u);
    EXPECT_TRUE(sent_of_type(OKU_ETHERTYPE_IPV6).empty());
    EXPECT_EQ(OSSA_icmp6stats.OutErrors, 0u);
    // A stored 0xFFFF is the same checksum as 0: an echo whose sum comes to 0 is answered.
    know(peerGlobal);
    Bytes m = {ICMPV6_ECHO_REQUEST, 0, 0, 0, 0, 1, 0, 1, 0, 0};
    for (uint32_t w = 0; w <= 0xFFFF; ++w) {
        m[8] = static_cast<uint8_t>(w >> 8);
        m[9] = static_cast<uint8_t>(w);
        if (ICMPv6Checksum(m.data(), static_cast<uint32_t>(m.size()), peerGlobal, ours) == 0) break;
    }
    ASSERT_EQ(ICMPv6Checksum(m.data(), static_cast<uint32_t>(m.size()), peerGlobal, ours), 0);
    m[2] = m[3] = 0xFF;
    rx(peerGlobal, ours, kIcmp6, m);
    EXPECT_EQ(out(ICMPV6_ECHO_REPLY).size(), 1u);
    EXPECT_EQ(OSSA_icmp6stats.InErrors, 2u);
}

// --- Neighbour solicitations and advertisements --------------------------------------------

TEST_F(NdTest, SolicitationsAreAnsweredForOurAddressesAndRefusedByName)
{
    const IP6N group = IPv6SolicitedNode(ours);
    const Bytes forOurs = Bytes{0, 0, 0, 0} + bytes(ours);
    const Bytes sll = lla(ND_OPT_SOURCE_LLADDR, kPeerMac);
    struct Case {
        const char* name;
        IP6N src, dst;
        uint8_t hop;
        Bytes body;
        int answerFlags;          // -1: no answer
        uint32_t ICMPV6DROPSTATS::*counter;
    } cases[] = {
        {"a probe for ours", IPV6_UNSPECIFIED_ADDRESS, group, 255, forOurs, ND_NA_FLAG_OVERRIDE, nullptr},
        {"a probe with a link-layer option", IPV6_UNSPECIFIED_ADDRESS, group, 255, forOurs + sll, -1, &ICMPV6DROPSTATS::BadHeader},
        {"a probe sent unicast", IPV6_UNSPECIFIED_ADDRESS, ours, 255, forOurs, -1, &ICMPV6DROPSTATS::BadHeader},
        {"to a group without link-layer option", peer, group, 255, forOurs, -1, &ICMPV6DROPSTATS::BadHeader},
        {"to a group with the option", peer, group, 255, forOurs + sll, ND_NA_FLAG_SOLICITED | ND_NA_FLAG_OVERRIDE, nullptr},
        // Answered at once: the solicitor's address was learnt from the one before.
        {"unicast without link-layer option", peer, ours, 255, forOurs, ND_NA_FLAG_SOLICITED | ND_NA_FLAG_OVERRIDE, nullptr},
        {"hop limit 254", peer, group, 254, forOurs + sll, -1, &ICMPV6DROPSTATS::BadHeader},
        {"23 bytes", peer, ours, 255, Bytes(forOurs.begin(), forOurs.begin() + 19), -1, &ICMPV6DROPSTATS::BadHeader},
        {"a target not ours", peer, group, 255, Bytes{0, 0, 0, 0} + bytes(addr("2001:db8::99")) + sll, -1, &ICMPV6DROPSTATS::NotOurs},
        {"a multicast target", peer, group, 255, Bytes{0, 0, 0, 0} + bytes(group) + sll, -1, &ICMPV6DROPSTATS::BadHeader},
        {"from our own address", ours, group, 255, forOurs + sll, -1, &ICMPV6DROPSTATS::BadHeader},
        {"from a group", IPV6_ALL_NODES_ADDRESS, group, 255, forOurs + sll, -1, &ICMPV6DROPSTATS::BadHeader},
        {"an option of length 0", peer, group, 255, forOurs + Bytes{1, 0, 0, 0, 0, 0, 0, 0}, -1, &ICMPV6DROPSTATS::BadOption},
        {"an option past the end", peer, group, 255, forOurs + Bytes{1, 2, 1, 2, 3, 4, 5, 6}, -1, &ICMPV6DROPSTATS::BadOption},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        OSSA_icmp6drops = {};
        rx_icmp(c.src, c.dst, ICMPV6_NEIGHBOR_SOLICIT, 0, c.body, c.hop);
        std::vector<Sent6> na = out(ICMPV6_NEIGHBOR_ADVERT);
        if (c.answerFlags < 0) {
            EXPECT_TRUE(na.empty());
            EXPECT_EQ(OSSA_icmp6drops.*c.counter, 1u);
            continue;
        }
        ASSERT_EQ(na.size(), 1u);
        EXPECT_EQ(na[0].msg[4], c.answerFlags);
        EXPECT_TRUE(IPv6CompareAddress(na[0].src, ours));
        EXPECT_TRUE(IPv6CompareAddress(ip6_at(na[0].msg, 8), ours));
        EXPECT_EQ(Bytes(na[0].msg.begin() + 24, na[0].msg.end()), lla(ND_OPT_TARGET_LLADDR, kOurMac));
        EXPECT_TRUE(checksum_ok(na[0]));
        llEnter();
        if (IPv6IsUnspecified(c.src)) {
            EXPECT_TRUE(IPv6CompareAddress(na[0].dst, IPV6_ALL_NODES_ADDRESS));
            EXPECT_EQ(host_route(peer), nullptr);   // a probe teaches nothing
        } else {
            EXPECT_TRUE(IPv6CompareAddress(na[0].dst, peer));
            ASSERT_NE(host_route(peer), nullptr);   // the solicitor is learnt
        }
        llExit();
    }
    llEnter();
    auto* n = static_cast<LLI6_ENTRY*>(host_route(peer)->hLLI6);
    EXPECT_EQ(Bytes(n->MacAddr, n->MacAddr + 6), kPeerMac);
    llExit();
}

// Every route of one MAC shares one neighbour entry: a flood of solicitors behind one MAC
// fills the host routes with routes on a shared entry, and a new neighbour must still get in.
TEST_F(NdTest, AFloodOfSolicitorsBehindOneMacLeavesRoomForANewNeighbour)
{
    const Bytes floodMac = {0x02, 0, 0, 0, 0xF1, 0x00};
    const Bytes freshMac = {0x02, 0, 0, 0, 0xF2, 0x00};
    const Bytes forOurs = Bytes{0, 0, 0, 0} + bytes(ours);
    know(peerGlobal);   // a confirmed neighbour of its own MAC keeps its route
    // A router that solicits before its first advertisement: its host route, on the entry its
    // default route shares, takes the default route along if it goes.
    rx_icmp(router, IPv6SolicitedNode(ours), ICMPV6_NEIGHBOR_SOLICIT, 0, forOurs + lla(ND_OPT_SOURCE_LLADDR, kGatewayMac));
    rx_icmp(router, IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, 0,
            ra_body(0, 0, 1800, 0, 0, lla(ND_OPT_SOURCE_LLADDR, kGatewayMac)));
    IP6N solicitor = addr("2001:db8::1:0");
    for (uint32_t i = 0; i < 3000; ++i) {
        solicitor.u8[14] = static_cast<uint8_t>(i >> 8);
        solicitor.u8[15] = static_cast<uint8_t>(i);
        rx_icmp(solicitor, IPv6SolicitedNode(ours), ICMPV6_NEIGHBOR_SOLICIT, 0, forOurs + lla(ND_OPT_SOURCE_LLADDR, floodMac));
    }
    llEnter();
    uint32_t hostRoutes = 0;
    for (RT6_ENTRY* r = Rt6TableHead(); r; r = reinterpret_cast<RT6_ENTRY*>(list_get_next(&r->links)))
        if ((r->Flags & (RTFLAG_HOST | RTFLAG_LOCAL)) == RTFLAG_HOST) ++hostRoutes;
    EXPECT_LE(hostRoutes, RT6_MAX_HOST_ROUTES);
    EXPECT_NE(host_route(peerGlobal), nullptr);
    EXPECT_NE(default_router(router), nullptr);
    llExit();
    sent.clear();
    const IP6N fresh = addr("2001:db8::77");
    rx_icmp(fresh, IPv6SolicitedNode(ours), ICMPV6_NEIGHBOR_SOLICIT, 0, forOurs + lla(ND_OPT_SOURCE_LLADDR, freshMac));
    std::vector<Sent6> na = out(ICMPV6_NEIGHBOR_ADVERT);
    ASSERT_EQ(na.size(), 1u);
    EXPECT_TRUE(IPv6CompareAddress(na[0].dst, fresh));
    EXPECT_EQ(na[0].dstMac, freshMac);
    llEnter();
    ASSERT_NE(host_route(fresh), nullptr);
    llExit();
}

// The host routes fill to their bound; a new one takes the place of the oldest unused one, or
// is refused when every route is in use.
TEST_F(NdTest, AFullHostRouteTableGivesWayOnlyToAnUnusedRoute)
{
    enum Kind { Stale, Reachable, Waiting, Router, Held };
    const struct {
        const char* what;
        Kind kind;
        bool made;
    } cases[] = {
        {"stale neighbours", Stale, true},
        {"reachable neighbours", Reachable, false},
        {"neighbours with a packet waiting", Waiting, false},
        {"routers", Router, false},
        {"routes a holder keeps", Held, false},
    };
    auto host = [](uint32_t i) {
        IP6N a = addr("2001:db8::2:0");
        a.u8[15] = static_cast<uint8_t>(i);
        return a;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OSSA_rt6stats = {};
        std::vector<void*> held;
        llEnter();
        // One below the bound, then the bound itself: both are made without taking anything.
        for (uint32_t i = 0; i < RT6_MAX_HOST_ROUTES; ++i) {
            const Bytes mac = {0x02, 0, 0, 2, 0, static_cast<uint8_t>(i)};
            void* r = Rt6Create(RTFLAG_HOST, host(i), IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS,
                                c.kind == Waiting ? nullptr : mac.data(), &testDev, 0);
            ASSERT_NE(r, nullptr) << i;
            auto* n = static_cast<LLI6_ENTRY*>(Rt6GetLLI(r));
            if (c.kind == Reachable) LLI6Update(n, mac.data(), ND_NEIGHBOR_ADVERT, ND_NA_FLAG_SOLICITED);
            if (c.kind == Waiting) n->pPkt = PBM_alloc(64);
            if (c.kind == Router) LLI6Update(n, nullptr, ND_ROUTER_ADVERT, 0);
            if (c.kind == Held) held.push_back(r);
            else Rt6Free(r);
        }
        EXPECT_EQ(OSSA_rt6stats.HostRouteEvicted, 0u);
        const Bytes freshMac = {0x02, 0, 0, 3, 0, 1};
        void* fresh = Rt6Create(RTFLAG_HOST, addr("2001:db8::77"), IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS,
                                freshMac.data(), &testDev, 0);
        EXPECT_EQ(fresh != nullptr, c.made);
        EXPECT_EQ(OSSA_rt6stats.HostRouteEvicted, c.made ? 1u : 0u);
        EXPECT_EQ(OSSA_rt6stats.HostRouteLimit, c.made ? 0u : 1u);
        EXPECT_EQ(host_route(host(0)) == nullptr, c.made);   // the oldest went
        EXPECT_NE(host_route(host(1)), nullptr);
        if (fresh) Rt6Free(fresh);
        for (void* r : held) Rt6Free(r);
        for (uint32_t i = 0; i < RT6_MAX_HOST_ROUTES; ++i) Rt6Withdraw(host_route(host(i)));
        Rt6Withdraw(host_route(addr("2001:db8::77")));
        llExit();
    }
}

TEST_F(NdTest, AdvertisementsUpdateTheEntryOfTheirTargetAndMalformedOnesAreDropped)
{
    const IP6N target = addr("2001:db8::30");
    llEnter();
    void* r = Rt6Create(RTFLAG_HOST, target, IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS, nullptr, &testDev, 0);
    ASSERT_NE(r, nullptr);
    Rt6Free(r);
    llExit();
    const Bytes good = Bytes{ND_NA_FLAG_SOLICITED | ND_NA_FLAG_OVERRIDE, 0, 0, 0} + bytes(target) +
                       lla(ND_OPT_TARGET_LLADDR, kGatewayMac);
    struct Case {
        const char* name;
        IP6N dst;
        uint8_t hop, code;
        Bytes body;
        uint32_t ICMPV6DROPSTATS::*counter;
    } bad[] = {
        {"hop limit 254", ours, 254, 0, good, &ICMPV6DROPSTATS::BadHeader},
        {"code 1", ours, 255, 1, good, &ICMPV6DROPSTATS::BadHeader},
        {"a multicast target", ours, 255, 0, Bytes{0x60, 0, 0, 0} + bytes(IPV6_ALL_NODES_ADDRESS), &ICMPV6DROPSTATS::BadHeader},
        {"solicited to a group", IPV6_ALL_NODES_ADDRESS, 255, 0, good, &ICMPV6DROPSTATS::BadHeader},
        {"an option of length 0", ours, 255, 0, Bytes(good.begin(), good.begin() + 20) + Bytes{2, 0, 0, 0, 0, 0, 0, 0}, &ICMPV6DROPSTATS::BadOption},
        {"an option past the end", ours, 255, 0, Bytes(good.begin(), good.begin() + 20) + Bytes{2, 3, 0, 0, 0, 0, 0, 0}, &ICMPV6DROPSTATS::BadOption},
        {"20 bytes", ours, 255, 0, Bytes(good.begin(), good.begin() + 16), &ICMPV6DROPSTATS::BadHeader},
        {"for our own address", ours, 255, 0, Bytes{0x20, 0, 0, 0} + bytes(ours), &ICMPV6DROPSTATS::NotOurs},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        OSSA_icmp6drops = {};
        rx_icmp(peer, c.dst, ICMPV6_NEIGHBOR_ADVERT, c.code, c.body, c.hop);
        EXPECT_EQ(OSSA_icmp6drops.*c.counter, 1u);
        llEnter();
        EXPECT_EQ(static_cast<LLI6_ENTRY*>(host_route(target)->hLLI6)->status, LLI6_STATE_INCOMPLETE);
        llExit();
    }
    // Sent from another of the neighbour's addresses: the target's entry learns the address.
    rx_icmp(peer, ours, ICMPV6_NEIGHBOR_ADVERT, 0, good);
    llEnter();
    auto* n = static_cast<LLI6_ENTRY*>(host_route(target)->hLLI6);
    EXPECT_EQ(n->status, LLI6_STATE_REACHABLE);
    EXPECT_EQ(Bytes(n->MacAddr, n->MacAddr + 6), kGatewayMac);
    EXPECT_EQ(host_route(peer), nullptr);
    llExit();
}

// --- Router advertisements --------------------------------------------------------------------

TEST_F(NdTest, AnAdvertisementConfiguresTheLinkTheRouterAndAnAddressFromItsPrefix)
{
    const IP6N formed = addr("2001:db8:7::ff:fe00:10");
    rx_icmp(router, IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, 0,
            ra_body(33, 0x80, 1800, 1500, 999,
                    lla(ND_OPT_SOURCE_LLADDR, kGatewayMac) + mtu_opt(1400) +
                        prefix_opt(64, 0xC0, 100, 50, "2001:db8:7::")));
    const IPV6_DEV_RECORD* rec = testDev.ptr_ipv6device;
    EXPECT_EQ(rec->CurHopLimit, 33);
    EXPECT_EQ(rec->LinkMTU, 1400);
    EXPECT_EQ(rec->ReachableTime, 2u);   // 1.5 s rounded up
    EXPECT_EQ(rec->RetransTimer, 1u);    // 999 ms is not 0 s
    EXPECT_EQ(rec->ManagedFlag, 1);
    EXPECT_EQ(rec->OtherConfigFlag, 1);
    llEnter();
    RT6_ENTRY* gw = default_router(router);
    ASSERT_NE(gw, nullptr);
    EXPECT_NEAR(gw->dwTimeout, now() + 1800, 1);   // the clock may tick meanwhile
    auto* n = static_cast<LLI6_ENTRY*>(gw->hLLI6);
    EXPECT_EQ(Bytes(n->MacAddr, n->MacAddr + 6), kGatewayMac);
    EXPECT_TRUE(n->IsRouter);
    auto* onLink = static_cast<RT6_ENTRY*>(Rt6Find(RTFLAG_CLONING, addr("2001:db8:7::99"), &testDev));
    ASSERT_NE(onLink, nullptr);
    EXPECT_EQ(onLink->Flags & RTFLAG_CLONING, RTFLAG_CLONING);
    EXPECT_EQ(Bind6FindByHost(&testDev, formed), nullptr);   // tentative first
    llExit();
    TaskSleep(kDadMs);
    llEnter();
    auto* b = static_cast<BIND6_ENTRY*>(Bind6FindByHost(&testDev, formed));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->IPMask.u32[2], 0u);   // a /64
    EXPECT_EQ(b->ValidLifetime, Bind6GetLifetime(b));
    // Named again with a short lifetime: the address keeps what it has (under the window).
    const uint32_t before = b->ValidLifetime;
    llExit();
    rx_icmp(router, IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, 0,
            ra_body(0, 0x40, 1800, 0, 0, prefix_opt(64, 0x40, 5, 5, "2001:db8:7::")));
    EXPECT_EQ(b->ValidLifetime, before);
    EXPECT_EQ(rec->ManagedFlag, 0);
    EXPECT_EQ(rec->OtherConfigFlag, 1);
    EXPECT_EQ(rec->CurHopLimit, 33);   // 0 leaves the values as they were
    EXPECT_EQ(rec->RetransTimer, 1u);
    // Named with a longer one: it takes it.
    rx_icmp(router, IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, 0,
            ra_body(0, 0, 1800, 0, 0, prefix_opt(64, 0x40, 20000, 5, "2001:db8:7::")));
    EXPECT_NEAR(b->ValidLifetime, now() + 20000, 1);
}

TEST_F(NdTest, BadOptionsOfAnAdvertisementAreIgnoredOrRefuseItByName)
{
    const IPV6_DEV_RECORD* rec = testDev.ptr_ipv6device;
    struct Case {
        const char* name;
        Bytes opts;
        bool applied;            // the header fields and the router taken
        uint32_t ICMPV6DROPSTATS::*counter;
    } cases[] = {
        {"an MTU of 1279", mtu_opt(1279), false, &ICMPV6DROPSTATS::BadMtu},
        {"an MTU above the interface's", mtu_opt(1501), false, &ICMPV6DROPSTATS::BadMtu},
        {"an MTU of 1279 before a prefix", mtu_opt(1279) + prefix_opt(64, 0xC0, 100, 50, "2001:db8:8::"), false,
         &ICMPV6DROPSTATS::BadMtu},
        {"a prefix of 80 bits", prefix_opt(80, 0xC0, 100, 50, "2001:db8:8::"), true, &ICMPV6DROPSTATS::BadPrefix},
        {"a link-local prefix", prefix_opt(64, 0xC0, 100, 50, "fe80::"), true, &ICMPV6DROPSTATS::BadPrefix},
        {"preferred above valid", prefix_opt(64, 0xC0, 3600, 7200, "2001:db8:8::"), true, &ICMPV6DROPSTATS::BadPrefix},
        {"a short prefix option", Bytes{ND_OPT_PREFIX, 1, 64, 0xC0, 0, 0, 0, 0}, true, &ICMPV6DROPSTATS::BadPrefix},
        {"a prefix of 129 bits", prefix_opt(129, 0xC0, 100, 50, "2001:db8:8::"), false, &ICMPV6DROPSTATS::BadPrefix},
        {"an option of length 0", Bytes{ND_OPT_MTU, 0, 0, 0, 0, 0, 5, 0}, false, &ICMPV6DROPSTATS::BadOption},
        {"an option past the end", Bytes{ND_OPT_MTU, 2, 0, 0, 0, 0, 5, 0}, false, &ICMPV6DROPSTATS::BadOption},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OSSA_icmp6drops = {};
        testDev.ptr_ipv6device->CurHopLimit = 64;
        rx_icmp(router, IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, 0, ra_body(40, 0, 600, 0, 0, c.opts));
        EXPECT_EQ(OSSA_icmp6drops.*c.counter, 1u);
        EXPECT_EQ(rec->CurHopLimit, c.applied ? 40 : 64);
        EXPECT_EQ(rec->LinkMTU, 1500);
        llEnter();
        EXPECT_EQ(default_router(router) != nullptr, c.applied);
        EXPECT_EQ(Rt6Find(RTFLAG_CLONING, addr("2001:db8:8::1"), &testDev), nullptr);
        EXPECT_EQ(Bind6FindByHost(&testDev, addr("2001:db8:8::ff:fe00:10")), nullptr);
        if (RT6_ENTRY* gw = default_router(router)) Rt6Withdraw(gw);
        llExit();
    }
    // A prefix before the one that refuses the advertisement has already taken effect.
    rx_icmp(router, IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, 0,
            ra_body(40, 0, 600, 0, 0, prefix_opt(64, 0x80, 100, 50, "2001:db8:9::") + prefix_opt(129, 0x80, 1, 1, "2001:db8:8::")));
    llEnter();
    EXPECT_NE(Rt6Find(RTFLAG_CLONING, addr("2001:db8:9::1"), &testDev), nullptr);
    EXPECT_EQ(default_router(router), nullptr);
    llExit();
    // The header's own checks refuse it whole.
    struct Header {
        const char* name;
        IP6N src;
        uint8_t hop, code;
        size_t len;
    } headers[] = {
        {"hop limit 254", router, 254, 0, 12}, {"a global source", peerGlobal, 255, 0, 12},
        {"15 bytes", router, 255, 0, 11},      {"code 1", router, 255, 1, 12},
        {"from our own link-local address", ourLL, 255, 0, 12},
    };
    for (const Header& h : headers) {
        SCOPED_TRACE(h.name);
        OSSA_icmp6drops = {};
        Bytes body = ra_body(40, 0, 600, 0, 0, {});
        body.resize(h.len);
        rx_icmp(h.src, IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, h.code, body, h.hop);
        EXPECT_EQ(OSSA_icmp6drops.BadHeader, 1u);
        llEnter();
        EXPECT_EQ(Rt6FindDefaultRouter(h.src, &testDev), nullptr);
        llExit();
    }
}

TEST_F(NdTest, OptionsAreWalkedInsideTheMessageNotThePayloadBehindExtensionHeaders)
{
    // Behind an 8-byte options header the payload is 8 bytes longer than the message: an MTU
    // option that ends the message is whole, and nothing past it is read as an option.
    const IP6N all = IPV6_ALL_NODES_ADDRESS;
    const Bytes ra = icmp6(router, all, ICMPV6_ROUTER_ADVERT, 0, ra_body(0, 0, 0, 0, 0, mtu_opt(1400)));
    rx(router, all, IPV6_NEXTHDR_DSTOPTS, opts8(kIcmp6, {1, 4, 0, 0, 0, 0}) + ra, 255);
    EXPECT_EQ(testDev.ptr_ipv6device->LinkMTU, 1400);
    EXPECT_EQ(OSSA_icmp6drops.BadOption, 0u);
    // The same for a solicitation: its link-layer option is the last thing read.
    know(peer);
    const IP6N group = IPv6SolicitedNode(ours);
    const Bytes ns = icmp6(peer, group, ICMPV6_NEIGHBOR_SOLICIT, 0,
                           Bytes{0, 0, 0, 0} + bytes(ours) + lla(ND_OPT_SOURCE_LLADDR, kPeerMac));
    rx(peer, group, IPV6_NEXTHDR_DSTOPTS, opts8(kIcmp6, {1, 4, 0, 0, 0, 0}) + ns, 255);
    EXPECT_EQ(out(ICMPV6_NEIGHBOR_ADVERT).size(), 1u);
    EXPECT_EQ(OSSA_icmp6drops.BadOption, 0u);
}

TEST_F(NdTest, APrefixThatDoesNotMake128BitsFormsNoAddress)
{
    rx_icmp(router, IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, 0,
            ra_body(0, 0, 0, 0, 0, prefix_opt(48, 0xC0, 100, 50, "2001:db8:6::")));
    EXPECT_EQ(OSSA_icmp6drops.BadPrefix, 1u);
    TaskSleep(kDadMs);
    llEnter();
    EXPECT_EQ(Bind6FindByHost(&testDev, addr("2001:db8:6::ff:fe00:10")), nullptr);
    EXPECT_NE(Rt6Find(RTFLAG_CLONING, addr("2001:db8:6:1::1"), &testDev), nullptr);   // still on-link
    llExit();
    EXPECT_TRUE(out(ICMPV6_NEIGHBOR_SOLICIT).empty());
}

TEST_F(NdTest, LifetimeZeroWithdrawsTheRouterAndThePrefixOnceWhileHoldersKeepTheirs)
{
    rx_icmp(router, IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, 0,
            ra_body(0, 0, 1800, 0, 0, lla(ND_OPT_SOURCE_LLADDR, kGatewayMac) + prefix_opt(64, 0x80, 100, 50, "2001:db8:7::")));
    llEnter();
    RT6_ENTRY* gw = default_router(router);
    auto* onLink = static_cast<RT6_ENTRY*>(Rt6Find(RTFLAG_CLONING, addr("2001:db8:7::1"), &testDev));
    ASSERT_TRUE(gw && onLink);
    // A packet on its way holds the router's route.
    Rt6IncRefCount(gw);
    llExit();
    for (int twice = 0; twice < 2; ++twice)
        rx_icmp(router, IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, 0,
                ra_body(0, 0, 0, 0, 0, prefix_opt(64, 0x80, 0, 0, "2001:db8:7::")));
    llEnter();
    EXPECT_EQ(default_router(router), nullptr);
    EXPECT_EQ(gw->InTable, 0);
    EXPECT_EQ(gw->RefCount, 1u);   // the holder's, untouched by the second advertisement
    Rt6Free(gw);
    EXPECT_EQ(Rt6Find(RTFLAG_CLONING, addr("2001:db8:7::1"), &testDev), nullptr);
    // Lifetime 0 from a router not known makes nothing, link-layer option or not.
    llExit();
    rx_icmp(addr("fe80::2"), IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, 0,
            ra_body(0, 0, 0, 0, 0, lla(ND_OPT_SOURCE_LLADDR, kPeerMac)));
    llEnter();
    EXPECT_EQ(default_router(addr("fe80::2")), nullptr);
    llExit();
}

// Advertisements from ever new routers keep the default routers to their bound: the oldest
// router not known reachable gives way to each new one, and once every router is reachable a
// new one is refused.
TEST_F(NdTest, AFloodOfRoutersKeepsTheDefaultRoutersToTheirBoundTheOldestUnconfirmedGivingWay)
{
    const Bytes floodMac = {0x02, 0, 0, 0, 0xF3, 0x00};
    constexpr uint32_t kRouterAnswers = ND_NA_FLAG_SOLICITED | ND_NA_FLAG_ROUTER;   // confirms it reachable
    OSSA_rt6stats = {};
    rx_icmp(router, IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, 0,
            ra_body(0, 0, 1800, 0, 0, lla(ND_OPT_SOURCE_LLADDR, kGatewayMac)));
    llEnter();
    ASSERT_NE(default_router(router), nullptr);
    LLI6Update(default_router(router)->hLLI6, kGatewayMac.data(), ND_NEIGHBOR_ADVERT, kRouterAnswers);
    llExit();
    auto flooder = [](uint32_t i) {
        IP6N a = addr("fe80::1:0");
        a.u8[14] = static_cast<uint8_t>(i >> 8);
        a.u8[15] = static_cast<uint8_t>(i);
        return a;
    };
    const uint32_t flood = 3 * RT6_MAX_ROUTERS;
    for (uint32_t i = 0; i < flood; ++i)
        rx_icmp(flooder(i), IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, 0,
                ra_body(0, 0, 1800, 0, 0, lla(ND_OPT_SOURCE_LLADDR, floodMac)));
    llEnter();
    uint32_t routers = 0;
    for (RT6_ENTRY* r = Rt6TableHead(); r; r = reinterpret_cast<RT6_ENTRY*>(list_get_next(&r->links)))
        if (r->Flags & RTFLAG_GATEWAY) ++routers;
    EXPECT_EQ(routers, RT6_MAX_ROUTERS);
    EXPECT_NE(default_router(router), nullptr);   // reachable: it stays
    EXPECT_EQ(default_router(flooder(0)), nullptr);
    EXPECT_NE(default_router(flooder(flood - 1)), nullptr);
    EXPECT_EQ(OSSA_rt6stats.RouterEvicted, flood - (RT6_MAX_ROUTERS - 1));
    // The flooders share one neighbour entry: confirmed, every router is reachable.
    LLI6Update(default_router(flooder(flood - 1))->hLLI6, floodMac.data(), ND_NEIGHBOR_ADVERT, kRouterAnswers);
    llExit();
    rx_icmp(flooder(flood), IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, 0,
            ra_body(0, 0, 1800, 0, 0, lla(ND_OPT_SOURCE_LLADDR, floodMac)));
    llEnter();
    EXPECT_EQ(default_router(flooder(flood)), nullptr);
    EXPECT_EQ(OSSA_rt6stats.RouterLimit, 1u);
    llExit();
}

// At the bound, a router already known that advertises again is refreshed, whether or not the
// routers are reachable, and costs no other router its place; one that withdraws (lifetime 0)
// leaves room for a new router without an eviction.
TEST_F(NdTest, AtTheRouterBoundKnownRoutersAreRefreshedAndOneThatWithdrawsMakesRoom)
{
    const Bytes mac = {0x02, 0, 0, 0, 0xF4, 0x00};
    auto nth = [](uint32_t i) {
        IP6N a = addr("fe80::2:0");
        a.u8[15] = static_cast<uint8_t>(i);
        return a;
    };
    auto advertise = [&](uint32_t i, uint16_t lifetime) {
        rx_icmp(nth(i), IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, 0,
                ra_body(0, 0, lifetime, 0, 0, lla(ND_OPT_SOURCE_LLADDR, mac)));
    };
    OSSA_rt6stats = {};
    for (uint32_t i = 0; i < RT6_MAX_ROUTERS; ++i) advertise(i, 600);
    for (bool reachable : {false, true}) {
        SCOPED_TRACE(reachable ? "every router reachable" : "no router confirmed");
        if (reachable) {
            llEnter();
            LLI6Update(default_router(nth(0))->hLLI6, mac.data(), ND_NEIGHBOR_ADVERT,
                       ND_NA_FLAG_SOLICITED | ND_NA_FLAG_ROUTER);   // the routers share the entry
            llExit();
        }
        advertise(0, 1800);
        llEnter();
        for (uint32_t i = 0; i < RT6_MAX_ROUTERS; ++i) EXPECT_NE(default_router(nth(i)), nullptr) << i;
        ASSERT_NE(default_router(nth(0)), nullptr);
        EXPECT_NEAR(default_router(nth(0))->dwTimeout, now() + 1800, 1);
        llExit();
    }
    EXPECT_EQ(OSSA_rt6stats.RouterEvicted, 0u);
    EXPECT_EQ(OSSA_rt6stats.RouterLimit, 0u);
    advertise(3, 0);
    advertise(RT6_MAX_ROUTERS, 600);
    llEnter();
    EXPECT_EQ(default_router(nth(3)), nullptr);
    EXPECT_NE(default_router(nth(RT6_MAX_ROUTERS)), nullptr);
    llExit();
    EXPECT_EQ(OSSA_rt6stats.RouterEvicted, 0u);
    EXPECT_EQ(OSSA_rt6stats.RouterLimit, 0u);
}

// Advertisements from ever new routers, each with a new on-link prefix of endless lifetimes
// (every other one autonomous too), keep the interface's prefixes and the addresses formed from
// them to their bounds: the oldest that nothing uses gives way to each new one, while an address
// a socket is bound to (and its prefix, which it holds) stays.
TEST_F(NdTest, AFloodOfNewPrefixesKeepsPrefixesAndFormedAddressesToTheirBoundsTheOldestUnusedGivingWay)
{
    auto advertise = [&](IP6N from, uint8_t macLast, IP6N prefix, uint8_t flags) {
        Bytes mac = {0x02, 0, 0, 0, 0xF5, macLast};
        rx_icmp(from, IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, 0,
                ra_body(64, 0, 1800, 0, 0, lla(ND_OPT_SOURCE_LLADDR, mac) + Bytes{ND_OPT_PREFIX, 4, 64, flags} +
                                               be32(INFINITE_LT) + be32(INFINITE_LT) + be32(0) + bytes(prefix)));
    };
    auto formed = [&](IP6N prefix) {
        std::memcpy(&prefix.u8[8], testDev.ptr_ipv6device->EUI64, 8);
        return prefix;
    };
    auto nth = [](uint32_t i) {
        IP6N p = addr("2001:db8:1000::");
        p.u8[4] = static_cast<uint8_t>(0x10 + (i >> 8));
        p.u8[5] = static_cast<uint8_t>(i);
        return p;
    };
    auto flooder = [](uint32_t i) {
        IP6N a = addr("fe80::3:0");
        a.u8[14] = static_cast<uint8_t>(i >> 8);
        a.u8[15] = static_cast<uint8_t>(i);
        return a;
    };
    const IP6N kept = addr("2001:db8:7::");
    advertise(router, 0xFF, kept, 0xC0);
    TaskSleep(kDadMs);
    ASSERT_EQ(fdOpenSession(TaskSelf()), 1);
    SOCKET s = OSSA_socket(AF_INET6, SOCK_DGRAM, 0);
    ASSERT_NE(s, INVALID_SOCKET) << fdError();
    sockaddr_in6 name = {};
    name.sin6_family = AF_INET6;
    name.sin6_port = HNC16(5000);
    name.sin6_addr.s6_addr = formed(kept);
    ASSERT_EQ(OSSA_bind(s, reinterpret_cast<sockaddr*>(&name), SOCKADDR_IN6_LEN), 0);

    OSSA_rt6stats = {};
    OSSA_bind6stats = {};
    const uint32_t flood = 4 * RT6_MAX_PREFIXES;
    const auto autonomous = [](uint32_t i) { return i % 2 == 0; };
    for (uint32_t i = 0; i < flood; ++i)
        advertise(flooder(i), static_cast<uint8_t>(i), nth(i), autonomous(i) ? 0xC0 : 0x80);
    TaskSleep(kDadMs + flood * 500 / 4);   // a detection pass reports four addresses at most

    llEnter();
    uint32_t prefixes = 0, addresses = 0;
    for (RT6_ENTRY* r = Rt6TableHead(); r; r = reinterpret_cast<RT6_ENTRY*>(list_get_next(&r->links)))
        if (r->ptr_device == &testDev && (r->Flags & RTFLAG_CLONING)) ++prefixes;
    for (uint32_t i = 0; i < flood; ++i)
        if (Bind6FindByHost(&testDev, formed(nth(i)))) ++addresses;
    EXPECT_LE(prefixes, RT6_MAX_PREFIXES);
    EXPECT_EQ(addresses, BIND6_MAX_AUTOCONF - 1);   // the kept address is the bound's last one
    EXPECT_NE(Bind6FindByHost(&testDev, formed(kept)), nullptr);
    EXPECT_NE(prefix_route_of(kept), nullptr);
    EXPECT_EQ(Bind6FindByHost(&testDev, formed(nth(0))), nullptr);
    EXPECT_EQ(prefix_route_of(nth(0)), nullptr);
    EXPECT_EQ(prefix_route_of(nth(1)), nullptr);
    EXPECT_NE(Bind6FindByHost(&testDev, formed(nth(flood - 2))), nullptr);
    EXPECT_NE(prefix_route_of(nth(flood - 2)), nullptr);
    EXPECT_NE(prefix_route_of(nth(flood - 1)), nullptr);
    EXPECT_GT(OSSA_bind6stats.AutoconfEvicted, 0u);
    EXPECT_GT(OSSA_rt6stats.PrefixEvicted, 0u);
    EXPECT_EQ(OSSA_bind6stats.AutoconfLimit, 0u);
    EXPECT_EQ(OSSA_rt6stats.PrefixLimit, 0u);
    llExit();
    EXPECT_EQ(fdClose(s), 0);
    fdCloseSession(TaskSelf());
}

// Switching IPv6 off on an interface takes every route through it along: default routers,
// prefixes and the routes to its neighbours, as well as its addresses' own.
TEST_F(NdTest, SwitchingIpv6OffTakesEveryRouteThroughTheInterface)
{
    rx_icmp(router, IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, 0,
            ra_body(0, 0, 1800, 0, 0, lla(ND_OPT_SOURCE_LLADDR, kGatewayMac) + prefix_opt(64, 0x80, 100, 50, "2001:db8:7::")));
    know(peerGlobal);
    llEnter();
    ASSERT_NE(default_router(router), nullptr);
    ASSERT_NE(host_route(peerGlobal), nullptr);
    void* held = default_router(router);
    Rt6IncRefCount(held);   // a packet on its way keeps its hold
    EXPECT_EQ(IPv6InterfaceDeInit(index()), 0);
    for (RT6_ENTRY* r = Rt6TableHead(); r; r = reinterpret_cast<RT6_ENTRY*>(list_get_next(&r->links)))
        EXPECT_NE(r->ptr_device, &testDev) << std::hex << r->Flags;
    EXPECT_EQ(static_cast<RT6_ENTRY*>(held)->InTable, 0);
    Rt6Free(held);
    EXPECT_EQ(IPv6InterfaceInit(index(), dad_status), 0);   // for the tear-down
    llExit();
}

// --- Redirects --------------------------------------------------------------------------------

TEST_F(NdTest, ARedirectFromTheFirstHopMovesTheDestinationAndOthersAreRefused)
{
    rx_icmp(router, IPV6_ALL_NODES_ADDRESS, ICMPV6_ROUTER_ADVERT, 0,
            ra_body(0, 0, 1800, 0, 0, lla(ND_OPT_SOURCE_LLADDR, kGatewayMac)));
    const IP6N dst = addr("2001:db8:ffff::1"), better = addr("fe80::2");
    auto redirect = [&](IP6N from, IP6N target, const Bytes& opts) {
        rx_icmp(from, ourLL, ICMPV6_REDIRECT, 0, Bytes{0, 0, 0, 0} + bytes(target) + bytes(dst) + opts);
    };
    redirect(addr("fe80::3"), better, {});                                    // not the first hop
    EXPECT_EQ(OSSA_icmp6drops.NoRoute, 1u);
    redirect(router, addr("2001:db8::77"), {});                               // target neither link-local nor dst
    EXPECT_EQ(OSSA_icmp6drops.BadHeader, 1u);
    redirect(router, better, Bytes{ND_OPT_TARGET_LLADDR, 0, 0, 0, 0, 0, 0, 0});   // option of length 0
    EXPECT_EQ(OSSA_icmp6drops.BadOption, 1u);
    // Our own address as the target would lead our own traffic onto the link.
    redirect(router, ourLL, {});
    EXPECT_EQ(OSSA_icmp6drops.BadHeader, 2u);
    llEnter();
    EXPECT_EQ(host_route(dst), nullptr);
    llExit();
    redirect(router, better, lla(ND_OPT_TARGET_LLADDR, kPeerMac) + Bytes{3, 1, 0, 0, 0, 0, 0, 0});
    llEnter();
    RT6_ENTRY* r = host_route(dst);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(IPv6CompareAddress(r->NextHop, better));
    auto* n = static_cast<LLI6_ENTRY*>(r->hLLI6);
    EXPECT_EQ(Bytes(n->MacAddr, n->MacAddr + 6), kPeerMac);
    llExit();
    // Now from the new first hop: the destination is on-link.
    redirect(better, dst, {});
    llEnter();
    r = host_route(dst);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(IPv6CompareAddress(r->NextHop, dst));
    llExit();
}

// --- Errors -----------------------------------------------------------------------------------

TEST_F(NdTest, ErrorsQuoteAtMost1232BytesAndAreNotSentAboutErrors)
{
    know(peerGlobal);
    testDev.ptr_ipv6device->CurHopLimit = 99;
    rx(peerGlobal, ours, 132, Bytes(1400, 0xAB));   // a next header nobody takes
    std::vector<Sent6> pp = out(ICMPV6_PARAM_PROBLEM);
    ASSERT_EQ(pp.size(), 1u);
    EXPECT_EQ(pp[0].code, 1);
    EXPECT_EQ(word(pp[0].msg, 4), HNC32(6));   // the fixed header's Next Header field
    EXPECT_EQ(pp[0].msg.size(), 8u + 1232u);
    EXPECT_EQ(pp[0].hop, 99);
    EXPECT_TRUE(IPv6CompareAddress(pp[0].src, ours));
    EXPECT_TRUE(checksum_ok(pp[0]));
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InUnknownProtos, 1u);
    // An ICMPv6 error behind a header that draws a parameter problem draws none; an echo does.
    const Bytes badOption = {0x85, 0};   // action 10, behind the two header bytes
    auto dstopts = [&](uint8_t next) { return Bytes{next, 0} + badOption + Bytes{1, 2, 0, 0}; };
    sent.clear();
    rx(peerGlobal, ours, IPV6_NEXTHDR_DSTOPTS, dstopts(kIcmp6) + icmp6(peerGlobal, ours, ICMPV6_DST_UNREACHABLE, 4, Bytes(52, 0)));
    EXPECT_TRUE(out(ICMPV6_PARAM_PROBLEM).empty());
    rx(peerGlobal, ours, IPV6_NEXTHDR_DSTOPTS, dstopts(kIcmp6) + icmp6(peerGlobal, ours, ICMPV6_ECHO_REQUEST, 0, Bytes(8, 0)));
    EXPECT_EQ(out(ICMPV6_PARAM_PROBLEM).size(), 1u);
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InExtnHdrErrors, 2u);
    // Nothing goes back to an unspecified source.
    sent.clear();
    rx(IPV6_UNSPECIFIED_ADDRESS, ours, 132, Bytes(8, 0));
    EXPECT_TRUE(out().empty());
}

TEST_F(NdTest, ReceivedErrorsNeedAQuoteLongEnoughForTheirPorts)
{
    // The quoted datagram: its first `quoted` bytes.
    auto error = [&](uint8_t type, uint8_t code, uint8_t nh, size_t quoted) {
        Bytes q = v6(ours, peerGlobal, nh, Bytes(8, 0));
        q.resize(quoted);
        rx_icmp(peerGlobal, ours, type, code, Bytes{0, 0, 0, 0} + q, 64);
    };
    struct Case {
        const char* name;
        uint8_t type, code, nh;
        size_t quoted;
        uint32_t ICMPV6DROPSTATS::*counter;   // null: taken
    } cases[] = {
        {"UDP with its ports", ICMPV6_DST_UNREACHABLE, 4, 17, 48, nullptr},
        {"UDP without its ports", ICMPV6_DST_UNREACHABLE, 4, 17, 42, &ICMPV6DROPSTATS::ShortQuote},
        {"TCP without its ports", ICMPV6_PKT_TOO_BIG, 0, 6, 43, &ICMPV6DROPSTATS::ShortQuote},
        {"raw needs no ports", ICMPV6_TIME_EXCEEDED, 1, 59, 40, nullptr},
        {"half an IPv6 header", ICMPV6_PARAM_PROBLEM, 0, 59, 20, &ICMPV6DROPSTATS::ShortQuote},
        {"unreachable code 2", ICMPV6_DST_UNREACHABLE, 2, 17, 48, &ICMPV6DROPSTATS::BadCode},
        {"time exceeded code 2", ICMPV6_TIME_EXCEEDED, 2, 17, 48, &ICMPV6DROPSTATS::BadCode},
        {"parameter problem code 3", ICMPV6_PARAM_PROBLEM, 3, 17, 48, &ICMPV6DROPSTATS::BadCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OSSA_icmp6drops = {};
        error(c.type, c.code, c.nh, c.quoted);
        if (c.counter)
            EXPECT_EQ(OSSA_icmp6drops.*c.counter, 1u);
        else
            EXPECT_EQ(OSSA_icmp6drops.ShortQuote + OSSA_icmp6drops.BadCode, 0u);
    }
    EXPECT_TRUE(out().empty());   // errors are never answered
}

// --- The extension-header walk ------------------------------------------------------------------

TEST_F(NdTest, ExtensionHeadersAreWalkedInsideTheirLengthsAndRejectedByName)
{
    know(peer);
    const Bytes pad4 = {1, 4, 0, 0, 0, 0};   // PadN over the six bytes
    struct Case {
        const char* name;
        IP6N dst;
        uint8_t first;
        Bytes chain;             // the headers behind the fixed one, then the payload
        uint32_t IPV6STATS::*counter;
        int ppCode;              // -1: no parameter problem
        uint32_t pointer;
    } cases[] = {
        {"hop-by-hop padding", ours, IPV6_NEXTHDR_HOPOPTS, opts8(kNoNext, pad4), &IPV6STATS::InDelivers, -1, 0},
        {"an unknown option of action 00 is skipped", ours, IPV6_NEXTHDR_DSTOPTS, opts8(kNoNext, {0x05, 2, 0, 0, 0, 0}),
         &IPV6STATS::InDelivers, -1, 0},
        {"Pad1 bytes", ours, IPV6_NEXTHDR_DSTOPTS, opts8(kNoNext, {0, 0, 0, 0, 0, 0}), &IPV6STATS::InDelivers, -1, 0},
        {"action 01 drops silently", ours, IPV6_NEXTHDR_DSTOPTS, opts8(kNoNext, {0x45, 0, 1, 2, 0, 0}),
         &IPV6STATS::InExtnHdrErrors, -1, 0},
        {"action 10 answers", ours, IPV6_NEXTHDR_DSTOPTS, opts8(kNoNext, {1, 0, 0x85, 0, 1, 0}), &IPV6STATS::InExtnHdrErrors, 2, 44},
        {"action 10 answers a group", IPV6_ALL_NODES_ADDRESS, IPV6_NEXTHDR_DSTOPTS, opts8(kNoNext, {0x85, 0, 1, 2, 0, 0}),
         &IPV6STATS::InExtnHdrErrors, 2, 42},
        {"action 11 answers unicast", ours, IPV6_NEXTHDR_DSTOPTS, opts8(kNoNext, {0xC5, 0, 1, 2, 0, 0}),
         &IPV6STATS::InExtnHdrErrors, 2, 42},
        {"action 11 spares a group", IPV6_ALL_NODES_ADDRESS, IPV6_NEXTHDR_DSTOPTS, opts8(kNoNext, {0xC5, 0, 1, 2, 0, 0}),
         &IPV6STATS::InExtnHdrErrors, -1, 0},
        {"an option past its header", ours, IPV6_NEXTHDR_DSTOPTS, opts8(kNoNext, {1, 9, 0, 0, 0, 0}),
         &IPV6STATS::InExtnHdrErrors, 0, 43},
        {"an option's length byte past its header", ours, IPV6_NEXTHDR_DSTOPTS, opts8(kNoNext, {1, 3, 0, 0, 0, 1}),
         &IPV6STATS::InExtnHdrErrors, 0, 47},
        {"a header past the packet", ours, IPV6_NEXTHDR_DSTOPTS, Bytes{kNoNext, 1} + pad4, &IPV6STATS::InExtnHdrErrors, 0, 41},
        {"hop-by-hop after destination options", ours, IPV6_NEXTHDR_DSTOPTS,
         opts8(IPV6_NEXTHDR_HOPOPTS, pad4) + opts8(kNoNext, pad4), &IPV6STATS::InExtnHdrErrors, 1, 40},
        {"a second hop-by-hop", ours, IPV6_NEXTHDR_HOPOPTS, opts8(IPV6_NEXTHDR_HOPOPTS, pad4) + opts8(kNoNext, pad4),
         &IPV6STATS::InExtnHdrErrors, -1, 0},
        {"a spent routing header", ours, IPV6_NEXTHDR_ROUTING, Bytes{kNoNext, 0, 9, 0, 0, 0, 0, 0}, &IPV6STATS::InDelivers, -1, 0},
        {"a routing header with segments left", ours, IPV6_NEXTHDR_ROUTING, Bytes{kNoNext, 0, 0, 1, 0, 0, 0, 0},
         &IPV6STATS::InExtnHdrErrors, -1, 0},
        {"next header 132", ours, 132, Bytes(8, 0), &IPV6STATS::InUnknownProtos, 1, 6},
        {"132 behind options", ours, IPV6_NEXTHDR_DSTOPTS, opts8(132, pad4), &IPV6STATS::InUnknownProtos, 1, 40},
        {"an atomic fragment", ours, IPV6_NEXTHDR_FRAGMENT, Bytes{kNoNext, 0, 0, 0, 0, 0, 0, 1}, &IPV6STATS::InDelivers, -1, 0},
        {"an atomic fragment of protocol 1", ours, IPV6_NEXTHDR_FRAGMENT, Bytes{1, 0, 0, 0, 0, 0, 0, 1} + Bytes(8, 0),
         &IPV6STATS::InUnknownProtos, 1, 6},
        {"half a fragment header", ours, IPV6_NEXTHDR_FRAGMENT, Bytes{kNoNext, 0, 0, 1}, &IPV6STATS::InExtnHdrErrors, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        OSSA_ipv6mcb.ip6stats = {};
        rx(peer, c.dst, c.first, c.chain);
        EXPECT_EQ(OSSA_ipv6mcb.ip6stats.*c.counter, 1u);
        EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InReceives, 1u);
        std::vector<Sent6> pp = out(ICMPV6_PARAM_PROBLEM);
        if (c.ppCode < 0) {
            EXPECT_TRUE(pp.empty());
            continue;
        }
        ASSERT_EQ(pp.size(), 1u);
        EXPECT_EQ(pp[0].code, c.ppCode);
        EXPECT_EQ(word(pp[0].msg, 4), HNC32(c.pointer));
        EXPECT_TRUE(IPv6CompareAddress(pp[0].dst, peer));
        EXPECT_TRUE(IPv6CompareAddress(pp[0].src, IPv6IsMulticast(c.dst) ? ourLL : c.dst));
    }
}

// --- Reassembly -----------------------------------------------------------------------------

// One fragment of datagram `id`: `data` of the fragmentable part at `offset`.
Bytes frag(uint8_t next, uint16_t offset, bool more, uint32_t id, const Bytes& data)
{
    const uint16_t field = static_cast<uint16_t>(offset | (more ? 1 : 0));
    return Bytes{next, 0, uint8_t(field >> 8), uint8_t(field)} + be32(id) + data;
}

class ReasmTest : public NdTest {
protected:
    // An echo request of 8 + 1192 bytes, cut at `cuts` (offsets into the message).
    Bytes echo = icmp6(peer, ourLL, ICMPV6_ECHO_REQUEST, 0, Bytes{0, 1, 0, 2} + Bytes(1196, 0x5A));
    void send_piece(uint32_t id, size_t from, size_t to, bool more)
    {
        rx(peer, ourLL, IPV6_NEXTHDR_FRAGMENT,
           frag(kIcmp6, static_cast<uint16_t>(from), more, id, Bytes(echo.begin() + from, echo.begin() + to)));
    }
    size_t replies() const { return out(ICMPV6_ECHO_REPLY).size(); }
    void SetUp() override
    {
        NdTest::SetUp();
        know(peer);
    }
};

TEST_F(ReasmTest, FragmentsInAnyOrderMakeOneDatagramWithoutTheirHeader)
{
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
    const size_t cut[] = {0, 400, 800, echo.size()};
    uint32_t id = 100;
    for (const auto& order : orders) {
        sent.clear();
        ++id;
        for (int piece : order) {
            EXPECT_EQ(replies(), 0u);
            send_piece(id, cut[piece], cut[piece + 1], piece < 2);
        }
        ASSERT_EQ(replies(), 1u);
        const Sent6 r = out(ICMPV6_ECHO_REPLY)[0];
        EXPECT_EQ(r.msg.size(), echo.size());
        EXPECT_EQ(Bytes(r.msg.begin() + 4, r.msg.end()), Bytes(echo.begin() + 4, echo.end()));
    }
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InReasmOKs, 3u);
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InReasmReqds, 9u);
}

TEST_F(ReasmTest, OverlapsDuplicatesAndFragmentsPastTheEndDiscardTheDatagram)
{
    struct Piece {
        size_t from, to;
        bool more = true;
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
    } cases[] = {
        {"an overlap", {{0, 408}, {400, 800}, {800, echo.size(), false}}},
        {"a duplicate", {{0, 400}, {0, 400}, {400, echo.size(), false}}},
        {"a second end", {{800, echo.size(), false}, {400, 800, false}, {0, 400}}},
        {"data past the end", {{400, 800, false}, {800, echo.size()}, {0, 400}}},
    };
    uint32_t id = 200;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (Piece& p : c.pieces)
            if (p.to == echo.size() && p.more) p.to = echo.size() & ~size_t(7);
        sent.clear();
        OSSA_ipv6mcb.ip6stats = {};
        ++id;
        for (size_t i = 0; i + 1 < c.pieces.size(); ++i) send_piece(id, c.pieces[i].from, c.pieces[i].to, c.pieces[i].more);
        EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InExtnHdrErrors, 1u);
        // The last piece starts a new queue that never completes.
        send_piece(id, c.pieces.back().from, c.pieces.back().to, c.pieces.back().more);
        EXPECT_EQ(replies(), 0u);
        EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InReasmOKs, 0u);
    }
}

TEST_F(ReasmTest, MalformedFragmentsDrawAParameterProblem)
{
    struct Case {
        const char* name;
        uint16_t offset;
        bool more;
        size_t bytes;
        uint32_t pointer;
    } cases[] = {
        {"not a multiple of 8", 0, true, 13, 4},
        {"no data", 8, true, 0, 42},
        {"past 65535 bytes", 65528, false, 16, 42},
    };
    uint32_t id = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        rx(peer, ourLL, IPV6_NEXTHDR_FRAGMENT, frag(kIcmp6, c.offset, c.more, ++id, Bytes(c.bytes, 1)));
        std::vector<Sent6> pp = out(ICMPV6_PARAM_PROBLEM);
        ASSERT_EQ(pp.size(), 1u);
        EXPECT_EQ(pp[0].code, 0);
        EXPECT_EQ(word(pp[0].msg, 4), HNC32(c.pointer));
    }
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InExtnHdrErrors, 3u);
    // More than one packet can hold: refused before anything is built.
    rx(peer, ourLL, IPV6_NEXTHDR_FRAGMENT, frag(kIcmp6, 3000, false, ++id, Bytes(100, 1)));
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InExtnHdrErrors, 4u);
}

TEST_F(ReasmTest, AnIncompleteDatagramTimesOutAndTheQueuesAreCapped)
{
    send_piece(1, 0, 400, true);      // its first fragment came
    send_piece(2, 400, 800, true);    // only a middle one
    TaskSleep(59000);
    EXPECT_TRUE(out(ICMPV6_TIME_EXCEEDED).empty());
    TaskSleep(4000);   // past the first once-a-second check after second 61
    std::vector<Sent6> te = out(ICMPV6_TIME_EXCEEDED);
    ASSERT_EQ(te.size(), 1u);
    EXPECT_EQ(te[0].code, 1);
    EXPECT_EQ(te[0].msg[8 + 6], IPV6_NEXTHDR_FRAGMENT);   // the first fragment is quoted
    EXPECT_EQ(word(te[0].msg, 8 + 40 + 4), HNC32(1));
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InReasmFails, 0u);   // time-outs are not failures
    // One datagram more than the queues held pushes out the oldest.
    for (uint32_t id = 10; id < 10 + IPV6_FRAG_MAX_QUEUES + 1; ++id) send_piece(id, 400, 800, true);
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InReasmFails, 1u);
    // The newest still completes.
    send_piece(10 + IPV6_FRAG_MAX_QUEUES, 0, 400, true);
    send_piece(10 + IPV6_FRAG_MAX_QUEUES, 800, echo.size(), false);
    EXPECT_EQ(replies(), 1u);
}

TEST_F(ReasmTest, TheFragmentsHeldAreCappedAndTheOldestOtherDatagramMakesRoom)
{
    // Eight-byte middle pieces: the queues fill up with fragments before they run out.
    const uint32_t perQueue = IPV6_FRAG_MAX_HELD / 4;
    for (uint32_t id = 1; id <= 4; ++id)
        for (uint32_t k = 0; k < perQueue; ++k)
            rx(peer, ourLL, IPV6_NEXTHDR_FRAGMENT, frag(kIcmp6, static_cast<uint16_t>(8 * (k + 1)), true, id, Bytes(8, 0)));
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InReasmFails, 0u);
    // One more: datagram 1, the oldest, goes whole.
    rx(peer, ourLL, IPV6_NEXTHDR_FRAGMENT, frag(kIcmp6, static_cast<uint16_t>(8 * (perQueue + 1)), true, 4, Bytes(8, 0)));
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InReasmFails, 1u);
    // Datagram 2 still completes: its first and last pieces make it whole.
    const Bytes m = icmp6(peer, ourLL, ICMPV6_ECHO_REQUEST, 0, Bytes{0, 9, 0, 9} + Bytes(8 * perQueue + 8, 0x11));
    ASSERT_EQ(m.size(), 8 * (perQueue + 2));
    rx(peer, ourLL, IPV6_NEXTHDR_FRAGMENT, frag(kIcmp6, 0, true, 2, Bytes(m.begin(), m.begin() + 8)));
    rx(peer, ourLL, IPV6_NEXTHDR_FRAGMENT,
       frag(kIcmp6, static_cast<uint16_t>(8 * (perQueue + 1)), false, 2, Bytes(m.end() - 8, m.end())));
    // Its middle pieces were zeros, not the message's bytes: the checksum tells, so the
    // reassembled datagram arrives and is dropped by ICMPv6, not by reassembly.
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InReasmOKs, 1u);
    EXPECT_EQ(OSSA_icmp6stats.InErrors, 1u);
}

}  // namespace
