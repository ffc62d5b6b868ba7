// The shared FIFOs as one-writer, one-reader rings: words in order up to the depth, and a
// fill level another process made impossible drained to empty and counted.
#include <gtest/gtest.h>

#include "sim/ipc/MailboxFifos.h"

namespace vsoc {
namespace {

struct MailboxFifosTest : ::testing::Test {
    MailboxSharedState state{};
    MailboxFifos fifos{&state};
    MailboxSharedState::Fifo& fifo(unsigned c, unsigned m) { return state.cluster[c].fifo[m]; }
};

TEST_F(MailboxFifosTest, WordsComeOutInOrderUpToTheDepthAcrossTheCountersWrap)
{
    fifo(1, 4).written = fifo(1, 4).read = 0xFFFFFFFEu;
    for (std::uint32_t round = 0; round < 3; ++round) {
        for (std::uint32_t i = 0; i < IPC_MAILBOX_FIFO_DEPTH; ++i) ASSERT_TRUE(fifos.push(1, 4, round * 10 + i));
        EXPECT_FALSE(fifos.push(1, 4, 99));
        EXPECT_EQ(fifos.count(1, 4), IPC_MAILBOX_FIFO_DEPTH);
        EXPECT_EQ(fifos.pendingBits(1), IPC_MAILBOX_NEW_MSG_BIT(4));
        std::uint32_t word = 0;
        for (std::uint32_t i = 0; i < IPC_MAILBOX_FIFO_DEPTH; ++i) {
            ASSERT_TRUE(fifos.pop(1, 4, word));
            EXPECT_EQ(word, round * 10 + i);
        }
        EXPECT_FALSE(fifos.pop(1, 4, word));
    }
    EXPECT_EQ(fifos.corrupted(), 0u);
}

// Whatever the other side wrote into the counters, the reader ends with an empty FIFO that
// works again, and never reads outside the ring.
TEST_F(MailboxFifosTest, AnImpossibleFillLevelIsDrainedAndCounted)
{
    const struct {
        std::uint32_t written, read;
    } cases[] = {{0x7FFFFFFF, 0}, {IPC_MAILBOX_FIFO_DEPTH + 1, 0}, {0, 1}, {0xFFFFFFFF, 0x10}};
    std::uint32_t corrupted = 0;
    for (const auto& c : cases) {
        fifo(5, 2).written = c.written;
        fifo(5, 2).read = c.read;
        EXPECT_LE(fifos.count(5, 2), IPC_MAILBOX_FIFO_DEPTH);
        std::uint32_t word = 0;
        EXPECT_FALSE(fifos.pop(5, 2, word)) << c.written;
        EXPECT_EQ(fifos.corrupted(), ++corrupted);
        EXPECT_EQ(fifos.count(5, 2), 0u);
        EXPECT_EQ(fifos.pendingBits(5), 0u);
        ASSERT_TRUE(fifos.push(5, 2, 7));
        ASSERT_TRUE(fifos.pop(5, 2, word));
        EXPECT_EQ(word, 7u);
    }
}

}  // namespace
}  // namespace vsoc
