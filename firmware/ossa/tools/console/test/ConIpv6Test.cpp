// The console's "ipv6" command on a running stack, typed into a logged-in console: IPv6 on an
// interface, addresses, the three tables, the flush of host routes and the counters.
#include <gtest/gtest.h>

#include "ossa/os/osif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/route6/route6.h"
#include "ossa/test/TestNetDevice.h"
#include "ossa/tools/console/test/ConsoleFixture.h"

using namespace ossa_testing;

namespace {

constexpr char kSeparator[] = "-------------------------------------------------\n";
constexpr uint32_t kDetectionMs = 3000;   // duplicate-address detection ends well within it

IP6N addr(const std::string& text)
{
    IP6N a{};
    EXPECT_EQ(IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>(text.c_str()), &a), 0) << text;
    return a;
}

class ConIpv6Test : public ConsoleSessionTest {
protected:
    void TearDown() override
    {
        llEnter();
        for (RT6_ENTRY* r = Rt6TableHead(); r;) {   // the neighbours and routers a test made
            RT6_ENTRY* next = reinterpret_cast<RT6_ENTRY*>(list_get_next(&r->links));
            if ((r->Flags & (RTFLAG_HOST | RTFLAG_LOCAL)) == RTFLAG_HOST || (r->Flags & RTFLAG_GATEWAY)) {
                Rt6Withdraw(r);
                next = Rt6TableHead();
            }
            r = next;
        }
        IPv6InterfaceDeInit(1);
        if (second.index) {
            IPv6InterfaceDeInit(static_cast<int>(second.index));
            DREBUnregister(&second);
        }
        llExit();
        ConsoleSessionTest::TearDown();
    }
    // A host route to a neighbour with a known MAC address; the table holds it.
    static void neighbour(NETIF_DEVICE* dev, const std::string& ip, uint8_t last)
    {
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0x77, last};
        llEnter();
        void* r = Rt6Create(RTFLAG_HOST, addr(ip), IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS, mac, dev, INFINITE_LT);
        if (r) Rt6Free(r);
        llExit();
        ASSERT_NE(r, nullptr) << ip;
    }
    // A second Ethernet interface beside eth0.
    void add_second_interface()
    {
        static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x11};
        llEnter();
        const int r = registerTestNetDevice(second, nullptr, mac, {.send = [](NETIF_DEVICE*, PBM_Handle p) {
                                                PBM_free(p);
                                                return 0;
                                            }});
        llExit();
        ASSERT_EQ(r, 0);
    }
    static bool has_host_route(const std::string& ip, NETIF_DEVICE* dev)
    {
        llEnter();
        void* r = Rt6Find(RTFLAG_HOST, addr(ip), dev);
        const bool found = r && (static_cast<RT6_ENTRY*>(r)->Flags & RTFLAG_HOST);
        llExit();
        return found;
    }

    NETIF_DEVICE second{};
};

const std::string kUsage =
    "\n[ipv6 Command]\n"
    "\nUse this to configure/display the IPv6 stack properties\n\n"
    "ipv6                             - Displays the Usage screen.\n"
    "ipv6 init   <if>                 - Initialize the IPv6 stack on an interface.\n"
    "ipv6 deinit <if>                 - Deinitialize the IPv6 stack on an interface.\n"
    "ipv6 add  <if> <IPAddr> <NumBits> <VLT> <PLT> <ANYCAST/UNICAST> - Adds IPv6 Adddress\n"
    "ipv6 del  <if> <IPAddr>          - Deletes an IPv6 Address.\n"
    "ipv6 neigh                       - Display the Neighbor table.\n"
    "ipv6 route                       - Display the IPv6 Routing Table\n"
    "ipv6 flushroutes <if>            - Deletes routes to non-local hosts & clears their neigh cache entries\n"
    "ipv6 bind                        - Display a list of all configured IPv6 Addresses\n"
    "ipv6 stats                       - Displays IPv6 stack statistics for core IPv6, TCP, UDP, RAW, ICMPv6 modules \n"
    "ipv6 test                        - Test Commands used to test the IPv6 API \n"
    "                                 - Type ipv6 test to get a list of all the test commands available\n";

TEST_F(ConIpv6Test, InterfacesAndAddressesAreSetAndTheTablesShown)
{
    run_cases({
        {"ipv6", kUsage},
        {"ipv6 route extra", ""},
        {"ipv6 ROUTE", ""},
        {"ipv6 init", ""},
        {"ipv6 add 1 2001:db8::2 64 INFINITE INFINITE", ""},
        {"ipv6 frobnicate 1", ""},
        {"ipv6 bind", kSeparator},
        {"ipv6 route", kSeparator},
        {"ipv6 neigh", kSeparator},
        {"ipv6 init 0", "Error: Device does not exist.\n"},
        {"ipv6 init eth9", "Error: Device does not exist.\n"},
        {"ipv6 init " + std::string(20, 'e'), "CmdIPv6InitializeStack: error interface ID name too long\n"},
        {"ipv6 init " + std::string(19, 'e'), "Error: Device does not exist.\n"},
        {"ipv6 init 9", "Error: Unable to initialize the IPv6 stack on device 9\n"},
        {"ipv6 init eth0", "IPv6 stack has been initialized on 1\n"},
        {"ipv6 init 65537", "Error: Unable to initialize the IPv6 stack on device 1\n"},
        {"ipv6 add eth0 2001:db8::2 64 INFINITE INFINITE UNICAST", "IPv6 Address has been configured.\n"},
        {"ipv6 add 1 2001:db8::3 0 INFINITE INFINITE UNICAST", "Error: Incorrect Number of PREFIX Bits Specified 0\n"},
        {"ipv6 add 1 2001:db8::3 x64 INFINITE INFINITE UNICAST",
         "Error: Incorrect Number of PREFIX Bits Specified x64\n"},
        {"ipv6 add 1 2001:db8::3 200 INFINITE INFINITE UNICAST", "Error: Unable to add the IPv6 Address\n"},
        {"ipv6 add 1 2001:db8:::3 64 INFINITE INFINITE UNICAST", "Error: Unable to add the IPv6 Address\n"},
        {"ipv6 add 1 2001:db8:1::9 64 600 300 ANYCAST", "IPv6 Address has been configured.\n"},
        {"ipv6 add " + std::string(20, 'e') + " 2001:db8::3 64 1 1 UNICAST",
         "CmdIPv6AddAddress: error interface ID name too long\n"},
    });
    TaskSleep(kDetectionMs);
    const std::string bind = command("ipv6 bind");
    // The bindings in the order they were made: the link-local one first.
    EXPECT_EQ(bind, std::string(kSeparator) +
                        "Interface Name   : eth0\nIPv6  Address    : fe80::ff:fe00:10\nAddress Type     : PERMANENT\n"
                        "Valid Lifetime   : Infinite\nPref. Lifetime   : Infinite\n" +
                        kSeparator +
                        "Interface Name   : eth0\nIPv6  Address    : 2001:db8::2\nAddress Type     : PERMANENT\n"
                        "Valid Lifetime   : Infinite\nPref. Lifetime   : Infinite\n" +
                        kSeparator +
                        "Interface Name   : eth0\nIPv6  Address    : 2001:db8:1::9\nAddress Type     : ANYCAST\n"
                        "Valid Lifetime   : 597 seconds\nPref. Lifetime   : 297 seconds\n" +
                        kSeparator);
    const std::string route = command("ipv6 route");
    for (const char* want : {"Network  Address : 2001:db8::\nNext Hop Address : ::\nRoute Type       : CLONING\n",
                             "Network  Address : 2001:db8::2\nNext Hop Address : 2001:db8::2\nRoute Type       : LOCAL\n",
                             "Network  Address : fe80::\nNext Hop Address : ::\nRoute Type       : CLONING\n"})
        EXPECT_NE(route.find(want), std::string::npos) << want << " in " << route;
    run_cases({
        {"ipv6 del 1 2001:db8::3", "Error: Unable to remove the address\n"},
        {"ipv6 del 1 fe80::ff:fe00:10", "Error: Unable to remove the address\n"},
        {"ipv6 del eth0 2001:db8::2", "IPv6 address has been removed from the interface\n"},
        {"ipv6 del " + std::string(20, 'e') + " 2001:db8::2", "CmdIPv6DelAddress: error interface ID name too long\n"},
        {"ipv6 deinit eth0", "IPv6 stack has been deinitialized on 1\n"},
        {"ipv6 deinit 9", "Error: Unable to de-initialize the IPv6 stack on device 9\n"},
        {"ipv6 deinit " + std::string(20, 'e'), "CmdIPv6DeinitializeStack: error interface ID name too long\n"},
        {"ipv6 bind", kSeparator},
    });
}

TEST_F(ConIpv6Test, NeighboursAreShownPerRouteFromTheLiveTable)
{
    ASSERT_EQ(command("ipv6 init 1"), "IPv6 stack has been initialized on 1\n");
    neighbour(&testDev, "2001:db8::20", 0x20);
    neighbour(&testDev, "2001:db8::21", 0x21);
    const std::string got = command("ipv6 neigh");
    auto block = [](const char* ip, const char* mac) {
        return std::string(kSeparator) + "Interface Name   : eth0\nIP Address       : " + ip + "\nMAC Address      : " + mac +
               "\nNeighbor State   : STALE\nIsRouter         : NO\n";
    };
    EXPECT_EQ(got, block("2001:db8::20", "02-00-00-00-77-20") + block("2001:db8::21", "02-00-00-00-77-21") + kSeparator);
}

TEST_F(ConIpv6Test, ANeighbourGoneWhileTheListIsPrintedIsNotShown)
{
    ASSERT_EQ(command("ipv6 init 1"), "IPv6 stack has been initialized on 1\n");
    constexpr int kNeighbours = 20;   // more text than the console's pipe holds
    for (int i = 0; i < kNeighbours; ++i) neighbour(&testDev, "2001:db8::" + std::to_string(100 + i), static_cast<uint8_t>(i));
    // Above the console, this task reads the first block while the console waits for room in its
    // pipe, and takes the last neighbour of the list (the newest route, listed last) away.
    const int before = TaskSetPri(TaskSelf(), _oscfg.TaskPriNorm + 1);
    ASSERT_TRUE(send_text(con, "ipv6 neigh\r"));
    std::string got = read_until(con, "IsRouter         : NO\r\n");
    llEnter();
    Rt6Withdraw(Rt6Find(RTFLAG_HOST, addr("2001:db8::" + std::to_string(100 + kNeighbours - 1)), &testDev));
    llExit();
    got += read_until(con, crlf(kSeparator) + ">");
    TaskSetPri(TaskSelf(), before);
    EXPECT_NE(got.find("2001:db8::100\r\n"), std::string::npos);
    EXPECT_NE(got.find("2001:db8::118\r\n"), std::string::npos);
    EXPECT_EQ(got.find("2001:db8::119\r\n"), std::string::npos) << got;
}

TEST_F(ConIpv6Test, AFlushRemovesTheHostRoutesOfItsInterfaceOnly)
{
    add_second_interface();
    ASSERT_EQ(second.index, 2u);
    run_cases({
        {"ipv6 init 1", "IPv6 stack has been initialized on 1\n"},
        {"ipv6 init 2", "IPv6 stack has been initialized on 2\n"},
    });
    neighbour(&testDev, "2001:db8::20", 0x20);
    neighbour(&testDev, "2001:db8::21", 0x21);
    neighbour(&second, "2001:db8:5::20", 0x30);
    run_cases({
        {"ipv6 flushroutes 9", "Error: could not find device object for interface 9\n"},
        {"ipv6 flushroutes 2", "Removing route to non-local host 2001:db8:5::20\n"},
        {"ipv6 flushroutes 2", ""},
    });
    EXPECT_TRUE(has_host_route("2001:db8::20", &testDev));
    EXPECT_TRUE(has_host_route("2001:db8::21", &testDev));
    EXPECT_EQ(command("ipv6 flushroutes 1"),
              "Removing route to non-local host 2001:db8::21\nRemoving route to non-local host 2001:db8::20\n");
    EXPECT_FALSE(has_host_route("2001:db8::20", &testDev));
    const std::string route = command("ipv6 route");
    EXPECT_NE(route.find("LOCAL"), std::string::npos);   // the local routes stay
    EXPECT_EQ(route.find("HOST"), std::string::npos);
}

// A router on the link: its default route, the host route to the router itself and a host route
// redirected through it. The flush takes the two host routes, each reported, and leaves the
// default route, which is no host route.
TEST_F(ConIpv6Test, AFlushReportsEveryHostRouteItTakesAndKeepsTheDefaultRoute)
{
    ASSERT_EQ(command("ipv6 init 1"), "IPv6 stack has been initialized on 1\n");
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x77, 0x01};
    llEnter();
    void* gw = Rt6Create(RTFLAG_GATEWAY, IPV6_UNSPECIFIED_ADDRESS, IPV6_UNSPECIFIED_ADDRESS, addr("fe80::1"), mac,
                         &testDev, INFINITE_LT);
    if (gw) Rt6Free(gw);
    void* via = Rt6Create(RTFLAG_HOST, addr("2001:db8:9::5"), IPV6_HOST_MASK, addr("fe80::1"), mac, &testDev, INFINITE_LT);
    if (via) Rt6Free(via);
    llExit();
    ASSERT_NE(gw, nullptr);
    ASSERT_NE(via, nullptr);
    neighbour(&testDev, "fe80::1", 0x01);
    const std::string got = command("ipv6 flushroutes 1");
    EXPECT_NE(got.find("Removing route to non-local host fe80::1\n"), std::string::npos) << got;
    EXPECT_NE(got.find("Removing route to non-local host 2001:db8:9::5\n"), std::string::npos) << got;
    EXPECT_FALSE(has_host_route("fe80::1", &testDev));
    EXPECT_FALSE(has_host_route("2001:db8:9::5", &testDev));
    llEnter();
    const bool kept = Rt6FindDefaultRouter(addr("fe80::1"), &testDev) != nullptr;
    llExit();
    EXPECT_TRUE(kept) << "the default route is no host route";
}

TEST_F(ConIpv6Test, CountersAreDumpedInTheirLayout)
{
    std::string core = "\nIPv# Core Statistics:\n";
    const struct {
        const char* name;
        const char* end;
    } items[] = {{"InReceives", "  "},    {"InHdrErrors", "\n"},     {"InMcastPkts", "  "},  {"InTruncatedPkts", "\n"},
                 {"InForwErrors", "  "},  {"InExtnHdrErrors", "\n"}, {"InReasmReqds", "  "}, {"InReasmFails", "\n"},
                 {"InReasmOKs", "  "},    {"InUnknownProtos", "\n"}, {"InDelivers", "  "},   {"OutRequests", "\n"},
                 {"OutNoRoutes", "  "},   {"OutFragReqds", "\n"},    {"OutFragFails", "  "}, {"OutFragOKs", "\n"},
                 {"OutFragCreates", "\n"}, {"OutMcastPkts", "  "},   {"OutDiscards", "\n"},  {"OutTransmits", "  "}};
    for (const auto& i : items) {
        std::string label = i.name;
        label.resize(18, ' ');
        core += "   " + label + "= #" + i.end;
    }
    EXPECT_EQ(digits_as_hash(command("ipv6 stats CORE", "  ")), core);
    EXPECT_EQ(digits_as_hash(command("ipv6 stats icmp")),
              "\nICMPv# Statistics:\n   InMsgs        = #     InErrors      = #\n   OutMsgs       = #  "
              "   OutErrors     = #\n   DADSuccess    = #     DADFailures   = #\n");
    const std::string tcp = command("ipv6 stats tcp");
    EXPECT_TRUE(tcp.starts_with("\nIPv6 TCP Statistics:\n  RcvTotal       = ")) << tcp;
    EXPECT_NE(tcp.find("  SndPack (data) = "), std::string::npos);
    EXPECT_TRUE(tcp.ends_with("  RexmtTimeout   = 0000000000\n")) << tcp;
    const std::string udp = command("ipv6 stats udp");
    EXPECT_TRUE(udp.starts_with("\nIPv6 UDP Statistics:\n  RcvTotal       = ")) << udp;
    EXPECT_NE(udp.find("\nRAW Statistics:\n  RcvTotal       = "), std::string::npos);
    run_cases({
        {"ipv6 stats",
         "\n[IPv6 Stats Command]\n\nCalled to dump out internal IPv6 stack statistics.\n\n"
         "ipv6 stats core      - Print out IPv6 core stack statistics\n"
         "ipv6 stats icmp      - Print out ICMPv6 statistics\n"
         "ipv6 stats tcp       - Print out IPv6 TCP statistics\n"
         "ipv6 stats udp       - Print out IPv6 UDP and RAW statistics\n"},
        {"ipv6 stats core udp", "\nIllegal argument. Type 'ipv6 stats' for help\n"},
        {"ipv6 stats nat", "\nIllegal argument. Type 'ipv6 stats' for help\n"},
    });
}

}  // namespace
