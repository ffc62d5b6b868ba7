// A TAP device's writer thread against a datagram socket pair standing in for the device: writes
// leave whole and in order however far the host falls behind, refusals are counted, and a fork's
// child writes at once.
#include "sim/wires/TapWriter.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace vsoc::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct SocketPair {
    int writer = -1;
    int reader = -1;
    SocketPair()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0)
            writer = fds[0], reader = fds[1];
    }
    ~SocketPair()
    {
        for (int fd : {writer, reader})
            if (fd >= 0)
                close(fd);
    }
};

TapFrameHeader headerFor(std::uint16_t tag)
{
    TapFrameHeader header{};
    header.segmentBytes = tag;
    return header;
}

// A frame whose length and bytes follow from its tag; every sixteenth is a batch of segments,
// larger than a slot keeps.
Bytes frameFor(unsigned tag)
{
    Bytes frame(tag % 16 == 15 ? 60000 + tag : 60 + tag % 1400);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(tag + i);
    return frame;
}

Bytes writeFor(unsigned tag)
{
    const TapFrameHeader header = headerFor(static_cast<std::uint16_t>(tag));
    const Bytes frame = frameFor(tag);
    Bytes all(sizeof header + frame.size());
    std::memcpy(all.data(), &header, sizeof header);
    std::memcpy(all.data() + sizeof header, frame.data(), frame.size());
    return all;
}

// The reader starts late and takes its time, so puts find every slot taken and wait.
TEST(TapWriterTest, WritesLeaveWholeAndInOrderWhenTheHostFallsBehindEverySlot)
{
    SocketPair pair;
    ASSERT_GE(pair.writer, 0);
    constexpr unsigned kWrites = 4 * TapWriter::kSlots;
    std::vector<Bytes> got;
    std::thread host([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Bytes buffer(70000);
        for (unsigned i = 0; i < kWrites; ++i) {
            const ssize_t n = read(pair.reader, buffer.data(), buffer.size());
            if (n <= 0)
                return;
            got.emplace_back(buffer.begin(), buffer.begin() + n);
        }
    });
    {
        TapWriter writer(pair.writer, "test");
        for (unsigned tag = 0; tag < kWrites; ++tag) {
            const Bytes frame = frameFor(tag);
            writer.put(headerFor(static_cast<std::uint16_t>(tag)), frame, 1, frame.size());
        }
        writer.drain();
        const TapWriter::Refused refused = writer.takeRefused();
        EXPECT_EQ(refused.frames, 0u);
    }
    host.join();
    ASSERT_EQ(got.size(), kWrites);
    for (unsigned tag = 0; tag < kWrites; ++tag)
        ASSERT_EQ(got[tag], writeFor(tag)) << "write " << tag;
}

// Each refused write counts the frames and bytes it stood for, once.
TEST(TapWriterTest, WritesTheHostRefusesAreCountedByTheFramesAndBytesTheyStoodFor)
{
    SocketPair pair;
    ASSERT_GE(pair.writer, 0);
    close(pair.reader);
    pair.reader = -1;
    TapWriter writer(pair.writer, "test");
    const Bytes frame = frameFor(7);
    writer.put(headerFor(1), frame, 5, 7000);
    writer.put(headerFor(2), frame, 1, 60);
    writer.drain();
    const TapWriter::Refused refused = writer.takeRefused();
    EXPECT_EQ(refused.frames, 6u);
    EXPECT_EQ(refused.bytes, 7060u);
    EXPECT_EQ(writer.takeRefused().frames, 0u);
}

// The writer thread stays in the parent; the child's write is made before put returns, and the
// child's copy of the writer goes without waiting for the parent's thread (idle in the parent at
// the fork, after a write of its own).
TEST(TapWriterTest, AForksChildWritesAtOnceAndLetsItsCopyGo)
{
    SocketPair pair;
    ASSERT_GE(pair.writer, 0);
    auto writer = std::make_unique<TapWriter>(pair.writer, "test");
    const Bytes first = frameFor(2);
    writer->put(headerFor(2), first, 1, first.size());
    writer->drain();
    Bytes buffer(4096);
    ASSERT_EQ(recv(pair.reader, buffer.data(), buffer.size(), 0), ssize_t(writeFor(2).size()));
    EXPECT_EXIT(
        {
            alarm(10);   // a child that hangs ends, and fails
            const Bytes frame = frameFor(3);
            writer->put(headerFor(3), frame, 1, frame.size());
            const ssize_t n = recv(pair.reader, buffer.data(), buffer.size(), MSG_DONTWAIT);
            buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            writer->drain();
            writer.reset();
            _exit(buffer == writeFor(3) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vsoc::test
