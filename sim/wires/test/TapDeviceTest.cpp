// A port on a Linux TAP device, in a network namespace of the test's own: frames cross between
// the port and a packet socket on the interface both ways, and the cable follows the
// interface's state. Needs root (CI runs as root); skipped otherwise.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <linux/if_tun.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "sim/wires/TapDevice.h"
#include "sim/wires/test/TcpTestFrames.h"
#include "sim/wires/test/WireFixture.h"

namespace vsoc::test {
namespace {

constexpr const char* kTap = "vnwire0";

bool setUp(const char* name, bool up)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq r{};
    std::strncpy(r.ifr_name, name, IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &r) == 0;
    r.ifr_flags = static_cast<short>(up ? (r.ifr_flags | IFF_UP) : (r.ifr_flags & ~IFF_UP));
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &r) == 0;
    close(fd);
    return ok;
}

class TapWireTest : public WireTest {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "TAP devices need root; run as root (as CI does) to test them";
        ASSERT_EQ(unshare(CLONE_NEWNET), 0) << std::strerror(errno);
        ASSERT_TRUE(setUp("lo", true));
        WireTest::SetUp();
        soc.sched.setPacing(Pacing::Real);   // Linux's side runs on the host's clock
    }

    // A TAP made for `wire` (down until the test sets it up), `endpoint` at the port's end.
    void attachTap(Wire& wire, TestEndpoint& endpoint)
    {
        std::string error;
        auto tap = TapDevice::open(kTap, wire, sched, error);
        ASSERT_NE(tap, nullptr) << error;
        wire.setBackend(std::move(tap), false);
        wire.attach(&endpoint);
    }
    // The same TAP, set up, and the cable in.
    void plugTap(Wire& wire, TestEndpoint& endpoint)
    {
        ASSERT_NO_FATAL_FAILURE(attachTap(wire, endpoint));
        ASSERT_TRUE(setUp(kTap, true));
        ASSERT_TRUE(waitFor([&] { return wire.connected(); }));
    }
};

// Linux's end of the interface: a packet socket bound to it.
struct LinuxSide {
    explicit LinuxSide(const char* name) : fd(socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK, htons(ETH_P_ALL)))
    {
        sockaddr_ll a{};
        a.sll_family = AF_PACKET;
        a.sll_protocol = htons(ETH_P_ALL);
        a.sll_ifindex = static_cast<int>(if_nametoindex(name));
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~LinuxSide() { close(fd); }
    bool send(const Frame& f) const { return ::send(fd, f.data(), f.size(), 0) == ssize_t(f.size()); }
    // The next frame of the test's ethertype (Linux sends its own, such as IPv6 solicitations).
    bool receive(Frame& out, int timeoutMs) const
    {
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) != 1)
                return false;
            out.resize(Wire::kMaxFrameBytes);
            ssize_t n = recv(fd, out.data(), out.size(), 0);
            if (n < 14)
                continue;
            out.resize(static_cast<std::size_t>(n));
            if (out[12] == 0x88 && out[13] == 0xB5)
                return true;
        }
    }
    int fd;
};

std::vector<Frame> ofTestType(const std::vector<Frame>& frames)
{
    std::vector<Frame> mine;
    for (const Frame& f : frames)
        if (f[12] == 0x88 && f[13] == 0xB5)
            mine.push_back(f);
    return mine;
}

TEST_F(TapWireTest, FramesCrossBetweenThePortAndLinuxBothWays)
{
    Wire wire(0, sched);
    TestEndpoint endpoint(sched);
    std::string error;
    auto tap = TapDevice::open(kTap, wire, sched, error);   // created: it did not exist
    ASSERT_NE(tap, nullptr) << error;
    EXPECT_FALSE(tap->up());
    wire.setBackend(std::move(tap), false);
    wire.attach(&endpoint);
    ASSERT_TRUE(setUp(kTap, true));
    ASSERT_TRUE(waitFor([&] { return wire.connected(); }));
    LinuxSide linux(kTap);

    for (std::uint8_t tag : {1, 2, 3})
        ASSERT_TRUE(wire.send(testFrame(tag)));
    for (std::uint8_t tag : {1, 2, 3}) {
        Frame got;
        ASSERT_TRUE(linux.receive(got, 2000));
        EXPECT_EQ(got, testFrame(tag));
    }

    for (std::uint8_t tag : {4, 5})
        ASSERT_TRUE(linux.send(testFrame(tag)));
    ASSERT_TRUE(waitFor([&] { return ofTestType(endpoint.frames).size() == 2; }));
    EXPECT_EQ(tagsOf(ofTestType(endpoint.frames)), (std::vector<std::uint8_t>{4, 5}));

    // A jumbo frame, longer than what a receive slot holds at first, arrives whole.
    ASSERT_EQ(system("ip link set dev vnwire0 mtu 9000"), 0);
    Frame jumbo = testFrame(6, 5000);
    for (std::size_t i = OKU_ETH_HEADER_LEN + 1; i < jumbo.size(); ++i) jumbo[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(linux.send(jumbo));
    ASSERT_TRUE(waitFor([&] { return ofTestType(endpoint.frames).size() == 3; }));
    EXPECT_EQ(ofTestType(endpoint.frames).back(), jumbo);
}

TEST_F(TapWireTest, CableFollowsTheInterfaceBeingSetDownAndUpAndDeleted)
{
    ASSERT_EQ(system("ip tuntap add dev vnwire0 mode tap"), 0);   // an existing device
    Wire wire(0, sched);
    TestEndpoint endpoint(sched);
    std::string error;
    ASSERT_TRUE(setUp(kTap, true));
    auto tap = TapDevice::open(kTap, wire, sched, error);
    ASSERT_NE(tap, nullptr) << error;
    EXPECT_TRUE(tap->up());
    wire.setBackend(std::move(tap), true);
    wire.attach(&endpoint);

    ASSERT_TRUE(setUp(kTap, false));
    ASSERT_TRUE(waitFor([&] { return !endpoint.cable.empty(); }));
    EXPECT_FALSE(wire.connected());
    EXPECT_FALSE(wire.send(testFrame(1)));
    ASSERT_TRUE(setUp(kTap, true));
    ASSERT_TRUE(waitFor([&] { return endpoint.cable.size() == 2; }));
    ASSERT_EQ(system("ip link del dev vnwire0"), 0);
    ASSERT_TRUE(waitFor([&] { return endpoint.cable.size() == 3; }));
    EXPECT_EQ(endpoint.cable, (std::vector<bool>{false, true, false}));
}

// A TAP deleted under the port is let go (its descriptor would fail every read from then on);
// made again under the same name, it is taken again and frames cross as before.
TEST_F(TapWireTest, ATapDeletedAndMadeAgainIsTakenAgain)
{
    ASSERT_EQ(system("ip tuntap add dev vnwire0 mode tap"), 0);
    ASSERT_TRUE(setUp(kTap, true));
    Wire wire(0, sched);
    TestEndpoint endpoint(sched);
    std::string error;
    auto tap = TapDevice::open(kTap, wire, sched, error);
    ASSERT_NE(tap, nullptr) << error;
    wire.setBackend(std::move(tap), true);
    wire.attach(&endpoint);

    testing::internal::CaptureStderr();
    ASSERT_EQ(system("ip link del dev vnwire0"), 0);
    ASSERT_TRUE(waitFor([&] { return endpoint.cable.size() == 1; }));
    ASSERT_EQ(system("ip tuntap add dev vnwire0 mode tap"), 0);
    ASSERT_TRUE(setUp(kTap, true));
    ASSERT_TRUE(waitFor([&] { return endpoint.cable.size() == 2; }));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(endpoint.cable, (std::vector<bool>{false, true}));
    EXPECT_NE(err.find("port 0: TAP 'vnwire0' has gone"), std::string::npos) << err;
    EXPECT_NE(err.find("port 0: TAP 'vnwire0' is back"), std::string::npos) << err;

    LinuxSide linux(kTap);
    ASSERT_TRUE(wire.send(testFrame(7)));
    Frame got;
    ASSERT_TRUE(linux.receive(got, 2000));
    EXPECT_EQ(got, testFrame(7));
    ASSERT_TRUE(linux.send(testFrame(8)));
    ASSERT_TRUE(waitFor([&] { return !ofTestType(endpoint.frames).empty(); }));
    EXPECT_EQ(tagsOf(ofTestType(endpoint.frames)), (std::vector<std::uint8_t>{8}));
}

// The sizes of the IPv4 TCP frames with data that Linux took in on the interface, as a packet
// socket bound to it saw them: those there now, or with `waitMs`, those there once the first has
// come, waiting up to `waitMs` for it (the TAP's writes are made on a thread of their own).
std::vector<std::size_t> tcpDataTakenIn(int fd, int waitMs = 0)
{
    std::vector<std::size_t> sizes;
    Bytes f(70000);
    sockaddr_ll from{};
    socklen_t length = sizeof from;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        for (ssize_t n; (n = recvfrom(fd, f.data(), f.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length)) > 0;
             length = sizeof from)
            if (from.sll_pkttype != PACKET_OUTGOING && n > ssize_t(kData) && OKU_getBe16(&f[12]) == 0x0800 && f[kIp + 9] == 6)
                sizes.push_back(static_cast<std::size_t>(n));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (!sizes.empty() || left.count() <= 0)
            return sizes;
        pollfd ready{fd, POLLIN, 0};
        poll(&ready, 1, static_cast<int>(left.count()) + 1);
    }
}

// Segments in a row reach Linux as one segment (the TAP's batch), and a Linux socket reads
// every byte of them, in order.
TEST_F(TapWireTest, SegmentsInARowReachALinuxSocketAsOneAndWhole)
{
    Wire wire(0, sched);
    TestEndpoint endpoint(sched);
    ASSERT_NO_FATAL_FAILURE(attachTap(wire, endpoint));
    ASSERT_EQ(system("ip link set vnwire0 address 02:03:04:05:06:07 up && ip addr add 192.0.2.1/24 dev vnwire0 && "
                     "ip neigh add 192.0.2.2 lladdr 12:13:14:15:16:17 dev vnwire0"), 0);
    ASSERT_TRUE(waitFor([&] { return wire.connected(); }));
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(40000);
    address.sin_addr.s_addr = inet_addr("192.0.2.1");
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    LinuxSide linux(kTap);

    // The port's side of a handshake, then three segments of data.
    constexpr std::uint32_t kIss = 77;
    ASSERT_TRUE(wire.send(segment(kIss, 0, 0x02)));
    std::uint32_t linuxIss = 0;
    ASSERT_TRUE(waitFor([&] {
        for (const Frame& f : endpoint.frames)
            if (f.size() >= kData && OKU_getBe16(&f[12]) == 0x0800 && f[kTcp + 13] == 0x12)
                return linuxIss = OKU_getBe32(&f[kTcp + 4]), true;
        return false;
    }));
    ASSERT_TRUE(wire.send(segment(kIss + 1, 0, 0x10, linuxIss + 1)));
    for (std::size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(wire.send(segment(static_cast<std::uint32_t>(kIss + 1 + i * kMss), i < 2 ? kMss : 700, 0x10, linuxIss + 1)));

    int connection = -1;
    Bytes got;
    ASSERT_TRUE(waitFor([&] {
        if (connection < 0)
            connection = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
        std::uint8_t chunk[4096];
        for (ssize_t n; connection >= 0 && (n = read(connection, chunk, sizeof chunk)) > 0;)
            got.insert(got.end(), chunk, chunk + n);
        return got.size() >= 2 * kMss + 700;
    }));
    ASSERT_EQ(got.size(), 2 * kMss + 700);
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], static_cast<std::uint8_t>(kIss + 1 + i)) << i;
    EXPECT_EQ(tcpDataTakenIn(linux.fd), (std::vector<std::size_t>{kData + 2 * kMss + 700}));
    EXPECT_EQ(wire.stats().txFrames, 5u);
    close(connection);
    close(listener);
}

// A segment held for the ones that may follow leaves after the hold's bound while the CPU is
// busy (never waiting, so never looking at host I/O); one held when the interface goes is
// counted as refused by the host, not as sent.
TEST_F(TapWireTest, AHeldSegmentLeavesAfterItsBoundOrIsCountedWhenTheInterfaceGoes)
{
    Wire wire(0, sched);
    TestEndpoint endpoint(sched);
    ASSERT_NO_FATAL_FAILURE(plugTap(wire, endpoint));
    LinuxSide linux(kTap);

    sched.setPacing(Pacing::Fast);   // virtual time moves only as the test charges it
    ASSERT_TRUE(wire.send(segment(1000)));
    sched.advance(TapDevice::kHoldNanos - 1);
    EXPECT_TRUE(tcpDataTakenIn(linux.fd, 50).empty());
    sched.advance(1);
    EXPECT_EQ(tcpDataTakenIn(linux.fd, 2000), (std::vector<std::size_t>{kData + kMss}));
    sched.setPacing(Pacing::Real);

    ASSERT_TRUE(wire.send(segment(1000 + kMss)));
    ASSERT_EQ(system("ip link del dev vnwire0"), 0);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(waitFor([&] { return !wire.connected(); }));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(wire.stats().txFrames, 1u);
    EXPECT_EQ(wire.stats().txHostErrors, 1u);
}

// The image's halt (the report, then the process ends at once) lets a held segment go first.
TEST_F(TapWireTest, ASegmentHeldWhenTheSocHaltsReachesLinux)
{
    Wire wire(0, sched);
    TestEndpoint endpoint(sched);
    ASSERT_NO_FATAL_FAILURE(plugTap(wire, endpoint));
    LinuxSide linux(kTap);
    EXPECT_EXIT(
        {
            wire.send(segment(1000));
            vsoc_halt(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(tcpDataTakenIn(linux.fd), (std::vector<std::size_t>{kData + kMss}));
}

// A device kept by an earlier user with another frame header size and Linux's offloads on is
// set to the port's own: frames cross unchanged and a datagram from Linux comes with its
// checksum finished.
TEST_F(TapWireTest, ATapKeptWithAnotherHeaderSizeAndOffloadsOnCarriesFramesUnchanged)
{
    {
        const int fd = ::open("/dev/net/tun", O_RDWR);
        ifreq r{};
        r.ifr_flags = IFF_TAP | IFF_NO_PI | IFF_VNET_HDR;
        std::strncpy(r.ifr_name, kTap, IFNAMSIZ - 1);
        int twelve = 12;
        ASSERT_EQ(ioctl(fd, TUNSETIFF, &r), 0);
        ASSERT_EQ(ioctl(fd, TUNSETVNETHDRSZ, &twelve), 0);
        ASSERT_EQ(ioctl(fd, TUNSETOFFLOAD, TUN_F_CSUM | TUN_F_TSO4), 0);
        ASSERT_EQ(ioctl(fd, TUNSETPERSIST, 1), 0);
        close(fd);
    }
    Wire wire(0, sched);
    TestEndpoint endpoint(sched);
    ASSERT_NO_FATAL_FAILURE(attachTap(wire, endpoint));
    ASSERT_EQ(system("ip link set vnwire0 up && ip addr add 192.0.2.1/24 dev vnwire0 && "
                     "ip neigh add 192.0.2.2 lladdr 12:13:14:15:16:17 dev vnwire0"), 0);
    ASSERT_TRUE(waitFor([&] { return wire.connected(); }));
    LinuxSide linux(kTap);

    ASSERT_TRUE(wire.send(testFrame(5, 100)));
    Frame got;
    ASSERT_TRUE(linux.receive(got, 2000));
    EXPECT_EQ(got, testFrame(5, 100));
    ASSERT_TRUE(linux.send(testFrame(6, 100)));
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = inet_addr("192.0.2.2");
    const char data[333] = {1, 2, 3};
    ASSERT_EQ(sendto(udp, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), ssize_t(sizeof data));
    close(udp);
    Frame datagram;
    ASSERT_TRUE(waitFor([&] {
        for (const Frame& f : endpoint.frames)
            if (f.size() > kTcp && OKU_getBe16(&f[12]) == 0x0800 && f[kIp + 9] == 17)
                return datagram = f, true;
        return false;
    }));
    EXPECT_EQ(tagsOf(ofTestType(endpoint.frames)), (std::vector<std::uint8_t>{6}));
    EXPECT_EQ(ofTestType(endpoint.frames).front(), testFrame(6, 100));
    const std::size_t udpBytes = OKU_getBe16(&datagram[kIp + 2]) - 20u;
    const std::uint32_t pseudo = internetSum(std::span(datagram).subspan(kIp + 12, 8), 17u + static_cast<std::uint32_t>(udpBytes));
    EXPECT_EQ(internetFold(internetSum(std::span(datagram).subspan(kTcp, udpBytes), pseudo)), 0xFFFF);
}

// A frame numbered in its first payload bytes.
Frame numbered(std::size_t i)
{
    Frame f = testFrame(static_cast<std::uint8_t>(i), 200);
    OKU_putBe16(&f[OKU_ETH_HEADER_LEN + 1], static_cast<std::uint16_t>(i));
    return f;
}

// The SoC halts with more writes queued than the TAP's writer has slots: every write has been
// made, in order, before the halt's report.
TEST_F(TapWireTest, WritesQueuedPastEverySlotAreAllMadeInOrderByTheHalt)
{
    Wire wire(0, sched);
    TestEndpoint endpoint(sched);
    ASSERT_NO_FATAL_FAILURE(plugTap(wire, endpoint));
    LinuxSide linux(kTap);
    const int room = 16 << 20;
    ASSERT_EQ(setsockopt(linux.fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room), 0);
    constexpr std::size_t kWrites = 3 * TapWriter::kSlots;
    for (std::size_t i = 0; i < kWrites; ++i)
        ASSERT_TRUE(wire.send(numbered(i)));
    sched.flushHost(true);   // what the SoC's halt does before its report
    std::vector<Frame> got;
    for (Frame f; linux.receive(f, 0);)
        got.push_back(f);
    ASSERT_EQ(got.size(), kWrites);
    for (std::size_t i = 0; i < kWrites; ++i)
        ASSERT_EQ(got[i], numbered(i)) << i;
    EXPECT_EQ(wire.stats().txFrames, kWrites);
    EXPECT_EQ(wire.stats().txHostErrors, 0u);
}

// The interface goes (deleted or set down) while the port sends: the writes the host refuses
// are counted as it refuses them, each frame once, as sent or as refused.
TEST_F(TapWireTest, EachFrameIsCountedOnceSentOrRefusedWhenTheInterfaceGoesUnderAStream)
{
    for (const char* end : {"ip link del dev vnwire0", "ip link set dev vnwire0 down"}) {
        SCOPED_TRACE(end);
        Wire wire(0, sched);
        TestEndpoint endpoint(sched);
        ASSERT_NO_FATAL_FAILURE(plugTap(wire, endpoint));
        // The CPU never waits here, so the cable stays in until the interface's going is read.
        testing::internal::CaptureStderr();
        std::thread host([end] { (void)!system(end); });
        std::size_t sent = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (wire.stats().txHostErrors == 0 && std::chrono::steady_clock::now() < until) {
            for (int i = 0; i < 64; ++i, ++sent)
                EXPECT_TRUE(wire.send(numbered(sent)));   // no ASSERT while the host thread runs
            sched.flushHost(false);   // what the CPU's wait does
        }
        host.join();
        ASSERT_TRUE(waitFor([&] { return !wire.connected(); }));
        sched.flushHost(true);
        testing::internal::GetCapturedStderr();
        EXPECT_NE(wire.stats().txHostErrors, 0u);
        EXPECT_EQ(wire.stats().txFrames + wire.stats().txHostErrors, sent);
        wire.close();
        (void)!system("ip link del dev vnwire0 2>/dev/null");
    }
}

TEST_F(TapWireTest, AnInterfaceThatIsNoTapIsRefused)
{
    Wire wire(0, sched);
    std::string error;
    EXPECT_EQ(TapDevice::open("lo", wire, sched, error), nullptr);
    EXPECT_NE(error.find("port 0: TAP 'lo': cannot attach or create it"), std::string::npos) << error;
}

}  // namespace
}  // namespace vsoc::test
