// The JSON server's socket utilities without a listening socket: nothing is read or written, so
// the network task never hands the dispatcher a frame nobody sent (apart from the tests' SoC
// headers: the host's socket headers clash with the stack's names).
#include <gtest/gtest.h>

#include <cstring>

#include "apps/app_vornet_server/jsonserver/AnvlNetworkUtils.h"

namespace {

TEST(AnvlNetworkUtils, WithoutAListeningSocketNothingIsReadOrWritten)
{
    AnvlNetworkUtils_SockObj o;
    std::memset(&o, 0, sizeof o);
    o.sockFd = o.connectedSockFd = INVALID_SOCKET;
    o.port = 5556;
    o.state = ANVL_NETWORK_STATE_CLOSED;
    uint8_t buf[16];
    EXPECT_EQ(AnvlNetworkUtils_waitConnection(&o), -1);
    EXPECT_EQ(AnvlNetworkUtils_readPayload(&o, buf, sizeof buf), -1);
    EXPECT_EQ(AnvlNetworkUtils_writePayload(&o, buf, sizeof buf), -1);
    EXPECT_EQ(o.state, ANVL_NETWORK_STATE_CLOSED);
}

}  // namespace
