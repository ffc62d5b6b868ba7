// The user-mode network on a port, with a test endpoint as the firmware: it answers address
// resolution for the firmware's address and echoes UDP, so a host forward can be used from
// localhost as a user would.
#include <arpa/inet.h>
#include <poll.h>

#include <cstring>

#include "oku/src/OkuEthFrame.h"
#include "sim/wires/UserNetwork.h"
#include "sim/wires/test/WireFixture.h"

namespace vsoc::test {
namespace {

constexpr std::uint8_t kGuestMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0F};
constexpr std::uint16_t kEchoPort = 7;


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
    std::uint16_t type = OKU_getBe16(&f[OKU_ETH_TYPE_OFFSET]);
    in_addr guest{};
    inet_pton(AF_INET, UserNetwork::kGuestAddress, &guest);
    if (type == OKU_ETHERTYPE_ARP && OKU_getBe16(&f[20]) == 1 && std::memcmp(&f[38], &guest, 4) == 0) {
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
    if (type == OKU_ETHERTYPE_IPV4 && f[23] == 17 && OKU_getBe16(&f[udp + 2]) == kEchoPort) {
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

// A DHCP discover from the firmware's MAC, broadcast from 0.0.0.0:68 to 255.255.255.255:67.
Frame dhcpDiscover(std::uint32_t xid)
{
    constexpr std::size_t kIp = 14, kUdp = kIp + 20, kBootp = kUdp + 8, kOptions = kBootp + 236;
    const std::uint8_t options[] = {0x63, 0x82, 0x53, 0x63, 53, 1, 1, 255};
    Frame f(kOptions + sizeof options, 0);
    std::memset(&f[0], 0xFF, 6);
    std::memcpy(&f[6], kGuestMac, 6);
    f[12] = 0x08;
    auto put16 = [&f](std::size_t at, std::size_t v) {
        f[at] = static_cast<std::uint8_t>(v >> 8);
        f[at + 1] = static_cast<std::uint8_t>(v);
    };
    f[kIp] = 0x45;
    put16(kIp + 2, f.size() - kIp);
    f[kIp + 8] = 64;
    f[kIp + 9] = 17;
    std::memset(&f[kIp + 16], 0xFF, 4);
    std::uint32_t sum = 0;
    for (std::size_t k = kIp; k < kUdp; k += 2)
        sum += OKU_getBe16(&f[k]);
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    put16(kIp + 10, ~sum & 0xFFFF);
    put16(kUdp, 68);
    put16(kUdp + 2, 67);
    put16(kUdp + 4, f.size() - kUdp);   // no UDP checksum
    f[kBootp] = 1;                      // request
    f[kBootp + 1] = 1;                  // Ethernet
    f[kBootp + 2] = 6;
    put16(kBootp + 4, xid >> 16);
    put16(kBootp + 6, xid & 0xFFFF);
    std::memcpy(&f[kBootp + 28], kGuestMac, 6);
    std::memcpy(&f[kOptions], options, sizeof options);
    return f;
}

TEST_F(WireTest, DhcpOffersTheFirmwareItsAddressOnTheUserModeNetwork)
{
    Guest guest(sched, {});
    constexpr std::size_t kBootp = 14 + 20 + 8;
    auto isOffer = [](const Frame& f) {
        return f.size() > kBootp + 240 && OKU_getBe16(&f[OKU_ETH_TYPE_OFFSET]) == OKU_ETHERTYPE_IPV4 && f[23] == 17 &&
               OKU_getBe16(&f[34]) == 67 && OKU_getBe16(&f[36]) == 68 && f[kBootp] == 2 &&
               OKU_getBe16(&f[kBootp + 4]) == 0x1234 && OKU_getBe16(&f[kBootp + 6]) == 0x5678;
    };
    auto offers = [&] {
        std::vector<Frame> found;
        for (const Frame& f : guest.endpoint.frames)
            if (isOffer(f))
                found.push_back(f);
        return found;
    };
    guest.wire.send(dhcpDiscover(0x12345678));
    ASSERT_TRUE(waitFor([&] { return !offers().empty(); }));
    in_addr offered{};
    std::memcpy(&offered, &offers()[0][kBootp + 16], 4);   // yiaddr
    EXPECT_STREQ(inet_ntoa(offered), UserNetwork::kGuestAddress);
}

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
