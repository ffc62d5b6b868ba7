// The packet memory pools on a booted kernel, with the switch driver's default OS hooks for
// their queues: the size classes at their boundaries, one class never standing in for
// another, alignment retries, frees by class, the ring and descriptor callbacks, and the
// pools' life from initialisation to de-initialisation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drv/anvl/test/AnvlFixture.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"
#include "korvo/testing/TraceCapture.h"
#include "utils/mem/AnvlAppMemUtils.h"

namespace {

using korvo_testing::TraceCapture;

// The number of free elements in each queue. counts() and kFull fill the fields by position, so
// all three have to keep the same order.
struct FullCounts {
    uint32_t ring, desc, large, medium, small;
    bool operator==(const FullCounts&) const = default;
};

// Reads the queues' own count fields, so after a de-initialisation all five are 0.
FullCounts counts()
{
    const AnvlAppMemUtils_MemAllocObj& m = gAnvlAppMemUtilsObj;
    return {m.ringMemQ.count, m.dmaDescFreeQ.count, m.ethPktMem_LargePoolQ.count, m.ethPktMem_MediumPoolQ.count,
            m.ethPktMem_SmallPoolQ.count};
}
// Written as numbers, not with the header's constants, so a change of pool size has to be made
// here too.
constexpr FullCounts kFull = {32, 2048, 2048, 1024, 1024};

// Each test starts with freshly built pools and has to end with full ones. Packets taken through
// alloc() are returned by TearDown; rings, descriptors and packets from direct calls have to be
// freed by the test itself.
class AnvlAppMemUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come first, because building the queues already needs the driver's OS hooks.
        anvl_test::installDriverUtilities();
        ASSERT_EQ(AnvlAppMemUtils_init(), ANVL_SOK);
    }
    void TearDown() override
    {
        // The order matters: packets go back before the counts are compared, and the counts are
        // compared before deInit clears the queues.
        for (AnvlDma_PktInfo* p : pkts) AnvlAppMemUtils_freeEthPktFxn(p);
        EXPECT_EQ(counts(), kFull);
        TraceCapture quiet;
        AnvlAppMemUtils_deInit();
        // deInit prints a line for each short queue, so an empty capture means it found none.
        EXPECT_EQ(quiet.text(), "");
        EXPECT_FALSE(gAnvlAppMemUtilsObj.memUtilsInitFlag);
    }
    // Marks the packet with the fixture as its appPriv and remembers it for TearDown, so a test
    // must not free it as well. A refusal is passed on as nullptr and not recorded.
    AnvlDma_PktInfo* alloc(uint32_t size, uint32_t align = 128)
    {
        AnvlDma_PktInfo* p = AnvlAppMemUtils_allocEthPktFxn(this, size, align);
        if (p != nullptr) pkts.push_back(p);
        return p;
    }
    std::vector<AnvlDma_PktInfo*> pkts;
};

// Runs `fn` in a task above the test runner. A failed assertion holds that task for good; a
// task above both sets it aside a tick later, so the runner goes on and can read what it
// printed.
void runUntilHeld(void (*fn)())
{
    // Both are static because the task functions are lambdas passed as plain function pointers,
    // which cannot capture. `body` has to be set before the tasks start.
    static zel_korvo_knl_Task_Handle held;
    static void (*body)();
    body = fn;
    (void)korvo_testing::start_task(korvo_testing::kRunnerPriority + 2, [](qel_UArg, qel_UArg) {
        // This task has the higher priority and starts first; its sleep lets the task below it run
        // `body`. By the time it wakes, `held` has to be set.
        zel_korvo_knl_Task_sleep__E(1);
        (void)zel_korvo_knl_Task_setPri__E(held, -1);
    });
    (void)korvo_testing::start_task(korvo_testing::kRunnerPriority + 1, [](qel_UArg, qel_UArg) {
        // Stored before body() runs, because a failed assertion never returns from it.
        held = zel_korvo_knl_Task_self__E();
        body();
    });
}

// Does in the test what `enclosing` does inside the library, where it is local to its source file.
const AnvlAppMemUtils_AppPktInfoMem* recordOf(const AnvlDma_PktInfo* p)
{
    return reinterpret_cast<const AnvlAppMemUtils_AppPktInfoMem*>(reinterpret_cast<const uint8_t*>(p) -
                                                                  offsetof(AnvlAppMemUtils_AppPktInfoMem, appPktInfo));
}

TEST_F(AnvlAppMemUtilsTest, EachSizeComesFromTheSmallestClassThatHoldsIt)
{
    struct Case {
        uint32_t size;
        uint32_t classSize;   // 0: refused
        const AnvlAppMemUtils_AppPktInfoMem* records;
        const uint8_t* buffers;
        uint32_t count;
    };
    // Sizes on both sides of each class limit: 512 and 513, 1024 and 1025, 1536 and 1537. A size
    // of 0 is served too, from the small class.
    const Case cases[] = {
        {0, 512, gAppPktInfoMem_SmallPool, &gEthPktMem_SmallPool[0][0], 1024},
        {512, 512, gAppPktInfoMem_SmallPool, &gEthPktMem_SmallPool[0][0], 1024},
        {513, 1024, gAppPktInfoMem_MediumPool, &gEthPktMem_MediumPool[0][0], 1024},
        {1024, 1024, gAppPktInfoMem_MediumPool, &gEthPktMem_MediumPool[0][0], 1024},
        {1025, 1536, gAppPktInfoMem_LargePool, &gEthPktMem_LargePool[0][0], 2048},
        {1536, 1536, gAppPktInfoMem_LargePool, &gEthPktMem_LargePool[0][0], 2048},
        {1537, 0, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The packets stay out until TearDown, so two cases of one class get different records.
        // With fresh pools, 1025 takes large record 0 and 1536 takes record 1, whose buffer starts
        // 1536 bytes into the pool.
        AnvlDma_PktInfo* p = alloc(c.size);
        if (c.classSize == 0) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->orgBufLen, c.classSize);
        EXPECT_EQ(p->appPriv, this);
        EXPECT_EQ(recordOf(p)->orgBufSize, c.classSize);
        // Record i of the class, with buffer i of the class.
        const auto i = static_cast<uint32_t>(recordOf(p) - c.records);
        // A record lying before the array gives a negative difference, which the cast turns into a
        // huge index that fails here.
        ASSERT_LT(i, c.count);
        EXPECT_EQ(p->bufPtr, c.buffers + i * c.classSize);
    }
}

TEST_F(AnvlAppMemUtilsTest, AnExhaustedSmallClassGivesNullThoughMediumAndLargeAreFree)
{
    // Takes all 1024 small records, so the next request for 100 bytes has to fail. The 600-byte
    // request at the end is served because it belongs to medium.
    for (uint32_t i = 0; i < ANVL_APPMEMUTILS_NUM_SMALL_POOL_PKTS; ++i) ASSERT_NE(alloc(100), nullptr);
    EXPECT_EQ(alloc(100), nullptr);
    EXPECT_EQ(counts().medium, 1024u);
    EXPECT_EQ(counts().large, 2048u);
    EXPECT_NE(alloc(600), nullptr);
}

TEST_F(AnvlAppMemUtilsTest, AFreedPacketGoesBackToItsOwnClassWhateverLengthItsUserSet)
{
    // Allocated directly, not through alloc(), because the test frees the packet itself and
    // TearDown would free it a second time. 700 bytes come from medium.
    AnvlDma_PktInfo* p = AnvlAppMemUtils_allocEthPktFxn(nullptr, 700, 128);
    ASSERT_NE(p, nullptr);
    // A length of 60 would fit the small class, so a free that went by userBufLen would leave
    // medium at 1023.
    p->userBufLen = 60;
    EXPECT_EQ(counts().medium, 1023u);
    AnvlAppMemUtils_freeEthPktFxn(p);
    EXPECT_EQ(counts().medium, 1024u);
    EXPECT_EQ(counts().small, 1024u);
    // Reading through `p` after the free works because the records are static memory; a free only
    // queues them.
    EXPECT_EQ(p->appPriv, nullptr);
    EXPECT_EQ(gAnvlAppMemUtilsObj.ethPktMem_MediumPoolQ.pTail, &recordOf(p)->node);
}

TEST_F(AnvlAppMemUtilsTest, AnAlignmentTheHeadBufferMissesGivesNullAndMovesItToTheTail)
{
    const AnvlAppMemUtils_AppPktInfoMem* head =
        reinterpret_cast<const AnvlAppMemUtils_AppPktInfoMem*>(gAnvlAppMemUtilsObj.ethPktMem_SmallPoolQ.pHead);
    const auto addr = reinterpret_cast<uintptr_t>(head->appPktInfo.bufPtr);
    // `addr & -addr` keeps only the lowest set bit. For an address ending in 0x400 that is 0x400,
    // so the alignment asked for is 0x800, and the bit at 0x400 makes the buffer miss it.
    const auto missed = static_cast<uint32_t>((addr & -addr) << 1);   // twice its lowest set bit
    EXPECT_EQ(alloc(64, missed), nullptr);
    EXPECT_EQ(gAnvlAppMemUtilsObj.ethPktMem_SmallPoolQ.pTail, &head->node);
    // The count is back at 1024 because the refused record was queued again, not lost.
    EXPECT_EQ(counts().small, 1024u);
    AnvlDma_PktInfo* next = alloc(64);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(recordOf(next), head);
}

TEST_F(AnvlAppMemUtilsTest, ASecondInitLeavesTheQueuesAndWhatIsAllocated)
{
    AnvlDma_PktInfo* p = alloc(1500);
    void* ring = AnvlAppMemUtils_allocRingMemFxn(nullptr, 128, 128);
    ASSERT_NE(ring, nullptr);
    // One large packet and one ring block are out, so this holds 2047 and 31. A rebuild would show
    // up as kFull.
    const FullCounts before = counts();
    EXPECT_EQ(AnvlAppMemUtils_init(), ANVL_SOK);
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(p->appPriv, this);
    AnvlAppMemUtils_freeRingMemFxn(nullptr, ring, 128);
}

TEST_F(AnvlAppMemUtilsTest, RingBlocksAreWholeAlignedBlocksUntilThe32AreTaken)
{
    std::vector<void*> rings;
    // One element takes as much as 256: each request removes one whole block. The loop after this
    // one takes the remaining 29.
    for (uint32_t elems : {1u, 128u, 256u}) {
        void* r = AnvlAppMemUtils_allocRingMemFxn(nullptr, elems, 128);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % 128, 0u);
        rings.push_back(r);
    }
    while (void* r = AnvlAppMemUtils_allocRingMemFxn(nullptr, 8, 128)) rings.push_back(r);
    EXPECT_EQ(rings.size(), ANVL_APPMEMUTILS_NUM_RING_MEM);
    // The count passed to a free is ignored, so 8 also does for the blocks taken with 1, 128 and
    // 256.
    for (void* r : rings) AnvlAppMemUtils_freeRingMemFxn(nullptr, r, 8);
}

TEST_F(AnvlAppMemUtilsTest, DescriptorsAreAlignedAndComeBackThroughTheirFree)
{
    std::vector<AnvlDma_DmaDesc*> descs;
    while (AnvlDma_DmaDesc* d = AnvlAppMemUtils_allocDmaDescFxn(nullptr, 128)) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 128, 0u);
        descs.push_back(d);
    }
    EXPECT_EQ(descs.size(), ANVL_APPMEMUTILS_NUM_DMA_DESC);
    for (AnvlDma_DmaDesc* d : descs) AnvlAppMemUtils_freeDmaDescFxn(nullptr, d);
    EXPECT_EQ(counts().desc, ANVL_APPMEMUTILS_NUM_DMA_DESC);
}

TEST_F(AnvlAppMemUtilsTest, DeInitWithTwoDescriptorsOutPrintsTheShortQueueAndAsserts)
{
    AnvlDma_DmaDesc* out[2] = {AnvlAppMemUtils_allocDmaDescFxn(nullptr, 128),
                               AnvlAppMemUtils_allocDmaDescFxn(nullptr, 128)};
    // Only the descriptor queue is short. The ring queue is checked before it but is full and
    // prints nothing, so the descriptor line has to open the text; rfind with position 0 tests for
    // just that prefix.
    TraceCapture printed;
    runUntilHeld(AnvlAppMemUtils_deInit);
    EXPECT_EQ(printed.text().rfind("DmaDesQ: Before: 2048, after: 2046\nAssertion @ Line: ", 0), 0u);
    EXPECT_TRUE(gAnvlAppMemUtilsObj.memUtilsInitFlag);   // held before it forgot the queues
    // The queues survived the held deInit, so these frees still work and TearDown finds the pool
    // full.
    for (AnvlDma_DmaDesc* d : out) AnvlAppMemUtils_freeDmaDescFxn(nullptr, d);
}

TEST_F(AnvlAppMemUtilsTest, ADescriptorTheAlignmentMissesGivesNullAndMovesToTheTail)
{
    const auto* head = reinterpret_cast<const AnvlAppMemUtils_DmaDescMem*>(gAnvlAppMemUtilsObj.dmaDescFreeQ.pHead);
    const auto addr = reinterpret_cast<uintptr_t>(&head->dmaDesc);
    const auto missed = static_cast<uint32_t>((addr & -addr) << 1);   // twice its lowest set bit
    EXPECT_EQ(AnvlAppMemUtils_allocDmaDescFxn(nullptr, missed), nullptr);
    EXPECT_EQ(gAnvlAppMemUtilsObj.dmaDescFreeQ.pTail, &head->node);
    EXPECT_EQ(counts().desc, ANVL_APPMEMUTILS_NUM_DMA_DESC);
    // The refusal comes before the state change, so the descriptor is queued again still marked
    // FREE.
    EXPECT_EQ(head->dmaDescState, ANVL_DESCSTATE_MEMMGR_FREE);
}

// At namespace scope because the steps below are lambdas stored as plain function pointers, which
// cannot capture a local.
AnvlDma_PktInfo* gBroken;

// Neither is taken into a queue: the ring pool keeps its blocks, the record stays out.
TEST_F(AnvlAppMemUtilsTest, AnOversizedRingRequestOrARecordOfNoClassIsAnAssertion)
{
    // `expression` is the asserted condition as printed, so renaming a variable in one of those
    // assertions means changing the text here.
    const struct {
        const char* what;
        void (*step)();
        const char* expression;
    } cases[] = {
        {"257 ring elements", [] { (void)AnvlAppMemUtils_allocRingMemFxn(nullptr, 257, 128); },
         "numRingEle <= ANVL_APPMEMUTILS_RING_MAX_ELEM_CNT : failed !!!\n"},
        {"a record of 700 bytes", [] { AnvlAppMemUtils_freeEthPktFxn(gBroken); }, "c != nullptr : failed !!!\n"},
    };
    gBroken = alloc(100);
    ASSERT_NE(gBroken, nullptr);
    auto* rec = const_cast<AnvlAppMemUtils_AppPktInfoMem*>(recordOf(gBroken));
    // 700 equals none of 512, 1024 and 1536, so classOfRecord finds no queue for the record.
    rec->orgBufSize = 700;
    for (const auto& c : cases) {
        TraceCapture printed;
        runUntilHeld(c.step);
        const std::string text = printed.text();
        EXPECT_EQ(text.rfind("Assertion @ Line: ", 0), 0u) << c.what << ": " << text;
        EXPECT_NE(text.find(c.expression), std::string::npos) << c.what << ": " << text;
        // The element count is asserted before the dequeue, so all 32 ring blocks are still
        // queued.
        EXPECT_EQ(counts().ring, ANVL_APPMEMUTILS_NUM_RING_MEM) << c.what;
        EXPECT_EQ(counts().small, ANVL_APPMEMUTILS_NUM_SMALL_POOL_PKTS - 1) << c.what;
    }
    rec->orgBufSize = ANVL_APPMEMUTILS_SMALL_POOL_PKT_SIZE;   // the fixture's free takes it back
}

TEST_F(AnvlAppMemUtilsTest, BeforeInitNothingIsHandedOutAndAFreeIsIgnored)
{
    AnvlDma_PktInfo* held = AnvlAppMemUtils_allocEthPktFxn(nullptr, 64, 128);
    ASSERT_NE(held, nullptr);
    // Returned first so that deInit finds the pools full. The pointer stays usable for the later
    // free because the record is static.
    AnvlAppMemUtils_freeEthPktFxn(held);
    AnvlAppMemUtils_deInit();
    EXPECT_EQ(AnvlAppMemUtils_allocEthPktFxn(nullptr, 64, 128), nullptr);
    EXPECT_EQ(AnvlAppMemUtils_allocRingMemFxn(nullptr, 8, 128), nullptr);
    EXPECT_EQ(AnvlAppMemUtils_allocDmaDescFxn(nullptr, 128), nullptr);
    AnvlAppMemUtils_freeEthPktFxn(held);
    // deInit zeroed the queue object, so 0 here shows that the free queued nothing.
    EXPECT_EQ(gAnvlAppMemUtilsObj.ethPktMem_SmallPoolQ.count, 0u);
    // TearDown also needs this, since it expects built and full pools.
    ASSERT_EQ(AnvlAppMemUtils_init(), ANVL_SOK);   // rebuilt full, as the next switch open does
    EXPECT_EQ(counts(), kFull);
}

}  // namespace
