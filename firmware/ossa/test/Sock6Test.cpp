// IPv6 sockets on a running stack: creation checks, the bind and reuse table, the ephemeral
// draw of the IPv6 lists, connect's errors and choice of source address, UDP in (checksums,
// lengths, ports, groups, full buffers, each drop counted) and out (size limit, checksum, hop
// limit), raw IPv6 both ways, memberships, names, the route cache, the pending error of an
// ICMPv6 report, and the sockets of a removed address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "korvo/testing/TaskControl.h"
#include "oku/src/OkuEthFrame.h"
#include "ossa/hal/lltimer.h"
#include "ossa/netctrl/netctrl.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind6/bind6.h"
#include "ossa/stack/dreb/loopback.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/lli6/lli6.h"
#include "ossa/stack/mld/mld.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/route6/route6.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/tcp6/tcp6.h"
#include "ossa/stack/udp6/udp6.h"
#include "ossa/stack/vlan/vlan.h"
#include "ossa/test/IpFixture.h"
#include "ossa/test/SockFixture.h"

using namespace korvo_testing;
using namespace ossa_testing;

namespace {

constexpr size_t kEth = OKU_ETH_HEADER_LEN, kIp6 = 40;

IP6N a6(const char* text)
{
    IP6N a{};
    EXPECT_EQ(IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>(text), &a), 0) << text;
    return a;
}

const IP6N kOurs = a6("2001:db8::10"), kPeer = a6("2001:db8::20"), kOffLink = a6("2001:db8:ffff::1"),
           kRouter = a6("fe80::1"), kGroup = a6("ff02::1");

sockaddr_in6 sin6(IP6N ip, uint16_t port, uint32_t scope = 0)
{
    sockaddr_in6 a = {};
    a.sin6_family = AF_INET6;
    a.sin6_port = HNC16(port);
    a.sin6_addr.s6_addr = ip;
    a.sin6_scope_id = scope;
    return a;
}
const sockaddr* sa(const sockaddr_in6& a) { return reinterpret_cast<const sockaddr*>(&a); }

// The one's-complement sum of an IPv6 upper-layer message with its pseudo-header.
uint16_t l4sum(IP6N src, IP6N dst, uint8_t next, const Bytes& msg)
{
    uint32_t sum = next + static_cast<uint32_t>(msg.size());
    for (const IP6N& a : {src, dst}) sum += be16_sum(a.u8, sizeof a.u8);
    sum += be16_sum(msg);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

Bytes udp6(uint16_t sport, uint16_t dport, const Bytes& data, IP6N src = kPeer, IP6N dst = kOurs)
{
    const uint16_t len = static_cast<uint16_t>(8 + data.size());
    Bytes d = {static_cast<uint8_t>(sport >> 8), static_cast<uint8_t>(sport), static_cast<uint8_t>(dport >> 8),
               static_cast<uint8_t>(dport), static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), 0, 0};
    d.insert(d.end(), data.begin(), data.end());
    uint16_t c = static_cast<uint16_t>(~l4sum(src, dst, 17, d));
    if (c == 0) c = 0xFFFF;
    d[6] = static_cast<uint8_t>(c >> 8);
    d[7] = static_cast<uint8_t>(c);
    return d;
}
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes ipv6(uint8_t next, const Bytes& payload, IP6N src = kPeer, IP6N dst = kOurs, uint8_t hops = 64)
{
    Bytes h(kIp6, 0);
    h[0] = 0x60;
    h[4] = static_cast<uint8_t>(payload.size() >> 8);
    h[5] = static_cast<uint8_t>(payload.size());
    h[6] = next;
    h[7] = hops;
    std::memcpy(&h[8], src.u8, 16);
    std::memcpy(&h[24], dst.u8, 16);
    h.insert(h.end(), payload.begin(), payload.end());
    return h;
}

IP6N addr_at(const Bytes& f, size_t at)
{
    IP6N a;
    std::memcpy(a.u8, &f[at], 16);
    return a;
}

class Sock6Test : public IpStackTest {
public:
    void SetUp() override
    {
        IpStackTest::SetUp();
        ASSERT_EQ(fdOpenSession(TaskSelf()), 1);
        llEnter();
        ASSERT_EQ(IPv6InterfaceInit(static_cast<int>(testDev.index), nullptr), 0);
        llExit();
        // An anycast binding is established at once: the stack's global address.
        ASSERT_EQ(IPv6AddAddress(static_cast<int>(testDev.index), kOurs, 64, INFINITE_LT, INFINITE_LT, 1), 0);
        // The peer's neighbour entry is known and confirmed, so datagrams leave at once; its
        // host route sits ahead of the prefix.
        llEnter();
        peerRoute = Rt6Create(RTFLAG_HOST, kPeer, IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS, kPeerMac.data(), &testDev, 0);
        if (peerRoute) LLI6Update(Rt6GetLLI(peerRoute), kPeerMac.data(), ND_NEIGHBOR_ADVERT, ND_NA_FLAG_SOLICITED);
        llExit();
        ASSERT_NE(peerRoute, nullptr);
        OSSA_udp6_stats = {};
        OSSA_raw6_stats = {};
        pcb6::wUserPort = 0xE000;
        sent.clear();
    }
    void TearDown() override
    {
        for (SOCKET s : open) fdClose(s);
        open.clear();
        llEnter();
        for (void* r : routes) Rt6Release(r);
        Rt6Release(peerRoute);
        EXPECT_EQ(IPv6InterfaceDeInit(static_cast<int>(testDev.index)), 0);
        for (SOCK6* head : pSock6List) EXPECT_EQ(head, nullptr);
        llExit();
        fdCloseSession(TaskSelf());
        IpStackTest::TearDown();
    }

    SOCKET socket6(int type = SOCK_DGRAM, int protocol = 0, uint32_t options = 0)
    {
        SOCKET s = OSSA_socket(AF_INET6, type, protocol);
        EXPECT_NE(s, INVALID_SOCKET);
        open.push_back(s);
        for (uint32_t bit : {SO_REUSEADDR, SO_REUSEPORT}) {
            int one = 1;
            if (options & bit) EXPECT_EQ(OSSA_setsockopt(s, SOL_SOCKET, static_cast<int>(bit), &one, 4), 0);
        }
        return s;
    }
    void close(SOCKET s)
    {
        fdClose(s);
        std::erase(open, s);
    }
    SOCK6* sock(SOCKET s)
    {
        llEnter();
        auto* ps = reinterpret_cast<SOCK6*>(fdint_lookup(s));
        llExit();
        return ps;
    }
    sockaddr_in6 name(SOCKET s)
    {
        sockaddr_in6 a = {};
        int len = sizeof a;
        EXPECT_EQ(OSSA_getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
        EXPECT_EQ(len, SOCKADDR_IN6_LEN);
        return a;
    }
    void receive6(uint8_t next, const Bytes& payload, IP6N src = kPeer, IP6N dst = kOurs)
    {
        const Bytes mac = IPv6IsMulticast(dst) ? Bytes{0x33, 0x33, dst.u8[12], dst.u8[13], dst.u8[14], dst.u8[15]} : kOurMac;
        receive(ether(mac, kPeerMac, OKU_ETHERTYPE_IPV6, ipv6(next, payload, src, dst)));
    }
    std::vector<Bytes> sent6() const { return sent_of_type(OKU_ETHERTYPE_IPV6); }
    void* gateway_route(uint32_t lifetime)
    {
        llEnter();
        void* r = Rt6Create(RTFLAG_GATEWAY, IPV6_UNSPECIFIED_ADDRESS, IPV6_UNSPECIFIED_ADDRESS, kRouter,
                            kGatewayMac.data(), &testDev, lifetime);
        llExit();
        routes.push_back(r);
        return r;
    }

    void* peerRoute = nullptr;
    std::vector<void*> routes;
    std::vector<SOCKET> open;
};

TEST_F(Sock6Test, CreationChecksFamilyTypeAndProtocol)
{
    const struct {
        int family, type, protocol, error;
    } cases[] = {
        {AF_INET, SOCK_DGRAM, 0, OSSA_EPFNOSUPPORT},   // through the IPv6 entry
        {AF_INET6, SOCK_STREAMNC, 0, OSSA_ESOCKTNOSUPPORT},
        {AF_INET6, 9, 0, OSSA_ESOCKTNOSUPPORT},
        {AF_INET6, SOCK_DGRAM, 6, OSSA_EPROTOTYPE},
        {AF_INET6, SOCK_DGRAM, 0, 0},
        {AF_INET6, SOCK_DGRAM, 17, 0},
        {AF_INET6, SOCK_RAW, 58, 0},
        {AF_INET6, SOCK_RAW, 0, 0},
    };
    for (const auto& c : cases) {
        void* h = nullptr;
        llEnter();
        EXPECT_EQ(Sock6New(c.family, c.type, c.protocol, 0, 0, &h), c.error) << c.family << "/" << c.type << "/" << c.protocol;
        if (h) {
            auto* ps = static_cast<SOCK6*>(h);
            EXPECT_EQ(ps->HopLimit, 64);
            EXPECT_EQ(ps->fd.Type, HTYPE_SOCK6);
            EXPECT_EQ(ps->SockProt, c.type == SOCK_DGRAM ? SOCKPROT_UDP : SOCKPROT_RAW);
            Sock6IntAbort(ps);
        }
        llExit();
    }
    // A stale descriptor of a closed IPv6 socket is refused.
    SOCKET s = socket6();
    close(s);
    EXPECT_EQ(OSSA_send(s, nullptr, 0, 0), -1);
    EXPECT_EQ(fdError(), OSSA_EBADF);
}

TEST_F(Sock6Test, BindAndReuseTable)
{
    const IP6N any = IPV6_UNSPECIFIED_ADDRESS;
    const struct {
        const char* what;
        uint32_t opt1;
        IP6N ip1;
        uint32_t opt2;
        IP6N ip2;
        int second;
    } cases[] = {
        {"two wildcards", 0, any, 0, any, OSSA_EADDRINUSE},
        {"two wildcards, both reuse the port", SO_REUSEPORT, any, SO_REUSEPORT, any, 0},
        {"wildcard then address", 0, any, 0, kOurs, OSSA_EADDRINUSE},
        {"wildcard then address, both reuse the address", SO_REUSEADDR, any, SO_REUSEADDR, kOurs, 0},
        {"address then wildcard", 0, kOurs, 0, any, 0},
        {"one address twice, both reuse the address", SO_REUSEADDR, kOurs, SO_REUSEADDR, kOurs, OSSA_EADDRINUSE},
        {"a group, both reuse the address", SO_REUSEADDR, kGroup, SO_REUSEADDR, kGroup, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SOCKET a = socket6(SOCK_DGRAM, 0, c.opt1), b = socket6(SOCK_DGRAM, 0, c.opt2);
        if (IPv6IsMulticast(c.ip1)) {
            ipv6_mreq m = {c.ip1, testDev.index};
            ASSERT_EQ(OSSA_setsockopt(a, IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof m), 0);
        }
        ASSERT_EQ(OSSA_bind(a, sa(sin6(c.ip1, 5000)), SOCKADDR_IN6_LEN), 0);
        EXPECT_EQ(OSSA_bind(b, sa(sin6(c.ip2, 5000)), SOCKADDR_IN6_LEN), c.second ? -1 : 0);
        if (c.second) EXPECT_EQ(fdError(), c.second);
        close(a);
        close(b);
    }
    // A group bound with address reuse alone keeps port reuse too.
    SOCKET g = socket6(SOCK_DGRAM, 0, SO_REUSEADDR);
    ASSERT_EQ(OSSA_bind(g, sa(sin6(kGroup, 6000)), SOCKADDR_IN6_LEN), 0);
    int v = 0, len = 4;
    ASSERT_EQ(OSSA_getsockopt(g, SOL_SOCKET, SO_REUSEPORT, &v, &len), 0);
    EXPECT_EQ(v, 1);
}

TEST_F(Sock6Test, ABoundSocketMovesOnASecondBindAndShortAddressesAreRefused)
{
    SOCKET s = socket6();
    ASSERT_EQ(OSSA_bind(s, sa(sin6(kOurs, 5000)), SOCKADDR_IN6_LEN), 0);
    ASSERT_EQ(OSSA_bind(s, sa(sin6(kOurs, 5001)), SOCKADDR_IN6_LEN), 0);
    EXPECT_EQ(HNC16(name(s).sin6_port), 5001);
    // An IPv6 socket reads a whole sockaddr_in6: an IPv4-sized address is refused.
    sockaddr_in v4 = {};
    v4.sin_family = AF_INET;
    EXPECT_EQ(OSSA_bind(s, reinterpret_cast<const sockaddr*>(&v4), SOCKADDR_IN_LEN), -1);
    EXPECT_EQ(fdError(), OSSA_EINVAL);
    EXPECT_EQ(OSSA_connect(s, reinterpret_cast<const sockaddr*>(&v4), SOCKADDR_IN_LEN), -1);
    EXPECT_EQ(fdError(), OSSA_EINVAL);
    // A name of the right length but another family is refused too.
    sockaddr_in6 other = sin6(kPeer, 5002);
    other.sin6_family = 0;
    EXPECT_EQ(OSSA_bind(s, sa(other), SOCKADDR_IN6_LEN), -1);
    EXPECT_EQ(fdError(), OSSA_EINVAL);
    EXPECT_EQ(OSSA_connect(s, sa(other), SOCKADDR_IN6_LEN), -1);
    EXPECT_EQ(fdError(), OSSA_EINVAL);
    EXPECT_EQ(HNC16(name(s).sin6_port), 5001);
}

TEST_F(Sock6Test, EphemeralPortsAreTheIpv6ListsOwnAndWrapWithinTheirRange)
{
    wUserPort = 0xE100;   // IPv4 draws do not move the IPv6 counter
    const struct {
        uint32_t counter;
        uint16_t first, second;
    } cases[] = {{0xE000, 57345, 57346}, {0xEFFE, 61439, 57344}};
    for (const auto& c : cases) {
        pcb6::wUserPort = c.counter;
        SOCKET a = socket6(), b = socket6();
        ASSERT_EQ(OSSA_connect(a, sa(sin6(kPeer, 9)), SOCKADDR_IN6_LEN), 0);
        ASSERT_EQ(OSSA_connect(b, sa(sin6(kPeer, 9)), SOCKADDR_IN6_LEN), 0);
        EXPECT_EQ(HNC16(name(a).sin6_port), c.first);
        EXPECT_EQ(HNC16(name(b).sin6_port), c.second);
        close(a);
        close(b);
    }
    // A drawn port that is taken draws the next.
    SOCKET taken = socket6();
    ASSERT_EQ(OSSA_bind(taken, sa(sin6(IPV6_UNSPECIFIED_ADDRESS, 57345)), SOCKADDR_IN6_LEN), 0);
    pcb6::wUserPort = 0xE000;
    SOCKET s = socket6();
    ASSERT_EQ(OSSA_connect(s, sa(sin6(kPeer, 9)), SOCKADDR_IN6_LEN), 0);
    EXPECT_EQ(HNC16(name(s).sin6_port), 57346);
}

TEST_F(Sock6Test, ConnectErrors)
{
    const struct {
        const char* what;
        IP6N peer;
        uint32_t scope;
        int error;
    } cases[] = {
        {"the unspecified address", IPV6_UNSPECIFIED_ADDRESS, 0, OSSA_EINVAL},
        {"link-local without a scope", a6("fe80::20"), 0, OSSA_EINVAL},
        {"a group without a scope", kGroup, 0, OSSA_EINVAL},
        {"link-local on an interface whose own link-local address is still tentative", a6("fe80::20"),
         testDev.index, OSSA_EADDRNOTAVAIL},
        {"off-link without a default router", kOffLink, 0, OSSA_EHOSTUNREACH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SOCKET s = socket6();
        EXPECT_EQ(OSSA_connect(s, sa(sin6(c.peer, 7, c.scope)), SOCKADDR_IN6_LEN), -1);
        EXPECT_EQ(fdError(), c.error);
        EXPECT_TRUE(IPv6IsUnspecified(name(s).sin6_addr.s6_addr));
        close(s);
    }
    // Recording a peer needs a local address, even for a socket tied to an interface.
    SOCKET s = socket6();
    SOCK6* ps = sock(s);
    llEnter();
    ps->hIFTx = &testDev;
    ps->LPort = HNC16(5000);
    EXPECT_EQ(Sock6PcbConnect(ps, kPeer, HNC16(7)), OSSA_EINVAL);
    llExit();
    // A connected datagram socket is not pointed elsewhere; so send-to on it fails.
    ASSERT_EQ(OSSA_connect(s, sa(sin6(kPeer, 7)), SOCKADDR_IN6_LEN), 0);
    EXPECT_EQ(OSSA_connect(s, sa(sin6(kPeer, 8)), SOCKADDR_IN6_LEN), -1);
    EXPECT_EQ(fdError(), OSSA_EISCONN);
    char b = 0;
    EXPECT_EQ(OSSA_sendto(s, &b, 1, 0, sa(sin6(kPeer, 8)), SOCKADDR_IN6_LEN), -1);
    EXPECT_EQ(fdError(), OSSA_EISCONN);
    // A bound address that is not ours any more cannot connect.
    SOCKET t = socket6();
    ASSERT_EQ(OSSA_bind(t, sa(sin6(a6("2001:db8::99"), 0)), SOCKADDR_IN6_LEN), 0);
    EXPECT_EQ(OSSA_connect(t, sa(sin6(kPeer, 7)), SOCKADDR_IN6_LEN), -1);
    EXPECT_EQ(fdError(), OSSA_EINVAL);
}

TEST_F(Sock6Test, ConnectChoosesTheSourceAndCachesTheRoute)
{
    // On-link peer: the address of the prefix the route covers.
    SOCKET s = socket6();
    ASSERT_EQ(OSSA_connect(s, sa(sin6(kPeer, 7)), SOCKADDR_IN6_LEN), 0);
    EXPECT_TRUE(IPv6CompareAddress(name(s).sin6_addr.s6_addr, kOurs));
    EXPECT_EQ(sock(s)->hRoute6, peerRoute);
    // Through the default router: any global address of its interface.
    void* gw = gateway_route(1);
    SOCKET t = socket6();
    ASSERT_EQ(OSSA_connect(t, sa(sin6(kOffLink, 7)), SOCKADDR_IN6_LEN), 0);
    EXPECT_TRUE(IPv6CompareAddress(name(t).sin6_addr.s6_addr, kOurs));
    EXPECT_EQ(sock(t)->hRoute6, gw);
    // The loopback peer: the loopback address.
    SOCKET u = socket6();
    ASSERT_EQ(OSSA_connect(u, sa(sin6(IPV6_LOOPBACK_ADDRESS, 7)), SOCKADDR_IN6_LEN), 0);
    EXPECT_TRUE(IPv6CompareAddress(name(u).sin6_addr.s6_addr, IPV6_LOOPBACK_ADDRESS));
    // When the cached route leaves the table (the router's lifetime ends), the socket lets go.
    // Lifetimes count whole seconds of uptime and the table is checked once a second, at a
    // phase the stack's start sets: the route of lifetime 1 goes within 3 s of its creation.
    TaskSleep(4000);
    EXPECT_EQ(sock(t)->hRoute6, nullptr);
    EXPECT_EQ(sock(s)->hRoute6, peerRoute);
}

TEST_F(Sock6Test, DatagramsGoOutWithTheirChecksumHopLimitAndSize)
{
    SOCKET s = socket6();
    ASSERT_EQ(OSSA_connect(s, sa(sin6(kPeer, 7)), SOCKADDR_IN6_LEN), 0);
    const uint16_t lport = HNC16(name(s).sin6_port);
    int hops = 7;
    ASSERT_EQ(OSSA_setsockopt(s, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, 4), 0);
    // Two data bytes chosen so the checksum computes to 0: it goes out as 0xFFFF.
    Bytes zero = {0, 0};
    const uint16_t fill = static_cast<uint16_t>(~l4sum(kOurs, kPeer, 17, Bytes{static_cast<uint8_t>(lport >> 8),
                                                                          static_cast<uint8_t>(lport), 0, 7, 0, 10, 0, 0, 0, 0}));
    zero = {static_cast<uint8_t>(fill >> 8), static_cast<uint8_t>(fill)};
    const struct {
        Bytes data;
        uint16_t checksum;   // 0: just valid
    } cases[] = {{bytes("echo me"), 0}, {zero, 0xFFFF}, {Bytes{}, 0}};
    for (const auto& c : cases) {
        sent.clear();
        ASSERT_EQ(OSSA_send(s, const_cast<uint8_t*>(c.data.data()), static_cast<int>(c.data.size()), 0),
                  static_cast<int>(c.data.size()));
        auto out = sent6();
        ASSERT_EQ(out.size(), 1u);
        const Bytes& f = out[0];
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), kPeerMac);
        EXPECT_EQ(f[kEth + 6], 17);
        EXPECT_EQ(f[kEth + 7], 7);   // the socket's hop limit
        EXPECT_TRUE(IPv6CompareAddress(addr_at(f, kEth + 8), kOurs));
        EXPECT_TRUE(IPv6CompareAddress(addr_at(f, kEth + 24), kPeer));
        const Bytes udp(f.begin() + kEth + kIp6, f.end());
        ASSERT_EQ(udp.size(), 8 + c.data.size());
        EXPECT_EQ(be16(udp, 4), udp.size());
        EXPECT_EQ(l4sum(kOurs, kPeer, 17, udp), 0xFFFF);
        if (c.checksum) EXPECT_EQ(be16(udp, 6), c.checksum);
        EXPECT_EQ(Bytes(udp.begin() + 8, udp.end()), c.data);
    }
    EXPECT_EQ(OSSA_udp6_stats.SndTotal, 3u);

    // The largest datagram: the route's MTU less both headers; a byte more is refused.
    int max = 0;
    ASSERT_EQ(fdStatus(s, 2, &max), 0);
    EXPECT_EQ(max, 1500 - 40 - 8);
    Bytes big(static_cast<size_t>(max) + 1, 'x');
    EXPECT_EQ(OSSA_send(s, big.data(), max, 0), max);
    EXPECT_EQ(OSSA_send(s, big.data(), max + 1, 0), -1);
    EXPECT_EQ(fdError(), OSSA_EMSGSIZE);
    // A socket without a route reports the same figure from the default MTU.
    SOCKET u = socket6();
    int umax = 0;
    ASSERT_EQ(fdStatus(u, 2, &umax), 0);
    EXPECT_EQ(umax, 1452);
}

TEST_F(Sock6Test, AFailingDontRouteSendLeavesTheOptionAsItWas)
{
    SOCKET s = socket6();
    ASSERT_EQ(OSSA_connect(s, sa(sin6(kPeer, 7)), SOCKADDR_IN6_LEN), 0);
    Bytes big(1500, 'x');
    EXPECT_EQ(OSSA_send(s, big.data(), static_cast<int>(big.size()), MSG_DONTROUTE), -1);
    int v = 1, len = 4;
    ASSERT_EQ(OSSA_getsockopt(s, SOL_SOCKET, SO_DONTROUTE, &v, &len), 0);
    EXPECT_EQ(v, 0);
}

TEST_F(Sock6Test, ReceivedDatagramsAreCheckedAndDroppedByName)
{
    SOCKET s = socket6();
    ASSERT_EQ(OSSA_bind(s, sa(sin6(IPV6_UNSPECIFIED_ADDRESS, 5000)), SOCKADDR_IN6_LEN), 0);
    Bytes zeroSum = udp6(4444, 5000, bytes("abcd"));
    Bytes badZero = zeroSum;
    badZero[6] = badZero[7] = 0;   // field 0, but the checksum does not compute to 0
    // A datagram whose checksum computes to 0: sent with 0xFFFF, the field is accepted.
    const uint16_t lsum = l4sum(kPeer, kOurs, 17, Bytes{0x11, 0x5C, 0x13, 0x88, 0, 10, 0, 0, 0, 0});
    Bytes computesZero = {0x11, 0x5C, 0x13, 0x88, 0, 10, 0xFF, 0xFF, static_cast<uint8_t>(~lsum >> 8),
                          static_cast<uint8_t>(~lsum)};
    const struct {
        const char* what;
        Bytes udp;
        uint32_t UDPSTATS::*counter;   // null: delivered
    } cases[] = {
        {"a datagram", udp6(4444, 5000, bytes("hello")), nullptr},
        {"an empty datagram", udp6(4444, 5000, Bytes{}), nullptr},
        {"checksum 0xFFFF computing to 0", computesZero, nullptr},
        {"checksum 0 that does not compute to 0", badZero, &UDPSTATS::RcvBadSum},
        {"a corrupted byte", [] { Bytes b = udp6(4444, 5000, bytes("hello")); b[9] ^= 1; return b; }(), &UDPSTATS::RcvBadSum},
        {"7 bytes", Bytes{0x11, 0x5C, 0x13, 0x88, 0, 7, 0}, &UDPSTATS::RcvShort},
        {"nobody on the port", udp6(4444, 5999, bytes("anyone?")), &UDPSTATS::RcvNoPort},
        {"nobody on the port of a group", udp6(4444, 5999, bytes("all?"), kPeer, kGroup), &UDPSTATS::RcvNoPortB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OSSA_udp6_stats = {};
        const IP6N dst = c.counter == &UDPSTATS::RcvNoPortB ? kGroup : kOurs;
        receive6(17, c.udp, kPeer, dst);
        EXPECT_EQ(OSSA_udp6_stats.RcvTotal, 1u);
        char buf[16];
        sockaddr_in6 from = {};
        from.sin6_flowinfo = 0x1234;
        int len = sizeof from;
        const int got = OSSA_recvfrom(s, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (c.counter) {
            EXPECT_EQ(OSSA_udp6_stats.*(c.counter), 1u);
            EXPECT_EQ(got, -1);
            EXPECT_EQ(fdError(), OSSA_EWOULDBLOCK);
            // Only a unicast datagram to a closed port draws a message: port unreachable.
            const auto out = sent6();
            const bool unreachable = out.size() == 1 && out[0][kEth + 6] == 58 && out[0][kEth + kIp6] == 1 &&
                                     out[0][kEth + kIp6 + 1] == 4;
            EXPECT_EQ(unreachable, c.counter == &UDPSTATS::RcvNoPort);
            if (c.counter != &UDPSTATS::RcvNoPort) EXPECT_TRUE(out.empty());
            sent.clear();
            continue;
        }
        EXPECT_EQ(got, static_cast<int>(c.udp.size()) - 8);
        EXPECT_EQ(from.sin6_family, AF_INET6);
        EXPECT_EQ(HNC16(from.sin6_port), 4444);
        EXPECT_TRUE(IPv6CompareAddress(from.sin6_addr.s6_addr, kPeer));
        EXPECT_EQ(from.sin6_scope_id, testDev.index);
        EXPECT_EQ(from.sin6_flowinfo, 0x1234u);
        EXPECT_EQ(len, SOCKADDR_IN6_LEN);
    }
}

TEST_F(Sock6Test, ADatagramBehindAnExtensionHeaderIsReadAtItsOwnLength)
{
    SOCKET s = socket6();
    ASSERT_EQ(OSSA_bind(s, sa(sin6(IPV6_UNSPECIFIED_ADDRESS, 5000)), SOCKADDR_IN6_LEN), 0);
    // Hop-by-hop options (8 bytes: next header UDP, PadN) in front of the datagram: the IPv6
    // payload length counts them, the datagram is what follows.
    Bytes payload = {17, 0, 1, 4, 0, 0, 0, 0};
    const Bytes d = udp6(4444, 5000, bytes("behind"));
    payload.insert(payload.end(), d.begin(), d.end());
    receive6(0, payload);
    char buf[32];
    EXPECT_EQ(OSSA_recv(s, buf, sizeof buf, MSG_DONTWAIT), 6);
    EXPECT_EQ(std::string(buf, 6), "behind");
}

TEST_F(Sock6Test, SendsTooLongForTheirLengthFieldsAreRefused)
{
    // A send buffer size above 65535 would let a datagram overflow the UDP length field.
    SOCKET s = socket6();
    int big = 70000;
    ASSERT_EQ(OSSA_setsockopt(s, SOL_SOCKET, SO_SNDBUF, &big, 4), 0);
    ASSERT_EQ(OSSA_connect(s, sa(sin6(kPeer, 7)), SOCKADDR_IN6_LEN), 0);
    Bytes data(65535 - 8 + 1, 'x');
    EXPECT_EQ(OSSA_send(s, data.data(), static_cast<int>(data.size()), 0), -1);
    EXPECT_EQ(fdError(), OSSA_EMSGSIZE);
    // An ICMPv6 raw send too short to hold a checksum goes as given, nothing written past it.
    SOCKET r = socket6(SOCK_RAW, 58);
    ASSERT_EQ(OSSA_connect(r, sa(sin6(kPeer, 0)), SOCKADDR_IN6_LEN), 0);
    sent.clear();
    uint8_t one = 128;
    ASSERT_EQ(OSSA_send(r, &one, 1, 0), 1);
    auto out = sent6();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), kEth + kIp6 + 1);
    EXPECT_EQ(out[0][kEth + kIp6], 128);
}

TEST_F(Sock6Test, AFullReceiveBufferDropsAndCounts)
{
    SOCKET s = socket6();
    int small = 8;
    ASSERT_EQ(OSSA_setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, 4), 0);
    ASSERT_EQ(OSSA_bind(s, sa(sin6(IPV6_UNSPECIFIED_ADDRESS, 5000)), SOCKADDR_IN6_LEN), 0);
    receive6(17, udp6(4444, 5000, bytes("12345678")));
    receive6(17, udp6(4444, 5000, bytes("9")));
    EXPECT_EQ(OSSA_udp6_stats.RcvFull, 1u);
    char buf[16];
    EXPECT_EQ(OSSA_recv(s, buf, sizeof buf, MSG_DONTWAIT), 8);
    EXPECT_TRUE(sent6().empty());   // a full buffer draws no message
}

TEST_F(Sock6Test, TwoSocketsJoinedToOneGroupBothReceiveAndOthersDoNot)
{
    const IP6N group = a6("ff12::1:2");
    SOCKET a = socket6(SOCK_DGRAM, 0, SO_REUSEPORT), b = socket6(SOCK_DGRAM, 0, SO_REUSEPORT),
           other = socket6(SOCK_DGRAM, 0, SO_REUSEPORT);
    ipv6_mreq m = {group, testDev.index};
    for (SOCKET s : {a, b}) ASSERT_EQ(OSSA_setsockopt(s, IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof m), 0);
    for (SOCKET s : {a, b, other}) ASSERT_EQ(OSSA_bind(s, sa(sin6(IPV6_UNSPECIFIED_ADDRESS, 6000)), SOCKADDR_IN6_LEN), 0);
    receive6(17, udp6(4444, 6000, bytes("to all"), kPeer, group), kPeer, group);
    for (SOCKET s : {a, b}) {
        char buf[16] = {};
        sockaddr_in6 from = {};
        int len = sizeof from;
        EXPECT_EQ(OSSA_recvfrom(s, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len), 6);
        EXPECT_EQ(std::string(buf, 6), "to all");
        EXPECT_TRUE(IPv6CompareAddress(from.sin6_addr.s6_addr, kPeer));
        EXPECT_EQ(HNC16(from.sin6_port), 4444);
    }
    char buf[16];
    EXPECT_EQ(OSSA_recv(other, buf, sizeof buf, MSG_DONTWAIT), -1);
    EXPECT_EQ(OSSA_udp6_stats.RcvNoPortB, 0u);
}

TEST_F(Sock6Test, MembershipsAreKeptOncePerGroupAndLeftByGroup)
{
    SOCKET s = socket6();
    const IP6N group = a6("ff12::7");
    ipv6_mreq m = {group, testDev.index};
    ASSERT_EQ(OSSA_setsockopt(s, IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof m), 0);
    ASSERT_EQ(OSSA_setsockopt(s, IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof m), 0);
    SOCK6* ps = sock(s);
    ASSERT_NE(ps->pMcastList, nullptr);
    EXPECT_EQ(ps->pMcastList->p_next, nullptr);   // one membership
    const struct {
        const char* what;
        ipv6_mreq m;
        int size, opt, error;
    } cases[] = {
        {"a short request", m, 16, IPV6_JOIN_GROUP, OSSA_EINVAL},
        {"a unicast group", {kPeer, testDev.index}, 20, IPV6_JOIN_GROUP, OSSA_EINVAL},
        {"no such interface", {a6("ff12::8"), 99}, 20, IPV6_JOIN_GROUP, OSSA_EINVAL},
        {"leave what was joined (any interface index)", {group, 0}, 20, IPV6_LEAVE_GROUP, 0},
        {"leave it again", m, 20, IPV6_LEAVE_GROUP, OSSA_EADDRNOTAVAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ipv6_mreq req = c.m;
        EXPECT_EQ(OSSA_setsockopt(s, IPPROTO_IPV6, c.opt, &req, c.size), c.error ? -1 : 0);
        if (c.error) EXPECT_EQ(fdError(), c.error);
    }
    EXPECT_EQ(ps->pMcastList, nullptr);
}

// The link filter calls of the test device.
std::vector<uint32_t> filterCmds;
int record_filter(NETIF_DEVICE*, uint32_t cmd, void*, uint32_t)
{
    filterCmds.push_back(cmd);
    return 0;
}

// A group has several users on an interface: IPv6 start (all nodes), each address (its
// solicited-node group), each socket that joined. A socket's leave or close ends only its own
// use; the driver hears of the group on the first join and the last leave alone.
TEST_F(Sock6Test, ASocketsLeaveEndsOnlyItsOwnUseOfAGroup)
{
    const struct {
        const char* what;
        IP6N group;
        bool byClose;
    } cases[] = {
        {"all nodes, left", IPV6_ALL_NODES_ADDRESS, false},
        {"our solicited-node group, closed", IPv6SolicitedNode(kOurs), true},
        {"a group another socket joined, left", a6("ff12::1:3"), false},
        {"a group another socket joined, closed", a6("ff12::1:3"), true},
    };
    testDev.ioctl = record_filter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ipv6_mreq m = {c.group, testDev.index};
        llEnter();
        const bool stackUses = MLDTestGroup(&testDev, c.group) == 1;
        llExit();
        filterCmds.clear();
        SOCKET keep = INVALID_SOCKET;
        if (!stackUses) {
            keep = socket6(SOCK_DGRAM, 0, SO_REUSEPORT);
            ASSERT_EQ(OSSA_setsockopt(keep, IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof m), 0);
            ASSERT_EQ(OSSA_bind(keep, sa(sin6(IPV6_UNSPECIFIED_ADDRESS, 6100)), SOCKADDR_IN6_LEN), 0);
            EXPECT_EQ(filterCmds, std::vector<uint32_t>{DREB_ADD_MULTICAST_ADDRESS});
        }
        SOCKET s = socket6(SOCK_DGRAM, 0, SO_REUSEPORT);
        ASSERT_EQ(OSSA_setsockopt(s, IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof m), 0);
        if (c.byClose) close(s);
        else ASSERT_EQ(OSSA_setsockopt(s, IPPROTO_IPV6, IPV6_LEAVE_GROUP, &m, sizeof m), 0);
        llEnter();
        EXPECT_EQ(MLDTestGroup(&testDev, c.group), 1);
        llExit();
        EXPECT_EQ(filterCmds.size(), stackUses ? 0u : 1u);   // neither the second join nor its leave
        if (keep == INVALID_SOCKET) continue;
        receive6(17, udp6(4444, 6100, bytes("still"), kPeer, c.group), kPeer, c.group);
        char buf[8] = {};
        EXPECT_EQ(OSSA_recv(keep, buf, sizeof buf, MSG_DONTWAIT), 5);
        close(keep);
        if (!c.byClose) close(s);
        EXPECT_EQ(filterCmds.back(), DREB_DEL_MULTICAST_ADDRESS);   // the last user went
        llEnter();
        EXPECT_EQ(MLDTestGroup(&testDev, c.group), 0);
        llExit();
    }
    testDev.ioctl = nullptr;
}

TEST_F(Sock6Test, OptionsOfTheIpv6Level)
{
    SOCKET s = socket6();
    const struct {
        int32_t value;
        int result, hops;
    } cases[] = {{0, 0, 0}, {255, 0, 255}, {-1, 0, 64}, {256, -1, 64}, {-2, -1, 64}};
    for (const auto& c : cases) {
        int32_t v = c.value;
        EXPECT_EQ(OSSA_setsockopt(s, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &v, 4), c.result) << c.value;
        int got = 0, len = 4;
        ASSERT_EQ(OSSA_getsockopt(s, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &got, &len), 0);
        EXPECT_EQ(got, c.hops) << c.value;
    }
    int v = 1;
    EXPECT_EQ(OSSA_setsockopt(s, IPPROTO_IPV6, 99, &v, 4), -1);
    EXPECT_EQ(fdError(), OSSA_ENOPROTOOPT);
    EXPECT_EQ(OSSA_setsockopt(s, SOL_SOCKET, SO_IFDEVICE, &v, 4), -1);   // an IPv4 socket option
    EXPECT_EQ(fdError(), OSSA_ENOPROTOOPT);
}

TEST_F(Sock6Test, NamesLeaveFlowAndScopeAsTheCallerHadThem)
{
    SOCKET s = socket6();
    ASSERT_EQ(OSSA_connect(s, sa(sin6(kPeer, 7)), SOCKADDR_IN6_LEN), 0);
    sockaddr_in6 a = {};
    a.sin6_flowinfo = 0xAAAA;
    a.sin6_scope_id = 0xBBBB;
    int len = sizeof a;
    ASSERT_EQ(OSSA_getpeername(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    EXPECT_EQ(a.sin6_family, AF_INET6);
    EXPECT_EQ(HNC16(a.sin6_port), 7);
    EXPECT_TRUE(IPv6CompareAddress(a.sin6_addr.s6_addr, kPeer));
    EXPECT_EQ(a.sin6_flowinfo, 0xAAAAu);
    EXPECT_EQ(a.sin6_scope_id, 0xBBBBu);
    // An output buffer too small for an IPv6 address is refused.
    len = SOCKADDR_IN_LEN;
    EXPECT_EQ(OSSA_getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), -1);
    EXPECT_EQ(fdError(), OSSA_EINVAL);
}

TEST_F(Sock6Test, SendToTakesOnlyANameOfTwentyEightBytes)
{
    SOCKET s = socket6();
    const sockaddr_in6 to = sin6(kPeer, 7);
    char b = 'x';
    for (int len : {SOCKADDR_IN_LEN - 1, SOCKADDR_IN_LEN, SOCKADDR_IN_LEN + 1, SOCKADDR_IN6_LEN - 1, SOCKADDR_IN6_LEN + 1}) {
        EXPECT_EQ(OSSA_sendto(s, &b, 1, 0, sa(to), len), -1) << len;
        EXPECT_EQ(fdError(), OSSA_EINVAL) << len;
    }
    EXPECT_EQ(OSSA_sendto(s, &b, 1, 0, nullptr, SOCKADDR_IN6_LEN), -1);
    EXPECT_EQ(fdError(), OSSA_EINVAL);
    EXPECT_TRUE(sent6().empty());
    EXPECT_EQ(OSSA_sendto(s, &b, 1, 0, sa(to), SOCKADDR_IN6_LEN), 1);
}

TEST_F(Sock6Test, SendToFromAnUnboundSocketKeepsItsPortForTheReply)
{
    SOCKET s = socket6();
    char b = 'x';
    ASSERT_EQ(OSSA_sendto(s, &b, 1, 0, sa(sin6(kPeer, 7)), SOCKADDR_IN6_LEN), 1);
    ASSERT_EQ(OSSA_sendto(s, &b, 1, 0, sa(sin6(kPeer, 7)), SOCKADDR_IN6_LEN), 1);
    auto out = sent6();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(be16(out[0], kEth + kIp6), 57345);
    EXPECT_EQ(be16(out[1], kEth + kIp6), 57345);
    receive6(17, udp6(7, 57345, bytes("reply")));
    char buf[8];
    EXPECT_EQ(OSSA_recv(s, buf, sizeof buf, MSG_DONTWAIT), 5);
}

TEST_F(Sock6Test, AnIcmpv6ErrorOnAConnectedUdpSocketIsPendingForItsNextCall)
{
    SOCKET s = socket6();
    ASSERT_EQ(OSSA_connect(s, sa(sin6(kPeer, 7)), SOCKADDR_IN6_LEN), 0);
    char b = 'x';
    ASSERT_EQ(OSSA_send(s, &b, 1, 0), 1);
    const auto out = sent6();
    ASSERT_EQ(out.size(), 1u);
    const Bytes offending(out[0].begin() + kEth, out[0].end());
    // Port unreachable, then host unreachable, both quoting the datagram: the first error stays.
    for (uint8_t code : {4, 0}) {
        Bytes icmp = {1, code, 0, 0, 0, 0, 0, 0};
        icmp.insert(icmp.end(), offending.begin(), offending.end());
        const uint16_t c = static_cast<uint16_t>(~l4sum(kPeer, kOurs, 58, icmp));
        icmp[2] = static_cast<uint8_t>(c >> 8);
        icmp[3] = static_cast<uint8_t>(c);
        receive6(58, icmp);
    }
    EXPECT_EQ(OSSA_send(s, &b, 1, 0), -1);
    EXPECT_EQ(fdError(), OSSA_ECONNREFUSED);
    EXPECT_EQ(OSSA_send(s, &b, 1, 0), 1);
}

TEST_F(Sock6Test, RawSocketsSendTheirBytesAndReceiveTheirProtocol)
{
    SOCKET icmp = socket6(SOCK_RAW, 58), other = socket6(SOCK_RAW, 253);
    for (SOCKET s : {icmp, other}) ASSERT_EQ(OSSA_connect(s, sa(sin6(kPeer, 0)), SOCKADDR_IN6_LEN), 0);
    // An echo request with its checksum left 0 gets it filled; another protocol's bytes go as given.
    Bytes echo = {128, 0, 0, 0, 0x12, 0x34, 0, 1, 'p', 'i', 'n', 'g'};
    Bytes mine = {1, 2, 3, 4, 5};
    ASSERT_EQ(OSSA_send(icmp, echo.data(), static_cast<int>(echo.size()), 0), static_cast<int>(echo.size()));
    ASSERT_EQ(OSSA_send(other, mine.data(), static_cast<int>(mine.size()), 0), static_cast<int>(mine.size()));
    auto out = sent6();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0][kEth + 6], 58);
    const Bytes sentEcho(out[0].begin() + kEth + kIp6, out[0].end());
    EXPECT_EQ(l4sum(kOurs, kPeer, 58, sentEcho), 0xFFFF);
    EXPECT_EQ(out[1][kEth + 6], 253);
    EXPECT_EQ(Bytes(out[1].begin() + kEth + kIp6, out[1].end()), mine);
    EXPECT_EQ(OSSA_raw6_stats.SndTotal, 2u);

    // Input: two matching sockets, the second full: the first gets a copy, the second counts.
    SOCKET full = socket6(SOCK_RAW, 253);
    int one = 1;
    ASSERT_EQ(OSSA_setsockopt(full, SOL_SOCKET, SO_RCVBUF, &one, 4), 0);
    const IPV6HDR h = [&] {
        IPV6HDR x{};
        x.VerTC = 0x60;
        x.PayloadLength = HNC16(5);
        x.NextHeader = 253;
        x.SrcAddr = kPeer;
        x.DstAddr = kOurs;
        return x;
    }();
    PBM_Handle p = PBM_alloc(64);
    ASSERT_NE(p, nullptr);
    std::memcpy(p->pDataBuffer + p->DataOffset, mine.data(), mine.size());
    p->ValidLen = static_cast<uint32_t>(mine.size());
    llEnter();
    Raw6Input(p, const_cast<IPV6HDR*>(&h), 253);
    llExit();
    EXPECT_EQ(OSSA_raw6_stats.RcvFull, 1u);
    uint8_t buf[8];
    sockaddr_in6 from = {};
    int len = sizeof from;
    EXPECT_EQ(OSSA_recvfrom(other, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len), 5);
    EXPECT_EQ(Bytes(buf, buf + 5), mine);
    EXPECT_TRUE(IPv6CompareAddress(from.sin6_addr.s6_addr, kPeer));
    EXPECT_EQ(OSSA_recv(icmp, buf, sizeof buf, MSG_DONTWAIT), -1);
}

TEST_F(Sock6Test, SocketsOfARemovedAddressFailUntilClosed)
{
    SOCKET s = socket6();
    ASSERT_EQ(OSSA_bind(s, sa(sin6(kOurs, 5000)), SOCKADDR_IN6_LEN), 0);
    SOCKET wild = socket6();
    ASSERT_EQ(OSSA_bind(wild, sa(sin6(IPV6_UNSPECIFIED_ADDRESS, 5001)), SOCKADDR_IN6_LEN), 0);
    llEnter();
    Sock6CleanPcb(SOCKPROT_UDP, kOurs);
    llExit();
    char b;
    EXPECT_EQ(OSSA_recv(s, &b, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(fdError(), OSSA_EBADF);
    EXPECT_EQ(pSock6List[SOCKPROT_UDP], sock(wild));   // the other socket stays in service
    receive6(17, udp6(4444, 5000, bytes("late")));
    EXPECT_EQ(OSSA_udp6_stats.RcvNoPort, 1u);
    EXPECT_EQ(fdClose(s), -1);   // the shell goes with the descriptor
    std::erase(open, s);
}

}  // namespace

namespace {

// A TCP segment from the peer (network order; checksum over the IPv6 pseudo-header).
struct Seg {
    uint16_t sport = 4444, dport = 7000;
    uint32_t seq = 1000, ack = 0;
    uint8_t flags = 0x02;   // SYN
    uint16_t window = 8192;
    Bytes options, data;
    int hdrWords = -1;      // -1: from the options
};
Bytes tcp_header(const Seg& s)
{
    const size_t hl = 20 + s.options.size();
    Bytes t(hl, 0);
    t[0] = static_cast<uint8_t>(s.sport >> 8), t[1] = static_cast<uint8_t>(s.sport);
    t[2] = static_cast<uint8_t>(s.dport >> 8), t[3] = static_cast<uint8_t>(s.dport);
    for (int i = 0; i < 4; ++i) {
        t[4 + i] = static_cast<uint8_t>(s.seq >> (24 - 8 * i));
        t[8 + i] = static_cast<uint8_t>(s.ack >> (24 - 8 * i));
    }
    t[12] = static_cast<uint8_t>((s.hdrWords >= 0 ? s.hdrWords : static_cast<int>(hl / 4)) << 4);
    t[13] = s.flags;
    t[14] = static_cast<uint8_t>(s.window >> 8), t[15] = static_cast<uint8_t>(s.window);
    if (!s.options.empty()) std::memcpy(&t[20], s.options.data(), s.options.size());
    t.insert(t.end(), s.data.begin(), s.data.end());
    return t;
}
void put_sum(Bytes& t, uint16_t c) { t[16] = static_cast<uint8_t>(c >> 8), t[17] = static_cast<uint8_t>(c); }
Bytes tcp6(const Seg& s, IP6N src = kPeer, IP6N dst = kOurs)
{
    Bytes t = tcp_header(s);
    put_sum(t, static_cast<uint16_t>(~l4sum(src, dst, 6, t)));
    return t;
}
// The same segment over IPv4: the pseudo-header's addresses are the IPv4 ones.
Bytes tcp4(const Seg& s, uint32_t src = kPeerIp, uint32_t dst = kOurIp)
{
    Bytes t = tcp_header(s);
    uint32_t sum = 6 + static_cast<uint32_t>(t.size());
    for (uint32_t a : {src, dst}) sum += be16_sum(reinterpret_cast<const uint8_t*>(&a), sizeof a);
    sum += be16_sum(t);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    put_sum(t, static_cast<uint16_t>(~sum));
    return t;
}

struct OwnAddress;

class Tcp6Test : public Sock6Test {
public:
    void SetUp() override
    {
        Sock6Test::SetUp();
        OSSA_tcp6_stats = {};
        OSSA_tcps = {};
        OSSA_tcpdrops = {};
    }
    // The segments the stack sent, TCP header on.
    std::vector<Bytes> segments() const
    {
        std::vector<Bytes> out;
        for (const Bytes& f : sent6())
            if (f[kEth + 6] == 6) out.emplace_back(f.begin() + kEth + kIp6, f.end());
        return out;
    }
    SOCKET listener(uint16_t port)
    {
        SOCKET s = socket6(SOCK_STREAM);
        EXPECT_EQ(OSSA_bind(s, sa(sin6(IPV6_UNSPECIFIED_ADDRESS, port)), SOCKADDR_IN6_LEN), 0);
        EXPECT_EQ(OSSA_listen(s, 2), 0);
        return s;
    }

    // Both families through one set of steps: a segment from the peer, the segments we sent
    // (TCP header on), a listener on the wildcard address.
    void receive_tcp(int af, const Seg& s)
    {
        if (af == AF_INET6) return receive6(6, tcp6(s));
        Ipv4Spec ip;
        ip.proto = 6;
        receive_ip(ip, tcp4(s));
    }
    std::vector<Bytes> segments(int af) const
    {
        if (af == AF_INET6) return segments();
        std::vector<Bytes> out;
        for (const Bytes& f : sent_of_type(OKU_ETHERTYPE_IPV4))
            if (f[kEth + 9] == 6) out.emplace_back(f.begin() + kEth + (f[kEth] & 0x0F) * 4, f.end());
        return out;
    }
    SOCKET listener(int af, uint16_t port)
    {
        if (af == AF_INET6) return listener(port);
        SOCKET s = OSSA_socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(s, INVALID_SOCKET);
        open.push_back(s);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = HNC16(port);
        EXPECT_EQ(OSSA_bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(OSSA_listen(s, 2), 0);
        return s;
    }
    // A connection the peer opened to port 7000 and we accepted; our ISN through iss.
    SOCKET accepted(int af, uint32_t* iss)
    {
        if (af == AF_INET) peer_answers_arp();
        SOCKET l = listener(af, 7000);
        receive_tcp(af, Seg{.seq = 1000});
        const auto synAck = segments(af);
        EXPECT_EQ(synAck.size(), 1u);
        if (synAck.empty()) return INVALID_SOCKET;
        *iss = OKU_getBe32(&synAck[0].at(4));
        receive_tcp(af, Seg{.seq = 1001, .ack = *iss + 1, .flags = 0x10});
        SOCKET c = OSSA_accept(l, nullptr, nullptr);
        EXPECT_NE(c, INVALID_SOCKET);
        open.push_back(c);
        sent.clear();
        return c;
    }
    void connect_to_self(const OwnAddress& a, SOCKET l, uint16_t port, SOCKET* c, SOCKET* s);
    TCPPROT* control_block(int af, SOCKET s)
    {
        llEnter();
        void* h = fdint_lookup(s);
        void* tp = af == AF_INET6 ? static_cast<SOCK6*>(h)->hTP : static_cast<SOCK*>(h)->hTP;
        llExit();
        return static_cast<TCPPROT*>(tp);
    }
};

// The stack's own addresses: IPv4's on the interface, IPv6's on the interface and ::1.
struct OwnAddress {
    const char* what;
    int af;
    IP6N ip6;
};
const OwnAddress kOwnAddresses[] = {
    {"IPv4 interface address", AF_INET, {}},
    {"IPv6 interface address", AF_INET6, kOurs},
    {"::1", AF_INET6, a6("::1")},
};

// A datagram without upper layer (IPv4: an echo request) to one of our own addresses, handed to
// transmit by the caller, who holds the kernel lock.
int send_to_self_locked(const OwnAddress& a)
{
    if (a.af == AF_INET) {
        Ipv4Spec s;
        s.src = s.dst = kOurIp;
        const Bytes d = ipv4(s, echo_request(1, 1, 8));
        PBM_Pkt* p = DREBCreatePacket(static_cast<uint32_t>(d.size()));
        if (!p) return -1;
        std::memcpy(p->pDataBuffer + p->DataOffset, d.data(), d.size());
        p->ValidLen = static_cast<uint32_t>(d.size());
        return IPTxPacket(p, 0);
    }
    PBM_Pkt* p = DREBCreatePacket(IPV6_HEADER_LEN + 8);
    if (!p) return -1;
    IPV6HDR* h = IPv6Header(p);
    std::memset(h, 0, IPV6_HEADER_LEN + 8);
    h->VerTC = 0x60;
    h->PayloadLength = HNC16(8);
    h->NextHeader = 59;
    h->HopLimit = 64;
    h->SrcAddr = a.ip6;
    h->DstAddr = a.ip6;
    p->ValidLen = 8;
    return IPv6TxPacket(p, 0);
}
uint32_t received_from_self(int af) { return af == AF_INET ? OSSA_ICMPIn[ICMP_ECHO] : OSSA_ipv6mcb.ip6stats.InDelivers; }

// A connection from a new socket to the listener l on port of one of our own addresses: the
// connecting end through c, the accepted one through s, both kept for closing.
void Tcp6Test::connect_to_self(const OwnAddress& a, SOCKET l, uint16_t port, SOCKET* c, SOCKET* s)
{
    *c = OSSA_socket(a.af, SOCK_STREAM, 0);
    ASSERT_NE(*c, INVALID_SOCKET);
    open.push_back(*c);
    sockaddr_in to4 = {};
    to4.sin_family = AF_INET;
    to4.sin_port = HNC16(port);
    to4.sin_addr.s_addr = kOurIp;
    const sockaddr_in6 to6 = sin6(a.ip6, port);
    if (a.af == AF_INET)
        ASSERT_EQ(OSSA_connect(*c, reinterpret_cast<sockaddr*>(&to4), sizeof to4), 0) << fdError();
    else
        ASSERT_EQ(OSSA_connect(*c, sa(to6), SOCKADDR_IN6_LEN), 0) << fdError();
    *s = OSSA_accept(l, nullptr, nullptr);
    ASSERT_NE(*s, INVALID_SOCKET);
    open.push_back(*s);
}

// A packet to one of our own addresses is received on the scheduler's next pass, as a device's
// frame would be, never inside the send; the queue it waits in is bounded and counts its drops.
TEST_F(Tcp6Test, APacketToOurOwnAddressIsReceivedOnTheNextPassNotInsideItsSend)
{
    for (const OwnAddress& a : kOwnAddresses) {
        SCOPED_TRACE(a.what);
        const uint32_t before = received_from_self(a.af);
        const uint32_t dropped = OSSA_loopback.Dropped;
        llEnter();
        for (uint32_t i = 0; i < LOOPBACK_MAX_PACKETS + 3; ++i) EXPECT_EQ(send_to_self_locked(a), 0);
        EXPECT_EQ(received_from_self(a.af), before);   // nothing yet: the sender still holds the lock
        llExit();
        TaskSleep(1);
        EXPECT_EQ(received_from_self(a.af), before + LOOPBACK_MAX_PACKETS);
        EXPECT_EQ(OSSA_loopback.Dropped, dropped + 3);
    }
}

// The test device takes the link filters of a VLAN above it.
struct GroupsAccepted {
    decltype(testDev.ioctl) saved = testDev.ioctl;
    GroupsAccepted() { testDev.ioctl = [](NETIF_DEVICE*, uint32_t, void*, uint32_t) { return 0; }; }
    ~GroupsAccepted() { testDev.ioctl = saved; }
};

// VLAN 100 on the test device with IPv6 and one address; its index, or 0.
int ipv6_vlan(IP6N address)
{
    static uint8_t identity[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const int index = VLANAddDevice(testDev.index, 100, 0, identity);
    if (index <= 0) return 0;
    llEnter();
    DREBFindByIndex(static_cast<uint32_t>(index))->mac_address[5] ^= 0x40;   // a link-local address of its own
    const int up = IPv6InterfaceInit(index, nullptr);
    llExit();
    if (up != 0 || IPv6AddAddress(index, address, 64, INFINITE_LT, INFINITE_LT, 1) != 0) return 0;
    return index;
}

// A looped-back packet names the device that owns the address; when that device goes while the
// packet waits (a VLAN deleted), the packet goes with it, counted, and nothing reads the record.
TEST_F(Tcp6Test, ALoopedBackPacketGoesWithItsDeviceWhenTheDeviceIsRemovedWhileItWaits)
{
    GroupsAccepted groups;
    const OwnAddress vlan = {"VLAN address", AF_INET6, a6("2001:db8:100::10")};
    const int index = ipv6_vlan(vlan.ip6);
    ASSERT_NE(index, 0);
    const uint32_t delivered = received_from_self(AF_INET6), dropped = OSSA_loopback.Dropped;
    const int priority = TaskSetPri(TaskSelf(), NC_PRIORITY_HIGH());   // no pass until we sleep
    llEnter();
    EXPECT_EQ(send_to_self_locked(vlan), 0);
    EXPECT_EQ(IPv6InterfaceDeInit(index), 0);
    llExit();
    EXPECT_EQ(VLANDelDevice(index), 0);
    TaskSetPri(TaskSelf(), priority);
    TaskSleep(1);
    EXPECT_EQ(OSSA_loopback.Dropped, dropped + 1);
    EXPECT_EQ(received_from_self(AF_INET6), delivered);
}

// A solicited-node group is joined per interface: an address freed on one interface leaves its
// group there though another interface holds an address with the same last three bytes.
TEST_F(Sock6Test, AnAddressFreedOnOneInterfaceLeavesItsGroupThereWhateverTheOthersHold)
{
    GroupsAccepted groups;
    const IP6N twin = a6("2001:db8:100::10");   // the last three bytes of kOurs
    const int index = ipv6_vlan(twin);
    ASSERT_NE(index, 0);
    llEnter();
    NETIF_DEVICE* vlan = DREBFindByIndex(static_cast<uint32_t>(index));
    llExit();
    const IP6N group = IPv6SolicitedNode(twin);
    ASSERT_EQ(IPv6DelAddress(index, twin), 0);
    llEnter();
    EXPECT_EQ(MLDTestGroup(vlan, group), 0);
    EXPECT_EQ(MLDTestGroup(&testDev, group), 1);   // kOurs still needs it there
    EXPECT_EQ(IPv6InterfaceDeInit(index), 0);
    llExit();
    EXPECT_EQ(VLANDelDevice(index), 0);
}

// An IPv6 frame tagged for VLAN 100 of the test device.
Bytes tagged6(IP6N dst, const Bytes& datagram)
{
    const Bytes mac = IPv6IsMulticast(dst) ? Bytes{0x33, 0x33, dst.u8[12], dst.u8[13], dst.u8[14], dst.u8[15]} : kOurMac;
    Bytes body = {0, 100, 0x86, 0xDD};
    body.insert(body.end(), datagram.begin(), datagram.end());
    return ether(mac, kPeerMac, OKU_ETHERTYPE_VLAN, body);
}
// A fragment header of datagram 0x77 of UDP data, and `data` at `offset`, more to come or not.
Bytes fragment6(uint16_t offset, bool more, const Bytes& data)
{
    const uint16_t field = static_cast<uint16_t>(offset | (more ? 1 : 0));
    Bytes f = {17, 0, static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field), 0, 0, 0, 0x77};
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// What a deleted VLAN leaves behind names it no more: a datagram queued from it keeps the
// interface's index for its reader; a datagram with a fragment from it is given up; and while a
// socket's group membership names it, the delete is refused.
TEST_F(Sock6Test, AVlanDeletedLeavesNothingNamingIt)
{
    GroupsAccepted groups;
    const IP6N vlanAddress = a6("2001:db8:100::10");
    int index = ipv6_vlan(vlanAddress);
    ASSERT_NE(index, 0);
    SOCKET s = socket6();
    ASSERT_EQ(OSSA_bind(s, sa(sin6(IPV6_UNSPECIFIED_ADDRESS, 7100)), SOCKADDR_IN6_LEN), 0);
    receive(tagged6(vlanAddress, ipv6(17, udp6(4444, 7100, bytes("vlan"), kPeer, vlanAddress), kPeer, vlanAddress)));
    const IPV6STATS before = OSSA_ipv6mcb.ip6stats;
    receive(tagged6(IPV6_ALL_NODES_ADDRESS, ipv6(44, fragment6(0, true, Bytes(8, 1)), kPeer, IPV6_ALL_NODES_ADDRESS)));
    ASSERT_EQ(OSSA_ipv6mcb.ip6stats.InReasmReqds, before.InReasmReqds + 1);
    llEnter();
    EXPECT_EQ(IPv6InterfaceDeInit(index), 0);
    llExit();
    ASSERT_EQ(VLANDelDevice(index), 0);
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InReasmFails, before.InReasmFails + 1);
    // The rest of the datagram on the test device completes nothing.
    receive6(44, fragment6(8, false, Bytes(8, 2)), kPeer, IPV6_ALL_NODES_ADDRESS);
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InReasmOKs, before.InReasmOKs);
    char buf[8] = {};
    sockaddr_in6 from = {};
    int len = sizeof from;
    EXPECT_EQ(OSSA_recvfrom(s, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len), 4);
    EXPECT_EQ(from.sin6_scope_id, static_cast<uint32_t>(index));
    // A membership on a VLAN without IPv6.
    static uint8_t identity[8] = {};
    index = VLANAddDevice(testDev.index, 100, 0, identity);
    ASSERT_GT(index, 0);
    ipv6_mreq m = {a6("ff12::1:4"), static_cast<uint32_t>(index)};
    ASSERT_EQ(OSSA_setsockopt(s, IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof m), 0);
    EXPECT_EQ(VLANDelDevice(index), -1);
    ASSERT_EQ(OSSA_setsockopt(s, IPPROTO_IPV6, IPV6_LEAVE_GROUP, &m, sizeof m), 0);
    EXPECT_EQ(VLANDelDevice(index), 0);
}

// An address removed while a packet to it waits for the next pass takes its local route out of
// the table; the packet's hold on the route lasts only until it is received.
TEST_F(Tcp6Test, AnAddressRemovedWhileAPacketToItWaitsTakesItsLocalRouteAlong)
{
    const OwnAddress second = {"a second address", AF_INET6, a6("2001:db8:77::10")};
    ASSERT_EQ(IPv6AddAddress(static_cast<int>(testDev.index), second.ip6, 64, INFINITE_LT, INFINITE_LT, 1), 0);
    const int priority = TaskSetPri(TaskSelf(), NC_PRIORITY_HIGH());   // no pass until we sleep
    llEnter();
    EXPECT_EQ(send_to_self_locked(second), 0);
    llExit();
    EXPECT_EQ(IPv6DelAddress(static_cast<int>(testDev.index), second.ip6), 0);
    TaskSetPri(TaskSelf(), priority);
    TaskSleep(1);
    llEnter();
    for (auto* r = Rt6TableHead(); r; r = reinterpret_cast<RT6_ENTRY*>(list_get_next(&r->links)))
        EXPECT_FALSE(IPv6CompareAddress(r->IPAddr, second.ip6)) << std::hex << r->Flags;
    llExit();
}

// A connection to one of our addresses holds its local route; when the address is removed, the
// route leaves the table all the same, whether the connection's ends go with the address or
// one of them is bound to another of our addresses and keeps its hold.
TEST_F(Tcp6Test, AnAddressRemovedUnderAConnectionToItTakesItsLocalRouteAlong)
{
    const IP6N second = a6("2001:db8:77::10");
    for (bool clientBoundElsewhere : {false, true}) {
        SCOPED_TRACE(clientBoundElsewhere ? "the client bound to another address" : "both ends on the address");
        ASSERT_EQ(IPv6AddAddress(static_cast<int>(testDev.index), second, 64, INFINITE_LT, INFINITE_LT, 1), 0);
        SOCKET l = listener(AF_INET6, 7500);
        SOCKET c = socket6(SOCK_STREAM);
        if (clientBoundElsewhere) ASSERT_EQ(OSSA_bind(c, sa(sin6(kOurs, 0)), SOCKADDR_IN6_LEN), 0);
        ASSERT_EQ(OSSA_connect(c, sa(sin6(second, 7500)), SOCKADDR_IN6_LEN), 0) << fdError();
        SOCKET s = OSSA_accept(l, nullptr, nullptr);
        ASSERT_NE(s, INVALID_SOCKET);
        open.push_back(s);
        EXPECT_EQ(IPv6DelAddress(static_cast<int>(testDev.index), second), 0);
        llEnter();
        for (auto* r = Rt6TableHead(); r; r = reinterpret_cast<RT6_ENTRY*>(list_get_next(&r->links)))
            EXPECT_FALSE(IPv6CompareAddress(r->IPAddr, second)) << std::hex << r->Flags;
        llExit();
        for (SOCKET o : std::vector<SOCKET>(open)) close(o);
        TaskSleep(1);
    }
}

// Connections to our own addresses open, carry data both ways and close, whichever end closes
// first (the later close follows the passive one).
TEST_F(Tcp6Test, ConnectionsToOurOwnAddressesOpenCarryDataAndCloseFromEitherEnd)
{
    for (const OwnAddress& a : kOwnAddresses) {
        for (bool clientFirst : {true, false}) {
            SCOPED_TRACE(std::string(a.what) + (clientFirst ? ", the client closes first" : ", the server closes first"));
            SOCKET l = listener(a.af, 7100);
            SOCKET c = INVALID_SOCKET, s = INVALID_SOCKET;
            ASSERT_NO_FATAL_FAILURE(connect_to_self(a, l, 7100, &c, &s));
            char buf[8] = {};
            ASSERT_EQ(OSSA_send(c, const_cast<char*>("ping"), 4, 0), 4);
            ASSERT_EQ(OSSA_recv(s, buf, sizeof buf, 0), 4);
            EXPECT_EQ(std::string(buf, 4), "ping");
            ASSERT_EQ(OSSA_send(s, const_cast<char*>("pong"), 4, 0), 4);
            ASSERT_EQ(OSSA_recv(c, buf, sizeof buf, 0), 4);
            EXPECT_EQ(std::string(buf, 4), "pong");
            SOCKET first = clientFirst ? c : s, second = clientFirst ? s : c;
            close(first);
            EXPECT_EQ(OSSA_recv(second, buf, sizeof buf, 0), 0);   // the end of the stream
            close(second);
            close(l);
            TaskSleep(70000);   // past TIME_WAIT: every block gone
            llEnter();
            EXPECT_EQ(pSock6List[SOCKPROT_TCP], nullptr);
            EXPECT_EQ(pSockList[SOCKPROT_TCP], nullptr);
            llExit();
        }
    }
    // IPv4's loop-back network is no peer for TCP.
    SOCKET c = OSSA_socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(c, INVALID_SOCKET);
    open.push_back(c);
    sockaddr_in lo = {};
    lo.sin_family = AF_INET;
    lo.sin_port = HNC16(7100);
    lo.sin_addr.s_addr = IPN_ADDR(127, 0, 0, 1);
    EXPECT_EQ(OSSA_connect(c, reinterpret_cast<sockaddr*>(&lo), sizeof lo), -1);
    EXPECT_EQ(fdError(), OSSA_EHOSTUNREACH);
}

// What one end of a connection sends without waiting, until neither its send buffer nor the
// other end's window takes more: the bytes taken, each the low byte of its place in the stream.
int32_t send_until_full(SOCKET s)
{
    int32_t total = 0;
    for (bool progress = true; progress;) {
        progress = false;
        char chunk[1024];
        for (int32_t n;;) {
            for (size_t i = 0; i < sizeof chunk; ++i) chunk[i] = static_cast<char>(total + static_cast<int32_t>(i));
            n = OSSA_send(s, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n <= 0) break;
            total += n;
            progress = true;
        }
        EXPECT_EQ(fdError(), OSSA_EWOULDBLOCK);
        TaskSleep(1000);   // what is in flight lands
    }
    return total;
}

// Reads the whole stream the other end sent (want bytes) in order, waiting as long as it takes
// in virtual time; the bytes read.
int32_t read_stream(SOCKET s, int32_t want)
{
    int32_t got = 0;
    for (uint32_t idle = 0; got < want && idle < 120;) {
        char buf[1024];
        const int n = OSSA_recv(s, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
            ++idle;
            TaskSleep(1000);
            continue;
        }
        idle = 0;
        for (int i = 0; i < n; ++i)
            if (buf[i] != static_cast<char>(got + i)) {
                ADD_FAILURE() << "byte " << got + i << " out of order";
                return got;
            }
        got += n;
    }
    return got;
}

// Two ends of one connection to our own address that read nothing: once both windows are shut,
// each end's acknowledgements after its window probe fall outside the other's window, and each
// answers the other within an allowance only, so the stack does not spin and the clock goes on.
// Once one end reads, the data moves both ways again.
TEST_F(Tcp6Test, TwoEndsThatReadNothingLetTheClockGoOnAndCarryOnOnceOneReads)
{
    for (const OwnAddress& a : {kOwnAddresses[0], kOwnAddresses[1]}) {
        SCOPED_TRACE(a.what);
        SOCKET l = listener(a.af, 7300);
        SOCKET c = INVALID_SOCKET, s = INVALID_SOCKET;
        ASSERT_NO_FATAL_FAILURE(connect_to_self(a, l, 7300, &c, &s));
        const int32_t fromClient = send_until_full(c), fromServer = send_until_full(s);
        ASSERT_GT(fromClient, 0);
        ASSERT_GT(fromServer, 0);
        const uint32_t start = llTimerGetTime(nullptr);
        TaskSleep(120000);   // both ends probe the shut windows, again and again
        EXPECT_GE(llTimerGetTime(nullptr), start + 120);
        EXPECT_EQ(read_stream(s, fromClient), fromClient);
        EXPECT_EQ(read_stream(c, fromServer), fromServer);
        for (SOCKET o : std::vector<SOCKET>(open)) close(o);
        TaskSleep(70000);   // past TIME_WAIT
    }
}

// A connection that ends from our side without the peer's consent ends with a reset, over
// either family: a drop (retransmission give-up, keep-alive death) sends RST|ACK; a close with
// linger time 0 sends FIN, then RST|ACK.
TEST_F(Tcp6Test, AConnectionEndedFromOurSideResetsThePeerOverBothFamilies)
{
    const struct {
        int af;
        bool linger0;
        std::vector<uint8_t> flags;
    } cases[] = {
        {AF_INET, false, {0x14}},
        {AF_INET6, false, {0x14}},
        {AF_INET, true, {0x11, 0x14}},
        {AF_INET6, true, {0x11, 0x14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.af == AF_INET ? "IPv4" : "IPv6") + (c.linger0 ? ", linger 0" : ", drop"));
        uint32_t iss = 0;
        SOCKET s = accepted(c.af, &iss);
        ASSERT_NE(s, INVALID_SOCKET);
        if (c.linger0) {
            struct {
                int32_t onoff, seconds;
            } linger{1, 0};
            ASSERT_EQ(OSSA_setsockopt(s, SOL_SOCKET, SO_LINGER, &linger, sizeof linger), 0);
            close(s);
        } else {
            TCPPROT* pt = control_block(c.af, s);
            llEnter();
            TcpDrop(pt, OSSA_ETIMEDOUT);
            llExit();
        }
        const auto out = segments(c.af);
        ASSERT_EQ(out.size(), c.flags.size());
        for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i][13], c.flags[i]) << i;
        EXPECT_EQ(OKU_getBe32(&out.back().at(8)), 1001u);   // the reset acknowledges what the peer sent
        EXPECT_EQ(OSSA_tcpdrops.NotUnicast, 0u);
        for (SOCKET o : std::vector<SOCKET>(open)) close(o);
        sent.clear();
    }
}

// The drops the timers and a listener's close make reset the peer over either family: the
// retransmissions give up, keep-alive probes go unanswered, a listener closes with a connection
// not yet accepted. The peer keeps answering address resolution, so the reset leaves at once.
TEST_F(Tcp6Test, ConnectionsTheTimersOrAListenersCloseDropResetThePeerOverBothFamilies)
{
    enum Drop { RetransmissionsGiveUp, KeepAliveGoesUnanswered, ListenerClosesBeforeAccept };
    const char* const names[] = {"retransmissions give up", "keep-alive unanswered", "listener closes before accept"};
    const uint32_t keepIdle = _ipcfg.TcpKeepIdle, keepMaxIdle = _ipcfg.TcpKeepMaxIdle;
    for (int af : {AF_INET, AF_INET6}) {
        for (Drop d : {RetransmissionsGiveUp, KeepAliveGoesUnanswered, ListenerClosesBeforeAccept}) {
            SCOPED_TRACE(std::string(af == AF_INET ? "IPv4, " : "IPv6, ") + names[d]);
            OSSA_tcpdrops = {};
            if (d == ListenerClosesBeforeAccept) {
                if (af == AF_INET) peer_answers_arp();
                SOCKET l = listener(af, 7000);
                receive_tcp(af, Seg{.seq = 1000});
                const auto synAck = segments(af);
                ASSERT_EQ(synAck.size(), 1u);
                receive_tcp(af, Seg{.seq = 1001, .ack = OKU_getBe32(&synAck[0].at(4)) + 1, .flags = 0x10});
                sent.clear();
                close(l);
            } else {
                uint32_t iss = 0;
                SOCKET s = accepted(af, &iss);
                ASSERT_NE(s, INVALID_SOCKET);
                if (d == RetransmissionsGiveUp) {
                    ASSERT_EQ(OSSA_send(s, const_cast<char*>("lost"), 4, 0), 4);
                } else {
                    int one = 1;
                    ASSERT_EQ(OSSA_setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &one, 4), 0);
                    _ipcfg.TcpKeepIdle = 20;
                    _ipcfg.TcpKeepMaxIdle = 40;
                    TCPPROT* pt = control_block(af, s);
                    llEnter();
                    pt->TicksKeep = 20;
                    llExit();
                }
                for (int minute = 0; minute < 20; ++minute) {
                    TaskSleep(20000);
                    if (af == AF_INET) peer_answers_arp();
                    llEnter();
                    LLI6Update(Rt6GetLLI(peerRoute), kPeerMac.data(), ND_NEIGHBOR_ADVERT, ND_NA_FLAG_SOLICITED);
                    llExit();
                }
                _ipcfg.TcpKeepIdle = keepIdle;
                _ipcfg.TcpKeepMaxIdle = keepMaxIdle;
            }
            const auto out = segments(af);
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(out.back()[13], 0x14);   // RST|ACK
            EXPECT_EQ(OSSA_tcpdrops.NotUnicast, 0u);
            for (SOCKET o : std::vector<SOCKET>(open)) close(o);
            sent.clear();
        }
    }
}

// Over both families, a listener whose backlog (2) holds half-open connections only: each new
// request takes the place of the oldest and is answered with its SYN-ACK.
TEST_F(Tcp6Test, ARequestToAListenerFullOfHalfOpenConnectionsIsAnsweredOverBothFamilies)
{
    for (int af : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(af == AF_INET ? "IPv4" : "IPv6");
        OSSA_tcpdrops = {};
        if (af == AF_INET) peer_answers_arp();
        SOCKET l = listener(af, 7000);
        for (uint16_t sport = 4000; sport < 4005; ++sport) {
            sent.clear();
            receive_tcp(af, Seg{.sport = sport});
            const auto out = segments(af);
            ASSERT_EQ(out.size(), 1u) << "the request from port " << sport;
            EXPECT_EQ(out[0][13], 0x12);   // SYN|ACK
        }
        EXPECT_EQ(OSSA_tcpdrops.HalfOpenReplaced, 3u);
        EXPECT_EQ(OSSA_tcpdrops.ListenFull, 0u);
        close(l);
        sent.clear();
    }
}

// Over both families, a listener at its backlog (2) under requests whose SYN-ACKs go
// unanswered, each new one arriving while the older ones' SYN-ACKs are due again: the oldest
// gives its place each time; the ones that gave way are sent nothing more (no retransmission, no
// reset), the last two are retransmitted to until their handshake time runs out (then reset),
// and the listener's queue is empty afterwards.
TEST_F(Tcp6Test, HalfOpenConnectionsThatGiveWayWhileTheirSynAckIsDueLeaveNothingBehind)
{
    for (int af : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(af == AF_INET ? "IPv4" : "IPv6");
        OSSA_tcpdrops = {};
        TCPSTATS& stats = af == AF_INET ? OSSA_tcps : OSSA_tcp6_stats;
        stats = {};
        const auto refresh = [&] {
            if (af == AF_INET) peer_answers_arp();
            llEnter();
            LLI6Update(Rt6GetLLI(peerRoute), kPeerMac.data(), ND_NEIGHBOR_ADVERT, ND_NA_FLAG_SOLICITED);
            llExit();
        };
        refresh();
        SOCKET l = listener(af, 7000);
        for (uint16_t sport = 4000; sport < 4006; ++sport) {
            receive_tcp(af, Seg{.sport = sport});
            TaskSleep(7000);   // past the first SYN-ACK's retransmission: the next one is pending
            refresh();
        }
        sent.clear();
        for (int i = 0; i < 9; ++i) {   // past the 75 s handshake time of the last two
            TaskSleep(10000);
            refresh();
        }
        uint32_t to4004 = 0, to4005 = 0;
        for (const Bytes& g : segments(af)) {
            const uint16_t dport = be16(g, 2);
            EXPECT_TRUE(dport == 4004 || dport == 4005) << "a segment to port " << dport;
            EXPECT_TRUE(g[13] == 0x12 || g[13] == 0x14);   // SYN|ACK, RST|ACK as the handshake times out
            to4004 += dport == 4004;
            to4005 += dport == 4005;
        }
        EXPECT_GT(to4004, 0u);
        EXPECT_GT(to4005, 0u);
        EXPECT_EQ(OSSA_tcpdrops.HalfOpenReplaced, 4u);
        EXPECT_EQ(OSSA_tcpdrops.ListenFull, 0u);
        EXPECT_EQ(stats.Accepts, 6u);
        EXPECT_EQ(stats.KeepDrops, 2u);
        llEnter();
        void* h = fdint_lookup(l);
        const uint32_t total = af == AF_INET6 ? static_cast<SOCK6*>(h)->ConnTotal : static_cast<SOCK*>(h)->ConnTotal;
        const bool empty = af == AF_INET6 ? !static_cast<SOCK6*>(h)->pPending && !static_cast<SOCK6*>(h)->pReady
                                          : !static_cast<SOCK*>(h)->pPending && !static_cast<SOCK*>(h)->pReady;
        llExit();
        EXPECT_EQ(total, 0u);
        EXPECT_TRUE(empty);
        close(l);
        sent.clear();
    }
}

// Over both families, a listener whose backlog (2) holds established connections not yet
// accepted: a new request is dropped unanswered and counted, and answered once an accept has
// made room.
TEST_F(Tcp6Test, AListenerFullOfEstablishedConnectionsDropsANewRequestUntilAnAccept)
{
    for (int af : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(af == AF_INET ? "IPv4" : "IPv6");
        OSSA_tcpdrops = {};
        if (af == AF_INET) peer_answers_arp();
        SOCKET l = listener(af, 7000);
        for (uint16_t sport = 4000; sport < 4002; ++sport) {
            sent.clear();
            receive_tcp(af, Seg{.sport = sport});
            const auto synAck = segments(af);
            ASSERT_EQ(synAck.size(), 1u);
            receive_tcp(af, Seg{.sport = sport, .seq = 1001, .ack = OKU_getBe32(&synAck[0].at(4)) + 1, .flags = 0x10});
        }
        sent.clear();
        receive_tcp(af, Seg{.sport = 4002});
        EXPECT_TRUE(segments(af).empty());
        EXPECT_EQ(OSSA_tcpdrops.ListenFull, 1u);
        EXPECT_EQ(OSSA_tcpdrops.HalfOpenReplaced, 0u);
        SOCKET c = OSSA_accept(l, nullptr, nullptr);
        ASSERT_NE(c, INVALID_SOCKET);
        open.push_back(c);
        receive_tcp(af, Seg{.sport = 4002});
        const auto out = segments(af);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0][13], 0x12);   // SYN|ACK
        for (SOCKET o : std::vector<SOCKET>(open)) close(o);
        sent.clear();
    }
}

TEST_F(Tcp6Test, MalformedSegmentsAreDroppedByName)
{
    listener(7000);
    Bytes bad = tcp6(Seg{});
    bad[17] ^= 1;
    const struct {
        const char* what;
        Bytes seg;
        IP6N dst;
        uint32_t* counter;
    } cases[] = {
        {"shorter than a header", Bytes(19, 0), kOurs, &OSSA_tcp6_stats.RcvShort},
        {"a bad checksum", bad, kOurs, &OSSA_tcp6_stats.RcvBadSum},
        {"a header length below 20", tcp6(Seg{.hdrWords = 4}), kOurs, &OSSA_tcp6_stats.RcvHdrSize},
        {"a header length past the segment", tcp6(Seg{.hdrWords = 15}), kOurs, &OSSA_tcp6_stats.RcvHdrSize},
        {"an option running past its area", tcp6(Seg{.options = {2, 8, 0, 0}}), kOurs, &OSSA_tcpdrops.BadOptions},
        {"an option of length 0", tcp6(Seg{.options = {8, 0, 0, 0}}), kOurs, &OSSA_tcpdrops.BadOptions},
        {"to a group", tcp6(Seg{}, kPeer, kGroup), kGroup, &OSSA_tcpdrops.NotUnicast},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t before = *c.counter;
        receive6(6, c.seg, kPeer, c.dst);
        EXPECT_EQ(*c.counter, before + 1);
        EXPECT_TRUE(segments().empty());   // nothing answers a dropped segment
    }
    EXPECT_EQ(OSSA_tcps.RcvTotal, 0u);   // the IPv4 counters stay still
}

TEST_F(Tcp6Test, ASegmentForNoConnectionDrawsAResetCountedForIpv6)
{
    const struct {
        uint8_t flags;
        uint32_t seq, ack;
        uint8_t resetFlags;
        uint32_t resetSeq, resetAck;
    } cases[] = {
        {0x02, 1000, 0, 0x14, 0, 1001},        // SYN: RST|ACK acknowledging it
        {0x10, 1000, 5555, 0x04, 5555, 0},     // ACK: RST at its acknowledgement
    };
    for (const auto& c : cases) {
        sent.clear();
        receive6(6, tcp6(Seg{.dport = 7999, .seq = c.seq, .ack = c.ack, .flags = c.flags}));
        auto out = segments();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0][13], c.resetFlags);
        EXPECT_EQ(OKU_getBe32(&out[0].at(4)), c.resetSeq);
        if (c.resetFlags & 0x10) EXPECT_EQ(OKU_getBe32(&out[0].at(8)), c.resetAck);
        EXPECT_EQ(l4sum(kOurs, kPeer, 6, out[0]), 0xFFFF);
    }
    EXPECT_EQ(OSSA_tcp6_stats.SndTotal, 2u);
    EXPECT_EQ(OSSA_tcps.SndTotal, 0u);
    // A reset is never answered.
    sent.clear();
    receive6(6, tcp6(Seg{.dport = 7999, .flags = 0x04}));
    EXPECT_TRUE(segments().empty());
}

TEST_F(Tcp6Test, APassiveOpenCarriesDataBothWaysAndCloses)
{
    SOCKET l = listener(7000);
    receive6(6, tcp6(Seg{.seq = 1000, .options = {2, 4, 0x04, 0xC4}}));   // MSS 1220
    auto out = segments();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][13], 0x12);   // SYN|ACK
    EXPECT_EQ(OKU_getBe32(&out[0].at(8)), 1001u);
    ASSERT_GE(out[0].size(), 24u);
    EXPECT_EQ(out[0][20], 2);
    EXPECT_EQ(be16(out[0], 22), 1220);   // the peer's MSS, below the route's 1500 less 60, is taken
    const uint32_t iss = OKU_getBe32(&out[0].at(4));
    sent.clear();
    receive6(6, tcp6(Seg{.seq = 1001, .ack = iss + 1, .flags = 0x10}));
    sockaddr_in6 from = {};
    int len = sizeof from;
    SOCKET c = OSSA_accept(l, reinterpret_cast<sockaddr*>(&from), &len);
    ASSERT_NE(c, INVALID_SOCKET);
    open.push_back(c);
    EXPECT_EQ(len, SOCKADDR_IN6_LEN);
    EXPECT_TRUE(IPv6CompareAddress(from.sin6_addr.s6_addr, kPeer));
    EXPECT_EQ(HNC16(from.sin6_port), 4444);
    int mss = 0, mlen = 4;
    ASSERT_EQ(OSSA_getsockopt(c, SOL_TCP, TCP_MAXSEG, &mss, &mlen), 0);
    EXPECT_EQ(mss, 1220);   // the peer's, below ours
    receive6(6, tcp6(Seg{.seq = 1001, .ack = iss + 1, .flags = 0x18, .data = bytes("ping6")}));
    char buf[16];
    ASSERT_EQ(OSSA_recv(c, buf, sizeof buf, MSG_DONTWAIT), 5);
    EXPECT_EQ(std::string(buf, 5), "ping6");
    sent.clear();
    ASSERT_EQ(OSSA_send(c, const_cast<char*>("pong6"), 5, 0), 5);
    out = segments();
    ASSERT_FALSE(out.empty());
    const Bytes& d = out.back();
    EXPECT_EQ(Bytes(d.begin() + 20, d.end()), bytes("pong6"));
    EXPECT_EQ(l4sum(kOurs, kPeer, 6, d), 0xFFFF);
    EXPECT_EQ(OSSA_tcp6_stats.SndPack, 1u);
    // Our close sends FIN; the peer's ACK of it moves the connection to FIN_WAIT_2 for 60 ticks.
    auto* pt = static_cast<TCPPROT*>(sock(c)->hTP);
    sent.clear();
    ASSERT_EQ(OSSA_shutdown(c, SHUT_WR), 0);
    out = segments();
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(out.back()[13] & 0x01);
    receive6(6, tcp6(Seg{.seq = 1006, .ack = iss + 1 + 5 + 1, .flags = 0x10}));
    llEnter();
    EXPECT_EQ(pt->t_state, TSTATE_FINWAIT2);
    EXPECT_EQ(pt->TicksWait2, 60u);
    llExit();
}

TEST_F(Tcp6Test, AcceptWithoutANameStillGivesTheLength)
{
    SOCKET l = listener(7000);
    receive6(6, tcp6(Seg{.seq = 1000}));
    const uint32_t iss = OKU_getBe32(&segments().at(0).at(4));
    receive6(6, tcp6(Seg{.seq = 1001, .ack = iss + 1, .flags = 0x10}));
    int len = 0;
    SOCKET c = OSSA_accept(l, nullptr, &len);
    ASSERT_NE(c, INVALID_SOCKET);
    open.push_back(c);
    EXPECT_EQ(len, SOCKADDR_IN6_LEN);
}

TEST_F(Tcp6Test, AcceptChecksItsNameAndLengthInEveryCombination)
{
    const struct {
        const char* what;
        bool name, length;
        int given;   // *plen before the call
        bool taken;
        int after;   // *plen after the call
    } cases[] = {
        {"a name without a length", true, false, 0, false, 0},
        {"a name with room for 27 bytes", true, true, 27, false, 27},
        {"a name with room for 28 bytes", true, true, 28, true, SOCKADDR_IN6_LEN},
        {"a name with room for 29 bytes", true, true, 29, true, SOCKADDR_IN6_LEN},
        {"a length without a name", false, true, 0, true, SOCKADDR_IN6_LEN},
        {"neither", false, false, 0, true, 0},
    };
    SOCKET l = listener(7000);
    uint16_t port = 5000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++port;
        sent.clear();
        receive6(6, tcp6(Seg{.sport = port, .seq = 1000}));
        const uint32_t iss = OKU_getBe32(&segments().at(0).at(4));
        receive6(6, tcp6(Seg{.sport = port, .seq = 1001, .ack = iss + 1, .flags = 0x10}));
        sockaddr_in6 from = {};
        int len = c.given;
        SOCKET s = OSSA_accept(l, c.name ? reinterpret_cast<sockaddr*>(&from) : nullptr, c.length ? &len : nullptr);
        EXPECT_EQ(s != INVALID_SOCKET, c.taken);
        EXPECT_EQ(len, c.after);
        if (!c.taken) {
            EXPECT_EQ(fdError(), OSSA_EINVAL);
            s = OSSA_accept(l, nullptr, nullptr);   // the connection is still queued
            ASSERT_NE(s, INVALID_SOCKET);
        } else if (c.name) {
            EXPECT_EQ(HNC16(from.sin6_port), port);
        }
        open.push_back(s);
    }
}

TEST_F(Tcp6Test, RetransmissionsKeepTheCachedRoute)
{
    SOCKET l = listener(7000);
    receive6(6, tcp6(Seg{.seq = 1000}));
    const uint32_t iss = OKU_getBe32(&segments().at(0).at(4));
    receive6(6, tcp6(Seg{.seq = 1001, .ack = iss + 1, .flags = 0x10}));
    SOCKET c = OSSA_accept(l, nullptr, nullptr);
    ASSERT_NE(c, INVALID_SOCKET);
    open.push_back(c);
    ASSERT_EQ(OSSA_send(c, const_cast<char*>("lost"), 4, 0), 4);
    auto* pt = static_cast<TCPPROT*>(sock(c)->hTP);
    void* const route = sock(c)->hRoute6;
    ASSERT_NE(route, nullptr);
    const uint32_t refs = static_cast<RT6_ENTRY*>(route)->RefCount;
    TaskSleep(8000);   // the peer never acknowledges: retransmission after retransmission
    llEnter();
    EXPECT_GE(pt->t_rtxindex, 4);
    EXPECT_EQ(sock(c)->hRoute6, route);
    EXPECT_EQ(static_cast<RT6_ENTRY*>(route)->RefCount, refs);   // held, never dropped and taken again
    llExit();
}

TEST_F(Tcp6Test, ConnectStartsWaitsAndReportsARefusal)
{
    SOCKET s = socket6(SOCK_STREAM);
    int off = 0;
    ASSERT_EQ(OSSA_setsockopt(s, SOL_SOCKET, SO_BLOCKING, &off, 4), 0);
    EXPECT_EQ(OSSA_connect(s, sa(sin6(kPeer, 80)), SOCKADDR_IN6_LEN), -1);
    EXPECT_EQ(fdError(), OSSA_EINPROGRESS);
    EXPECT_EQ(OSSA_connect(s, sa(sin6(kPeer, 80)), SOCKADDR_IN6_LEN), -1);
    EXPECT_EQ(fdError(), OSSA_EALREADY);
    auto out = segments();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][13], 0x02);
    EXPECT_EQ(be16(out[0], 22), 1440);
    const uint32_t iss = OKU_getBe32(&out[0].at(4));
    const uint16_t lport = be16(out[0], 0);
    receive6(6, tcp6(Seg{.sport = 80, .dport = lport, .seq = 5000, .ack = iss + 1, .flags = 0x12}));
    EXPECT_EQ(OSSA_connect(s, sa(sin6(kPeer, 80)), SOCKADDR_IN6_LEN), -1);
    EXPECT_EQ(fdError(), OSSA_EISCONN);
    EXPECT_EQ(OSSA_tcp6_stats.Connects, 1u);

    // A blocking connect answered by a reset fails with the refusal and is not connected.
    SOCKET t = socket6(SOCK_STREAM);
    struct Refuser {
        static void run(uintptr_t self, uintptr_t)
        {
            auto* test = reinterpret_cast<Tcp6Test*>(self);
            for (int i = 0; i < 50; ++i) {
                TaskSleep(10);
                auto segs = test->segments();
                if (segs.empty()) continue;
                const Bytes& syn = segs.back();
                test->receive6(6, tcp6(Seg{.sport = 81, .dport = be16(syn, 0), .seq = 0, .ack = OKU_getBe32(&syn.at(4)) + 1,
                                           .flags = 0x14}));
                return;
            }
        }
    };
    sent.clear();
    ASSERT_NE(TaskCreate(Refuser::run, "refuser", 6, 0x4000, reinterpret_cast<uintptr_t>(this), 0, 0), nullptr);
    EXPECT_EQ(OSSA_connect(t, sa(sin6(kPeer, 81)), SOCKADDR_IN6_LEN), -1);
    EXPECT_EQ(fdError(), OSSA_ECONNREFUSED);
    char b = 0;
    EXPECT_EQ(OSSA_send(t, &b, 1, 0), -1);
    EXPECT_EQ(fdError(), OSSA_ENOTCONN);
}

TEST_F(Tcp6Test, MssFollowsTheRouteAndTheAdvertisedLinkMtu)
{
    SOCKET s = socket6(SOCK_STREAM);
    auto* pt = static_cast<TCPPROT*>(sock(s)->hTP);
    llEnter();
    EXPECT_EQ(TCP6ValidateMetrics(pt, 0), 1440u);   // no peer, no route: 1500 less 60
    testDev.ptr_ipv6device->LinkMTU = 1280;
    sock(s)->FIP = kPeer;
    EXPECT_EQ(TCP6ValidateMetrics(pt, 0), 1220u);
    testDev.ptr_ipv6device->LinkMTU = 1500;
    llExit();
}

// Every segment sent over IPv6 verifies and carries the bytes written: the SYN|ACK with its
// options, sends of odd and even sizes, each acknowledged, so segments start at every parity
// and the buffer's ring wraps inside segments at odd and even bytes, then an urgent send and
// the FIN behind it.
TEST_F(Tcp6Test, EverySegmentSentVerifiesWhereverTheRingWrapsWithUrgentDataAndTheFin)
{
    SOCKET l = listener(7000);
    receive6(6, tcp6(Seg{.seq = 1000, .window = 65535, .options = {2, 4, 0x05, 0xB4}}));
    const auto synAck = segments();
    ASSERT_EQ(synAck.size(), 1u);
    EXPECT_EQ(synAck[0][12] >> 4, 6);   // the MSS option
    EXPECT_EQ(l4sum(kOurs, kPeer, 6, synAck[0]), 0xFFFF);
    const uint32_t iss = OKU_getBe32(&synAck[0].at(4));
    receive6(6, tcp6(Seg{.seq = 1001, .ack = iss + 1, .flags = 0x10, .window = 65535}));
    SOCKET c = OSSA_accept(l, nullptr, nullptr);
    ASSERT_NE(c, INVALID_SOCKET);
    open.push_back(c);
    sent.clear();
    TCPPROT* pt = control_block(AF_INET6, c);
    const int32_t ring = static_cast<SB*>(pt->hSBTx)->Max;
    Bytes out, got;
    uint8_t flagsSeen = 0;
    // What went out is checked and kept; the peer then acknowledges all of it.
    const auto exchange = [&] {
        for (int pass = 0; pass < 64; ++pass) {
            const auto segs = segments();
            sent.clear();
            for (const Bytes& s : segs) {
                EXPECT_EQ(l4sum(kOurs, kPeer, 6, s), 0xFFFF) << s.size();
                flagsSeen |= s[13];
                got.insert(got.end(), s.begin() + (s[12] >> 4) * 4u, s.end());
            }
            llEnter();
            const uint32_t una = pt->snd_una, max = pt->snd_max;
            llExit();
            if (una == max) return;
            receive6(6, tcp6(Seg{.seq = 1001, .ack = max, .flags = 0x10, .window = 65535}));
        }
        ADD_FAILURE() << "the send buffer never drained";
    };
    for (int32_t size : {1001, 333, 1440, 2881, 7, 1999, 4096, 1})
        for (int round = 0; round < 4 && static_cast<int32_t>(out.size()) < 4 * ring; ++round) {
            Bytes data(static_cast<size_t>(size));
            for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xFF - (out.size() + i) * 7);
            ASSERT_EQ(OSSA_send(c, reinterpret_cast<char*>(data.data()), size, 0), size);
            out.insert(out.end(), data.begin(), data.end());
            exchange();
        }
    EXPECT_GT(out.size(), 2u * static_cast<size_t>(ring));
    Bytes urgent(777);
    for (size_t i = 0; i < urgent.size(); ++i) urgent[i] = static_cast<uint8_t>(i * 5 + 1);
    ASSERT_EQ(OSSA_send(c, reinterpret_cast<char*>(urgent.data()), 777, MSG_OOB), 777);
    out.insert(out.end(), urgent.begin(), urgent.end());
    ASSERT_EQ(OSSA_shutdown(c, SHUT_WR), 0);
    exchange();
    EXPECT_EQ(got, out);
    EXPECT_EQ(flagsSeen & 0x21, 0x21);   // URG and FIN both went out
}

TEST_F(Tcp6Test, SelectiveAcknowledgementIsSwitchedOnOnceAndNotOff)
{
    const struct {
        std::vector<int32_t> values;
        std::vector<int> results;
        bool sackOn, allocated;
    } cases[] = {
        {{1}, {0}, true, true},
        {{1, 1}, {0, -1}, true, true},
        {{1, 0}, {0, -1}, true, true},
        {{0}, {0}, false, false},
    };
    for (const auto& c : cases) {
        SOCKET s = socket6(SOCK_STREAM);
        for (size_t i = 0; i < c.values.size(); ++i) {
            int32_t v = c.values[i];
            EXPECT_EQ(OSSA_setsockopt(s, SOL_TCP, TCP_SACKPERMITTED, &v, 4), c.results[i]);
            if (c.results[i]) EXPECT_EQ(fdError(), OSSA_EINVAL);
        }
        auto* pt = static_cast<TCPPROT*>(sock(s)->hTP);
        EXPECT_EQ((pt->t_flags & TF_SACKPERMIT) != 0, c.sackOn);
        EXPECT_EQ(pt->pSack != nullptr, c.allocated);
        close(s);
    }
}

}  // namespace
