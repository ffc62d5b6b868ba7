// IPv4 and ICMP on a running stack: echo requests answered (also fragmented ones, up to the
// reassembly limit and not beyond), fragmentation on the way out, reassembly keyed on the whole
// datagram identity with its bounds, looped-back packets with correct checksums, no ICMP error
// about an ICMP error, and a table of hostile datagrams each dropped into its named counter.
#include <gtest/gtest.h>

#include <cstring>

#include "korvo/knl/Task.h"
#include "oku/src/OkuEthFrame.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/lli/lli.h"
#include "ossa/stack/raweth/raweth.h"
#include "ossa/test/IpFixture.h"

using namespace ossa_testing;

namespace {

constexpr size_t kEth = OKU_ETH_HEADER_LEN;

class Ipv4Test : public IpStackTest {
protected:
    void SetUp() override
    {
        IpStackTest::SetUp();
        peer_answers_arp();   // the replies need the peer's MAC
        sent.clear();
    }
    std::vector<Bytes> replies() const { return sent_of_type(OKU_ETHERTYPE_IPV4); }
    // Sends `payload` (an ICMP message) as fragments of `chunk` bytes, in the given order.
    void receive_fragments(const Bytes& payload, size_t chunk, const std::vector<size_t>& order, Ipv4Spec s = {})
    {
        for (size_t i : order) {
            const size_t off = i * chunk;
            const size_t len = std::min(chunk, payload.size() - off);
            s.flagoff = static_cast<uint16_t>(off / 8 | (off + len < payload.size() ? IP_MF : 0));
            receive_ip(s, Bytes(payload.begin() + off, payload.begin() + off + len));
        }
    }
    // The ICMP payload carried by the reply datagrams (reassembled from their fragments).
    static Bytes reply_payload(const std::vector<Bytes>& frames)
    {
        Bytes out;
        for (const Bytes& f : frames) {
            const size_t hl = (f[kEth] & 0x0F) * 4u, total = be16(f, kEth + 2);
            const size_t off = (be16(f, kEth + 6) & IP_OFFMASK) * 8u;
            if (out.size() < off + total - hl) out.resize(off + total - hl);
            std::memcpy(out.data() + off, f.data() + kEth + hl, total - hl);
        }
        return out;
    }
};

TEST_F(Ipv4Test, EchoRequestIsAnsweredFromOurAddressWithTheEchoTtl)
{
    const Bytes request = echo_request(0x77, 5, 56);
    receive_ip({}, request);
    auto r = replies();
    ASSERT_EQ(r.size(), 1u);
    const Bytes& f = r[0];
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), kPeerMac);
    EXPECT_EQ(f[kEth + 8], _ipcfg.IcmpTtlEcho);
    EXPECT_EQ(word(f, kEth + 12), kOurIp);
    EXPECT_EQ(word(f, kEth + 16), kPeerIp);
    Bytes reply = reply_payload(r);
    EXPECT_EQ(reply[0], ICMP_ECHOREPLY);
    EXPECT_EQ(Bytes(reply.begin() + 4, reply.end()), Bytes(request.begin() + 4, request.end()));
    EXPECT_EQ(OSSA_ICMPIn[ICMP_ECHO], 1u);
    EXPECT_EQ(OSSA_ICMPOut[ICMP_ECHOREPLY], 1u);
}

TEST_F(Ipv4Test, FragmentedEchoUpToTheReassemblyLimitIsAnsweredAndOneByteMoreIsDropped)
{
    const size_t limit = _ipcfg.IpReasmMaxSize;   // ICMP message bytes the datagram may carry
    const Bytes fits = echo_request(1, 1, limit - 8);
    receive_fragments(fits, 1480, {2, 1, 0});   // last first
    EXPECT_EQ(OSSA_ips.Reassembled, 1u);
    auto r = replies();
    ASSERT_EQ(r.size(), 3u);   // the reply leaves in fragments again
    EXPECT_EQ(OSSA_ips.Fragmented, 1u);
    const Bytes reply = reply_payload(r);
    ASSERT_EQ(reply.size(), fits.size());
    EXPECT_EQ(Bytes(reply.begin() + 4, reply.end()), Bytes(fits.begin() + 4, fits.end()));

    sent.clear();
    const Bytes tooBig = echo_request(1, 2, limit - 8 + 1);
    receive_fragments(tooBig, 1480, {0, 1, 2});
    EXPECT_EQ(OSSA_ips.Reassembled, 1u);
    EXPECT_EQ(OSSA_ips.Fragdropped, 3u);   // the last fragment and the two queued before it
    EXPECT_TRUE(replies().empty());
    EXPECT_EQ(_IPReasmPtr, nullptr);
}

TEST_F(Ipv4Test, SameIdentificationFromTwoSourcesMakesTwoDatagrams)
{
    const uint32_t other = IPN_ADDR(192, 168, 1, 21);
    peer_answers_arp(other, kGatewayMac);
    sent.clear();
    const Bytes a = echo_request(1, 1, 2000), b = echo_request(2, 2, 2000);
    Ipv4Spec fromOther;
    fromOther.src = other;
    receive_fragments(a, 1480, {0});
    receive_fragments(b, 1480, {0}, fromOther);
    receive_fragments(b, 1480, {1}, fromOther);
    receive_fragments(a, 1480, {1});
    EXPECT_EQ(OSSA_ips.Reassembled, 2u);
    ASSERT_EQ(replies().size(), 4u);
    auto r = replies();
    EXPECT_EQ(reply_payload({r[0], r[1]}).size(), b.size());
    EXPECT_EQ(word(r[0], kEth + 16), other);
    EXPECT_EQ(word(r[2], kEth + 16), kPeerIp);
}

TEST_F(Ipv4Test, TwoFirstFragmentsWithDifferentHeaderLengthsBuildWithinTheirPacket)
{
    const Bytes m = echo_request(4, 4, 20);   // 28 bytes of ICMP message
    Ipv4Spec withOptions;
    withOptions.flagoff = IP_MF;
    withOptions.options = {IPOPT_NOP, IPOPT_NOP, IPOPT_NOP, IPOPT_EOL};
    receive_ip(withOptions, Bytes(m.begin(), m.begin() + 16));
    Ipv4Spec plain;
    plain.flagoff = IP_MF;
    receive_ip(plain, Bytes(m.begin(), m.begin() + 16));
    Ipv4Spec last;
    last.flagoff = 2;   // offset 16
    receive_ip(last, Bytes(m.begin() + 16, m.end()));
    EXPECT_EQ(OSSA_ips.Reassembled, 1u);
    auto r = replies();
    ASSERT_EQ(r.size(), 1u);
    const Bytes reply = reply_payload(r);
    ASSERT_EQ(reply.size(), m.size());
    EXPECT_EQ(Bytes(reply.begin() + 4, reply.end()), Bytes(m.begin() + 4, m.end()));
}

TEST_F(Ipv4Test, OpenReassembliesAreCappedAndTheOldestGivesWay)
{
    const Bytes m = echo_request(1, 1, 2000);
    for (uint16_t id = 1; id <= IP_REASM_MAX_QUEUES + 1; ++id) {
        Ipv4Spec s;
        s.id = id;
        receive_fragments(m, 1480, {0}, s);
    }
    EXPECT_EQ(OSSA_ips.Fragdropped, 1u);   // the first datagram's fragment
    Ipv4Spec first;
    first.id = 1;
    receive_fragments(m, 1480, {1}, first);   // its queue is gone: the fragment waits alone
    EXPECT_EQ(OSSA_ips.Reassembled, 0u);
    Ipv4Spec last;
    last.id = IP_REASM_MAX_QUEUES + 1;
    receive_fragments(m, 1480, {1}, last);
    EXPECT_EQ(OSSA_ips.Reassembled, 1u);
}

// A flood of fragments that never complete a datagram holds only a bounded number of packets,
// whether it repeats one fragment or sends ever new ones of one datagram; the stack answers
// ping throughout.
TEST_F(Ipv4Test, AFloodOfFragmentsOfOneDatagramHoldsBoundedBuffersAndPingIsStillAnswered)
{
    const struct {
        const char* what;
        bool newOffsets;
    } cases[] = {{"one fragment repeated", false}, {"new fragments of one datagram", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OSSA_ips = {};
        for (uint16_t i = 0; i < 200; ++i) {
            Ipv4Spec s;
            s.id = 0x4242;
            s.flagoff = static_cast<uint16_t>((c.newOffsets ? i + 1 : 1) | IP_MF);
            receive_ip(s, Bytes(8, 0xEE));
        }
        llEnter();
        uint32_t held = 0;
        for (REASM* r = _IPReasmPtr; r; r = r->pNext) held += r->Count;
        llExit();
        EXPECT_LE(held, IP_REASM_MAX_FRAGMENTS);
        if (!c.newOffsets) EXPECT_EQ(held, 1u);   // each copy took the place of the one before
        EXPECT_EQ(OSSA_ips.Fragdropped + held, 200u);   // every fragment let go is counted
        sent.clear();
        receive_ip({}, echo_request(9, 9, 56));
        EXPECT_EQ(replies().size(), 1u);
        llEnter();
        while (_IPReasmPtr) IPReasmFree(_IPReasmPtr, 0);
        llExit();
    }
}

// The later copy of a fragment at an offset already queued supplies the bytes.
TEST_F(Ipv4Test, ARepeatedFragmentTakesThePlaceOfTheOneQueuedAndSuppliesTheBytes)
{
    Bytes m = echo_request(5, 5, 40);   // 48 bytes of ICMP message
    Ipv4Spec first, middle, last;
    first.flagoff = IP_MF;
    middle.flagoff = 2 | IP_MF;   // offset 16
    last.flagoff = 4;             // offset 32
    receive_ip(first, Bytes(m.begin(), m.begin() + 16));
    receive_ip(middle, Bytes(16, 0xAB));   // a stale copy
    receive_ip(middle, Bytes(m.begin() + 16, m.begin() + 32));
    receive_ip(last, Bytes(m.begin() + 32, m.end()));
    EXPECT_EQ(OSSA_ips.Reassembled, 1u);
    EXPECT_EQ(OSSA_ips.Fragdropped, 1u);   // the copy that gave way
    auto r = replies();
    ASSERT_EQ(r.size(), 1u);   // the checksum held: the later bytes were used
    const Bytes reply = reply_payload(r);
    ASSERT_EQ(reply.size(), m.size());
    EXPECT_EQ(Bytes(reply.begin() + 4, reply.end()), Bytes(m.begin() + 4, m.end()));
}

TEST_F(Ipv4Test, AnIncompleteDatagramIsDroppedAtItsDeadline)
{
    // An offset-0 fragment without payload and a later piece: the first 8 bytes never come.
    const Bytes m = echo_request(1, 1, 100);
    Ipv4Spec s;
    s.flagoff = IP_MF;
    receive_ip(s, {});
    Ipv4Spec rest;
    rest.flagoff = 1;   // offset 8: the first 8 bytes missing, the queue stays open
    receive_ip(rest, Bytes(m.begin() + 8, m.end()));
    EXPECT_EQ(OSSA_ips.Reassembled, 0u);
    ASSERT_NE(_IPReasmPtr, nullptr);
    TaskSleep((_ipcfg.IpReasmMaxTime + 15) * 1000);
    EXPECT_EQ(_IPReasmPtr, nullptr);
    EXPECT_EQ(OSSA_ips.Fragtimeout, 1u);
    EXPECT_EQ(OSSA_ips.Fragdropped, 2u);
}

TEST_F(Ipv4Test, LoopedBackPingGetsSoftwareChecksumsEvenOnAnOffloadingInterface)
{
    testDev.flags |= NETIF_FLAG_TXCSUM;
    EXPECT_EQ(send_ip(kOurIp, echo_request(3, 3, 32)), 0);
    testDev.flags &= ~NETIF_FLAG_TXCSUM;
    EXPECT_EQ(OSSA_ips.Badsum, 0u);
    EXPECT_EQ(OSSA_ICMPInErrors, 0u);
    EXPECT_EQ(OSSA_ICMPIn[ICMP_ECHO], 1u);
    EXPECT_EQ(OSSA_ICMPIn[ICMP_ECHOREPLY], 1u);
    EXPECT_TRUE(sent.empty());
}

TEST_F(Ipv4Test, TooBigWithDontFragmentIsRefusedWithTheInterfaceMtu)
{
    EXPECT_EQ(send_ip(kPeerIp, echo_request(1, 1, 1600), IPTX_DONTFRAG), IPTX_EMSGSIZE);
    EXPECT_EQ(OSSA_ips.Cantfrag, 1u);
    // The error loops back to our own source and quotes the MTU.
    EXPECT_EQ(OSSA_ICMPIn[ICMP_UNREACH], 1u);
    EXPECT_TRUE(replies().empty());
}

TEST_F(Ipv4Test, SuppliedHeadersMustDescribeTheirPacket)
{
    const struct {
        const char* what;
        uint8_t verlen;
        uint16_t total;   // 0: the datagram's own length
        int result;
    } cases[] = {
        {"whole", 0x45, 0, 0},
        {"total length beyond the packet", 0x45, 200, 22},
        {"header length 16", 0x44, 0, 22},
        {"header longer than the total", 0x4F, 40, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ipv4Spec s;
        s.src = kOurIp;
        s.dst = kPeerIp;
        Bytes d = ipv4(s, echo_request(1, 1, 8));
        d[0] = c.verlen;
        if (c.total) {
            d[2] = static_cast<uint8_t>(c.total >> 8);
            d[3] = static_cast<uint8_t>(c.total);
        }
        PBM_Handle p = DREBCreatePacket(static_cast<uint32_t>(d.size()));
        std::memcpy(p->pDataBuffer + p->DataOffset, d.data(), d.size());
        p->ValidLen = static_cast<uint32_t>(d.size());
        llEnter();
        EXPECT_EQ(IPTxPacket(p, IPTX_HDRINCL), c.result);
        llExit();
    }
    EXPECT_EQ(OSSA_ips.Odropped, 3u);
    EXPECT_EQ(replies().size(), 1u);
}

// A forwarded fragment that ends past the largest datagram cannot be cut: its pieces' offsets
// would run into the flags. It is dropped before cutting.
TEST_F(Ipv4Test, ForwardedFragmentReachingPastTheLargestDatagramIsDroppedBeforeCutting)
{
    peer_answers_arp(kGatewayIp, kGatewayMac);
    sent.clear();
    const uint32_t mtu = testDev.mtu;
    testDev.mtu = 576;
    _ipcfg.IpForwarding = 1;
    const struct {
        uint16_t offset;   // in 8-byte units
        uint32_t cantfrag, pieces;
    } cases[] = {
        {8000, 0, 2},   // ends at 65000: cut in two
        {8064, 0, 2},   // ends at 65532, the last 8-byte step within 65535
        {8065, 1, 0},   // ends at 65540
        {8150, 1, 0},   // ends at 66200
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        OSSA_ips.Cantfrag = 0;
        OSSA_ips.Ofragments = 0;
        Ipv4Spec s;
        s.dst = kGatewayIp;
        s.flagoff = c.offset;
        receive_ip(s, Bytes(1000, 0xA5));
        EXPECT_EQ(OSSA_ips.Cantfrag, c.cantfrag);
        EXPECT_EQ(OSSA_ips.Ofragments, c.pieces);
        for (const Bytes& f : replies())
            if (word(f, kEth + 16) == kGatewayIp) EXPECT_EQ(be16(f, kEth + 6) & IP_DF, 0);
    }
    _ipcfg.IpForwarding = 0;
    testDev.mtu = mtu;
}

TEST_F(Ipv4Test, ExpiredForwardedQueriesDrawTimeExceededButIcmpErrorsDrawNothing)
{
    _ipcfg.IpForwarding = 1;
    Ipv4Spec s;
    s.dst = IPN_ADDR(192, 168, 1, 99);
    s.ttl = 1;
    receive_ip(s, echo_request(1, 1, 8));
    Bytes unreachable = icmp(3, 1, Bytes(4 + 28, 0));
    receive_ip(s, unreachable);
    _ipcfg.IpForwarding = 0;
    EXPECT_EQ(OSSA_ips.Expired, 2u);
    EXPECT_EQ(OSSA_ICMPOut[ICMP_TIMXCEED], 1u);
    auto r = replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][kEth + 20], ICMP_TIMXCEED);
}

// Each datagram is dropped and counted in the statistic named for its fault; nothing is sent
// but the parameter problems the faulty options draw.
TEST_F(Ipv4Test, HostileDatagramsAreDroppedIntoTheirNamedCounters)
{
    const Bytes ping = echo_request(1, 1, 8);
    auto with = [&](auto change) {
        Bytes d = ipv4({}, ping);
        change(d);
        return ether(kOurMac, kPeerMac, OKU_ETHERTYPE_IPV4, d);
    };
    auto options = [&](Bytes opts) {
        Ipv4Spec s;
        s.options = std::move(opts);
        return ether(kOurMac, kPeerMac, OKU_ETHERTYPE_IPV4, ipv4(s, ping));
    };
    auto fragment = [&](uint16_t flagoff, size_t bytes) {
        Ipv4Spec s;
        s.flagoff = flagoff;
        return ether(kOurMac, kPeerMac, OKU_ETHERTYPE_IPV4, ipv4(s, Bytes(bytes, 0)));
    };
    auto icmpWith = [&](Bytes m) { return ether(kOurMac, kPeerMac, OKU_ETHERTYPE_IPV4, ipv4({}, m)); };
    Ipv4Spec zeroSource;
    zeroSource.src = 0;
    Ipv4Spec groupSource;
    groupSource.src = IPN_ADDR(224, 0, 0, 9);
    Bytes badIcmpSum = ping;
    badIcmpSum[2] ^= 0x55;
    const Bytes tagged = [] {
        Bytes f = ether(kOurMac, kPeerMac, OKU_ETHERTYPE_VLAN, Bytes(1504, 0));
        return f;
    }();

    Ipv4Spec toOurBroadcast;
    toOurBroadcast.dst = IPN_ADDR(192, 168, 1, 255);
    toOurBroadcast.options = {0x44, 0, 0, 0};

    const struct {
        const char* what;
        Bytes frame;
        uint32_t* counter;
        size_t sent;   // frames the stack answers with
    } cases[] = {
        {"version 6", with([](Bytes& d) { d[0] = 0x65; }), &OSSA_ips.Badvers, 0},
        {"header length 16", with([](Bytes& d) { d[0] = 0x44; }), &OSSA_ips.Badhlen, 0},
        {"header longer than the frame", with([](Bytes& d) { d[0] = 0x4F; d.resize(40); }), &OSSA_ips.Badhlen, 0},
        {"total length beyond the frame", with([](Bytes& d) { d[2] = 0x05; }), &OSSA_ips.Badlen, 0},
        {"total length below the header", with([](Bytes& d) { d[2] = 0; d[3] = 12; }), &OSSA_ips.Badlen, 0},
        {"bad header checksum", with([](Bytes& d) { d[10] ^= 0x01; }), &OSSA_ips.Badsum, 0},
        {"option length 0", options({0x44, 0, 0, 0}), &OSSA_ips.Badoptions, 1},
        {"option length 1", options({0x44, 1, 0, 0}), &OSSA_ips.Badoptions, 1},
        {"option length byte missing", options({1, 1, 1, 0x44}), &OSSA_ips.Badoptions, 1},
        {"option beyond the header", options({0x44, 12, 5, 0}), &OSSA_ips.Badoptions, 1},
        {"record route without pointer", options({7, 2, 1, 1}), &OSSA_ips.Badoptions, 1},
        {"bad option to our directed broadcast: no error", ether(kBroadcastMac, kPeerMac, OKU_ETHERTYPE_IPV4, ipv4(toOurBroadcast, ping)),
         &OSSA_ips.Badoptions, 0},
        {"record route pointer 3", options({7, 7, 3, 0, 0, 0, 0, 0}), &OSSA_ips.Badoptions, 1},
        {"strict source route to us, pointer 2", options({0x89, 3, 2, 0}), &OSSA_ips.Badoptions, 1},
        {"fragment beyond the size limit", fragment(static_cast<uint16_t>(3016 / 8 | IP_MF), 16), &OSSA_ips.Fragdropped, 0},
        {"fragment with the reserved bit", fragment(static_cast<uint16_t>(IP_RESERVED | 1), 8), &OSSA_ips.Fragdropped, 0},
        {"ICMP of 3 bytes", icmpWith({8, 0, 0xF7}), &OSSA_ICMPInErrors, 0},
        {"ICMP checksum", icmpWith(badIcmpSum), &OSSA_ICMPInErrors, 0},
        {"ICMP type 19", icmpWith(icmp(19, 0, {0, 0, 0, 0})), &OSSA_ICMPInErrors, 0},
        {"unreachable quoting too little", icmpWith(icmp(3, 3, Bytes(4 + 20, 0))), &OSSA_ICMPShortErrors, 0},
        {"unreachable quoting a short header", icmpWith(icmp(3, 3, Bytes(4 + 40, 0x41))), &OSSA_ICMPShortErrors, 0},
        {"echo from 0.0.0.0", ether(kOurMac, kPeerMac, OKU_ETHERTYPE_IPV4, ipv4(zeroSource, ping)), &OSSA_ICMPEchoRefused, 0},
        {"echo from a group", ether(kOurMac, kPeerMac, OKU_ETHERTYPE_IPV4, ipv4(groupSource, ping)), &OSSA_ICMPEchoRefused, 0},
        {"frame of 45 bytes", Bytes(45, 0), &OSSA_drebstats.BadSize, 0},
        {"untagged frame of 1515 bytes", ether(kOurMac, kPeerMac, OKU_ETHERTYPE_IPV4, Bytes(1501, 0)), &OSSA_drebstats.BadSize, 0},
        {"tagged full-size frame on a device without VLANs", tagged, &OSSA_raweths.RcvDrops, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        const uint32_t before = *c.counter;
        receive(c.frame);
        EXPECT_EQ(*c.counter, before + 1);
        EXPECT_EQ(sent.size(), c.sent);
        for (const Bytes& f : sent) EXPECT_EQ(f[kEth + 20], ICMP_PARAMPROB);
    }
    EXPECT_EQ(OSSA_ips.Delivered, 7u);   // the ICMP cases passed IPv4 receive
    EXPECT_EQ(_IPReasmPtr, nullptr);
}

}  // namespace

// At the cap of pieces per datagram: a datagram in IP_REASM_MAX_DATAGRAM_FRAGMENTS pieces,
// arriving last piece first, is rebuilt; one more distinct piece gives the datagram up.
TEST_F(Ipv4Test, ADatagramInAsManyPiecesAsTheCapIsRebuiltAndOneMoreGivesItUp)
{
    constexpr int kPieces = IP_REASM_MAX_DATAGRAM_FRAGMENTS;
    const Bytes m = echo_request(7, 7, kPieces * 8 - 8);
    for (int i = kPieces - 1; i >= 0; --i) {
        Ipv4Spec s;
        s.flagoff = static_cast<uint16_t>(i | (i < kPieces - 1 ? IP_MF : 0));
        receive_ip(s, Bytes(m.begin() + i * 8, m.begin() + i * 8 + 8));
    }
    EXPECT_EQ(OSSA_ips.Reassembled, 1u);
    EXPECT_EQ(replies().size(), 1u);

    OSSA_ips = {};
    for (int i = 1; i <= kPieces + 1; ++i) {
        Ipv4Spec s;
        s.id = 0x2222;
        s.flagoff = static_cast<uint16_t>(i | IP_MF);
        receive_ip(s, Bytes(8, 1));
    }
    llEnter();
    EXPECT_EQ(_IPReasmPtr, nullptr);
    llExit();
    EXPECT_EQ(OSSA_ips.Fragdropped, static_cast<uint32_t>(kPieces + 1));
}
