// TCP on a running stack over the recording device: connection set-up and its retries, the
// timers at their ticks, the RTT estimator, control segments on the wire, ICMP errors and the
// walk over received options. The 100 ms tick is driven by hand under the kernel lock, so
// every expiry is seen at its exact tick; each connection belongs to a stream socket of the
// stack whose ends the test sets, and the notifications TCP sends it are recorded.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ossa/os/osif.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/test/IpFixture.h"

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

std::vector<Seg> tcp_segments()
{
    std::vector<Seg> out;
    for (const Bytes& f : sent) {
        if (be16(f, 12) != 0x0800 || f[14 + 9] != 6) continue;
        const size_t th = 14 + (f[14] & 0x0F) * 4u;
        const size_t hl = (f[th + 12] >> 4) * 4u;
        out.push_back({HNC32(word(f, th + 4)), HNC32(word(f, th + 8)), f[th + 13], be16(f, th + 14),
                       Bytes(f.begin() + th + 20, f.begin() + th + hl)});
    }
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
    for (const Bytes* b : {&ph, &t})
        for (size_t i = 0; i < b->size(); i += 2) sum += (*b)[i] << 8 | (i + 1 < b->size() ? (*b)[i + 1] : 0);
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

TEST_F(TcpTest, InitialSequenceNumbersDifferByEndsAndGrowWithTheClock)
{
    TCPENDS a{kOurIp, kPeerIp, HNC16(1025), HNC16(7)}, b = a;
    b.LPort = HNC16(1026);
    llEnter();
    const uint32_t a1 = TcpNewIss(&a), b1 = TcpNewIss(&b);
    llExit();
    TaskSleep(1000);
    llEnter();
    const uint32_t a2 = TcpNewIss(&a);
    llExit();
    EXPECT_NE(a1, b1);
    EXPECT_EQ(a2 - a1, 250000u);   // one second of the 4 us clock
}

struct OptCase {
    const char* what;
    Bytes opts;
    bool syn;
    bool accepted;
    uint32_t mss;
    uint32_t sackBlocks;
};

Bytes be(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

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
    EXPECT_EQ(s.error(), 54);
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
