// The address helpers on a running stack: an interface's address by index, bindings refused for
// a conflict, static gateway routes, and the host's own address from the configuration.
#include <cstring>
#include <string>
#include <vector>

#include "ossa/netctrl/netsrv.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/ipaddr/ipaddr.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/rtc/rtc.h"
#include "ossa/stack/vlan/vlan.h"
#include "ossa/test/IpFixture.h"

namespace ossa_testing {
namespace {

constexpr uint32_t kUntouched = 0xA5A5A5A5;
constexpr uint32_t kFarNet = IPN_ADDR(10, 1, 0, 0);
constexpr uint32_t kWide = IPN_ADDR(255, 255, 0, 0), kNarrow = IPN_ADDR(255, 255, 255, 0);

// Every route of the table as (destination, mask, flags).
struct Route {
    uint32_t ip, mask, flags;
    bool operator==(const Route&) const = default;
};
std::vector<Route> routes()
{
    std::vector<Route> out;
    llEnter();
    for (auto* r = static_cast<RT*>(RtWalkBegin()); r; r = static_cast<RT*>(RtWalkNext(r)))
        out.push_back({r->IPAddr, r->IPMask, r->Flags});
    RtWalkEnd(nullptr);
    llExit();
    return out;
}

// Reports another host on the address while its host route is being made, as ARP input would.
uint32_t contested;
void report_duplicate(uint32_t msg, uintptr_t p1, uintptr_t)
{
    static const uint8_t otherMac[6] = {2, 0, 0, 0, 0, 0x99};
    if (msg == RTCMSG_NEW && p1 == contested) RTCReport(RTCMSG_DUPIP, contested, reinterpret_cast<uintptr_t>(otherMac));
}

class AddressHelpersTest : public IpStackTest {};

TEST_F(AddressHelpersTest, IfIdx2IpTellsANoInterfaceFromAnInterfaceWithoutAnAddress)
{
    uint32_t ip = kUntouched;
    EXPECT_EQ(NtIfIdx2Ip(99, &ip), -1);
    EXPECT_EQ(ip, kUntouched);
    EXPECT_EQ(NtIfIdx2Ip(testDev.index, &ip), 1);
    EXPECT_EQ(ip, kOurIp);
    EXPECT_EQ(NtIfIdx2Ip(testDev.index, nullptr), 1);
    llEnter();
    BindFree(binding);
    binding = nullptr;
    llExit();
    ip = kUntouched;
    EXPECT_EQ(NtIfIdx2Ip(testDev.index, &ip), 0);
    EXPECT_EQ(ip, kUntouched);
}

TEST_F(AddressHelpersTest, AddNetworkBindsAndIsRefusedForAConflictLeavingNoRoutes)
{
    const std::vector<Route> before = routes();
    void* hBind = NtAddNetwork(&testDev, IPN_ADDR(10, 9, 0, 1), kNarrow);
    ASSERT_NE(hBind, nullptr);
    EXPECT_GT(routes().size(), before.size());
    NtRemoveNetwork(hBind);
    EXPECT_EQ(routes(), before);

    // The address is already bound on another interface.
    uint8_t map[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const int vlan = VLANAddDevice(testDev.index, 5, 0, map);
    ASSERT_GT(vlan, 0);
    llEnter();
    void* vlanIf = DREBFindByIndex(static_cast<uint32_t>(vlan));
    llExit();
    EXPECT_EQ(NtAddNetwork(vlanIf, kOurIp, kOurMask), nullptr);
    EXPECT_EQ(routes(), before);
    EXPECT_EQ(VLANDelDevice(vlan), 0);

    // Another host reports the address while it is being bound.
    contested = IPN_ADDR(10, 9, 0, 1);
    llEnter();
    ASSERT_EQ(RTCAddHook(report_duplicate), 1);
    llExit();
    EXPECT_EQ(NtAddNetwork(&testDev, contested, kNarrow), nullptr);
    llEnter();
    RTCRemoveHook(report_duplicate);
    llExit();
    EXPECT_EQ(routes(), before);
}

TEST_F(AddressHelpersTest, StaticGatewaysAreAddedAndRemovedFirstMetWhateverTheirMask)
{
    const std::vector<Route> before = routes();
    ASSERT_NE(NtAddStaticGateway(kFarNet, kWide, kGatewayIp), nullptr);
    ASSERT_NE(NtAddStaticGateway(kFarNet, kNarrow, kGatewayIp), nullptr);
    EXPECT_EQ(reports.back().msg, RTCMSG_NEW);
    auto gateways = [] {
        int n = 0;
        for (const Route& r : routes()) n += r.ip == kFarNet && r.flags == (RTFLAG_UP | RTFLAG_GATEWAY | RTFLAG_STATIC);
        return n;
    };
    EXPECT_EQ(gateways(), 2);
    EXPECT_EQ(NtRemoveStaticGateway(kOurIp), 0);   // our host route is no static gateway
    EXPECT_EQ(NtRemoveStaticGateway(kFarNet), 1);
    EXPECT_EQ(reports.back().msg, RTCMSG_REMOVED);
    EXPECT_EQ(gateways(), 1);
    EXPECT_EQ(NtRemoveStaticGateway(kFarNet), 1);
    EXPECT_EQ(NtRemoveStaticGateway(kFarNet), 0);
    EXPECT_EQ(routes(), before);
}

TEST_F(AddressHelpersTest, GetPublicHostTakesTheFirstAddressOutsideALocalDomainAndCutsTheDomain)
{
    uint32_t ip = kUntouched;
    char domain[8] = "keep";
    EXPECT_EQ(NtGetPublicHost(&ip, sizeof domain, domain), 0);   // no address entry yet
    EXPECT_EQ(ip, kUntouched);
    EXPECT_STREQ(domain, "keep");

    CI_IPNET local{};
    local.NetType = 2 | 1;   // the resolver answers for its domain: passed over
    local.IPAddr = IPN_ADDR(10, 5, 0, 1);
    local.IPMask = kNarrow;
    std::strcpy(local.Domain, "local.lan");
    ASSERT_GE(CfgAddEntry(config(), CFG_TAG_IFADDR, testDev.index, 0, sizeof local, &local, nullptr), 0);
    EXPECT_EQ(NtGetPublicHost(&ip, sizeof domain, domain), 1);   // every entry passed over: the last
    EXPECT_EQ(ip, local.IPAddr);
    EXPECT_STREQ(domain, "local.l");   // cut to the buffer, terminated

    CI_IPNET pub = local;
    pub.NetType = 1;
    pub.IPAddr = IPN_ADDR(10, 6, 0, 1);
    std::strcpy(pub.Domain, "example");
    ASSERT_GE(CfgAddEntry(config(), CFG_TAG_IFADDR, testDev.index, 0, sizeof pub, &pub, nullptr), 0);
    EXPECT_EQ(NtGetPublicHost(&ip, sizeof domain, domain), 1);
    EXPECT_EQ(ip, pub.IPAddr);
    EXPECT_STREQ(domain, "example");
    EXPECT_EQ(NtGetPublicHost(nullptr, 0, nullptr), 1);

    for (void* e = nullptr; CfgGetEntry(config(), CFG_TAG_IFADDR, testDev.index, 1, &e) == 1;) CfgRemoveEntry(config(), e);
}

}  // namespace
}  // namespace ossa_testing
