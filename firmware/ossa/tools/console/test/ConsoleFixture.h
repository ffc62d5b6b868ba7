// A logged-in console through the telnet server on a running stack, for the commands' tests:
// a raw telnet client on the loop-back path types a line and reads what came back up to the
// next prompt, with the server's CR LF line ends.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ossa/nettools/telnet/test/TelnetFixture.h"
#include "ossa/tools/console/console.h"

namespace ossa_testing {

// The console's text as it reaches a telnet client.
inline std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

class ConsoleSessionTest : public TelnetClientTest {
protected:
    static constexpr char kPassword[] = "Sesame-7";

    void SetUp() override
    {
        TelnetClientTest::SetUp();
        ASSERT_EQ(ConsoleSetPassword(kPassword), 0);
        open_service(ConsoleOpen);
        con = connect_to(kPort);
        ASSERT_NE(con, INVALID_SOCKET);
        read_until(con, "Password: ");
        ASSERT_TRUE(send_text(con, std::string(kPassword) + "\r"));
        ASSERT_TRUE(read_until(con, "list of commands.\r\n\r\n>").ends_with(">"));
    }
    void TearDown() override
    {
        for (SOCKET s : clients) fdClose(s);
        clients.clear();
        TaskSleep(kSettleMs);   // the console task ends with its connection
        TelnetClientTest::TearDown();
    }
    // The console's answer to one command line: what came after the echo of the line, up to
    // the next prompt, in the console's own line ends. The answer is read until it ends in
    // `last` and the prompt.
    std::string command(const std::string& typed, const std::string& last = "\n")
    {
        EXPECT_TRUE(send_text(con, typed + "\r"));
        std::string got = read_until(con, crlf(last) + ">");
        const std::string echo = typed + "\r\n";
        if (!got.starts_with(echo)) return "<no echo>" + got;
        got = got.substr(echo.size(), got.size() - echo.size() - 1);
        std::string out;
        for (size_t i = 0; i < got.size(); ++i)
            if (!(got[i] == '\r' && i + 1 < got.size() && got[i + 1] == '\n')) out += got[i];
        return out;
    }
    // Each command's answer against its expected text, in order.
    struct Case {
        std::string typed, answer;
    };
    void run_cases(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            EXPECT_EQ(command(c.typed), c.answer);
        }
    }

    SOCKET con = INVALID_SOCKET;
};

// Every run of digits as one '#', for counters whose values the test does not fix.
inline std::string digits_as_hash(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            if (out.empty() || out.back() != '#') out += '#';
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace ossa_testing
