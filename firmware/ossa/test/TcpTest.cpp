// TCP on a running stack over the recording device: connection set-up and its retries, the
// timers at their ticks, the RTT estimator, control segments on the wire, ICMP errors and the
// walk over received options. The 100 ms tick is driven by hand under the kernel lock, so
// every expiry is seen at its exact tick; each connection belongs to a stream socket of the
// stack whose ends the test sets, and the notifications TCP sends it are recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "korvo/testing/TaskControl.h"
#include "oku/src/OkuEthFrame.h"
#include "ossa/os/osif.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/test/IpFixture.h"
#include "ossa/test/SockFixture.h"

using namespace ossa_testing;

namespace {

// A stream socket of the stack whose ends are set by hand, with the notifications TCP sent it.
struct FakeSock {
    TCPENDS ends{kOurIp, kPeerIp, HNC16(1025), HNC16(7)};
    uint32_t room = 100000;   // its receive buffer
    bool keepAlive = false;
    std::vector<uint32_t> notes;
    SOCK* ps = nullptr;
    int error() const { return ps->ErrorPending; }
};

std::vector<FakeSock*> recorded;

FakeSock* recorder_of(void* h)
{
    for (FakeSock* s : recorded)
        if (s->ps == h) return s;
    return nullptr;
}

// The socket layer's own table, with the notifications recorded on their way.
TcpSockOps recordingOps()
{
    TcpSockOps ops = SockTcpOps;
    ops.notify = [](void* h, int code) {
        if (FakeSock* s = recorder_of(h)) s->notes.push_back(static_cast<uint32_t>(code));
        return SockTcpOps.notify(h, code);
    };
    return ops;
}
const TcpSockOps fakeOps = recordingOps();

// A TCP segment the device sent, read from its Ethernet frame.
struct Seg {
    uint32_t seq, ack;
    uint8_t flags;
    uint16_t window;
    Bytes options;
};

// The TCP segment of an IPv4 frame f, from its header to the end of the IP packet, once its
// checksum over the pseudo-header has verified.
Bytes verified_segment(const Bytes& f)
{
    const size_t ip = 14, th = ip + (f[ip] & 0x0F) * 4u;
    const size_t tcplen = be16(f, ip + 2) - (th - ip);
    Bytes pseudo(f.begin() + ip + 12, f.begin() + ip + 20);
    pseudo.insert(pseudo.end(), {0, 6, uint8_t(tcplen >> 8), uint8_t(tcplen)});
    const Bytes seg(f.begin() + th, f.begin() + th + tcplen);
    uint32_t sum = be16_sum(pseudo) + be16_sum(seg);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu) << "a segment of " << tcplen << " bytes, flags " << int(seg[13]);
    return seg;
}

// Every segment read here has had its checksum verified.
std::vector<Seg> tcp_segments()
{
    std::vector<Seg> out;
    for (const Bytes& f : sent) {
        if (be16(f, OKU_ETH_TYPE_OFFSET) != OKU_ETHERTYPE_IPV4 || f[14 + 9] != 6) continue;
        verified_segment(f);
        const size_t th = 14 + (f[14] & 0x0F) * 4u;
        const size_t hl = (f[th + 12] >> 4) * 4u;
        out.push_back({HNC32(word(f, th + 4)), HNC32(word(f, th + 8)), f[th + 13], be16(f, th + 14),
                       Bytes(f.begin() + th + 20, f.begin() + th + hl)});
    }
    return out;
}


Bytes be(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A TCP segment from the peer, its checksum computed here over the pseudo-header.
struct SegSpec {
    uint32_t seq = 0, ack = 0;
    uint8_t flags = TH_ACK;
    uint16_t window = 8192, urp = 0;
    Bytes options, data;
    uint16_t sport = 7, dport = 1025;
    int hdrWords = -1;   // override the data offset
    bool badSum = false;
};

Bytes tcp_bytes(const SegSpec& g, uint32_t src = kPeerIp, uint32_t dst = kOurIp)
{
    Bytes t(20);
    auto put16 = [&](size_t at, uint16_t v) { t[at] = uint8_t(v >> 8); t[at + 1] = uint8_t(v); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, uint16_t(v >> 16)); put16(at + 2, uint16_t(v)); };
    put16(0, g.sport);
    put16(2, g.dport);
    put32(4, g.seq);
    put32(8, g.ack);
    t[12] = uint8_t((g.hdrWords >= 0 ? g.hdrWords : int(5 + g.options.size() / 4)) << 4);
    t[13] = g.flags;
    put16(14, g.window);
    put16(18, g.urp);
    t.insert(t.end(), g.options.begin(), g.options.end());
    t.insert(t.end(), g.data.begin(), g.data.end());
    uint32_t sum = 0;
    Bytes ph(12);
    std::memcpy(ph.data(), &src, 4);
    std::memcpy(ph.data() + 4, &dst, 4);
    ph[9] = 6;
    ph[10] = uint8_t(t.size() >> 8);
    ph[11] = uint8_t(t.size());
    sum += be16_sum(ph) + be16_sum(t);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    put16(16, uint16_t(~sum ^ (g.badSum ? 1 : 0)));
    return t;
}

class TcpTest : public IpStackTest {
protected:
    void SetUp() override
    {
        IpStackTest::SetUp();
        peer_answers_arp();
        sent.clear();
        TcpSock = &fakeOps;
        recorded.clear();
        OSSA_tcps = TCPSTATS{};
        OSSA_tcpdrops = TCPDROPS{};
    }
    void TearDown() override
    {
        release();
        TcpSock = &SockTcpOps;
        IpStackTest::TearDown();
    }
    // A control block for a fresh socket (under the lock).
    TCPPROT* attach(FakeSock* s)
    {
        void* h = nullptr;
        EXPECT_EQ(SockNew(AF_INET, SOCK_STREAM, 0, static_cast<int>(s->room), 0, &h), 0);
        s->ps = static_cast<SOCK*>(h);
        s->ps->LIP = s->ends.LIP;
        s->ps->FIP = s->ends.FIP;
        s->ps->LPort = s->ends.LPort;
        s->ps->FPort = s->ends.FPort;
        if (s->keepAlive) s->ps->OptionFlags |= SO_KEEPALIVE;
        recorded.push_back(s);
        blocks.push_back(s->ps);
        return static_cast<TCPPROT*>(s->ps->hTP);
    }
    // Frees the sockets attach made.
    void release()
    {
        llEnter();
        for (SOCK* ps : blocks) SockIntAbort(ps);
        llExit();
        blocks.clear();
        recorded.clear();
    }
    TCPPROT* established(FakeSock* s)
    {
        TCPPROT* pt = attach(s);
        pt->t_state = TSTATE_ESTAB;
        pt->iss = pt->snd_una = pt->snd_nxt = pt->snd_max = 1000;
        pt->rcv_nxt = 5000;
        return pt;
    }
    void from_peer(const SegSpec& g, uint32_t src = kPeerIp, uint32_t dst = kOurIp)
    {
        Ipv4Spec ip;
        ip.src = src;
        ip.dst = dst;
        ip.proto = 6;
        receive_ip(ip, tcp_bytes(g, src, dst));
    }
    static void ticks(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i) TcpTimeoutCheck();
    }
    std::vector<SOCK*> blocks;
};

TEST_F(TcpTest, ConnectToASilentHostSendsSynWithMss1460RetriesAtSixAndThirtySecondsAndFailsAt75)
{
    FakeSock s;
    llEnter();
    TCPPROT* pt = attach(&s);
    ASSERT_EQ(TcpPrConnect(pt), 0);
    std::vector<uint32_t> synTicks = {0};
    size_t seen = 1;
    uint32_t tick = 0;
    while (pt->t_state == TSTATE_SYNSENT && tick < 1000) {
        TcpTimeoutCheck();
        ++tick;
        if (tcp_segments().size() > seen) {
            synTicks.push_back(tick);
            seen = tcp_segments().size();
        }
    }
    llExit();
    EXPECT_EQ(synTicks, (std::vector<uint32_t>{0, 60, 300}));
    EXPECT_EQ(tick, 750u);
    EXPECT_EQ(pt->t_state, TSTATE_CLOSED);
    EXPECT_EQ(s.error(), OSSA_ETIMEDOUT);
    EXPECT_EQ(s.notes, (std::vector<uint32_t>{SOCK_NOTIFY_CLOSED}));
    EXPECT_EQ(OSSA_tcps.KeepTimeout, 1u);
    EXPECT_EQ(OSSA_tcps.KeepDrops, 1u);
    EXPECT_EQ(OSSA_tcps.ConnDrops, 1u);
    for (const Seg& g : tcp_segments()) {   // every one a SYN at the same number, no reset
        EXPECT_EQ(g.flags, TH_SYN);
        EXPECT_EQ(g.seq, pt->iss);
        EXPECT_EQ(g.options, (Bytes{2, 4, 0x05, 0xB4}));
        EXPECT_EQ(g.window, 65535);   // the socket's room is larger
    }
}

TEST_F(TcpTest, NoConnectionToAndNoResetToBroadcastOrMulticast)
{
    for (uint32_t ip : {IPN_BROADCAST, IPN_ADDR(192, 168, 1, 255), IPN_ADDR(224, 0, 0, 1)}) {
        FakeSock s;
        s.ends.FIP = ip;
        llEnter();
        TCPPROT* pt = attach(&s);
        EXPECT_EQ(TcpPrConnect(pt), OSSA_EADDRNOTAVAIL);
        EXPECT_EQ(pt->t_state, TSTATE_CLOSED);
        TcpGenPacket(nullptr, ip, kOurIp, HNC16(7), HNC16(7), 1, 1, TH_RST | TH_ACK);
        llExit();
        release();
    }
    EXPECT_TRUE(tcp_segments().empty());
    EXPECT_EQ(OSSA_tcpdrops.NotUnicast, 3u);
}

TEST_F(TcpTest, DropOfAnEstablishedConnectionSendsRstAckAndCounts)
{
    FakeSock s;
    llEnter();
    TCPPROT* pt = established(&s);
    TcpDrop(pt, OSSA_ETIMEDOUT);
    llExit();
    auto segs = tcp_segments();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].flags, TH_RST | TH_ACK);
    EXPECT_EQ(segs[0].seq, 1000u);
    EXPECT_EQ(segs[0].ack, 5000u);
    EXPECT_EQ(OSSA_tcps.Drops, 1u);
    EXPECT_EQ(s.error(), OSSA_ETIMEDOUT);
}

// The MSS leaves room for the socket's IP header (none when the socket supplies its own) and
// follows the connection's cached route, not a fresh look-up of the peer.
TEST_F(TcpTest, TheMssLeavesRoomForIpOptionsAndFollowsTheCachedRoute)
{
    const struct {
        const char* what;
        uint32_t optSize, ipFlags, cachedMtu;
        uint32_t mss;
    } cases[] = {
        {"no options", 0, 0, 0, 1460},
        {"8 bytes of options", 8, 0, 0, 1452},
        {"header included", 8, IPHDRINCL_FLAG, 0, 1480},
        {"a cached route of MTU 1400", 0, 0, 1400, 1360},
        {"both", 12, 0, 1400, 1348},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSock s;
        llEnter();
        TCPPROT* pt = attach(&s);
        s.ps->IpOptSize = c.optSize;
        s.ps->IpFlags = c.ipFlags;
        if (c.cachedMtu) {
            // A route of its own (to another host), so a look-up of the peer would not find it.
            auto* r = static_cast<RT*>(IPGetRoute(RTCALL_CLONE, kGatewayIp));
            ASSERT_NE(r, nullptr);
            r->ProtMTU = c.cachedMtu;
            s.ps->hRoute = r;
        }
        EXPECT_EQ(TcpValidateMetrics(pt, 0), c.mss);
        llExit();
    }
}

// A maximum segment size set below the floor the receive side keeps (TCP_MSS_MIN) is raised to
// it; 0 or less changes nothing, as does a value above the current one.
TEST_F(TcpTest, AMaximumSegmentBelowTheFloorIsRaisedToIt)
{
    const struct {
        int32_t value;
        uint32_t mss;
    } cases[] = {{-5, 536}, {0, 536}, {1, TCP_MSS_MIN}, {3, TCP_MSS_MIN}, {63, TCP_MSS_MIN},
                 {64, 64}, {500, 500}, {2000, 536}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        FakeSock s;
        llEnter();
        TCPPROT* pt = attach(&s);
        int32_t v = c.value;
        EXPECT_EQ(TcpPrSetOption(pt, TCP_MAXSEG, &v, 4), 0);
        EXPECT_EQ(pt->t_mss, c.mss);
        llExit();
    }
}

// Whatever the segment size, the options a segment carries never make its payload length
// negative: a SYN on a connection whose size is below its option bytes goes out once, whole.
TEST_F(TcpTest, OptionsLongerThanTheSegmentSizeLeaveNoPayloadAndOneSyn)
{
    FakeSock s;
    llEnter();
    TCPPROT* pt = attach(&s);
    pt->t_flags |= TF_MSSFIXED;
    pt->t_mss = 1;   // below the 4 bytes of the MSS option
    ASSERT_EQ(TcpPrConnect(pt), 0);
    EXPECT_EQ(pt->snd_nxt, pt->iss + 1);
    llExit();
    const std::vector<Seg> segs = tcp_segments();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].flags, TH_SYN);
    EXPECT_EQ(segs[0].seq, pt->iss);
    EXPECT_EQ(segs[0].options, (Bytes{2, 4, 0, 1}));
}

TEST_F(TcpTest, KeepAliveProbesOneTickBeforeTheLimitAndDropsAtIt)
{
    FakeSock s;
    s.keepAlive = true;
    const uint32_t limit = _ipcfg.TcpKeepIdle + _ipcfg.TcpKeepMaxIdle;
    llEnter();
    TCPPROT* pt = established(&s);
    pt->t_tidle = limit - 1;
    pt->TicksKeep = 1;
    ticks(1);
    ASSERT_EQ(tcp_segments().size(), 1u);
    EXPECT_EQ(tcp_segments()[0].flags, TH_ACK);
    EXPECT_EQ(tcp_segments()[0].seq, 999u);   // one the peer has acknowledged: it must answer
    EXPECT_EQ(pt->TicksKeep, _ipcfg.TcpKeepIntvl);
    pt->t_tidle = limit;
    pt->TicksKeep = 1;
    ticks(1);
    llExit();
    EXPECT_EQ(pt->t_state, TSTATE_CLOSED);
    EXPECT_EQ(s.error(), OSSA_ETIMEDOUT);
    EXPECT_EQ(OSSA_tcps.KeepProbe, 1u);
    EXPECT_EQ(OSSA_tcps.KeepDrops, 1u);
}

TEST_F(TcpTest, WithoutKeepAliveTheKeepTimerIsRearmedAndNothingIsSent)
{
    FakeSock s;
    llEnter();
    TCPPROT* pt = established(&s);
    pt->t_tidle = 1000000;
    pt->TicksKeep = 1;
    ticks(1);
    llExit();
    EXPECT_EQ(pt->TicksKeep, _ipcfg.TcpKeepIdle);
    EXPECT_EQ(pt->t_state, TSTATE_ESTAB);
    EXPECT_TRUE(tcp_segments().empty());
}

TEST_F(TcpTest, FinWait2IsRearmedOnceAtTick6000AndClosesAt6750)
{
    FakeSock s;
    llEnter();
    TCPPROT* pt = established(&s);
    pt->t_state = TSTATE_FINWAIT2;
    pt->TicksWait2 = 6000;
    ticks(6000);
    EXPECT_EQ(pt->t_state, TSTATE_FINWAIT2);
    EXPECT_EQ(pt->TicksWait2, _ipcfg.TcpKeepIntvl);
    ticks(_ipcfg.TcpKeepIntvl - 1);
    EXPECT_EQ(pt->t_state, TSTATE_FINWAIT2);
    ticks(1);
    llExit();
    EXPECT_EQ(pt->t_state, TSTATE_CLOSED);
    EXPECT_EQ(s.notes, (std::vector<uint32_t>{SOCK_NOTIFY_CLOSED}));
}

TEST_F(TcpTest, TimeWaitLastsSixHundredTicks)
{
    FakeSock s;
    llEnter();
    TCPPROT* pt = established(&s);
    TcpEnterTimeWait(pt);
    ticks(599);
    EXPECT_EQ(pt->t_state, TSTATE_TIMEWAIT);
    ticks(1);
    llExit();
    EXPECT_EQ(pt->t_state, TSTATE_CLOSED);
    EXPECT_EQ(s.notes, (std::vector<uint32_t>{SOCK_NOTIFY_DISCONNECT, SOCK_NOTIFY_CLOSED}));
}

TEST_F(TcpTest, TwentyTimeWaitBlocksReapThoseAtOrBelowTheMidpointNineteenDoNot)
{
    for (uint32_t count : {19u, 20u}) {
        std::vector<FakeSock> socks(count);
        std::vector<TCPPROT*> pts;
        llEnter();
        for (uint32_t i = 0; i < count; ++i) {
            TCPPROT* pt = established(&socks[i]);
            TcpEnterTimeWait(pt);
            pt->TicksWait2 = (i + 1 == count ? 590 : 10 + 30 * i) + 1;   // left after this tick
            pts.push_back(pt);
        }
        ticks(1);
        llExit();
        uint32_t closed = 0;
        for (uint32_t i = 0; i < count; ++i) {
            closed += pts[i]->t_state == TSTATE_CLOSED;
            if (count == 20) EXPECT_EQ(pts[i]->t_state == TSTATE_CLOSED, 10 + 30 * i <= 300 && i + 1 < count) << i;
        }
        if (count == 19) EXPECT_EQ(closed, 0u);
        release();
    }
}

struct RttCase {
    int32_t srtt, rttvar;
    uint32_t sample;
    int32_t srttAfter, rttvarAfter;
    uint32_t rto;
    bool counted;
};

TEST_F(TcpTest, RttEstimator)
{
    const RttCase cases[] = {
        {0, 480, 5, 80, 40, 10, true},            // first sample u: 16u, 8u, RTO 2u
        {0, 480, 1000, 16000, 8000, 600, true},   // RTO at most 60 s
        {80, 40, 5, 80, 30, 12, true},            // a steady sample narrows the variation
        {2, 4, 0, 8, 4, 2, true},                 // smoothed below 3 becomes 8, variation at least 4
        {80, 40, 3600001, 80, 40, 60, false},     // above t_maxrtt: ignored, not counted
    };
    FakeSock s;
    llEnter();
    TCPPROT* pt = attach(&s);
    for (const RttCase& c : cases) {
        pt->t_srtt = c.srtt;
        pt->t_rttvar = c.rttvar;
        pt->t_trtx = 60;
        pt->t_rtxindex = 3;
        const uint32_t before = OSSA_tcps.RttUpdated;
        TcpXmitTimer(pt, c.sample);
        EXPECT_EQ(pt->t_srtt, c.srttAfter) << c.sample;
        EXPECT_EQ(pt->t_rttvar, c.rttvarAfter) << c.sample;
        EXPECT_EQ(pt->t_trtx, c.rto) << c.sample;
        EXPECT_EQ(OSSA_tcps.RttUpdated - before, c.counted ? 1u : 0u);
        EXPECT_EQ(pt->t_rtxindex, c.counted ? 0 : 3);
    }
    llExit();
}

TEST_F(TcpTest, FromTheFourthRetransmissionTheEstimatorRestarts)
{
    FakeSock s;
    llEnter();
    TCPPROT* pt = established(&s);
    pt->t_srtt = 80;
    pt->t_rttvar = 40;
    pt->t_rtxindex = 3;
    TcpTimeoutRexmt(pt);
    llExit();
    EXPECT_EQ(pt->t_rtxindex, 4);
    EXPECT_EQ(pt->t_trtx, 240u);   // (80 + 4 * 40) >> 4 = 15, backed off 16 times
    EXPECT_EQ(pt->t_srtt, 0);
    EXPECT_EQ(pt->t_rttvar, 60);
}

TEST_F(TcpTest, IcmpErrorsNeedTheQuotedSequenceAndSourceQuenchIsIgnored)
{
    FakeSock s;
    llEnter();
    TCPPROT* pt = established(&s);
    pt->t_state = TSTATE_SYNSENT;
    pt->snd_max = 1001;
    pt->snd_cwnd = 20000;
    TcpPrCtlError(pt, 4, 0, 1000);
    EXPECT_EQ(pt->snd_cwnd, 20000u);
    TcpPrCtlError(pt, 3, OSSA_EHOSTUNREACH, 5000);   // not a number we sent
    EXPECT_EQ(pt->t_softerror, 0);
    TcpPrCtlError(pt, 3, OSSA_EHOSTUNREACH, 1000);
    llExit();
    EXPECT_EQ(pt->t_softerror, OSSA_EHOSTUNREACH);
    EXPECT_EQ(OSSA_tcpdrops.SourceQuench, 1u);
    EXPECT_EQ(OSSA_tcpdrops.CtlBadSeq, 1u);
    EXPECT_EQ(s.notes, (std::vector<uint32_t>{SOCK_NOTIFY_ERROR}));
}

TEST_F(TcpTest, AnIcmpErrorReachesTheConnectionWithTheQuotedSequence)
{
    FakeSock s;
    llEnter();
    TCPPROT* pt = attach(&s);
    ASSERT_EQ(TcpPrConnect(pt), 0);
    llExit();
    // Host unreachable quoting our SYN: a sequence number we did not send changes nothing.
    for (uint32_t quoted : {pt->iss + 100, pt->iss}) {
        Ipv4Spec q;
        q.src = kOurIp;
        q.dst = kPeerIp;
        q.proto = 6;
        const Bytes tcpStart = cat({{0x04, 0x01, 0x00, 0x07}, be(quoted)});   // ports 1025 -> 7, the sequence
        Ipv4Spec ip;
        ip.proto = 1;
        receive_ip(ip, icmp(3, 1, cat({Bytes(4, 0), ipv4(q, tcpStart)})));
    }
    EXPECT_EQ(OSSA_tcpdrops.CtlBadSeq, 1u);
    EXPECT_EQ(pt->t_softerror, OSSA_EHOSTUNREACH);
}

TEST_F(TcpTest, InitialSequenceNumbersDifferByEndsAndGrowWithTheClock)
{
    TCPENDS a{kOurIp, kPeerIp, HNC16(1025), HNC16(7)}, b = a;
    b.LPort = HNC16(1026);
    llEnter();
    const uint32_t a1 = TcpNewIss(&a), b1 = TcpNewIss(&b);
    llExit();
    EXPECT_NE(a1, b1);
    // The clock moves by one step every 4 us, whatever the stack clock's resolution.
    for (uint32_t ms : {1u, 4u, 1000u}) {
        SCOPED_TRACE(ms);
        llEnter();
        const uint32_t before = TcpNewIss(&a);
        llExit();
        TaskSleep(ms);
        llEnter();
        const uint32_t after = TcpNewIss(&a);
        llExit();
        EXPECT_EQ(after - before, 250 * ms);
    }
}

struct OptCase {
    const char* what;
    Bytes opts;
    bool syn;
    bool accepted;
    uint32_t mss;
    uint32_t sackBlocks;
};


TEST_F(TcpTest, MalformedOptionsAreDroppedOrSurvived)
{
    // snd_una 1000, snd_max 2000: SACK blocks must lie in (1000, 2000].
    const OptCase cases[] = {
        {"mss on a syn", {2, 4, 0x05, 0xB4}, true, true, 1460, 0},
        {"mss off a syn is ignored", {2, 4, 0x05, 0xB4}, false, true, 0, 0},
        {"mss 0 clamped up", {2, 4, 0, 0}, true, true, TCP_MSS_MIN, 0},
        {"mss 65535 clamped down", {2, 4, 0xFF, 0xFF}, true, true, TCP_MSS_MAX, 0},
        {"length 0", {1, 2, 0, 1}, true, false, 0, 0},
        {"length 1", {8, 1, 1, 1}, true, false, 0, 0},
        {"kind without its length", {1, 1, 1, 2}, true, false, 0, 0},
        {"length past the area", {2, 4, 0x05}, true, false, 0, 0},
        {"end of list stops the walk", {0, 2, 0, 0}, true, true, 0, 0},
        {"sack odd length ignored", {5, 7, 0, 0, 4, 0, 0, 0}, false, true, 0, 0},
        {"sack one block", cat({{1, 1, 5, 10}, be(1100), be(1200)}), false, true, 0, 1},
        {"sack at snd_una ignored", cat({{1, 1, 5, 10}, be(1000), be(1200)}), false, true, 0, 0},
        {"sack past snd_max ignored", cat({{1, 1, 5, 10}, be(1100), be(2001)}), false, true, 0, 0},
        {"sack reversed ignored", cat({{1, 1, 5, 10}, be(1200), be(1100)}), false, true, 0, 0},
        {"sack of five blocks past the 40-byte area", cat({{5, 42}, Bytes(38, 0)}), false, false, 0, 0},
        {"sack four blocks", cat({{1, 1, 5, 34}, be(1001), be(1002), be(1003), be(1004), be(1005), be(1006),
                                   be(1007), be(1008)}),
         false, true, 0, 4},
    };
    for (const OptCase& c : cases) {
        // Exactly the option bytes, in storage of their own, so the sanitizer sees any overrun.
        std::vector<uint8_t> area(c.opts.begin(), c.opts.end());
        TCPOPTS o;
        EXPECT_EQ(TcpParseOptions(area.data(), static_cast<uint32_t>(area.size()), c.syn, 1000, 2000, &o), c.accepted)
            << c.what;
        if (!c.accepted) continue;
        EXPECT_EQ(o.mss, c.mss) << c.what;
        EXPECT_EQ(o.sackCount, c.sackBlocks) << c.what;
    }
    EXPECT_EQ(OSSA_tcpdrops.BadOptions, 5u);
}

}  // namespace

namespace {

TEST_F(TcpTest, SynAckEstablishesTheConnectionAndIsAcknowledgedWithTheRttSampled)
{
    FakeSock s;
    llEnter();
    TCPPROT* pt = attach(&s);
    ASSERT_EQ(TcpPrConnect(pt), 0);
    ticks(3);
    llExit();
    SegSpec g;
    g.seq = 7000;
    g.ack = pt->iss + 1;
    g.flags = TH_SYN | TH_ACK;
    g.options = {2, 4, 0x02, 0x00};   // MSS 512
    from_peer(g);
    EXPECT_EQ(pt->t_state, TSTATE_ESTAB);
    EXPECT_EQ(pt->t_mss, 512u);
    EXPECT_EQ(pt->rcv_nxt, 7001u);
    EXPECT_EQ(pt->TicksRexmt, 0u);
    EXPECT_EQ(OSSA_tcps.RttUpdated, 1u);
    EXPECT_EQ(s.notes, (std::vector<uint32_t>{1}));
    auto segs = tcp_segments();
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[1].flags, TH_ACK);
    EXPECT_EQ(segs[1].ack, 7001u);
    EXPECT_EQ(segs[1].seq, pt->iss + 1);
}

TEST_F(TcpTest, ResetActsOnlyAtTheExactSequenceOthersInTheWindowAreChallenged)
{
    FakeSock s;
    llEnter();
    TCPPROT* pt = established(&s);
    pt->rcv_adv = 5000 + 8192;
    llExit();
    SegSpec rst;
    rst.flags = TH_RST;
    rst.seq = 5001;   // in the window, not exact
    from_peer(rst);
    EXPECT_EQ(pt->t_state, TSTATE_ESTAB);
    SegSpec syn;
    syn.flags = TH_SYN;
    syn.seq = 5000;
    from_peer(syn);   // a SYN on a synchronised connection
    EXPECT_EQ(pt->t_state, TSTATE_ESTAB);
    rst.seq = 100000;   // outside the window: nothing at all
    from_peer(rst);
    auto segs = tcp_segments();
    ASSERT_EQ(segs.size(), 2u);
    for (const Seg& g : segs) {
        EXPECT_EQ(g.flags, TH_ACK);
        EXPECT_EQ(g.ack, 5000u);
    }
    EXPECT_EQ(OSSA_tcpdrops.ChallengeAcks, 2u);
    rst.seq = 5000;
    from_peer(rst);
    EXPECT_EQ(pt->t_state, TSTATE_CLOSED);
    EXPECT_EQ(s.error(), OSSA_ECONNRESET);
    EXPECT_EQ(tcp_segments().size(), 2u);   // a reset is never answered
}

TEST_F(TcpTest, ASegmentForNoConnectionIsResetButNeverTowardsABroadcastSource)
{
    SegSpec g;
    g.flags = TH_SYN;
    g.seq = 100;
    g.dport = 9;
    from_peer(g);
    auto segs = tcp_segments();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].flags, TH_RST | TH_ACK);
    EXPECT_EQ(segs[0].ack, 101u);
    EXPECT_EQ(segs[0].window, 0);
    EXPECT_EQ(OSSA_tcpdrops.Refused, 1u);
    sent.clear();
    from_peer(g, IPN_ADDR(192, 168, 1, 255));
    from_peer(g, kPeerIp, IPN_ADDR(192, 168, 1, 255));
    EXPECT_TRUE(tcp_segments().empty());
    EXPECT_EQ(OSSA_tcpdrops.NotUnicast, 2u);
}

TEST_F(TcpTest, PeerCloseThenOursWalksCloseWaitAndLastAckToClosed)
{
    FakeSock s;
    llEnter();
    TCPPROT* pt = established(&s);
    llExit();
    SegSpec fin;
    fin.flags = TH_FIN | TH_ACK;
    fin.seq = 5000;
    fin.ack = 1000;
    from_peer(fin);
    EXPECT_EQ(pt->t_state, TSTATE_CLOSEWAIT);
    EXPECT_EQ(pt->rcv_nxt, 5001u);
    llEnter();
    TcpPrDisconnect(pt);
    llExit();
    EXPECT_EQ(pt->t_state, TSTATE_LASTACK);
    auto segs = tcp_segments();
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[1].flags, TH_FIN | TH_ACK);
    EXPECT_EQ(segs[1].seq, 1000u);
    SegSpec ack;
    ack.seq = 5001;
    ack.ack = 1001;
    from_peer(ack);
    EXPECT_EQ(pt->t_state, TSTATE_CLOSED);
}

TEST_F(TcpTest, OurCloseThenThePeersWalksFinWait2AndTimeWait)
{
    FakeSock s;
    llEnter();
    TCPPROT* pt = established(&s);
    TcpPrDisconnect(pt);
    llExit();
    EXPECT_EQ(pt->t_state, TSTATE_FINWAIT1);
    SegSpec ack;
    ack.seq = 5000;
    ack.ack = 1001;
    from_peer(ack);
    EXPECT_EQ(pt->t_state, TSTATE_FINWAIT2);
    EXPECT_EQ(pt->TicksWait2, 6000u);
    ack.flags = TH_FIN | TH_ACK;
    from_peer(ack);
    EXPECT_EQ(pt->t_state, TSTATE_TIMEWAIT);
    EXPECT_EQ(pt->TicksWait2, 600u);
}

struct BadSegCase {
    const char* what;
    SegSpec seg;
    uint32_t TCPSTATS::*counter;   // null: counted among the module's own drops
    uint32_t TCPDROPS::*drop;
};

SegSpec with(void (*f)(SegSpec&))
{
    SegSpec g;
    g.seq = 5000;
    g.ack = 1000;
    f(g);
    return g;
}

TEST_F(TcpTest, MalformedSegmentsAreDroppedAndCountedOrSurvived)
{
    const BadSegCase cases[] = {
        {"bad checksum", with([](SegSpec& g) { g.badSum = true; }), &TCPSTATS::RcvBadSum, nullptr},
        {"header shorter than 20", with([](SegSpec& g) { g.hdrWords = 4; }), &TCPSTATS::RcvHdrSize, nullptr},
        {"header past the segment", with([](SegSpec& g) { g.hdrWords = 15; }), &TCPSTATS::RcvHdrSize, nullptr},
        {"option length 0", with([](SegSpec& g) { g.options = {3, 0, 1, 1}; }), nullptr, &TCPDROPS::BadOptions},
        {"option length 1", with([](SegSpec& g) { g.options = {1, 1, 2, 1}; }), nullptr, &TCPDROPS::BadOptions},
        {"truncated option", with([](SegSpec& g) { g.options = {1, 1, 2, 4, 5, 0, 0, 0}; g.options.resize(4); g.options[3] = 8; }),
         nullptr, &TCPDROPS::BadOptions},
        {"sack of odd length", with([](SegSpec& g) { g.options = {5, 7, 0, 0, 0, 0, 0, 1}; }), nullptr,
         &TCPDROPS::SackIgnored},
        {"sack block beyond what was sent",
         with([](SegSpec& g) { g.options = cat({{1, 1, 5, 10}, be(1100), be(1200)}); }), nullptr,
         &TCPDROPS::SackIgnored},
        {"neither SYN nor ACK", with([](SegSpec& g) { g.flags = TH_PSH; g.data = Bytes(3, 'x'); }), nullptr,
         &TCPDROPS::Unacceptable},
        {"urgent pointer past the data",
         with([](SegSpec& g) { g.flags = TH_ACK | TH_URG; g.urp = 0xFFFF; g.data = Bytes(3, 'x'); }),
         &TCPSTATS::RcvPack, nullptr},   // the data is taken, the pointer ignored
    };
    FakeSock s;
    llEnter();
    TCPPROT* pt = established(&s);
    llExit();
    for (const BadSegCase& c : cases) {
        const TCPSTATS before = OSSA_tcps;
        const TCPDROPS dropsBefore = OSSA_tcpdrops;
        from_peer(c.seg);
        if (c.counter) EXPECT_EQ(OSSA_tcps.*c.counter - before.*c.counter, 1u) << c.what;
        if (c.drop) EXPECT_EQ(OSSA_tcpdrops.*c.drop - dropsBefore.*c.drop, 1u) << c.what;
        EXPECT_EQ(pt->t_state, TSTATE_ESTAB) << c.what;
    }
    // A segment cut short inside its header by the IPv4 length.
    Ipv4Spec ip;
    ip.proto = 6;
    const uint32_t shortBefore = OSSA_tcps.RcvShort;
    receive_ip(ip, Bytes(12, 0));
    EXPECT_EQ(OSSA_tcps.RcvShort - shortBefore, 1u);
}

}  // namespace

namespace {

// Connections opened by a peer through a listening socket of the stack, and the data path on them.
class TcpDataTest : public TcpTest {
protected:
    uint32_t peerIss = 70000;   // the peer's initial sequence number
    static constexpr uint16_t kPort = 7;
    void SetUp() override
    {
        TcpTest::SetUp();
        saved = _ipcfg.TcpReasmMaxPkt;
    }
    void TearDown() override
    {
        _ipcfg.TcpReasmMaxPkt = saved;
        llEnter();
        for (SOCK* ps : children) SockIntAbort(ps);
        if (listener) SockClose(&listener->fd);   // with the children still queued
        llExit();
        children.clear();
        listener = nullptr;
        TcpTest::TearDown();
    }
    // A listener on port 7 with the given backlog (and SACK offered when asked).
    void listen(int backlog, bool sack = false, int type = SOCK_STREAM)
    {
        void* h = nullptr;
        llEnter();
        ASSERT_EQ(SockNew(AF_INET, type, 0, 0, 0, &h), 0);
        listener = static_cast<SOCK*>(h);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = HNC16(kPort);
        int on = 1;
        if (sack) EXPECT_EQ(SockSet(listener, SOL_TCP, TCP_SACKPERMITTED, &on, 4), 0);
        EXPECT_EQ(SockBind(listener, reinterpret_cast<sockaddr*>(&a)), 0);
        EXPECT_EQ(SockListen(listener, backlog), 0);
        llExit();
    }
    SegSpec peer(uint32_t seqOffset, uint8_t flags, Bytes data = {}) const
    {
        SegSpec g;
        g.sport = sport;
        g.dport = kPort;
        g.seq = peerIss + 1 + seqOffset;
        g.ack = iss + 1;
        g.flags = flags;
        g.window = 65535;
        g.data = std::move(data);
        return g;
    }
    // SYN, SYN-ACK, ACK: the connection waits on the listener's ready queue; false when no
    // SYN-ACK came.
    bool handshake(const Bytes& synOptions = {2, 4, 0x05, 0xB4})
    {
        SegSpec syn = peer(0, TH_SYN);
        syn.seq = peerIss;
        syn.ack = 0;
        syn.options = synOptions;
        from_peer(syn);
        auto segs = tcp_segments();
        EXPECT_FALSE(segs.empty());
        if (segs.empty()) return false;
        synAck = segs.back();
        iss = synAck.seq;
        from_peer(peer(0, TH_ACK));
        return true;
    }
    // The accepted child of a handshake.
    SOCK* open(const Bytes& synOptions = {2, 4, 0x05, 0xB4}) { return handshake(synOptions) ? accept_next() : nullptr; }
    SOCK* accept_next()
    {
        void* h = nullptr;
        llEnter();
        listener->StateFlags |= SS_NBIO;
        EXPECT_EQ(SockAccept(listener, &h), 0);
        llExit();
        if (h) children.push_back(static_cast<SOCK*>(h));
        sent.clear();
        return static_cast<SOCK*>(h);
    }
    std::string read(SOCK* ps, int flags = MSG_DONTWAIT)
    {
        unsigned char buf[4096];
        int32_t n = 0;
        llEnter();
        const int rc = SockRecv(ps, buf, sizeof buf, flags, nullptr, &n);
        llExit();
        return rc ? "error " + std::to_string(rc) : std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }
    static Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
    static void set_linger(SOCK* ps, int32_t seconds)
    {
        struct {
            int32_t onoff, seconds;
        } linger{1, seconds};
        llEnter();
        EXPECT_EQ(SockSet(ps, SOL_SOCKET, SO_LINGER, &linger, sizeof linger), 0);
        llExit();
    }
    // The peer acknowledges what it has and shuts its window.
    void peer_shuts_window()
    {
        SegSpec shut = peer(0, TH_ACK);
        shut.window = 0;
        from_peer(shut);
        sent.clear();
    }

    // Ten bytes sent into the window the peer shuts, and the persist timer's probe of it.
    void send_into_shut_window_and_probe(SOCK* c)
    {
        peer_shuts_window();
        unsigned char data[10] = {};
        int32_t n = 0;
        llEnter();
        EXPECT_EQ(SockSend(c, data, sizeof data, 0, &n), 0);
        ticks(50);
        llExit();
    }

    SOCK* listener = nullptr;
    std::vector<SOCK*> children;
    uint16_t sport = 40000;
    uint32_t iss = 0;
    Seg synAck{};
    int saved = 0;
};

TEST_F(TcpDataTest, PassiveOpenAnswersWithMss1460AndTheAcceptedSocketReceivesInOrder)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(synAck.flags, TH_SYN | TH_ACK);
    EXPECT_EQ(synAck.ack, peerIss + 1);
    EXPECT_EQ(synAck.options, (Bytes{2, 4, 0x05, 0xB4}));
    EXPECT_LE(synAck.window, 65535);
    auto* pt = static_cast<TCPPROT*>(c->hTP);
    EXPECT_EQ(pt->t_state, TSTATE_ESTAB);
    EXPECT_EQ(OSSA_tcps.Accepts, 1u);
    EXPECT_EQ(listener->ConnTotal, 0u);
    from_peer(peer(0, TH_ACK | TH_PSH, text("hello ")));
    from_peer(peer(6, TH_ACK | TH_PSH, text("vornet")));
    EXPECT_EQ(read(c), "hello vornet");
    auto segs = tcp_segments();   // PSH: each acknowledged at once
    ASSERT_GE(segs.size(), 2u);
    EXPECT_EQ(segs[1].ack, peerIss + 13);
}

TEST_F(TcpDataTest, APacketStreamSocketHandsOutTheSegmentsThemselves)
{
    listen(2, false, SOCK_STREAMNC);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    from_peer(peer(0, TH_ACK, text("first")));
    from_peer(peer(5, TH_ACK | TH_PSH, text("second")));
    for (const char* want : {"first", "second"}) {
        PBM_Pkt* p = nullptr;
        llEnter();
        EXPECT_EQ(SockRecvNC(c, MSG_DONTWAIT, nullptr, &p), 0);
        llExit();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(p->pDataBuffer + p->DataOffset), p->ValidLen), want);
        OSSA_recvncfree(p);
    }
}

// The connection established last is accepted first.
TEST_F(TcpDataTest, ConnectionsEstablishedBeforeAnyAcceptAreAcceptedNewestFirst)
{
    listen(3);
    const uint16_t ports[] = {40001, 40002, 40003};
    for (uint16_t p : ports) {
        sport = p;
        ASSERT_TRUE(handshake());
    }
    for (uint16_t want : {ports[2], ports[1], ports[0]}) {
        SOCK* c = accept_next();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->FPort, HNC16(want));
    }
}

// A listener at its backlog (2 here) and a new connection request: the oldest connection still
// in its handshake gives way to it; connections established and waiting for accept keep their
// places, and when they fill the backlog the request is dropped without an answer.
TEST_F(TcpDataTest, ARequestToAFullListenerTakesThePlaceOfItsOldestHalfOpenConnection)
{
    struct Case {
        int established, halfOpen;
        bool answered;
    };
    const Case cases[] = {{0, 2, true}, {1, 1, true}, {2, 0, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.established << " established, " << k.halfOpen << " half-open");
        OSSA_tcpdrops = {};
        listen(2);
        uint16_t port = 40000;
        for (int i = 0; i < k.established; ++i) {
            sport = port++;
            ASSERT_TRUE(handshake());
        }
        const uint16_t oldestHalfOpen = port;
        for (int i = 0; i < k.halfOpen + 1; ++i) {   // the last is the request at the full backlog
            sport = port++;
            sent.clear();
            from_peer([&] { SegSpec g = peer(0, TH_SYN); g.seq = peerIss; g.ack = 0; return g; }());
        }
        const auto segs = tcp_segments();
        const bool answered = std::any_of(segs.begin(), segs.end(), [](const Seg& g) { return g.flags == (TH_SYN | TH_ACK); });
        EXPECT_EQ(answered, k.answered);
        EXPECT_EQ(OSSA_tcpdrops.ListenFull, k.answered ? 0u : 1u);
        EXPECT_EQ(listener->ConnTotal, 2u);
        bool oldestPending = false, newestPending = false;
        for (SOCK* c = listener->pPending; c; c = c->pPending) {
            oldestPending |= c->FPort == HNC16(oldestHalfOpen);
            newestPending |= c->FPort == HNC16(sport);
        }
        EXPECT_EQ(oldestPending, k.halfOpen > 0 && !k.answered);
        EXPECT_EQ(newestPending, k.answered);
        for (int i = 0; i < k.established; ++i) EXPECT_NE(accept_next(), nullptr);
        TearDown();
        SetUp();
    }
}

// The socket table the console and the web pages show: one record per socket, newest first,
// while room is left; a listener shows state 1.
TEST_F(TcpDataTest, TheSocketSnapshotListsEachSocketWithItsEndsAndState)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    SOCKPCB pcb[4] = {};
    auto* buf = reinterpret_cast<unsigned char*>(pcb);
    llEnter();
    ASSERT_EQ(SockGetPcb(SOCKPROT_TCP, sizeof pcb, buf), 2u);
    EXPECT_EQ(SockGetPcb(SOCKPROT_TCP, 2 * sizeof(SOCKPCB) - 1, buf), 1u);   // room for one only
    EXPECT_EQ(SockGetPcb(SOCKPROT_UDP, sizeof pcb, buf), 0u);
    EXPECT_EQ(SockGetPcb(4, sizeof pcb, buf), 0u);
    EXPECT_EQ(SockGetPcb(SOCKPROT_TCP, sizeof pcb, buf), 2u);
    llExit();
    EXPECT_EQ(pcb[0].IPAddrLocal, kOurIp);   // the connection, made last
    EXPECT_EQ(pcb[0].PortLocal, HNC16(kPort));
    EXPECT_EQ(pcb[0].IPAddrForeign, kPeerIp);
    EXPECT_EQ(pcb[0].PortForeign, HNC16(sport));
    EXPECT_EQ(pcb[0].State, static_cast<uint32_t>(TSTATE_ESTAB));
    EXPECT_EQ(pcb[1].IPAddrLocal, 0u);   // the listener
    EXPECT_EQ(pcb[1].PortLocal, HNC16(kPort));
    EXPECT_EQ(pcb[1].IPAddrForeign, 0u);
    EXPECT_EQ(pcb[1].State, 1u);
}

// When memory runs short, the connections the application has closed and TCP still keeps
// (waiting for the peer) are freed; open ones stay.
TEST_F(TcpDataTest, LowMemoryFreesTheConnectionsTheApplicationClosed)
{
    listen(2);
    SOCK* kept = open();
    sport = 40001;
    SOCK* closed = open();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(closed, nullptr);
    std::erase(children, closed);   // it goes with its close
    llEnter();
    EXPECT_EQ(SockClose(&closed->fd), 0);   // FIN sent; TCP keeps it until the peer answers
    const uint32_t before = blocks_in_use();
    ExecLowResource();
    EXPECT_LT(blocks_in_use(), before);
    bool keptListed = false, closedListed = false;
    for (SOCK* ps = pSockList[SOCKPROT_TCP]; ps; ps = ps->pProtNext) {
        keptListed |= ps == kept;
        closedListed |= ps == closed;
    }
    llExit();
    EXPECT_TRUE(keptListed);
    EXPECT_FALSE(closedListed);
}

TEST_F(TcpDataTest, AHalfOpenConnectionIsDroppedAfter75SecondsAndLeavesTheQueue)
{
    listen(2);
    from_peer([&] { SegSpec g = peer(0, TH_SYN); g.seq = peerIss; g.ack = 0; return g; }());
    ASSERT_EQ(listener->ConnTotal, 1u);
    const uint32_t before = blocks_in_use();
    llEnter();
    ticks(749);
    EXPECT_EQ(listener->ConnTotal, 1u);
    ticks(1);
    llExit();
    EXPECT_EQ(listener->ConnTotal, 0u);
    EXPECT_EQ(listener->pPending, nullptr);
    EXPECT_LT(blocks_in_use(), before);
    EXPECT_EQ(tcp_segments().back().flags, TH_RST | TH_ACK);
}

TEST_F(TcpDataTest, AnAckThatDoesNotCoverOurSynIsResetAndTheRequestStaysPending)
{
    listen(2);
    from_peer([&] { SegSpec g = peer(0, TH_SYN); g.seq = peerIss; g.ack = 0; return g; }());
    ASSERT_EQ(tcp_segments().size(), 1u);
    iss = tcp_segments()[0].seq;
    SegSpec ack = peer(0, TH_ACK);
    ack.ack = iss;   // the SYN's own number: our SYN is not acknowledged
    from_peer(ack);
    auto segs = tcp_segments();
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[1].flags, TH_RST);
    EXPECT_EQ(segs[1].seq, iss);
    EXPECT_EQ(listener->pReady, nullptr);
    EXPECT_EQ(listener->ConnTotal, 1u);
    EXPECT_EQ(OSSA_tcps.Connects, 0u);
}

TEST_F(TcpDataTest, RemovingTheAddressFreesClosedConnectionsAndQueuedRequests)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    children.clear();
    llEnter();
    EXPECT_EQ(SockClose(&c->fd), 0);   // FINWAIT1: TCP holds the socket
    llExit();
    sport = 40001;
    from_peer([&] { SegSpec g = peer(0, TH_SYN); g.seq = peerIss; g.ack = 0; return g; }());
    ASSERT_EQ(listener->ConnTotal, 1u);
    const uint32_t before = blocks_in_use();
    llEnter();
    SockCleanPcb(SOCKPROT_TCP, kOurIp);
    llExit();
    EXPECT_EQ(listener->ConnTotal, 0u);
    EXPECT_LT(blocks_in_use(), before);
    for (SOCK* ps = pSockList[SOCKPROT_TCP]; ps; ps = ps->pProtNext) EXPECT_EQ(ps->LIP, 0u);   // only the listener
}

struct ReasmStep {
    uint32_t offset;
    const char* data;
    const char* readable;   // what a read returns after the segment
};

TEST_F(TcpDataTest, OutOfOrderSegmentsWaitForTheGapAndAFullQueueDropsTheNext)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    const ReasmStep steps[] = {
        {4, "efgh", ""},          // queued
        {8, "ijkl", ""},          // queued: the queue is full at 2
        {12, "mnop", ""},         // freed, counted
        {4, "efgh", ""},          // a copy of a queued one: the queue is still full
        {0, "abcd", "abcdefghijkl"},   // the gap fills: all queued data follows
        {2, "cdef", ""},          // entirely old: a duplicate, acknowledged at once
        {12, "mnop", "mnop"},
    };
    for (const ReasmStep& s : steps) {
        from_peer(peer(s.offset, TH_ACK, text(s.data)));
        EXPECT_EQ(read(c), s.readable[0] ? s.readable : "error 35") << s.offset << s.data;
    }
    EXPECT_EQ(OSSA_tcps.RcvOOPack, 2u);
    EXPECT_EQ(OSSA_tcpdrops.ReasmFull, 2u);
    EXPECT_EQ(OSSA_tcps.RcvDupPack, 1u);
    EXPECT_EQ(static_cast<TCPPROT*>(c->hTP)->rcv_nxt, peerIss + 1 + 16);
}

TEST_F(TcpDataTest, UrgentByteGoesOutOfBandUnlessInline)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    SegSpec g = peer(0, TH_ACK | TH_URG, text("abcdef"));
    g.urp = 3;
    from_peer(g);
    EXPECT_EQ(c->OOBMark, 2);   // two bytes before the urgent one
    unsigned char oob = 0;
    int32_t n = 0;
    llEnter();
    EXPECT_EQ(SockRecv(c, &oob, 1, MSG_OOB, nullptr, &n), 0);
    llExit();
    EXPECT_EQ(oob, 'c');
    EXPECT_EQ(read(c), "abdef");   // the urgent byte is out of the stream
    EXPECT_EQ(static_cast<TCPPROT*>(c->hTP)->rcv_nxt, peerIss + 7);
}

// A read ends at the urgent mark. Held apart, the urgent byte then waits for its own read;
// inline (the parameter), it opens the next read.
class TcpUrgentMarkTest : public TcpDataTest, public testing::WithParamInterface<bool> {};

TEST_P(TcpUrgentMarkTest, AReadStopsAtTheUrgentMark)
{
    const bool inlined = GetParam();
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    if (inlined) c->OptionFlags |= SO_OOBINLINE;
    SegSpec g = peer(0, TH_ACK | TH_URG, text("abcdef"));
    g.urp = 3;
    from_peer(g);
    from_peer(peer(6, TH_ACK, text("ghi")));
    EXPECT_EQ(read(c), "ab");
    EXPECT_EQ(read(c, MSG_OOB), inlined ? "error 22" : "c");
    EXPECT_EQ(read(c), inlined ? "cdefghi" : "defghi");
    EXPECT_EQ(read(c, MSG_OOB), "error 22") << "nothing urgent is left";
}
INSTANTIATE_TEST_SUITE_P(HeldApartAndInline, TcpUrgentMarkTest, testing::Bool());

// Sequence numbers compare modulo 2^32: across the wrap, and at half the space apart, where
// the order flips.
TEST(TcpSequenceTest, ComparisonsHoldAcrossTheWrap)
{
    const struct {
        uint32_t a, b;
        bool lt, leq, gt, geq;
    } cases[] = {
        {1, 2, true, true, false, false},
        {2, 2, false, true, false, true},
        {0xFFFFFFFF, 0, true, true, false, false},            // one before the wrap
        {0, 0xFFFFFFFF, false, false, true, true},
        {0xFFFFFF00, 0x100, true, true, false, false},        // 512 apart across it
        {0x7FFFFFFF, 0, false, false, true, true},            // just under half the space ahead
        {0x80000000, 0, true, true, false, false},            // half the space: behind
        {0x80000001, 0, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " vs " << c.b);
        EXPECT_EQ(SEQ_LT(c.a, c.b), c.lt);
        EXPECT_EQ(SEQ_LEQ(c.a, c.b), c.leq);
        EXPECT_EQ(SEQ_GT(c.a, c.b), c.gt);
        EXPECT_EQ(SEQ_GEQ(c.a, c.b), c.geq);
    }
}

// Both ends' initial sequence numbers just below the wrap: data crosses it each way, out of
// order too, and is delivered and acknowledged across it.
TEST_F(TcpDataTest, ATransferAcrossTheSequenceWrapArrivesWholeBothWays)
{
    peerIss = 0xFFFFFFF0;
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    auto* pt = static_cast<TCPPROT*>(c->hTP);
    // Our side as if its initial number had been drawn 8 below the wrap.
    llEnter();
    iss = pt->iss = 0xFFFFFFF8;
    pt->snd_una = pt->snd_nxt = pt->snd_max = pt->snd_up = iss + 1;
    llExit();
    // In: 16 bytes up to the wrap, then 16 past it, the later ones first.
    from_peer(peer(16, TH_ACK | TH_PSH, text("past the wrap..!")));
    from_peer(peer(0, TH_ACK | TH_PSH, text("before the wrap.")));
    EXPECT_EQ(read(c), "before the wrap.past the wrap..!");
    auto segs = tcp_segments();
    ASSERT_FALSE(segs.empty());
    EXPECT_EQ(segs.back().ack, peerIss + 1 + 32);   // 0x11, past the wrap
    // Out: 20 bytes from 7 below the wrap; the peer's acknowledgement past it empties the buffer.
    sent.clear();
    const std::string out = "twenty bytes go out.";
    int32_t n = 0;
    llEnter();
    ASSERT_EQ(SockSend(c, reinterpret_cast<unsigned char*>(const_cast<char*>(out.data())),
                       static_cast<int32_t>(out.size()), 0, &n),
              0);
    llExit();
    segs = tcp_segments();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].seq, iss + 1);
    SegSpec ack = peer(32, TH_ACK);
    ack.ack = iss + 1 + static_cast<uint32_t>(out.size());   // 13
    from_peer(ack);
    EXPECT_EQ(static_cast<SB*>(c->hSBTx)->Total, 0);
    EXPECT_EQ(pt->snd_una, iss + 1 + static_cast<uint32_t>(out.size()));
    EXPECT_EQ(pt->TicksRexmt, 0u);
}

TEST_F(TcpDataTest, SendFillsFullSegmentsRetransmitsFromTheFirstUnacknowledgedByteAndEmptiesOnAck)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    auto* pt = static_cast<TCPPROT*>(c->hTP);
    ASSERT_EQ(pt->t_mss, 1460u);
    std::vector<unsigned char> data(3 * 1460 + 100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    int32_t n = 0;
    llEnter();
    ASSERT_EQ(SockSend(c, data.data(), static_cast<int32_t>(data.size()), 0, &n), 0);
    llExit();
    EXPECT_EQ(n, static_cast<int32_t>(data.size()));
    auto segs = tcp_segments();
    ASSERT_EQ(segs.size(), 4u);
    EXPECT_EQ(segs[3].flags, TH_ACK | TH_PSH);   // the last buffered byte
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(segs[i].seq, iss + 1 + 1460 * i);
    sent.clear();
    llEnter();
    pt->TicksRexmt = 1;
    ticks(1);
    llExit();
    segs = tcp_segments();
    ASSERT_EQ(segs.size(), 1u);   // the congestion window is one segment again
    EXPECT_EQ(segs[0].seq, iss + 1);
    SegSpec all = peer(0, TH_ACK);
    all.ack = iss + 1 + static_cast<uint32_t>(data.size());
    from_peer(all);
    EXPECT_EQ(static_cast<SB*>(c->hSBTx)->Total, 0);
    EXPECT_EQ(pt->TicksRexmt, 0u);
}

// Every segment sent from the send buffer carries a checksum the peer verifies and the bytes
// written: sends of odd and even sizes, each acknowledged, so segments start at every parity
// and the buffer's ring wraps inside segments at odd and even bytes.
TEST_F(TcpDataTest, EverySegmentSentFromTheBufferVerifiesWhereverTheRingWraps)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    auto* pt = static_cast<TCPPROT*>(c->hTP);
    const int32_t ring = static_cast<SB*>(c->hSBTx)->Max;
    std::vector<unsigned char> out, got;
    uint32_t segments = 0;
    for (int32_t size : {1001, 333, 1460, 2921, 7, 1999, 4096, 1}) {
        for (int round = 0; round < 4 && static_cast<int32_t>(out.size()) < 4 * ring; ++round) {
            std::vector<unsigned char> data(static_cast<size_t>(size));
            for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(0xFF - (out.size() + i) * 7);
            int32_t n = 0;
            llEnter();
            ASSERT_EQ(SockSend(c, data.data(), size, 0, &n), 0);
            llExit();
            out.insert(out.end(), data.begin(), data.end());
            for (const Bytes& f : sent) {
                SCOPED_TRACE(segments++);
                const Bytes seg = verified_segment(f);
                got.insert(got.end(), seg.begin() + (seg[12] >> 4) * 4u, seg.end());
            }
            sent.clear();
            SegSpec ack = peer(0, TH_ACK);
            ack.ack = pt->snd_max;
            from_peer(ack);
        }
    }
    EXPECT_EQ(got, out);
    EXPECT_GT(out.size(), 2u * static_cast<size_t>(ring));
}

// Segments cut by odd windows, one carrying the urgent pointer and the last the FIN behind
// data, carry the bytes written and checksums that verify.
TEST_F(TcpDataTest, UrgentWindowCutAndFinBearingSegmentsCarryTheirBytesAndVerify)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    children.clear();   // closed below: TCP frees it
    SegSpec window = peer(0, TH_ACK);
    window.window = 1001;
    from_peer(window);
    std::vector<unsigned char> data(3001);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(0xFF - i * 3);
    const auto payloads = [] {
        Bytes out;
        for (const Bytes& f : sent) {
            const Bytes seg = verified_segment(f);
            out.insert(out.end(), seg.begin() + (seg[12] >> 4) * 4u, seg.end());
        }
        return out;
    };
    int32_t n = 0;
    llEnter();
    ASSERT_EQ(SockSend(c, data.data(), static_cast<int32_t>(data.size()), MSG_OOB, &n), 0);
    llExit();
    ASSERT_EQ(tcp_segments().size(), 1u);
    EXPECT_TRUE(tcp_segments()[0].flags & TH_URG);
    Bytes got = payloads();
    sent.clear();
    window.ack = iss + 1 + 1001;
    window.window = 777;
    from_peer(window);
    llEnter();
    EXPECT_EQ(SockClose(&c->fd), 0);
    llExit();
    window.ack += 777;
    window.window = 65535;
    from_peer(window);
    const auto segs = tcp_segments();
    ASSERT_FALSE(segs.empty());
    EXPECT_TRUE(segs.back().flags & TH_FIN);
    const Bytes rest = payloads();
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, Bytes(data.begin(), data.end()));
}

TEST_F(TcpDataTest, AClosedWindowArmsThePersistTimerWhoseProbeIsOneByte)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    auto* pt = static_cast<TCPPROT*>(c->hTP);
    peer_shuts_window();
    unsigned char data[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    int32_t n = 0;
    llEnter();
    ASSERT_EQ(SockSend(c, data, sizeof data, 0, &n), 0);
    EXPECT_TRUE(tcp_segments().empty());
    EXPECT_EQ(pt->TicksPersist, 50u);   // the first backoff value, at least 5 s
    ticks(50);
    llExit();
    auto segs = tcp_segments();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].seq, iss + 1);
    EXPECT_EQ(pt->snd_nxt, iss + 1);
    EXPECT_EQ(pt->snd_max, iss + 2);
    EXPECT_EQ(OSSA_tcps.SndProbe, 1u);
}

// A peer that keeps its window shut is probed for as long as it answers the probes; one that
// stops answering is given up once it has been silent for as long as keep-alive probing waits.
TEST_F(TcpDataTest, AShutWindowWhosePeerStopsAnsweringIsGivenUpWhileAnAnsweringOneIsKept)
{
    constexpr uint32_t kTicks = 20 * 60 * 10;   // 20 minutes
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "the peer answers each probe" : "the peer is silent");
        listen(2);
        SOCK* c = open();
        ASSERT_NE(c, nullptr);
        auto* pt = static_cast<TCPPROT*>(c->hTP);
        send_into_shut_window_and_probe(c);
        const uint32_t dropsBefore = OSSA_tcps.TimeoutDrops;
        uint32_t probes = 0, t = 0;
        for (; t < kTicks && c->ErrorPending == 0; ++t) {
            sent.clear();
            llEnter();
            ticks(1);
            llExit();
            if (tcp_segments().empty() || c->ErrorPending) continue;
            ++probes;
            if (answers) {
                SegSpec shut = peer(0, TH_ACK);
                shut.window = 0;
                from_peer(shut);
            }
        }
        if (answers) {
            EXPECT_EQ(c->ErrorPending, 0);
            EXPECT_EQ(pt->t_state, TSTATE_ESTAB);
            EXPECT_GT(probes, 20u);
        } else {
            EXPECT_EQ(c->ErrorPending, OSSA_ETIMEDOUT);
            EXPECT_EQ(OSSA_tcps.TimeoutDrops, dropsBefore + 1);
            // Silent since the window shut: dropped at the first probe due once TcpKeepMaxIdle
            // (10 minutes) has passed, at most one longest interval (60 s) later.
            EXPECT_GE(t + 50, _ipcfg.TcpKeepMaxIdle);
            EXPECT_LE(t + 50, _ipcfg.TcpKeepMaxIdle + 600);
        }
        TearDown();
        SetUp();
    }
}

// A peer that shut its window and then had nothing to say for 20 minutes (nothing of ours was
// waiting) is probed once data waits for it, not given up unasked; silent through the probes,
// it is given up then.
TEST_F(TcpDataTest, APeerLongQuietBehindAShutWindowIsProbedBeforeItIsGivenUp)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    peer_shuts_window();
    llEnter();
    ticks(20 * 60 * 10);
    unsigned char data[10] = {};
    int32_t n = 0;
    EXPECT_EQ(SockSend(c, data, sizeof data, 0, &n), 0);
    llExit();
    uint32_t probesBeforeDrop = 0;
    for (uint32_t t = 0; t < 20 * 60 * 10 && c->ErrorPending == 0; ++t) {
        sent.clear();
        llEnter();
        ticks(1);
        llExit();
        if (!tcp_segments().empty() && c->ErrorPending == 0) ++probesBeforeDrop;
    }
    EXPECT_GT(probesBeforeDrop, 0u);
    EXPECT_EQ(c->ErrorPending, OSSA_ETIMEDOUT);
}

// After a window probe the probe's byte counts in snd_max, but the peer's shut window has not
// taken it: a bare acknowledgement then carries snd_nxt, which lies inside that window.
TEST_F(TcpDataTest, AfterAWindowProbeABareAcknowledgementCarriesTheNextSequenceNumber)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    auto* pt = static_cast<TCPPROT*>(c->hTP);
    send_into_shut_window_and_probe(c);
    ASSERT_EQ(pt->snd_max, iss + 2);
    sent.clear();
    SegSpec more = peer(0, TH_ACK | TH_PSH, text("more"));
    more.window = 0;   // still shut
    from_peer(more);
    auto segs = tcp_segments();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].flags, TH_ACK);
    EXPECT_EQ(segs[0].seq, iss + 1);
    EXPECT_EQ(segs[0].ack, peerIss + 5);
}

// Segments beyond the window are acknowledged only within the connection's allowance for the
// span; the rest are dropped unanswered and counted, and the next span brings a new allowance.
TEST_F(TcpDataTest, SegmentsBeyondTheWindowAreAnsweredOnlyWithinTheAllowance)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    auto beyond = [&] { from_peer(peer(200000, TH_ACK, text("x"))); };
    for (uint32_t i = 0; i < TCP_OOW_ACK_BURST + 3; ++i) beyond();
    EXPECT_EQ(tcp_segments().size(), TCP_OOW_ACK_BURST);
    EXPECT_EQ(OSSA_tcpdrops.AckThrottled, 3u);
    sent.clear();
    TaskSleep(TCP_OOW_ACK_SPAN_MS);
    beyond();
    auto segs = tcp_segments();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].ack, peerIss + 1);
    // Data at the right place is still acknowledged: the allowance is for segments outside only.
    sent.clear();
    for (uint32_t i = 0; i < TCP_OOW_ACK_BURST; ++i) beyond();
    from_peer(peer(0, TH_ACK | TH_PSH, text("in order")));
    segs = tcp_segments();
    ASSERT_FALSE(segs.empty());
    EXPECT_EQ(segs.back().ack, peerIss + 9);
}

// A connection that has spent its allowance still answers a peer recovering from loss: a
// retransmission of data already taken, a segment after a gap (the duplicate ACK) and a probe
// into a window the peer saw shut are each acknowledged at once.
TEST_F(TcpDataTest, OnceTheAllowanceIsSpentAPeerRecoveringFromLossIsStillAcknowledged)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    from_peer(peer(0, TH_ACK | TH_PSH, text("abcd")));
    for (uint32_t i = 0; i <= TCP_OOW_ACK_BURST; ++i) from_peer(peer(200000, TH_ACK, text("x")));
    ASSERT_EQ(OSSA_tcpdrops.AckThrottled, 1u);
    SegSpec before = peer(3, TH_ACK);   // a keep-alive style probe: one byte already taken
    before.data = text("d");
    const struct {
        const char* what;
        SegSpec seg;
    } cases[] = {
        {"a retransmission of data already taken", peer(0, TH_ACK | TH_PSH, text("abcd"))},
        {"a segment after a gap", peer(100, TH_ACK, text("late"))},
        {"a byte before the window", before},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        sent.clear();
        from_peer(k.seg);
        auto segs = tcp_segments();
        ASSERT_EQ(segs.size(), 1u);
        EXPECT_EQ(segs[0].flags, TH_ACK);
        EXPECT_EQ(segs[0].ack, peerIss + 5);
    }
    EXPECT_EQ(OSSA_tcpdrops.AckThrottled, 1u);
}

// Once the peer's window opens, the byte the probe offered is sent again as data and the
// persist timer stops; a bare acknowledgement after that carries snd_max again.
TEST_F(TcpDataTest, WhenTheWindowOpensAfterAProbeTheDataGoesAndBareAcksCarrySndMax)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    auto* pt = static_cast<TCPPROT*>(c->hTP);
    send_into_shut_window_and_probe(c);
    sent.clear();
    SegSpec opens = peer(0, TH_ACK);   // the probe's byte not taken, the window open again
    opens.window = 100;
    from_peer(opens);
    auto segs = tcp_segments();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].seq, iss + 1);
    EXPECT_EQ(pt->snd_max, iss + 11);
    EXPECT_EQ(pt->TicksPersist, 0u);
    sent.clear();
    from_peer(peer(100, TH_ACK, text("late")));   // draws a bare acknowledgement at once
    segs = tcp_segments();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].seq, iss + 11);
}

// Without SACK too, a segment after a gap draws a duplicate acknowledgement at once (the peer's
// fast retransmit counts them), and the segment that fills the gap is acknowledged at once.
TEST_F(TcpDataTest, ASegmentAfterAGapAndTheOneThatFillsItAreAcknowledgedAtOnce)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    for (uint32_t late = 4; late <= 8; late += 4) {   // two segments after the gap: two duplicates
        sent.clear();
        from_peer(peer(late, TH_ACK, text("late")));
        auto segs = tcp_segments();
        ASSERT_EQ(segs.size(), 1u);
        EXPECT_EQ(segs[0].ack, peerIss + 1);
    }
    sent.clear();
    from_peer(peer(0, TH_ACK, text("gap!")));
    auto segs = tcp_segments();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].ack, peerIss + 13);
    EXPECT_EQ(read(c), "gap!latelate");
}

TEST_F(TcpDataTest, WithSackAnOutOfOrderSegmentIsAcknowledgedAtOnceWithItsBlock)
{
    listen(2, true);
    SOCK* c = open({2, 4, 0x05, 0xB4, 4, 2, 1, 1});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(synAck.options, (Bytes{2, 4, 0x05, 0xB4, 4, 2, 1, 1}));
    from_peer(peer(100, TH_ACK, text("late")));
    auto segs = tcp_segments();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].ack, peerIss + 1);
    EXPECT_EQ(segs[0].options, cat({{1, 1, 5, 10}, be(peerIss + 101), be(peerIss + 105)}));
}

// A full segment that would carry the last byte and our FIN, shortened by the SACK option of
// the peer's out-of-order data: the FIN waits for the segment that carries the last byte.
TEST_F(TcpDataTest, AFinWaitsForTheLastByteWhenTheSackOptionShortensTheSegment)
{
    listen(2, true);
    SOCK* c = open({2, 4, 0x05, 0xB4, 4, 2, 1, 1});
    ASSERT_NE(c, nullptr);
    children.clear();   // closed below: TCP frees it
    from_peer(peer(100, TH_ACK, text("late")));
    peer_shuts_window();
    std::vector<unsigned char> data(1460, 0x5A);   // one whole segment
    int32_t n = 0;
    llEnter();
    ASSERT_EQ(SockSend(c, data.data(), static_cast<int32_t>(data.size()), 0, &n), 0);
    EXPECT_EQ(SockClose(&c->fd), 0);
    llExit();
    sent.clear();
    SegSpec open = peer(0, TH_ACK);
    open.window = 65535;
    from_peer(open);
    uint32_t bytes = 0;
    for (const Bytes& f : sent) {
        const Bytes seg = verified_segment(f);
        const uint32_t payload = static_cast<uint32_t>(seg.size()) - (seg[12] >> 4) * 4u;
        if (seg[13] & TH_FIN) EXPECT_EQ(HNC32(word(seg, 4)) + payload, iss + 1 + data.size());
        bytes += payload;
    }
    EXPECT_EQ(bytes, data.size());
}

TEST_F(TcpDataTest, AConnectToASilentHostFailsWithTimedOutAfter75Seconds)
{
    ASSERT_EQ(fdOpenSession(TaskSelf()), 1);
    SOCKET s = OSSA_socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET) << fdError();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = HNC16(7);
    a.sin_addr.s_addr = kPeerIp;
    const uint32_t start = now_ticks();
    EXPECT_EQ(OSSA_connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), -1);
    EXPECT_EQ(fdError(), OSSA_ETIMEDOUT);
    const uint32_t took = now_ticks() - start;
    EXPECT_GE(took, 74900u);
    EXPECT_LE(took, 75200u);
    size_t syns = 0;
    for (const Seg& g : tcp_segments()) syns += g.flags == TH_SYN;
    EXPECT_EQ(syns, 3u);   // at 0, 6 and 30 s
    fdClose(s);
    fdCloseSession(TaskSelf());
}

// A connect in its own task, to the silent peer: its result once it returns.
struct Connector {
    SOCK* s = nullptr;
    int error = -1;
    bool done = false;
};

void connect_to_the_peer(qel_UArg arg, qel_UArg)
{
    auto* x = reinterpret_cast<Connector*>(arg);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = HNC16(7);
    a.sin_addr.s_addr = kPeerIp;
    llEnter();
    x->error = SockConnect(x->s, reinterpret_cast<sockaddr*>(&a));
    llExit();
    x->done = true;
}

// Removing the address (as a stack stop does) while a connect waits for the SYN-ACK takes the
// socket's control block away: the connect returns the network's error and nothing else runs.
TEST_F(TcpDataTest, AConnectWaitingWhenItsAddressGoesFailsWithNetDown)
{
    void* h = nullptr;
    llEnter();
    ASSERT_EQ(SockNew(AF_INET, SOCK_STREAM, 0, 0, 0, &h), 0);
    llExit();
    Connector x;
    x.s = static_cast<SOCK*>(h);
    korvo_testing::start_task(3, connect_to_the_peer, reinterpret_cast<qel_UArg>(&x));
    TaskSleep(1000);
    ASSERT_FALSE(x.done);   // the peer is silent: the SYN waits for its answer
    llEnter();
    SockCleanPcb(SOCKPROT_TCP, kOurIp);
    llExit();
    TaskSleep(1);
    ASSERT_TRUE(x.done);
    EXPECT_EQ(x.error, OSSA_ENETDOWN);
    EXPECT_EQ(x.s->hTP, nullptr);
    llEnter();
    SockIntAbort(x.s);
    llExit();
}

}  // namespace

namespace {

const sockaddr_in peerAddr{AF_INET, HNC16(7), {kPeerIp}, {}};
const sockaddr* peerName() { return reinterpret_cast<const sockaddr*>(&peerAddr); }

struct CallCase {
    const char* what;
    int (*call)(SOCK* listener, SOCK* connected, SOCK* fresh);
    int error;
};

TEST_F(TcpDataTest, StreamCallsRefuseWhatTheyCannotDo)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    static const CallCase cases[] = {
        {"connect on a listener", [](SOCK* l, SOCK*, SOCK*) { return SockConnect(l, peerName()); }, OSSA_EOPNOTSUPP},
        {"connect when connected", [](SOCK*, SOCK* c, SOCK*) { return SockConnect(c, peerName()); }, OSSA_EISCONN},
        {"listen when connected", [](SOCK*, SOCK* c, SOCK*) { return SockListen(c, 1); }, OSSA_EISCONN},
        {"accept on a non-listener", [](SOCK*, SOCK* c, SOCK*) { void* h; return SockAccept(c, &h); }, OSSA_EINVAL},
        {"disconnect of a stream", [](SOCK*, SOCK* c, SOCK*) { return SockDisconnect(c); }, OSSA_EINVAL},
        {"zero-byte send", [](SOCK*, SOCK* c, SOCK*) { int32_t n; return SockSend(c, nullptr, 0, 0, &n); }, OSSA_EINVAL},
        {"send unconnected",
         [](SOCK*, SOCK*, SOCK* f) { unsigned char b = 0; int32_t n; return SockSend(f, &b, 1, 0, &n); }, OSSA_ENOTCONN},
        {"urgent receive with nothing urgent",
         [](SOCK*, SOCK* c, SOCK*) { unsigned char b; int32_t n; return SockRecv(c, &b, 1, MSG_OOB, nullptr, &n); },
         OSSA_EINVAL},
        {"sack option once connected",
         [](SOCK*, SOCK* c, SOCK*) { int on = 1; return SockSet(c, SOL_TCP, TCP_SACKPERMITTED, &on, 4); }, OSSA_EINVAL},
        {"sack option twice",
         [](SOCK*, SOCK*, SOCK* f) {
             int on = 1;
             SockSet(f, SOL_TCP, TCP_SACKPERMITTED, &on, 4);
             return SockSet(f, SOL_TCP, TCP_SACKPERMITTED, &on, 4);
         },
         OSSA_EALREADY},
        {"tcp option of a wrong size",
         [](SOCK*, SOCK*, SOCK* f) { int on = 1; return SockSet(f, SOL_TCP, TCP_NODELAY, &on, 2); }, OSSA_EINVAL},
        {"unknown tcp option",
         [](SOCK*, SOCK*, SOCK* f) { int on = 1; return SockSet(f, SOL_TCP, 64, &on, 4); }, OSSA_EINVAL},
    };
    void* h = nullptr;
    llEnter();
    ASSERT_EQ(SockNew(AF_INET, SOCK_STREAM, 0, 0, 0, &h), 0);
    SOCK* fresh = static_cast<SOCK*>(h);
    for (const CallCase& k : cases) EXPECT_EQ(k.call(listener, c, fresh), k.error) << k.what;
    int v = 1, size = 8;
    EXPECT_EQ(SockSet(fresh, SOL_TCP, TCP_MAXRTT, &v, 4), 0);   // 1 ms: one tick
    EXPECT_EQ(SockGet(fresh, SOL_TCP, TCP_MAXRTT, &v, &size), 0);
    EXPECT_EQ(v, 100);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(SockListen(listener, -5), 0);
    EXPECT_EQ(listener->ConnMax, 0u);
    EXPECT_EQ(SockListen(listener, 100), 0);
    EXPECT_EQ(listener->ConnMax, static_cast<uint32_t>(_ipcfg.SockMaxConnect));
    SockIntAbort(fresh);
    llExit();
}

TEST_F(TcpDataTest, CloseSendsFinAndTheSocketGoesWhenTcpEndsTheConnection)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    children.clear();   // TCP frees it now
    const uint32_t before = blocks_in_use();
    llEnter();
    EXPECT_EQ(SockClose(&c->fd), 0);
    llExit();
    auto segs = tcp_segments();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].flags, TH_FIN | TH_ACK);
    SegSpec finAck = peer(0, TH_FIN | TH_ACK);
    finAck.ack = iss + 2;
    from_peer(finAck);
    auto* pt = static_cast<TCPPROT*>(c->hTP);
    EXPECT_EQ(pt->t_state, TSTATE_TIMEWAIT);
    llEnter();
    ticks(600);
    llExit();
    EXPECT_LT(blocks_in_use(), before);   // the socket and its control block are gone
}

// Data after our FIN for a connection the application has closed can reach nobody: it draws a
// reset, whether our FIN was acknowledged yet or not, and the connection goes. A connection only
// shut for sending still takes the peer's data.
TEST_F(TcpDataTest, DataAfterOurFinDrawsAResetOnceTheApplicationHasClosed)
{
    const struct {
        const char* what;
        bool closed, finAcked;
    } cases[] = {
        {"closed, our FIN not yet acknowledged", true, false},
        {"closed, our FIN acknowledged", true, true},
        {"shut for sending, our FIN acknowledged", false, true},
    };
    listen(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sport = static_cast<uint16_t>(sport + 1);
        SOCK* s = open();
        ASSERT_NE(s, nullptr);
        auto* pt = static_cast<TCPPROT*>(s->hTP);
        llEnter();
        if (c.closed) {
            std::erase(children, s);   // TCP frees it
            EXPECT_EQ(SockClose(&s->fd), 0);
        } else {
            EXPECT_EQ(SockShutdown(s, SHUT_WR), 0);
        }
        llExit();
        if (c.finAcked) {
            SegSpec ack = peer(0, TH_ACK);
            ack.ack = iss + 2;
            from_peer(ack);
            if (!c.closed) EXPECT_EQ(pt->t_state, TSTATE_FINWAIT2);
        }
        sent.clear();
        const uint32_t afterClose = OSSA_tcps.RcvAfterClose;
        SegSpec data = peer(0, TH_ACK | TH_PSH, text("too late"));
        data.ack = c.finAcked ? iss + 2 : iss + 1;
        from_peer(data);
        auto segs = tcp_segments();
        ASSERT_EQ(segs.size(), 1u);
        if (c.closed) {
            EXPECT_EQ(segs[0].flags, TH_RST);
            EXPECT_EQ(segs[0].seq, data.ack);
            EXPECT_EQ(OSSA_tcps.RcvAfterClose, afterClose + 1);
        } else {
            EXPECT_EQ(segs[0].flags, TH_ACK);
            EXPECT_EQ(segs[0].ack, peerIss + 9);
            EXPECT_EQ(read(s), "too late");
        }
    }
}

// A sender in its own task that sends until a send fails; what it saw and when it stopped.
struct Sender {
    SOCK* s = nullptr;
    int error = 0;
    bool done = false;
    uint32_t stoppedAt = 0;
};

void send_until_it_fails(qel_UArg arg, qel_UArg)
{
    auto* x = reinterpret_cast<Sender*>(arg);
    static unsigned char chunk[16384];
    llEnter();
    for (int32_t n = 0; !x->error;) x->error = SockSend(x->s, chunk, sizeof chunk, 0, &n);
    llExit();
    x->stoppedAt = now_ticks();
    x->done = true;
}

// A sender blocked on a full send buffer wakes with the connection's error the moment the peer's
// reset arrives, not at the end of its send timeout: on an open connection, and on one the peer
// has closed its half of (a peer that stops reading and goes).
TEST_F(TcpDataTest, AResetFromThePeerWakesABlockedSenderWithItsErrorAtOnce)
{
    listen(2);
    for (bool peerClosedFirst : {false, true}) {
        SCOPED_TRACE(peerClosedFirst ? "the peer sent its FIN first" : "an open connection");
        sport = static_cast<uint16_t>(sport + 1);
        SOCK* c = open();
        ASSERT_NE(c, nullptr);
        uint32_t resetSeq = 0;
        if (peerClosedFirst) {
            from_peer(peer(0, TH_FIN | TH_ACK));
            resetSeq = 1;
        }
        Sender x;
        x.s = c;
        korvo_testing::start_task(3, send_until_it_fails, reinterpret_cast<qel_UArg>(&x));
        TaskSleep(1000);
        ASSERT_FALSE(x.done);   // the peer acknowledges nothing: the send buffer is full
        const uint32_t resetAt = now_ticks();
        from_peer(peer(resetSeq, TH_RST));
        TaskSleep(1);
        ASSERT_TRUE(x.done);
        EXPECT_EQ(x.error, OSSA_ECONNRESET);
        EXPECT_LE(x.stoppedAt, resetAt + 1);
    }
}

// A close waiting on its linger time, in its own task.
struct LingeringClose {
    SOCK* s = nullptr;
    bool done = false;
};

void close_lingering(qel_UArg arg, qel_UArg)
{
    auto* x = reinterpret_cast<LingeringClose*>(arg);
    struct {
        int32_t onoff, seconds;
    } linger{1, 30};
    llEnter();
    EXPECT_EQ(SockSet(x->s, SOL_SOCKET, SO_LINGER, &linger, sizeof linger), 0);
    SockClose(&x->s->fd);
    llExit();
    x->done = true;
}

// Data the peer sends after a lingering close began, or in TIME_WAIT, draws a reset (and the
// lingering close returns at once); a bare FIN after the application's close is taken: it ends
// the connection in TIME_WAIT, acknowledged.
TEST_F(TcpDataTest, AfterTheApplicationClosesOnlyDataDrawsAReset)
{
    listen(2);
    {
        SCOPED_TRACE("a lingering close");
        SOCK* s = open();
        ASSERT_NE(s, nullptr);
        std::erase(children, s);   // its close frees it
        LingeringClose x;
        x.s = s;
        korvo_testing::start_task(3, close_lingering, reinterpret_cast<qel_UArg>(&x));
        TaskSleep(10);
        ASSERT_FALSE(x.done);
        sent.clear();
        from_peer(peer(0, TH_ACK | TH_PSH, text("too late")));
        auto segs = tcp_segments();
        ASSERT_EQ(segs.size(), 1u);
        EXPECT_EQ(segs[0].flags, TH_RST);
        TaskSleep(1);
        EXPECT_TRUE(x.done);
    }
    for (bool finOnly : {true, false}) {
        SCOPED_TRACE(finOnly ? "a bare FIN in FIN_WAIT_2" : "data in TIME_WAIT");
        sport = static_cast<uint16_t>(sport + 1);
        SOCK* s = open();
        ASSERT_NE(s, nullptr);
        auto* pt = static_cast<TCPPROT*>(s->hTP);
        std::erase(children, s);
        llEnter();
        EXPECT_EQ(SockClose(&s->fd), 0);
        llExit();
        SegSpec ack = peer(0, TH_ACK);
        ack.ack = iss + 2;
        from_peer(ack);
        ASSERT_EQ(pt->t_state, TSTATE_FINWAIT2);
        SegSpec fin = peer(0, TH_FIN | TH_ACK);
        fin.ack = iss + 2;
        sent.clear();
        from_peer(fin);
        ASSERT_EQ(pt->t_state, TSTATE_TIMEWAIT);
        auto segs = tcp_segments();
        ASSERT_EQ(segs.size(), 1u);
        EXPECT_EQ(segs[0].flags, TH_ACK);
        EXPECT_EQ(segs[0].ack, peerIss + 2);
        if (finOnly) continue;
        sent.clear();
        SegSpec data = peer(1, TH_ACK | TH_PSH, text("after FIN"));
        data.ack = iss + 2;
        from_peer(data);
        segs = tcp_segments();
        ASSERT_EQ(segs.size(), 1u);
        EXPECT_EQ(segs[0].flags, TH_RST);
        EXPECT_EQ(segs[0].seq, iss + 2);
    }
}

TEST_F(TcpDataTest, ANewRequestBeyondTheWindowOfATimeWaitConnectionOpensAConnectionAnew)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    children.clear();
    llEnter();
    EXPECT_EQ(SockClose(&c->fd), 0);
    llExit();
    SegSpec finAck = peer(0, TH_FIN | TH_ACK);
    finAck.ack = iss + 2;
    from_peer(finAck);
    ASSERT_EQ(static_cast<TCPPROT*>(c->hTP)->t_state, TSTATE_TIMEWAIT);
    sent.clear();
    SegSpec syn = peer(0, TH_SYN);
    syn.seq = peerIss + 1000000;
    syn.ack = 0;
    from_peer(syn);
    auto segs = tcp_segments();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].flags, TH_SYN | TH_ACK);
    EXPECT_EQ(segs[0].ack, peerIss + 1000001);
    EXPECT_EQ(listener->ConnTotal, 1u);   // the new connection waits on the listener's queue
}

// A close in its own task; when it returned.
struct Closer {
    SOCK* s = nullptr;
    bool done = false;
    uint32_t returnedAt = 0;
};

void close_it(qel_UArg arg, qel_UArg)
{
    auto* x = reinterpret_cast<Closer*>(arg);
    llEnter();
    EXPECT_EQ(SockClose(&x->s->fd), 0);
    llExit();
    x->returnedAt = now_ticks();
    x->done = true;
}

// A close with a linger time of 5 s returns once the peer has acknowledged our FIN, and the
// connection ends in order, whether the peer keeps its side open or closed it first. Only a
// FIN still unacknowledged when the time runs out resets the connection.
TEST_F(TcpDataTest, ALingeringCloseEndsOnceOurFinIsAcknowledgedAndResetsOnlyAtTheLimit)
{
    const struct {
        const char* what;
        bool peerClosedFirst, peerAcks;
    } cases[] = {
        {"the peer acknowledges and keeps its side open", false, true},
        {"the peer closed first and acknowledges", true, true},
        {"the peer acknowledges nothing", false, false},
    };
    constexpr uint32_t kLingerMs = 5000;
    listen(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sport = static_cast<uint16_t>(sport + 1);
        SOCK* s = open();
        ASSERT_NE(s, nullptr);
        std::erase(children, s);   // the close or TCP frees it
        auto* pt = static_cast<TCPPROT*>(s->hTP);
        const uint32_t peerFin = c.peerClosedFirst ? 1 : 0;   // the peer's FIN takes a sequence number
        if (c.peerClosedFirst) from_peer(peer(0, TH_FIN | TH_ACK));
        set_linger(s, kLingerMs / 1000);
        sent.clear();
        Closer x;
        x.s = s;
        const uint32_t closedAt = now_ticks();
        korvo_testing::start_task(3, close_it, reinterpret_cast<qel_UArg>(&x));
        TaskSleep(100);
        ASSERT_FALSE(x.done);   // waits for the acknowledgement of the FIN
        if (c.peerAcks) {
            SegSpec ack = peer(peerFin, TH_ACK);
            ack.ack = iss + 2;
            from_peer(ack);
            TaskSleep(1);
            ASSERT_TRUE(x.done);
            EXPECT_LT(x.returnedAt - closedAt, kLingerMs);
            if (!c.peerClosedFirst) {
                EXPECT_EQ(pt->t_state, TSTATE_FINWAIT2);   // TCP finishes the close
                SegSpec fin = peer(0, TH_FIN | TH_ACK);
                fin.ack = iss + 2;
                from_peer(fin);
                EXPECT_EQ(pt->t_state, TSTATE_TIMEWAIT);
            }
        } else {
            TaskSleep(kLingerMs + 100);
            ASSERT_TRUE(x.done);
        }
        auto segs = tcp_segments();
        ASSERT_FALSE(segs.empty());
        EXPECT_EQ(segs[0].flags, TH_FIN | TH_ACK);
        const bool reset = std::any_of(segs.begin(), segs.end(), [](const Seg& g) { return g.flags & TH_RST; });
        EXPECT_EQ(reset, !c.peerAcks);
    }
}

TEST_F(TcpDataTest, LingerWithTimeZeroSendsFinThenResets)
{
    listen(2);
    SOCK* c = open();
    ASSERT_NE(c, nullptr);
    children.clear();
    set_linger(c, 0);
    llEnter();
    EXPECT_EQ(SockClose(&c->fd), 0);
    llExit();
    auto segs = tcp_segments();
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0].flags, TH_FIN | TH_ACK);
    EXPECT_EQ(segs[1].flags, TH_RST | TH_ACK);
}

// The checksum a segment carries makes the one's-complement sum of the pseudo-header and the
// segment, taken two bytes at a time as the peer checks it, come to all ones: at every length
// from a bare header through every word residue to a full segment, over bytes whose sums carry
// often.
TEST(TcpChecksumTest, TheSegmentVerifiesAtEveryLength)
{
    std::vector<uint32_t> lengths;
    for (uint32_t n = TCPHDR_SIZE; n <= TCPHDR_SIZE + 40; ++n) lengths.push_back(n);
    lengths.push_back(TCPHDR_SIZE + 1460);
    lengths.push_back(TCPHDR_SIZE + 1461);
    for (uint32_t len : lengths) {
        alignas(4) static uint8_t seg[1600];
        for (uint32_t i = 0; i < len; ++i) seg[i] = static_cast<uint8_t>(0xFF - (i * 7 + len) % 13);
        tpseudo = {kOurIp, kPeerIp, HNC16(static_cast<uint16_t>(len)), 0, 6};
        TcpChecksum(reinterpret_cast<TCPHDR*>(seg));
        uint32_t sum = be16_sum(reinterpret_cast<const uint8_t*>(&tpseudo), sizeof tpseudo) + be16_sum(seg, len);
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        EXPECT_EQ(sum, 0xFFFFu) << "length " << len;
    }
}

// The checksum the segment carries is the plain one's-complement sum of the pseudo-header and
// the segment (two bytes at a time in memory order, carries folded back), inverted: at every
// length through each step of the summing loop and its residues, at full size, from a start on
// an 8-byte and on a 4-byte boundary (a header is word aligned), over all-ones bytes (a carry
// on every addition) and over a ramp.
TEST(TcpChecksumTest, TheChecksumIsThePlainSumAtEveryLengthAlignmentAndCarryPattern)
{
    const auto reference = [](const uint8_t* seg, uint32_t len) {
        uint64_t sum = 0;
        const auto* ps = reinterpret_cast<const uint8_t*>(&tpseudo);
        for (uint32_t i = 0; i < sizeof tpseudo; i += 2) sum += ps[i] | ps[i + 1] << 8;
        for (uint32_t i = 0; i < len; i += 2)
            if (i != 16) sum += seg[i] | (i + 1 < len ? seg[i + 1] << 8 : 0);
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        return static_cast<uint16_t>(~sum);
    };
    std::vector<uint32_t> lengths;
    for (uint32_t n = TCPHDR_SIZE; n <= TCPHDR_SIZE + 150; ++n) lengths.push_back(n);
    for (uint32_t n : {1479u, 1480u, 1481u, 1500u}) lengths.push_back(n);
    const struct {
        const char* name;
        uint8_t (*byte)(uint32_t);
    } patterns[] = {{"all ones", [](uint32_t) -> uint8_t { return 0xFF; }},
                    {"ramp", [](uint32_t i) { return static_cast<uint8_t>(i * 37 + 11); }}};
    alignas(8) static uint8_t area[1600];
    for (const auto& pat : patterns)
        for (uint32_t start = 0; start < 8; start += 4)
            for (uint32_t len : lengths) {
                uint8_t* seg = area + start;
                for (uint32_t i = 0; i < len; ++i) seg[i] = pat.byte(i);
                tpseudo = {kOurIp, kPeerIp, HNC16(static_cast<uint16_t>(len)), 0, 6};
                TcpChecksum(reinterpret_cast<TCPHDR*>(seg));
                const uint16_t got = static_cast<uint16_t>(seg[16] | seg[17] << 8);
                EXPECT_EQ(got, reference(seg, len)) << pat.name << ", start " << start << ", length " << len;
            }
}

}  // namespace
