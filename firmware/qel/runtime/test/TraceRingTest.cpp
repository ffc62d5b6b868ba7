// The trace ring: wrap-around, the flush to the debugger's host channel, exit and abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qel/runtime/SysMin.h"
#include "qel/runtime/System.h"
#include "sim/core/Soc.h"

namespace {

constexpr qel_UInt kRingSize = qel_runtime_SysMin_bufSize__C;
// This is the live state of the module, so a test can place the write index where it wants without
// printing thousands of characters.
auto& ring = qel_runtime_SysMin_Module__state__V;

// Stands in for the debugger host: records every request and takes what `accept` allows.
class TraceRingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Empties the ring before the sink is in place, so text left by earlier tests does not end
        // up in `host`.
        qel_runtime_SysMin_flush__E();
        vsoc::Soc::get().host.sink = [this](const char* buf, std::uint32_t len) {
            // Records the length asked for, not the length taken. The returned count tells the
            // flush how far it may advance.
            requests.push_back(len);
            std::int32_t n = std::min<std::int32_t>(static_cast<std::int32_t>(len), accept);
            if (n > 0) host.append(buf, static_cast<size_t>(n));
            return n;
        };
    }
    // The sink captures this fixture, so it must be removed before the fixture is destroyed.
    void TearDown() override { vsoc::Soc::get().host.sink = nullptr; }

    std::int32_t accept = 256;
    std::string host;
    std::vector<std::uint32_t> requests;
};

TEST_F(TraceRingTest, CharacterAfterTheLastIndexWrapsToZero)
{
    ring.outidx = kRingSize - 1;
    qel_runtime_SysMin_putch__E('y');
    EXPECT_EQ(ring.outbuf[kRingSize - 1], 'y');
    EXPECT_EQ(ring.outidx, 0u);
    EXPECT_TRUE(ring.wrapped);
    qel_runtime_SysMin_putch__E('z');
    EXPECT_EQ(ring.outbuf[0], 'z');
    EXPECT_EQ(ring.outidx, 1u);
}

TEST_F(TraceRingTest, FlushOfAWrappedRingIsOldestFirstInRequestsOfAtMost256Bytes)
{
    // In a wrapped ring the write index marks the oldest character. Here the order is index 10 to
    // the end, all 'o', followed by 0 to 9, all 'n'.
    ring.outidx = 10;
    ring.wrapped = qel_TRUE;
    std::fill(ring.outbuf, ring.outbuf + kRingSize, 'o');
    std::fill(ring.outbuf, ring.outbuf + 10, 'n');
    qel_runtime_SysMin_flush__E();
    ASSERT_EQ(host.size(), kRingSize);
    EXPECT_EQ(host.substr(kRingSize - 11), "o" + std::string(10, 'n'));
    EXPECT_LE(*std::max_element(requests.begin(), requests.end()), 256u);
    EXPECT_EQ(ring.outidx, 0u);
    EXPECT_FALSE(ring.wrapped);
}

TEST_F(TraceRingTest, FlushOfAnUnwrappedRingWritesWhatWasPrinted)
{
    qel_runtime_System_printf__E("%s-%d", "boot", 1);
    qel_runtime_SysMin_flush__E();
    EXPECT_EQ(host, "boot-1");
    requests.clear();
    // The first flush emptied the ring, so the second has nothing to offer and must not call the
    // host at all.
    qel_runtime_SysMin_flush__E();
    EXPECT_TRUE(requests.empty());
}

TEST_F(TraceRingTest, HostThatTakesPartIsCalledAgainAndOneThatTakesNoneEndsTheFlush)
{
    const std::string text(300, 'p');
    accept = 100;
    qel_runtime_System_printf__E("%s", text.c_str());
    qel_runtime_SysMin_flush__E();
    EXPECT_EQ(host, text);
    // Of 300 characters, 256 are offered and 100 taken. The remaining 200 are offered next, then
    // the last 100.
    EXPECT_EQ(requests, (std::vector<std::uint32_t>{256, 200, 100}));

    accept = 0;
    host.clear();
    requests.clear();
    qel_runtime_System_printf__E("%s", text.c_str());
    qel_runtime_SysMin_flush__E();
    // A host that takes nothing is asked once, and the ring is emptied all the same, so the text
    // is dropped instead of blocking the caller.
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(ring.outidx, 0u);
}

TEST(TraceRingDeathTest, ExitAndAbortFlushTheRingToTheHostChannel)
{
    // The closing $ in both patterns checks that nothing follows the flushed text.
    EXPECT_EXIT(
        {
            qel_runtime_System_printf__E("last words %d\n", 42);
            qel_runtime_System_exit__E(3);
        },
        testing::ExitedWithCode(3), "last words 42\n$");
    EXPECT_EXIT(
        {
            qel_runtime_System_printf__E("before ");
            qel_runtime_System_abort__E("gone\n");
        },
        testing::ExitedWithCode(134), "before gone\n$");
}

}  // namespace
