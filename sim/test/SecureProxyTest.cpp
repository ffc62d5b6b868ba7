// The secure proxy: its configuration, sending by the last word, receiving and consuming,
// counts, errors, response lines and messages longer than a window.
#include <gtest/gtest.h>

#include <numeric>

#include "ControllerFixture.h"

namespace vsoc::test {
namespace {

// Drives the proxy from both of its ends. The guest side is register reads and writes of thread
// windows; the host side is post(), which queues responses, and the receiver set in SetUp, which
// records what the proxy hands over. A test writes or posts on one end and checks the other, along
// with the status words, the drop count and the response lines.
class SecureProxyTest : public ControllerTest {
protected:
    void SetUp() override
    {
        // The base class goes first, so the receiver set below is the last one set.
        ControllerTest::SetUp();
        proxy.setReceiver([this](unsigned thread, std::span<const std::uint8_t> message) {
            // The span is only a view, so the bytes are copied to be compared after the callback
            // returns.
            sent.push_back({thread, std::vector<std::uint8_t>(message.begin(), message.end())});
        });
    }
    struct Sent {
        unsigned thread;
        std::vector<std::uint8_t> bytes;
    };
    // In arrival order. Each test gets a new fixture object, so it starts empty.
    std::vector<Sent> sent;
};

// Bytes that count up from the given value and wrap after 255, so a misplaced word shows:
// counting(8) reads as 0x04030201, then 0x08070605.
std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t from = 1)
{
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

TEST_F(SecureProxyTest, ConfigHoldsTheMaximumMessageSize)
{
    // The size sits in the upper half of the word. A window holds four bytes less than the maximum
    // message: 64 gives 60, 128 gives 124.
    EXPECT_EQ(vsoc_rd32(SecureProxy::kGlobalBase + 4), 64u << 16);
    proxy.setMaxMessageSize(128);
    EXPECT_EQ(vsoc_rd32(SecureProxy::kGlobalBase + 4), 128u << 16);
    EXPECT_EQ(proxy.windowBytes(), 124u);
}

TEST_F(SecureProxyTest, WritingTheLastWordSendsTheWindow)
{
    const unsigned tx = kNonSecure.txThread;
    // A transmit thread's count is its free slots, where a receive thread's is its waiting
    // messages.
    EXPECT_EQ(status(tx), SecureProxy::kTransmitSlots);
    vsoc_wr32(window(tx) + 0, 0x04030201);
    vsoc_wr32(window(tx) + 4, 0x08070605);
    EXPECT_TRUE(sent.empty());
    vsoc_wr32(window(tx) + 56, 0xAABBCCDD);   // the last word of a 60-byte window
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].thread, tx);
    std::vector<std::uint8_t> expected(60, 0);
    // The temporary vector lives to the end of this statement, so the iterator into it is still
    // valid during the copy.
    std::copy_n(counting(8).begin(), 8, expected.begin());
    expected[56] = 0xDD, expected[57] = 0xCC, expected[58] = 0xBB, expected[59] = 0xAA;
    EXPECT_EQ(sent[0].bytes, expected);

    vsoc_wr32(window(tx) + 56, 0);   // the next message starts from an empty window
    ASSERT_EQ(sent.size(), 2u);
    // Zeros at offsets 0 and 4 show that the first message's words were not sent again.
    EXPECT_EQ(sent[1].bytes, std::vector<std::uint8_t>(60, 0));
}

TEST_F(SecureProxyTest, WordsOutsideTheWindowDoNothing)
{
    const unsigned tx = kNonSecure.txThread;
    const std::uint32_t page = window(tx) - SecureProxy::kWindowOffset;
    vsoc_wr32(page, 1);          // before the window
    vsoc_wr32(page + 64, 2);     // after it
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(vsoc_rd32(page + 64), 0u);
}

TEST_F(SecureProxyTest, ReceiveThreadCountsWaitingMessagesAndTheLastWordConsumes)
{
    const unsigned rx = kNonSecure.rxThread;
    ASSERT_TRUE(proxy.post(rx, counting(12)));
    ASSERT_TRUE(proxy.post(rx, counting(4, 0x40)));
    EXPECT_EQ(status(rx), 2u);
    EXPECT_TRUE(lines.level[kNonSecure.responseLine]);

    EXPECT_EQ(vsoc_rd32(window(rx) + 4), 0x08070605u);
    EXPECT_EQ(vsoc_rd32(window(rx) + 4), 0x08070605u);   // reading is not consuming
    EXPECT_EQ(status(rx), 2u);
    // The 12-byte message is padded with zeros up to here. This read also removes it, so the next
    // message appears at the window's start.
    EXPECT_EQ(vsoc_rd32(window(rx) + lastWord()), 0u);
    EXPECT_EQ(status(rx), 1u);
    EXPECT_EQ(vsoc_rd32(window(rx)), 0x43424140u);
    EXPECT_EQ(vsoc_rd32(window(rx) + lastWord()), 0u);
    EXPECT_EQ(status(rx), 0u);
    // The line drops once the queue is empty, not by an acknowledgement of its own.
    EXPECT_FALSE(lines.level[kNonSecure.responseLine]);
    EXPECT_EQ(vsoc_rd32(window(rx)), 0u);   // an empty thread reads as zero
}

TEST_F(SecureProxyTest, MessageQueuedBeforeTheWindowGrewReadsAsZeroPastItsEnd)
{
    const unsigned rx = kNonSecure.rxThread;
    ASSERT_TRUE(proxy.post(rx, std::vector<std::uint8_t>(60, 0xEE)));
    proxy.setMaxMessageSize(128);
    EXPECT_EQ(vsoc_rd32(window(rx) + 56), 0xEEEEEEEEu);
    EXPECT_EQ(vsoc_rd32(window(rx) + 60), 0u);
    // The last word moved with the window, from offset 56 to 120, so the read at 56 above no
    // longer consumes.
    EXPECT_EQ(vsoc_rd32(window(rx) + lastWord()), 0u);   // still consumes it
    EXPECT_EQ(status(rx), 0u);
}

TEST_F(SecureProxyTest, EachHostsResponsesRaiseItsOwnLine)
{
    ASSERT_TRUE(proxy.post(kSecure.rxThread, counting(8)));
    EXPECT_TRUE(lines.level[227]);
    // The other host's line stays low although both share one proxy.
    EXPECT_FALSE(lines.level[225]);
}

TEST_F(SecureProxyTest, ResponsesQueueWithoutAnInterruptManager)
{
    soc.interrupts = nullptr;
    EXPECT_TRUE(proxy.post(kNonSecure.rxThread, counting(8)));
    EXPECT_EQ(status(kNonSecure.rxThread), 1u);
}

TEST_F(SecureProxyTest, AMessageLongerThanAWindowArrivesInWindowSizedParts)
{
    const unsigned rx = kNonSecure.rxThread;
    const std::vector<std::uint8_t> message = counting(70);
    ASSERT_TRUE(proxy.post(rx, message));
    // The count is of window-sized parts: 70 bytes make 60 and 10, the second padded with 50
    // zeros.
    EXPECT_EQ(status(rx), 2u);
    std::vector<std::uint8_t> first = receive(kNonSecure);
    std::vector<std::uint8_t> second = receive(kNonSecure);
    EXPECT_EQ(first, std::vector<std::uint8_t>(message.begin(), message.begin() + 60));
    std::vector<std::uint8_t> rest(message.begin() + 60, message.end());
    rest.resize(60, 0);
    EXPECT_EQ(second, rest);
    EXPECT_EQ(status(rx), 0u);
}

TEST_F(SecureProxyTest, ThreadErrorShowsInStatusAndStopsSending)
{
    const unsigned tx = kNonSecure.txThread;
    proxy.setThreadError(tx, true);
    EXPECT_EQ(status(tx), SecureProxy::kStatusError | SecureProxy::kTransmitSlots);
    vsoc_wr32(window(tx) + lastWord(), 0);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(proxy.dropped(), 1u);
    proxy.setThreadError(tx, false);
    vsoc_wr32(window(tx) + lastWord(), 0);
    // One message, not two: the refused one was dropped and is not sent when the error clears.
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(SecureProxyTest, ThreadWithoutFreeSlotsSendsNothing)
{
    const unsigned tx = kNonSecure.txThread;
    proxy.setTransmitSlots(tx, 0);
    EXPECT_EQ(status(tx), 0u);
    vsoc_wr32(window(tx) + lastWord(), 0);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(proxy.dropped(), 1u);
}

TEST_F(SecureProxyTest, FullReceiveThreadRefusesAWholeMessage)
{
    const unsigned rx = kNonSecure.rxThread;
    for (std::size_t i = 0; i + 1 < SecureProxy::kReceiveDepth; ++i)
        ASSERT_TRUE(proxy.post(rx, counting(8)));
    EXPECT_FALSE(proxy.post(rx, counting(70)));   // two parts, one slot left
    // The first part was not queued alone, and the refusal counts as one drop, so the remaining
    // slot still takes a short message.
    EXPECT_EQ(proxy.waiting(rx), SecureProxy::kReceiveDepth - 1);
    EXPECT_EQ(proxy.dropped(), 1u);
    EXPECT_TRUE(proxy.post(rx, counting(8)));
}

}  // namespace
}  // namespace vsoc::test
