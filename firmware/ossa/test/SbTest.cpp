// Socket buffers: the ring wraps and discards, datagrams keep their sender and lose what does
// not fit, a packet stream is read across packets, and a capacity change is refused while data
// is held.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ossa/os/osif.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/utils/sum.h"
#include "ossa/test/SockFixture.h"

using namespace ossa_testing;

namespace {

using SbTest = SockTest;

PBM_Pkt* packet(const char* text, uint32_t from, uint32_t port)
{
    PBM_Pkt* p = PBM_alloc(64);
    std::memcpy(p->pDataBuffer + p->DataOffset, text, std::strlen(text));
    p->ValidLen = static_cast<uint32_t>(std::strlen(text));
    p->Aux2 = from;
    p->Aux1 = port;
    return p;
}

TEST_F(SbTest, RingWrapsAroundAndANullDestinationDiscards)
{
    void* h = SBNew(8, 1, SB_MODE_RING);
    ASSERT_NE(h, nullptr);
    uint8_t out[16] = {};
    EXPECT_EQ(SBWrite(h, 6, "abcdef", nullptr), 6);
    EXPECT_EQ(SBRead(h, 5, 0, out, nullptr, nullptr, 0), 5);
    EXPECT_EQ(SBWrite(h, 10, "ghijklmnop", nullptr), 7);   // clipped to the free space, wrapping
    EXPECT_EQ(SBRead(h, 3, 2, out, nullptr, nullptr, 1), 3);   // peek from offset 2 across the wrap
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "hij");
    EXPECT_EQ(SBRead(h, 2, 0, nullptr, nullptr, nullptr, 0), 2);   // discard "fg"
    EXPECT_EQ(SBRead(h, 16, 0, out, nullptr, nullptr, 0), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "hijklm");
    EXPECT_EQ(static_cast<SB*>(h)->Total, 0);
    SBFree(h);
}

// A summing peek copies what SBRead's peek copies and gives its plain sum, the ring cut at an
// odd or an even byte of the read, for every start of the ring's data and every size and
// offset; it consumes nothing.
TEST_F(SbTest, ARingPeekThatSumsCopiesTheSameBytesAndGivesTheirSumAcrossTheWrap)
{
    constexpr int32_t kMax = 21;
    uint8_t data[kMax];
    for (int32_t i = 0; i < kMax; ++i) data[i] = static_cast<uint8_t>(0xFF - i * 29);
    for (int32_t start = 0; start < kMax; ++start) {
        void* h = SBNew(kMax, 1, SB_MODE_RING);
        ASSERT_NE(h, nullptr);
        SBWrite(h, start, data, nullptr);   // moves the ring's data to start at `start`
        SBRead(h, start, 0, nullptr, nullptr, nullptr, 0);
        ASSERT_EQ(SBWrite(h, kMax, data, nullptr), kMax);
        for (int32_t off = 0; off < kMax; ++off)
            for (int32_t size = 1; off + size <= kMax + 2; ++size) {
                uint8_t want[kMax + 2] = {}, got[kMax + 2] = {};
                const int32_t n = SBRead(h, size, off, want, nullptr, nullptr, 1);
                uint64_t sum = 0;
                EXPECT_EQ(SBPeekSum(h, size, off, got, &sum), n);
                EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << start << " " << off << " " << size;
                uint64_t plain = 0;
                for (int32_t i = 0; i < n; i += 2) plain += want[i] | (i + 1 < n ? want[i + 1] << 8 : 0);
                EXPECT_EQ(FoldSum(sum), FoldSum(plain)) << start << " " << off << " " << size;
            }
        EXPECT_EQ(static_cast<SB*>(h)->Total, kMax);
        SBFree(h);
    }
}

TEST_F(SbTest, DatagramsKeepTheirSenderAndLoseWhatDoesNotFit)
{
    void* h = SBNew(8192, 1, SB_MODE_DATAGRAM);
    SBWrite(h, 0, nullptr, packet("hello", 0x0A000001, 0x1234));
    SBWrite(h, 0, nullptr, packet("", 0x0A000002, 7));
    EXPECT_EQ(static_cast<SB*>(h)->Total, 6);   // the empty datagram counts one
    uint8_t out[8] = {};
    uint32_t ip = 0, port = 0;
    EXPECT_EQ(SBRead(h, 3, 0, out, &ip, &port, 1), 3);
    EXPECT_EQ(SBRead(h, 3, 0, out, &ip, &port, 0), 3);
    EXPECT_EQ(ip, 0x0A000001u);
    EXPECT_EQ(port, 0x1234u);
    EXPECT_EQ(static_cast<SB*>(h)->Total, 1);   // "lo" went with the datagram
    PBM_Pkt* p = SBReadNC(h, &ip, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ip, 0x0A000002u);
    EXPECT_EQ(static_cast<SB*>(h)->Total, 0);
    PBM_free(p);
    SBFree(h);
}

TEST_F(SbTest, PacketStreamReadsAcrossPacketsAndKeepsTheRest)
{
    void* h = SBNew(8192, 1, SB_MODE_PKTSTREAM);
    SBWrite(h, 0, nullptr, packet("abc", 0, 0));
    SBWrite(h, 0, nullptr, packet("defg", 0, 0));
    uint8_t out[8] = {};
    EXPECT_EQ(SBRead(h, 5, 0, out, nullptr, nullptr, 0), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "abcde");
    EXPECT_EQ(static_cast<SB*>(h)->Total, 2);
    EXPECT_EQ(SBSetMax(h, 100), 8192);   // refused while data is held
    EXPECT_EQ(SBRead(h, 8, 0, out, nullptr, nullptr, 0), 2);
    EXPECT_EQ(SBSetMax(h, 100), 100);
    SBFree(h);
}

}  // namespace
