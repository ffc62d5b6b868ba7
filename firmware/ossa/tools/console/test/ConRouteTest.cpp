// The console's "route", "lli", "ipaddr" and "vlan" commands on a running stack, typed into a
// logged-in console: each command's answer, and what it changed in the stack's tables.
#include <gtest/gtest.h>

#include "ossa/netctrl/netsrv.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/os/osif.h"
#include "ossa/tools/console/test/ConsoleFixture.h"

using namespace ossa_testing;

namespace {

const std::string kRouteHead =
    "\nAddress          Subnet Mask      Flags   Gateway\n"
    "---------------  ---------------  ------  -----------------\n";
const std::string kRouteError = "\nError in command line. Type 'route' for help\n";
const std::string kLliError = "\nError in command line. Type 'lli' for help\n";

// The fixture's own routes: its address's network and the address itself.
const std::string kOwnRoutes =
    "192.168.1.0      255.255.255.0    U   C   if-1\n"
    "192.168.1.10     255.255.255.255  U H  L  local (if-1)\n";

class ConRouteTest : public ConsoleSessionTest {
protected:
    // The address entries of interface 1, in order.
    static std::vector<uint32_t> address_entries()
    {
        std::vector<uint32_t> out;
        CI_IPNET n;
        for (uint32_t i = 1; CfgGetImmediate(nullptr, CFG_TAG_IFADDR, 1, i, sizeof n, &n) == sizeof n; ++i)
            out.push_back(n.IPAddr);
        return out;
    }
};

TEST_F(ConRouteTest, RoutesArePrintedAddedAndDeleted)
{
    run_cases({
        {"route",
         "\n[Route Command]\n\nCalled to print, add, or delete routes. Only IP addresses"
         "\nmay be used and they must in the traditional x.x.x.x format.\n\n"
         "route print                       - Print out the route table\n"
         "route add    IpDest IpMask IpGate - Create new gateway route\n"
         "route delete IpDest               - Delete gateway route\n\n"},
        {"route print", kRouteHead + kOwnRoutes + "\n"},
        {"route add 10.0.0.1 255.255.255.0 192.168.1.1", "\nIllegal destination/mask combination\n\n"},
        {"route add 10.0.0.0 255.255.255.0 192.168.1.1", "\nRoute created\n\n"},
        {"route PRINT", kRouteHead + "10.0.0.0         255.255.255.0    UG S    192.168.1.1      \n" + kOwnRoutes + "\n"},
        {"route delete 10.0.0.0", "\nRoute removed\n\n"},
        {"route delete 10.0.0.0", "\nRoute not found\n\n"},
        {"route add 10.0.0.0 255.0.255.0 192.168.1.1", "\nRoute not created\n\n"},   // a mask with holes
        {"route add 10.0.0.0 255.255.255.0", kRouteError},
        {"route add 10.0.0.x 255.255.255.0 192.168.1.1", kRouteError},
        {"route flush", kRouteError},
        {"route print", kRouteHead + kOwnRoutes + "\n"},
    });
}

TEST_F(ConRouteTest, StaticArpEntriesArePrintedAddedAndDeleted)
{
    run_cases({
        {"lli print", "\nNumber of Static ARP Entries: 0 \n"},
        {"lli add 192.168.1.5 00-11:22-33:44-55", "\nLLI Entry created\n\n"},
        {"lli add 192.168.1.6 00-11-22-33-44", "Invalid Format for MAC Address\n" + kLliError},
        {"lli add 192.168.1.6 00-11-22-33-44-55-66", "Invalid Format for MAC Address\n" + kLliError},
        {"lli add 192.168.1.x 00-11-22-33-44-55", kLliError},
        {"lli add 10.9.9.9 00-11-22-33-44-55", "\nLLI Entry not created\n\n"},   // no route there
        {"LLI PRINT",
         "\nNumber of Static ARP Entries: 1 \n\nSNo.      IP Address         MAC Address  \n"
         "------    -------------      --------------- \n"
         "1         192.168.1.5        00:11:22:33:44:55\n"},
        {"route print", kRouteHead + "192.168.1.0      255.255.255.0    U   C   if-1\n"
                                    "192.168.1.5      255.255.255.255  U HS    00:11:22:33:44:55\n"
                                    "192.168.1.10     255.255.255.255  U H  L  local (if-1)\n\n"},
        {"lli delete 192.168.1.5", "\nLLI Entry removed\n\n"},
        {"lli delete 192.168.1.5", "\nLLI Entry not found\n\n"},
        {"lli print", "\nNumber of Static ARP Entries: 0 \n"},
    });
}

std::string display(const std::string& ipLines, int mtu = 1500)
{
    return "Interface Name: eth0\nInterface Id  : 1\n" + ipLines + "MTU           : " + std::to_string(mtu) +
           " bytes\nMAC Address   : 0x2-0x0-0x0-0x0-0x0-0x10\n\n\n";
}

TEST_F(ConRouteTest, InterfacesAreShownAndTheirMtuAndAddressesSet)
{
    const std::string mtuError = "ConConfigureMTU: Error: Invalid MTU specified.\n";
    const std::string addrError = "ConConfigureDREBObject: Error: Invalid IP address or mask.\n";
    const std::string ip = "IP Address    : 10.1.2.3\nIP Mask       : 255.255.0.0\n";
    run_cases({
        {"ipaddr all", display("")},
        {"ipaddr 1abc", display("")},
        {"ipaddr 9", "ConDisplayDREBObject: DREBIOCTL (DREB_GET_DEVICE_MTU) Failed with error code: -22\n"},
        {"ipaddr eth7", "ConDisplayDREBObject: Error: Incorrect device index specified\n"},
        {"ipaddr " + std::string(20, 'e'), "ConDisplayDREBObject: error object ID name too long\n"},
        {"ipaddr eth0 mtu 0", mtuError},
        {"ipaddr eth0 mtu 65536", mtuError},
        {"ipaddr eth0 mtu 9000", mtuError},   // beyond what an Ethernet frame carries
        {"ipaddr eth0 mtu 67", mtuError},
        {"ipaddr eth0 mtu 1400", ""},
        {"ipaddr eth0", display("", 1400)},
        {"ipaddr eth0 mtu 1500", ""},
        {"ipaddr eth9 mtu 1500", "ConConfigureMTU: Error: Device does not exist.\n"},
        {"ipaddr eth0 mac 02-00-00-00-00", "ConConfigureMAC: Invalid Format for MAC Address\n"},
        {"ipaddr eth0 mac 02-00-00-00-00-11", "ConConfigureMAC: DREBIOCTL (DREB_SET_DEVICE_MAC) Failed with error code: -45\n"},
        {"ipaddr eth0 10.1.2.3 255.255.0.0", ""},
        {"ipaddr eth0", display(ip)},
        // A mistyped address or mask changes nothing (it would replace the working address).
        {"ipaddr eth0 10.1.2.x 255.255.0.0", addrError},
        {"ipaddr eth0 10.1.2.4 255.0.255.0", addrError},
        {"ipaddr eth0 10.1.2.4 mask", addrError},
        // No interface address: none, the limited broadcast, a multicast group; nor a zero mask.
        {"ipaddr eth0 0.0.0.0 255.255.0.0", addrError},
        {"ipaddr eth0 255.255.255.255 255.255.255.255", addrError},
        {"ipaddr eth0 224.0.0.1 255.255.255.0", addrError},
        {"ipaddr eth0 10.1.2.4 0.0.0.0", addrError},
        {"ipaddr eth0", display(ip)},
        // The stack refuses an address bound already: the entry it would have replaced stays.
        {"ipaddr eth0 192.168.1.10 255.255.255.0", "ConConfigureDREBObject: Error: Unable to configure the device.\n"},
        {"ipaddr eth0", display(ip)},
        {"ipaddr eth0 del 10.9.9.9",
         "ConRemoveIPAddress: Error: Unable to find the given IP address binding for device.\n"},
        {"ipaddr eth9 del 10.1.2.3", "ConRemoveIPAddress: Error: Device does not exist.\n"},
        {"ipaddr eth0 10.1.2.3", "\n[ipaddr Command]\n\nUse this to configure DREB Objects\n\n"
                                 "ipaddr all                       - Display configuration for all DREB object\n"
                                 "ipaddr <if>                      - Display configuration for the specified DREB object\n"
                                 "ipaddr <if> mac <MAC-ADDR>       - Configure the MAC Address of the DREB Object\n"
                                 "ipaddr <if> mtu <MTU>            - Configure the MTU of the DREB Object\n"
                                 "ipaddr <if> <ip_addr> <netmask>  - Configure the IP Address/Netmask\n"
                                 "ipaddr <if> del <ip_addr>        - Delete the IP Address from specified interface\n"},
    });
    EXPECT_EQ(address_entries(), std::vector<uint32_t>{IPN_ADDR(10, 1, 2, 3)});
    EXPECT_EQ(testDev.mtu, 1500u);
    EXPECT_EQ(command("ipaddr eth0 del 10.1.2.3"), "");
    EXPECT_TRUE(address_entries().empty());
}

TEST_F(ConRouteTest, RemovingAnAddressTakesTheEntryThatHoldsIt)
{
    CI_IPNET n{};
    n.NetType = 1;
    n.IPMask = IPN_ADDR(255, 255, 0, 0);
    for (uint32_t ip : {IPN_ADDR(10, 1, 0, 1), IPN_ADDR(10, 2, 0, 1)}) {
        n.IPAddr = ip;
        ASSERT_GE(CfgAddEntry(nullptr, CFG_TAG_IFADDR, 1, CFG_ADD_DUPLICATE | CFG_ADD_NOSAVE, sizeof n, &n, nullptr), 0);
    }
    EXPECT_EQ(command("ipaddr eth0 del 10.2.0.1"), "");
    EXPECT_EQ(address_entries(), std::vector<uint32_t>{IPN_ADDR(10, 1, 0, 1)});
    EXPECT_EQ(command("ipaddr 1 del 10.1.0.1"), "");
    EXPECT_TRUE(address_entries().empty());
}

TEST_F(ConRouteTest, VlanInterfacesAreAddedAndDeleted)
{
    const std::string help =
        "\n[vlan Command]\n\nUse this to add/del & configure VLAN Devices\n\n"
        "vlan add  <srcif> <vlan_id> <default prio>   - Adds a VLAN Device \n"
        "vlan del  <vlan_id_index>                    - Deletes a VLAN Device \n"
        "vlan send <dst_ip>                           - Tests SO_PRIORITY option by sending packets  \n";
    run_cases({
        {"vlan", help},
        {"vlan ADD eth0 5 1", help},
        {"vlan add eth0 0 3", "Incorrect VLAN Id specified.\n"},
        {"vlan add eth0 4096 3", "Error: Unable to create a VLAN Device errcode=-22\n"},
        {"vlan add eth9 5 3", "Error: Source Interface specified does not exist.\n"},
        {"vlan add eth0 5 1", "Successfully created new VLAN Device 2\n"},
        {"vlan add eth0 5 1", "Error: Unable to create a VLAN Device errcode=-22\n"},
        {"ipaddr eth0:5", "Interface Name: eth0:5\nInterface Id  : 2\nMTU           : 1496 bytes\n"
                          "MAC Address   : 0x2-0x0-0x0-0x0-0x0-0x10\n\n\n"},
        {"vlan del 1", "Error: Unable to delete the VLAN Device Error:-22\n"},
        {"vlan del eth0:5", "VLAN Device 2 has been deleted from the system.\n"},
        {"vlan del eth0:5", "Error: Device does not exist.\n"},
    });
}

TEST_F(ConRouteTest, TheSendTestRefusesPriorityEightAndSendsTenDatagrams)
{
    peer_answers_arp();
    sent.clear();
    std::string want = "TEST Case Passed: Priority 0x8 is incorrect and was detected\n";
    for (int p = 0; p < 8; ++p) want += "Packet with priority " + std::to_string(p) + " has been sent\n";
    want += "Packet with default priority has been sent\n";
    EXPECT_EQ(command("vlan send 192.168.1.20"), want);
    TaskSleep(100);
    std::vector<std::string> texts;
    for (const Bytes& f : sent) {
        if (f.size() < 42 || be16(f, 12) != OKU_ETHERTYPE_IPV4 || f[23] != 17 || be16(f, 36) != 10000) continue;
        EXPECT_EQ(be16(f, 34), 10000);
        texts.emplace_back(f.begin() + 42, f.begin() + 42 + (be16(f, 38) - 8));
    }
    std::vector<std::string> expected = {"Testing Socket Priority"};
    for (int p = 0; p < 8; ++p) expected.push_back("Testing Socket Priority " + std::to_string(p));
    expected.push_back("Testing Socket Priority 65535");
    EXPECT_EQ(texts, expected);
}

}  // namespace
