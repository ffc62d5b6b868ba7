// The console's "nslookup" and "v6nslookup" commands and ConStrToIPN on a running stack
// without a name server: the help texts, the argument checks, the resolver's codes as printed,
// and the address forms that are never looked up.
#include <gtest/gtest.h>

#include "ossa/stack/utils/byteorder.h"
#include "ossa/tools/console/connslook.h"
#include "ossa/tools/console/test/ConsoleFixture.h"

using namespace ossa_testing;

namespace {

using ConLookupTest = ConsoleSessionTest;

TEST_F(ConLookupTest, LookupsPrintTheirHelpTheirArgumentErrorsAndTheResolversCodes)
{
    run_cases({
        {"nslookup",
         "\n[NsLookup Command]\n\nCalled to lookup an official hostname and IP address\n"
         "from a supplied hostname or IP address\n\n"
         "nslookup hostname            - Resolve 'hostname' on default domain\n"
         "nslookup hostname.vornet.lan - Resolve 'hostname.vornet.lan'\n"
         "nslookup x.x.x.x             - Resolve IP address\n\n"},
        {"nslookup a b", "\nIllegal argument. Type 'nslookup' for help\n"},
        {"nslookup host1.lan", "DNSGetHostByName returned (19) No DNS Reply\n\n"},
        {"NSLOOKUP 10.0.0.1", "DNSGetHostByName returned (19) No DNS Reply\n\n"},
        {"v6nslookup",
         "\n[v6nsLookup Command]\n\nCalled to resolve a hostname to IPv6 address / \n"
         "a given IPv6 address to its corresponding hostname \n\n"
         "v6nslookup hostname            - Resolve 'hostname' to an IPv6 address on default domain (ip6.arpa)\n"
         "v6nslookup hostname.vornet.lan - Resolve 'hostname.vornet.lan' to an IPv6 address\n"
         "v6nslookup <ipv6_address>      - Resolve an IPv6 address to its corresponding hostname\n\n"},
        {"v6nslookup a b", "\nIllegal argument. Type 'v6nslookup' for help\n"},
        {"v6nslookup host1", "DNSGetHostByName2 returned (1) Format Error\n\n"},
        {"v6nslookup host1.lan", "DNSGetHostByName2 returned (19) No DNS Reply\n\n"},
        {"v6nslookup 2001:db8::1", "DNSGetHostByName2 returned (19) No DNS Reply\n\n"},
    });
}

TEST_F(ConLookupTest, EveryAddressFormIsTakenAsItIsAndANameWithoutAnswerLeavesTheResult)
{
    const struct {
        const char* text;
        uint32_t ip;
    } cases[] = {
        {"192.168.1.1", IPN_ADDR(192, 168, 1, 1)},
        {"10", IPN_ADDR(0, 0, 0, 10)},
        {"0x0a.1", IPN_ADDR(10, 0, 0, 1)},
        {"012.0.0.1", IPN_ADDR(10, 0, 0, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t ip = 0;
        EXPECT_EQ(ConStrToIPN(c.text, &ip), 1);
        EXPECT_EQ(ip, c.ip);
    }
    uint32_t kept = 0x12345678;
    EXPECT_EQ(ConStrToIPN("nowhere.lan", &kept), 0);
    EXPECT_EQ(kept, 0x12345678u);
}

}  // namespace
