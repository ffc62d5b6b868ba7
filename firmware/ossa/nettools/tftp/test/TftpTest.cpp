// The TFTP client on a running stack against a scripted server on the stack's own addresses
// (the loop-back path): a task with a socket on port 69 and one on a transfer port of its own,
// recording every packet it gets and answering by a script; the client runs in the runner task.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "oku/src/OkuByteOrder.h"
#include "ossa/nettools/tftp/tftp.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/test/IpFixture.h"
#include "ossa/test/SockFixture.h"

namespace ossa_testing {
namespace {

constexpr uint16_t kTransferPort = 3333;
constexpr int kServerPriority = 3;
constexpr uint32_t kBufferBytes = 3000;
constexpr uint16_t RRQ = 1, DATA = 3, ACK = 4, ERR = 5;

struct Datagram {
    uint16_t fromPort;   // 69 or kTransferPort
    Bytes pkt;
};
struct Received {
    uint16_t atPort;
    Bytes pkt;
};
using Script = std::function<std::vector<Datagram>(const Received&)>;

Bytes packet(uint16_t op, uint16_t word, const Bytes& rest = {})
{
    Bytes p = {static_cast<uint8_t>(op >> 8), static_cast<uint8_t>(op), static_cast<uint8_t>(word >> 8),
               static_cast<uint8_t>(word)};
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}
uint16_t opcode(const Bytes& p) { return p.size() >= 2 ? OKU_getBe16(p.data()) : 0; }
uint16_t block(const Bytes& p) { return p.size() >= 4 ? OKU_getBe16(p.data() + 2) : 0; }

Bytes file_of(size_t n)
{
    Bytes f(n);
    for (size_t i = 0; i < n; ++i) f[i] = static_cast<uint8_t>(i * 7 + 3);
    return f;
}

// A server of one file from the transfer port: block 1 for a request, block n + 1 for ACK n, the
// block again for a repeated ACK. Blocks count on through 0 after 65535.
struct FileServer {
    Bytes file;
    size_t blocks() const { return file.size() / TFTP_DATA_BYTES + 1; }
    Datagram data(size_t i) const   // the i-th block, from 1
    {
        const size_t at = (i - 1) * TFTP_DATA_BYTES;
        const size_t n = std::min<size_t>(TFTP_DATA_BYTES, file.size() - at);
        return {kTransferPort, packet(DATA, static_cast<uint16_t>(i),
                                      Bytes(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + n)))};
    }
    size_t acked = 0;   // blocks acknowledged, wrap included
    std::vector<Datagram> operator()(const Received& r)
    {
        if (opcode(r.pkt) == RRQ) return {data(1)};
        if (opcode(r.pkt) != ACK) return {};
        if (acked > 0 && acked < blocks() && block(r.pkt) == static_cast<uint16_t>(acked)) return {data(acked + 1)};
        if (block(r.pkt) != static_cast<uint16_t>(acked + 1)) return {};
        ++acked;
        return acked < blocks() ? std::vector<Datagram>{data(acked + 1)} : std::vector<Datagram>{};
    }
};

struct Server {
    Script script;
    std::vector<Received> got;
    SOCKET s69 = INVALID_SOCKET, sx = INVALID_SOCKET;
    int family = AF_INET;
    void* ended = nullptr;
};

const IP6N kOurs6 = [] {
    IP6N a{};
    IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>("2001:db8::10"), &a);
    return a;
}();

int address_of(int family, uint16_t port, sockaddr_in6& out)
{
    std::memset(&out, 0, sizeof out);
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&out);
        a->sin_family = AF_INET;
        a->sin_port = HNC16(port);
        a->sin_addr.s_addr = kOurIp;
        return SOCKADDR_IN_LEN;
    }
    out.sin6_family = AF_INET6;
    out.sin6_port = HNC16(port);
    out.sin6_addr.s6_addr = kOurs6;
    return SOCKADDR_IN6_LEN;
}

SOCKET udp_on(int family, uint16_t port)
{
    SOCKET s = OSSA_socket(family, SOCK_DGRAM, 0);
    sockaddr_in6 a;
    const int len = address_of(family, port, a);
    if (s != INVALID_SOCKET && OSSA_bind(s, reinterpret_cast<sockaddr*>(&a), len) == 0) return s;
    if (s != INVALID_SOCKET) fdClose(s);
    return INVALID_SOCKET;
}

// Serves until the test closes its sockets.
void serve(uintptr_t arg, uintptr_t)
{
    auto& srv = *reinterpret_cast<Server*>(arg);
    uint8_t buf[TFTP_PACKET_BYTES + 64];
    for (;;) {
        OSSA_fd_set rd = {2, {srv.s69, srv.sx}};
        if (fdSelect(0, &rd, nullptr, nullptr, nullptr) < 0) break;
        for (SOCKET s : {srv.s69, srv.sx}) {
            if (!fdsetTestEntry(&rd, s)) continue;
            sockaddr_in6 from{};
            int len = sizeof from;
            const int n = OSSA_recvfrom(s, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) continue;
            const Received r{s == srv.s69 ? TFTP_PORT : kTransferPort, Bytes(buf, buf + n)};
            srv.got.push_back(r);
            for (Datagram& d : srv.script(r))
                OSSA_sendto(d.fromPort == TFTP_PORT ? srv.s69 : srv.sx, d.pkt.data(), static_cast<int>(d.pkt.size()), 0,
                            reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    SemPost(srv.ended);
}

class TftpTest : public IpStackTest {
protected:
    void SetUp() override
    {
        IpStackTest::SetUp();
        ASSERT_EQ(fdOpenSession(TaskSelf()), 1);
        OSSA_tftps = {};
        std::memset(buffer, 0xEE, sizeof buffer);
    }
    void TearDown() override
    {
        if (srv.ended) {
            fdClose(srv.s69);
            fdClose(srv.sx);
            EXPECT_EQ(SemPend(srv.ended, 1000), 1) << "the scripted server did not end";
            SemDelete(srv.ended);
        }
        if (ipv6) {
            llEnter();
            EXPECT_EQ(IPv6InterfaceDeInit(static_cast<int>(testDev.index)), 0);
            llExit();
        }
        fdCloseSession(TaskSelf());
        IpStackTest::TearDown();
    }
    void start(Script script, int family = AF_INET)
    {
        srv.script = std::move(script);
        srv.family = family;
        srv.s69 = udp_on(family, TFTP_PORT);
        srv.sx = udp_on(family, kTransferPort);
        ASSERT_NE(srv.s69, INVALID_SOCKET);
        ASSERT_NE(srv.sx, INVALID_SOCKET);
        srv.ended = SemCreate(0);
        ASSERT_NE(TaskCreate(serve, "tftpserver", kServerPriority, 8192, reinterpret_cast<uintptr_t>(&srv), 0, 0), nullptr);
    }
    void enable_ipv6()
    {
        llEnter();
        ASSERT_EQ(IPv6InterfaceInit(static_cast<int>(testDev.index), nullptr), 0);
        llExit();
        ASSERT_EQ(IPv6AddAddress(static_cast<int>(testDev.index), kOurs6, 64, INFINITE_LT, INFINITE_LT, 1), 0);
        ipv6 = true;
    }
    int recv_file(const char* name, uint32_t room = kBufferBytes)
    {
        size = room;
        code = 0xBEEF;
        return NtTftpRecv(kOurIp, name, room ? buffer : nullptr, &size, &code);
    }
    std::vector<uint16_t> acks() const
    {
        std::vector<uint16_t> out;
        for (const Received& r : srv.got)
            if (opcode(r.pkt) == ACK) out.push_back(block(r.pkt));
        return out;
    }
    size_t requests() const
    {
        size_t n = 0;
        for (const Received& r : srv.got) n += opcode(r.pkt) == RRQ;
        return n;
    }

    Server srv;
    bool ipv6 = false;
    char buffer[kBufferBytes + 16];
    uint32_t size = 0;
    uint16_t code = 0;
};

TEST_F(TftpTest, FilesOfEverySizeArriveWhole)
{
    FileServer current;
    start([&](const Received& r) { return current(r); });
    const struct {
        size_t bytes;
        uint32_t room;
        int result;
    } cases[] = {
        {0, kBufferBytes, TFTP_RECEIVED},    {512, kBufferBytes, TFTP_RECEIVED}, {512, 512, TFTP_RECEIVED},
        {1300, kBufferBytes, TFTP_RECEIVED}, {5000, kBufferBytes, TFTP_TRUNCATED}, {1300, 0, TFTP_TRUNCATED},
        {0, 0, TFTP_RECEIVED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes into " + std::to_string(c.room));
        current = FileServer{file_of(c.bytes)};
        srv.got.clear();
        EXPECT_EQ(recv_file("f", c.room), c.result);
        EXPECT_EQ(size, c.bytes);
        EXPECT_EQ(code, 0xBEEF) << "no error code is written on success";
        const size_t kept = std::min<size_t>(c.bytes, c.room);
        EXPECT_EQ(Bytes(buffer, buffer + kept), Bytes(current.file.begin(), current.file.begin() + static_cast<long>(kept)));
        ASSERT_FALSE(srv.got.empty());
        EXPECT_EQ(srv.got[0].atPort, TFTP_PORT);
        EXPECT_EQ(srv.got[0].pkt, packet(RRQ, 0x6600, {'o', 'c', 't', 'e', 't', 0})) << "opcode, \"f\", 0, \"octet\", 0";
        std::vector<uint16_t> want;
        for (size_t b = 1; b <= current.blocks(); ++b) want.push_back(static_cast<uint16_t>(b));
        EXPECT_EQ(acks(), want) << "an exact 512 bytes takes an empty last block";
        for (const Received& r : srv.got) EXPECT_TRUE(opcode(r.pkt) == RRQ || r.atPort == kTransferPort);
    }
}

TEST_F(TftpTest, TheServersErrorComesBackWithItsMessage)
{
    const Bytes notFound = {'F', 'i', 'l', 'e', ' ', 'n', 'o', 't', ' ', 'f', 'o', 'u', 'n', 'd', 0};
    start([&](const Received&) { return std::vector<Datagram>{{kTransferPort, packet(ERR, 1, notFound)}}; });
    EXPECT_EQ(recv_file("missing"), TFTP_SERVER_ERROR);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(size, notFound.size());
    EXPECT_EQ(Bytes(buffer, buffer + notFound.size()), notFound);
    EXPECT_EQ(recv_file("missing", 4), TFTP_SERVER_ERROR);
    EXPECT_EQ(size, 0u) << "a message that does not fit is not copied";
}

TEST_F(TftpTest, AfterTheFirstBlockOnlyTheTransferPortIsHeard)
{
    FileServer files{file_of(1300)};
    start([&](const Received& r) {
        std::vector<Datagram> out = files(r);
        // After block 1 is acknowledged, port 69 sends a block 2 of its own first.
        if (opcode(r.pkt) == ACK && block(r.pkt) == 1) out.insert(out.begin(), {TFTP_PORT, packet(DATA, 2, Bytes(512, 0))});
        return out;
    });
    EXPECT_EQ(recv_file("f"), TFTP_RECEIVED);
    EXPECT_EQ(Bytes(buffer, buffer + 1300), files.file);
    EXPECT_EQ(OSSA_tftps.RcvForeign, 1u);
    EXPECT_EQ(acks(), (std::vector<uint16_t>{1, 2, 3}));
}

TEST_F(TftpTest, ADuplicateBlockIsAcknowledgedAgain)
{
    FileServer files{file_of(3000)};
    bool repeated = false;
    start([&](const Received& r) {
        std::vector<Datagram> out = files(r);
        if (opcode(r.pkt) == ACK && block(r.pkt) == 5 && !repeated) {
            repeated = true;
            out.insert(out.begin(), files.data(5));
        }
        return out;
    });
    EXPECT_EQ(recv_file("f", 4000), TFTP_RECEIVED);
    EXPECT_EQ(Bytes(buffer, buffer + 3000), files.file);
    EXPECT_EQ(acks(), (std::vector<uint16_t>{1, 2, 3, 4, 5, 5, 6}));
}

TEST_F(TftpTest, WhatIsNeitherDataNorErrorEndsTheTransfer)
{
    uint16_t op = 0;
    start([&](const Received&) { return std::vector<Datagram>{{kTransferPort, packet(op, 1)}}; });
    for (uint16_t o : {ACK, uint16_t{2}}) {
        SCOPED_TRACE(o);
        op = o;
        srv.got.clear();
        EXPECT_EQ(recv_file("f"), TFTP_GAVE_UP);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(requests(), 1u);
    }
}

TEST_F(TftpTest, ASilentServerIsAskedFourTimes)
{
    start([](const Received&) { return std::vector<Datagram>{}; });
    const uint32_t t0 = now_ticks();
    EXPECT_EQ(recv_file("f"), TFTP_GAVE_UP);
    EXPECT_EQ(requests(), 4u);
    EXPECT_GE(now_ticks() - t0, 44000u);
}

TEST_F(TftpTest, PacketsShorterThanTheirHeaderAreDropped)
{
    FileServer files{file_of(700)};
    start([&](const Received& r) {
        std::vector<Datagram> out = files(r);
        // A two-byte ERROR and a three-byte DATA ahead of the first block.
        if (opcode(r.pkt) == RRQ) out.insert(out.begin(), {{kTransferPort, {0, ERR}}, {kTransferPort, {0, DATA, 0}}});
        return out;
    });
    EXPECT_EQ(recv_file("f"), TFTP_RECEIVED);
    EXPECT_EQ(size, 700u);
    EXPECT_EQ(Bytes(buffer, buffer + 700), files.file);
    EXPECT_EQ(OSSA_tftps.RcvShort, 2u);
}

TEST_F(TftpTest, ANameTooLongForTheRequestIsRefused)
{
    FileServer files{file_of(10)};
    start([&](const Received& r) { return files(r); });
    const std::string longest(TFTP_MAX_NAME, 'n');
    EXPECT_EQ(recv_file(longest.c_str()), TFTP_RECEIVED);
    ASSERT_EQ(srv.got.size(), 2u);
    EXPECT_EQ(srv.got[0].pkt.size(), TFTP_PACKET_BYTES);
    srv.got.clear();
    const std::string over = longest + "n";
    size = 77;
    EXPECT_EQ(NtTftpRecv(kOurIp, over.c_str(), buffer, &size, &code), TFTP_BAD_ARGUMENT);
    EXPECT_EQ(size, 77u);
    EXPECT_TRUE(srv.got.empty());
}

TEST_F(TftpTest, BadArgumentsChangeNothing)
{
    uint32_t n = 10;
    EXPECT_EQ(NtTftpRecv(kOurIp, nullptr, buffer, &n, nullptr), TFTP_BAD_ARGUMENT);
    EXPECT_EQ(NtTftpRecv(kOurIp, "f", buffer, nullptr, nullptr), TFTP_BAD_ARGUMENT);
    EXPECT_EQ(NtTftpRecv(kOurIp, "f", nullptr, &n, nullptr), TFTP_BAD_ARGUMENT);
    EXPECT_EQ(n, 10u);
}

// 65,537 blocks: after 65535 comes block 0; a duplicate of it is acknowledged again rather than
// taken for a transfer that never started.
TEST_F(TftpTest, BlockNumbersWrapThroughZero)
{
    FileServer files{Bytes(65536 * TFTP_DATA_BYTES + 100, 'w')};
    bool repeated = false;
    start([&](const Received& r) {
        std::vector<Datagram> out = files(r);
        if (files.acked == 65536 && !repeated) {
            repeated = true;
            out.insert(out.begin(), files.data(65536));
        }
        return out;
    });
    EXPECT_EQ(recv_file("big", 0), TFTP_TRUNCATED);
    EXPECT_EQ(size, files.file.size());
    EXPECT_EQ(requests(), 1u);
    const std::vector<uint16_t> all = acks();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(std::vector<uint16_t>(all.end() - 3, all.end()), (std::vector<uint16_t>{0, 0, 1}));
}

// A server that sends more than a packet in one datagram: the client reads a packet's worth (a
// full block, so not the last) and never past its packet buffer.
TEST_F(TftpTest, ADatagramIsReadNoFurtherThanAPacket)
{
    const Bytes longBlock(TFTP_DATA_BYTES + 80, 'L');
    start([&](const Received& r) {
        if (opcode(r.pkt) == RRQ) return std::vector<Datagram>{{kTransferPort, packet(DATA, 1, longBlock)}};
        if (opcode(r.pkt) == ACK && block(r.pkt) == 1) return std::vector<Datagram>{{kTransferPort, packet(DATA, 2, {'e'})}};
        return std::vector<Datagram>{};
    });
    EXPECT_EQ(recv_file("f"), TFTP_RECEIVED);
    EXPECT_EQ(size, TFTP_DATA_BYTES + 1);
    EXPECT_EQ(acks(), (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(buffer[TFTP_DATA_BYTES - 1], 'L');
    EXPECT_EQ(buffer[TFTP_DATA_BYTES], 'e');
}

TEST_F(TftpTest, TheSameOverIpv6)
{
    enable_ipv6();
    FileServer current;
    start([&](const Received& r) { return current(r); }, AF_INET6);
    for (size_t bytes : {size_t{0}, size_t{512}, size_t{1300}, size_t{5000}}) {
        SCOPED_TRACE(bytes);
        current = FileServer{file_of(bytes)};
        size = kBufferBytes;
        EXPECT_EQ(Nt6TftpRecv(kOurs6, 0, "f", buffer, &size, nullptr), bytes > kBufferBytes ? TFTP_TRUNCATED : TFTP_RECEIVED);
        EXPECT_EQ(size, bytes);
        const size_t kept = std::min<size_t>(bytes, kBufferBytes);
        EXPECT_EQ(Bytes(buffer, buffer + kept), Bytes(current.file.begin(), current.file.begin() + static_cast<long>(kept)));
    }
}

}  // namespace
}  // namespace ossa_testing
