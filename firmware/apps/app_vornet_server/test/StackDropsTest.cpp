// The exit line of the stack's drop counters: only those counted, the device's after the
// stack's, "none" without any, and a short buffer still terminated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "apps/app_vornet_server/StackDrops.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/udp/udp.h"

namespace {

uint32_t deviceDrops = 0;
const StackDropCounter kDevice[] = {{"eth0.rxChkSumErr", &deviceDrops}};

struct StackDropsTest : ::testing::Test {
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        OSSA_udps.RcvNoPort = 0;
        OSSA_tcpdrops.Refused = 0;
        deviceDrops = 0;
    }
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
