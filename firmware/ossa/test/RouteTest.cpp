// The route tree and the IPv4 route table on a running stack: nested networks are found from
// the most to the least specific, lookups with and without filters and cloning, the limited
// broadcast never takes the default route, host routes get ARP entries only toward neighbours,
// a removed route leaves the less specific ones reachable, and redirects.
#include <gtest/gtest.h>

#include <cstring>

#include "korvo/knl/Task.h"
#include "ossa/hal/lltimer.h"
#include "ossa/os/mem.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/lli/lli.h"
#include "ossa/stack/node/node.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/rtc/rtc.h"
#include "ossa/test/IpFixture.h"

using namespace ossa_testing;

namespace {

constexpr uint32_t kHost = 0xFFFFFFFF;
constexpr uint32_t kStaticGateway = RTFLAG_GATEWAY | RTFLAG_STATIC;

// Adds routes through RtCreate and owns one reference to each of those in the list until teardown.
// The helpers that touch the route table expect the caller to hold the kernel lock, which they do
// not take themselves.
class RouteTest : public IpStackTest {
protected:
    std::vector<void*> made;
    void TearDown() override
    {
        llEnter();
        for (void* r : made) {
            // Two steps are needed: the removal takes the route out of the table, and the release
            // gives up the reference RtCreate returned. A route removed but not released would
            // keep its blocks.
            RtRemove(r, 0, RT_FAIL_CONFIG);
            RtDeRef(r);
        }
        llExit();
        IpStackTest::TearDown();
    }
    // Under the lock already.
    void* add(uint32_t flags, uint32_t ip, uint32_t mask, uint32_t gate)
    {
        // A gateway route passes no interface and depends on its gateway being on a bound network.
        // The others are tied to testDev. A refused route returns null and is not recorded.
        void* r = RtCreate(0, flags, ip, mask, (flags & RTFLAG_GATEWAY) ? nullptr : &testDev, gate, nullptr);
        if (r) made.push_back(r);
        return r;
    }
    // Host routes in the table that carry `flag`, counted by a walk (under the lock already).
    static uint32_t routes_with(uint32_t flag)
    {
        uint32_t n = 0;
        RT* r = static_cast<RT*>(RtWalkBegin());
        // The loop variable is also the walk's position. It is null when the loop ends, and the
        // walk is still closed with it.
        for (; r; r = static_cast<RT*>(RtWalkNext(r))) n += (r->Flags & flag) != 0;
        RtWalkEnd(r);
        return n;
    }
    static bool has_route(uint32_t ip)
    {
        // A lookup falls back to a wider route when the host route is gone, so a result alone
        // proves nothing. For a destination that was pushed out it may be the default route with
        // address 0, hence the checks of address and host flag.
        auto* r = static_cast<RT*>(RtFind(0, ip));
        const bool host = r && r->IPAddr == ip && (r->Flags & RTFLAG_HOST);
        if (r) RtDeRef(r);
        return host;
    }
    // Allocations minus frees gives the blocks still in use, so equal values before and after a
    // step mean that it gave back what it took.
    static uint32_t blocks_in_use() { return _mmStats.mmCalls - _mmStats.mmFrees; }
    bool reported(uint32_t msg, uint32_t p1) const
    {
        for (const Report& r : reports)
            if (r.msg == msg && r.p1 == p1) return true;
        return false;
    }
};

TEST_F(RouteTest, NestedNetworksAreFoundFromTheMostToTheLeastSpecificLeaf)
{
    llEnter();
    // The networks are added in neither ascending nor descending order of prefix length, so the
    // order found must come from the tree.
    void* n24 = NodeAdd(IPN_ADDR(10, 1, 2, 0), IPN_ADDR(255, 255, 255, 0), 24);
    void* n8 = NodeAdd(IPN_ADDR(10, 0, 0, 0), IPN_ADDR(255, 0, 0, 0), 8);
    void* n16 = NodeAdd(IPN_ADDR(10, 1, 0, 0), IPN_ADDR(255, 255, 0, 0), 16);
    void* order[] = {n24, n16, n8, NodeWalk(nullptr)};   // the last: the left end leaf
    void* leaf = nullptr;
    for (void* want : order) {
        // Passing the previous leaf continues the search at the next wider network: /24, /16, /8,
        // then the end leaf. Only the last result is released after the loop, so the earlier ones
        // are left to NodeFind.
        leaf = NodeFind(IPN_ADDR(10, 1, 2, 3), leaf);
        EXPECT_EQ(leaf, want);
    }
    NodeDeRef(leaf);
    // A walk lists the leaves in ascending key order.
    std::vector<uint32_t> keys;
    for (void* l = NodeWalk(nullptr); l; l = NodeWalk(l)) keys.push_back(static_cast<NODE*>(l)->dwLastIPAddr);
    // Keys are stored in network byte order, so they are converted before comparing. On a
    // little-endian machine the raw values would be ordered by the last address byte first.
    for (size_t i = 1; i < keys.size(); ++i) EXPECT_LT(HNC32(keys[i - 1]), HNC32(keys[i]));
    for (void* n : {n24, n16, n8}) NodeDeRef(n);
    llExit();
}

TEST_F(RouteTest, LookupsPickTheMostSpecificRouteThatPassesTheFilter)
{
    llEnter();
    void* net10 = add(kStaticGateway, IPN_ADDR(10, 0, 0, 0), IPN_ADDR(255, 0, 0, 0), kGatewayIp);
    void* deflt = add(kStaticGateway, 0, 0, kGatewayIp);
    ASSERT_NE(net10, nullptr);
    ASSERT_NE(deflt, nullptr);
    void* local = static_cast<BIND*>(binding)->hRtHost;
    void* network = static_cast<BIND*>(binding)->hRtNet;
    const struct {
        const char* what;
        uint32_t call, ip;
        void* want;
    } cases[] = {
        {"own address", 0, kOurIp, local},
        {"neighbour without cloning", 0, IPN_ADDR(192, 168, 1, 77), network},
        {"behind a gateway", 0, IPN_ADDR(10, 2, 3, 4), net10},
        {"anywhere else", 0, IPN_ADDR(172, 16, 0, 1), deflt},
        {"direct only, behind a gateway", RTCALL_DIRECT, IPN_ADDR(10, 2, 3, 4), nullptr},
        {"direct only, refused default ends the search", RTCALL_DIRECT, IPN_ADDR(172, 16, 0, 1), nullptr},
        {"limited broadcast ignores the default route", 0, IPN_BROADCAST, nullptr},
        {"limited broadcast, cloning", RTCALL_CLONE, IPN_BROADCAST, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        void* r = RtFind(c.call, c.ip);
        EXPECT_EQ(r, c.want);
        if (r) RtDeRef(r);
    }
    llExit();
}

TEST_F(RouteTest, CloningMakesOneHostRouteWithAnUnresolvedEntryAndTheCloneTimeout)
{
    const uint32_t neighbour = IPN_ADDR(192, 168, 1, 77);
    llEnter();
    auto* r = static_cast<RT*>(RtFind(RTCALL_REPORT | RTCALL_CLONE, neighbour));
    ASSERT_NE(r, nullptr);
    // The flags are compared as a whole, so the clone must not carry over others from the network
    // route, such as the cloning flag.
    EXPECT_EQ(r->Flags, RTFLAG_UP | RTFLAG_HOST | RTFLAG_CLONED);
    EXPECT_EQ(r->IPMask, kHost);
    ASSERT_NE(r->hLLI, nullptr);
    EXPECT_EQ(static_cast<LLI*>(r->hLLI)->Status, LLISTAT_IDLE);
    EXPECT_EQ(r->dwTimeout, llTimerGetTime(nullptr) + _ipcfg.RtCloneTimeout);
    EXPECT_TRUE(reported(RTCMSG_NEW, neighbour));
    // The second lookup must return the same route without announcing it again. It still adds a
    // reference, which is why both pointers are released.
    const size_t reportsAfterFirst = reports.size();
    void* again = RtFind(RTCALL_REPORT | RTCALL_CLONE, neighbour);
    EXPECT_EQ(again, r);
    EXPECT_EQ(reports.size(), reportsAfterFirst);
    RtDeRef(again);
    RtRemove(r, 0, RT_FAIL_CONFIG);
    RtDeRef(r);
    // A miss with the report flag is announced with a host mask.
    EXPECT_EQ(RtFind(RTCALL_REPORT | RTCALL_DIRECT, IPN_ADDR(172, 16, 0, 1)), nullptr);
    EXPECT_EQ(reports.back().msg, RTCMSG_MISS);
    EXPECT_EQ(reports.back().p2, kHost);
    llExit();
}

TEST_F(RouteTest, HostRoutesOwnArpEntriesOnlyTowardNeighboursAndBadRoutesAreRefused)
{
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 0x42};
    const uint32_t n = IPN_ADDR(192, 168, 1, 42);
    const struct {
        const char* what;
        uint32_t flags;
        void* hIF;
        uint32_t gate;
        const uint8_t* mac;
        bool made;
        int lliStatus;   // -1: no entry
    } cases[] = {
        {"neighbour, MAC unknown", RTFLAG_HOST, &testDev, 0, nullptr, true, LLISTAT_IDLE},
        {"neighbour with its MAC", RTFLAG_HOST, &testDev, 0, mac, true, LLISTAT_VALID},
        {"local address", RTFLAG_HOST | RTFLAG_LOCAL, &testDev, 0, nullptr, true, -1},
        {"host behind a gateway", RTFLAG_HOST | RTFLAG_GATEWAY, nullptr, kGatewayIp, nullptr, true, -1},
        {"gateway on no bound network", RTFLAG_GATEWAY, nullptr, IPN_ADDR(10, 9, 9, 9), nullptr, false, -1},
        {"gateway equal to the destination", RTFLAG_HOST | RTFLAG_GATEWAY, nullptr, n, nullptr, false, -1},
        {"neither gateway nor interface", RTFLAG_HOST, nullptr, 0, nullptr, false, -1},
        {"host and cloning", RTFLAG_HOST | RTFLAG_CLONING, &testDev, 0, nullptr, false, -1},
    };
    llEnter();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* r = static_cast<RT*>(RtCreate(0, c.flags, n, kHost, c.hIF, c.gate, c.mac));
        EXPECT_EQ(r != nullptr, c.made);
        if (!r) continue;
        // A negative status stands for routes that must have no ARP entry at all: the local
        // address is this machine, and a host behind a gateway is reached with the gateway's MAC.
        if (c.lliStatus < 0)
            EXPECT_EQ(r->hLLI, nullptr);
        else
            EXPECT_EQ(static_cast<LLI*>(r->hLLI)->Status, static_cast<uint32_t>(c.lliStatus));
        // All cases use the same address, so a route left in the table would influence the next
        // one.
        RtRemove(r, 0, RT_FAIL_CONFIG);
        RtDeRef(r);
    }
    llExit();
}

TEST_F(RouteTest, RemovingTheWidestRouteOfALeafLeavesTheLessSpecificRoutesReachable)
{
    llEnter();
    void* deflt = add(kStaticGateway, 0, 0, kGatewayIp);
    void* wide = RtCreate(0, kStaticGateway, IPN_ADDR(10, 0, 0, 0), IPN_ADDR(255, 0, 0, 0), nullptr, kGatewayIp, nullptr);
    void* narrow = add(kStaticGateway, IPN_ADDR(10, 0, 0, 0), IPN_ADDR(255, 255, 0, 0), kGatewayIp);
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(narrow, nullptr);
    RtRemove(wide, 0, RT_FAIL_CONFIG);
    RtDeRef(wide);
    void* r = RtFind(0, IPN_ADDR(10, 1, 2, 3));   // inside the leaf's old mask, outside the /16
    EXPECT_EQ(r, deflt);
    if (r) RtDeRef(r);
    r = RtFind(0, IPN_ADDR(10, 0, 2, 3));
    EXPECT_EQ(r, narrow);
    if (r) RtDeRef(r);
    llExit();
}

TEST_F(RouteTest, RedirectMakesAStaticHostGatewayRouteThenOnlyMovesItsGateway)
{
    const uint32_t dst = IPN_ADDR(172, 16, 0, 5);
    llEnter();
    add(kStaticGateway, 0, 0, kGatewayIp);
    RtRedirect(dst, IPN_ADDR(192, 168, 1, 2));
    auto* r = static_cast<RT*>(RtFind(0, dst));
    ASSERT_NE(r, nullptr);
    // Comparing the full value catches an extra flag as well as a lacking one. After the second
    // redirect only the modified flag may be added.
    EXPECT_EQ(r->Flags, 0x1889u);
    EXPECT_EQ(r->hIF, nullptr);
    RtRedirect(dst, IPN_ADDR(192, 168, 1, 3));
    // Read through the pointer obtained before the second redirect, which shows that the route was
    // changed in place and holders see the new gateway.
    EXPECT_EQ(r->IPGate, IPN_ADDR(192, 168, 1, 3));
    EXPECT_EQ(r->Flags, 0x1889u | RTFLAG_MODIFIED);
    // The host route goes first, so that a wrongly accepted redirect below would show as a new
    // host route in front of the default one.
    RtRemove(r, 0, RT_FAIL_CONFIG);
    RtDeRef(r);
    // Gateways that are not on a bound network, or equal the destination, change nothing.
    RtRedirect(dst, IPN_ADDR(10, 0, 0, 1));
    RtRedirect(dst, dst);
    r = static_cast<RT*>(RtFind(0, dst));
    EXPECT_EQ(r->IPAddr, 0u);   // still the default route
    RtDeRef(r);
    llExit();
}

TEST_F(RouteTest, IcmpRedirectIsTakenOnlyFromTheCurrentGateway)
{
    const uint32_t dst = IPN_ADDR(172, 16, 0, 5), better = IPN_ADDR(192, 168, 1, 2);
    llEnter();
    add(kStaticGateway, 0, 0, kGatewayIp);
    llExit();
    Ipv4Spec quoted;
    quoted.src = kOurIp;
    quoted.dst = dst;
    // An ICMP redirect carries the new gateway in its first 4 bytes, followed by the IP header and
    // the first 8 payload bytes of the datagram that caused it. The address is already in network
    // order and is copied as it is.
    Bytes body;
    body.resize(4);
    std::memcpy(body.data(), &better, 4);
    Bytes q = ipv4(quoted, Bytes(8, 0));
    body.insert(body.end(), q.begin(), q.end());
    const Bytes message = icmp(5, 1, body);
    // The first sender is a neighbour but not the gateway in use for dst, so it is refused. The
    // second is that gateway and is obeyed. Both count as received, which gives 1 refusal out of 2
    // messages.
    for (uint32_t sender : {IPN_ADDR(192, 168, 1, 99), kGatewayIp}) {
        Ipv4Spec s;
        s.src = sender;
        receive_ip(s, message);
    }
    EXPECT_EQ(OSSA_ICMPRedirectRefused, 1u);
    EXPECT_EQ(OSSA_ICMPIn[5], 2u);
    llEnter();
    auto* r = static_cast<RT*>(RtFind(0, dst));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->IPGate, better);
    EXPECT_TRUE(r->Flags & RTFLAG_DYNAMIC);
    RtRemove(r, 0, RT_FAIL_CONFIG);
    RtDeRef(r);
    llExit();
    int redirectReports = 0;
    for (const Report& rep : reports) redirectReports += rep.msg == RTCMSG_REDIRECT;
    EXPECT_EQ(redirectReports, 2);
}

// A flood of redirects for ever new destinations: the routes stay at their bound, the oldest
// giving way, a repeated redirect renews its route, and once their lifetime has passed every
// route has gone with its blocks.
TEST_F(RouteTest, RedirectRoutesAreBoundedLiveForTheCloneTimeoutAndGiveTheirBlocksBack)
{
    const uint32_t flood = RT_MAX_REDIRECT + 20;
    auto dst = [](uint32_t i) { return IPN_ADDR(172, 16, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)); };
    llEnter();
    add(kStaticGateway, 0, 0, kGatewayIp);
    // Counted after the default route is in place, so a difference at the end can come only from
    // redirect routes.
    const uint32_t before = blocks_in_use();
    RtRedirect(dst(0), IPN_ADDR(192, 168, 1, 2));
    auto* made = static_cast<RT*>(RtFind(0, dst(0)));
    ASSERT_NE(made, nullptr);
    // The expiry time is copied and the reference released, because this route is the first to be
    // pushed out by the flood.
    const uint32_t first = made->dwTimeout;
    RtDeRef(made);
    // With 20 destinations more than the bound, numbers 0 to 19 have to give way, so dst(1) is
    // gone and the last one is present.
    for (uint32_t i = 1; i < flood; ++i) RtRedirect(dst(i), IPN_ADDR(192, 168, 1, 2));
    EXPECT_EQ(routes_with(RTFLAG_DYNAMIC), RT_MAX_REDIRECT);
    EXPECT_FALSE(has_route(dst(1)));           // the oldest gave way
    EXPECT_TRUE(has_route(dst(flood - 1)));
    EXPECT_EQ(first, llTimerGetTime(nullptr) + _ipcfg.RtCloneTimeout);
    llExit();
    // With a lifetime of T, the renewal at T/2 moves the expiry to 1.5 T. At T + 15 seconds the
    // others have gone and this one remains, and another T later it has expired too. The factor
    // 1000 turns seconds into ticks.
    TaskSleep(_ipcfg.RtCloneTimeout * 1000 / 2);
    llEnter();
    RtRedirect(dst(flood - 1), IPN_ADDR(192, 168, 1, 3));   // renewed
    llExit();
    TaskSleep((_ipcfg.RtCloneTimeout / 2 + 15) * 1000);
    llEnter();
    EXPECT_EQ(routes_with(RTFLAG_DYNAMIC), 1u);
    EXPECT_TRUE(has_route(dst(flood - 1)));
    llExit();
    TaskSleep(_ipcfg.RtCloneTimeout * 1000);
    llEnter();
    EXPECT_EQ(routes_with(RTFLAG_DYNAMIC), 0u);
    EXPECT_EQ(blocks_in_use(), before);
    llExit();
}

// Cloned and learnt neighbours are bounded: the oldest idle one gives way, one still held by
// someone stays.
TEST_F(RouteTest, ClonedRoutesAreBoundedAndTheOldestIdleOneGivesWay)
{
    auto host = [](uint32_t i) { return IPN_ADDR(10, 1, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)); };
    const uint8_t mac[6] = {2, 0, 0, 0, 1, 1};
    llEnter();
    ASSERT_NE(add(RTFLAG_CLONING, IPN_ADDR(10, 1, 0, 0), IPN_ADDR(255, 255, 0, 0), 0), nullptr);
    // The oldest route of all, yet its reference protects it, so host(2) is the first that can
    // give way.
    void* held = RtFind(RTCALL_CLONE, host(1));   // kept by the test
    ASSERT_NE(held, nullptr);
    // Together with host(1) this makes 39 routes more than the bound. Odd numbers come from
    // cloning lookups and even ones from learnt addresses, which shows that both kinds count
    // toward one limit. Each is released at once and so is idle.
    for (uint32_t i = 2; i < RT_MAX_CLONED + 40; ++i) {
        if (i % 2)
            RtDeRef(RtFind(RTCALL_CLONE, host(i)));
        else if (void* r = LLIValidateRoute(&testDev, host(i), mac))   // learnt
            RtDeRef(r);
    }
    EXPECT_EQ(routes_with(RTFLAG_CLONED), RT_MAX_CLONED);
    EXPECT_TRUE(has_route(host(1)));
    EXPECT_FALSE(has_route(host(2)));
    EXPECT_TRUE(has_route(host(RT_MAX_CLONED + 39)));
    RtRemove(held, 0, RT_FAIL_CONFIG);
    RtDeRef(held);
    RT* r = static_cast<RT*>(RtWalkBegin());
    while (r) {
        // The current route is removed before stepping on from it, so the cleanup relies on the
        // walk staying valid when its own position leaves the table.
        if (r->Flags & RTFLAG_CLONED) RtRemove(r, 0, RT_FAIL_CONFIG);
        r = static_cast<RT*>(RtWalkNext(r));
    }
    RtWalkEnd(r);
    llExit();
}

// A mask with holes would hide the route sharing its key: routes and bindings refuse one.
TEST_F(RouteTest, NonContiguousMasksAreRefusedForRoutesAndBindings)
{
    const struct {
        uint32_t mask;
        bool made;
    } cases[] = {
        {IPN_ADDR(255, 255, 0, 0), true},
        {IPN_ADDR(255, 0, 255, 0), false},
        {IPN_ADDR(0, 0, 0, 255), false},
        {IPN_ADDR(255, 255, 255, 254), true},
    };
    llEnter();
    for (const auto& c : cases) {
        SCOPED_TRACE(HNC32(c.mask));
        const uint32_t net = IPN_ADDR(10, 0, 0, 0);
        void* r = RtCreate(0, kStaticGateway, net, c.mask, nullptr, kGatewayIp, nullptr);
        EXPECT_EQ(r != nullptr, c.made);
        if (r) {
            RtRemove(r, 0, RT_FAIL_CONFIG);
            RtDeRef(r);
        }
        void* b = BindNew(&testDev, IPN_ADDR(10, 0, 0, 1) , c.mask);
        EXPECT_EQ(b != nullptr, c.made);
        if (b) BindFree(b);
    }
    llExit();
}

// Redirect routes that someone holds (as a socket caching one does) at the bound or at their
// expiry stay valid for the holder, and their blocks come back with its release; a renewed
// route is the newest and does not give way.
TEST_F(RouteTest, HeldRedirectRoutesOutliveTheirPushOutAndExpiryUntilReleased)
{
    // Only the last address byte varies, so the test needs RT_MAX_REDIRECT to be at most 255. With
    // 256 the extra destination would repeat the first one.
    auto dst = [](uint32_t i) { return IPN_ADDR(172, 16, 0, static_cast<uint8_t>(i)); };
    const uint32_t gateway = IPN_ADDR(192, 168, 1, 2);
    llEnter();
    add(kStaticGateway, 0, 0, kGatewayIp);
    const uint32_t before = blocks_in_use();
    for (uint32_t i = 0; i < RT_MAX_REDIRECT; ++i) RtRedirect(dst(i), gateway);
    auto* renewed = static_cast<RT*>(RtFind(0, dst(0)));
    auto* pushed = static_cast<RT*>(RtFind(0, dst(1)));
    ASSERT_NE(renewed, nullptr);
    ASSERT_NE(pushed, nullptr);
    // The renewal makes dst(0) the newest and leaves dst(1) as the oldest. The next new
    // destination goes over the bound and therefore pushes out dst(1).
    RtRedirect(dst(0), gateway);
    RtRedirect(dst(RT_MAX_REDIRECT), gateway);
    EXPECT_TRUE(has_route(dst(0)));
    EXPECT_FALSE(has_route(dst(1)));
    // The table has dropped its reference but the route stays readable through the pointer, until
    // the release below returns its blocks.
    EXPECT_EQ(pushed->RefCount, 1u);   // the holder's alone
    RtDeRef(pushed);
    llExit();
    TaskSleep((_ipcfg.RtCloneTimeout + 15) * 1000);
    llEnter();
    EXPECT_EQ(routes_with(RTFLAG_DYNAMIC), 0u);
    // Masking with both flags checks in one step that the expired flag is set and the static one
    // is clear.
    EXPECT_EQ(renewed->Flags & (RTFLAG_EXPIRED | RTFLAG_STATIC), RTFLAG_EXPIRED);
    EXPECT_EQ(renewed->RefCount, 1u);
    // Removing a route that already expired must not drop another reference. Otherwise the
    // holder's own release would come after the route was freed.
    RtRemove(renewed, 0, RT_FAIL_CONFIG);   // a late removal owes nothing
    RtDeRef(renewed);
    EXPECT_EQ(blocks_in_use(), before);
    llExit();
}

// With every cloned route held, no new one is made; a release makes room again.
TEST_F(RouteTest, ClonedRoutesAllHeldAtTheBoundMakeNoNewOne)
{
    auto host = [](uint32_t i) { return IPN_ADDR(10, 1, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)); };
    const uint8_t mac[6] = {2, 0, 0, 0, 1, 1};
    llEnter();
    ASSERT_NE(add(RTFLAG_CLONING, IPN_ADDR(10, 1, 0, 0), IPN_ADDR(255, 255, 0, 0), 0), nullptr);
    std::vector<void*> held;
    // Keeping each reference leaves no idle route that could give way. The addresses tried next,
    // 1000 and 1001, are new only while RT_MAX_CLONED is below 1000.
    for (uint32_t i = 1; i <= RT_MAX_CLONED; ++i) held.push_back(RtFind(RTCALL_CLONE, host(i)));
    EXPECT_EQ(RtFind(RTCALL_CLONE, host(1000)), nullptr);
    EXPECT_EQ(LLIValidateRoute(&testDev, host(1001), mac), nullptr);
    // Releasing one route makes it idle, so the next lookup can push it out and succeed. Its
    // pointer leaves the list because the test no longer owns that reference.
    RtDeRef(held.back());
    held.pop_back();
    void* room = RtFind(RTCALL_CLONE, host(1000));
    EXPECT_NE(room, nullptr);
    if (room) held.push_back(room);
    for (void* r : held) {
        RtRemove(r, 0, RT_FAIL_CONFIG);
        RtDeRef(r);
    }
    llExit();
}

}  // namespace
