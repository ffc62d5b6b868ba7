// The ping commands' reply checks against crafted replies: a telnet client on the loop-back path
// logs in, the runner task hands each reply to CheckPing or CheckPing6 as the commands would,
// and the client reads what the console printed for it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ossa/nettools/telnet/test/TelnetFixture.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/tools/console/conping.h"
#include "ossa/tools/console/console.h"

using namespace ossa_testing;

namespace {

constexpr char kPassword[] = "Ping-Pong-1";
constexpr char kMark[] = "<end>\n";

std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

Bytes request_message(uint16_t seq)
{
    Bytes m(CON_PING_BYTES);
    BuildPing(m.data(), seq);
    return m;
}
// The request's message as an echo reply (type 0).
Bytes reply_message(uint16_t seq)
{
    Bytes m = request_message(seq);
    m[0] = 0;
    return m;
}

// A reply datagram as the IPv4 raw socket returns it: header (with options), then the message.
Bytes datagram(const Bytes& message, const Bytes& options = {})
{
    Ipv4Spec s;
    s.options = options;
    return ipv4(s, message);
}

Bytes record_route(uint8_t len, uint8_t ptr, int addresses)
{
    Bytes o = {7, len, ptr};
    for (int i = 0; i < addresses; ++i) o.insert(o.end(), {10, 0, 0, static_cast<uint8_t>(i + 1)});
    while (o.size() % 4) o.push_back(0);
    return o;
}

class ConPingTest : public TelnetClientTest {
protected:
    void SetUp() override
    {
        TelnetClientTest::SetUp();
        ASSERT_EQ(ConsoleSetPassword(kPassword), 0);
        con_ping_stats = {};
        open_service(ConsoleOpen);
        client = connect_to(kPort);
        ASSERT_NE(client, INVALID_SOCKET);
        read_until(client, "Password: ");
        ASSERT_TRUE(send_text(client, std::string(kPassword) + "\r"));
        read_until(client, crlf("list of commands.\n\n>"));
    }
    void TearDown() override
    {
        close(client);
        TaskSleep(kSettleMs);   // the console task ends with its connection
        TelnetClientTest::TearDown();
    }
    // What the console printed for one IPv4 datagram of cc bytes (the whole one by default).
    std::string check(const Bytes& d, uint16_t seq, int result, int cc = -1)
    {
        Bytes buf(CON_PING_BUFFER4, 0);
        std::copy(d.begin(), d.end(), buf.begin());
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = kPeerIp;
        EXPECT_EQ(CheckPing(buf.data(), seq, cc < 0 ? static_cast<int>(d.size()) : cc, &from), result);
        return printed();
    }
    std::string printed()
    {
        ConPrintf("%s", kMark);
        const std::string got = read_until(client, crlf(kMark));
        return got.substr(0, got.size() - crlf(kMark).size());
    }

    SOCKET client = INVALID_SOCKET;
};

TEST_F(ConPingTest, RepliesArePrintedWithTheirChecksAndOptions)
{
    Bytes odd = reply_message(2);
    odd[50] ^= 0xFF;
    const std::string reply1 = "Reply from 192.168.1.20, 92 bytes, Seq=1, TTL = 64\n";
    const struct {
        const char* what;
        Bytes d;
        uint16_t seq;
        int result;
        std::string text;
    } cases[] = {
        {"a plain reply", datagram(reply_message(1)), 1, 1, reply1},
        {"a late reply", datagram(reply_message(1)), 2, 0, "Non-matching echo reply from 192.168.1.20\n"},
        {"an echo request", datagram(request_message(1)), 1, 0, ""},
        {"data that differ at offset 50", datagram(odd), 2, 1,
         "Reply from 192.168.1.20, 92 bytes, Seq=2, TTL = 64\nData verification error in reply (50 0x9d 0x62)\n"},
        {"a full record route", datagram(reply_message(1), record_route(40, 40, 9)), 1, 1,
         reply1 + "RR: 10.0.0.1 10.0.0.2 10.0.0.3 10.0.0.4 10.0.0.5 10.0.0.6 10.0.0.7 10.0.0.8 10.0.0.9 \n"},
        {"a record route still empty", datagram(reply_message(1), record_route(40, 4, 9)), 1, 1, reply1},
        {"NOP, then an unknown option", datagram(reply_message(1), {1, 0x44, 0, 0}), 1, 1,
         reply1 + "NOP\nunknown option 44\n"},
        {"an option of length 0", datagram(reply_message(1), {7, 0, 4, 0}), 1, 1, reply1},
        {"an option of length 1", datagram(reply_message(1), {1, 7, 1, 0}), 1, 1, reply1 + "NOP\n"},
        {"a route running past the header", datagram(reply_message(1), record_route(44, 12, 2)), 1, 1,
         reply1 + "RR: 10.0.0.1 10.0.0.2 \n"},
        {"a source route", datagram(reply_message(1), {0x89, 11, 12, 10, 0, 0, 7, 10, 0, 0, 8, 0}), 1, 1,
         reply1 + "SSRR/LSRR: 10.0.0.7 10.0.0.8 \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(check(c.d, c.seq, c.result), crlf(c.text));
    }
    EXPECT_EQ(con_ping_stats.BadOptions, 2u);
}

TEST_F(ConPingTest, ARepliesBytesAreReadOnlyWithinWhatWasReceived)
{
    const Bytes whole = datagram(reply_message(1));
    // Cut after 60 bytes, the rest of the buffer still holding the pattern.
    EXPECT_EQ(check(whole, 1, 1, 60),
              crlf("Reply from 192.168.1.20, 32 bytes, Seq=1, TTL = 64\nData length error in reply (60 of 100)\n"));
    for (int cc : {27, 19, 0}) {
        SCOPED_TRACE(cc);
        EXPECT_EQ(check(whole, 1, 0, cc), "");
    }
    // A header length beyond what came.
    Bytes longHeader = whole;
    longHeader[0] = 0x4F;
    EXPECT_EQ(check(longHeader, 1, 0, 40), "");
    EXPECT_EQ(con_ping_stats.RcvShort, 4u);
}

TEST_F(ConPingTest, Ipv6RepliesArePrintedWhateverTheirSequence)
{
    IP6N peer{};
    ASSERT_EQ(IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>("2001:db8::20"), &peer), 0);
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    from.sin6_addr.s6_addr = peer;
    Bytes m(CON_PING_BYTES);
    CreatePing6Payload(m.data(), 3);
    EXPECT_EQ(m[0], 128);
    EXPECT_EQ(m[7], 3);
    const Bytes request = m;
    m[0] = 129;
    CheckPing6(m.data(), CON_PING_BYTES, &from);
    EXPECT_EQ(printed(), crlf("Reply from 2001:db8::20, 100 bytes, Seq=3 \n"));
    CheckPing6(m.data(), 60, &from);
    EXPECT_EQ(printed(), crlf("Reply from 2001:db8::20, 60 bytes, Seq=3 \nData length error in reply (60 of 100)\n"));
    CheckPing6(request.data(), CON_PING_BYTES, &from);
    CheckPing6(m.data(), 7, &from);
    EXPECT_EQ(printed(), "");
    EXPECT_EQ(con_ping_stats.RcvShort, 1u);
}

}  // namespace
