// The resolver's local answers: names and addresses in a local-domain network's domain are
// answered from the configuration with authority, and no datagram leaves.
#include <cstring>

#include "ossa/netctrl/netsrv.h"
#include "ossa/nettools/dns/dnslocal.h"
#include "ossa/nettools/dns/test/DnsFixture.h"
#include "ossa/nettools/inet/inet.h"

namespace ossa_testing {
namespace {

// Checks that names and addresses belonging to a configured local network get their reply without
// a name server. SetUp puts a host name, one network and two lease clients into the configuration;
// ask() then passes a question to DNSResolveQuery and flattens the reply to text, so that a test
// compares flags, records and their order in one step. Two tests also go through the public
// lookups and count the frames sent. Entries a test needs beyond those of SetUp must be added
// before it asks.
constexpr uint32_t kBoxIp = IPN_ADDR(10, 0, 0, 1);

class DnsLocalTest : public DnsTest {
protected:
    void SetUp() override
    {
        DnsTest::SetUp();
        own_host("box");
        network(DNS_LOCAL_DOMAIN_NET, kBoxIp, "lan");
        client(2, IPN_ADDR(10, 0, 0, 7), "cam");
        client(1, IPN_ADDR(10, 0, 0, 8), "old");   // a status the answers pass over
    }
    // CFG_ADD_UNIQUE keeps a single host name, so a later call in a test takes the place of the
    // "box" from SetUp. The stored size leaves out the terminator. A failed ASSERT ends this
    // helper, not the test that called it.
    static void own_host(const std::string& name)
    {
        ASSERT_GE(CfgAddEntry(nullptr, CFG_TAG_SYSTEMINFO, DNS_SYSINFO_HOSTNAME, CFG_ADD_UNIQUE,
                              static_cast<int32_t>(name.size()), name.data(), nullptr), 0);
    }
    // The mask is a /24: with kBoxIp, reverse questions for 10.0.0.x belong to the network.
    // CFG_ADD_DUPLICATE lets a second network stand beside "lan" on the same device.
    static void network(uint32_t type, uint32_t ip, const char* domain)
    {
        CI_IPNET ci{};
        ci.NetType = type;
        ci.IPAddr = ip;
        ci.IPMask = IPN_ADDR(255, 255, 255, 0);
        std::strcpy(ci.Domain, domain);
        ASSERT_GE(CfgAddEntry(nullptr, CFG_TAG_IFADDR, testDev.index, CFG_ADD_DUPLICATE, sizeof ci, &ci, nullptr), 0);
    }
    static void client(uint32_t status, uint32_t ip, const char* name)
    {
        CI_CLIENT c{};
        c.Status = status;
        c.IPAddr = ip;
        std::strcpy(c.Hostname, name);
        ASSERT_GE(CfgAddEntry(nullptr, CFG_TAG_LEASECLIENT, testDev.index, CFG_ADD_DUPLICATE, sizeof c, &c, nullptr), 0);
    }

    // The question's answer as "flags" then one line per answer record; "not answered" when no
    // step (and no server) answered.
    static std::vector<std::string> ask(uint16_t type, const char* name)
    {
        DNSREC q{};
        std::strcpy(q.Name, name);
        q.Type = type;
        q.Class = C_IN;
        DNSREPLY* reply = nullptr;
        if (!DNSResolveQuery(0, &q, &reply)) return {"not answered"};
        char line[200];
        std::snprintf(line, sizeof line, "%04x", reply->Flags);
        std::vector<std::string> out{line};
        const DNSREC* r = reply->pAns;
        for (uint16_t i = 0; i < reply->NumAns; ++i, r = r->pNext) {
            char data[DNS_NAME_ROOM];
            if (r->Type == T_A) {
                uint32_t a;
                std::memcpy(&a, r->Data, 4);
                NtIPN2Str(a, data);
            } else {
                std::memcpy(data, r->Data, sizeof data);
                // Names in local answers count their text without the terminator, unlike names
                // read from a message, where "real.lan" has a length of 9.
                EXPECT_EQ(r->DataLength, std::strlen(data));
            }
            std::snprintf(line, sizeof line, "%u %s %s %u", r->Type, r->Name, data, r->Ttl);
            out.emplace_back(line);
        }
        // The 1 goes with a reply that the resolver handed out; DnsMsgTest passes 0 for the
        // DNSREPLY it holds itself. The lines in out are copies, so they outlive the records.
        DNSReplyFree(reply, 1);
        return out;
    }
};

TEST_F(DnsLocalTest, TheLocalDomainIsAnsweredFromTheConfiguration)
{
    using V = std::vector<std::string>;
    struct Case {
        uint16_t type;
        const char* name;
        V answer;
    };
    const Case cases[] = {
        {T_A, "box.lan", {"8480", "1 box.lan 10.0.0.1 14400", "5 box.lan box.lan 14400"}},
        {T_A, "BOX.LAN", {"8480", "1 BOX.LAN 10.0.0.1 14400", "5 BOX.LAN box.lan 14400"}},
        {T_CNAME, "cam.lan", {"8480", "1 cam.lan 10.0.0.7 14400", "5 cam.lan cam.lan 14400"}},
        {T_A, "other.lan", {"8483"}},
        {T_A, "old.lan", {"8483"}},
        {T_A, "host1.example", {"not answered"}},
        {T_PTR, "1.0.0.10.in-addr.arpa", {"8480", "12 1.0.0.10.in-addr.arpa box.lan 14400"}},
        {T_PTR, "7.0.0.10.in-addr.arpa", {"8480", "12 7.0.0.10.in-addr.arpa cam.lan 14400"}},
        {T_PTR, "9.0.0.10.in-addr.arpa", {"8483"}},
        {T_PTR, "1.0.168.192.in-addr.arpa", {"not answered"}},
        {T_NS, "lan", {"8480", "2 lan box.lan 14400", "1 box.lan 10.0.0.1 14400"}},
        {T_NS, "sub.lan", {"8480", "2 sub.lan box.lan 14400", "1 box.lan 10.0.0.1 14400"}},
        {T_NS, "example", {"not answered"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(c.type, c.name), c.answer);
    }
}

TEST_F(DnsLocalTest, ANetworkWithoutTheLocalDomainBitIsNeverAnswered)
{
    network(1, IPN_ADDR(10, 0, 1, 1), "corp");
    EXPECT_EQ(ask(T_A, "box.corp"), std::vector<std::string>{"not answered"});
    EXPECT_EQ(ask(T_PTR, "1.1.0.10.in-addr.arpa"), std::vector<std::string>{"not answered"});
}

TEST_F(DnsLocalTest, AHostNameTooLongForARecordGoesToTheServers)
{
    own_host(std::string(124, 'b'));   // with ".lan": 128 characters
    EXPECT_EQ(ask(T_PTR, "1.0.0.10.in-addr.arpa"), std::vector<std::string>{"not answered"});
    // The NS record carries the host's full name as its data, so it meets the same limit as the
    // PTR record.
    EXPECT_EQ(ask(T_NS, "lan"), std::vector<std::string>{"not answered"});
}

TEST_F(DnsLocalTest, AHostNameThatJustFitsARecordIsAnsweredLocally)
{
    // Two labels of 61, since a label may hold at most 63 characters: 61 + 1 + 61 + 4 is 127, one
    // below the length that goes to the servers.
    const std::string own = std::string(61, 'b') + "." + std::string(61, 'b'), full = own + ".lan";   // 127 characters
    own_host(own);
    // With a server configured, a question that was not answered locally would leave the device
    // and show in datagrams_out().
    name_server(kPeerIp);
    EXPECT_EQ(ask(T_PTR, "1.0.0.10.in-addr.arpa"), (std::vector<std::string>{"8480", "12 1.0.0.10.in-addr.arpa " + full + " 14400"}));
    ASSERT_EQ(DNSGetHostByName(full.c_str(), buffer, sizeof buffer), 0);
    EXPECT_EQ(name(), full);
    EXPECT_EQ(v4_addresses(), std::vector<uint32_t>{kBoxIp});
    EXPECT_EQ(datagrams_out(), 0u);
}

TEST_F(DnsLocalTest, LookupsInTheLocalDomainSendNoDatagram)
{
    name_server(kPeerIp);
    ASSERT_EQ(DNSGetHostByName("box.lan", buffer, sizeof buffer), 0);
    EXPECT_EQ(name(), "box.lan");
    EXPECT_EQ(v4_addresses(), std::vector<uint32_t>{kBoxIp});
    // Without a dot, the name is asked in the domain of the host's own entry.
    ASSERT_EQ(DNSGetHostByName("cam", buffer, sizeof buffer), 0);
    EXPECT_EQ(name(), "cam.lan");
    // The local denial has the AA flag, so the lookup ends with it although a server is
    // configured.
    EXPECT_EQ(DNSGetHostByName("other.lan", buffer, sizeof buffer), DNS_ENXDOMAIN);
    ASSERT_EQ(DNSGetHostByAddr(kBoxIp, buffer, sizeof buffer), 0);
    EXPECT_EQ(name(), "box.lan");
    EXPECT_EQ(v4_addresses(), std::vector<uint32_t>{kBoxIp});
    EXPECT_EQ(datagrams_out(), 0u);
}

}  // namespace
}  // namespace ossa_testing
