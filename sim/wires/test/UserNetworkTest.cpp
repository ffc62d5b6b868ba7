// The user-mode network on a port, with a test endpoint as the firmware: it answers address
// resolution for the firmware's address and echoes UDP, so a host forward can be used from
// localhost as a user would.
#include <arpa/inet.h>
#include <poll.h>

#include <cstring>

#include "sim/wires/UserNetwork.h"
#include "sim/wires/test/WireFixture.h"

namespace vsoc::test {
namespace {

constexpr std::uint8_t kGuestMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0F};
constexpr std::uint16_t kEchoPort = 7;

std::uint16_t be16(const Frame& f, std::size_t at) { return std::uint16_t(f[at] << 8 | f[at + 1]); }

template <std::size_t N>
void swapBytes(Frame& f, std::size_t a, std::size_t b)
{
    std::uint8_t t[N];
    std::memcpy(t, &f[a], N);
    std::memcpy(&f[a], &f[b], N);
    std::memcpy(&f[b], t, N);
}

// The firmware's part, as little as the test needs: ARP replies for its address, and UDP
// echo (swapping addresses and ports leaves both checksums valid).
void answer(Wire& wire, const Frame& in)
{
    Frame f = in;
    std::uint16_t type = be16(f, 12);
    in_addr guest{};
    inet_pton(AF_INET, UserNetwork::kGuestAddress, &guest);
    if (type == 0x0806 && be16(f, 20) == 1 && std::memcmp(&f[38], &guest, 4) == 0) {
        std::memcpy(&f[0], &in[6], 6);
        std::memcpy(&f[6], kGuestMac, 6);
        f[21] = 2;   // reply
        std::memcpy(&f[22], kGuestMac, 6);
        std::memcpy(&f[28], &guest, 4);
        std::memcpy(&f[32], &in[22], 10);   // the asker's hardware and protocol address
        wire.send(f);
        return;
    }
    std::size_t udp = 14 + (f[14] & 0x0F) * 4u;
    if (type == 0x0800 && f[23] == 17 && be16(f, udp + 2) == kEchoPort) {
        swapBytes<6>(f, 0, 6);
        swapBytes<4>(f, 26, 30);
        swapBytes<2>(f, udp, udp + 2);
        wire.send(f);
    }
}

struct HostClient {
    HostClient() : fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {}
    ~HostClient() { close(fd); }
    void sendTo(std::uint16_t port, const std::string& text) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    bool readable() const
    {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }
    std::string read() const
    {
        char buf[256];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
    int fd;
};

struct Guest {
    Guest(Scheduler& sched, const std::vector<HostForward>& forwards) : wire(0, sched), endpoint(sched)
    {
        std::string error;
        auto net = UserNetwork::open(forwards, wire, sched, error);
        EXPECT_NE(net, nullptr) << error;
        wire.setBackend(std::move(net), true);
        wire.attach(&endpoint);
        endpoint.onFrame = [this](const Frame& f) { answer(wire, f); };
    }
    Wire wire;
    TestEndpoint endpoint;
};

TEST_F(WireTest, UdpHostForwardReachesTheFirmwaresEchoFromLocalhost)
{
    std::uint16_t hostPort = freeUdpPort();
    Guest guest(sched, {{true, hostPort, kEchoPort}});
    HostClient client;
    client.sendTo(hostPort, "hello, firmware");
    ASSERT_TRUE(waitFor([&] { return client.readable(); }, 5000000000));
    EXPECT_EQ(client.read(), "hello, firmware");
    EXPECT_TRUE(guest.wire.connected());
}

TEST_F(WireTest, HostForwardWhosePortIsTakenIsReportedAndSkipped)
{
    int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t len = sizeof a;
    getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len);
    std::uint16_t takenPort = ntohs(a.sin_port), udpPort = freeUdpPort();

    testing::internal::CaptureStderr();
    Guest guest(sched, {{false, takenPort, 80}, {true, udpPort, kEchoPort}});
    std::string said = testing::internal::GetCapturedStderr();
    close(taken);
    std::string expected = "host forward tcp:" + std::to_string(takenPort) +
                           ":80 skipped: cannot bind 127.0.0.1:" + std::to_string(takenPort);
    EXPECT_NE(said.find(expected), std::string::npos) << said;

    HostClient client;
    client.sendTo(udpPort, "still here");
    ASSERT_TRUE(waitFor([&] { return client.readable(); }, 5000000000));
    EXPECT_EQ(client.read(), "still here");
}

}  // namespace
}  // namespace vsoc::test
