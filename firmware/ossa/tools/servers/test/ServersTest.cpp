// The test servers behind the daemon on a running stack: clients on the stack's own address
// (the loop-back path), and datagrams from a peer on the test device for the UDP echo's
// senders that a local socket cannot be.
#include <cstring>
#include <string>

#include "ossa/nettools/daemon/test/DaemonFixture.h"
#include "ossa/os/osif.h"
#include "ossa/tools/servers/servers.h"

namespace ossa_testing {
namespace {

const std::string kNothing;

class TestServersTest : public DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        for (const TESTSERVER& t : kTestServers) ASSERT_NE(add(t.Type, t.LocalPort, t.pCb, t.MaxSpawn), nullptr);
        OSSA_testsrvstats = {};
        peer_answers_arp();
        TaskSleep(1);   // the daemon's first pass makes the listeners
        sent.clear();
    }

    static std::string pattern(size_t n)
    {
        std::string p(n, 0);
        for (size_t i = 0; i < n; ++i) p[i] = static_cast<char>((i % TESTSRV_PATTERN_BYTES + 32) % 256);
        return p;
    }
    static bool request(SOCKET s, int32_t size)
    {
        return OSSA_send(s, &size, sizeof size, 0) == static_cast<int>(sizeof size);
    }
    static std::string read_exactly(SOCKET s, size_t n)
    {
        std::string got(n, 0);
        const int r = OSSA_recv(s, got.data(), static_cast<int>(n), MSG_WAITALL);
        got.resize(r > 0 ? static_cast<size_t>(r) : 0);
        return got;
    }
    // The UDP payloads the device sent to the peer from port 7, oldest first.
    std::vector<std::string> echoes_to_peer() const
    {
        std::vector<std::string> out;
        for (const Bytes& f : sent_of_type(0x0800)) {
            const size_t ip = 14, uh = ip + (f[ip] & 0x0F) * 4;
            if (f[ip + 9] != 17 || be16(f, uh) != 7) continue;
            out.emplace_back(f.begin() + static_cast<long>(uh + 8), f.begin() + static_cast<long>(uh + be16(f, uh + 4)));
        }
        return out;
    }
    void from_peer(uint32_t src, uint16_t sport, const std::string& data)
    {
        Ipv4Spec s;
        s.src = src;
        s.proto = 17;
        receive_ip(s, udp(sport, 7, data, src, kOurIp));
        TaskSleep(kSettleMs);
    }
};

TEST_F(TestServersTest, TheDataSourceAnswersEachRequestWithExactlyThatMuchPattern)
{
    SOCKET c = connect_to(1000);
    ASSERT_NE(c, INVALID_SOCKET);
    for (int32_t size : {1300, 512, 1, 2000}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(request(c, size));
        EXPECT_EQ(read_exactly(c, static_cast<size_t>(size)), pattern(static_cast<size_t>(size)));
    }
    // Nothing for 0 or a negative size: the byte that follows answers the next request.
    ASSERT_TRUE(request(c, 0));
    ASSERT_TRUE(request(c, -7));
    ASSERT_TRUE(request(c, 1));
    EXPECT_EQ(read_exactly(c, 1), pattern(1));
    // Port 1002 is the same server.
    SOCKET d = connect_to(1002);
    ASSERT_NE(d, INVALID_SOCKET);
    ASSERT_TRUE(request(d, 600));
    EXPECT_EQ(read_exactly(d, 600), pattern(600));
    // 5 s without a request close the connection.
    EXPECT_EQ(read_all(c), kNothing);
}

TEST_F(TestServersTest, TheOutOfBandServerSendsUrgentCThenTwiceZeroToNineAndCloses)
{
    SOCKET c = connect_to(999);
    ASSERT_NE(c, INVALID_SOCKET);
    TaskSleep(kSettleMs);
    char urgent = 0;
    ASSERT_EQ(OSSA_recv(c, &urgent, 1, MSG_OOB), 1) << fdError();
    EXPECT_EQ(urgent, 'c');
    const std::string digits("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10);
    EXPECT_EQ(read_all(c), digits + digits);
}

TEST_F(TestServersTest, TheTcpEchoSendsBackWhatCameAndTheNullSinkTakesEverything)
{
    SOCKET echo = connect_to(7);
    ASSERT_NE(echo, INVALID_SOCKET);
    const std::string big = pattern(3000);
    ASSERT_EQ(OSSA_send(echo, const_cast<char*>(big.data()), static_cast<int>(big.size()), 0), 3000);
    EXPECT_EQ(read_exactly(echo, big.size()), big);
    SOCKET sink = connect_to(1001);
    ASSERT_NE(sink, INVALID_SOCKET);
    ASSERT_EQ(OSSA_send(sink, const_cast<char*>(big.data()), static_cast<int>(big.size()), 0), 3000);
    OSSA_shutdown(sink, SHUT_WR);
    EXPECT_EQ(read_all(sink), kNothing);   // nothing back; the sink's session ends with our side
    // The echo session ends after 5 s without data, closing the connection.
    EXPECT_EQ(read_all(echo), kNothing);
}

TEST_F(TestServersTest, TheUdpEchoAnswersEveryDatagramWholeAlsoAnEmptyOneAndASessionAtATime)
{
    SOCKET c = client(SOCK_DGRAM);
    int largest = 0xFFFF;   // our own datagrams may be larger than the MTU too
    OSSA_setsockopt(c, SOL_SOCKET, SO_SNDBUF, &largest, sizeof largest);
    sockaddr_in to = ours(7);
    char buf[3000];
    for (const std::string& data : {std::string("hello"), kNothing, pattern(2800)}) {
        ASSERT_EQ(OSSA_sendto(c, const_cast<char*>(data.data()), static_cast<int>(data.size()), 0,
                              reinterpret_cast<sockaddr*>(&to), SOCKADDR_IN_LEN),
                  static_cast<int>(data.size()));
        ASSERT_EQ(OSSA_recv(c, buf, sizeof buf, 0), static_cast<int>(data.size()));
        EXPECT_EQ(std::string(buf, data.size()), data);
    }
    EXPECT_EQ(live_tasks_at(static_cast<int>(kSessionPriority)), 2);   // the daemon and one session
    TaskSleep(3000 + kSettleMs);   // 3 s without a datagram end the session; the socket stays
    EXPECT_EQ(live_tasks_at(static_cast<int>(kSessionPriority)), 1);
    ASSERT_EQ(OSSA_sendto(c, const_cast<char*>("again"), 5, 0, reinterpret_cast<sockaddr*>(&to), SOCKADDR_IN_LEN), 5);
    EXPECT_EQ(OSSA_recv(c, buf, sizeof buf, 0), 5);
}

// The echo does not answer a reflector's port or a group source, whose replies could feed
// another echo or be aimed by a spoofed source; each refusal is counted.
TEST_F(TestServersTest, TheUdpEchoDropsAndCountsDatagramsFromReflectorPortsAndGroupSources)
{
    from_peer(kPeerIp, 5000, "answered");
    EXPECT_EQ(echoes_to_peer(), std::vector<std::string>{"answered"});
    sent.clear();
    for (uint16_t port : {7, 13, 19, 37}) from_peer(kPeerIp, port, "reflector");
    for (uint32_t src : {IPN_BROADCAST, IPN_ADDR(224, 0, 0, 5), IPN_ADDR(192, 168, 1, 255)}) from_peer(src, 5000, "group");
    EXPECT_EQ(echoes_to_peer(), std::vector<std::string>{});
    EXPECT_EQ(OSSA_testsrvstats.EchoToReflector, 4u);
    EXPECT_EQ(OSSA_testsrvstats.EchoToGroup, 3u);
}

}  // namespace
}  // namespace ossa_testing
