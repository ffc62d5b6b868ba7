// The TFTP client on a running stack against a scripted server on the stack's own addresses
// (the loop-back path, TftpServerFixture.h); the client runs in the runner task.
#include <gtest/gtest.h>

#include <string>

#include "ossa/nettools/tftp/test/TftpServerFixture.h"

namespace ossa_testing {
namespace {

using namespace tftp_server;

constexpr uint32_t kBufferBytes = 3000;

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
        EXPECT_TRUE(server.stop()) << "the scripted server did not end";
        if (ipv6) {
            llEnter();
            EXPECT_EQ(IPv6InterfaceDeInit(static_cast<int>(testDev.index)), 0);
            llExit();
        }
        fdCloseSession(TaskSelf());
        IpStackTest::TearDown();
    }
    void start(Script script, int family = AF_INET) { ASSERT_TRUE(server.start(std::move(script), family)); }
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

    TftpServer server;
    Server& srv = server.srv;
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
