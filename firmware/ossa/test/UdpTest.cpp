// UDP sockets on a running stack: the bind and reuse table, the ephemeral port draw and its
// wrap, delivery of unicast and broadcast datagrams, replies from an unbound socket, the
// port-unreachable answer, drops counted by name, and a close while another task receives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "korvo/testing/TaskControl.h"
#include "oku/src/OkuEthFrame.h"
#include "ossa/os/osif.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/udp/udp.h"
#include "ossa/test/IpFixture.h"
#include "ossa/test/SockFixture.h"

using namespace korvo_testing;
using namespace ossa_testing;

namespace {

constexpr uint32_t kGroup = IPN_ADDR(224, 1, 2, 3);

// The port is given in host order and swapped here; the address is stored as it comes, so callers
// pass IPN_ADDR values, or 0 for the wildcard.
sockaddr_in addr(uint32_t ip, uint16_t port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = HNC16(port);
    a.sin_addr.s_addr = ip;
    return a;
}
// The pointer refers to the argument itself. For a temporary, as in sa(addr(ip, port)), it is good
// until the end of the full expression, which covers the socket call it is passed to, but it must
// not be kept in a variable.
const sockaddr* sa(const sockaddr_in& a) { return reinterpret_cast<const sockaddr*>(&a); }

// Each test gets a running stack, a descriptor session for its own task, zeroed UDP counters and
// an empty list of sent frames. Sockets made with udp_socket() are closed by TearDown; a test that
// closes one itself must take it out of `open`, or make it with OSSA_socket directly, so that it
// isn't closed twice.
class UdpTest : public IpStackTest {
protected:
    void SetUp() override
    {
        IpStackTest::SetUp();
        ASSERT_EQ(fdOpenSession(TaskSelf()), 1);
        // The tests compare counters with absolute values such as 1u, so each one has to start
        // from zero.
        OSSA_udps = {};
        peer_answers_arp();
        // Several tests count the frames sent or expect none, so whatever was captured during
        // set-up is dropped last.
        sent.clear();
    }
    void TearDown() override
    {
        // Set-up is undone in reverse: the sockets go first, then the session their descriptors
        // belong to, then the stack.
        for (SOCKET s : open) fdClose(s);
        open.clear();
        fdCloseSession(TaskSelf());
        IpStackTest::TearDown();
    }
    // `options` is a mask of SO_REUSEADDR and SO_REUSEPORT. They are set here, before the caller
    // binds, because the bind is what weighs them.
    SOCKET udp_socket(uint32_t options = 0)
    {
        SOCKET s = OSSA_socket(AF_INET, SOCK_DGRAM, 0);
        EXPECT_NE(s, INVALID_SOCKET);
        open.push_back(s);
        for (uint32_t bit : {SO_REUSEADDR, SO_REUSEPORT}) {
            int one = 1;
            if (options & bit) EXPECT_EQ(OSSA_setsockopt(s, SOL_SOCKET, static_cast<int>(bit), &one, 4), 0);
        }
        return s;
    }
    // Builds a datagram as the peer would send it. `dst` goes into both the IP header and the UDP
    // checksum, so a broadcast carries a valid checksum too; a caller that sends to a broadcast
    // address passes the matching MAC.
    void receive_udp(uint32_t dst, uint16_t sport, uint16_t dport, const std::string& data, const Bytes& mac = kOurMac)
    {
        Ipv4Spec s;
        s.dst = dst;
        s.proto = 17;
        receive(ether(mac, kPeerMac, OKU_ETHERTYPE_IPV4, ipv4(s, udp(sport, dport, data, kPeerIp, dst))));
    }
    // Gives the port in host order, 0 while the socket is unbound.
    uint16_t local_port(SOCKET s)
    {
        sockaddr_in a = {};
        int len = sizeof a;
        EXPECT_EQ(OSSA_getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
        return HNC16(a.sin_port);
    }
    std::vector<SOCKET> open;
};

// Each row binds two sockets to port 5000 in turn. The first bind must succeed whatever its
// options, and the row names the result of the second.
TEST_F(UdpTest, BindAndReuseTable)
{
    const struct {
        const char* what;
        uint32_t opt1, ip1, opt2, ip2;
        int second;   // 0, or the error of the second bind
    } cases[] = {
        {"two wildcards", 0, 0, 0, 0, OSSA_EADDRINUSE},
        {"two wildcards, both reuse the port", SO_REUSEPORT, 0, SO_REUSEPORT, 0, 0},
        {"wildcard then address, both reuse the address", SO_REUSEADDR, 0, SO_REUSEADDR, kOurIp, 0},
        {"address then wildcard, both reuse the address", SO_REUSEADDR, kOurIp, SO_REUSEADDR, 0, 0},
        {"wildcard then address, only the first reuses", SO_REUSEADDR, 0, 0, kOurIp, OSSA_EADDRINUSE},
        // Unlike IPv6's, the IPv4 rule asks both to reuse the address whichever came first.
        {"address then wildcard", 0, kOurIp, 0, 0, OSSA_EADDRINUSE},
        {"one address twice, both reuse the address", SO_REUSEADDR, kOurIp, SO_REUSEADDR, kOurIp, OSSA_EADDRINUSE},
        {"a group, both reuse the address", SO_REUSEADDR, kGroup, SO_REUSEADDR, kGroup, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SOCKET a = udp_socket(c.opt1), b = udp_socket(c.opt2);
        ASSERT_EQ(OSSA_bind(a, sa(addr(c.ip1, 5000)), SOCKADDR_IN_LEN), 0);
        EXPECT_EQ(OSSA_bind(b, sa(addr(c.ip2, 5000)), SOCKADDR_IN_LEN), c.second ? -1 : 0);
        if (c.second) EXPECT_EQ(fdError(), c.second);
        // Port 5000 must be free for the next row. Clearing `open` keeps TearDown from closing
        // these descriptors again; if the ASSERT above fails, they are still listed and TearDown
        // closes them.
        fdClose(a);
        fdClose(b);
        open.clear();
    }
    // A group bound with address reuse alone keeps port reuse too.
    SOCKET g = udp_socket(SO_REUSEADDR);
    ASSERT_EQ(OSSA_bind(g, sa(addr(kGroup, 6000)), SOCKADDR_IN_LEN), 0);
    // udp_socket() set no SO_REUSEPORT here and v starts at 0, so the 1 read back comes from the
    // bind to the group.
    int v = 0, len = 4;
    ASSERT_EQ(OSSA_getsockopt(g, SOL_SOCKET, SO_REUSEPORT, &v, &len), 0);
    EXPECT_EQ(v, 1);
}

TEST_F(UdpTest, BindRefusesBadLengthsAndASecondBind)
{
    SOCKET s = udp_socket();
    // The name itself is good, so the length of 28 alone draws the error. The bind that follows on
    // the same socket shows that the refusal left it unbound.
    EXPECT_EQ(OSSA_bind(s, sa(addr(0, 5000)), 28), -1);
    EXPECT_EQ(fdError(), OSSA_EINVAL);
    ASSERT_EQ(OSSA_bind(s, sa(addr(0, 5000)), SOCKADDR_IN_LEN), 0);
    // Port 5001 is free: what is refused is binding a bound socket again, hence EINVAL and not
    // EADDRINUSE.
    EXPECT_EQ(OSSA_bind(s, sa(addr(0, 5001)), SOCKADDR_IN_LEN), -1);
    EXPECT_EQ(fdError(), OSSA_EINVAL);
}

TEST_F(UdpTest, EphemeralPortsStartAbove57344AndWrapWithinTheirRange)
{
    // The counter moves before it is used: 0xE000 is 57344, so the first draw gives 57345. From
    // 0xEFFE (61438) the draws are 61439, the top of the range, and then 57344, which is reached
    // by wrapping.
    const struct {
        uint16_t counter;
        uint16_t first, second;
    } cases[] = {{0xE000, 57345, 57346}, {0xEFFE, 61439, 57344}};
    for (const auto& c : cases) {
        // Setting the stack's own counter makes the draws predictable. The sockets of the first
        // row stay open during the second, which does no harm as the four ports differ.
        wUserPort = c.counter;
        SOCKET a = udp_socket(), b = udp_socket();
        // Connecting an unbound socket is what makes the stack draw a port for it.
        ASSERT_EQ(OSSA_connect(a, sa(addr(kPeerIp, 9)), SOCKADDR_IN_LEN), 0);
        ASSERT_EQ(OSSA_connect(b, sa(addr(kPeerIp, 9)), SOCKADDR_IN_LEN), 0);
        EXPECT_EQ(local_port(a), c.first);
        EXPECT_EQ(local_port(b), c.second);
    }
}

TEST_F(UdpTest, DrawnPortThatIsTakenDrawsTheNext)
{
    // With the counter at 0xE000 the next draw would be 57345. This socket holds that port, so the
    // draw has to move on to 57346.
    SOCKET taken = udp_socket();
    ASSERT_EQ(OSSA_bind(taken, sa(addr(0, 57345)), SOCKADDR_IN_LEN), 0);
    wUserPort = 0xE000;
    SOCKET s = udp_socket();
    ASSERT_EQ(OSSA_connect(s, sa(addr(kPeerIp, 9)), SOCKADDR_IN_LEN), 0);
    EXPECT_EQ(local_port(s), 57346);
}

TEST_F(UdpTest, DatagramReachesTheBoundSocketWithItsSender)
{
    SOCKET s = udp_socket();
    ASSERT_EQ(OSSA_bind(s, sa(addr(0, 5000)), SOCKADDR_IN_LEN), 0);
    // The datagram is queued before the read, so the recvfrom below, which has no MSG_DONTWAIT,
    // finds it waiting.
    receive_udp(kOurIp, 4444, 5000, "hello");
    char buf[16] = {};
    sockaddr_in from = {};
    // Goes in as the room in `from` and comes back as the length of the name written there.
    int len = sizeof from;
    ASSERT_EQ(OSSA_recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(from.sin_addr.s_addr, kPeerIp);
    EXPECT_EQ(HNC16(from.sin_port), 4444);
    EXPECT_EQ(len, SOCKADDR_IN_LEN);
}

TEST_F(UdpTest, BroadcastReachesASocketBoundToTheUnicastAddress)
{
    SOCKET s = udp_socket();
    ASSERT_EQ(OSSA_bind(s, sa(addr(kOurIp, 5000)), SOCKADDR_IN_LEN), 0);
    receive_udp(IPN_BROADCAST, 4444, 5000, "all", kBroadcastMac);
    char buf[8];
    // With MSG_DONTWAIT a datagram that was not delivered fails the check instead of blocking the
    // test.
    EXPECT_EQ(OSSA_recv(s, buf, sizeof buf, MSG_DONTWAIT), 3);
    // No socket holds port 5001. A broadcast that finds no taker has a counter of its own, apart
    // from the RcvNoPort that unicast datagrams raise.
    receive_udp(IPN_BROADCAST, 4444, 5001, "none", kBroadcastMac);
    EXPECT_EQ(OSSA_udps.RcvNoPortB, 1u);
    EXPECT_TRUE(sent.empty());   // a broadcast draws no ICMP
}

TEST_F(UdpTest, ClosedPortDrawsPortUnreachable)
{
    receive_udp(kOurIp, 4444, 5999, "anyone?");
    EXPECT_EQ(OSSA_udps.RcvNoPort, 1u);
    // Offsets into the frame: 14 bytes of Ethernet and 20 of IPv4 put the ICMP header at 34, and
    // the IPv4 protocol field at 14 + 9 = 23. The quoted UDP header follows 8 bytes of ICMP and 20
    // of quoted IPv4, at 62, with its destination port at 64.
    auto frames = sent_of_type(OKU_ETHERTYPE_IPV4);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][23], 1);                                 // ICMP
    EXPECT_EQ(frames[0][34], 3);                                 // destination unreachable
    EXPECT_EQ(frames[0][35], 3);                                 // port
    EXPECT_EQ(be16(frames[0], 34 + 8 + 20 + 2), 5999);           // quoting our datagram's port
}

TEST_F(UdpTest, SendToFromAnUnboundSocketKeepsItsPortSoRepliesArrive)
{
    SOCKET s = udp_socket();
    char msg[] = "ping";
    ASSERT_EQ(OSSA_sendto(s, msg, 4, 0, sa(addr(kPeerIp, 7)), SOCKADDR_IN_LEN), 4);
    ASSERT_EQ(OSSA_sendto(s, msg, 4, 0, sa(addr(kPeerIp, 7)), SOCKADDR_IN_LEN), 4);
    auto frames = sent_of_type(OKU_ETHERTYPE_IPV4);
    ASSERT_EQ(frames.size(), 2u);
    // The UDP header starts at 34, source port first and destination port at 36; the IPv4 source
    // address is at 14 + 12 = 26. The first send draws the port, and the second must reuse it, or
    // a reply to the first would find no socket.
    const uint16_t port = be16(frames[0], 34);
    EXPECT_EQ(be16(frames[1], 34), port);
    EXPECT_EQ(be16(frames[0], 36), 7);
    EXPECT_EQ(word(frames[0], 26), kOurIp);
    receive_udp(kOurIp, 7, port, "pong");
    char buf[8];
    EXPECT_EQ(OSSA_recv(s, buf, sizeof buf, MSG_DONTWAIT), 4);
    EXPECT_EQ(OSSA_udps.RcvNoPort, 0u);
}

TEST_F(UdpTest, SendToTakesOnlyAnIpv4NameOfSixteenBytes)
{
    SOCKET s = udp_socket();
    // Read as an IPv4 name, this IPv6 name's flow word would be the destination.
    sockaddr_in6 six = {};
    six.sin6_family = AF_INET6;
    six.sin6_port = HNC16(7);
    six.sin6_flowinfo = kPeerIp;
    const sockaddr_in four = addr(kPeerIp, 7);
    const struct {
        const char* what;
        const sockaddr* name;
        int len;
    } refused[] = {
        {"an IPv6 name of 28 bytes", reinterpret_cast<const sockaddr*>(&six), SOCKADDR_IN6_LEN},
        {"an IPv4 name said to be 28 bytes", sa(four), SOCKADDR_IN6_LEN},
        {"an IPv6 name of 27 bytes", reinterpret_cast<const sockaddr*>(&six), SOCKADDR_IN6_LEN - 1},
        {"an IPv6 name of 29 bytes", reinterpret_cast<const sockaddr*>(&six), SOCKADDR_IN6_LEN + 1},
        {"an IPv4 name of 15 bytes", sa(four), SOCKADDR_IN_LEN - 1},
        {"an IPv4 name of 17 bytes", sa(four), SOCKADDR_IN_LEN + 1},
        {"no name", nullptr, SOCKADDR_IN_LEN},
    };
    char msg[] = "ping";
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OSSA_sendto(s, msg, 4, 0, c.name, c.len), -1);
        EXPECT_EQ(fdError(), OSSA_EINVAL);
    }
    // The flow word above holds the peer's real address, so a misread name would have led to a
    // frame here and not just to a wrong error code.
    EXPECT_TRUE(sent_of_type(OKU_ETHERTYPE_IPV4).empty());
    // The refusals leave the socket usable.
    EXPECT_EQ(OSSA_sendto(s, msg, 4, 0, sa(four), SOCKADDR_IN_LEN), 4);
}

// Bind, connect and send-to take an IPv4 name only: one of another family, even of the right
// length, is refused before anything reads an address from it.
TEST_F(UdpTest, BindConnectAndSendToRefuseANameOfAnotherFamily)
{
    SOCKET s = udp_socket();
    // Static, so that the send-to lambda can use it without a capture; a lambda with a capture
    // would not convert to the function pointer in the table.
    static char msg[] = "ping";
    const struct {
        const char* what;
        int (*call)(SOCKET, const sockaddr*, int);
    } calls[] = {
        {"bind", [](SOCKET x, const sockaddr* n, int len) { return OSSA_bind(x, n, len); }},
        {"connect", [](SOCKET x, const sockaddr* n, int len) { return OSSA_connect(x, n, len); }},
        {"send-to", [](SOCKET x, const sockaddr* n, int len) { return OSSA_sendto(x, msg, 4, 0, n, len); }},
    };
    for (const auto& c : calls) {
        for (uint16_t family : {uint16_t{0}, uint16_t{AF_INET6}, uint16_t{AF_RAWETH}}) {
            SCOPED_TRACE(std::string(c.what) + ", family " + std::to_string(family));
            sockaddr_in other = addr(kPeerIp, 7);
            // Address, port and length stay valid, so the family is the one thing that can cause
            // the refusal.
            other.sin_family = family;
            EXPECT_EQ(c.call(s, sa(other), SOCKADDR_IN_LEN), -1);
            EXPECT_EQ(fdError(), OSSA_EINVAL);
        }
    }
    // Connect and send-to draw a port for an unbound socket, so a port of 0 shows that they were
    // refused before that step.
    EXPECT_EQ(local_port(s), 0);   // nothing bound
    EXPECT_TRUE(sent_of_type(OKU_ETHERTYPE_IPV4).empty());
    EXPECT_EQ(OSSA_sendto(s, msg, 4, 0, sa(addr(kPeerIp, 7)), SOCKADDR_IN_LEN), 4);
}

TEST_F(UdpTest, SentDatagramCarriesAChecksumTheReceiverAccepts)
{
    SOCKET s = udp_socket();
    ASSERT_EQ(OSSA_bind(s, sa(addr(0, 5000)), SOCKADDR_IN_LEN), 0);
    char msg[] = "abc";
    ASSERT_EQ(OSSA_sendto(s, msg, 3, 0, sa(addr(kPeerIp, 4444)), SOCKADDR_IN_LEN), 3);
    auto frames = sent_of_type(OKU_ETHERTYPE_IPV4);
    ASSERT_EQ(frames.size(), 1u);
    // Skips the Ethernet and IPv4 headers and takes 8 bytes of UDP header and 3 of data, which
    // leaves out any padding at the end of a short frame. The expected bytes are built separately
    // by udp(), checksum included.
    const Bytes d(frames[0].begin() + 34, frames[0].begin() + 34 + 11);
    EXPECT_EQ(d, udp(5000, 4444, "abc", kOurIp, kPeerIp));
}

// Calls UdpChecksum directly on a buffer, with no stack running. The pseudo-header is passed
// through the global `upseudo`, which must be filled for the datagram's addresses and length
// before each call.
TEST(UdpChecksumTest, TheChecksumIsTheComplementedSumAndOneThatComesOutZeroIsSentAsAllOnes)
{
    // Short and odd lengths, and datagrams of 60 and 61 bytes about the shared sum's inline
    // limit for whole words.
    for (const std::string data : {std::string("abc"), std::string("abcd"), std::string(52, '\xA7'),
                                   std::string(53, '\xFE')}) {
        SCOPED_TRACE(data.size());
        // The buffer already holds the right checksum. If UdpChecksum counted that old field, the
        // sum would come out as all ones and the result would be 0xFFFF, so the comparison also
        // checks that the field is left out.
        Bytes d = udp(5000, 4444, data, kOurIp, kPeerIp);
        const Bytes want = d;
        upseudo = PSEUDO{kOurIp, kPeerIp, HNC16(static_cast<uint16_t>(d.size())), 0, 17};
        UdpChecksum(reinterpret_cast<UDPHDR*>(d.data()));
        EXPECT_EQ(d, want);
    }
    // Two payload bytes equal to the checksum of the datagram with them zero: the sum is then
    // all ones and its complement 0, which would read as no checksum.
    Bytes d = udp(5000, 4444, std::string(2, '\0'), kOurIp, kPeerIp);
    upseudo = PSEUDO{kOurIp, kPeerIp, HNC16(static_cast<uint16_t>(d.size())), 0, 17};
    // If the sum without these two bytes were 0x1234, the checksum would be 0xEDCB; as payload it
    // brings the sum to 0xFFFF, whose complement is 0.
    std::memcpy(&d[8], &d[6], 2);
    UdpChecksum(reinterpret_cast<UDPHDR*>(d.data()));
    EXPECT_EQ(be16(d, 6), 0xFFFF);
}

TEST_F(UdpTest, MalformedDatagramsAreDroppedAndCounted)
{
    SOCKET s = udp_socket();
    ASSERT_EQ(OSSA_bind(s, sa(addr(0, 5000)), SOCKADDR_IN_LEN), 0);
    Ipv4Spec spec;
    spec.proto = 17;
    Bytes good = udp(4444, 5000, "data");
    // One byte less than the 8 of a UDP header.
    Bytes shortHdr(good.begin(), good.begin() + 7);
    Bytes badLen = good;
    // Byte 5 is the low half of the length field: 8 + 4 = 12 becomes 11, while the IP packet still
    // carries 12 bytes.
    badLen[5] = static_cast<uint8_t>(badLen[5] - 1);
    Bytes badSum = good;
    badSum[7] ^= 0x55;
    Bytes noSum = good;
    // In IPv4 a checksum field of 0 means that the sender computed none, so this datagram must be
    // accepted.
    noSum[6] = noSum[7] = 0;
    noSum[8] = 'X';   // content changed, but no checksum to check
    for (const Bytes& d : {shortHdr, badLen, badSum, noSum}) receive(ether(kOurMac, kPeerMac, OKU_ETHERTYPE_IPV4, ipv4(spec, d)));
    EXPECT_EQ(OSSA_udps.RcvShort, 1u);
    EXPECT_EQ(OSSA_udps.RcvBadLen, 1u);
    EXPECT_EQ(OSSA_udps.RcvBadSum, 1u);
    char buf[8];
    // The good datagram arrived last. Reading it first, and nothing after it, shows that none of
    // the other three was queued.
    EXPECT_EQ(OSSA_recv(s, buf, sizeof buf, MSG_DONTWAIT), 4);
    EXPECT_EQ(buf[0], 'X');
    EXPECT_EQ(OSSA_recv(s, buf, sizeof buf, MSG_DONTWAIT), -1);
}

TEST_F(UdpTest, ReceiveNamesMustFitTheSocketsFamily)
{
    SOCKET s = udp_socket();
    ASSERT_EQ(OSSA_bind(s, sa(addr(0, 5000)), SOCKADDR_IN_LEN), 0);
    // With a datagram waiting, the failure below can't come from an empty socket.
    receive_udp(kOurIp, 4444, 5000, "x");
    sockaddr_in from = {};
    from.sin_family = 99;   // whatever the buffer says, an IPv4 name needs 16 bytes
    int len = 8;
    char buf[4];
    EXPECT_EQ(OSSA_recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len), -1);
    EXPECT_EQ(fdError(), OSSA_EINVAL);
    EXPECT_EQ(OSSA_getsockname(s, reinterpret_cast<sockaddr*>(&from), &len), -1);
    EXPECT_EQ(fdError(), OSSA_EINVAL);
}

// The helper task and the test share these variables. The test sets the socket before it starts
// the task and reads the results once the task has been woken.
SOCKET blocked;
int blockedResult, blockedError;
void receive_blocking(qel_UArg, qel_UArg)
{
    char buf[8];
    blockedResult = OSSA_recv(blocked, buf, sizeof buf, 0);
    // Read by the task that made the call, right after it, before another call can replace the
    // error.
    blockedError = fdError();
}

TEST_F(UdpTest, CloseWhileAnotherTaskBlocksInReceiveWakesItAndTheSocketGoesWhenItLeaves)
{
    // Not made with udp_socket(), because the test closes it itself and TearDown must not do so
    // again.
    blocked = OSSA_socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(OSSA_bind(blocked, sa(addr(0, 5000)), SOCKADDR_IN_LEN), 0);
    // The buffer holds 8 bytes, so a receive can't return 99; while the value stands, the task is
    // still inside the call.
    blockedResult = 99;
    start_task(6, receive_blocking);   // above the stack task: it blocks at once
    EXPECT_EQ(blockedResult, 99);
    EXPECT_EQ(fdClose(blocked), 0);
    // Gives the woken task time to leave the receive call. The socket lasts until then, so the
    // lookup below has to come after this.
    TaskSleep(1);
    EXPECT_EQ(blockedResult, -1);
    EXPECT_EQ(blockedError, OSSA_EBADF);
    EXPECT_EQ(fdint_lookup(blocked), nullptr);
    receive_udp(kOurIp, 4444, 5000, "late");   // the port is free again
    EXPECT_EQ(OSSA_udps.RcvNoPort, 1u);
}

SOCKET polled;
int pollResult;
uint16_t pollEvents;
void poll_for_read(qel_UArg, qel_UArg)
{
    FDPOLLITEM item = {polled, FD_EVENT_READ, 0};
    // The wait is bounded, so a missed wake-up ends the poll with no event instead of leaving the
    // task waiting for good.
    pollResult = fdPoll(&item, 1, 5000);
    pollEvents = item.eventsDetected;
}

TEST_F(UdpTest, ArrivingDatagramWakesAPollOnTheSocket)
{
    polled = udp_socket();
    ASSERT_EQ(OSSA_bind(polled, sa(addr(0, 5000)), SOCKADDR_IN_LEN), 0);
    pollResult = 99;
    start_task(6, poll_for_read);
    EXPECT_EQ(pollResult, 99);   // nothing to read yet
    receive_udp(kOurIp, 4444, 5000, "wake");
    TaskSleep(1);
    EXPECT_EQ(pollResult, 1);
    EXPECT_EQ(pollEvents, FD_EVENT_READ);
}

// Time limits are computed without overflow: a negative one is refused, and one beyond the
// longest wait the stack knows is held at it.
TEST_F(UdpTest, TimeLimitsAreRefusedWhenNegativeAndHeldAtTheLongestWait)
{
    // Two 32-bit fields, the 8 bytes that the option calls below pass as the size.
    struct tv32 {
        int32_t sec, usec;
    };
    // OSSA_WAIT_FOREVER stands for no limit at all, so the longest real limit is one below it.
    constexpr uint32_t longest = OSSA_WAIT_FOREVER - 1;   // in milliseconds
    // Limits are held in milliseconds, rounded up: 1 us reads back as 1000 us. A full second in
    // `usec` carries over, so {1, 1000000} becomes 2 s. 4294967 s and 294000 us are 4294967294 ms,
    // which still fits; 4294968 s would be 4294968000 ms, which wraps to 704 in 32 bits, and so
    // must be held at the longest.
    const struct {
        tv32 set;
        int error;
        tv32 got;
    } cases[] = {
        {{1, 1000000}, 0, {2, 0}},
        {{0, 1}, 0, {0, 1000}},
        {{4294967, 294000}, 0, {4294967, 294000}},
        {{4294968, 0}, 0, {longest / 1000, longest % 1000 * 1000}},
        {{0x7FFFFFFF, 999999}, 0, {longest / 1000, longest % 1000 * 1000}},
        {{-1, 0}, OSSA_EINVAL, {0, 0}},
        {{0, -1}, OSSA_EINVAL, {0, 0}},
    };
    SOCKET s = udp_socket();
    for (int opt : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << opt << ": " << c.set.sec << " s " << c.set.usec << " us");
            // Each row starts from a zero limit, so a refused one must read back as {0, 0} and not
            // as what the row before it left.
            tv32 none = {};
            ASSERT_EQ(OSSA_setsockopt(s, SOL_SOCKET, opt, &none, 8), 0);
            tv32 tv = c.set;
            EXPECT_EQ(OSSA_setsockopt(s, SOL_SOCKET, opt, &tv, 8), c.error ? -1 : 0);
            if (c.error) EXPECT_EQ(fdError(), c.error);
            // No row expects -7, so both fields have to be written by the stack.
            tv32 back = {-7, -7};
            int size = 8;
            ASSERT_EQ(OSSA_getsockopt(s, SOL_SOCKET, opt, &back, &size), 0);
            EXPECT_EQ(back.sec, c.got.sec);
            EXPECT_EQ(back.usec, c.got.usec);
        }
    }
}

// A receive low-water mark below 1 is taken as 1: an empty socket is not readable.
TEST_F(UdpTest, AReceiveLowWaterMarkBelowOneIsTakenAsOne)
{
    for (int32_t mark : {0, -5, 1}) {
        SCOPED_TRACE(mark);
        SOCKET s = udp_socket();
        ASSERT_EQ(OSSA_setsockopt(s, SOL_SOCKET, SO_RCVLOWAT, &mark, 4), 0);
        int32_t got = 0;
        int size = 4;
        ASSERT_EQ(OSSA_getsockopt(s, SOL_SOCKET, SO_RCVLOWAT, &got, &size), 0);
        EXPECT_EQ(got, 1);
        FDPOLLITEM item = {s, FD_EVENT_READ, 0};
        // A zero timeout makes the poll return at once. If a mark of 0 were taken as given, the 0
        // bytes queued would already reach it and the socket would count as readable.
        EXPECT_EQ(fdPoll(&item, 1, 0), 0);
        EXPECT_EQ(item.eventsDetected, 0u);
    }
}

TEST_F(UdpTest, SocketOfARemovedAddressIsAShellUntilItsDescriptorCloses)
{
    blocked = OSSA_socket(AF_INET, SOCK_DGRAM, 0);
    // Bound to the address itself and not to the wildcard, since the clean-up below picks sockets
    // by that address.
    ASSERT_EQ(OSSA_bind(blocked, sa(addr(kOurIp, 5000)), SOCKADDR_IN_LEN), 0);
    blockedResult = 99;
    start_task(6, receive_blocking);
    // The test calls into the stack directly here, so it takes the stack's lock around the call.
    llEnter();
    SockCleanPcb(SOCKPROT_UDP, kOurIp);
    llExit();
    TaskSleep(1);
    EXPECT_EQ(blockedResult, -1);
    EXPECT_EQ(blockedError, OSSA_ENETDOWN);   // the waiter learns why
    // Counted after the waiter has left, so that a later change can be put down to the shell.
    const uint32_t withShell = blocks_in_use();
    char b = 0;
    EXPECT_EQ(OSSA_send(blocked, &b, 1, 0), -1);
    EXPECT_EQ(fdError(), OSSA_EBADF);         // later calls are refused, nothing is touched
    receive_udp(kOurIp, 4444, 5000, "gone");
    EXPECT_EQ(OSSA_udps.RcvNoPort, 1u);       // out of the list
    EXPECT_EQ(blocks_in_use(), withShell);    // the shell lives on
    // This close reports EBADF and still releases the descriptor; the second close below finds
    // nothing left.
    EXPECT_EQ(fdClose(blocked), -1);
    EXPECT_EQ(fdError(), OSSA_EBADF);
    EXPECT_LT(blocks_in_use(), withShell);    // and goes with the descriptor's close
    EXPECT_EQ(fdClose(blocked), -1);
}

TEST_F(UdpTest, PortUnreachableForAConnectedSocketIsItsNextError)
{
    SOCKET s = udp_socket();
    ASSERT_EQ(OSSA_bind(s, sa(addr(0, 5000)), SOCKADDR_IN_LEN), 0);
    // Ties the socket to the peer's port 4444, the destination quoted in the ICMP error, which is
    // how the error finds its way to this socket.
    ASSERT_EQ(OSSA_connect(s, sa(addr(kPeerIp, 4444)), SOCKADDR_IN_LEN), 0);
    char msg[] = "q";
    ASSERT_EQ(OSSA_send(s, msg, 1, 0), 1);
    auto frames = sent_of_type(OKU_ETHERTYPE_IPV4);
    ASSERT_EQ(frames.size(), 1u);
    // Skips the Ethernet header and takes 20 bytes of IPv4 and 8 of UDP, enough to identify the
    // socket by its addresses and ports.
    Bytes quoted(frames[0].begin() + 14, frames[0].begin() + 14 + 28);
    // The four unused bytes that stand between the checksum of an unreachable message and the
    // packet it quotes.
    Bytes body = {0, 0, 0, 0};
    body.insert(body.end(), quoted.begin(), quoted.end());
    Ipv4Spec spec;   // ICMP from the peer
    receive(ether(kOurMac, kPeerMac, OKU_ETHERTYPE_IPV4, ipv4(spec, icmp(3, 3, body))));
    char buf[4];
    EXPECT_EQ(OSSA_recv(s, buf, sizeof buf, MSG_DONTWAIT), -1);
    EXPECT_EQ(fdError(), OSSA_ECONNREFUSED);
    EXPECT_EQ(OSSA_recv(s, buf, sizeof buf, MSG_DONTWAIT), -1);
    EXPECT_EQ(fdError(), OSSA_EWOULDBLOCK);   // reported once
}

}  // namespace
