// Packet buffers and queues on a booted kernel: pool and heap sizes at their boundaries, the
// pool running out, refused double frees, a reopen that keeps held packets their owners',
// the copy, and queue order while an interrupt handler enqueues.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "osal/osal.h"
#include "ossa/os/mem.h"
#include "ossa/stack/pbm/pbm.h"
#include "ossa/test/StackFixture.h"
#include "vsoc/probe/Timers.h"

using namespace korvo_testing;
using namespace ossa_testing;

namespace {

class PbmTest : public ::testing::Test {
protected:
    DebugLevels levels{DBG_INFO, DBG_NONE};
    std::vector<PBM_Handle> held;
    void SetUp() override
    {
        _mmInit();
        PBM_open();
    }
    void TearDown() override
    {
        for (PBM_Handle p : held) PBM_free(p);
    }
    // Takes every pool packet still free.
    void drain_pool()
    {
        while (PBM_Handle p = PBM_alloc(100)) {
            if (p->Type != PBM_TYPE_POOL) {
                PBM_free(p);
                break;
            }
            held.push_back(p);
        }
    }
};

TEST_F(PbmTest, SizesPickPoolOrHeapAndAboveTheLargestBlockFail)
{
    const struct {
        uint32_t size;
        uint32_t type;   // 0: refused
        uint32_t bufferLen;
    } cases[] = {
        {0, PBM_TYPE_POOL, 1664},    {1664, PBM_TYPE_POOL, 1664}, {1665, PBM_TYPE_HEAP, 1665},
        {3068, PBM_TYPE_HEAP, 3068}, {3069, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        PBM_Handle p = PBM_alloc(c.size);
        if (!c.type) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Type, c.type);
        EXPECT_EQ(p->BufferLen, c.bufferLen);
        EXPECT_EQ(p->PktPriority, PBM_PRIORITY_UNSET);
        EXPECT_EQ(p->DataOffset, 0u);
        EXPECT_EQ(p->ValidLen, 0u);
        p->DataOffset = 40;   // left for the next user to find cleared
        p->PktPriority = 3;
        PBM_free(p);
    }
}

TEST_F(PbmTest, PoolRunsOutAfterItsLastPacketAndRefillsFromFrees)
{
    for (uint32_t i = 0; i < PBM_POOL_FRAMES; ++i) {
        PBM_Handle p = PBM_alloc(100);
        ASSERT_NE(p, nullptr) << i;
        ASSERT_EQ(p->Type, PBM_TYPE_POOL) << i;
        held.push_back(p);
    }
    EXPECT_EQ(PBM_alloc(100), nullptr);   // no fall-back to the memory manager
    EXPECT_NE(mmAlloc(100), nullptr);
    PBM_free(held.back());
    held.pop_back();
    PBM_Handle again = PBM_alloc(100);
    EXPECT_NE(again, nullptr);
    held.push_back(again);
}

TEST_F(PbmTest, SecondFreeOfAPacketIsRefused)
{
    PBM_Handle pool = PBM_alloc(100);
    PBM_free(pool);
    TraceCapture trace;
    PBM_free(pool);
    EXPECT_TRUE(printed(trace, "PBM_free: Packet already free"));
    drain_pool();
    EXPECT_EQ(held.size(), PBM_POOL_FRAMES);   // the packet was queued once

    PBM_Handle heap = PBM_alloc(2000);
    PBM_free(heap);
    PBM_free(heap);
    EXPECT_TRUE(printed(trace, "PBM_free: Invalid Packet"));
}

TEST_F(PbmTest, ReopenLeavesHeldPacketsWithTheirOwners)
{
    PBM_Handle mine = PBM_alloc(100);
    PBM_close();
    EXPECT_EQ(PBM_alloc(100), nullptr);
    PBM_open();
    drain_pool();
    EXPECT_EQ(held.size(), PBM_POOL_FRAMES - 1);
    for (PBM_Handle p : held) EXPECT_NE(p, mine);
    PBM_free(mine);
    PBM_Handle back = PBM_alloc(100);
    EXPECT_EQ(back, mine);
    held.push_back(back);
}

TEST_F(PbmTest, CloseStopsAllocationButFreesStillReturn)
{
    PBM_Handle p = PBM_alloc(100);
    PBM_close();
    PBM_free(p);
    PBM_open();
    drain_pool();
    EXPECT_EQ(held.size(), PBM_POOL_FRAMES);
}

TEST_F(PbmTest, CopyTakesFieldsDataAndARouteReferenceAndPointsIntoItsOwnBuffer)
{
    struct {
        uint32_t Type, RefCount;
    } route = {0x1008, 1};
    PBM_Handle src = PBM_alloc(200);
    src->DataOffset = 60;
    src->ValidLen = 100;
    src->EtherType = 0x800;
    src->hRoute = &route;
    src->pIpHdr = src->pDataBuffer + 60;
    for (int i = 0; i < 200; ++i) src->pDataBuffer[i] = static_cast<uint8_t>(i);
    PBM_Handle copy = PBM_copy(src);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->pDataBuffer, src->pDataBuffer);
    EXPECT_EQ(copy->DataOffset, 60u);
    EXPECT_EQ(copy->ValidLen, 100u);
    EXPECT_EQ(copy->EtherType, 0x800u);
    EXPECT_EQ(std::memcmp(copy->pDataBuffer + 60, src->pDataBuffer + 60, 100), 0);
    EXPECT_EQ(copy->pIpHdr, copy->pDataBuffer + 60);
    EXPECT_EQ(route.RefCount, 2u);
    src->hRoute = copy->hRoute = nullptr;
    PBM_free(src);
    PBM_free(copy);
}

TEST_F(PbmTest, EmptyQueueGivesNothingAndKeepsItsCount)
{
    PBMQ q = {};
    EXPECT_EQ(PBMQ_deq(&q), nullptr);
    EXPECT_EQ(q.Count, 0u);
}

constexpr int32_t kLine = 301;   // a line the firmware does not use
PBMQ shared;
PBM_Handle fromIsr;
void isr_enqueues(uintptr_t)
{
    HwiP_clearInterrupt(kLine);
    PBMQ_enq(&shared, fromIsr);
}

TEST_F(PbmTest, QueueKeepsArrivalOrderWhileAnInterruptHandlerEnqueues)
{
    HwiP_Params params;
    HwiP_Params_init(&params);
    params.triggerSensitivity = OSAL_ARM_GIC_TRIG_TYPE_EDGE;
    HwiP_Handle h = HwiP_create(kLine, isr_enqueues, &params);
    ASSERT_NE(h, nullptr);
    PBM_Handle a = PBM_alloc(100), b = PBM_alloc(100), c = PBM_alloc(100);
    fromIsr = PBM_alloc(100);
    shared = {};
    PBMQ_enq(&shared, a);
    // The interrupt becomes pending before b is queued and is taken when the queue's section
    // unmasks, so its packet lands right behind b, never inside b's update.
    vsoc::probe::vim().pulse(kLine);
    PBMQ_enq(&shared, b);
    PBMQ_enq(&shared, c);
    HwiP_delete(h);
    EXPECT_EQ(shared.Count, 4u);
    for (PBM_Handle want : {a, b, fromIsr, c}) {
        PBM_Handle got = PBMQ_deq(&shared);
        EXPECT_EQ(got, want);
        EXPECT_EQ(got->pNext, nullptr);
        PBM_free(got);
    }
    EXPECT_EQ(shared.pTail, nullptr);
}

}  // namespace
