// Mailboxes on a booted kernel: slot sizes, order, full and empty mailboxes with and without
// waiting, and a receiver that runs as soon as the post is done.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "korvo/knl/Clock.h"
#include "korvo/knl/Mailbox.h"
#include "korvo/testing/TaskControl.h"
#include "qel/runtime/Memory.h"

using namespace korvo_testing;

namespace {

constexpr int kAbortStatus = 134;

struct Msg {
    char text[60];
};

Msg msg(const char* text)
{
    Msg m{};
    std::strncpy(m.text, text, sizeof m.text - 1);
    return m;
}

// Parameters initialised in place: the record must be the one its init saw.
void caller_buffer(zel_korvo_knl_Mailbox_Params* params, uint8_t* buf, qel_UInt size)
{
    zel_korvo_knl_Mailbox_Params__init__S(params);
    params->buf = buf;
    params->bufSize = size;
}

qel_UInt default_free()
{
    qel_runtime_Memory_Stats s;
    qel_runtime_IHeap_getStats(qel_runtime_Memory_defaultHeapInstance__C, &s);
    return s.totalFreeSize;
}

uint32_t ticks()
{
    return zel_korvo_knl_Clock_Module__state__V.ticks;
}

TEST(MailboxTest, AnAllocatedBufferHoldsSlotsOfMessagePlusLinkRoundedToEight)
{
    zel_korvo_knl_Mailbox_Handle mbx = zel_korvo_knl_Mailbox_create(sizeof(Msg), 4, nullptr, nullptr);
    ASSERT_NE(mbx, nullptr);
    ASSERT_NE(mbx->allocBuf, nullptr);
    auto* slot = zel_korvo_knl_Queue_head(&mbx->freeQue);
    for (int i = 0; i < 4; ++i, slot = zel_korvo_knl_Queue_next(slot))
        EXPECT_EQ(reinterpret_cast<uint8_t*>(slot), static_cast<uint8_t*>(mbx->allocBuf) + 72 * i);   // 60 + 8 -> 72
    EXPECT_EQ(slot, zel_korvo_knl_Queue_sentinel(&mbx->freeQue));
}

TEST(MailboxTest, ACallerBufferHoldsExactlyMessagePlusLink)
{
    static std::array<uint8_t, 272> buf;
    zel_korvo_knl_Mailbox_Params params;
    caller_buffer(&params, buf.data(), sizeof buf);
    zel_korvo_knl_Mailbox_Handle mbx = zel_korvo_knl_Mailbox_create(sizeof(Msg), 4, &params, nullptr);
    ASSERT_NE(mbx, nullptr);
    EXPECT_EQ(mbx->allocBuf, nullptr);
    auto* last = zel_korvo_knl_Queue_prev(zel_korvo_knl_Queue_sentinel(&mbx->freeQue));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(last), buf.data() + 3 * 68);
}

TEST(MailboxTest, MessagesLeaveInOrderAndAFullOrEmptyMailboxTimesOut)
{
    zel_korvo_knl_Mailbox_Handle mbx = zel_korvo_knl_Mailbox_create(sizeof(Msg), 4, nullptr, nullptr);
    ASSERT_NE(mbx, nullptr);
    Msg out = msg("untouched");
    EXPECT_FALSE(zel_korvo_knl_Mailbox_pend__E(mbx, &out, 0));
    EXPECT_STREQ(out.text, "untouched");
    for (const char* t : {"A", "B", "C", "D"}) {
        Msg m = msg(t);
        EXPECT_TRUE(zel_korvo_knl_Mailbox_post__E(mbx, &m, 0)) << t;
    }
    Msg fifth = msg("E");
    const uint32_t start = ticks();
    EXPECT_FALSE(zel_korvo_knl_Mailbox_post__E(mbx, &fifth, 0));
    EXPECT_EQ(ticks(), start);
    EXPECT_FALSE(zel_korvo_knl_Mailbox_post__E(mbx, &fifth, 10));
    EXPECT_GE(ticks() - start, 10u);
    EXPECT_EQ(mbx->numFreeMsgs, 0u);
    std::string got;
    while (zel_korvo_knl_Mailbox_pend__E(mbx, &out, 0)) got += out.text;
    EXPECT_EQ(got, "ABCD");
    EXPECT_EQ(mbx->numFreeMsgs, 4u);
}

// 0x10000001 slots of 16 bytes would wrap to a 16-byte buffer: too large for any heap instead.
TEST(MailboxTest, ASlotCountWhoseBufferSizeWrapsFailsAsOutOfMemory)
{
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    EXPECT_EQ(zel_korvo_knl_Mailbox_create(8, 0x10000001, nullptr, &eb), nullptr);
    EXPECT_TRUE(qel_runtime_Error_check__E(&eb));
}

// The free-slot count is a semaphore's 16-bit count: 0 slots, and more than 65,535, are
// refused before anything is allocated, the error in the caller's block.
TEST(MailboxTest, ASlotCountOfZeroOrBeyondSixteenBitsIsRefusedBeforeAllocating)
{
    static std::array<uint8_t, 64> buf;
    const struct {
        qel_UInt numMsgs;
        bool callerBuffer;
    } cases[] = {{0, false}, {65536, false}, {65537, false}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.numMsgs);
        zel_korvo_knl_Mailbox_Params params;
        caller_buffer(&params, c.callerBuffer ? buf.data() : nullptr, c.callerBuffer ? sizeof buf : 0);
        const qel_UInt before = default_free();
        qel_runtime_Error_Block eb;
        qel_runtime_Error_init__E(&eb);
        EXPECT_EQ(zel_korvo_knl_Mailbox_create(sizeof(Msg), c.numMsgs, &params, &eb), nullptr);
        EXPECT_EQ(eb.id, qel_runtime_Error_E_memory);
        EXPECT_EQ(default_free(), before);
    }
}

// The largest count, 65,535 slots, all hold a message at once and give them back in order.
TEST(MailboxTest, TheLargestSlotCountHoldsEveryMessage)
{
    constexpr qel_UInt kSlots = 65535;
    static std::array<uint8_t, kSlots * (sizeof(uint32_t) + sizeof(zel_korvo_knl_Mailbox_MbxElem))> buf;
    zel_korvo_knl_Mailbox_Params params;
    caller_buffer(&params, buf.data(), sizeof buf);
    zel_korvo_knl_Mailbox_Handle mbx = zel_korvo_knl_Mailbox_create(sizeof(uint32_t), kSlots, &params, nullptr);
    ASSERT_NE(mbx, nullptr);
    for (uint32_t i = 0; i < kSlots; ++i) ASSERT_TRUE(zel_korvo_knl_Mailbox_post__E(mbx, &i, 0)) << i;
    uint32_t m = kSlots;
    EXPECT_FALSE(zel_korvo_knl_Mailbox_post__E(mbx, &m, 0));
    for (uint32_t i = 0; i < kSlots; ++i) {
        ASSERT_TRUE(zel_korvo_knl_Mailbox_pend__E(mbx, &m, 0)) << i;
        ASSERT_EQ(m, i);
    }
    EXPECT_FALSE(zel_korvo_knl_Mailbox_pend__E(mbx, &m, 0));
}

zel_korvo_knl_Mailbox_Handle shared;
std::string trail;

TEST(MailboxTest, AHigherPriorityReceiverRunsBeforeThePostReturns)
{
    shared = zel_korvo_knl_Mailbox_create(sizeof(Msg), 2, nullptr, nullptr);
    ASSERT_NE(shared, nullptr);
    trail.clear();
    start_task(4, [](qel_UArg, qel_UArg) {
        Msg in;
        if (zel_korvo_knl_Mailbox_pend__E(shared, &in, zel_korvo_knl_Semaphore_WAIT_FOREVER)) trail += in.text;
    });
    Msg m = msg("got it;");
    EXPECT_TRUE(zel_korvo_knl_Mailbox_post__E(shared, &m, 0));
    trail += "post returned";
    EXPECT_EQ(trail, "got it;post returned");
}

TEST(MailboxDeathTest, ACallerBufferOneByteShortIsRefused)
{
    static std::array<uint8_t, 271> buf;
    zel_korvo_knl_Mailbox_Params params;
    caller_buffer(&params, buf.data(), sizeof buf);
    EXPECT_EXIT(zel_korvo_knl_Mailbox_create(sizeof(Msg), 4, &params, nullptr), testing::ExitedWithCode(kAbortStatus),
                "zel.korvo.knl.Mailbox: line [0-9]+: assertion failure: Mailbox_create's bufSize parameter is "
                "invalid \\(too small\\)\n");
}

// 0x10000000 slots of 16 bytes would wrap to 0 bytes and pass any buffer size.
TEST(MailboxDeathTest, ACallerBufferWhoseNeededSizeWrapsIsRefused)
{
    static std::array<uint8_t, 64> buf;
    zel_korvo_knl_Mailbox_Params params;
    caller_buffer(&params, buf.data(), sizeof buf);
    EXPECT_EXIT(zel_korvo_knl_Mailbox_create(8, 0x10000000, &params, nullptr), testing::ExitedWithCode(kAbortStatus),
                "Mailbox_create's bufSize parameter is invalid \\(too small\\)\n");
}

}  // namespace
