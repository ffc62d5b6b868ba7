// The exit line of the stack's drop counters: only those counted, the device's after the
// stack's, "none" without any, and a short buffer still terminated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "apps/app_vornet_server/StackDrops.h"
#include "ossa/stack/dreb/loopback.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/lli/lli.h"
#include "ossa/stack/raweth/raweth.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/udp/udp.h"

namespace {

uint32_t deviceDrops = 0;
const StackDropCounter kDevice[] = {{"eth0.rxChkSumErr", &deviceDrops}};

// The stack's counters as an earlier test of the binary left them, zeroed for each test and
// put back after it.
template <class T>
struct Zeroed {
    explicit Zeroed(T& rec) : rec(rec), saved(rec) { rec = T{}; }
    ~Zeroed() { rec = saved; }
    T& rec;
    T saved;
};

struct StackDropsTest : ::testing::Test {
    Zeroed<IPSTATS> ip{OSSA_ips};
    Zeroed<TCPSTATS> tcp{OSSA_tcps};
    Zeroed<TCPDROPS> tcpDrops{OSSA_tcpdrops};
    Zeroed<UDPSTATS> udp{OSSA_udps};
    Zeroed<RAWSTATS> raw{OSSA_raws};
    Zeroed<uint32_t> icmpIn{OSSA_ICMPInErrors};
    Zeroed<uint32_t> icmpEcho{OSSA_ICMPEchoRefused};
    Zeroed<uint32_t> icmpRedirect{OSSA_ICMPRedirectRefused};
    Zeroed<LLISTATS> lli{OSSA_llistats};
    Zeroed<LOOPBACKSTATS> loopback{OSSA_loopback};
    Zeroed<RAWETHSTATS> raweth{OSSA_raweths};
    Zeroed<uint32_t> device{deviceDrops};

    static std::string line(size_t size = 512)
    {
        char out[512];
        std::memset(out, 'x', sizeof out);
        StackDrops_line(kDevice, 1, out, size);
        return out;
    }
};

TEST_F(StackDropsTest, NamesOnlyTheCountersThatCounted)
{
    EXPECT_EQ(line(), "none");
    OSSA_udps.RcvNoPort = 3;
    deviceDrops = 2;
    EXPECT_EQ(line(), "udp.RcvNoPort 3, eth0.rxChkSumErr 2");
    OSSA_tcpdrops.Refused = 1;
    EXPECT_EQ(line(), "tcp.Refused 1, udp.RcvNoPort 3, eth0.rxChkSumErr 2");
}

TEST_F(StackDropsTest, AShortBufferIsTruncatedAndTerminated)
{
    OSSA_udps.RcvNoPort = 3;
    deviceDrops = 2;
    EXPECT_EQ(line(10), "udp.RcvNo");
    EXPECT_EQ(line(1), "");
}

}  // namespace
