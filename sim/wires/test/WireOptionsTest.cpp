// The wire options of the command line: what each good form sets, and that each bad one is
// refused naming the option and the culprit.
#include <gtest/gtest.h>

#include <initializer_list>

#include "sim/core/Soc.h"

namespace vsoc::test {
namespace {

// Puts a program name before the arguments, as main would receive them; the casts are there
// because parseOptions takes char* and not const char*.
bool parse(std::initializer_list<const char*> args, Options& options, std::string& error)
{
    std::vector<char*> argv{const_cast<char*>("vornet")};
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    return parseOptions(static_cast<int>(argv.size()), argv.data(), false, options, error);
}

// Covers both spellings, '--wire VALUE' and '--wire=VALUE'. In '--wire=3=tap:vn-3.a_b' the first
// '=' ends the option's name and the second ends the port, which leaves 'tap:vn-3.a_b'.
TEST(WireOptions, BackEndsPerPort)
{
    Options o;
    std::string error;
    ASSERT_TRUE(parse({"--wire", "0=user", "--wire=3=tap:vn-3.a_b", "--wire", "7=udp:4000:127.0.0.1:4001",
                       "--wire", "5=udp:1:[::1]:65535", "--wire", "6=none", "--wire", "2=soak"},
                      o, error))
        << error;
    const auto& p = o.wires.ports;
    EXPECT_EQ(p[0].kind, WireKind::User);
    // Port 1 is not named on the command line and reads the same as port 6, which is named with
    // 'none'.
    EXPECT_EQ(p[1].kind, WireKind::None);
    EXPECT_EQ(p[3].kind, WireKind::Tap);
    EXPECT_EQ(p[3].tapName, "vn-3.a_b");
    EXPECT_EQ(p[7].kind, WireKind::Udp);
    EXPECT_EQ(p[7].localPort, 4000);
    EXPECT_EQ(p[7].peerHost, "127.0.0.1");
    EXPECT_EQ(p[7].peerPort, 4001);
    // The brackets keep the colons of an IPv6 address apart from those between the fields, and are
    // not stored. This port's numbers, 1 and 65535, are the ends of the accepted range.
    EXPECT_EQ(p[5].peerHost, "::1");
    EXPECT_EQ(p[5].localPort, 1);
    EXPECT_EQ(p[5].peerPort, 65535);
    EXPECT_EQ(p[6].kind, WireKind::None);
    EXPECT_EQ(p[2].kind, WireKind::Soak);
}

// Port 2 is on the user-mode network because '--hostfwd' is refused without such a port.
TEST(WireOptions, CapturesImpairmentsAndHostForwards)
{
    Options o;
    std::string error;
    ASSERT_TRUE(parse({"--wire", "2=user", "--pcap", "2=/tmp/p2.pcap", "--impair",
                       "2=loss:2.5,reorder:10,delay:30,seed:42", "--impair=4=delay:0",
                       "--hostfwd", "tcp:18080:80", "--hostfwd=udp:17:7"},
                      o, error))
        << error;
    EXPECT_EQ(o.wires.pcap[2], "/tmp/p2.pcap");
    EXPECT_TRUE(o.wires.pcap[0].empty());
    const ImpairmentSpec& i = o.wires.impair[2];
    EXPECT_EQ(i.lossPercent, 2.5);
    EXPECT_EQ(i.reorderPercent, 10);
    EXPECT_EQ(i.delayMs, 30u);
    EXPECT_EQ(i.seed, 42u);
    // A delay of 0 is accepted but impairs nothing, so any() stays false.
    EXPECT_FALSE(o.wires.impair[4].any());
    // Forwards given on the command line replace the three defaults and are not added to them,
    // hence 2 and not 5. Being an ASSERT, this also guards the indexing below.
    ASSERT_EQ(o.wires.forwards().size(), 2u);
    EXPECT_FALSE(o.wires.forwards()[0].udp);
    EXPECT_EQ(o.wires.forwards()[0].hostPort, 18080);
    EXPECT_EQ(o.wires.forwards()[0].guestPort, 80);
    EXPECT_TRUE(o.wires.forwards()[1].udp);
}

// Without '--hostfwd', a port on the user-mode network brings three TCP forwards, in a fixed order
// that the indices below rely on.
TEST(WireOptions, HostForwardsDefaultToTheFirmwaresServices)
{
    Options o;
    std::string error;
    ASSERT_TRUE(parse({"--wire", "0=user"}, o, error)) << error;
    ASSERT_EQ(o.wires.forwards().size(), 3u);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_FALSE(o.wires.forwards()[k].udp);
    EXPECT_EQ(o.wires.forwards()[0].hostPort, 8080);
    EXPECT_EQ(o.wires.forwards()[0].guestPort, 80);
    EXPECT_EQ(o.wires.forwards()[1].hostPort, 2323);
    EXPECT_EQ(o.wires.forwards()[1].guestPort, 23);
    EXPECT_EQ(o.wires.forwards()[2].hostPort, 5555);
    EXPECT_EQ(o.wires.forwards()[2].guestPort, 5555);
}

TEST(WireOptions, BadValuesAreRefusedNamingTheCulprit)
{
    struct Case {
        // The list only refers to its array, which lives as long as the table below; a copy of a
        // Case must not outlive that table.
        std::initializer_list<const char*> args;
        const char* error;
    };
    // The error need only be a part of the message. '0=none' followed by '0=user' is a repeat
    // although an unnamed port is None too, so the port's kind alone cannot tell whether it was
    // named. 'loss:1,' ends in an empty item, hence the '' in its message, and 'udp:1::2' has an
    // empty host. Two forwards clash on protocol and host port even when their firmware ports
    // differ.
    const Case cases[] = {
        {{"--wire", "8=user"}, "option '--wire': '8' is not a MAC port (0 to 7)"},
        {{"--wire", "-1=user"}, "'-1' is not a MAC port"},
        {{"--wire", "x=user"}, "'x' is not a MAC port"},
        {{"--wire", "user"}, "option '--wire' takes PORT=VALUE, not 'user'"},
        {{"--wire", "0=slip"}, "port 0: unknown back-end 'slip'"},
        {{"--wire", "0="}, "port 0: unknown back-end ''"},
        {{"--wire", "0=tap:"}, "port 0: '' is not an interface name"},
        {{"--wire", "0=tap:much-too-long-name"}, "'much-too-long-name' is not an interface name"},
        {{"--wire", "0=tap:a/b"}, "'a/b' is not an interface name"},
        {{"--wire", "0=udp:1:2"}, "port 0: 'udp:1:2' is not udp:LOCALPORT:HOST:PORT"},
        {{"--wire", "0=udp:0:h:1"}, "is not udp:LOCALPORT:HOST:PORT"},
        {{"--wire", "0=udp:1:h:65536"}, "is not udp:LOCALPORT:HOST:PORT"},
        {{"--wire", "0=udp:1::2"}, "is not udp:LOCALPORT:HOST:PORT"},
        {{"--wire", "0=user", "--wire", "0=none"}, "port 0: named twice"},
        {{"--wire", "0=none", "--wire", "0=user"}, "port 0: named twice"},
        {{"--wire", "0=user", "--wire", "1=user"}, "only one port can be on the user-mode network"},
        {{"--pcap", "2="}, "option '--pcap': port 2: no file name"},
        {{"--pcap", "9=f"}, "option '--pcap': '9' is not a MAC port"},
        {{"--pcap", "1=a", "--pcap", "1=b"}, "option '--pcap': port 1: named twice"},
        {{"--impair", "0=loss:101"}, "port 0: 'loss:101' is not loss:PERCENT"},
        {{"--impair", "0=loss:-1"}, "'loss:-1'"},
        {{"--impair", "0=jitter:3"}, "'jitter:3'"},
        {{"--impair", "0=delay:60001"}, "'delay:60001'"},
        {{"--impair", "0=delay"}, "'delay'"},
        {{"--impair", "0=loss:1,"}, "port 0: '' is not"},
        {{"--impair", "0=seed:x"}, "'seed:x'"},
        {{"--impair", "0=loss:1", "--impair", "0=loss:2"}, "option '--impair': port 0: named twice"},
        {{"--hostfwd", "sctp:1:2"}, "option '--hostfwd' takes tcp:HOSTPORT:FWPORT or udp:"},
        {{"--hostfwd", "tcp:1"}, "not 'tcp:1'"},
        {{"--hostfwd", "tcp:70000:1"}, "not 'tcp:70000:1'"},
        {{"--wire", "0=user", "--hostfwd", "tcp:1:2", "--hostfwd", "tcp:1:3"},
         "host port tcp:1 is forwarded twice"},
        {{"--hostfwd", "tcp:1:2"}, "option '--hostfwd' needs a port on the user-mode network"},
        {{"--wire"}, "option '--wire' needs a value"},
    };
    for (const Case& c : cases) {
        // Fresh for each case: ports named by an earlier case would turn later errors into 'named
        // twice'.
        Options o;
        std::string error;
        EXPECT_FALSE(parse(c.args, o, error)) << c.error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(WireOptions, UsageNamesEveryWireOption)
{
    std::string text = usage("vornet");
    // The value forms are looked for as well as the options, anywhere in the text, so a short word
    // such as 'user' may also match inside a longer one.
    for (const char* option : {"--wire", "--hostfwd", "--pcap", "--impair", "tap:IFNAME",
                               "udp:LOCALPORT:HOST:PORT", "user", "none"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace vsoc::test
