// The telnet server on a running stack: a raw client on the loop-back path speaks to it while
// the test holds the terminal's pipe end, so both sides are read byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "ossa/nettools/telnet/test/TelnetFixture.h"
#include "ossa/os/osif.h"

using namespace ossa_testing;

namespace {

SOCKET gTerm = INVALID_SOCKET;   // the test's end of the terminal pipe
int gCalls;

SOCKET pipe_terminal(sockaddr*)
{
    ++gCalls;
    SOCKET ours = INVALID_SOCKET, theirs = INVALID_SOCKET;
    if (OSSA_pipe(&theirs, &ours) != 0) return INVALID_SOCKET;
    gTerm = ours;
    return theirs;
}

SOCKET refusing_terminal(sockaddr*)
{
    ++gCalls;
    return INVALID_SOCKET;
}

const std::string IAC = "\xff", WILL = "\xfb", WONT = "\xfc", DO = "\xfd", DONT = "\xfe", SB = "\xfa", SE = "\xf0";
const std::string BINARY = std::string(1, '\0'), ECHO_ = "\x01", SGA = "\x03", TM = "\x06", NAWS = "\x1f";
const std::string CR = "\r", LF = "\n", NUL = std::string(1, '\0');

struct OptionCase {
    const char* name;
    std::string in, term, net;
};
const OptionCase kOptionCases[] = {
    {"DO ECHO and DO SGA are already on", IAC + DO + ECHO_ + IAC + DO + SGA, "", ""},
    {"DONT ECHO once", IAC + DONT + ECHO_ + IAC + DONT + ECHO_, "", IAC + WONT + ECHO_},
    {"DO BINARY", IAC + DO + BINARY, "", IAC + WILL + BINARY},
    {"WILL BINARY once, then CR NUL reaches the terminal whole", IAC + WILL + BINARY + IAC + WILL + BINARY + CR + NUL,
     CR + NUL, IAC + DO + BINARY},
    {"WILL SGA once", IAC + WILL + SGA + IAC + WILL + SGA, "", IAC + DO + SGA},
    {"WILL ECHO each time", IAC + WILL + ECHO_ + IAC + WILL + ECHO_, "", IAC + DONT + ECHO_ + IAC + DONT + ECHO_},
    {"WILL NAWS", IAC + WILL + NAWS, "", IAC + DONT + NAWS},
    {"WILL TIMING-MARK", IAC + WILL + TM, "", ""},
    {"DO NAWS gets no answer", IAC + DO + NAWS, "", ""},
    {"DO TIMING-MARK each time", IAC + DO + TM + IAC + DO + TM, "", IAC + WILL + TM + IAC + WILL + TM},
    {"WONT of an option not on", IAC + WONT + BINARY, "", ""},
    {"WILL then WONT BINARY", IAC + WILL + BINARY + IAC + WONT + BINARY, "", IAC + DO + BINARY + IAC + DONT + BINARY},
    {"AYT", IAC + "\xf6", "", "YES"},
    {"IAC IAC", "a" + IAC + IAC + "b", "a\xff" "b", ""},
    {"IAC NOP and a lone SE", IAC + "\xf1" + IAC + SE, "", ""},
    {"CR NUL", "x" + CR + NUL + "y", "x\ry", ""},
    {"CR LF", CR + LF, CR + LF, ""},
    {"CR then a command", CR + IAC + "\xf6", CR, "YES"},
    {"a sub-negotiation is skipped", "a" + IAC + SB + NAWS + NUL + "P" + NUL + "\x18" + IAC + SE + "b", "ab", ""},
    {"IAC IAC inside a sub-negotiation", IAC + SB + NAWS + IAC + IAC + IAC + SE, "\xff", ""},
};

class TelnetTest : public TelnetClientTest {
protected:
    void SetUp() override
    {
        TelnetClientTest::SetUp();
        gTerm = INVALID_SOCKET;
        gCalls = 0;
    }
    void TearDown() override
    {
        if (gTerm != INVALID_SOCKET) fdClose(gTerm);
        TelnetClientTest::TearDown();
    }
    // A connection whose option offers have been read.
    SOCKET session()
    {
        SOCKET c = connect_to(kPort);
        EXPECT_NE(c, INVALID_SOCKET);
        char offers[6];
        EXPECT_EQ(OSSA_recv(c, offers, sizeof offers, MSG_WAITALL), 6);
        EXPECT_EQ(std::string(offers, 6), kOffers);
        return c;
    }
    // Sends bytes and a marker: what reached the terminal before the marker, and what the
    // client got back before the terminal's own marker.
    std::pair<std::string, std::string> exchange(SOCKET c, const std::string& bytes)
    {
        EXPECT_TRUE(send_text(c, bytes + "Z"));
        std::string term = read_until(gTerm, "Z");
        term.pop_back();
        EXPECT_TRUE(send_text(gTerm, "M"));
        std::string net = read_until(c, "M");
        net.pop_back();
        return {term, net};
    }
    // What is left in the test's terminal end, read until the reads fail; the failure must say
    // that the session has closed its end.
    static std::string read_terminal_to_its_end(int flags)
    {
        std::string got;
        char buf[600];
        int n;
        while ((n = OSSA_recv(gTerm, buf, sizeof buf, flags)) > 0) got.append(buf, static_cast<size_t>(n));
        EXPECT_EQ(n, -1);
        EXPECT_EQ(fdError(), OSSA_ENOTCONN) << "the session still holds its terminal";
        return got;
    }
    // Each case of kOptionCases on a connection of its own: its bytes in one send, or one
    // send per byte with a pause, so each byte is read alone.
    void run_option_cases(bool byteByByte)
    {
        for (const auto& t : kOptionCases) {
            SCOPED_TRACE(t.name);
            SOCKET c = session();
            if (byteByByte) {
                for (char b : t.in) {
                    EXPECT_TRUE(send_text(c, std::string(1, b)));
                    TaskSleep(1);
                }
            }
            const auto [term, net] = exchange(c, byteByByte ? "" : t.in);
            EXPECT_EQ(term, t.term);
            EXPECT_EQ(net, t.net);
            close(c);
            TaskSleep(kSettleMs);   // the session ends and closes its terminal end
            fdClose(gTerm);
            gTerm = INVALID_SOCKET;
        }
    }
};

TEST_F(TelnetTest, TheOffersComeFirstThenTheTerminalsTextWithNetworkLineEnds)
{
    open_service(pipe_terminal);
    SOCKET c = connect_to(kPort);
    ASSERT_NE(c, INVALID_SOCKET);
    TaskSleep(10);
    ASSERT_NE(gTerm, INVALID_SOCKET);
    ASSERT_TRUE(send_text(gTerm, "login:\n"));
    EXPECT_EQ(read_until(c, "login:\r\n"), kOffers + "login:\r\n");
}

TEST_F(TelnetTest, OptionsCommandsAndLineEndsGetTheirAnswers)
{
    open_service(pipe_terminal);
    run_option_cases(false);
}

TEST_F(TelnetTest, OptionsCommandsAndLineEndsGetTheirAnswersWithEveryByteReadAlone)
{
    open_service(pipe_terminal);
    run_option_cases(true);
}

TEST_F(TelnetTest, TerminalBytesGoOutConvertedUnlessBinaryIsOn)
{
    open_service(pipe_terminal);
    SOCKET c = session();
    const std::string text = "a\nb\rc\xff";
    ASSERT_TRUE(send_text(gTerm, text + "M"));
    EXPECT_EQ(read_until(c, "M"), "a\r\nb\r" + NUL + "c\xff\xff" "M");
    EXPECT_EQ(exchange(c, IAC + DO + BINARY).second, IAC + WILL + BINARY);
    ASSERT_TRUE(send_text(gTerm, text + "M"));
    EXPECT_EQ(read_until(c, "M"), "a\nb\rc\xff\xff" "M");
}

TEST_F(TelnetTest, MoreThanABufferEachWayArrivesWholeAndInOrder)
{
    open_service(pipe_terminal);
    SOCKET c = session();
    std::string in;
    for (int i = 0; i < 3000; ++i) in += static_cast<char>('a' + i % 26);
    in += IAC + IAC;   // one byte for the terminal
    const auto [term, net] = exchange(c, in);
    EXPECT_EQ(term, in.substr(0, 3000) + "\xff");
    EXPECT_EQ(net, "");
    // Every LF takes two bytes on the network: the converter waits for room.
    ASSERT_TRUE(send_text(gTerm, std::string(3000, '\n') + "M"));
    std::string want;
    for (int i = 0; i < 3000; ++i) want += "\r\n";
    EXPECT_EQ(read_until(c, "M"), want + "M");
}

// A paste larger than the terminal's path holds, then the client shuts its sending side while
// the terminal is still full: the session ends only once the terminal has taken every byte.
TEST_F(TelnetTest, WhatTheClientSentBeforeItsEndOfStreamAllReachesTheTerminal)
{
    open_service(pipe_terminal);
    SOCKET c = session();
    std::string in;
    for (int i = 0; i < 6000; ++i) in += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(send_text(c, in));
    ASSERT_EQ(OSSA_shutdown(c, SHUT_WR), 0);
    TaskSleep(kSettleMs);   // the terminal reads only now
    const std::string term = read_terminal_to_its_end(0);
    EXPECT_EQ(term.size(), in.size());
    EXPECT_TRUE(term == in) << "the bytes reached the terminal changed or out of order";
}

// After the client's end of stream a terminal that takes nothing more still loses the session
// after the idle limit, and what it did take stays in its pipe.
TEST_F(TelnetTest, ATerminalThatStopsTakingAfterTheClientsEndLosesTheSessionAfterTheIdleLimit)
{
    open_service(pipe_terminal);
    SOCKET c = session();
    ASSERT_TRUE(send_text(c, std::string(6000, 'p')));
    ASSERT_EQ(OSSA_shutdown(c, SHUT_WR), 0);
    TaskSleep((TELNET_SEND_TIMEOUT_SECONDS + 10) * 1000u);
    const std::string term = read_terminal_to_its_end(MSG_DONTWAIT);
    EXPECT_EQ(term, std::string(term.size(), 'p'));
    EXPECT_FALSE(term.empty());
}

TEST_F(TelnetTest, HostileInputIsParsedAcrossReadsAndTheServerGoesOn)
{
    open_service(pipe_terminal);
    SOCKET c = session();
    // A command split over two reads.
    ASSERT_TRUE(send_text(c, IAC));
    TaskSleep(10);
    EXPECT_EQ(exchange(c, "\xf6").second, "YES");
    // A sub-negotiation that never ends swallows everything after it.
    EXPECT_TRUE(send_text(c, IAC + SB + std::string(10240, 'q')));
    TaskSleep(10);
    EXPECT_TRUE(send_text(c, IAC + SE + "Z"));
    EXPECT_EQ(read_until(gTerm, "Z"), "Z");
    // A flood of NUL bytes reaches the terminal as it came.
    const auto [term, net] = exchange(c, std::string(8192, '\0'));
    EXPECT_EQ(term, std::string(8192, '\0'));
    EXPECT_EQ(net, "");
}

TEST_F(TelnetTest, ARefusingTerminalClosesTheConnectionWithNothingSent)
{
    open_service(refusing_terminal);
    SOCKET c = connect_to(kPort);
    ASSERT_NE(c, INVALID_SOCKET);
    EXPECT_EQ(read_all(c), "");
    EXPECT_EQ(gCalls, 1);
}

TEST_F(TelnetTest, TheTerminalClosingEndsTheConnection)
{
    open_service(pipe_terminal);
    SOCKET c = session();
    ASSERT_TRUE(send_text(gTerm, "bye\n"));
    fdClose(gTerm);
    gTerm = INVALID_SOCKET;
    EXPECT_EQ(read_all(c), "bye\r\n");
}

// A client that never reads what the terminal prints fills the path to it; the session's send
// then gives up after the idle limit and the session ends, closing its terminal. (The terminal
// prints until its pipe stays full, a sign that the session is stuck in its send.)
TEST_F(TelnetTest, AClientThatNeverReadsLosesTheSessionAfterTheIdleLimit)
{
    constexpr int kFullTries = 5;
    constexpr uint32_t kTryMs = 10;
    open_service(pipe_terminal);
    SOCKET c = session();
    const std::string text(TELNET_BUFFER_BYTES, 'x');
    for (int full = 0; full < kFullTries;) {
        if (OSSA_send(gTerm, const_cast<char*>(text.data()), static_cast<int>(text.size()), MSG_DONTWAIT) > 0) {
            full = 0;
        } else {
            ++full;
            TaskSleep(kTryMs);
        }
    }
    TaskSleep((TELNET_SEND_TIMEOUT_SECONDS + 10) * 1000u);
    char b;
    EXPECT_EQ(OSSA_recv(gTerm, &b, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(fdError(), OSSA_ENOTCONN) << "the session still holds its terminal";
    close(c);
}

TEST_F(TelnetTest, OpenRefusesBadArgumentsAndWritesItsDefaultsBack)
{
    NTARGS args{};
    args.CallMode = 2;
    NTPARAM_TELNET p = {0, 0, nullptr};
    EXPECT_EQ(TelnetOpen(nullptr, &p), nullptr);
    EXPECT_EQ(TelnetOpen(&args, nullptr), nullptr);
    EXPECT_EQ(TelnetOpen(&args, &p), nullptr);   // no callback
    p.Callback = pipe_terminal;
    args.CallMode = 3;
    EXPECT_EQ(TelnetOpen(&args, &p), nullptr);
    args.CallMode = 1;
    args.IfIdx = 99;   // no such interface
    EXPECT_EQ(TelnetOpen(&args, &p), nullptr);
    args.CallMode = 2;
    void* h = TelnetOpen(&args, &p);
    ASSERT_NE(h, nullptr);
    records.push_back(h);
    EXPECT_EQ(p.MaxCon, 4);
    EXPECT_EQ(p.Port, 23);
    TaskSleep(1);
    SOCKET c = connect_to(23);
    ASSERT_NE(c, INVALID_SOCKET);
    char offers[6];
    EXPECT_EQ(OSSA_recv(c, offers, sizeof offers, MSG_WAITALL), 6);
}

}  // namespace
