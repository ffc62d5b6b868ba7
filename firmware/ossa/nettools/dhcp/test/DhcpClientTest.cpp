// The DHCP client's lease states on a running stack, against a server the test plays on the
// recording device: the client started as the configuration's service, its lease installed,
// renewed by unicast at the renewal time, rebound by broadcast, removed at its end or on a
// NAK, a lease too short to renew at round-trip pace, and the close of a running client.
#include <algorithm>
#include <string>
#include <vector>

#include "ossa/hal/lltimer.h"
#include "ossa/netctrl/netsrv.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/dhcp/dhcp.h"
#include "ossa/nettools/dhcp/test/DhcpReply.h"
#include "ossa/nettools/ipaddr/ipaddr.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/route/route.h"
#include "ossa/test/IpFixture.h"

namespace ossa_testing {
namespace {

constexpr uint32_t kServer = kPeerIp;
constexpr uint32_t kLeased = kOurIp;
constexpr uint32_t kGiveUpSeconds = 60;

std::vector<uint32_t> statusReports;
void service_status(uint32_t, uint32_t, uint32_t code, void*) { statusReports.push_back(code); }

struct DhcpService {
    CISARGS args;
    NTPARAM_DHCP params;
};

// What the client sent: its DHCP message and where it went.
struct Sent {
    Bytes msg;
    uint32_t dstIp = 0;
    uint32_t at = 0;   // uptime seconds when the test saw it
    std::map<int, Bytes> options() const { return options_of(msg); }
    Bytes xid() const { return Bytes(msg.begin() + 4, msg.begin() + 8); }
    uint8_t type() const
    {
        const auto o = options();
        return o.count(53) && o.at(53).size() == 1 ? o.at(53)[0] : 0;
    }
};

bool has_default_route()
{
    bool found = false;
    llEnter();
    for (auto* r = static_cast<RT*>(RtWalkBegin()); r; r = static_cast<RT*>(RtWalkNext(r)))
        if (r->IPMask == 0 && r->IPGate == kGatewayIp) found = true;
    RtWalkEnd(nullptr);
    llExit();
    return found;
}

class DhcpClientTest : public IpStackTest {
public:
    void configure(void* hCfg) override
    {
        statusReports.clear();
        DHCPRegisterService();
        const std::string name = "zelsoc";
        ASSERT_GE(CfgAddEntry(hCfg, CFG_TAG_SYSTEMINFO, 12, 0, static_cast<int32_t>(name.size()), name.data(), nullptr), 0);
        add_service(hCfg);
    }
    // The client's service entry, in hService.
    void add_service(void* hCfg)
    {
        DhcpService s{};
        s.args.Mode = SRVMODE_IFIDX;
        s.args.IfIdx = 1;
        s.args.pCbSrv = service_status;
        s.params.pOptions = requested;
        s.params.len = 1;
        ASSERT_GE(CfgAddEntry(hCfg, CFG_TAG_SERVICE, CFGITEM_SERVICE_DHCPCLIENT, 0, sizeof s, &s, &hService), 0);
    }
    // Removes the service entry: the client is stopped and freed, its address and gateway
    // gone, and nothing more comes from it.
    void remove_service()
    {
        const uint32_t freesBefore = _mmStats.mmBulkFrees;
        ASSERT_EQ(CfgRemoveEntry(nullptr, hService), 0);
        hService = nullptr;
        EXPECT_FALSE(installed());
        EXPECT_FALSE(has_default_route());
        EXPECT_EQ(_mmStats.mmBulkFrees, freesBefore + 1);
        const size_t after = sent.size();
        TaskSleep(10000);
        EXPECT_EQ(sent.size(), after);
        seen = sent.size();
    }
    void SetUp() override
    {
        IpStackTest::SetUp();
        // The interface starts without an address; the client leases the fixture's.
        llEnter();
        BindFree(binding);
        binding = nullptr;
        llExit();
    }
    void TearDown() override
    {
        if (hService) CfgEntryDeRef(hService);
        IpStackTest::TearDown();
    }

    // The next DHCP message the client sends, answering the stack's ARP questions for the
    // server on the way; fails when none comes within the client's give-up time.
    Sent next()
    {
        const uint32_t until = llTimerGetTime(nullptr) + kGiveUpSeconds;
        while (llTimerGetTime(nullptr) < until) {
            for (; seen < sent.size(); ++seen) {
                const Bytes& f = sent[seen];
                if (be16(f, 12) == OKU_ETHERTYPE_ARP && word(f, 38) == kServer) {
                    peer_answers_arp(kServer);
                    continue;
                }
                if (be16(f, 12) != OKU_ETHERTYPE_IPV4 || f.at(23) != 17) continue;
                const size_t udpAt = 14 + (f.at(14) & 0xF) * 4u;
                if (be16(f, udpAt + 2) != 67) continue;
                Sent s{Bytes(f.begin() + static_cast<long>(udpAt) + 8, f.end()), word(f, 30), llTimerGetTime(nullptr)};
                ++seen;
                return s;
            }
            TaskSleep(20);
        }
        ADD_FAILURE() << "the client sent nothing; reports " << testing::PrintToString(statusReports) << ", "
                      << sent.size() << " frames";
        return {};
    }
    // The next message of type `type`, passing over others.
    Sent next_of(uint8_t type)
    {
        for (;;) {
            Sent s = next();
            if (s.msg.empty() || s.type() == type) return s;
        }
    }
    void answer(const Reply& r, uint32_t dst)
    {
        const Bytes b = r.bytes();
        Ipv4Spec ip;
        ip.src = kServer;
        ip.dst = dst;
        ip.proto = 17;
        receive(ether(dst == IPN_BROADCAST ? kBroadcastMac : kOurMac, kPeerMac, OKU_ETHERTYPE_IPV4,
                      ipv4(ip, udp(67, 68, std::string(b.begin(), b.end()), kServer, dst))));
    }
    Reply reply(uint8_t type, const Sent& to, uint32_t leaseSeconds)
    {
        Reply r(type, to.xid(), kOurMac, type == DHCPNAK ? 0 : kLeased, kServer);
        r.lease = type == DHCPNAK ? 0 : leaseSeconds;
        r.extra = {1, 4, 255, 255, 255, 0, 3, 4};
        const uint8_t* g = reinterpret_cast<const uint8_t*>(&kGatewayIp);
        r.extra.insert(r.extra.end(), g, g + 4);
        if (type != DHCPNAK) r.extra.insert(r.extra.end(), serverOptions.begin(), serverOptions.end());
        return r;
    }
    // DISCOVER, OFFER, REQUEST, ACK: the lease is installed; the REQUEST that got it.
    Sent lease(uint32_t seconds)
    {
        Sent discover = next_of(DHCPDISCOVER);
        answer(reply(DHCPOFFER, discover, seconds), kLeased);
        Sent request = next_of(DHCPREQUEST);
        EXPECT_EQ(request.xid(), discover.xid());
        EXPECT_EQ(request.options()[50], Bytes(reinterpret_cast<const uint8_t*>(&kLeased), reinterpret_cast<const uint8_t*>(&kLeased) + 4));
        answer(reply(DHCPACK, request, seconds), kLeased);
        TaskSleep(100);
        return request;
    }
    bool installed()
    {
        uint32_t ip = 0;
        return NtIfIdx2Ip(1, &ip) == 1 && ip == kLeased;
    }
    bool reported(uint32_t code) { return std::count(statusReports.begin(), statusReports.end(), code) > 0; }

    uint8_t requested[1] = {1};
    void* hService = nullptr;
    size_t seen = 0;
    Bytes serverOptions;   // further options of every OFFER and ACK the test's server sends
};

// Renewal, rebinding and lease end, as seconds after the lease's start, for the times a server
// may send (0: not sent); a renewal or rebinding time past the lease is held within it, and
// only an endless lease is kept without renewal.
TEST(DhcpLeaseTimesTest, RenewalAndRebindingLieWithinTheLease)
{
    constexpr uint32_t kAll = 0xFFFFFFFF, kStart = 1000;
    struct Case {
        uint32_t lease, t1, t2;
        bool endless;
        uint32_t T1, T2, T3;
    } cases[] = {
        {3600, 0, 0, false, 1800, 3150, 3600},
        {3600, 600, 1200, false, 600, 1200, 3600},
        {60, kAll, 0, false, 53, 53, 60},
        {60, 0, kAll, false, 30, 60, 60},
        {60, kAll, kAll, false, 60, 60, 60},
        {100, 80, 50, false, 50, 50, 100},
        {100, 200, 300, false, 100, 100, 100},
        {1, 0, 0, false, DHCP_MIN_LEASE / 2, DHCP_MIN_LEASE - DHCP_MIN_LEASE / 8, DHCP_MIN_LEASE},
        {DHCP_MIN_LEASE, 5, 3, false, DHCP_MIN_LEASE / 2, DHCP_MIN_LEASE / 2, DHCP_MIN_LEASE},
        {kAll, 0, 0, true, 0, 0, 0},
        {kAll, 10, 20, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lease << " " << c.t1 << " " << c.t2);
        DHCPLEASE l{};
        l.LeaseTime = HNC32(c.lease);
        l.RenewalT1Time = HNC32(c.t1);
        l.RenewalT2Time = HNC32(c.t2);
        l.LeaseStartTime = kStart;
        ASSERT_EQ(dhcpLeaseTimes(&l), !c.endless);
        if (c.endless) continue;
        EXPECT_EQ(l.T1, kStart + c.T1);
        EXPECT_EQ(l.T2, kStart + c.T2);
        EXPECT_EQ(l.T3, kStart + c.T3);
    }
    // A finite lease whose end lies past the uptime clock's ends with the clock, never before
    // its start.
    DHCPLEASE l{};
    l.LeaseTime = HNC32(kAll - 1);
    l.LeaseStartTime = kStart;
    ASSERT_TRUE(dhcpLeaseTimes(&l));
    EXPECT_EQ(l.T1, kStart + (kAll - 1) / 2);
    EXPECT_EQ(l.T3, kAll);
    EXPECT_LE(l.T2, l.T3);
    EXPECT_GT(l.T2, l.T1);
}

TEST_F(DhcpClientTest, LeaseIsRenewedByUnicastThenRebroadcastAndRemovedAtItsEnd)
{
    const Sent got = lease(40);
    ASSERT_TRUE(installed());
    EXPECT_TRUE(has_default_route());
    EXPECT_TRUE(reported(DHCPREPORT_RUNNING));
    EXPECT_TRUE(reported(DHCPREPORT_INSTALLED));

    // T1 = 20 s: a unicast REQUEST to the server with the address in ciaddr, a new exchange.
    const Sent renew = next();
    EXPECT_EQ(renew.type(), DHCPREQUEST);
    EXPECT_EQ(renew.dstIp, kServer);
    EXPECT_EQ(word(renew.msg, 12), kLeased);
    EXPECT_EQ(renew.options().count(50), 0u);
    EXPECT_NE(renew.xid(), got.xid());
    EXPECT_GE(renew.at, got.at + 20);

    // Unanswered: a unicast each 5-second window while T2 (35 s) is more than 10 s after it,
    // then broadcasts before T2.
    Sent s = next();
    while (!s.msg.empty() && s.dstIp != IPN_BROADCAST) {
        EXPECT_EQ(s.xid(), renew.xid());
        s = next();
    }
    EXPECT_EQ(s.type(), DHCPREQUEST);
    EXPECT_GE(s.at, renew.at + 10);
    EXPECT_LE(s.at, got.at + 35);
    EXPECT_NE(s.xid(), renew.xid());
    EXPECT_EQ(word(s.msg, 12), kLeased);
    EXPECT_TRUE(installed());

    // Unanswered to the last window before the end (40 s): the lease is removed, reported, and
    // discovery starts again.
    const Sent discover = next_of(DHCPDISCOVER);
    EXPECT_GE(discover.at, s.at + 5);
    EXPECT_LE(discover.at, got.at + 40);
    EXPECT_FALSE(installed());
    EXPECT_FALSE(has_default_route());
    EXPECT_TRUE(reported(DHCPREPORT_REMOVED));
}

TEST_F(DhcpClientTest, NakWhileRenewingRemovesAddressAndGatewayAndStartsAgain)
{
    lease(40);
    ASSERT_TRUE(installed());
    const Sent renew = next_of(DHCPREQUEST);
    answer(reply(DHCPNAK, renew, 0), kLeased);
    const Sent discover = next_of(DHCPDISCOVER);
    EXPECT_FALSE(discover.msg.empty());
    EXPECT_FALSE(installed());
    EXPECT_FALSE(has_default_route());
    EXPECT_TRUE(reported(DHCPREPORT_REMOVED));
}

// A server granting one second would have the client renew as fast as the server answers.
TEST_F(DhcpClientTest, ATinyLeaseIsRenewedNoSoonerThanTheShortestLeaseAllows)
{
    const Sent got = lease(1);
    ASSERT_TRUE(installed());
    Sent renew = next_of(DHCPREQUEST);
    EXPECT_GE(renew.at, got.at + DHCP_MIN_LEASE / 2);
    answer(reply(DHCPACK, renew, 1), kLeased);
    TaskSleep(100);
    EXPECT_TRUE(reported(DHCPREPORT_RENEWED));
    const Sent again = next_of(DHCPREQUEST);
    EXPECT_GE(again.at, renew.at + DHCP_MIN_LEASE / 2);
}

// Removing the service entry stops the sleeping client where it waits, takes its address and
// gateway and gives its memory back.
TEST_F(DhcpClientTest, RemovingTheServiceStopsTheClientAndFreesIt)
{
    lease(3600);
    ASSERT_TRUE(installed());
    remove_service();
}

// The client stops wherever it is when its service goes, and a new one, started on the same
// interface, leases again.
TEST_F(DhcpClientTest, ClosingInEveryStateStopsTheClientAndANewOneLeasesAgain)
{
    for (uint16_t state : {SELECTING, REQUESTING, RENEWING, REBINDING, INIT}) {
        SCOPED_TRACE(state);
        if (!hService) add_service(nullptr);
        statusReports.clear();
        const Sent discover = next_of(DHCPDISCOVER);
        if (state != SELECTING && state != INIT) {
            answer(reply(DHCPOFFER, discover, 40), kLeased);
            const Sent request = next_of(DHCPREQUEST);
            if (state != REQUESTING) {
                answer(reply(DHCPACK, request, 40), kLeased);
                Sent s = next_of(DHCPREQUEST);
                EXPECT_TRUE(installed());
                while (state == REBINDING && !s.msg.empty() && s.dstIp != IPN_BROADCAST) s = next();
            }
        }
        // INIT: with no server the client gives up and waits to be closed.
        const uint32_t gaveUp = DHCPREPORT_FAULT + static_cast<uint32_t>(INIT);
        for (uint32_t i = 0; state == INIT && i < 30 * kGiveUpSeconds && !reported(gaveUp); ++i) TaskSleep(1000);
        EXPECT_EQ(reported(gaveUp), state == INIT);
        remove_service();
    }
}

// A server's renewal time of all ones on a 60-second lease: the client renews before the lease
// ends and is renewed.
TEST_F(DhcpClientTest, ARenewalTimePastTheLeaseIsHeldWithinIt)
{
    serverOptions = {58, 4, 255, 255, 255, 255};
    const Sent got = lease(60);
    ASSERT_TRUE(installed());
    const Sent renew = next_of(DHCPREQUEST);
    ASSERT_FALSE(renew.msg.empty());
    EXPECT_EQ(renew.dstIp, kServer);
    EXPECT_LT(renew.at, got.at + 60);
    answer(reply(DHCPACK, renew, 60), kLeased);
    TaskSleep(100);
    EXPECT_TRUE(reported(DHCPREPORT_RENEWED));
    EXPECT_TRUE(installed());
}

// A finite lease of more than 68 years whose server stops answering at T1: the client goes on
// renewing by unicast, and the address stays, for as long as rebinding is far off.
TEST_F(DhcpClientTest, ALeaseOfDecadesIsRenewedUntilItsRebindingTime)
{
    constexpr uint32_t kRenewal = 30;
    serverOptions = {58, 4, 0, 0, 0, kRenewal};
    const Sent got = lease(0xFFFFFFFE);
    ASSERT_TRUE(installed());
    const Sent renew = next_of(DHCPREQUEST);
    ASSERT_FALSE(renew.msg.empty());
    EXPECT_GE(renew.at, got.at + kRenewal);
    for (int window = 0; window < 12; ++window) {
        const Sent s = next();
        ASSERT_FALSE(s.msg.empty());
        EXPECT_EQ(s.type(), DHCPREQUEST);
        EXPECT_EQ(s.dstIp, kServer);
    }
    EXPECT_TRUE(installed());
    EXPECT_FALSE(reported(DHCPREPORT_REMOVED));
    remove_service();
}

// The options of the last reply leave the configuration with the client, and a client started
// after it publishes its own lease's name servers as the first ones; a configured one stays.
TEST_F(DhcpClientTest, ClosingTheClientRemovesTheOptionsOfItsLastReply)
{
    const Bytes configured = {192, 0, 2, 53};
    ASSERT_GE(CfgAddEntry(nullptr, CFG_TAG_SYSTEMINFO, 6, CFG_ADD_NOSAVE, 4, configured.data(), nullptr), 0);
    serverOptions = {6, 12, 10, 0, 0, 1, 10, 0, 0, 2, 10, 0, 0, 3};
    lease(3600);
    ASSERT_TRUE(installed());
    EXPECT_EQ(info(6), (std::vector<Bytes>{configured, {10, 0, 0, 1}, {10, 0, 0, 2}, {10, 0, 0, 3}}));
    remove_service();
    EXPECT_EQ(info(6), (std::vector<Bytes>{configured}));
    EXPECT_TRUE(info(51).empty());

    add_service(nullptr);
    serverOptions = {6, 8, 10, 0, 0, 7, 10, 0, 0, 8};
    lease(3600);
    ASSERT_TRUE(installed());
    EXPECT_EQ(info(6), (std::vector<Bytes>{configured, {10, 0, 0, 7}, {10, 0, 0, 8}}));
    remove_service();
}

// A lease that never ends is kept without renewal until the client is closed.
TEST_F(DhcpClientTest, AnEndlessLeaseIsKeptWithoutRenewal)
{
    lease(0xFFFFFFFF);
    ASSERT_TRUE(installed());
    const size_t after = sent.size();
    TaskSleep(600 * 1000);
    EXPECT_EQ(sent.size(), after);
    EXPECT_TRUE(installed());
    remove_service();
}

// The test's own configuration tag, whose callback holds the configuration's lock.
constexpr uint32_t kLockTag = 9;
DhcpClientTest* lockHolder;
Sent lockRequest;

class DhcpCloseTest : public DhcpClientTest {
public:
    // With the lock held: the ACK comes, the client waits for the lock to publish its first
    // option, and the service is removed from inside the lock.
    static int hold_lock(void*, uint32_t, uint32_t, uint32_t Op, void*)
    {
        if (Op != CFG_OP_ADD) return 1;
        DhcpClientTest* t = lockHolder;
        t->answer(t->reply(DHCPACK, lockRequest, 3600), kLeased);
        TaskSleep(200);
        EXPECT_EQ(CfgRemoveEntry(nullptr, t->hService), 0);
        t->hService = nullptr;
        return 1;
    }
};

TEST_F(DhcpCloseTest, ClosingAClientThatWaitsForTheConfigurationLockEndsItWhereItWaits)
{
    const Sent discover = next_of(DHCPDISCOVER);
    answer(reply(DHCPOFFER, discover, 3600), kLeased);
    lockRequest = next_of(DHCPREQUEST);
    lockHolder = this;
    const uint32_t freesBefore = _mmStats.mmBulkFrees;
    ASSERT_EQ(CfgSetService(nullptr, kLockTag, hold_lock), 0);
    ASSERT_GE(CfgAddEntry(nullptr, kLockTag, 1, CFG_ADD_NOSAVE, 0, nullptr, nullptr), 0);
    EXPECT_EQ(hService, nullptr);
    EXPECT_EQ(_mmStats.mmBulkFrees, freesBefore + 1);
    EXPECT_FALSE(installed());
    // The configuration is free again and nothing more comes from the client.
    const size_t after = sent.size();
    TaskSleep(10000);
    EXPECT_EQ(sent.size(), after);
    EXPECT_GE(CfgAddEntry(nullptr, CFG_TAG_SYSTEMINFO, 99, CFG_ADD_NOSAVE, 1, "x", nullptr), 0);
    uint8_t b[4];
    EXPECT_EQ(CfgGetImmediate(nullptr, CFG_TAG_SYSTEMINFO, 53, 1, sizeof b, b), 0);   // it never published
    CfgSetService(nullptr, kLockTag, nullptr);
}

}  // namespace
}  // namespace ossa_testing
