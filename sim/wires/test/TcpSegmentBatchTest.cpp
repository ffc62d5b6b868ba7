// Which segments a TAP's batch merges, and the one segment it makes of them: a table of second
// frames after a full first one, the merged segment's headers and payload, the size bound.
#include <gtest/gtest.h>

#include <functional>

#include "sim/wires/InternetChecksum.h"
#include "sim/wires/TcpSegmentBatch.h"
#include "sim/wires/test/TcpTestFrames.h"

namespace vsoc::test {
namespace {

constexpr std::uint32_t kSeq = 1000;

TEST(TcpSegmentBatchTest, ASecondFrameJoinsOnlyWhenItContinuesTheFirstSegment)
{
    const struct {
        const char* what;
        std::function<Bytes()> second;
        bool joins;
    } cases[] = {
        {"the next segment", [] { return segment(kSeq + kMss); }, true},
        {"the next, shorter", [] { return segment(kSeq + kMss, 100); }, true},
        {"the next with PSH", [] { return segment(kSeq + kMss, kMss, 0x18); }, true},
        {"a gap", [] { return segment(kSeq + kMss + 1); }, false},
        {"the same again", [] { return segment(kSeq); }, false},
        {"longer than the first", [] { return segment(kSeq + kMss, kMss + 1); }, false},
        {"FIN", [] { return segment(kSeq + kMss, kMss, 0x11); }, false},
        {"RST", [] { return segment(kSeq + kMss, kMss, 0x14); }, false},
        {"SYN", [] { return segment(kSeq + kMss, kMss, 0x12); }, false},
        {"URG", [] { return segment(kSeq + kMss, kMss, 0x30); }, false},
        {"ECE", [] { return segment(kSeq + kMss, kMss, 0x50); }, false},
        {"no ACK", [] { return segment(kSeq + kMss, kMss, 0x08); }, false},
        {"no data", [] { return segment(kSeq + kMss, 0); }, false},
        {"another port", [] { Bytes f = segment(kSeq + kMss); OKU_putBe16(&f[kTcp], 9); seal(f); return f; }, false},
        {"another acknowledgement", [] { Bytes f = segment(kSeq + kMss); OKU_putBe32(&f[kTcp + 8], 6000); seal(f); return f; }, false},
        {"another window", [] { Bytes f = segment(kSeq + kMss); OKU_putBe16(&f[kTcp + 14], 4096); seal(f); return f; }, false},
        {"another TTL", [] { Bytes f = segment(kSeq + kMss); f[kIp + 8] = 63; seal(f); return f; }, false},
        {"another sender's MAC", [] { Bytes f = segment(kSeq + kMss); f[11] ^= 1; return f; }, false},
        {"a bad TCP checksum", [] { Bytes f = segment(kSeq + kMss); f[kData + 7] ^= 1; return f; }, false},
        {"a bad IP checksum", [] { Bytes f = segment(kSeq + kMss); f[kIp + 10] ^= 1; return f; }, false},
        {"a fragment", [] { Bytes f = segment(kSeq + kMss); OKU_putBe16(&f[kIp + 6], 0x2000); seal(f); return f; }, false},
        {"IP options", [] { Bytes f = segment(kSeq + kMss); f[kIp] = 0x46; seal(f); return f; }, false},
        {"padding after the datagram", [] { Bytes f = segment(kSeq + kMss); f.push_back(0); return f; }, false},
        {"a VLAN tag", [] { Bytes f = segment(kSeq + kMss); OKU_putBe16(&f[12], 0x8100); return f; }, false},
        {"a datagram cut short", [] { Bytes f = segment(kSeq + kMss); f.resize(40); return f; }, false},
    };
    for (const auto& c : cases) {
        TcpSegmentBatch batch;
        ASSERT_TRUE(batch.add(segment(kSeq))) << c.what;
        EXPECT_EQ(batch.add(c.second()), c.joins) << c.what;
        EXPECT_EQ(batch.segments(), c.joins ? 2u : 1u) << c.what;
    }
}

TEST(TcpSegmentBatchTest, MergedSegmentsLeaveAsOneWithTheirPayloadInOrderAndLinuxsCutAndChecksum)
{
    TcpSegmentBatch batch;
    std::size_t frameBytes = 0;
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Bytes f = i < 2 ? segment(kSeq + i * kMss) : segment(kSeq + i * kMss, 300, 0x18);
        ASSERT_TRUE(batch.add(f));
        frameBytes += f.size();
    }
    EXPECT_TRUE(batch.closed());   // the PSH
    EXPECT_EQ(batch.frameBytes(), frameBytes);
    const TcpSegmentBatch::Write w = batch.take();
    EXPECT_TRUE(batch.empty());

    const Bytes merged(w.frame.begin(), w.frame.end());
    ASSERT_EQ(merged.size(), kData + 2 * kMss + 300);
    EXPECT_EQ(OKU_getBe16(&merged[kIp + 2]), merged.size() - kIp);
    EXPECT_EQ(internetFold(internetSum(std::span(merged).subspan(kIp, 20))), 0xFFFF);
    EXPECT_EQ(merged[kTcp + 13], 0x18);
    for (std::size_t i = 0; i < 2 * kMss + 300; ++i)
        ASSERT_EQ(merged[kData + i], static_cast<std::uint8_t>(kSeq + i)) << i;
    const std::uint32_t pseudo = internetSum(std::span(merged).subspan(kIp + 12, 8), 6u + merged.size() - kTcp);
    EXPECT_EQ(OKU_getBe16(&merged[kTcp + 16]), internetFold(pseudo));
    EXPECT_EQ(w.header.flags, TapFrameHeader::kNeedsChecksum);
    EXPECT_EQ(w.header.gsoType, TapFrameHeader::kTcpV4);
    EXPECT_EQ(w.header.headerBytes, kData);
    EXPECT_EQ(w.header.segmentBytes, kMss);
    EXPECT_EQ(w.header.checksumStart, kTcp);
    EXPECT_EQ(w.header.checksumOffset, 16);
}

TEST(TcpSegmentBatchTest, ASegmentAloneLeavesAsItCameWithNothingForLinuxToDo)
{
    TcpSegmentBatch batch;
    const Bytes f = segment(kSeq);
    ASSERT_TRUE(batch.add(f));
    const TcpSegmentBatch::Write w = batch.take();
    EXPECT_EQ(Bytes(w.frame.begin(), w.frame.end()), f);
    EXPECT_EQ(w.header.flags, 0);
    EXPECT_EQ(w.header.gsoType, 0);
}

TEST(TcpSegmentBatchTest, NothingFollowsAShortSegmentAndABatchStopsBeforeAnIpDatagramsLimit)
{
    TcpSegmentBatch batch;
    ASSERT_TRUE(batch.add(segment(kSeq, 1000)));
    ASSERT_TRUE(batch.add(segment(kSeq + 1000, 10)));
    EXPECT_TRUE(batch.closed());
    EXPECT_FALSE(batch.add(segment(kSeq + 1010, 10)));
    batch.take();

    std::uint32_t seq = kSeq;
    while (!batch.closed()) {
        ASSERT_TRUE(batch.add(segment(seq)));
        seq += kMss;
    }
    EXPECT_FALSE(batch.add(segment(seq)));
    const TcpSegmentBatch::Write w = batch.take();
    EXPECT_LE(w.frame.size() - kIp, 65535u);
    EXPECT_GT(w.frame.size() - kIp + kMss, 65535u - 60 - 60);

    // Small segments: no more in one write than Linux's receive offload would merge.
    for (seq = kSeq; !batch.closed(); ++seq)
        ASSERT_TRUE(batch.add(segment(seq, 1)));
    EXPECT_EQ(batch.segments(), TcpSegmentBatch::kMaxSegments);
}

}  // namespace
}  // namespace vsoc::test
