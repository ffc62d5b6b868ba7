// IGMP on a running stack: reports and leaves on the wire (TTL 1, router alert, version), the
// interface's multicast filter, the group table's limits, the socket options, answers to queries
// of both versions, report suppression, the version-1 fallback, malformed messages counted, and
// datagrams to a joined group reaching the socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "oku/src/OkuEthFrame.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/igmp/igmp.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/test/IpFixture.h"

using namespace ossa_testing;

namespace {

constexpr uint32_t kGroup = IPN_ADDR(239, 1, 2, 3);
constexpr uint32_t kAllHosts = IPN_ADDR(224, 0, 0, 1);
constexpr uint32_t kAllRouters = IPN_ADDR(224, 0, 0, 2);
const Bytes kGroupMac = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03};
const Bytes kAllHostsMac = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
const Bytes kRouterAlert = {0x94, 0x04, 0x00, 0x00};

// The test device's multicast filter: the addresses it holds, in the order they came.
std::vector<Bytes> filter;
bool refuseFilter;

int filter_ioctl(NETIF_DEVICE*, uint32_t cmd, void* pBuf, uint32_t size)
{
    if (size != 6 || refuseFilter) return -1;
    const Bytes mac(static_cast<uint8_t*>(pBuf), static_cast<uint8_t*>(pBuf) + 6);
    if (cmd == DREB_ADD_MULTICAST_ADDRESS) {
        filter.push_back(mac);
        return 0;
    }
    auto it = std::find(filter.begin(), filter.end(), mac);
    if (cmd != DREB_DEL_MULTICAST_ADDRESS || it == filter.end()) return -1;
    filter.erase(it);
    return 0;
}

Bytes igmp_msg(uint8_t type, uint8_t maxTime, uint32_t group)
{
    Bytes m = {type, maxTime, 0, 0};
    const auto* g = reinterpret_cast<const uint8_t*>(&group);
    for (int i = 0; i < 4; ++i) m.push_back(g[i]);
    uint32_t sum = be16_sum(m);
    sum = (sum & 0xFFFF) + (sum >> 16);
    const uint16_t c = static_cast<uint16_t>(~sum);
    m[2] = static_cast<uint8_t>(c >> 8);
    m[3] = static_cast<uint8_t>(c);
    return m;
}

// One IGMP message this host sent, read from its frame.
struct Sent {
    Bytes dstMac;
    uint8_t verLen, ttl;
    Bytes options;
    uint32_t dst;
    uint8_t type;
    uint32_t group;
    bool checksumsOk;
};

uint16_t sum16(const Bytes& b, size_t at, size_t n)
{
    uint32_t sum = be16_sum(b.data() + at, n);
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

std::vector<Sent> igmp_sent()
{
    std::vector<Sent> out;
    for (const Bytes& f : sent) {
        if (be16(f, OKU_ETH_TYPE_OFFSET) != OKU_ETHERTYPE_IPV4 || f.at(14 + 9) != 2) continue;
        const size_t hl = (f[14] & 0x0F) * 4u, m = 14 + hl;
        out.push_back({Bytes(f.begin(), f.begin() + 6), f[14], f[14 + 8], Bytes(f.begin() + 34, f.begin() + m),
                       word(f, 14 + 16), f.at(m), word(f, m + 4),
                       sum16(f, 14, hl) == 0xFFFF && sum16(f, m, 8) == 0xFFFF});
    }
    return out;
}

std::vector<uint8_t> report_times(std::initializer_list<uint32_t> groups)
{
    std::vector<uint8_t> out;
    for (uint32_t g : groups)
        for (const IGMP_REC& r : igmp)
            if (r.RefCount && r.IpAddr == g) out.push_back(r.ReportTime);
    return out;
}

class IgmpTest : public IpStackTest {
protected:
    void SetUp() override
    {
        IpStackTest::SetUp();
        testDev.ioctl = filter_ioctl;
        filter.clear();
        refuseFilter = false;
        // The version survives stack restarts; each test starts from a version-2 host.
        igmp_version = 2;
        igmp_upgrade_timer = 0;
        _IGMPForceVersion1 = 0;
        ASSERT_EQ(fdOpenSession(TaskSelf()), 1);
        sent.clear();
    }
    void TearDown() override
    {
        for (SOCKET s : open) fdClose(s);
        open.clear();
        fdCloseSession(TaskSelf());
        IpStackTest::TearDown();
    }
    uint32_t join(uint32_t group, uint32_t ifIdx = 1)
    {
        llEnter();
        uint32_t rc = IGMPJoinHostGroup(group, ifIdx);
        llExit();
        return rc;
    }
    void leave(uint32_t group, uint32_t ifIdx = 1)
    {
        llEnter();
        IGMPLeaveHostGroup(group, ifIdx);
        llExit();
    }
    static Bytes igmp_frame(uint32_t dst, const Bytes& msg)
    {
        Ipv4Spec s;
        s.dst = dst;
        s.proto = 2;
        s.ttl = 1;
        s.options = kRouterAlert;
        return ether(kGroupMac, kPeerMac, OKU_ETHERTYPE_IPV4, ipv4(s, msg));
    }
    void receive_igmp(uint32_t dst, const Bytes& msg) { receive(igmp_frame(dst, msg)); }
    // The same with the kernel lock already held by the test, so no timer tick comes between
    // the table the test prepared, the message and what the test reads back.
    static void receive_igmp_locked(uint32_t dst, const Bytes& msg) { receive_locked(igmp_frame(dst, msg)); }
    SOCKET udp_socket(uint16_t port)
    {
        SOCKET s = OSSA_socket(AF_INET, SOCK_DGRAM, 0);
        EXPECT_NE(s, INVALID_SOCKET);
        open.push_back(s);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = HNC16(port);
        EXPECT_EQ(OSSA_bind(s, reinterpret_cast<sockaddr*>(&a), SOCKADDR_IN_LEN), 0);
        return s;
    }
    // The socket option's result: 0 or the error it left.
    int membership(SOCKET s, int option, uint32_t group, uint32_t ifAddr = 0)
    {
        ip_mreq m = {group, ifAddr};
        return OSSA_setsockopt(s, IPPROTO_IP, option, &m, sizeof m) == 0 ? 0 : fdError();
    }
    std::vector<SOCKET> open;
};

TEST_F(IgmpTest, JoinReportsAtOnceWithTtlOneAndRouterAlertAndAgainFiveSecondsLater)
{
    ASSERT_EQ(join(kGroup), 1u);
    auto out = igmp_sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].dstMac, kGroupMac);
    EXPECT_EQ(out[0].verLen, 0x46);
    EXPECT_EQ(out[0].ttl, 1);
    EXPECT_EQ(out[0].options, kRouterAlert);
    EXPECT_EQ(out[0].dst, kGroup);
    EXPECT_EQ(out[0].type, IGMP_V2_REPORT);
    EXPECT_EQ(out[0].group, kGroup);
    EXPECT_TRUE(out[0].checksumsOk);
    EXPECT_EQ(filter, (std::vector<Bytes>{kGroupMac, kAllHostsMac}));
    EXPECT_EQ(IGMPTestGroup(kGroup, 1), 1u);

    TaskSleep(4400);
    EXPECT_EQ(igmp_sent().size(), 1u);
    TaskSleep(700);
    out = igmp_sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].type, IGMP_V2_REPORT);
    EXPECT_EQ(out[1].dst, kGroup);
    TaskSleep(10000);   // nothing further unasked
    EXPECT_EQ(igmp_sent().size(), 2u);
    EXPECT_EQ(_IGMPOutResponse, 2u);
}

TEST_F(IgmpTest, SecondJoinOnlyCountsAndTheLastLeaveSendsTheLeave)
{
    ASSERT_EQ(join(kGroup), 1u);
    ASSERT_EQ(join(kGroup, 0), 1u);   // index 0 is interface 1
    EXPECT_EQ(igmp_sent().size(), 1u);
    leave(kGroup);
    EXPECT_EQ(igmp_sent().size(), 1u);
    EXPECT_EQ(IGMPTestGroup(kGroup, 1), 1u);
    leave(kGroup);
    auto out = igmp_sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].type, IGMP_LEAVE);
    EXPECT_EQ(out[1].dst, kAllRouters);
    EXPECT_EQ(out[1].group, kGroup);
    EXPECT_EQ(out[1].ttl, 1);
    EXPECT_EQ(out[1].options, kRouterAlert);
    EXPECT_EQ(IGMPTestGroup(kGroup, 1), 0u);
    EXPECT_TRUE(filter.empty());
    TaskSleep(6000);   // the pending repeat went with the group
    EXPECT_EQ(igmp_sent().size(), 2u);
}

TEST_F(IgmpTest, RefusedJoins)
{
    const struct {
        const char* what;
        uint32_t group, ifIdx;
    } cases[] = {
        {"all-hosts", kAllHosts, 1},
        {"not a group", kOurIp, 1},
        {"interface index 5", kGroup, 5},
        {"no such interface", kGroup, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(join(c.group, c.ifIdx), 0u);
    }
    SCOPED_TRACE("the filter refuses");
    refuseFilter = true;
    EXPECT_EQ(join(kGroup), 0u);
    EXPECT_EQ(IGMPTestGroup(kGroup, 1), 0u);
    EXPECT_TRUE(igmp_sent().empty());
}

TEST_F(IgmpTest, FilterByLinkType)
{
    const struct {
        const char* what;
        uint32_t type;
        bool ioctl;
        uint32_t joined;
    } cases[] = {
        {"Ethernet with a filter", NETIF_TYPE_ETHERNET, true, 1},
        {"Ethernet without a filter operation", NETIF_TYPE_ETHERNET, false, 0},
        {"a link without ARP needs no filter", NETIF_TYPE_NOARP, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testDev.type = c.type;
        testDev.ioctl = c.ioctl ? filter_ioctl : nullptr;
        EXPECT_EQ(join(kGroup), c.joined);
        leave(kGroup);
        EXPECT_TRUE(filter.empty());
    }
    testDev.type = NETIF_TYPE_ETHERNET;
}

TEST_F(IgmpTest, AllHostsRefusedByTheFilterTakesTheGroupAddressBackOut)
{
    testDev.ioctl = [](NETIF_DEVICE* d, uint32_t cmd, void* b, uint32_t n) {
        if (cmd == DREB_ADD_MULTICAST_ADDRESS && Bytes(static_cast<uint8_t*>(b), static_cast<uint8_t*>(b) + 6) == kAllHostsMac)
            return -1;
        return filter_ioctl(d, cmd, b, n);
    };
    EXPECT_EQ(join(kGroup), 0u);
    EXPECT_TRUE(filter.empty());
    EXPECT_EQ(IGMPTestGroup(kGroup, 1), 0u);
}

TEST_F(IgmpTest, ThirtyThirdGroupIsRefused)
{
    SOCKET s = udp_socket(5000);
    for (uint32_t i = 0; i < IGMP_RECORDS; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(membership(s, IP_ADD_MEMBERSHIP, IPN_ADDR(239, 0, 0, static_cast<uint8_t>(i + 1))), 0);
    }
    EXPECT_EQ(membership(s, IP_ADD_MEMBERSHIP, IPN_ADDR(239, 0, 1, 1)), OSSA_ENOBUFS);
    EXPECT_EQ(join(IPN_ADDR(239, 0, 1, 1)), 0u);
    // A group already joined still takes another reference.
    EXPECT_EQ(join(IPN_ADDR(239, 0, 0, 1)), 1u);
    // One leave makes room again.
    EXPECT_EQ(membership(s, IP_DROP_MEMBERSHIP, IPN_ADDR(239, 0, 0, 2)), 0);
    EXPECT_EQ(membership(s, IP_ADD_MEMBERSHIP, IPN_ADDR(239, 0, 1, 1)), 0);
}

TEST_F(IgmpTest, ReferenceCountDoesNotWrap)
{
    ASSERT_EQ(join(kGroup), 1u);
    for (uint32_t i = 1; i < 0xFFFF; ++i) ASSERT_EQ(join(kGroup), 1u);
    EXPECT_EQ(join(kGroup), 0u);   // one more would free a group in use
    leave(kGroup);
    EXPECT_EQ(IGMPTestGroup(kGroup, 1), 1u);
}

TEST_F(IgmpTest, GroupsSharingALinkAddressKeepItUntilTheLastLeaves)
{
    const uint32_t a = IPN_ADDR(224, 1, 2, 3), b = IPN_ADDR(224, 129, 2, 3);
    const Bytes mac = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03};
    ASSERT_EQ(join(a), 1u);
    ASSERT_EQ(join(b), 1u);
    EXPECT_EQ(filter, (std::vector<Bytes>{mac, kAllHostsMac}));
    leave(a);
    EXPECT_EQ(filter, (std::vector<Bytes>{mac, kAllHostsMac}));
    leave(b);
    EXPECT_TRUE(filter.empty());

    SCOPED_TRACE("a group on all-hosts' own address");
    const uint32_t c = IPN_ADDR(224, 128, 0, 1);
    ASSERT_EQ(join(c), 1u);
    EXPECT_EQ(filter, (std::vector<Bytes>{kAllHostsMac}));
    ASSERT_EQ(join(kGroup), 1u);
    leave(c);
    EXPECT_EQ(filter, (std::vector<Bytes>{kAllHostsMac, kGroupMac}));
    leave(kGroup);
    EXPECT_TRUE(filter.empty());
}

TEST_F(IgmpTest, SocketOptionsJoinAndLeave)
{
    SOCKET s = udp_socket(5000);
    EXPECT_EQ(membership(s, IP_ADD_MEMBERSHIP, kGroup), 0);
    EXPECT_EQ(membership(s, IP_ADD_MEMBERSHIP, kGroup), 0);   // already a member: no second reference
    ASSERT_EQ(report_times({kGroup}).size(), 1u);
    EXPECT_EQ(igmp_sent().size(), 1u);

    const struct {
        const char* what;
        int option;
        uint32_t group, ifAddr;
        int error;
    } refused[] = {
        {"join on an address not ours", IP_ADD_MEMBERSHIP, IPN_ADDR(239, 9, 9, 9), kPeerIp, OSSA_EINVAL},
        {"join of a unicast address", IP_ADD_MEMBERSHIP, kPeerIp, 0, OSSA_EINVAL},
        {"leave on an address not ours", IP_DROP_MEMBERSHIP, kGroup, kPeerIp, OSSA_EINVAL},
        {"leave of a group not joined", IP_DROP_MEMBERSHIP, IPN_ADDR(239, 9, 9, 9), 0, OSSA_EADDRNOTAVAIL},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(membership(s, c.option, c.group, c.ifAddr), c.error);
    }
    // Joined with interface address 0, left with our address: the same membership.
    EXPECT_EQ(membership(s, IP_DROP_MEMBERSHIP, kGroup, kOurIp), 0);
    EXPECT_EQ(IGMPTestGroup(kGroup, 1), 0u);
    EXPECT_EQ(membership(s, IP_DROP_MEMBERSHIP, kGroup), OSSA_EADDRNOTAVAIL);
    auto out = igmp_sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].type, IGMP_LEAVE);
}

int lowResourceBroadcasts;
void counting_igmp_handler(uint32_t msg)
{
    lowResourceBroadcasts += msg == MSG_EXEC_LOW_RESOURCES;
    IGMPMsg(msg);
}

TEST_F(IgmpTest, JoinWithoutMemoryIsRefusedAndSignalled)
{
    SOCKET s = udp_socket(5000);
    std::vector<void*> held;
    TASK& row = *std::find_if(std::begin(tasks), std::end(tasks), [](const TASK& t) { return t.pHandler == IGMPMsg; });
    lowResourceBroadcasts = 0;
    llEnter();
    row.pHandler = counting_igmp_handler;
    auto* ps = reinterpret_cast<SOCK*>(fdint_lookup(s));
    ASSERT_NE(ps, nullptr);
    while (void* b = mmAlloc(sizeof(MCAST_SOCK_REC))) held.push_back(b);
    ip_mreq m = {kGroup, 0};
    EXPECT_EQ(IGMPJoin(ps, &m), OSSA_ENOMEM);
    for (void* b : held) mmFree(b);
    EXPECT_EQ(ps->pMcastList, nullptr);
    EXPECT_EQ(IGMPTestGroup(kGroup, 1), 0u);
    llExit();   // the low-resource broadcast goes out as the lock is left
    llEnter();
    row.pHandler = IGMPMsg;
    llExit();
    EXPECT_EQ(lowResourceBroadcasts, 1);
    EXPECT_EQ(membership(s, IP_ADD_MEMBERSHIP, kGroup), 0);
}

TEST_F(IgmpTest, ClosingASocketLeavesItsGroupsEvenAfterItsAddressWent)
{
    SOCKET a = udp_socket(5000), b = udp_socket(5001);
    ASSERT_EQ(membership(a, IP_ADD_MEMBERSHIP, kGroup, kOurIp), 0);
    ASSERT_EQ(membership(b, IP_ADD_MEMBERSHIP, kGroup), 0);
    ASSERT_EQ(membership(b, IP_ADD_MEMBERSHIP, IPN_ADDR(239, 4, 5, 6)), 0);
    fdClose(b);
    open.pop_back();
    EXPECT_EQ(IGMPTestGroup(kGroup, 1), 1u);   // a still holds it
    EXPECT_EQ(IGMPTestGroup(IPN_ADDR(239, 4, 5, 6), 1), 0u);

    llEnter();
    BindFree(binding);
    llExit();
    binding = nullptr;
    EXPECT_EQ(membership(a, IP_DROP_MEMBERSHIP, kGroup, kOurIp), OSSA_EINVAL);
    fdClose(a);
    open.clear();
    EXPECT_EQ(IGMPTestGroup(kGroup, 1), 0u);
    EXPECT_TRUE(filter.empty());
}

TEST_F(IgmpTest, QueriesScheduleReportsInTableOrder)
{
    const uint32_t g1 = IPN_ADDR(239, 0, 0, 1), g2 = IPN_ADDR(239, 0, 0, 2), g3 = IPN_ADDR(239, 0, 0, 3);
    const struct {
        const char* what;
        uint32_t dst;
        uint8_t maxTime;
        uint32_t group;
        std::vector<uint8_t> before, after;   // ReportTime of g1, g2, g3
        uint32_t query, groupQuery, discard;
    } cases[] = {
        {"general, 10 s", kAllHosts, 100, 0, {0, 0, 0}, {3, 2, 1}, 1, 0, 0},
        {"general, 0.4 s", kAllHosts, 4, 0, {0, 0, 0}, {1, 1, 1}, 1, 0, 0},
        {"general, 1 s: wraps after 2", kAllHosts, 10, 0, {0, 0, 0}, {1, 2, 1}, 1, 0, 0},
        {"general, a sooner report kept", kAllHosts, 100, 0, {3, 0, 1}, {2, 1, 1}, 1, 0, 0},
        {"general, to another address", g1, 100, 0, {0, 0, 0}, {0, 0, 0}, 0, 0, 1},
        {"group g2", g2, 100, g2, {0, 0, 0}, {0, 1, 0}, 0, 1, 0},
        {"group g2 to all-hosts", kAllHosts, 100, g2, {0, 5, 0}, {0, 1, 0}, 0, 1, 0},
        {"group not joined", kAllHosts, 100, IPN_ADDR(239, 0, 0, 9), {0, 0, 0}, {0, 0, 0}, 0, 1, 0},
    };
    ASSERT_EQ(join(g1), 1u);   // the table fills from its end: g3 comes first in table order
    ASSERT_EQ(join(g2), 1u);
    ASSERT_EQ(join(g3), 1u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        llEnter();
        const uint32_t groups[] = {g1, g2, g3};
        for (size_t i = 0; i < 3; ++i)
            for (IGMP_REC& r : igmp)
                if (r.RefCount && r.IpAddr == groups[i]) r.ReportTime = c.before[i];
        _IGMPInQuery = _IGMPInQueryGroup = _IGMPInDiscard = 0;
        receive_igmp_locked(c.dst, igmp_msg(IGMP_QUERY, c.maxTime, c.group));
        EXPECT_EQ(report_times({g1, g2, g3}), c.after);
        EXPECT_EQ(_IGMPInQuery, c.query);
        EXPECT_EQ(_IGMPInQueryGroup, c.groupQuery);
        EXPECT_EQ(_IGMPInDiscard, c.discard);
        llExit();
    }
}

TEST_F(IgmpTest, GeneralQueryReportsFollowHalfASecondApart)
{
    const uint32_t g1 = IPN_ADDR(239, 0, 0, 1), g2 = IPN_ADDR(239, 0, 0, 2);
    ASSERT_EQ(join(g1), 1u);
    ASSERT_EQ(join(g2), 1u);
    TaskSleep(6000);   // both unsolicited repeats are out
    sent.clear();
    receive_igmp(kAllHosts, igmp_msg(IGMP_QUERY, 100, 0));
    for (int i = 0; i < 6 && igmp_sent().empty(); ++i) TaskSleep(100);
    auto out = igmp_sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].group, g2);   // first in table order
    TaskSleep(300);
    EXPECT_EQ(igmp_sent().size(), 1u);
    TaskSleep(300);
    out = igmp_sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].group, g1);
    EXPECT_EQ(out[1].type, IGMP_V2_REPORT);
}

TEST_F(IgmpTest, GroupQueryOnAnotherInterfaceChangesNothing)
{
    ASSERT_EQ(join(kGroup), 1u);
    llEnter();
    // The same group as joined on interface 2 only: the query arrives on interface 1.
    IGMP_REC& r = *std::find_if(std::begin(igmp), std::end(igmp), [](const IGMP_REC& e) { return e.RefCount != 0; });
    r.IfIdx = 2;
    r.ReportTime = 0;
    // The all-hosts query for the group reaches interface 1 (all-hosts is always taken).
    receive_igmp_locked(kAllHosts, igmp_msg(IGMP_QUERY, 100, kGroup));
    EXPECT_EQ(r.ReportTime, 0);
    EXPECT_EQ(_IGMPInQueryGroup, 1u);
    r.IfIdx = 1;   // back, so the stack's shut-down finds what it made
    llExit();
}

TEST_F(IgmpTest, VersionOneQuerySwitchesToVersionOneForTwoHundredSeconds)
{
    ASSERT_EQ(join(kGroup), 1u);
    llEnter();
    receive_igmp_locked(kAllHosts, igmp_msg(IGMP_QUERY, 0, 0));
    EXPECT_EQ(igmp_version, 1u);
    EXPECT_EQ(igmp_upgrade_timer, IGMP_V1_FALLBACK_TICKS);
    EXPECT_EQ(report_times({kGroup}), (std::vector<uint8_t>{1}));
    llExit();
    sent.clear();
    TaskSleep(1000);
    auto out = igmp_sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, IGMP_V1_REPORT);

    TaskSleep(49000);   // a second version-1 query 50 s later restarts the 200 s
    llEnter();
    receive_igmp_locked(kAllHosts, igmp_msg(IGMP_QUERY, 0, 0));
    EXPECT_EQ(igmp_upgrade_timer, IGMP_V1_FALLBACK_TICKS);
    llExit();
    sent.clear();
    leave(kGroup);   // no leave at version 1
    EXPECT_TRUE(igmp_sent().empty());
    ASSERT_EQ(join(kGroup), 1u);
    ASSERT_EQ(igmp_sent().size(), 1u);
    EXPECT_EQ(igmp_sent()[0].type, IGMP_V1_REPORT);

    TaskSleep(199000);
    EXPECT_EQ(igmp_version, 1u);
    TaskSleep(1600);
    EXPECT_EQ(igmp_version, 2u);
    sent.clear();
    leave(kGroup);
    ASSERT_EQ(igmp_sent().size(), 1u);
    EXPECT_EQ(igmp_sent()[0].type, IGMP_LEAVE);
}

TEST_F(IgmpTest, ForcedVersionOneReportsVersionOneAndNeverLeaves)
{
    _IGMPForceVersion1 = 1;
    ASSERT_EQ(join(kGroup), 1u);
    receive_igmp(kAllHosts, igmp_msg(IGMP_QUERY, 0, 0));
    EXPECT_EQ(igmp_version, 2u);   // a forced host's version is not the querier's to change
    EXPECT_EQ(igmp_upgrade_timer, 0u);
    leave(kGroup);
    auto out = igmp_sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, IGMP_V1_REPORT);
}

TEST_F(IgmpTest, AnotherHostsReportCancelsOursOnThatInterfaceOnly)
{
    ASSERT_EQ(join(kGroup), 1u);
    IGMP_REC& ours = *std::find_if(std::begin(igmp), std::end(igmp), [](const IGMP_REC& e) { return e.RefCount != 0; });
    // The same group joined on interface 2 too, in a free record.
    IGMP_REC& other = igmp[0];
    ASSERT_EQ(other.RefCount, 0);
    const struct {
        const char* what;
        uint32_t dst;
        uint8_t type;
        uint8_t oursAfter;
        uint32_t response, discard;
    } cases[] = {
        {"version-2 report", kGroup, IGMP_V2_REPORT, 0, 1, 0},
        {"version-1 report", kGroup, IGMP_V1_REPORT, 0, 1, 0},
        {"report sent elsewhere", kAllHosts, IGMP_V2_REPORT, 7, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        llEnter();
        ours.ReportTime = 7;
        other = {kGroup, 1, 2, 7};
        _IGMPInResponse = _IGMPInDiscard = 0;
        receive_igmp_locked(c.dst, igmp_msg(c.type, 0, kGroup));
        EXPECT_EQ(ours.ReportTime, c.oursAfter);
        EXPECT_EQ(other.ReportTime, 7);
        EXPECT_EQ(_IGMPInResponse, c.response);
        EXPECT_EQ(_IGMPInDiscard, c.discard);
        other = {};
        llExit();
    }
    // Cancelled: the repeat 5 s after the join does not go.
    receive_igmp(kGroup, igmp_msg(IGMP_V2_REPORT, 0, kGroup));
    sent.clear();
    TaskSleep(6000);
    EXPECT_TRUE(igmp_sent().empty());
}

TEST_F(IgmpTest, MalformedMessagesAreDroppedAndCounted)
{
    // 224.0.9.255's report sums to 0xFFFF: its checksum is 0, which may be sent as 0xFFFF.
    const uint32_t zeroSum = IPN_ADDR(224, 0, 9, 255);
    ASSERT_EQ(join(zeroSum), 1u);
    Bytes badSum = igmp_msg(IGMP_QUERY, 100, 0);
    badSum[2] ^= 0x01;
    Bytes v3Query = igmp_msg(IGMP_QUERY, 100, 0);
    v3Query.resize(12);
    Bytes allOnes = igmp_msg(IGMP_V2_REPORT, 0, zeroSum);
    ASSERT_EQ(be16(allOnes, 2), 0);
    allOnes[2] = allOnes[3] = 0xFF;
    const struct {
        const char* what;
        uint32_t dst;
        Bytes msg;
        uint32_t discard, response;
    } cases[] = {
        {"4 bytes", kAllHosts, Bytes{IGMP_QUERY, 100, 0xEE, 0x9B}, 1, 0},
        {"12 bytes (version-3 query)", kAllHosts, v3Query, 1, 0},
        {"bad checksum", kAllHosts, badSum, 1, 0},
        {"a leave", kAllHosts, igmp_msg(IGMP_LEAVE, 0, kGroup), 1, 0},
        {"unknown type", kAllHosts, igmp_msg(0x22, 0, 0), 1, 0},
        {"checksum 0 sent as 0xFFFF", zeroSum, allOnes, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        _IGMPInDiscard = _IGMPInResponse = 0;
        receive_igmp(c.dst, c.msg);
        EXPECT_EQ(_IGMPInDiscard, c.discard);
        EXPECT_EQ(_IGMPInResponse, c.response);
    }

    SCOPED_TRACE("no receiving interface (looped back)");
    _IGMPInDiscard = 0;
    Ipv4Spec s;
    s.src = kOurIp;
    s.dst = kAllHosts;
    s.proto = 2;
    const Bytes d = ipv4(s, igmp_msg(IGMP_QUERY, 100, 0));
    PBM_Handle p = PBM_alloc(static_cast<uint32_t>(d.size()) + 64);
    ASSERT_NE(p, nullptr);
    p->DataOffset = 32;
    std::memcpy(p->pDataBuffer + p->DataOffset, d.data(), d.size());
    p->ValidLen = static_cast<uint32_t>(d.size());
    llEnter();
    IPRxPacket(p);
    llExit();
    EXPECT_EQ(_IGMPInDiscard, 1u);
    EXPECT_EQ(_IGMPInQuery, 0u);
}

TEST_F(IgmpTest, DatagramToAJoinedGroupReachesTheSocket)
{
    SOCKET s = udp_socket(5000);
    auto send_udp = [&](const std::string& text) {
        Ipv4Spec sp;
        sp.dst = kGroup;
        sp.proto = 17;
        Bytes u = {0x11, 0x5C, 0x13, 0x88, 0, static_cast<uint8_t>(8 + text.size()), 0, 0};   // no checksum
        for (char ch : text) u.push_back(static_cast<uint8_t>(ch));
        receive(ether(kGroupMac, kPeerMac, OKU_ETHERTYPE_IPV4, ipv4(sp, u)));
    };
    char buf[16];
    OSSA_ips = {};
    send_udp("early");
    EXPECT_EQ(OSSA_recv(s, buf, sizeof buf, MSG_DONTWAIT), -1);
    EXPECT_EQ(OSSA_ips.CantforwardBA, 1u);

    ASSERT_EQ(membership(s, IP_ADD_MEMBERSHIP, kGroup), 0);
    send_udp("hello");
    ASSERT_EQ(OSSA_recv(s, buf, sizeof buf, MSG_DONTWAIT), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");

    ASSERT_EQ(membership(s, IP_DROP_MEMBERSHIP, kGroup), 0);
    send_udp("late");
    EXPECT_EQ(OSSA_recv(s, buf, sizeof buf, MSG_DONTWAIT), -1);
    EXPECT_EQ(OSSA_ips.CantforwardBA, 2u);
}

}  // namespace
