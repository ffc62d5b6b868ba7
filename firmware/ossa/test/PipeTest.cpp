// Pipes through the socket API: a large send blocks at the capacity until the reader drains,
// peeking keeps the bytes, a closed peer gives ENOTCONN, and writability needs TxSpace free.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvo/testing/TaskControl.h"
#include "ossa/os/osif.h"
#include "ossa/stack/pipe/pipe.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/test/SockFixture.h"

using namespace korvo_testing;
using namespace ossa_testing;

namespace {

using PipeTest = SockTest;

// Test body and sender task share these globals, since a task function receives only two integer
// arguments. Each test opens its own pair with OSSA_pipe before using them.
SOCKET writer, reader;
int sendResult;
std::vector<uint8_t> big(3000);
void send_big(qel_UArg flags, qel_UArg)
{
    // The result is stored only once the send returns, so a sendResult still at its preset value
    // means the task is blocked.
    sendResult = OSSA_send(writer, big.data(), static_cast<int>(big.size()), static_cast<int>(flags));
}

TEST_F(PipeTest, LargeSendBlocksAtTheCapacityUntilTheReaderDrains)
{
    ASSERT_EQ(OSSA_pipe(&writer, &reader), 0);
    // A patterned buffer makes a lost or doubled byte shift what follows and fail the final
    // comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    sendResult = 0;
    start_task(3, send_big, 0);
    EXPECT_EQ(sendResult, 0);   // blocked with 2048 bytes in the pipe
    int held = 0;
    EXPECT_EQ(fdStatus(reader, 1, &held), 0);
    EXPECT_EQ(held, 2048);
    std::vector<uint8_t> got(3000);
    int n = 0;
    // One receive cannot bring all 3000 bytes, as the pipe holds 2048 at most. The remaining 952
    // follow once reading has made room, and the assertion on r keeps an error from looping
    // forever.
    while (n < 3000) {
        int r = OSSA_recv(reader, got.data() + n, 3000 - n, 0);
        ASSERT_GT(r, 0);
        n += r;
    }
    EXPECT_EQ(sendResult, 3000);
    EXPECT_EQ(got, big);
    fdClose(writer);
    fdClose(reader);
}

TEST_F(PipeTest, NonBlockingSendStopsAtTheCapacity)
{
    ASSERT_EQ(OSSA_pipe(&writer, &reader), 0);
    EXPECT_EQ(OSSA_send(writer, big.data(), 3000, MSG_DONTWAIT), 2048);
    // A full pipe with nothing moved is an error, whereas the partial send above reported its 2048
    // bytes as success.
    EXPECT_EQ(OSSA_send(writer, big.data(), 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(fdError(), OSSA_EWOULDBLOCK);
    fdClose(writer);
    fdClose(reader);
}

TEST_F(PipeTest, PeekKeepsTheBytesAndAShortReceiveReturnsWhatIsThere)
{
    ASSERT_EQ(OSSA_pipe(&writer, &reader), 0);
    ASSERT_EQ(OSSA_send(writer, const_cast<char*>("0123456789"), 10, 0), 10);
    char buf[100] = {};
    EXPECT_EQ(OSSA_recv(reader, buf, 4, MSG_PEEK), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(OSSA_recv(reader, buf, sizeof buf, MSG_PEEK), 10);
    EXPECT_EQ(OSSA_recv(reader, buf, sizeof buf, 0), 10);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_EQ(OSSA_recv(reader, buf, sizeof buf, MSG_DONTWAIT), -1);
    EXPECT_EQ(fdError(), OSSA_EWOULDBLOCK);
    fdClose(writer);
    fdClose(reader);
}

TEST_F(PipeTest, ClosedPeerLeavesBufferedBytesThenGivesEnotconn)
{
    ASSERT_EQ(OSSA_pipe(&writer, &reader), 0);
    ASSERT_EQ(OSSA_send(writer, const_cast<char*>("xy"), 2, 0), 2);
    fdClose(writer);
    char buf[8];
    EXPECT_EQ(OSSA_recv(reader, buf, sizeof buf, 0), 2);
    EXPECT_EQ(OSSA_recv(reader, buf, sizeof buf, 0), -1);
    EXPECT_EQ(fdError(), OSSA_ENOTCONN);
    // Pipes carry data both ways, so the surviving end also fails when it sends.
    EXPECT_EQ(OSSA_send(reader, buf, 1, 0), -1);
    EXPECT_EQ(fdError(), OSSA_ENOTCONN);
    fdClose(reader);
}

TEST_F(PipeTest, BlockedWriterWakesWhenTheReaderClosesAndKeepsWhatItMoved)
{
    ASSERT_EQ(OSSA_pipe(&writer, &reader), 0);
    sendResult = 0;
    start_task(3, send_big, 0);   // moves 2048, then waits
    fdClose(reader);
    // The partial count wins over the error: 2048 bytes moved, 952 did not, and only the next send
    // reports the closed peer.
    EXPECT_EQ(sendResult, 2048);
    ASSERT_EQ(OSSA_send(writer, big.data(), 1, 0), -1);
    EXPECT_EQ(fdError(), OSSA_ENOTCONN);
    fdClose(writer);
}

TEST_F(PipeTest, WritableOnlyWithTxSpaceFreeAtThePeer)
{
    ASSERT_EQ(OSSA_pipe(&writer, &reader), 0);
    // 1793 bytes leave 255 free, one too few. Reading a single byte below makes 256 free, and the
    // end becomes writable.
    ASSERT_EQ(OSSA_send(writer, big.data(), 2048 - 255, 0), 2048 - 255);
    FILEDESC* w = fdint_lookup(writer);
    EXPECT_EQ(PipeCheck(w, 1), 0);
    char byte;
    ASSERT_EQ(OSSA_recv(reader, &byte, 1, 0), 1);
    EXPECT_EQ(PipeCheck(w, 1), 1);
    EXPECT_EQ(PipeCheck(w, 2), 0);
    fdClose(writer);
    fdClose(reader);
}

}  // namespace
