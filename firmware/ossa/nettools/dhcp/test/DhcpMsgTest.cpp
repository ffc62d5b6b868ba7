// The DHCP client's messages on a running stack: the 548-byte messages and their options,
// every option measured against the room, hostile replies refused and counted by name, and a
// reply's options published as system-information entries and cleared again.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/dhcp/dhcp.h"
#include "ossa/nettools/dhcp/test/DhcpReply.h"
#include "ossa/os/mem.h"
#include "ossa/test/IpFixture.h"

namespace ossa_testing {
namespace {

constexpr uint8_t kMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr uint32_t kServer = IPN_ADDR(10, 0, 0, 1), kOffered = IPN_ADDR(10, 0, 0, 50);

// A lease record as DHCPOpen leaves it, on the test's heap.
struct Lease {
    DHCPLEASE* l = static_cast<DHCPLEASE*>(mmBulkAlloc(sizeof(DHCPLEASE)));
    uint8_t options[DHCP_MAX_REQUESTED] = {1};
    Lease(const std::string& host = "zelsoc")
    {
        mmZeroInit(l, sizeof(DHCPLEASE));
        std::memcpy(l->MacAddress, kMac, 6);
        std::strncpy(l->HostName, host.c_str(), sizeof l->HostName - 1);
        l->Sock = INVALID_SOCKET;
        l->pOptions = options;
        l->options_len = 1;
        l->IPServer = IPN_BROADCAST;
        dhcpNewXid(l);
    }
    ~Lease()
    {
        dhcpOptionsClear(l);
        mmBulkFree(l);
    }
    Bytes sent() const { return Bytes(l->Buffer, l->Buffer + l->SendSize); }
    void received(const Bytes& reply)
    {
        std::memset(l->Buffer, 0, sizeof l->Buffer);
        std::memcpy(l->Buffer, reply.data(), reply.size() < sizeof l->Buffer ? reply.size() : sizeof l->Buffer);
        l->ReceivedSize = static_cast<int>(reply.size());
    }
    Bytes xid() const { return Bytes(reinterpret_cast<const uint8_t*>(&l->Xid), reinterpret_cast<const uint8_t*>(&l->Xid) + 4); }
};

Bytes mac() { return Bytes(kMac, kMac + 6); }

class DhcpMessageTest : public IpStackTest {};

TEST_F(DhcpMessageTest, DiscoverIs548BytesWithItsOptionsInOrder)
{
    Lease lease;
    ASSERT_EQ(dhcpBuildDiscover(lease.l), 548);
    const Bytes m = lease.sent();
    ASSERT_EQ(m.size(), 548u);
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 4), (Bytes{1, 1, 6, 0}));
    EXPECT_EQ(Bytes(m.begin() + 4, m.begin() + 8), lease.xid());
    EXPECT_EQ(Bytes(m.begin() + 8, m.begin() + 28), Bytes(20, 0));   // secs, flags, addresses
    EXPECT_EQ(Bytes(m.begin() + 28, m.begin() + 34), mac());
    EXPECT_EQ(Bytes(m.begin() + 236, m.begin() + 240), (Bytes{99, 130, 83, 99}));
    Bytes want = {61, 7, 1, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 12, 6, 'z', 'e', 'l', 's', 'o', 'c', 53, 1, 1,
                  55, 7, 1, 3, 6, 15, 44, 46, 47, 255};
    EXPECT_EQ(Bytes(m.begin() + 240, m.begin() + 240 + static_cast<long>(want.size())), want);
    EXPECT_EQ(Bytes(m.begin() + 240 + static_cast<long>(want.size()), m.end()), Bytes(308 - want.size(), 0));
}

TEST_F(DhcpMessageTest, RequestListAddsTheConfiguredOptionsNotAlreadyAsked)
{
    Lease lease;
    lease.options[0] = 3;
    lease.options[1] = 42;
    lease.l->options_len = 2;
    dhcpBuildDiscover(lease.l);
    EXPECT_EQ(options_of(lease.sent()).at(55), (Bytes{1, 3, 6, 15, 44, 46, 47, 42}));
}

TEST_F(DhcpMessageTest, RequestsCarryTheAddressAsTheirStateAsks)
{
    Lease lease;
    lease.l->IPAddress = kOffered;
    lease.l->IPServer = kServer;
    lease.l->State = REQUESTING;
    dhcpBuildRequest(lease.l);
    auto opts = options_of(lease.sent());
    EXPECT_EQ(word(lease.sent(), 12), 0u);
    EXPECT_EQ(opts.at(53), Bytes{3});
    EXPECT_EQ(opts.at(50), (Bytes{10, 0, 0, 50}));
    EXPECT_EQ(opts.at(54), (Bytes{10, 0, 0, 1}));

    lease.l->State = RENEWING;
    dhcpBuildRequest(lease.l);
    opts = options_of(lease.sent());
    EXPECT_EQ(word(lease.sent(), 12), kOffered);
    EXPECT_EQ(opts.count(50) + opts.count(54), 0u);
    EXPECT_EQ(opts.count(55), 1u);

    dhcpBuildDecline(lease.l);
    opts = options_of(lease.sent());
    EXPECT_EQ(opts.at(53), Bytes{4});
    EXPECT_EQ(opts.at(50), (Bytes{10, 0, 0, 50}));
    EXPECT_EQ(opts.count(55), 0u);
}

// Every message keeps its own options and ends with End inside the 548 bytes, however long the
// configured host name and client identifier are: the identifier that does not fit gives way
// to the MAC form, the name is cut.
TEST_F(DhcpMessageTest, LongHostNameAndClientIdAreCutToTheRoomNeverWrapped)
{
    struct Case {
        size_t name, id;
        size_t wantName;
        bool macForm;
    } cases[] = {
        {6, 0, 6, true},
        {6, 20, 6, false},
        {255, 0, 308 - 9 - 2 - 89, true},
        {0, 254, 0, true},   // 257 option bytes leave no room for the request's own
        {100, 150, 308 - 153 - 2 - 89, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "name " << c.name << " id " << c.id);
        Lease lease(std::string(c.name, 'h'));
        lease.l->ClientID[0] = static_cast<uint8_t>(c.id);
        std::memset(lease.l->ClientID + 1, 'i', c.id);
        for (int i = 0; i < static_cast<int>(DHCP_MAX_REQUESTED); ++i) lease.options[i] = static_cast<uint8_t>(100 + i);
        lease.l->options_len = DHCP_MAX_REQUESTED;
        lease.l->State = REQUESTING;
        ASSERT_EQ(dhcpBuildRequest(lease.l), 548);
        const Bytes m = lease.sent();
        bool ended = false;
        auto opts = options_of(m, &ended);
        EXPECT_TRUE(ended);
        EXPECT_EQ(opts.at(12).size(), c.wantName);
        EXPECT_EQ(opts.at(61).size(), c.macForm ? 7u : c.id + 1);
        EXPECT_EQ(opts.at(61)[0], c.macForm ? 1 : 0);
        EXPECT_EQ(opts.at(55).size(), 7u + DHCP_MAX_REQUESTED);
        EXPECT_EQ(opts.count(50) + opts.count(54) + opts.count(53), 3u);
    }
}

// Each hostile reply is dropped (type 0, nothing written out) and counted in its statistic.
TEST_F(DhcpMessageTest, HostileRepliesAreDroppedAndCountedByName)
{
    struct Case {
        const char* what;
        std::function<void(Reply&)> spoil;
        uint32_t DHCPSTATS::*counter;
    } cases[] = {
        {"shorter than the header", [](Reply& r) { r.cut = 200; }, &DHCPSTATS::RcvShort},
        {"a request, not a reply", [](Reply& r) { r.op = 1; }, &DHCPSTATS::RcvNotReply},
        {"another exchange's xid", [](Reply& r) { r.xid[0] ^= 1; }, &DHCPSTATS::RcvBadXid},
        {"another client's chaddr", [](Reply& r) { r.chaddr[5] ^= 1; }, &DHCPSTATS::RcvBadChaddr},
        {"a wrong cookie", [](Reply& r) { r.cookie[3] = 0; }, &DHCPSTATS::RcvBadCookie},
        {"an option's length past the end", [](Reply& r) { r.extra = {43, 200, 1, 2}; r.end = false; },
         &DHCPSTATS::RcvBadOptions},
        {"an option code as the last byte", [](Reply& r) { r.extra = {43}; r.end = false; }, &DHCPSTATS::RcvBadOptions},
        {"truncated inside the options", [](Reply& r) { r.cut = 250; }, &DHCPSTATS::RcvBadOptions},
        {"message type of length 0", [](Reply& r) { r.typeLength = 0; }, &DHCPSTATS::RcvBadType},
        {"no message type", [](Reply& r) { r.type = 0; }, &DHCPSTATS::RcvBadType},
        {"no server identifier", [](Reply& r) { r.server = 0; }, &DHCPSTATS::RcvNoServerId},
        {"a server identifier of length 5", [](Reply& r) { r.serverLength = 5; }, &DHCPSTATS::RcvNoServerId},
        {"another server", [](Reply& r) { r.server = IPN_ADDR(10, 0, 0, 9); }, &DHCPSTATS::RcvOtherServer},
        {"an ACK for another address", [](Reply& r) { r.yiaddr = IPN_ADDR(10, 0, 0, 51); }, &DHCPSTATS::RcvOtherAddress},
        {"an OFFER of no address", [](Reply& r) { r.type = DHCPOFFER; r.yiaddr = 0; }, &DHCPSTATS::RcvBadAddress},
        {"an OFFER of the broadcast address", [](Reply& r) { r.type = DHCPOFFER; r.yiaddr = IPN_BROADCAST; },
         &DHCPSTATS::RcvBadAddress},
        {"an OFFER of a group address", [](Reply& r) { r.type = DHCPOFFER; r.yiaddr = IPN_ADDR(224, 0, 0, 9); },
         &DHCPSTATS::RcvBadAddress},
        {"an OFFER of a loop-back address", [](Reply& r) { r.type = DHCPOFFER; r.yiaddr = IPN_ADDR(127, 0, 0, 1); },
         &DHCPSTATS::RcvBadAddress},
        {"an OFFER of a reserved address", [](Reply& r) { r.type = DHCPOFFER; r.yiaddr = IPN_ADDR(240, 0, 0, 1); },
         &DHCPSTATS::RcvBadAddress},
        {"an ACK without a lease time", [](Reply& r) { r.lease = 0; }, &DHCPSTATS::RcvNoLeaseTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lease lease;
        lease.l->IPServer = kServer;
        lease.l->IPAddress = kOffered;
        Reply r(DHCPACK, lease.xid(), mac(), kOffered, kServer);
        c.spoil(r);
        const DHCPSTATS before = OSSA_dhcps;
        lease.received(r.bytes());
        uint32_t ip = 7, server = 7;
        EXPECT_EQ(dhcpVerifyMessage(lease.l, &ip, &server), 0);
        EXPECT_EQ(ip, 7u);
        EXPECT_EQ(server, 7u);
        EXPECT_EQ(OSSA_dhcps.*c.counter, before.*c.counter + 1);
    }
}

TEST_F(DhcpMessageTest, AcceptedRepliesGiveTheirTypeAddressAndServer)
{
    Lease lease;
    // While selecting an OFFER is taken whatever its address, from any server.
    Reply offer(DHCPOFFER, lease.xid(), mac(), kOffered, kServer);
    lease.received(offer.bytes());
    uint32_t ip = 0, server = 0;
    EXPECT_EQ(dhcpVerifyMessage(lease.l, &ip, &server), DHCPOFFER);
    EXPECT_EQ(ip, kOffered);
    EXPECT_EQ(server, kServer);
    // A reply filling the whole buffer, its last byte an option's code, is read within it.
    Reply full(DHCPNAK, lease.xid(), mac(), 0, kServer);
    full.end = false;
    full.extra.assign(DHCP_BUFFER_SIZE - full.bytes().size(), 0);
    full.extra.back() = 43;
    lease.received(full.bytes());
    EXPECT_EQ(lease.l->ReceivedSize, static_cast<int>(DHCP_BUFFER_SIZE));
    EXPECT_EQ(dhcpVerifyMessage(lease.l, nullptr, nullptr), 0);
    full.extra.back() = 0;
    lease.received(full.bytes());
    EXPECT_EQ(dhcpVerifyMessage(lease.l, nullptr, nullptr), DHCPNAK);
}

// While selecting or rebinding, any server may answer; a reply whose identifier no server can
// have is refused, or the client would renew with nobody, or with everybody.
TEST_F(DhcpMessageTest, AReplyFromAServerIdentifierNoServerHasIsRefused)
{
    for (uint8_t type : {DHCPOFFER, DHCPACK, DHCPNAK})
    for (uint32_t id : {IPN_BROADCAST, 0u}) {
        SCOPED_TRACE(testing::Message() << int(type) << " " << id);
        Lease lease;
        Reply offer(type, lease.xid(), mac(), kOffered, 0);
        offer.extra = {54, 4};
        offer.extra.insert(offer.extra.end(), reinterpret_cast<const uint8_t*>(&id), reinterpret_cast<const uint8_t*>(&id) + 4);
        const uint32_t before = OSSA_dhcps.RcvBadServerId;
        lease.received(offer.bytes());
        uint32_t ip = 7, server = 7;
        EXPECT_EQ(dhcpVerifyMessage(lease.l, &ip, &server), 0);
        EXPECT_EQ(server, 7u);
        EXPECT_EQ(OSSA_dhcps.RcvBadServerId, before + 1);
    }
}

// A reply may end without End, on an option's last byte or in pads; an option of length 0,
// whatever its number, stores nothing and spoils nothing else.
TEST_F(DhcpMessageTest, OptionsAreReadToTheLastByteAndEmptyOnesStoreNothing)
{
    struct Case {
        const char* what;
        Bytes extra;
        bool end;
    } cases[] = {
        {"an option ending on the last byte", {43, 2, 1, 2}, false},
        {"pads to the last byte", Bytes(30, 0), false},
        {"a second message type", {53, 1, DHCPNAK}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lease lease;
        Reply r(DHCPACK, lease.xid(), mac(), kOffered, kServer);
        r.extra = c.extra;
        r.end = c.end;
        lease.received(r.bytes());
        EXPECT_EQ(dhcpVerifyMessage(lease.l, nullptr, nullptr), DHCPACK);
    }
    for (uint32_t code = 1; code < 255; ++code) {
        SCOPED_TRACE(code);
        Lease lease;
        Reply r(DHCPACK, lease.xid(), mac(), kOffered, kServer);
        r.extra = {static_cast<uint8_t>(code), 0, 1, 4, 255, 255, 255, 0};
        lease.received(r.bytes());
        ASSERT_EQ(dhcpVerifyMessage(lease.l, nullptr, nullptr), DHCPACK);
        dhcpPacketProcess(lease.l);
        EXPECT_EQ(lease.l->IPSubnetMask, IPN_ADDR(255, 255, 255, 0));
        EXPECT_EQ(lease.l->LeaseTime, HNC32(3600));
        // Only the reply's message type, server, lease time and mask are stored.
        EXPECT_EQ(info(code).size(), code == 53 || code == 54 || code == 51 || code == 1 ? 1u : 0u);
    }
}

TEST_F(DhcpMessageTest, ReplyOptionsBecomeEntriesAndOnlyTheClientsAreCleared)
{
    const Bytes configured = {192, 0, 2, 53};
    ASSERT_GE(CfgAddEntry(nullptr, CFG_TAG_SYSTEMINFO, 6, CFG_ADD_NOSAVE, 4, configured.data(), nullptr), 0);
    Lease lease;
    Reply ack(DHCPACK, lease.xid(), mac(), kOffered, kServer);
    ack.extra = {6, 12, 10, 0, 0, 1, 10, 0, 0, 2, 10, 0, 0, 3, 1, 4, 255, 255, 255, 0, 3, 8, 10, 0, 0, 1, 10, 0, 0, 2,
                 58, 3, 0, 0, 9, 80, 2, 'x', 'y'};
    const std::string domain(200, 'd');
    ack.extra.push_back(15);
    ack.extra.push_back(200);
    ack.extra.insert(ack.extra.end(), domain.begin(), domain.end());
    lease.received(ack.bytes());
    dhcpPacketProcess(lease.l);
    EXPECT_EQ(info(6), (std::vector<Bytes>{configured, {10, 0, 0, 1}, {10, 0, 0, 2}, {10, 0, 0, 3}}));
    EXPECT_EQ(lease.l->IPSubnetMask, IPN_ADDR(255, 255, 255, 0));
    EXPECT_EQ(lease.l->IPGate, IPN_ADDR(10, 0, 0, 1));
    EXPECT_EQ(lease.l->RenewalT1Time, 0u);   // option 58 of length 3: neither taken nor stored
    EXPECT_TRUE(info(58).empty());
    EXPECT_EQ(std::string(lease.l->DomainName), domain.substr(0, 127));
    EXPECT_EQ(info(15), (std::vector<Bytes>{Bytes(domain.begin(), domain.end())}));
    EXPECT_EQ(info(80), (std::vector<Bytes>{{'x', 'y'}}));
    EXPECT_EQ(info(51).size(), 1u);
    EXPECT_EQ(lease.l->LeaseTime, HNC32(3600));

    // A second reply replaces the client's entries; the configured name server stays.
    Reply second(DHCPACK, lease.xid(), mac(), kOffered, kServer);
    second.extra = {6, 4, 10, 0, 0, 7};
    lease.received(second.bytes());
    dhcpPacketProcess(lease.l);
    EXPECT_EQ(info(6), (std::vector<Bytes>{configured, {10, 0, 0, 7}}));
    EXPECT_TRUE(info(80).empty());
    EXPECT_TRUE(info(15).empty());
    dhcpOptionsClear(lease.l);
    EXPECT_EQ(info(6), (std::vector<Bytes>{configured}));
}

}  // namespace
}  // namespace ossa_testing
