// The console's "acct", "stat" and "socket" commands on a running stack, typed into a
// logged-in console: each command's answer, the accounts it left in the configuration, and the
// layout of the counter dumps and the socket table.
#include <gtest/gtest.h>

#include <cstring>

#include "ossa/nettools/config/cfg.h"
#include "ossa/os/efs.h"
#include "ossa/os/efspass.h"
#include "ossa/tools/console/test/ConsoleFixture.h"

using namespace ossa_testing;

namespace {

const std::string kAcctHead =
    "\nUsername          Password          Channels (Realms)\n"
    "----------------  ----------------  -----------------\n";
const std::string kAcctError = "\nError in command line. Type 'acct' for help\n";

class ConAcctTest : public ConsoleSessionTest {
protected:
    void TearDown() override
    {
        void* e;
        while (CfgGetEntry(nullptr, CFG_TAG_ACCOUNT, 1, 1, &e) == 1) {
            CfgRemoveEntry(nullptr, e);
        }
        ConsoleSessionTest::TearDown();
    }
    static std::vector<CI_ACCT> accounts()
    {
        std::vector<CI_ACCT> out;
        CI_ACCT a;
        for (uint32_t i = 1; CfgGetImmediate(nullptr, CFG_TAG_ACCOUNT, 1, i, sizeof a, &a) == sizeof a; ++i)
            out.push_back(a);
        return out;
    }
};

TEST_F(ConAcctTest, AccountsAreListedAddedAndDeleted)
{
    run_cases({
        {"acct",
         "\n[Acct Command]\n\nCalled to print, add, or delete PPP/EFS user accounts.\n\n"
         "acct print              - List all accounts\n"
         "acct add user pswd 1234 - Create account with channel permisions\n"
         "acct delete user        - Delete the account of user\n\n"},
        {"acct print", kAcctHead + "\n"},
        {"acct add guest S3cret-pw 12", "Account added\n\n"},
        {"acct add guest other 1", "Account exits - remove old account first\n\n"},
        {"acct ADD Guest pw 4414", "Account added\n\n"},
        {"acct add bad pw 15", "Permissions must use chars '1' to '4'\n\n"},
        {"acct add bad pw 1a", "Permissions must use chars '1' to '4'\n\n"},
        {"acct add " + std::string(32, 'u') + " pw 1", "Name or password too long, 31 character max\n\n"},
        {"acct add user " + std::string(32, 'p') + " 1", "Name or password too long, 31 character max\n\n"},
        {"acct add nopassword  1", "An account needs a password\n\n"},
        {"acct add  pw 1", "An account needs a user name\n\n"},   // two blanks: an empty word
        {"acct print", kAcctHead + "guest             ********          R1 R2 \nGuest             ********          R1 R4 \n\n"},
        {"acct delete nobody", "Account not found\n\n"},
        {"acct delete guest", "Account removed\n\n"},
        {"acct delete guest", "Account not found\n\n"},
        {"acct remove Guest", kAcctError},
        {"acct print extra", kAcctError},
        {"acct print", kAcctHead + "Guest             ********          R1 R4 \n\n"},
    });
    const std::vector<CI_ACCT> left = accounts();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_STREQ(left[0].Username, "Guest");
    EXPECT_EQ(left[0].Flags, CFG_ACCT_REALM1 | CFG_ACCT_REALM1 << 3);
}

TEST_F(ConAcctTest, AnAddedPasswordIsStoredOnlyAsItsHash)
{
    ASSERT_EQ(command("acct add guest S3cret-pw 1"), "Account added\n\n");
    const std::vector<CI_ACCT> a = accounts();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(std::strstr(a[0].Password, "S3cret-pw"), nullptr);
    EXPECT_TRUE(efs_password_matches(a[0].Password, "S3cret-pw"));
    EXPECT_FALSE(efs_password_matches(a[0].Password, "S3cret-pW"));
}

// A dump's lines as the console prints them, each value ten zero-padded digits.
std::string counter_lines(int indent, int width, const std::vector<std::string>& labels, bool pairs)
{
    std::string out;
    for (size_t i = 0; i < labels.size(); ++i) {
        std::string label = labels[i];
        label.resize(static_cast<size_t>(width), ' ');
        out += std::string(static_cast<size_t>(indent), ' ') + label + "= #" + (pairs && i % 2 == 0 ? "  " : "\n");
    }
    return out;
}

TEST_F(ConAcctTest, CountersAreDumpedInTheirLayout)
{
    const std::vector<std::string> ip = {"Total",       "Odropped",      "Badsum",     "Badhlen",      "Badlen",
                                         "Badoptions",  "Badvers",       "Forward",    "Noproto",      "Delivered",
                                         "Cantforward", "CantforwardBA", "Expired",    "Redirectsent", "Localout",
                                         "Localnoroute", "CacheHit",     "CacheMiss",  "Fragments",    "Fragdropped",
                                         "Fragtimeout", "Reassembled",   "Ofragments", "Fragmented",   "Cantfrag",
                                         "Filtered"};
    const std::vector<std::string> tcp = {
        "RcvTotal",       "RcvShort",       "RcvHdrSize",     "RcvBadSum",      "RcvAfterClose", "RcvDupAck",
        "RcvPack",        "RcvByte",        "RcvAckPack",     "RcvAckByte",     "RcvDupPack",    "RcvDupByte",
        "RcvPartDupPack", "RcvPartDupByte", "RcvAfterWinPack", "RcvAfterWinByte", "RcvOOPack",   "RcvOOByte",
        "RcvWinUpd",      "RcvWinProbe",    "RcvAckTooMuch",  "SndNoBufs",      "SndTotal",      "SndProbe",
        "SndPack (data)", "SndByte (data)", "SndRexmitPack",  "SndRexmitByte",  "SndAcks",       "SndCtrl",
        "SndUrg",         "SndWinUp",       "SegsTimed",      "RttUpdated",     "Connects",      "ConnAttempt",
        "Drops",          "ConnDrops",      "Accepts",        "TimeoutDrops",   "KeepDrops",     "DelAck",
        "KeepProbe",      "PersistTimeout", "KeepTimeout",    "RexmtTimeout"};
    const std::vector<std::string> udp = {"RcvTotal",  "RcvShort",   "RcvBadLen", "RcvBadSum",  "RcvFull",
                                          "RcvNoPort", "RcvNoPortB", "SndTotal",  "SndNoPacket"};
    const std::vector<std::string> raw = {"RcvTotal", "RcvFull", "SndTotal", "SndNoPacket"};
    std::string icmp = "\nICMP Statistics:\n    ICMP Rx Errors: #\n    ICMP Tx Errors: #\n";
    for (const char* t : {"ECHO", "ECHOREPLY", "TSTAMP", "TSTAMPREPLY", "IREQ", "IREQREPLY", "MASKREQ", "MASKREPLY",
                          "UNREACH", "SOURCEQUENCH", "REDIRECT", "ROUTERADVERT", "ROUTERSOLICIT", "TIMXCEED", "PARAMPROB"}) {
        std::string name = t;
        name.resize(17, ' ');
        icmp += "    " + name + "In: #     Out: #\n";
    }
    const struct {
        std::string typed, answer;
    } cases[] = {
        {"stat ip", "\nIP Statistics:\n" + counter_lines(3, 14, ip, true)},
        {"stat icmp", icmp},
        {"stat TCP", "\nTCP Statistics:\n" + counter_lines(2, 15, tcp, true)},
        {"stat udp", "\nUDP Statistics:\n" + counter_lines(2, 15, udp, false) + "\nRAW Statistics:\n" +
                         counter_lines(2, 15, raw, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(digits_as_hash(command(c.typed)), c.answer);
    }
    const std::string zeros = command("stat ip");
    EXPECT_NE(zeros.find("   Total         = "), std::string::npos);
    EXPECT_NE(zeros.find("   Odropped      = 0000000000\n"), std::string::npos);
    run_cases({
        {"stat nat", ""},
        {"stat foo", "\nIllegal argument. Type 'stat' for help\n"},
        {"stat ip tcp", "\nIllegal argument. Type 'stat' for help\n"},
        {"stat",
         "\n[Stat Command]\n\nCalled to dump out internal stack statistics.\n\n"
         "stat ip      - Print out IP statistics\nstat icmp    - Print out ICMP statistics\n"
         "stat tcp     - Print out TCP statistics\nstat udp     - Print out UDP and RAW statistics\n"
         "stat nat     - Print out NAT statistics\n\n"},
    });
}

TEST_F(ConAcctTest, SocketTablesListTheSocketsOfOneProtocol)
{
    const std::string head =
        "\nLocal IP         LPort  Foreign IP       FPort  State\n"
        "---------------  -----  ---------------  -----  -----------\n";
    sockaddr_in me{};
    int len = sizeof me;
    OSSA_getsockname(con, reinterpret_cast<sockaddr*>(&me), &len);
    const std::string ours = std::to_string(HNC16(me.sin_port));
    auto pad = [](std::string s, size_t n) { return s.resize(n, ' '), s; };
    // Newest first: the console's connection on both ends, then the telnet listener.
    const std::string tcp = head + "192.168.1.10     2323   192.168.1.10     " + pad(ours, 5) + "  ESTABLISHED\n" +
                            "192.168.1.10     " + pad(ours, 5) + "  192.168.1.10     2323   ESTABLISHED\n" +
                            "0.0.0.0          2323   0.0.0.0          0      LISTEN\n\n";
    SOCKET u = OSSA_socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(u, INVALID_SOCKET);
    sockaddr_in b{};
    b.sin_family = AF_INET;
    b.sin_port = HNC16(5353);
    ASSERT_EQ(OSSA_bind(u, reinterpret_cast<sockaddr*>(&b), sizeof b), 0);
    run_cases({
        {"socket tcp", tcp},
        {"socket UDP", head + "0.0.0.0          5353   0.0.0.0          0    \n\n"},
        {"socket raw", head + "\n"},
        {"socket icmp", "\nError in command line. Type 'socket' for help\n"},
        {"socket",
         "\n[Socket Command]\n\nCalled to print the status of all sockets in the system\n\n"
         "socket tcp   - Print out TCP socket status\nsocket udp   - Print out UDP socket status\n"
         "socket raw   - Print out RAW socket status\n\n"},
    });
    fdClose(u);
}

}  // namespace
