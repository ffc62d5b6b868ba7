// IPv4 address text: one table of texts with what inet_aton and inet_addr make of them,
// including the quirks callers rely on, and the printed form.
#include <gtest/gtest.h>

#include <cstring>

#include "ossa/nettools/inet/inet.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr uint32_t kUntouched = 0xA5A5A5A5;

struct Case {
    const char* text;
    int valid;
    uint32_t addr;   // network order, when valid
};
const Case kCases[] = {
    {"192.168.1.1", 1, IPN_ADDR(192, 168, 1, 1)},
    {"0x7f.1", 1, IPN_ADDR(127, 0, 0, 1)},
    {"0X7F.0Xa.0xB.0xff", 1, IPN_ADDR(127, 10, 11, 255)},
    {"010.0.0.1", 1, IPN_ADDR(8, 0, 0, 1)},
    {"09.019.0.1", 1, IPN_ADDR(9, 17, 0, 1)},   // 8 and 9 are digits of an octal part
    {"1.2.3", 1, IPN_ADDR(1, 2, 0, 3)},
    {"1.65536", 1, IPN_ADDR(1, 1, 0, 0)},
    {"1.0xFFFFFF", 1, IPN_ADDR(1, 255, 255, 255)},
    {"3232235777", 1, IPN_ADDR(192, 168, 1, 1)},
    {"4294967297", 1, IPN_ADDR(0, 0, 0, 1)},     // a part beyond 32 bits wraps
    {"1.2.3.4.5", 1, IPN_ADDR(1, 2, 3, 4)},      // what follows the fourth part's dot is ignored
    {"1.2.3.4.junk", 1, IPN_ADDR(1, 2, 3, 4)},
    {"1..2", 1, IPN_ADDR(1, 0, 0, 2)},           // an empty part is 0
    {"1.2.", 1, IPN_ADDR(1, 0, 0, 2)},           // a trailing dot adds no part
    {"0x", 1, IPN_ADDR(0, 0, 0, 0)},
    {"0.0.0.0", 1, 0},
    {" 10.0.0.1 ", 1, IPN_ADDR(10, 0, 0, 1)},
    {"19 2.1.1.1", 1, IPN_ADDR(192, 1, 1, 1)},   // blanks are skipped anywhere
    {"255.255.255.255", 1, IPN_ADDR(255, 255, 255, 255)},
    {"", 0, 0},
    {"   ", 0, 0},
    {"10.0.0.256", 0, 0},
    {"256.1.1.1", 0, 0},
    {"1.2.3.4x", 0, 0},
    {"a.b.c.d", 0, 0},
    {"1.16777216", 0, 0},
    {"1.2.65536", 0, 0},
    {"08x", 0, 0},
    {"1,2", 0, 0},
};

TEST(InetText, AtonAndAddrReadTheTable)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        in_addr a{kUntouched};
        EXPECT_EQ(inet_aton(c.text, &a), c.valid);
        EXPECT_EQ(a.s_addr, c.valid ? c.addr : kUntouched);
        EXPECT_EQ(inet_addr(c.text), c.valid ? c.addr : 0u);
    }
}

TEST(InetText, AtonStoresTheAddressInNetworkOrder)
{
    in_addr a{};
    ASSERT_EQ(inet_aton("192.168.1.1", &a), 1);
    const uint8_t want[4] = {0xC0, 0xA8, 0x01, 0x01};
    EXPECT_EQ(std::memcmp(&a.s_addr, want, 4), 0);
}

TEST(InetText, Ipn2StrWritesTheDottedFormAndItsTerminator)
{
    struct Printed {
        uint32_t ip;
        const char* text;
    };
    for (const Printed& p : {Printed{IPN_ADDR(10, 0, 0, 1), "10.0.0.1"}, Printed{IPN_BROADCAST, "255.255.255.255"},
                             Printed{0, "0.0.0.0"}}) {
        char buf[IPN_TEXT_LEN + 4];
        std::memset(buf, 'z', sizeof buf);
        NtIPN2Str(p.ip, buf);
        EXPECT_STREQ(buf, p.text);
        EXPECT_EQ(buf[std::strlen(p.text) + 1], 'z');   // nothing beyond the terminator
    }
}

}  // namespace
