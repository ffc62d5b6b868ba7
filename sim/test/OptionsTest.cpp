// The SoC's command line: what each good form sets, and that each bad one is refused with a
// message naming it.
#include <gtest/gtest.h>

#include <initializer_list>

#include "sim/core/Soc.h"

namespace vsoc::test {
namespace {

// What one parse gave back. ok has no initializer, so a Parsed means nothing until parse() has
// stored the result in it.
struct Parsed {
    bool ok;
    Options options;
    std::string error;
};

// Puts a program name in slot 0, as main gets it, so an empty list still passes an argc of 1.
Parsed parse(std::initializer_list<const char*> args, bool acceptRest = false)
{
    // The casts only fit the char** parameter. The strings are literals, so writing through argv
    // would be undefined behaviour.
    std::vector<char*> argv{const_cast<char*>("vornet")};
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    Parsed p;
    p.ok = parseOptions(static_cast<int>(argv.size()), argv.data(), acceptRest, p.options, p.error);
    return p;
}

TEST(Options, GoodCommandLines)
{
    // args views an array the compiler builds from the braces and keeps as long as the cases
    // array; a Case copied out of this scope would dangle.
    struct Case {
        std::initializer_list<const char*> args;
        Pacing pacing;
        double stopAfter;
        const char* hostChannel;
        bool help;
    };
    // A stopAfter of -1 is what remains when the option is absent. It has to differ from 0, which
    // is a value a user can give. The rows use both spellings, "--name value" and "--name=value".
    const Case cases[] = {
        {{}, Pacing::Real, -1, "", false},
        {{"--time", "fast"}, Pacing::Fast, -1, "", false},
        {{"--time=real"}, Pacing::Real, -1, "", false},
        {{"--stop-after", "2.5"}, Pacing::Real, 2.5, "", false},
        {{"--stop-after=10", "--time", "fast"}, Pacing::Fast, 10, "", false},
        {{"--stop-after", "0"}, Pacing::Real, 0, "", false},
        {{"--host-channel", "/tmp/channel"}, Pacing::Real, -1, "/tmp/channel", false},
        {{"--help"}, Pacing::Real, -1, "", true},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.options.pacing, c.pacing);
        // Exact comparison holds because -1, 0, 2.5 and 10 have exact binary forms.
        EXPECT_EQ(p.options.stopAfterSeconds, c.stopAfter);
        EXPECT_EQ(p.options.hostChannelPath, c.hostChannel);
        EXPECT_EQ(p.options.help, c.help);
    }
}

TEST(Options, SettingsFillTheBoardsStoreByName)
{
    // The space in the first password shows that an argument is taken whole, not split again.
    Parsed p = parse({"--web-password", "pa ss", "--console-password=c0n", "--web-user", "admin"});
    ASSERT_TRUE(p.ok) << p.error;
    const std::map<std::string, std::string> want = {
        {"web-password", "pa ss"}, {"console-password", "c0n"}, {"web-user", "admin"}};
    // Comparing whole maps also fails on an extra entry, not just on a missing or wrong one.
    EXPECT_EQ(p.options.settings, want);
    EXPECT_TRUE(parse({}).options.settings.empty());
}

TEST(Options, BadCommandLinesAreRefusedNamingTheCulprit)
{
    struct Case {
        std::initializer_list<const char*> args;
        const char* error;
    };
    // A missing value and an empty one get different messages. "1e3" and "inf" are numbers to
    // strtod, yet must be refused here. The long password has 32 characters, one over the limit.
    const Case cases[] = {
        {{"--time", "slow"}, "option '--time' takes 'fast' or 'real', not 'slow'"},
        {{"--time"}, "option '--time' needs a value"},
        {{"--stop-after", "-1"}, "not '-1'"},
        {{"--stop-after", "1e3"}, "not '1e3'"},
        {{"--stop-after", "inf"}, "not 'inf'"},
        {{"--stop-after", "1.2.3"}, "not '1.2.3'"},
        {{"--stop-after", "99999999999"}, "not '99999999999'"},
        {{"--stop-after="}, "not ''"},
        {{"--host-channel="}, "option '--host-channel' takes a file name"},
        {{"--console"}, "option '--console' needs a value"},
        {{"--console="}, "option '--console' takes a file name or 'pty'"},
        {{"--web-password="}, "option '--web-password' takes 1 to 31 characters"},
        {{"--console-password", "12345678901234567890123456789012"}, "option '--console-password' takes 1 to 31"},
        {{"--web-user"}, "option '--web-user' needs a value"},
        {{"--x"}, "unknown option '--x'"},
        {{"stray"}, "unexpected argument 'stray'"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_FALSE(p.ok) << c.error;
        // A row holds only a fragment of the message, so text around it may change freely.
        EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
    }
}

TEST(Options, TheConsoleGoesToTheTerminalAFileOrAPseudoTerminal)
{
    const struct {
        std::initializer_list<const char*> args;
        const char* console;
    } cases[] = {
        {{}, ""},
        {{"--console", "pty"}, "pty"},
        {{"--console=/tmp/console.txt"}, "/tmp/console.txt"},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_TRUE(p.ok) << p.error;
        // The value is stored as given; "pty" is not translated during parsing.
        EXPECT_EQ(p.options.console, c.console);
    }
}

TEST(Options, TestBinariesKeepWhatTheSocDoesNotKnow)
{
    // With acceptRest set, the unknown option and the stray word, both errors otherwise, land in
    // rest in their original order, while "--time fast" between them is still consumed.
    Parsed p = parse({"--gtest_filter=Bus.*", "--time", "fast", "extra"}, true);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.pacing, Pacing::Fast);
    EXPECT_EQ(p.options.rest, (std::vector<std::string>{"--gtest_filter=Bus.*", "extra"}));
}

TEST(Options, UsageNamesEveryOption)
{
    // Searching for substrings leaves the wording and order of the help text free.
    std::string text = usage("vornet");
    for (const char* option : {"--time", "--stop-after", "--host-channel", "--console", "--help"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace vsoc::test
