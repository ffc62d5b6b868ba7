// The resolver against scripted name servers on a running stack: what the answers become in the
// caller's HOSTENT, the tries and the servers in turn, and the datagrams it will not take.
#include <cstring>

#include "oku/src/OkuByteOrder.h"
#include "ossa/nettools/dns/test/DnsFixture.h"
#include "ossa/stack/ipv6/ipv6.h"

namespace ossa_testing {
namespace {

using namespace dns_bytes;
using Script = std::function<std::vector<Datagram>(const Bytes&)>;

// Looks names and addresses up through the public calls while scripted servers answer over
// loop-back. The servers are asked in the order in which a test configures them, so the first
// server() call decides who gets the first query. A script builds its datagrams from the query's
// own bytes; the test then compares the HOSTENT in buffer with what the script sent, and the
// recorded queries with what should have been asked. Time is virtual, which lets the tests compare
// ticks exactly.
constexpr uint16_t kAnswer = DNS_FLAG_QR | DNS_FLAG_RD | DNS_FLAG_RA;
// How long one try waits for its answer: two seconds, at a tick per millisecond.
constexpr uint32_t kTryTicks = 2000;

// The lambda holds copies, because it runs during a later lookup, when the records passed in are
// gone. an goes into the header as given and must agree with the number of records by the caller's
// care.
Script answer(uint16_t flags, uint16_t an, const Bytes& records = {})
{
    return [=](const Bytes& q) { return std::vector<Datagram>{{53, reply_to(q, flags, an, records)}}; };
}
Bytes a_of(uint8_t last) { return rr(kToQuestion, T_A, {192, 168, 7, last}); }
uint32_t ip7(uint8_t last) { return IPN_ADDR(192, 168, 7, last); }
// The question name of a query as dotted text.
std::string asked(const Bytes& query)
{
    std::string name;
    // The name starts behind the 12-byte header, and a length byte leads from label to label: for
    // "a.bc" i is 12, then 14, and stops on the zero at 17. Queries are written without pointers,
    // so none is followed here.
    for (size_t i = 12; i < query.size() && query[i]; i += query[i] + 1) {
        if (!name.empty()) name += '.';
        name.append(query.begin() + static_cast<long>(i) + 1, query.begin() + static_cast<long>(i) + 1 + query[i]);
    }
    return name;
}
uint16_t asked_type(const Bytes& query)
{
    size_t i = 12;
    while (i < query.size() && query[i]) i += query[i] + 1;
    // i rests on the zero that ends the name; the type is in the two bytes after it, high byte
    // first. at() throws for a query cut before them.
    return static_cast<uint16_t>(query.at(i + 1) << 8 | query.at(i + 2));
}

using DnsResolverTest = DnsTest;

TEST_F(DnsResolverTest, ForwardAnswersBecomeTheHostEntry)
{
    // The server keeps a script that calls whatever current holds, so one server serves all cases;
    // current must be set before each lookup.
    Script current;
    ScriptedServer& srv = server(kOurIp, [&](const Bytes& q) { return current(q); });
    Bytes tenA;
    for (uint8_t i = 1; i <= 10; ++i) tenA = tenA + a_of(i);
    struct Case {
        const char* what;
        Script script;
        int result;
        std::string name;
        std::vector<uint32_t> addresses;
    };
    // A reply without error but without usable records is a success with a null name and no
    // addresses, TC included. After a CNAME, the entry has the target's name.
    const Case cases[] = {
        {"two A records", answer(kAnswer, 2, a_of(1) + a_of(2)), 0, "host1.lan", {ip7(1), ip7(2)}},
        {"ten A records, eight listed", answer(kAnswer, 10, tenA), 0, "host1.lan",
         {ip7(1), ip7(2), ip7(3), ip7(4), ip7(5), ip7(6), ip7(7), ip7(8)}},
        {"a CNAME, then an A record", answer(kAnswer, 2, rr(kToQuestion, T_CNAME, wire("real.lan")) + rr(wire("real.lan"), T_A, {192, 168, 7, 9})),
         0, "real.lan", {ip7(9)}},
        {"no error and no answers", answer(kAnswer, 0), 0, "(null)", {}},
        {"TC set", answer(kAnswer | DNS_FLAG_TC, 1, a_of(1)), 0, "(null)", {}},
        {"the name does not exist", answer(kAnswer | DNS_FLAG_AA | DNS_ENXDOMAIN, 0), DNS_ENXDOMAIN, "", {}},
        {"refused with authority", answer(kAnswer | DNS_FLAG_AA | DNS_EREFUSED, 0), DNS_EREFUSED, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        current = c.script;
        srv.queries.clear();
        ASSERT_EQ(DNSGetHostByName("host1.lan", buffer, sizeof buffer), c.result);
        // One query per case: neither an empty or truncated reply nor an error with authority
        // leads to another try.
        ASSERT_EQ(srv.queries.size(), 1u);
        EXPECT_EQ(asked(srv.queries[0].bytes), "host1.lan");
        EXPECT_EQ(asked_type(srv.queries[0].bytes), T_A);
        if (c.result != 0) continue;
        EXPECT_EQ(name(), c.name);
        EXPECT_EQ(host()->h_addrtype, AF_INET);
        EXPECT_EQ(host()->h_length, 4);
        EXPECT_EQ(v4_addresses(), c.addresses);
        // Slots behind the last address must be null, since callers may walk the list to its first
        // null pointer.
        for (int i = host()->h_addrcnt; i < HOSTENT_MAXADDR; ++i) EXPECT_EQ(host()->h_addr_list[i], nullptr);
    }
}

TEST_F(DnsResolverTest, ReverseAndIpv6LookupsAskTheirNamesAndListTheAddress)
{
    Script current;
    ScriptedServer& srv = server(kOurIp, [&](const Bytes& q) { return current(q); });

    current = answer(kAnswer, 1, rr(kToQuestion, T_PTR, wire("host1.lan")));
    ASSERT_EQ(DNSGetHostByAddr(kOurIp, buffer, sizeof buffer), 0);
    EXPECT_EQ(asked(srv.queries.back().bytes), "10.1.168.192.in-addr.arpa");
    EXPECT_EQ(asked_type(srv.queries.back().bytes), T_PTR);
    EXPECT_EQ(name(), "host1.lan");
    // The PTR answer holds a name and no address; the one listed is the address that was asked
    // for.
    EXPECT_EQ(v4_addresses(), std::vector<uint32_t>{kOurIp});

    IP6N loopback{};
    loopback.u8[15] = 1;
    ASSERT_EQ(DNSGetHostByAddr2(loopback, buffer, sizeof buffer), 0);
    // The name has one label for each of the 32 half bytes, lowest first, so ::1 starts with its 1
    // and goes on with 31 zeros.
    std::string expected = "1";
    for (int i = 0; i < 31; ++i) expected += ".0";
    EXPECT_EQ(asked(srv.queries.back().bytes), expected + ".ip6.arpa");
    EXPECT_EQ(name(), "host1.lan");
    EXPECT_EQ(host()->h_addrtype, AF_INET6);
    EXPECT_EQ(host()->h_length, 16);
    ASSERT_EQ(host()->h_addrcnt, 1);
    EXPECT_EQ(std::memcmp(host()->h_addr_list[0], loopback.u8, 16), 0);

    const Bytes v6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    // Addresses of 15 and 17 bytes contribute nothing.
    current = answer(kAnswer, 3, rr(kToQuestion, T_AAAA, Bytes(15, 1)) + rr(kToQuestion, T_AAAA, Bytes(17, 1)) + rr(kToQuestion, T_AAAA, v6));
    ASSERT_EQ(DNSGetHostByName2("host1.lan", AF_INET6, buffer, sizeof buffer), 0);
    EXPECT_EQ(asked_type(srv.queries.back().bytes), T_AAAA);
    EXPECT_EQ(name(), "host1.lan");
    EXPECT_EQ(host()->h_addrtype, AF_INET6);
    ASSERT_EQ(host()->h_addrcnt, 1);
    EXPECT_EQ(std::memcmp(host()->h_addr_list[0], v6.data(), 16), 0);
}

TEST_F(DnsResolverTest, ASilentServerGetsThreeTriesTwoSecondsApartThenTheNextIsAsked)
{
    ScriptedServer& silent = server(kSecondIp);
    ScriptedServer& next = server(kOurIp, answer(kAnswer, 1, a_of(1)));
    ASSERT_EQ(DNSGetHostByName("host1.lan", buffer, sizeof buffer), 0);
    EXPECT_EQ(v4_addresses(), std::vector<uint32_t>{ip7(1)});
    ASSERT_EQ(silent.queries.size(), 3u);
    ASSERT_EQ(next.queries.size(), 1u);
    // Counted from the first query, the silent server is asked at 0, 2000 and 4000 ticks and the
    // next one at 6000: the last try waits its full time too.
    EXPECT_EQ(silent.queries[1].tick - silent.queries[0].tick, kTryTicks);
    EXPECT_EQ(silent.queries[2].tick - silent.queries[1].tick, kTryTicks);
    EXPECT_EQ(next.queries[0].tick - silent.queries[2].tick, kTryTicks);
    // A fresh identifier for every try.
    EXPECT_EQ(silent.queries[0].id, 1);
    EXPECT_EQ(silent.queries[1].id, 2);
    EXPECT_EQ(silent.queries[2].id, 3);
    EXPECT_EQ(next.queries[0].id, 4);
}

TEST_F(DnsResolverTest, ForeignDatagramsDoNotExtendATry)
{
    ScriptedServer& chatty = server(kSecondIp, {}, true);   // a datagram from another port every 1.5 s
    ScriptedServer& next = server(kOurIp, answer(kAnswer, 1, a_of(1)));
    ASSERT_EQ(DNSGetHostByName("host1.lan", buffer, sizeof buffer), 0);
    ASSERT_EQ(chatty.queries.size(), 3u);
    // If a dropped datagram restarted the wait, the one at 1500 ticks would put off the second
    // query to 3500 or later.
    EXPECT_EQ(chatty.queries[1].tick - chatty.queries[0].tick, kTryTicks);
    EXPECT_EQ(chatty.queries[2].tick - chatty.queries[1].tick, kTryTicks);
    EXPECT_EQ(next.queries.size(), 1u);
}

TEST_F(DnsResolverTest, OnlyTheServersAnswerToTheQueryIsTaken)
{
    // Before the true answer: the same answer from another port, one with another identifier
    // and one to another question; each dropped while the try waits.
    ScriptedServer& srv = server(kOurIp, [](const Bytes& q) {
        // Each datagram carries another last octet (4, 2, 3 and the true 1), so the listed address
        // tells which one was taken. Flipping one bit is enough to make the identifier differ.
        Bytes otherId = reply_to(q, kAnswer, 1, a_of(2));
        otherId[1] ^= 1;
        Bytes otherQuestion = header(OKU_getBe16(q.data()), kAnswer, 1, 1) + question("HOST2.lan") + a_of(3);
        return std::vector<Datagram>{{kOtherPort, reply_to(q, kAnswer, 1, a_of(4))},
                                     {53, otherId},
                                     {53, otherQuestion},
                                     {53, reply_to(q, kAnswer, 1, a_of(1))}};
    });
    ASSERT_EQ(DNSGetHostByName("Host1.LAN", buffer, sizeof buffer), 0);
    EXPECT_EQ(v4_addresses(), std::vector<uint32_t>{ip7(1)});
    // The dropped datagrams do not cause a resend; the true answer is still taken within the first
    // try.
    EXPECT_EQ(srv.queries.size(), 1u);
}

TEST_F(DnsResolverTest, AnErrorWithoutAuthorityAsksTheNextServerAndAnAuthoritativeOneEndsTheSearch)
{
    ScriptedServer& failing = server(kSecondIp, answer(kAnswer | DNS_ESERVFAIL, 0));
    ScriptedServer& silent = server(kOurIp);
    // The second server stays silent through its three tries, yet the result is the first one's
    // error and not DNS_ENODNSREPLY. An error is an answer, so the failing server is not asked
    // again.
    EXPECT_EQ(DNSGetHostByName("host1.lan", buffer, sizeof buffer), DNS_ESERVFAIL);
    EXPECT_EQ(failing.queries.size(), 1u);
    EXPECT_EQ(silent.queries.size(), 3u);

    failing.script = answer(kAnswer | DNS_FLAG_AA | DNS_ENXDOMAIN, 0);
    failing.queries.clear();
    silent.queries.clear();
    EXPECT_EQ(DNSGetHostByName("host1.lan", buffer, sizeof buffer), DNS_ENXDOMAIN);
    EXPECT_EQ(failing.queries.size(), 1u);
    EXPECT_EQ(silent.queries.size(), 0u);
}

TEST_F(DnsResolverTest, RefusedArgumentsAndNoServerSendNothing)
{
    const std::string label64 = std::string(64, 'x') + ".lan";
    struct Case {
        const char* what;
        std::function<int(void*, int)> lookup;
        int result;
    };
    // No server is configured, so the other codes show that an argument was refused before the
    // search for a server could fail. A dotless name is completed for DNSGetHostByName but refused
    // for IPv6. The 64-character label fits the record's name and fails only because it cannot be
    // written into a query.
    const Case cases[] = {
        {"a name of 256 characters", [](void* b, int n) { return DNSGetHostByName(std::string(256, 'a').c_str(), b, n); }, DNS_ENOMEM},
        {"a name of 128 characters", [](void* b, int n) { return DNSGetHostByName((std::string(124, 'a') + ".lan").c_str(), b, n); }, DNS_EOVERFLOW},
        {"a label of 64 characters", [&](void* b, int n) { return DNSGetHostByName(label64.c_str(), b, n); }, DNS_EOVERFLOW},
        {"family 17", [](void* b, int n) { return DNSGetHostByName2("host1.lan", 17, b, n); }, DNS_ENOTIMP},
        {"IPv6 and no dot", [](void* b, int n) { return DNSGetHostByName2("host1", AF_INET6, b, n); }, DNS_EFORMERR},
        {"a buffer smaller than the entry", [](void* b, int) { return DNSGetHostByName("host1.lan", b, sizeof(HOSTENT) - 1); }, DNS_EOVERFLOW},
        {"no server configured", [](void* b, int n) { return DNSGetHostByAddr(kPeerIp, b, n); }, DNS_ENODNSREPLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.lookup(buffer, sizeof buffer), c.result);
    }
    EXPECT_EQ(datagrams_out(), 0u);
    EXPECT_STREQ(DNSErrorStrings[DNS_ENODNSREPLY], "No DNS Reply");
    EXPECT_STREQ(DNSErrorStrings[DNS_EOVERFLOW], "Overflow");
}

TEST_F(DnsResolverTest, AReverseAnswerAfterAnIpv6AddressIsListedWithinItsOwnBytes)
{
    // The AAAA makes the entry's addresses 16 bytes long; the PTR's IPv4 address then fills
    // the first 4 of its 16, the rest zero. A record of class 3 is passed over.
    const Bytes v6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    Bytes chaos = rr(kToQuestion, T_A, {1, 2, 3, 4});
    // Byte 5 is the low byte of the class: two bytes of owner pointer and two of type come before
    // it.
    chaos[5] = 3;
    server(kOurIp, answer(kAnswer, 3, rr(kToQuestion, T_AAAA, v6) + chaos + rr(kToQuestion, T_PTR, wire("host1.lan"))));
    ASSERT_EQ(DNSGetHostByAddr(kOurIp, buffer, sizeof buffer), 0);
    EXPECT_EQ(name(), "host1.lan");
    EXPECT_EQ(host()->h_addrtype, AF_INET6);
    EXPECT_EQ(host()->h_length, 16);
    ASSERT_EQ(host()->h_addrcnt, 2);
    EXPECT_EQ(Bytes(host()->h_addr_list[0], host()->h_addr_list[0] + 16), v6);
    Bytes ours(16, 0);
    std::memcpy(ours.data(), &kOurIp, 4);
    EXPECT_EQ(Bytes(host()->h_addr_list[1], host()->h_addr_list[1] + 16), ours);
}

TEST_F(DnsResolverTest, ABufferOfExactlyTheRoomNeededHoldsTheAnswerAndOneByteLessOverflows)
{
    Script current;
    server(kOurIp, [&](const Bytes& q) { return current(q); });
    struct Case {
        const char* what;
        Script script;
        int need;   // bytes behind the entry
        size_t listed;
    };
    // In the first case name and address take 16 bytes and the owner copy needs 10 more; the
    // second address then reuses the copy's room. With 25 bytes only 9 are left for the copy, so
    // one address stays listed. In the second case the target takes 11 of 20 bytes and the copy of
    // "real.lan" the other 9; one byte less leaves no address at all.
    const Case cases[] = {
        // name 9 + 2, address 5, the second owner name's copy 10 (5 left for its address)
        {"two A records", answer(kAnswer, 2, a_of(1) + a_of(2)), 26, 1},
        // the CNAME's owner copy 10, its target 9 + 1 + 1 (9 left for the A's owner copy), address 5
        {"a CNAME, then an A record", answer(kAnswer, 2, rr(kToQuestion, T_CNAME, wire("real.lan")) + rr(wire("real.lan"), T_A, {192, 168, 7, 9})), 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        current = c.script;
        const int exact = static_cast<int>(sizeof(HOSTENT)) + c.need;
        EXPECT_EQ(DNSGetHostByName("host1.lan", buffer, exact), 0);
        // Kept aside now, because the next lookup writes over the same buffer.
        const size_t all = static_cast<size_t>(host()->h_addrcnt);
        EXPECT_EQ(DNSGetHostByName("host1.lan", buffer, exact - 1), DNS_EOVERFLOW);
        EXPECT_EQ(static_cast<size_t>(host()->h_addrcnt), c.listed);
        EXPECT_EQ(all, c.listed + 1);
    }
}

TEST_F(DnsResolverTest, ThreeSilentServersTakeThreeTriesOfTwoSecondsEach)
{
    ScriptedServer& first = server(kSecondIp);
    ScriptedServer& second = server(kOurIp);
    name_server(kPeerIp);   // beyond the stack, its address never resolved
    const uint32_t start = now_ticks();
    EXPECT_EQ(DNSGetHostByName("host1.lan", buffer, sizeof buffer), DNS_ENODNSREPLY);
    // 18000 ticks in all. The third server records nothing, so only the elapsed time shows that it
    // got its three tries as well.
    EXPECT_EQ(now_ticks() - start, 3 * 3 * kTryTicks);
    EXPECT_EQ(first.queries.size(), 3u);
    EXPECT_EQ(second.queries.size(), 3u);
}

TEST_F(DnsResolverTest, Ip6ArpaLabelsReadAsTheirAddressAndMalformedOnesStayWithinIt)
{
    std::string loopback = "1";
    for (int i = 0; i < 31; ++i) loopback += ".0";
    struct Case {
        std::string labels;
        Bytes address;
    };
    const Bytes zero(16, 0);
    Bytes one = zero;
    one[15] = 1;
    // Labels fill the address from its last byte backwards, low half first: "1.2" gives 0x21. A
    // label that is no hexadecimal digit holds its place as zero, so the 1 in "g.1.zz" lands in
    // the high half, 0x10, while empty labels hold no place.
    const Case cases[] = {
        {loopback + ".ip6.arpa", one},
        {"0.5.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.B.D.0.1.0.0.2.ip6.arpa", {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x50}},
        {"1.2", Bytes(15, 0) + Bytes{0x21}},
        {"", zero},
        {"....", zero},
        {"g.1.zz", Bytes(15, 0) + Bytes{0x10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels);
        std::vector<char> text(c.labels.begin(), c.labels.end());
        text.push_back(0);
        IP6N a;
        // The pattern would remain in any byte the call leaves unwritten, so short texts must
        // still set all 16.
        std::memset(&a, 0xAA, sizeof a);
        ASSERT_EQ(IPv6PTRStringToIPAddress(text.data(), &a), 0);
        EXPECT_EQ(Bytes(a.u8, a.u8 + 16), c.address);
    }
    IP6N a;
    char text[] = "1.0";
    // Only a null argument yields -1; the malformed texts above return 0.
    EXPECT_EQ(IPv6PTRStringToIPAddress(nullptr, &a), -1);
    EXPECT_EQ(IPv6PTRStringToIPAddress(text, nullptr), -1);
}

TEST_F(DnsResolverTest, AQueryOtherThanAStandardOneIsNotImplementedAndNothingIsSent)
{
    name_server(kPeerIp);
    DNSREC q{};
    std::strcpy(q.Name, "host1.lan");
    q.Type = T_A;
    q.Class = C_IN;
    DNSREPLY* reply = nullptr;
    // The refusal counts as answered: the resolver makes up a reply without records, which the
    // caller has to free.
    ASSERT_EQ(DNSResolveQuery(1, &q, &reply), 1);
    EXPECT_EQ(reply->Flags, DNS_FLAG_QR | DNS_FLAG_RA | 1 | DNS_ENOTIMP);
    EXPECT_EQ(reply->NumAns, 0);
    DNSReplyFree(reply, 1);
    EXPECT_EQ(datagrams_out(), 0u);
}

TEST_F(DnsResolverTest, AnswersThatDoNotFitStopWithOverflowAndNothingBeyondTheBuffer)
{
    server(kOurIp, answer(kAnswer, 3, a_of(1) + a_of(2) + a_of(3)));
    // The entry, the name (9 + 2) and one address (5) leave 4 bytes: too few for the next owner name.
    const int size = static_cast<int>(sizeof(HOSTENT)) + 20;
    EXPECT_EQ(DNSGetHostByName("host1.lan", buffer, size), DNS_EOVERFLOW);
    EXPECT_EQ(name(), "host1.lan");
    EXPECT_EQ(v4_addresses(), std::vector<uint32_t>{ip7(1)});
    // Holds only if buffer was filled with 0xEE before the lookup; a write past the size given
    // would break the pattern.
    for (size_t i = static_cast<size_t>(size); i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
}

}  // namespace
}  // namespace ossa_testing
