// The console through the telnet server on a running stack: a raw telnet client on the
// loop-back path logs in, types lines and reads the console's texts with the server's CR LF
// line ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ossa/nettools/telnet/test/TelnetFixture.h"
#include "ossa/os/osif.h"
#include "ossa/test/SockFixture.h"
#include "ossa/tools/console/console.h"

using namespace ossa_testing;

namespace {

constexpr char kPassword[] = "Sesame-7";

// The console's text as it reaches a telnet client.
std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

const std::string kWelcome =
    crlf("\n\nWelcome to the console program.\nEnter '?' or 'help' for a list of commands.\n\n>");
const std::string kInvalid = crlf("Invalid command - Enter '?' or 'help' for a list of commands.\n");
const std::string kHelp = crlf(
    "\nOSSA Telnet Console\n\n[Help Command]\n\nThe basic commands are:\n"
    "  acct     - Manage PPP user accounts\n  bye      - Logoff the console\n  echo     - Perform echo test\n"
    "  help     - Displays this message\n  mem      - Display memory status\n"
    "  nslookup - Lookup hostname or IP address\n  pswd     - Change console password\n"
    "  ping     - Test echo request\n  quit     - Logoff the console\n"
    "  reboot   - Reboot system (terminates session)\n  route    - Maintain route table\n"
    "  shutdown - Shutdown stack (terminates session)\n  socket   - Print socket table\n"
    "  stat     - Print internal stack statistics\n  tftp     - Test TFTP file transfer\n"
    "  lli      - Test Static LLI (ARP) Configuration\n  vlan     - Add/Delete VLAN devices\n"
    "  ipaddr   - Configuration of IPAddress\n  ipv6     - IPv6 Configuration.\n"
    "  ping6    - Test echo request over IPv6\n  v6nslookup - Lookup hostname or IPv6 address\n"
    "\nSome commands have additional help information. For example\n"
    "entering 'route' gives more information on the route command.\n\n");
const std::string kUsage = crlf("Usage: pswd newpassword\n\n");
const std::string kGoodbye = crlf("\nGoodbye\n");
std::string line_of_change() { return crlf("Console password changed; it is asked at the next login\n\n"); }
const std::string kInvalidLogin = crlf("\nInvalid login\n");

class ConsoleTest : public TelnetClientTest {
protected:
    void SetUp() override
    {
        TelnetClientTest::SetUp();
        ASSERT_EQ(ConsoleSetPassword(kPassword), 0);
        con_stats = {};
        open_service(ConsoleOpen);
    }
    void TearDown() override
    {
        for (SOCKET s : clients) fdClose(s);
        clients.clear();
        TaskSleep(kSettleMs);   // the console task ends with its connection
        TelnetClientTest::TearDown();
    }
    // A connection at its password prompt, its banner checked.
    SOCKET at_password()
    {
        SOCKET c = connect_to(kPort);
        EXPECT_NE(c, INVALID_SOCKET);
        sockaddr_in me{};
        int len = sizeof me;
        OSSA_getsockname(c, reinterpret_cast<sockaddr*>(&me), &len);
        const std::string banner = kOffers + crlf("\nOSSA Telnet Console\nWelcome connection : 192.168.1.10:") +
                                   std::to_string(HNC16(me.sin_port)) + crlf("\n\nPassword: ");
        EXPECT_EQ(read_until(c, "Password: "), banner);
        return c;
    }
    SOCKET logged_in(const std::string& password = kPassword)
    {
        SOCKET c = at_password();
        EXPECT_TRUE(send_text(c, password + "\r"));
        EXPECT_EQ(read_until(c, kWelcome), std::string(password.size(), '*') + kWelcome);
        return c;
    }
    // One typed line: what came back up to the next prompt.
    static std::string line(SOCKET c, const std::string& typed)
    {
        EXPECT_TRUE(send_text(c, typed));
        return read_until(c, ">");
    }
};

TEST_F(ConsoleTest, LinesAreEditedSplitAndDispatched)
{
    SOCKET c = logged_in();
    const std::string far(79, 'x');
    const struct {
        const char* name;
        std::string typed, reply;
    } cases[] = {
        {"help in mixed case", "HeLp\r", "HeLp\r\n" + kHelp + ">"},
        {"a lone question mark", "?\r", "?\r\n" + kHelp + ">"},
        {"a question mark and more", "?what\r", "?what\r\n" + kHelp + ">"},
        {"an invalid word", "frobnicate\r", "frobnicate\r\n" + kInvalid + ">"},
        {"an empty line", "\r", "\r\n>"},
        {"only spaces: an empty command word", "  \r", "  \r\n" + kInvalid + ">"},
        {"a word after the command", "help me please\r", "help me please\r\n" + kHelp + ">"},
        {"backspace erases", "helq\bp\r", "helq\b \bp\r\n" + kHelp + ">"},
        {"backspace on nothing", "\b\r", "\r\n>"},
        {"an arrow key leaves its letter", "help\x1b[A\r", "helpA\r\n" + kInvalid + ">"},
        {"ESC O x leaves nothing", "help\x1bOA\r", "help\r\n" + kHelp + ">"},
        {"CR NUL ends the line once", std::string("help\r\0", 6), "help\r\n" + kHelp + ">"},
        {"LF alone is skipped", "he\nlp\r", "help\r\n" + kHelp + ">"},
        {"pswd without a word", "pswd\r", "pswd\r\n" + kUsage + ">"},
        {"pswd with an empty word", "pswd \r", "pswd \r\n" + kUsage + ">"},
        {"pswd with 32 characters", "pswd " + std::string(32, 'p') + "\r",
         "pswd " + std::string(32, '*') + "\r\n" + kUsage + ">"},
        {"pswd with a second word", "pswd a b\r", "pswd ***\r\n" + line_of_change() + ">"},
        {"a long line is cut at 79 characters", far + "help\r", far + "\r\n" + kInvalid + ">"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(line(c, t.typed), t.reply);
    }
    // The rest of the cut line is the next line.
    EXPECT_EQ(read_until(c, ">"), "help\r\n" + kHelp + ">");
    EXPECT_NE(line(c, "mem\r").find("mmAlloc:"), std::string::npos);
    EXPECT_TRUE(send_text(c, "bye\r"));
    EXPECT_EQ(read_all(c), "bye\r\n" + kGoodbye);
}

TEST_F(ConsoleTest, ASecondConnectionIsToldTheConsoleIsBusyAndTheFirstGoesOn)
{
    SOCKET first = logged_in();
    SOCKET second = connect_to(kPort);
    ASSERT_NE(second, INVALID_SOCKET);
    EXPECT_EQ(read_all(second), kOffers + crlf("\nConsole is busy\n\n"));
    EXPECT_EQ(line(first, "help\r"), "help\r\n" + kHelp + ">");
    EXPECT_TRUE(send_text(first, "quit\r"));
    EXPECT_EQ(read_all(first), "quit\r\n" + kGoodbye);
    TaskSleep(kSettleMs);
    close(logged_in());   // the slot is free again
}

TEST_F(ConsoleTest, ThreeWrongPasswordsEndTheSession)
{
    SOCKET c = at_password();
    for (const char* guess : {"sesame-7", "Sesame-", "Sesame-77"}) ASSERT_TRUE(send_text(c, std::string(guess) + "\r"));
    const std::string got = read_all(c);
    EXPECT_EQ(got, std::string(8, '*') + kInvalidLogin + crlf("\nPassword: ") + std::string(7, '*') + kInvalidLogin +
                       crlf("\nPassword: ") + std::string(9, '*') + kInvalidLogin + kGoodbye);
    EXPECT_EQ(con_stats.LoginFailures, 3u);
    TaskSleep(kSettleMs);
    close(logged_in());
}

// Each failed login in a row waits one step longer for its answer, up to the bound, in one
// session and across sessions; a login is not held back and clears the count.
TEST_F(ConsoleTest, FailedLoginsInARowWaitLongerEachTime)
{
    constexpr int kSessions = 7;   // 21 failures: past the bound
    constexpr uint32_t kSlackMs = 100;
    close(logged_in());
    TaskSleep(kSettleMs);
    uint32_t failures = 0;
    const auto wrong_login = [&](SOCKET c) {
        const uint32_t from = now_ticks();
        EXPECT_TRUE(send_text(c, "guess\r"));
        read_until(c, "Invalid login\r\n");
        ++failures;
        const uint32_t want = std::min(failures * CON_LOGIN_PAUSE_STEP_MS, CON_LOGIN_PAUSE_MAX_MS);
        const uint32_t took = now_ticks() - from;
        EXPECT_GE(took, want) << "failure " << failures;
        EXPECT_LT(took, want + kSlackMs) << "failure " << failures;
    };
    for (int session = 0; session < kSessions; ++session) {
        SOCKET c = at_password();
        for (int i = 0; i < 3; ++i) wrong_login(c);
        read_all(c);
        close(c);
        TaskSleep(kSettleMs);
    }
    SOCKET c = at_password();
    const uint32_t from = now_ticks();
    ASSERT_TRUE(send_text(c, std::string(kPassword) + "\r"));
    read_until(c, kWelcome);
    EXPECT_LT(now_ticks() - from, kSlackMs);
    close(c);
    TaskSleep(kSettleMs);
    failures = 0;
    c = at_password();
    wrong_login(c);
    close(c);
}

TEST_F(ConsoleTest, APasswordLineIsReadToItsCRAndALongerLineIsWrong)
{
    const std::string password(CON_PASSWORD_BYTES - 1, 'p');
    ASSERT_EQ(ConsoleSetPassword(password.c_str()), 0);
    SOCKET c = at_password();
    for (const std::string& guess : {std::string(password.size(), 'q'), password + "x"}) {
        SCOPED_TRACE(guess);
        ASSERT_TRUE(send_text(c, guess + "\r"));
        EXPECT_EQ(read_until(c, "Password: "), std::string(guess.size(), '*') + kInvalidLogin + crlf("\nPassword: "));
    }
    ASSERT_TRUE(send_text(c, password + "\r"));
    EXPECT_EQ(read_until(c, kWelcome), std::string(password.size(), '*') + kWelcome);
    ASSERT_TRUE(send_text(c, "bye\r"));
    EXPECT_EQ(read_all(c), "bye\r\n" + kGoodbye);
    EXPECT_EQ(con_stats.LoginFailures, 2u);
}

TEST_F(ConsoleTest, ANewPasswordIsAskedAtTheNextLoginAndNeverShown)
{
    SOCKET c = logged_in();
    EXPECT_EQ(line(c, "PSWD Open-Sesame\r"), "PSWD " + std::string(11, '*') + "\r\n" + line_of_change() + ">");
    EXPECT_EQ(line(c, "help\r"), "help\r\n" + kHelp + ">");   // the running session goes on
    ASSERT_TRUE(send_text(c, "bye\r"));
    read_all(c);
    close(c);
    TaskSleep(kSettleMs);
    SOCKET d = at_password();
    ASSERT_TRUE(send_text(d, std::string(kPassword) + "\r"));
    EXPECT_EQ(read_until(d, "Password: "), std::string(8, '*') + kInvalidLogin + crlf("\nPassword: "));
    ASSERT_TRUE(send_text(d, "Open-Sesame\r"));
    EXPECT_EQ(read_until(d, kWelcome), std::string(11, '*') + kWelcome);
}

TEST_F(ConsoleTest, HostileInputLeavesTheConsoleServing)
{
    SOCKET c = logged_in();
    // IAC at the end of one read, its command in the next.
    ASSERT_TRUE(send_text(c, "\xff"));
    TaskSleep(10);
    EXPECT_EQ(line(c, "\xf6help\r"), "YEShelp\r\n" + kHelp + ">");
    // A 10 KB line: pieces of 79 characters, each an invalid command.
    std::string answer = line(c, std::string(10240, 'w') + "\r");
    for (int i = 1; i < 10240 / 79; ++i) answer += read_until(c, ">");
    std::string pieces;
    for (int i = 0; i < 10240 / 79; ++i) pieces += std::string(79, 'w') + "\r\n" + kInvalid + ">";
    EXPECT_EQ(answer.size(), pieces.size());
    EXPECT_EQ(answer, pieces);
    EXPECT_EQ(read_until(c, ">"), std::string(10240 % 79, 'w') + "\r\n" + kInvalid + ">");
    // NUL floods: the first goes with the last line's CR (CR NUL); after it each NUL drops
    // itself and the byte after it.
    EXPECT_EQ(line(c, std::string(8193, '\0') + "help\r"), "help\r\n" + kHelp + ">");
    std::string crnul;
    for (int i = 0; i < 500; ++i) crnul += std::string("\r\0", 2);
    std::string prompts = line(c, crnul);
    for (int i = 1; i < 500; ++i) prompts += read_until(c, ">");
    EXPECT_EQ(prompts.size(), 500u * 3);
    EXPECT_EQ(line(c, "help\r"), "help\r\n" + kHelp + ">");
    // A sub-negotiation that never ends holds the console's input; the connection closing
    // frees the console for the next one.
    ASSERT_TRUE(send_text(c, "\xff\xfa" + std::string(10240, 'n')));
    close(c);
    TaskSleep(kSettleMs);
    close(logged_in());
}

TEST_F(ConsoleTest, LongTextGoesOutWholeAndOutputAfterTheEndIsDropped)
{
    SOCKET c = logged_in();
    const std::string name(300, 'n');
    EXPECT_EQ(ConPrintf("Hostname = %s\n", name.c_str()), static_cast<int>(name.size()) + 12);
    EXPECT_EQ(read_until(c, "\r\n"), "Hostname = " + name + "\r\n");
    ASSERT_TRUE(send_text(c, "bye\r"));
    EXPECT_EQ(read_all(c), "bye\r\n" + kGoodbye);
    TaskSleep(kSettleMs);
    const uint32_t dropped = con_stats.OutputDropped;
    EXPECT_EQ(ConPrintf("late %d\n", 1), 7);
    EXPECT_EQ(con_stats.OutputDropped, dropped + 1);
}

TEST_F(ConsoleTest, FiveMinutesWithoutInputEndTheConsoleSilently)
{
    SOCKET c = logged_in();
    TaskSleep((CON_IDLE_SECONDS - 1) * 1000);
    EXPECT_EQ(line(c, "\r"), "\r\n>");   // still there; the line starts the five minutes again
    TaskSleep((CON_IDLE_SECONDS + 1) * 1000);
    EXPECT_EQ(read_all(c), "");
    close(c);
    TaskSleep(kSettleMs);
    close(logged_in());
}

// A connection that never logs in holds the console no longer than the login time-out, however
// slowly it types: then it is closed without a word, and the next connection gets the console.
TEST_F(ConsoleTest, ALoginNotCompletedWithinTheLoginTimeOutEndsTheConnectionAndFreesTheConsole)
{
    SOCKET c = at_password();
    const uint32_t from = now_ticks();
    TaskSleep(CON_LOGIN_SECONDS * 1000 / 2);
    ASSERT_TRUE(send_text(c, "Ses"));   // a keystroke does not start the time again
    TaskSleep(CON_LOGIN_SECONDS * 1000 / 2 - 1000);
    SOCKET second = connect_to(kPort);
    ASSERT_NE(second, INVALID_SOCKET);
    EXPECT_EQ(read_all(second), kOffers + crlf("\nConsole is busy\n\n"));
    close(second);
    EXPECT_EQ(read_all(c), "***");
    const uint32_t took = now_ticks() - from;
    EXPECT_GE(took, CON_LOGIN_SECONDS * 1000u - 100);   // the stack clock counts in 100 ms steps
    EXPECT_LT(took, CON_LOGIN_SECONDS * 1000u + 1000);
    close(c);
    TaskSleep(kSettleMs);
    close(logged_in());
}

// The pause after a wrong password ends at the login time-out too.
TEST_F(ConsoleTest, APauseAfterAWrongPasswordEndsAtTheLoginTimeOut)
{
    SOCKET c = at_password();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(send_text(c, "guess\r"));   // the next pause: 4 s or more
    read_all(c);
    close(c);
    TaskSleep(kSettleMs);
    c = at_password();
    const uint32_t from = now_ticks();
    TaskSleep(CON_LOGIN_SECONDS * 1000 - 500);
    ASSERT_TRUE(send_text(c, "guess\r"));
    EXPECT_EQ(read_all(c), "*****" + kInvalidLogin);
    EXPECT_LT(now_ticks() - from, CON_LOGIN_SECONDS * 1000u + 1000);
    close(c);
}

TEST_F(ConsoleTest, ThePasswordSettingRefusesEmptyAndOverlongWords)
{
    EXPECT_EQ(ConsoleSetPassword(""), -1);
    EXPECT_EQ(ConsoleSetPassword(std::string(32, 'p').c_str()), -1);
    EXPECT_EQ(ConsoleSetPassword(std::string(31, 'p').c_str()), 0);
    close(logged_in(std::string(31, 'p')));
}

}  // namespace
