// The IPv6 core on a running stack: the address text forms and their parse errors, masks and
// the interface identifier, IPv6 switched on and off by MTU, the route table (cloning, default
// routers, cascades and expiry), the neighbour cache's transitions and timer, transmit with
// fragmentation at the smallest MTU on the way, and received datagrams dropped by name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "oku/src/OkuEthFrame.h"
#include "ossa/hal/lltimer.h"
#include "ossa/stack/bind6/bind6.h"
#include "ossa/stack/icmpv6/icmpv6.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/lli6/lli6.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/route6/route6.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/stack/utils/sum.h"
#include "ossa/test/IpFixture.h"

using namespace ossa_testing;

namespace {

// Offsets into a captured frame are this plus a position in the IPv6 header: +4 payload length, +6
// next header, +7 hop limit, +8 source, +24 destination, +40 the first byte behind the fixed
// header.
constexpr size_t kEth = OKU_ETH_HEADER_LEN;

// The helper returns a value, so it cannot use an ASSERT: unreadable text fails the test but the
// caller still carries on with whatever the parser left in `a`.
IP6N addr(const char* text)
{
    IP6N a{};
    EXPECT_EQ(IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>(text), &a), 0) << text;
    return a;
}

std::string text(IP6N a)
{
    char buf[IPV6_ADDR_TEXT_LEN];
    IPv6IPAddressToString(a, buf);
    return buf;
}

// Takes the groups in host order and stores them in network order. Fewer than eight leave the rest
// zero, so groups({1}) is 1:: and groups({}) is the unspecified address. There is no bound check:
// more than eight would write past the address.
IP6N groups(std::initializer_list<uint16_t> g)
{
    IP6N a{};
    int i = 0;
    for (uint16_t v : g) a.u16[i++] = HNC16(v);
    return a;
}

// Starts from zero because the routine leaves its target alone when the bit count is out of range.
IP6N mask(int bits)
{
    IP6N m{};
    IPv6GetSubnetMaskFromBits(&m, bits);
    return m;
}

// Pure address routines need IPv6Init's globals and flag, which the running stack has set.
class Ipv6AddressTest : public IpStackTest {};

TEST_F(Ipv6AddressTest, TextFormCompressesTheLongestZeroRunAndWritesMappedIpv4Dotted)
{
    struct Case {
        IP6N a;
        const char* compressed;
    } cases[] = {
        {groups({0xfe80, 0, 0, 0, 0x0a00, 0x09ff, 0xfedc, 0xfbdc}), "fe80::a00:9ff:fedc:fbdc"},
        {groups({0x4ffe, 0, 0, 0, 0, 0, 0x0a00, 1}), "4ffe::a00:1"},
        {groups({0x2001, 0x0db8, 0, 1, 0, 0, 0, 5}), "2001:db8:0:1::5"},
        {groups({1, 0, 0, 2, 0, 0, 0, 3}), "1:0:0:2::3"},         // the longer run, not the first
        {groups({1, 0, 0, 2, 0, 0, 3, 4}), "1::2:0:0:3:4"},       // equal runs: the left one
        {groups({0, 0, 1, 2, 3, 4, 5, 6}), "::1:2:3:4:5:6"},
        {groups({0xfe80, 0, 0, 0, 0, 0, 0, 0}), "fe80::"},
        {groups({1, 2, 3, 4, 5, 6, 0, 0}), "1:2:3:4:5:6::"},
        {groups({1, 0, 2, 3, 4, 5, 6, 7}), "1:0:2:3:4:5:6:7"},    // a single zero group stays 0
        {groups({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
        {groups({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
        {groups({0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0201}), "::ffff:192.0.2.1"},
        {groups({0xABCD, 0xEF01, 0, 0, 0, 0, 0, 0x00FF}), "abcd:ef01::ff"},
    };
    // Both directions are checked on one table: the binary form must give exactly this text, and
    // the text must parse back to the same binary form.
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.a), c.compressed);
        EXPECT_TRUE(IPv6CompareAddress(addr(c.compressed), c.a)) << c.compressed;   // the text reads back
    }
    // With compression off, the groups are written out in full with four digits and no "::". The
    // flag is a global of the stack, so it goes back to 1 below; the checks in between are
    // EXPECTs, so a failure does not skip that.
    OSSA_ipv6mcb.IsZeroCompressionEnabled = 0;
    EXPECT_EQ(text(groups({0, 0, 0, 0, 0, 0, 0, 0})), "0000:0000:0000:0000:0000:0000:0000:0000");
    EXPECT_EQ(text(groups({0xFE80, 0, 0, 0, 0, 0, 0, 0xAB})), "fe80:0000:0000:0000:0000:0000:0000:00ab");
    OSSA_ipv6mcb.IsZeroCompressionEnabled = 1;
}

TEST_F(Ipv6AddressTest, ParsingAcceptsTheTextFormsAndRefusesEverythingElse)
{
    EXPECT_TRUE(IPv6CompareAddress(addr("fe80::1"), groups({0xfe80, 0, 0, 0, 0, 0, 0, 1})));
    EXPECT_TRUE(IPv6CompareAddress(addr("::"), groups({})));
    EXPECT_TRUE(IPv6CompareAddress(addr("1:2:3:4:5:6:7:8"), groups({1, 2, 3, 4, 5, 6, 7, 8})));
    EXPECT_TRUE(IPv6CompareAddress(addr("FE80::ABCD"), groups({0xfe80, 0, 0, 0, 0, 0, 0, 0xabcd})));
    EXPECT_TRUE(IPv6CompareAddress(addr("1::"), groups({1})));
    EXPECT_TRUE(IPv6CompareAddress(addr("64:ff9b::1.2.3.4"), groups({0x64, 0xff9b, 0, 0, 0, 0, 0x0102, 0x0304})));
    // The less obvious refusals: "1:2:3:4:5:6:7::" and "::2:3:4:5:6:7:8" name seven groups, which
    // leaves "::" a single group to stand for; "12345::" has five digits in a group; "fe80::1%1"
    // carries a zone; in the last one the dotted part fills two groups, which makes nine.
    const char* bad[] = {
        "",   "1:2:3:4:5:6:7",   "1::2::3", ":::1",       "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8", "12345::",
        "fe80::1%1", "1:2:3:4:5:6:7:8:9", ":1:2:3:4:5:6:7", "1:2:3:4:5:6:7:", "::1.2.3",  "::1.2.3.256",
        "::1.2.3.4:5", "g::1", "1:2:3:4:5:6:7:1.2.3.4",
    };
    for (const char* b : bad) {
        // Preset to a non-zero address, so that the unspecified result below shows that a failed
        // parse clears its output and does not merely leave it untouched.
        IP6N out = groups({9});
        EXPECT_EQ(IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>(b), &out), -1) << b;
        EXPECT_TRUE(IPv6IsUnspecified(out)) << b;
    }
    EXPECT_EQ(IPv6StringToIPAddress(nullptr, nullptr), -1);
}

TEST_F(Ipv6AddressTest, MasksClassesAndTheChecksum)
{
    // Ten one bits fill the first byte and the top two bits of the second: 0xff, 0xc0.
    EXPECT_TRUE(IPv6CompareAddress(mask(10), groups({0xffc0})));
    EXPECT_TRUE(IPv6CompareAddress(mask(64), groups({0xffff, 0xffff, 0xffff, 0xffff})));
    EXPECT_TRUE(IPv6CompareAddress(mask(0), groups({})));
    EXPECT_TRUE(IPv6CompareAddress(mask(128), IPV6_HOST_MASK));
    // 129 is one past the longest prefix. The routine must then not write at all, which the preset
    // 7 makes visible.
    IP6N untouched = groups({7});
    IPv6GetSubnetMaskFromBits(&untouched, 129);
    EXPECT_TRUE(IPv6CompareAddress(untouched, groups({7})));
    EXPECT_TRUE(IPv6IsLinkLocal(addr("fe80::1")));
    // febf::1 has the same first ten bits as fe80:: and differs in the six after them; the check
    // is expected to say no to it.
    EXPECT_FALSE(IPv6IsLinkLocal(addr("febf::1")));
    EXPECT_TRUE(IPv6IsMulticast(addr("ff02::1")));
    // The group is ff02::1:ff00:0 with the last three bytes of the address put in: 1234:5678 gives
    // 34:5678 behind the ff.
    EXPECT_TRUE(IPv6CompareAddress(IPv6SolicitedNode(addr("2001:db8::1234:5678")), addr("ff02::1:ff34:5678")));

    // An odd-length message: the last byte is padded with zero; a checksummed one sums to 0.
    uint8_t msg[5] = {0x12, 0x34, 0x56, 0x00, 0x00};
    PSEUDOV6 ph{};
    ph.SrcAddr = addr("2001:db8::1");
    ph.DstAddr = addr("2001:db8::2");
    const uint16_t len = HNC16(5);
    std::memcpy(&ph.PktLen, &len, 2);
    ph.NxtHdr = 17;
    // The same five bytes are summed with 0x78 and then with 0 at the odd end. If the last byte
    // were left out of the sum, both results would be equal.
    msg[4] = 0x78;
    const uint16_t withLast = IPv6Layer4ComputeChecksum(msg, &ph);
    msg[4] = 0;
    const uint16_t padded = IPv6Layer4ComputeChecksum(msg, &ph);
    EXPECT_NE(withLast, padded);
    // Bytes 2 and 3 play the checksum field and must be zero while the sum is computed. The result
    // is copied in without a byte swap, so the routine hands it back ready for the wire; summing
    // again with the field filled then gives 0.
    uint8_t even[6] = {0x12, 0x34, 0, 0, 0x56, 0x78};
    const uint16_t six = HNC16(6);
    std::memcpy(&ph.PktLen, &six, 2);
    const uint16_t sum = IPv6Layer4ComputeChecksum(even, &ph);
    std::memcpy(even + 2, &sum, 2);
    EXPECT_EQ(IPv6Layer4ComputeChecksum(even, &ph), 0);
}

// IPv6Layer4ChecksumSummed sums the pseudo header and the first `summed` bytes itself and takes
// the sum of the remaining bytes from its caller. The split must not show in the result.
TEST_F(Ipv6AddressTest, AChecksumWhoseRestWasSummedOnItsCopyIsTheWholeMessagesChecksum)
{
    PSEUDOV6 ph{};
    ph.SrcAddr = addr("2001:db8::ffff:1");
    ph.DstAddr = addr("fe80::ffff:2");
    ph.NxtHdr = 6;
    uint8_t msg[64];
    // 33 and 61 end on an odd byte, and a length of 20 with 20 bytes summed leaves nothing for
    // SumBytes. The eight 0xFF bytes in front are words of 0xFFFF, so the sum carries out of 16
    // bits and has to be folded.
    for (uint32_t len : {20u, 33u, 60u, 61u, 64u}) {
        for (uint32_t i = 0; i < len; ++i) msg[i] = static_cast<uint8_t>(i < 8 ? 0xFF : i * 29 + 3);
        const uint16_t n = HNC16(static_cast<uint16_t>(len));
        std::memcpy(&ph.PktLen, &n, 2);
        const uint16_t whole = IPv6Layer4ComputeChecksum(msg, &ph);
        // These splits are even, so the remaining bytes start on a 16-bit boundary and pair into
        // the same words as in the whole message.
        for (uint32_t summed : {0u, 8u, 20u})
            EXPECT_EQ(IPv6Layer4ChecksumSummed(msg, summed, SumBytes(msg + summed, len - summed), &ph), whole)
                << len << " " << summed;
    }
}

TEST_F(Ipv6AddressTest, TheInterfaceIdentifierInvertsTheUniversalLocalBit)
{
    NETIF_DEVICE d{};
    // Two 32-bit words, but compared as eight bytes in memory order, so the byte order of the
    // machine does not matter here.
    uint32_t id[2];
    const uint8_t global[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(d.mac_address, global, 6);
    IPv6GenerateEUI64(&d, id);
    // FF FE goes between the third and fourth MAC byte, and bit 0x02 of the first byte is flipped:
    // 0x00 becomes 0x02.
    const uint8_t want1[8] = {0x02, 0x11, 0x22, 0xFF, 0xFE, 0x33, 0x44, 0x55};
    EXPECT_EQ(std::memcmp(id, want1, 8), 0);
    d.mac_address[0] = 0x02;   // locally administered: the bit comes out clear
    IPv6GenerateEUI64(&d, id);
    const uint8_t want2[8] = {0x00, 0x11, 0x22, 0xFF, 0xFE, 0x33, 0x44, 0x55};
    EXPECT_EQ(std::memcmp(id, want2, 8), 0);
}

// Walks one interface through the whole life of its IPv6 side: refused by MTU, switched on,
// switched on twice, switched off, switched off twice. The lock is held throughout, so the timers
// cannot finish address detection in between.
TEST_F(Ipv6AddressTest, AnMtuOf1279LeavesIpv6OffAnd1280SwitchesItOnWithTheLinkLocalAddress)
{
    llEnter();
    const int index = static_cast<int>(testDev.index);
    testDev.mtu = 1279;
    // Too small an MTU is not an error: the call succeeds and the missing ptr_ipv6device is what
    // tells that IPv6 is off.
    EXPECT_EQ(IPv6InterfaceInit(index, nullptr), 0);
    EXPECT_EQ(testDev.ptr_ipv6device, nullptr);
    testDev.mtu = 1280;
    // The IPv6 side holds one reference on the device from its start to IPv6InterfaceDeInit; the
    // count must be back at this value at the end.
    const uint32_t refs = testDev.RefCount;
    ASSERT_EQ(IPv6InterfaceInit(index, nullptr), 0);
    ASSERT_NE(testDev.ptr_ipv6device, nullptr);
    EXPECT_EQ(testDev.ptr_ipv6device->LinkMTU, 1280);
    EXPECT_EQ(testDev.ptr_ipv6device->CurHopLimit, 64);
    EXPECT_EQ(testDev.RefCount, refs + 1);
    // A second start is refused, so the reference count is not raised twice for a single stop.
    EXPECT_EQ(IPv6InterfaceInit(index, nullptr), -1);
    // MAC 02:00:00:00:00:10: the link-local address, tentative until detection establishes it.
    auto* ll = static_cast<BIND6_ENTRY*>(Bind6FindTentativeByIF(&testDev));
    ASSERT_NE(ll, nullptr);
    // The flipped bit turns the leading 02 into 00, so the identifier is 0000:00ff:fe00:0010 and
    // its first group joins the compressed run of zeros.
    EXPECT_EQ(text(ll->IPHost), "fe80::ff:fe00:10");
    // The ordinary look-up does not see a tentative address; it takes Bind6FindTentativeByIF to
    // get at it.
    EXPECT_EQ(Bind6FindByHost(&testDev, ll->IPHost), nullptr);
    EXPECT_EQ(IPv6InterfaceInit(99, nullptr), -1);
    EXPECT_EQ(IPv6InterfaceDeInit(index), 0);
    EXPECT_EQ(testDev.ptr_ipv6device, nullptr);
    EXPECT_EQ(testDev.RefCount, refs);
    // Switching off an interface that has no IPv6 succeeds, which lets clean-up code call this
    // without checking first.
    EXPECT_EQ(IPv6InterfaceDeInit(index), 0);
    EXPECT_EQ(Rt6TableHead(), nullptr);
    testDev.mtu = 1500;
    llExit();
}

// Two probes half a second apart, then the one-second retransmission time: a new address is
// usable after this.
constexpr uint32_t kDadMs = 2600;

// A stack with IPv6 on the test device, its link-local address established and 2001:db8::10/64
// bound (as an anycast address, so that it is usable without duplicate-address detection).
class Ipv6Test : public IpStackTest {
protected:
    const IP6N ours = groups({0x2001, 0xdb8, 0, 0, 0, 0, 0, 0x10});
    const IP6N peer = groups({0x2001, 0xdb8, 0, 0, 0, 0, 0, 0x20});
    const IP6N router1 = groups({0xfe80, 0, 0, 0, 0, 0, 0, 1});
    const IP6N router2 = groups({0xfe80, 0, 0, 0, 0, 0, 0, 2});
    // Differs from `ours` in the third group, so the /64 prefix route does not cover it: it needs
    // a default router or a redirect.
    const IP6N offlink = groups({0x2001, 0xdb8, 0xffff, 0, 0, 0, 0, 1});
    std::vector<void*> made;   // routes this test made, released at the end

    // IPv6InterfaceInit is called with the lock held and IPv6AddAddress without it. The counters
    // and the captured frames are cleared last, after the detection probes have gone out, so that
    // the tests can compare with exact numbers.
    void SetUp() override
    {
        IpStackTest::SetUp();
        llEnter();
        ASSERT_EQ(IPv6InterfaceInit(static_cast<int>(testDev.index), nullptr), 0);
        llExit();
        ASSERT_EQ(IPv6AddAddress(static_cast<int>(testDev.index), ours, 64, INFINITE_LT, INFINITE_LT, 1), 0);
        TaskSleep(kDadMs);   // the link-local address passes detection
        OSSA_ipv6mcb.ip6stats = {};
        OSSA_lli6stats = {};
        OSSA_rt6stats = {};
        sent.clear();
    }
    // The test's own route references go first, since an extra one would keep a route and its
    // neighbour entry alive. The table and the neighbour list must then be empty, so a reference
    // leaked in a test shows up here.
    void TearDown() override
    {
        llEnter();
        for (void* r : made) Rt6Release(r);
        EXPECT_EQ(IPv6InterfaceDeInit(static_cast<int>(testDev.index)), 0);
        EXPECT_EQ(Rt6TableHead(), nullptr);
        EXPECT_EQ(gLLI6EntryList, nullptr);
        llExit();
        IpStackTest::TearDown();
    }
    // Under the lock.
    RT6_ENTRY* gateway(IP6N router, const Bytes* mac, uint32_t lifetime = INFINITE_LT)
    {
        // An unspecified address with an unspecified mask matches any destination, which makes
        // this a default route with `router` as its next hop.
        void* r = Rt6Create(RTFLAG_GATEWAY, IPV6_UNSPECIFIED_ADDRESS, IPV6_UNSPECIFIED_ADDRESS, router,
                            mac ? mac->data() : nullptr, &testDev, lifetime);
        // Rt6Create leaves the caller with a reference besides the table's. Keeping it in `made`
        // hands it to TearDown; a test that releases the route itself must take it out of there.
        if (r) made.push_back(r);
        return static_cast<RT6_ENTRY*>(r);
    }
    // A datagram with `payload` bytes (no next header) from the stack.
    int send6(IP6N dst, size_t payload, IP6N src)
    {
        PBM_Pkt* p = DREBCreatePacket(static_cast<uint32_t>(IPV6_HEADER_LEN + payload));
        if (!p) return -1;
        IPV6HDR* h = IPv6Header(p);
        // Version and payload length stay zero: without IPV6_TXFLAG_HDRINCL the transmit path
        // fills them in, the length from ValidLen.
        std::memset(h, 0, IPV6_HEADER_LEN);
        h->NextHeader = 59;
        h->HopLimit = 64;
        h->SrcAddr = src;
        h->DstAddr = dst;
        uint8_t* d = reinterpret_cast<uint8_t*>(h) + IPV6_HEADER_LEN;
        // Each byte is its own position modulo 256, so a test can tell from one byte behind a
        // fragment header which part of the data it is looking at.
        for (size_t i = 0; i < payload; ++i) d[i] = static_cast<uint8_t>(i);
        // ValidLen counts the bytes behind the IPv6 header, not the header itself.
        p->ValidLen = static_cast<uint32_t>(payload);
        llEnter();
        // The packet is handed over here; nothing in this helper frees it, whatever the result.
        const int rc = IPv6TxPacket(p, 0);
        llExit();
        return rc;
    }
    int send6(IP6N dst, size_t payload) { return send6(dst, payload, ours); }
    // Asks without RTCALL_CLONE, so a missing route comes back as null and is not created by the
    // look-up. The result carries no reference of its own, so callers hold the lock while they use
    // it and do not free it.
    RT6_ENTRY* host_route(IP6N a) { return static_cast<RT6_ENTRY*>(Rt6Find(RTFLAG_HOST, a, &testDev)); }
    // Null when there is no host route, which is also how a test sees that a dead neighbour's
    // route has been taken away.
    LLI6_ENTRY* neighbour(IP6N a)
    {
        RT6_ENTRY* r = host_route(a);
        return r ? static_cast<LLI6_ENTRY*>(r->hLLI6) : nullptr;
    }
    // A neighbour advertisement reaching the entry of `a`'s host route.
    void advert(IP6N a, const Bytes* mac, uint32_t flags)
    {
        llEnter();
        Rt6Update(host_route(a), ND_NEIGHBOR_ADVERT, mac ? mac->data() : nullptr, flags, 0);
        llExit();
    }
    // Filters by EtherType, so traffic of other protocols does not disturb the counts. Neighbour
    // solicitations are IPv6 too and do appear.
    std::vector<Bytes> frames() const { return sent_of_type(OKU_ETHERTYPE_IPV6); }
    // `at` counts from the start of the frame. The address is copied out because it need not be
    // aligned there.
    static IP6N ip6(const Bytes& f, size_t at)
    {
        IP6N a;
        std::memcpy(&a, f.data() + at, 16);
        return a;
    }
    // 58 is ICMPv6 and 135 the neighbour solicitation type. The length is tested first, so the
    // type byte exists when it is read.
    static bool is_ns(const Bytes& f) { return f.size() > kEth + 40 && f[kEth + 6] == 58 && f[kEth + 40] == 135; }
    static uint32_t now() { return llTimerGetTime(nullptr); }
    // Sleeps to the end of second `t` of the stack clock, past that second's one-second checks
    // (they run on a 100 ms tick of it, at most 900 ms in).
    static void until(uint32_t t)
    {
        while (now() < t) TaskSleep(10);
        // The loop leaves at most about 10 ms into second t, so this ends some 975 to 985 ms into
        // it: behind the last possible check at 900 ms, and still before second t + 1 begins.
        TaskSleep(975);
    }
};

TEST_F(Ipv6Test, AddressesAreAddedOnceAndRefusedByName)
{
    const int index = static_cast<int>(testDev.index);
    EXPECT_EQ(IPv6AddAddress(index, ours, 64, 100, 100, 1), 0);   // already bound: unchanged
    EXPECT_EQ(static_cast<BIND6_ENTRY*>(Bind6FindByHost(&testDev, ours))->ValidLifetime, INFINITE_LT);
    // Two kinds of refusal: -22 for arguments that make no sense, a prefix over 128 bits or an
    // unknown interface, and -1 for addresses that may not be bound this way.
    EXPECT_EQ(IPv6AddAddress(index, addr("2001:db8:1::1"), 129, INFINITE_LT, INFINITE_LT, 0), -22);
    EXPECT_EQ(IPv6AddAddress(99, addr("2001:db8:1::1"), 64, INFINITE_LT, INFINITE_LT, 0), -22);
    EXPECT_EQ(IPv6AddAddress(index, IPV6_UNSPECIFIED_ADDRESS, 64, INFINITE_LT, INFINITE_LT, 0), -1);
    EXPECT_EQ(IPv6AddAddress(index, IPV6_LOOPBACK_ADDRESS, 128, INFINITE_LT, INFINITE_LT, 0), -1);
    EXPECT_EQ(IPv6AddAddress(index, addr("ff02::5"), 64, INFINITE_LT, INFINITE_LT, 0), -1);
    // Another address of the same network: a peer's prefix can ask for that, so no stop.
    EXPECT_EQ(IPv6AddAddress(index, addr("2001:db8::99"), 64, INFINITE_LT, INFINITE_LT, 1), -1);
    // The link-local address belongs to the interface and lives until IPv6InterfaceDeInit; it
    // cannot be deleted on its own.
    EXPECT_EQ(IPv6DelAddress(index, addr("fe80::ff:fe00:10")), -1);
    // Never bound, as the add above was refused, so this is the "no such address" answer.
    EXPECT_EQ(IPv6DelAddress(index, addr("2001:db8::99")), -22);
    EXPECT_EQ(IPv6DelAddress(index, ours), 0);
    llEnter();
    EXPECT_EQ(Rt6Find(RTFLAG_CLONING, peer, &testDev), nullptr);   // its prefix went with it
    llExit();
}

// The console's copy of the route table: every route, in the reverse of the table's order,
// each neighbour pointer the live one; handing the copy back frees it.
TEST_F(Ipv6Test, ACopyOfTheRouteTableListsEveryRouteAndGoesBackWhole)
{
    llEnter();
    ASSERT_NE(gateway(router1, &kGatewayMac), nullptr);
    std::vector<const RT6_ENTRY*> live;
    // The cast from list node to route holds because the walk takes the links to sit at the very
    // start of RT6_ENTRY.
    for (auto* r = Rt6TableHead(); r; r = reinterpret_cast<RT6_ENTRY*>(list_get_next(&r->links))) live.push_back(r);
    llExit();
    ASSERT_FALSE(live.empty());
    // Taken before the copy is made, so that the comparison at the end covers exactly what
    // Rt6GetTable allocated.
    const uint32_t before = blocks_in_use();
    RT6_ENTRY* copy = Rt6GetTable();
    ASSERT_NE(copy, nullptr);
    std::vector<const RT6_ENTRY*> copied;
    for (auto* r = copy; r; r = reinterpret_cast<RT6_ENTRY*>(list_get_next(&r->links))) copied.push_back(r);
    ASSERT_EQ(copied.size(), live.size());
    for (size_t i = 0; i < live.size(); ++i) {
        // The copy runs backwards: with four routes, copied[0] stands for live[3] and copied[3]
        // for live[0].
        const RT6_ENTRY* a = live[live.size() - 1 - i];
        const RT6_ENTRY* b = copied[i];
        // The entries are separate blocks, so the copy can be read without the lock; the neighbour
        // pointer in them still points at the live entry and is compared here but not followed.
        EXPECT_NE(a, b);
        EXPECT_TRUE(IPv6CompareAddress(a->IPAddr, b->IPAddr));
        EXPECT_TRUE(IPv6CompareAddress(a->NextHop, b->NextHop));
        EXPECT_EQ(a->Flags, b->Flags);
        EXPECT_EQ(a->hLLI6, b->hLLI6);
    }
    Rt6CleanTable(copy);
    EXPECT_EQ(blocks_in_use(), before);
}

// The look-ups by interface need one; by host, none means any interface.
TEST_F(Ipv6Test, ALookUpByInterfaceWithoutOneFindsNothing)
{
    llEnter();
    EXPECT_NE(Bind6FindByIF(&testDev), nullptr);
    EXPECT_EQ(Bind6FindByIF(nullptr), nullptr);
    EXPECT_TRUE(IPv6IsUnspecified(Bind6IF2IPHost(nullptr)));
    EXPECT_NE(Bind6FindByHost(nullptr, ours), nullptr);
    llExit();
}

TEST_F(Ipv6Test, ADestinationInsideThePrefixGetsAClonedHostRouteFoundFirstAfterwards)
{
    llEnter();
    // IPv6GetRoute returns the route with a reference for the caller. It is called twice for
    // `peer` in this test, hence the two Rt6Free calls; the table's own reference keeps the clone.
    void* r = IPv6GetRoute(peer);
    ASSERT_NE(r, nullptr);
    auto* rt = static_cast<RT6_ENTRY*>(r);
    EXPECT_EQ(rt->Flags, RTFLAG_HOST);
    // On the link there is no router in between, so the next hop is the destination itself.
    EXPECT_TRUE(IPv6CompareAddress(rt->NextHop, peer));
    // The clone goes in at the head, in front of the prefix route it came from, so later look-ups
    // meet the exact match first.
    EXPECT_EQ(Rt6TableHead(), rt);
    EXPECT_EQ(rt->RefCount, 2u);   // the table's and ours
    EXPECT_EQ(static_cast<LLI6_ENTRY*>(rt->hLLI6)->status, LLI6_STATE_INCOMPLETE);
    EXPECT_EQ(IPv6GetRoute(peer), r);
    Rt6Free(r);
    Rt6Free(r);
    // Our own address: its local route, never a clone.
    EXPECT_TRUE(Rt6IsLocalRoute(Rt6Find(RTFLAG_HOST | RTFLAG_CLONING | RTCALL_CLONE, ours, nullptr)));
    // A second cloning route for the prefix is the first one, one reference more.
    auto* prefix = static_cast<RT6_ENTRY*>(Rt6Find(RTFLAG_CLONING, peer, &testDev));
    const uint32_t refs = prefix->RefCount;
    EXPECT_EQ(Rt6Create(RTFLAG_CLONING, peer, mask(64), IPV6_UNSPECIFIED_ADDRESS, nullptr, &testDev, 10), prefix);
    EXPECT_EQ(prefix->RefCount, refs + 1);
    Rt6Free(prefix);
    // Off-link and no default router: no route.
    EXPECT_EQ(IPv6GetRoute(offlink), nullptr);
    llExit();
    EXPECT_EQ(send6(offlink, 8), IPV6_EHOSTUNREACH);
    // Counts the failed transmit; the bare look-up above does not touch this counter.
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.OutNoRoutes, 1u);
}

TEST_F(Ipv6Test, DefaultRoutersSitAtTheTailAndTheFirstReachableOneIsChosen)
{
    llEnter();
    RT6_ENTRY* g1 = gateway(router1, &kGatewayMac);
    RT6_ENTRY* g2 = gateway(router2, &kPeerMac);
    // Created after both gateways, yet it must not end up behind them: a default route matches
    // anything, so the more exact routes have to be met first.
    void* later = Rt6Create(RTFLAG_HOST, addr("2001:db8::77"), IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS, nullptr,
                            &testDev, 30);
    made.push_back(later);
    EXPECT_EQ(static_cast<RT6_ENTRY*>(later)->dwTimeout, INFINITE_LT);   // host routes never expire by time
    RT6_ENTRY* last = Rt6TableHead();
    while (list_get_next(&last->links)) last = static_cast<RT6_ENTRY*>(static_cast<void*>(list_get_next(&last->links)));
    EXPECT_EQ(last, g2);
    EXPECT_EQ(static_cast<RT6_ENTRY*>(static_cast<void*>(g2->links.p_prev)), g1);
    EXPECT_EQ(Rt6Find(RTFLAG_GATEWAY, offlink, nullptr), g1);
    // The status is set by hand to stand in for a failed resolution. With the first router dead,
    // the search must go on to the second.
    static_cast<LLI6_ENTRY*>(g1->hLLI6)->status = LLI6_STATE_DEAD;
    EXPECT_EQ(Rt6Find(RTFLAG_GATEWAY, offlink, nullptr), g2);
    // None reachable: handed out in turn, each put back to resolution.
    static_cast<LLI6_ENTRY*>(g2->hLLI6)->status = LLI6_STATE_DEAD;
    EXPECT_EQ(Rt6Find(RTFLAG_GATEWAY, offlink, nullptr), g1);
    EXPECT_EQ(static_cast<LLI6_ENTRY*>(g1->hLLI6)->status, LLI6_STATE_INCOMPLETE);
    // Being handed out put the router back to INCOMPLETE. It is marked dead again so that the next
    // look-up once more finds none reachable and has to move on: the order is g1, g2, g1.
    static_cast<LLI6_ENTRY*>(g1->hLLI6)->status = LLI6_STATE_DEAD;
    EXPECT_EQ(Rt6Find(RTFLAG_GATEWAY, offlink, nullptr), g2);
    static_cast<LLI6_ENTRY*>(g2->hLLI6)->status = LLI6_STATE_DEAD;
    EXPECT_EQ(Rt6Find(RTFLAG_GATEWAY, offlink, nullptr), g1);
    llExit();
}

TEST_F(Ipv6Test, AHostRouteToARouterSharesItsEntryAndGoesWithTheDefaultRoute)
{
    llEnter();
    // The host route comes first and creates the neighbour entry with no MAC; the default route
    // made next must find that entry and not add a second one for the same router.
    void* host = Rt6Create(RTFLAG_HOST, router1, IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS, nullptr, &testDev, 0);
    ASSERT_NE(host, nullptr);
    Rt6Free(host);   // the table keeps it
    RT6_ENTRY* g = gateway(router1, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->hLLI6, static_cast<RT6_ENTRY*>(host)->hLLI6);
    // One reference for each of the two routes.
    EXPECT_EQ(static_cast<LLI6_ENTRY*>(g->hLLI6)->RefCount, 2u);
    // A redirect route through the router.
    void* redirect = Rt6Create(RTFLAG_HOST, offlink, IPV6_HOST_MASK, router1, nullptr, &testDev, 0);
    ASSERT_NE(redirect, nullptr);
    Rt6Free(redirect);
    // The default route goes: the host route to the router and the redirect through it follow,
    // each released once.
    made.clear();
    // `made` is emptied first because the test gives up the gateway's reference itself; TearDown
    // would otherwise release the route a second time.
    Rt6Release(g);
    EXPECT_EQ(Rt6Find(RTFLAG_HOST, router1, &testDev), nullptr);
    EXPECT_EQ(Rt6Find(RTFLAG_HOST, offlink, &testDev), nullptr);
    // An empty list shows that the references of all three routes on the shared neighbour entry
    // were given back.
    EXPECT_EQ(gLLI6EntryList, nullptr);
    llExit();
}

TEST_F(Ipv6Test, TwoRoutesToOneMacShareAnEntryOnOneInterfaceOnly)
{
    llEnter();
    void* a = Rt6Create(RTFLAG_HOST, peer, IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS, kPeerMac.data(), &testDev, 0);
    void* b = Rt6Create(RTFLAG_HOST, addr("2001:db8::21"), IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS,
                        kPeerMac.data(), &testDev, 0);
    made = {a, b};
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Rt6GetLLI(a), Rt6GetLLI(b));
    EXPECT_EQ(static_cast<LLI6_ENTRY*>(Rt6GetLLI(a))->RefCount, 2u);
    // A MAC given at creation makes the entry usable at once but unconfirmed, so it starts as
    // STALE and not as REACHABLE.
    EXPECT_EQ(static_cast<LLI6_ENTRY*>(Rt6GetLLI(a))->status, LLI6_STATE_STALE);
    llExit();
}

TEST_F(Ipv6Test, HostRoutesAreCappedAndAnUnusedOneToAnUnconfirmedNeighbourMakesRoom)
{
    llEnter();
    IP6N a = addr("2001:db8::1:0");
    for (uint32_t i = 0; i < RT6_MAX_HOST_ROUTES; ++i) {
        a.u8[15] = static_cast<uint8_t>(i);
        // The MACs differ because routes with the same MAC on an interface share a neighbour
        // entry, and then one confirmation would cover several routes. The index goes into one
        // byte here and in the address, so this loop needs a limit of at most 256.
        const uint8_t mac[6] = {0x02, 0, 0, 0, 1, static_cast<uint8_t>(i)};
        void* r = Rt6Create(RTFLAG_HOST, a, IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS, mac, &testDev, 0);
        ASSERT_NE(r, nullptr);
        // Confirmed neighbours protect their routes from eviction, so after the loop the table is
        // full with nothing to give up.
        LLI6Update(Rt6GetLLI(r), mac, ND_NEIGHBOR_ADVERT, ND_NA_FLAG_SOLICITED);   // confirmed
        Rt6Free(r);   // the table keeps it
    }
    // The prefix route covers `peer`, but the clone cannot be made at the limit, so the look-up
    // returns null and counts it.
    EXPECT_EQ(Rt6Find(RTFLAG_HOST | RTFLAG_CLONING | RTCALL_CLONE, peer, nullptr), nullptr);
    EXPECT_EQ(OSSA_rt6stats.HostRouteLimit, 1u);
    a.u8[15] = 0;   // the oldest goes stale
    // This makes one route a candidate: nobody but the table holds it, and its neighbour is no
    // longer confirmed. The same look-up then succeeds in its place.
    static_cast<LLI6_ENTRY*>(Rt6GetLLI(host_route(a)))->status = LLI6_STATE_STALE;
    EXPECT_NE(Rt6Find(RTFLAG_HOST | RTFLAG_CLONING | RTCALL_CLONE, peer, nullptr), nullptr);
    EXPECT_EQ(OSSA_rt6stats.HostRouteEvicted, 1u);
    EXPECT_EQ(host_route(a), nullptr);
    llExit();
}

TEST_F(Ipv6Test, AGatewayRouteExpiresAtTheEndOfItsLifetimeAndAnAdvertisementMovesIt)
{
    llEnter();
    RT6_ENTRY* g = gateway(router1, &kGatewayMac, 3);
    const uint32_t t0 = now();
    // The timeout is an absolute second of the stack clock, not a remaining time.
    EXPECT_EQ(g->dwTimeout, t0 + 3);
    Rt6IncRefCount(g);   // a holder outside the table, like a socket
    llExit();
    until(t0 + 3);
    llEnter();
    // A route expires once the clock is past its timeout, not when it reaches it: made in second
    // 100 with lifetime 3, it is still found throughout 103.
    EXPECT_EQ(Rt6FindDefaultRouter(router1, &testDev), g);   // still there at its last second
    // The new lifetime counts from the moment of the advertisement and replaces the old end:
    // received in second 103 with 2, the route lasts through 105 and is gone by the end of 106.
    Rt6Update(g, ND_ROUTER_ADVERT, nullptr, 0, 2);
    EXPECT_EQ(g->dwTimeout, now() + 2);
    const uint32_t end = g->dwTimeout;
    llExit();
    until(end + 1);
    llEnter();
    EXPECT_EQ(Rt6FindDefaultRouter(router1, &testDev), nullptr);
    EXPECT_EQ(OSSA_rt6stats.Expired, 1u);
    // The two left are the one `made` holds and the one taken with Rt6IncRefCount. Two more
    // seconds of route checks must not lower the count again, although the route still exists.
    EXPECT_EQ(g->RefCount, 2u);   // the table took back its own reference only, once
    llExit();
    until(end + 3);
    llEnter();
    EXPECT_EQ(g->RefCount, 2u);
    Rt6Free(g);
    llExit();
}

TEST_F(Ipv6Test, AnUnresolvedNeighbourGetsThreeSolicitationsThenDiesAndItsRouteGoes)
{
    // The first packet clones the host route, sends the first solicitation and waits on the
    // neighbour entry for the answer.
    ASSERT_EQ(send6(peer, 8), 0);
    ASSERT_EQ(send6(peer, 9), 0);   // replaces the first as the waiting packet
    EXPECT_EQ(OSSA_lli6stats.Replaced, 1u);
    llEnter();
    LLI6_ENTRY* n = neighbour(peer);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->status, LLI6_STATE_INCOMPLETE);
    EXPECT_EQ(n->NumProbes, 1);   // the second packet did not start another solicitation
    const uint32_t t0 = n->LastSendNS;
    llExit();
    std::vector<Bytes> ns = frames();
    ASSERT_EQ(ns.size(), 1u);
    // The multicast MAC is 33:33 followed by the last four bytes of the group ff02::1:ff00:20.
    const Bytes solicitedNode = {0x33, 0x33, 0xFF, 0x00, 0x00, 0x20};
    EXPECT_EQ(Bytes(ns[0].begin(), ns[0].begin() + 6), solicitedNode);
    ASSERT_TRUE(is_ns(ns[0]));
    EXPECT_TRUE(IPv6CompareAddress(ip6(ns[0], kEth + 24), addr("ff02::1:ff00:20")));
    EXPECT_TRUE(IPv6CompareAddress(ip6(ns[0], kEth + 8), ours));         // the waiting packet's source
    EXPECT_TRUE(IPv6CompareAddress(ip6(ns[0], kEth + 48), peer));        // the target
    EXPECT_EQ(ns[0][kEth + 7], 255);                                     // hop limit
    EXPECT_EQ(ns[0][kEth + 64], 1);                                      // source link-layer option
    // The solicitations fall in seconds t0, t0 + 1 and t0 + 2.
    until(t0 + 2);
    EXPECT_EQ(frames().size(), 3u);   // one second apart
    EXPECT_EQ(n->status, LLI6_STATE_INCOMPLETE);
    // The third one gets its second to be answered as well; then the entry dies and the route
    // goes, with no fourth frame. `n` must not be read after this, since the entry is released
    // with its route.
    until(t0 + 4);
    EXPECT_EQ(frames().size(), 3u);
    llEnter();
    EXPECT_EQ(neighbour(peer), nullptr);   // the route checker took the dead neighbour's route
    EXPECT_EQ(OSSA_rt6stats.DeadNeighbour, 1u);
    llExit();
}

TEST_F(Ipv6Test, ASolicitedAdvertisementReleasesOnlyTheNewestWaitingPacket)
{
    ASSERT_EQ(send6(peer, 8), 0);
    ASSERT_EQ(send6(peer, 9), 0);
    sent.clear();
    advert(peer, nullptr, ND_NA_FLAG_SOLICITED);   // no link-layer address: nothing changes
    llEnter();
    EXPECT_EQ(neighbour(peer)->status, LLI6_STATE_INCOMPLETE);
    llExit();
    // With a MAC and the solicited flag the entry becomes REACHABLE, and the waiting packet is
    // sent from within the update, so the frame is there as soon as the call returns.
    advert(peer, &kPeerMac, ND_NA_FLAG_SOLICITED);
    std::vector<Bytes> out = frames();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Bytes(out[0].begin(), out[0].begin() + 6), kPeerMac);
    EXPECT_EQ(Bytes(out[0].begin() + 6, out[0].begin() + 12), kOurMac);
    EXPECT_EQ(be16(out[0], kEth + 4), 9);   // the second packet's payload length
    llEnter();
    EXPECT_EQ(neighbour(peer)->status, LLI6_STATE_REACHABLE);
    EXPECT_EQ(neighbour(peer)->pPkt, nullptr);
    llExit();
}

TEST_F(Ipv6Test, AdvertisementsMoveAnEntryByTheirFlags)
{
    const Bytes other = {0x02, 0, 0, 0, 0, 0x99};
    // `from` and `to` are the states before and after, `macTaken` whether the advertised MAC
    // replaces the stored one. A different MAC is taken over with the override flag only; without
    // it the old MAC stays and the entry drops to STALE. With the MAC settled, the solicited flag
    // confirms the entry, while an override that changes the MAC without it leaves the entry
    // STALE.
    struct Case {
        uint32_t from;
        uint32_t flags;
        bool differentMac;
        uint32_t to;
        bool macTaken;
    } cases[] = {
        {LLI6_STATE_STALE, ND_NA_FLAG_SOLICITED, false, LLI6_STATE_REACHABLE, false},
        {LLI6_STATE_REACHABLE, ND_NA_FLAG_SOLICITED, true, LLI6_STATE_STALE, false},
        {LLI6_STATE_STALE, ND_NA_FLAG_SOLICITED, true, LLI6_STATE_STALE, false},
        {LLI6_STATE_DELAY, ND_NA_FLAG_SOLICITED | ND_NA_FLAG_OVERRIDE, true, LLI6_STATE_REACHABLE, true},
        {LLI6_STATE_REACHABLE, ND_NA_FLAG_OVERRIDE, true, LLI6_STATE_STALE, true},
        {LLI6_STATE_REACHABLE, ND_NA_FLAG_OVERRIDE, false, LLI6_STATE_REACHABLE, false},
        {LLI6_STATE_DELAY, 0, true, LLI6_STATE_STALE, false},
        {LLI6_STATE_PROBE, 0, false, LLI6_STATE_PROBE, false},
    };
    llEnter();
    void* r = Rt6Create(RTFLAG_HOST, peer, IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS, kPeerMac.data(), &testDev, 0);
    made.push_back(r);
    auto* n = static_cast<LLI6_ENTRY*>(Rt6GetLLI(r));
    for (const Case& c : cases) {
        n->status = c.from;
        // The state and MAC are put back for each case, since a case that took the other MAC would
        // otherwise change what "different" means in the next.
        std::memcpy(n->MacAddr, kPeerMac.data(), 6);
        LLI6Update(n, c.differentMac ? other.data() : kPeerMac.data(), ND_NEIGHBOR_ADVERT, c.flags);
        EXPECT_EQ(n->status, c.to) << c.from << " flags " << c.flags;
        EXPECT_EQ(Bytes(n->MacAddr, n->MacAddr + 6), c.macTaken ? other : kPeerMac) << c.from << " flags " << c.flags;
    }
    // A router advertisement marks a router; an advertisement without R from it kills the entry.
    LLI6Update(n, nullptr, ND_ROUTER_ADVERT, 0);
    EXPECT_EQ(n->IsRouter, 1);
    // No router flag from a neighbour known as a router means that it has stopped being one. The
    // entry is killed, though the solicited flag alone would confirm a host, so that routes
    // through it are given up.
    LLI6Update(n, nullptr, ND_NEIGHBOR_ADVERT, ND_NA_FLAG_SOLICITED);
    EXPECT_EQ(n->status, LLI6_STATE_DEAD);
    EXPECT_EQ(n->IsRouter, 0);
    llExit();
}

TEST_F(Ipv6Test, AReachableNeighbourAgesToStaleThenDelayProbeAndDead)
{
    llEnter();
    // In seconds, and set before the entry is confirmed below.
    testDev.ptr_ipv6device->ReachableTime = 3;   // as a router may advertise, to keep the test short
    void* r = Rt6Create(RTFLAG_HOST, peer, IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS, kPeerMac.data(), &testDev, 0);
    // This reference keeps the route, and with it `n`, alive after the table drops the route, so
    // the states can be read right to the end.
    made.push_back(r);
    auto* n = static_cast<LLI6_ENTRY*>(Rt6GetLLI(r));
    LLI6Update(n, kPeerMac.data(), ND_NEIGHBOR_ADVERT, ND_NA_FLAG_SOLICITED);
    const uint32_t t = n->LastReachTS;
    EXPECT_EQ(n->status, LLI6_STATE_REACHABLE);
    llExit();
    // The age has to exceed ReachableTime: confirmed in second 100, the entry is REACHABLE through
    // 103 and STALE in 104.
    until(t + 3);
    EXPECT_EQ(n->status, LLI6_STATE_REACHABLE);   // still at T + ReachableTime
    until(t + 4);
    EXPECT_EQ(n->status, LLI6_STATE_STALE);
    sent.clear();
    // Time alone takes the entry no further than STALE; it is this use that starts the check on
    // the neighbour.
    ASSERT_EQ(send6(peer, 8), 0);   // sent at once, to the MAC it has
    ASSERT_EQ(frames().size(), 1u);
    EXPECT_EQ(n->status, LLI6_STATE_DELAY);
    // On entering DELAY the time stamp is set anew, so the five seconds of waiting for a sign of
    // life count from the transmit and not from the last confirmation.
    const uint32_t d = n->LastReachTS;
    until(d + 4);
    EXPECT_EQ(n->status, LLI6_STATE_DELAY);
    until(d + 5);
    EXPECT_EQ(n->status, LLI6_STATE_PROBE);
    until(d + 8);
    EXPECT_EQ(n->status, LLI6_STATE_PROBE);
    std::vector<Bytes> f = frames();
    ASSERT_EQ(f.size(), 4u);   // the packet and three unicast probes one second apart
    for (size_t i = 1; i < f.size(); ++i) {
        ASSERT_TRUE(is_ns(f[i]));
        // Unlike the first resolution, a probe goes straight to the known MAC and address and not
        // to the solicited-node group.
        EXPECT_EQ(Bytes(f[i].begin(), f[i].begin() + 6), kPeerMac);
        EXPECT_TRUE(IPv6CompareAddress(ip6(f[i], kEth + 24), peer));
        EXPECT_TRUE(IPv6CompareAddress(ip6(f[i], kEth + 8), ours));
    }
    until(d + 9);
    EXPECT_EQ(n->status, LLI6_STATE_DEAD);
    // One second more for the route checker to see the dead entry; the frame count shows that
    // probing has stopped.
    until(d + 10);
    EXPECT_EQ(frames().size(), 4u);
    llEnter();
    EXPECT_EQ(host_route(peer), nullptr);   // out of the table; this test still holds the route
    llExit();
}

TEST_F(Ipv6Test, MulticastGoesToItsGroupMacAndNeedsAnEstablishedSource)
{
    // A group's MAC follows from its address, 33:33 and the last four bytes, so the frame leaves
    // at once with no solicitation before it.
    EXPECT_EQ(send6(IPV6_ALL_NODES_ADDRESS, 8), 0);
    std::vector<Bytes> f = frames();
    ASSERT_EQ(f.size(), 1u);
    const Bytes group = {0x33, 0x33, 0, 0, 0, 1};
    EXPECT_EQ(Bytes(f[0].begin(), f[0].begin() + 6), group);
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.OutMcastPkts, 1u);
    // The last argument is 0 here, so the address has to pass detection first and is still
    // tentative when the next line uses it as a source.
    ASSERT_EQ(IPv6AddAddress(static_cast<int>(testDev.index), addr("2001:db8:5::10"), 64, INFINITE_LT, INFINITE_LT, 0), 0);
    EXPECT_EQ(send6(IPV6_ALL_NODES_ADDRESS, 8, addr("2001:db8:5::10")), IPV6_EADDRNOTAVAIL);   // tentative
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.OutDiscards, 1u);
}

TEST_F(Ipv6Test, APacketForOurAddressIsLoopedBackToReceive)
{
    // Nothing reaches the wire, yet the packet counts once as transmitted and once as received,
    // because it runs through both paths.
    EXPECT_EQ(send6(ours, 8), 0);
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.OutTransmits, 1u);
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InReceives, 1u);
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.InDelivers, 1u);   // next header 59: nothing follows
}

// Fragments of the packet on the wire: (payload length, offset, more, id) each.
struct Frag {
    // `payload` is the length field of the IPv6 header and so includes the 8-byte fragment header;
    // `offset` is in bytes of the original data.
    uint16_t payload, offset;
    bool more;
    uint32_t id;
};
std::vector<Frag> fragments(const std::vector<Bytes>& frames)
{
    std::vector<Frag> out;
    for (const Bytes& f : frames) {
        EXPECT_EQ(f[kEth + 6], IPV6_NEXTHDR_FRAGMENT);
        EXPECT_EQ(f[kEth + 40], 59);
        // The field holds the offset in units of 8 bytes in its upper 13 bits, so clearing the low
        // three bits gives bytes directly, and bit 0 is the "more" flag: 0x05A9 is offset 1448
        // with more to come.
        const uint16_t off = be16(f, kEth + 42);
        out.push_back({be16(f, kEth + 4), static_cast<uint16_t>(off & ~7), (off & 1) != 0,
                       static_cast<uint32_t>(be16(f, kEth + 44) << 16 | be16(f, kEth + 46))});
    }
    return out;
}

TEST_F(Ipv6Test, ATooBigPacketLeavesInFragmentsOfTheSmallestMtuOnTheWay)
{
    llEnter();
    void* r = Rt6Create(RTFLAG_HOST, peer, IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS, kPeerMac.data(), &testDev, 0);
    made.push_back(r);
    // A confirmed neighbour sends at once and starts no probes, so the captured frames are the
    // fragments alone.
    LLI6Update(Rt6GetLLI(r), kPeerMac.data(), ND_NEIGHBOR_ADVERT, ND_NA_FLAG_SOLICITED);
    llExit();
    ASSERT_EQ(send6(peer, 1460), 0);   // exactly the interface MTU: whole
    ASSERT_EQ(frames().size(), 1u);
    sent.clear();
    // Of 1500 bytes, 40 go to the IPv6 header and 8 to the fragment header; the remaining 1452 are
    // rounded down to 1448, a multiple of 8. Two such pieces leave 3000 - 2896 = 104, and with the
    // fragment header the length fields read 1456, 1456 and 112.
    ASSERT_EQ(send6(peer, 3000), 0);
    std::vector<Frag> f = fragments(frames());
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].payload, 1456);
    EXPECT_EQ(f[1].payload, 1456);
    EXPECT_EQ(f[2].payload, 112);
    EXPECT_EQ(f[1].offset, 1448);
    EXPECT_EQ(f[2].offset, 2896);
    EXPECT_TRUE(f[0].more && f[1].more && !f[2].more);
    EXPECT_EQ(f[0].id, f[2].id);
    EXPECT_EQ(frames()[0].size(), kEth + 1496);
    // The data arrives in order behind the fragment headers.
    EXPECT_EQ(frames()[1][kEth + 48], static_cast<uint8_t>(1448));
    // A smaller link MTU (from a router advertisement) and then a smaller path MTU cut smaller.
    sent.clear();
    testDev.ptr_ipv6device->LinkMTU = 1400;
    ASSERT_EQ(send6(peer, 3000), 0);
    f = fragments(frames());
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].payload, 1360);   // 1400 - 48 = 1352 of data, a multiple of 8, and the fragment header
    EXPECT_EQ(f[1].id, f[0].id);
    const uint32_t firstId = f[0].id;
    sent.clear();
    // The route's own MTU is now below both the link's 1400 and the device's 1500, and the
    // smallest of them decides.
    static_cast<RT6_ENTRY*>(r)->ProtMTU = 1280;
    ASSERT_EQ(send6(peer, 3000), 0);
    f = fragments(frames());
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].payload, 1240);   // 1280 - 48 = 1232 of data
    EXPECT_EQ(f[0].id, firstId + 1);   // consecutive identifications
    for (const Bytes& b : frames()) EXPECT_LE(b.size() - kEth, 1280u);
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.OutFragReqds, 3u);
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.OutFragOKs, 3u);
    // Three packets of three fragments each; the 1460-byte one fitted and is in none of these
    // counters.
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.OutFragCreates, 9u);
    testDev.ptr_ipv6device->LinkMTU = 1500;
}

TEST_F(Ipv6Test, ASuppliedHeaderLongerThanItsPacketIsNotFragmented)
{
    llEnter();
    void* r = Rt6Create(RTFLAG_HOST, peer, IPV6_HOST_MASK, IPV6_UNSPECIFIED_ADDRESS, kPeerMac.data(), &testDev, 0);
    made.push_back(r);
    PBM_Pkt* p = DREBCreatePacket(IPV6_HEADER_LEN + 1500);
    IPV6HDR* h = IPv6Header(p);
    std::memset(h, 0, IPV6_HEADER_LEN);
    // With IPV6_TXFLAG_HDRINCL the header is taken as the caller wrote it, so the version has to
    // be set here, unlike in send6.
    h->VerTC = 0x60;
    h->PayloadLength = HNC16(3000);   // more than the packet holds
    h->NextHeader = 59;
    h->SrcAddr = ours;
    h->DstAddr = peer;
    // The length field claims 3000 bytes, which calls for fragmenting, but 1500 are there. Cutting
    // by the field would read beyond the packet, so it is refused before a first fragment leaves.
    p->ValidLen = 1500;
    EXPECT_EQ(IPv6TxPacket(p, IPV6_TXFLAG_HDRINCL), IPV6_EMSGSIZE);
    EXPECT_EQ(OSSA_ipv6mcb.ip6stats.OutFragFails, 1u);
    llExit();
    EXPECT_TRUE(frames().empty());
}

TEST_F(Ipv6Test, ReceivedDatagramsAreCheckedAndDroppedByName)
{
    // The claimed payload length and the number of bytes really present are separate arguments, so
    // a datagram can lie about its size.
    auto datagram = [&](uint8_t ver, uint16_t payloadLen, IP6N dst, size_t bytes) {
        Bytes d(40 + bytes, 0);
        d[0] = static_cast<uint8_t>(ver << 4);
        d[4] = static_cast<uint8_t>(payloadLen >> 8);
        d[5] = static_cast<uint8_t>(payloadLen);
        d[6] = 59;
        d[7] = 64;
        std::memcpy(d.data() + 8, &peer, 16);
        std::memcpy(d.data() + 24, &dst, 16);
        return ether(kOurMac, kPeerMac, OKU_ETHERTYPE_IPV6, d);
    };
    // A reference and not a copy, so each check below reads the counters as they stand at that
    // moment.
    const IPV6STATS& st = OSSA_ipv6mcb.ip6stats;
    // Added without the anycast argument and used right away, while detection is still running, to
    // have a tentative address as a destination.
    ASSERT_EQ(IPv6AddAddress(static_cast<int>(testDev.index), addr("2001:db8:5::10"), 64, INFINITE_LT, INFINITE_LT, 0), 0);
    receive(datagram(4, 8, ours, 8));
    EXPECT_EQ(st.InHdrErrors, 1u);
    receive(datagram(6, 0, ours, 8));
    EXPECT_EQ(st.InHdrErrors, 2u);
    // 200 bytes are claimed and 100 present. The opposite case, more bytes than claimed, is no
    // error, as link padding causes it.
    receive(datagram(6, 200, ours, 100));
    EXPECT_EQ(st.InTruncatedPkts, 1u);
    receive(datagram(6, 8, addr("2001:db8::55"), 8));              // another host's
    receive(datagram(6, 8, addr("2001:db8:5::10"), 8));            // tentative
    receive(datagram(6, 8, IPV6_LOOPBACK_ADDRESS, 8));             // ::1 from a link
    EXPECT_EQ(st.InForwErrors, 3u);
    receive(datagram(6, 8, addr("ff02::9"), 8));                   // a group not joined
    // Multicast is counted before membership is looked at, so a group not joined raises this
    // counter and the drop counter both.
    EXPECT_EQ(st.InMcastPkts, 1u);
    EXPECT_EQ(st.InForwErrors, 4u);
    receive(datagram(6, 8, ours, 8));                              // padded to the frame minimum
    receive(datagram(6, 8, IPV6_ALL_NODES_ADDRESS, 8));
    EXPECT_EQ(st.InDelivers, 2u);
    // All nine datagrams so far count as received, the dropped ones included.
    EXPECT_EQ(st.InReceives, 9u);
    // An interface without IPv6: dropped without counting.
    llEnter();
    EXPECT_EQ(IPv6InterfaceDeInit(static_cast<int>(testDev.index)), 0);
    llExit();
    receive(datagram(6, 8, ours, 8));
    EXPECT_EQ(st.InReceives, 9u);
    llEnter();
    ASSERT_EQ(IPv6InterfaceInit(static_cast<int>(testDev.index), nullptr), 0);
    llExit();
}

}  // namespace
