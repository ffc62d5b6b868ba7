// The first-fit heap, the memory front end and malloc/free on a booted kernel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "korvo/heaps/HeapMem.h"
#include "korvo/rts/MemAlloc.h"
#include "korvo/testing/TraceCapture.h"
#include "qel/runtime/Memory.h"

using korvo_testing::TraceCapture;

namespace {

// Checks the heap's list after each kind of split, merge and refusal, then the allocators layered
// on top of it. The fixture gives each of its tests a fresh heap with one free block at a known
// address, so exact addresses and sizes can be expected. Tests on the default heap compare its
// statistics before and after instead, because other code uses it too. Invalid frees are run as
// death tests in a child process, which leaves the parent's heap unchanged.
qel_runtime_Memory_Stats stats_of(zel_korvo_heaps_HeapMem_Handle heap)
{
    qel_runtime_Memory_Stats s;
    zel_korvo_heaps_HeapMem_getStats__E(heap, &s);
    return s;
}

qel_runtime_Memory_Stats default_stats()
{
    qel_runtime_Memory_Stats s;
    qel_runtime_IHeap_getStats(qel_runtime_Memory_defaultHeapInstance__C, &s);
    return s;
}

// Returns address and size pairs in list order, which is address order. It walks the list without
// the gate, so nothing else may use the heap meanwhile.
std::vector<std::pair<qel_UArg, qel_UInt>> free_blocks(zel_korvo_heaps_HeapMem_Handle heap)
{
    std::vector<std::pair<qel_UArg, qel_UInt>> blocks;
    for (auto* b = heap->head.next; b; b = b->next) blocks.push_back({reinterpret_cast<qel_UArg>(b), b->size});
    return blocks;
}

// A heap of its own, the default heap's size, over a buffer whose start is 8 bytes past a
// multiple of 64.
class HeapMemTest : public ::testing::Test {
protected:
    static constexpr qel_UInt kSize = 0x100000;
    void SetUp() override
    {
        // Aligned to 8 but not to 64: set-up skips no bytes, while a 64-byte alignment request has
        // to leave a fragment. The 64 spare bytes of the buffer make room for this shift.
        start = reinterpret_cast<qel_UArg>(buffer) + 8;
        zel_korvo_heaps_HeapMem_Params params;
        zel_korvo_heaps_HeapMem_Params__init__S(&params);
        params.buf = reinterpret_cast<qel_Ptr>(start);
        params.size = kSize;
        zel_korvo_heaps_HeapMem_Instance_init__E(&heap, &params);
    }
    // One static buffer serves all tests of the fixture; each SetUp lays a new list over it, so
    // blocks a test leaves allocated do not matter.
    alignas(64) static inline char buffer[kSize + 64];
    zel_korvo_heaps_HeapMem_Object heap;
    qel_UArg start = 0;
};

TEST_F(HeapMemTest, AlignedRequestKeepsTheLeadingFragmentFree)
{
    qel_Ptr p = zel_korvo_heaps_HeapMem_alloc__E(&heap, 100, 64, nullptr);
    EXPECT_EQ(reinterpret_cast<qel_UArg>(p), start + 56);
    // 100 bytes round up to 104, and the next multiple of 64 is 56 bytes past start, so the tail
    // begins at start + 160.
    const std::vector<std::pair<qel_UArg, qel_UInt>> expected = {{start, 56}, {start + 56 + 104, kSize - 56 - 104}};
    EXPECT_EQ(free_blocks(&heap), expected);
    zel_korvo_heaps_HeapMem_free__E(&heap, p, 100);
    // The freed block touches free memory on both sides, so this one free exercises both merges.
    EXPECT_EQ(free_blocks(&heap), (std::vector<std::pair<qel_UArg, qel_UInt>>{{start, kSize}}));
}

TEST_F(HeapMemTest, SmallAlignmentsBecomeTheBlockAlignment)
{
    qel_Ptr a = zel_korvo_heaps_HeapMem_alloc__E(&heap, 3, 4, nullptr);
    // The heap's own allocator asserts on an alignment of 0, so that value is tried through the
    // memory front end.
    qel_Ptr b = qel_runtime_Memory_alloc__E(reinterpret_cast<qel_runtime_IHeap_Handle>(&heap), 3, 0, nullptr);
    EXPECT_EQ(reinterpret_cast<qel_UArg>(a), start);
    EXPECT_EQ(reinterpret_cast<qel_UArg>(b), start + 8);
}

TEST_F(HeapMemTest, FreeingNeighboursInAnyOrderLeavesOneBlock)
{
    // The orders reach different merges. In {2, 1, 0} each block joins the free one above it; in
    // {0, 2, 1} the middle block closes a gap between two free ones; in {0, 1, 2} the first stays
    // alone until the second joins it.
    const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {0, 2, 1}, {2, 0, 1}};
    for (const auto& order : orders) {
        qel_Ptr blocks[3];
        for (qel_Ptr& b : blocks) b = zel_korvo_heaps_HeapMem_alloc__E(&heap, 24, 8, nullptr);
        for (int i : order) zel_korvo_heaps_HeapMem_free__E(&heap, blocks[i], 24);
        const qel_runtime_Memory_Stats s = stats_of(&heap);
        EXPECT_EQ(s.totalFreeSize, kSize);
        // A missed merge would leave the total right but make the largest block smaller than the
        // heap.
        EXPECT_EQ(s.largestFreeSize, kSize);
        EXPECT_EQ(s.totalSize, kSize);
    }
}

TEST_F(HeapMemTest, RequestLargerThanAnyBlockNamesTheHeapAndLeavesTheListAlone)
{
    qel_runtime_Error_Block eb;
    eb.unused = 0;
    qel_runtime_Error_init__E(&eb);
    TraceCapture trace;
    // One granule more than the whole heap, so rounding succeeds and the list search is what
    // fails.
    EXPECT_EQ(zel_korvo_heaps_HeapMem_alloc__E(&heap, kSize + 8, 8, &eb), nullptr);
    EXPECT_EQ(eb.id, zel_korvo_heaps_HeapMem_E_memory);
    EXPECT_EQ(eb.data.arg[0], reinterpret_cast<qel_UArg>(&heap));
    char want[96];
    // The line number is taken from the error block, so edits to the heap's source do not break
    // the expected text.
    std::snprintf(want, sizeof want, "zel.korvo.heaps.HeapMem: line %d: out of memory: handle=0x%x, size=%u\n",
                  int(eb.site.line), unsigned(reinterpret_cast<qel_UArg>(&heap)), unsigned(kSize + 8));
    EXPECT_EQ(trace.text(), want);
    EXPECT_EQ(free_blocks(&heap), (std::vector<std::pair<qel_UArg, qel_UInt>>{{start, kSize}}));
}

TEST_F(HeapMemTest, SizesNearTheTopOfTheAddressSpaceFailInsteadOfWrapping)
{
    // The first two fail in the round-up, where 0xFFFFFFF9 + 7 would wrap to 0. The third rounds
    // without wrapping and is refused because no block is that large.
    for (qel_UInt size : {0xFFFFFFFFu, 0xFFFFFFF9u, 0xFFFFFFF0u}) {
        qel_runtime_Error_Block eb;
        eb.unused = 0;
        qel_runtime_Error_init__E(&eb);
        EXPECT_EQ(zel_korvo_heaps_HeapMem_alloc__E(&heap, size, 8, &eb), nullptr) << size;
        EXPECT_TRUE(qel_runtime_Error_check__E(&eb));
    }
    EXPECT_EQ(stats_of(&heap).totalFreeSize, kSize);
}

TEST_F(HeapMemTest, DoubleFreeIsAnInvalidFree)
{
    qel_Ptr p = zel_korvo_heaps_HeapMem_alloc__E(&heap, 32, 8, nullptr);
    zel_korvo_heaps_HeapMem_free__E(&heap, p, 32);
    // The first free merged the block with the tail, so a free block now starts at p. The walk
    // stops there at once, and the distance of 0 to it is less than 32.
    EXPECT_EXIT(zel_korvo_heaps_HeapMem_free__E(&heap, p, 32), testing::ExitedWithCode(134),
                "zel.korvo.heaps.HeapMem: line [0-9]+: assertion failure: A_invalidFree: Invalid free\n"
                "qel.runtime.Error.raise: terminating execution");
}

TEST_F(HeapMemTest, FreeOutsideTheHeapOrOverlappingAFreeBlockIsAnInvalidFree)
{
    qel_Ptr p = zel_korvo_heaps_HeapMem_alloc__E(&heap, 32, 8, nullptr);
    // Claiming 40 bytes for a 32-byte block would reach 8 bytes into the free tail.
    EXPECT_EXIT(zel_korvo_heaps_HeapMem_free__E(&heap, p, 40), testing::ExitedWithCode(134), "A_invalidFree");
    // The heap's end is aligned but has no bytes left; the next case lies inside the heap but is
    // misaligned.
    EXPECT_EXIT(zel_korvo_heaps_HeapMem_free__E(&heap, reinterpret_cast<qel_Ptr>(start + kSize), 8),
                testing::ExitedWithCode(134), "A_invalidFree");
    EXPECT_EXIT(zel_korvo_heaps_HeapMem_free__E(&heap, reinterpret_cast<qel_Ptr>(start + 4), 8),
                testing::ExitedWithCode(134), "A_invalidFree");
}

// No block is ever allocated with no bytes. Freed at the heap's end, such a block's header
// would land past the buffer; at a free block's start, the list would point at itself.
TEST_F(HeapMemTest, FreeOfNoBytesIsAnInvalidFree)
{
    qel_Ptr p = zel_korvo_heaps_HeapMem_alloc__E(&heap, 32, 8, nullptr);
    const qel_UArg block = reinterpret_cast<qel_UArg>(p);
    // The heap's end, the start of the free tail and the start of a live block: a size of 0 is
    // refused wherever it points.
    for (qel_UArg at : {start + kSize, block + 32, block}) {
        EXPECT_EXIT(zel_korvo_heaps_HeapMem_free__E(&heap, reinterpret_cast<qel_Ptr>(at), 0),
                    testing::ExitedWithCode(134), "A_invalidFree")
            << at - start;
    }
}

TEST(MallocTest, OneByteTakesSixteenAndFreeGivesThemBack)
{
    const qel_runtime_Memory_Stats before = default_stats();
    auto* p = static_cast<qel_UArg*>(zel_korvo_rts_MemAlloc_alloc(1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<qel_UArg>(p) % 8, 0u);
    // The two words before the pointer hold the block's start and its size: 1 byte plus 8 of
    // bookkeeping is 9, which the heap rounds to 16.
    EXPECT_EQ(p[-2], reinterpret_cast<qel_UArg>(p - 2));
    EXPECT_EQ(p[-1], 9u);
    EXPECT_EQ(default_stats().totalFreeSize, before.totalFreeSize - 16);
    zel_korvo_rts_MemAlloc_free(p);
    EXPECT_EQ(default_stats().totalFreeSize, before.totalFreeSize);
}

TEST(MallocTest, ZeroNullAndHugeSizesLeaveTheHeapAlone)
{
    const qel_runtime_Memory_Stats before = default_stats();
    EXPECT_EQ(zel_korvo_rts_MemAlloc_alloc(0), nullptr);
    zel_korvo_rts_MemAlloc_free(nullptr);
    TraceCapture trace;
    // Adding the 8 bookkeeping bytes to 0xFFFFFFFF would wrap to 7, a request the heap could meet,
    // so failure here shows that the sum is guarded.
    for (size_t size : {size_t(0xFFFFFFFF), size_t(0xFFFFFFF9), size_t(0xFFFFFFF0)})
        EXPECT_EQ(zel_korvo_rts_MemAlloc_alloc(size), nullptr) << size;
    EXPECT_NE(trace.text().find("out of memory"), std::string::npos);
    EXPECT_EQ(default_stats().totalFreeSize, before.totalFreeSize);
}

TEST(HeapMemCreate, AHeapCreatedThroughTheInterfaceTableManagesItsBufferUntilDeleted)
{
    // Aligned to 8 and a multiple of 8 long, so set-up trims nothing and totalSize equals the
    // array's size.
    alignas(8) static char area[4096];
    zel_korvo_heaps_HeapMem_Params params;
    zel_korvo_heaps_HeapMem_Params__init__S(&params);
    params.buf = area;
    params.size = sizeof area;
    const qel_runtime_IHeap_Fxns* fxns = &zel_korvo_heaps_HeapMem_Module__FXNS__C;
    // Taken before the creation, because the heap object itself comes out of the default heap.
    qel_runtime_Memory_Stats before = default_stats();
    qel_runtime_IHeap_Handle heap = fxns->__create(&params, nullptr);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->fxns, fxns);
    qel_Ptr block = heap->fxns->alloc(heap, 100, 8, nullptr);
    EXPECT_GE(static_cast<char*>(block), area);
    EXPECT_LT(static_cast<char*>(block), area + sizeof area);
    qel_runtime_Memory_Stats s;
    heap->fxns->getStats(heap, &s);
    EXPECT_EQ(s.totalSize, sizeof area);
    EXPECT_EQ(s.totalFreeSize, sizeof area - 104);
    heap->fxns->free(heap, block, 100);
    qel_runtime_Types_Label label{};
    fxns->__label(heap, &label);
    EXPECT_EQ(label.handle, heap);
    EXPECT_EQ(label.modId, zel_korvo_heaps_HeapMem_Module__id);
    // Takes the handle's address so that the handle can be cleared.
    fxns->__delete(&heap);
    EXPECT_EQ(heap, nullptr);
    EXPECT_EQ(default_stats().totalFreeSize, before.totalFreeSize);   // the object went back
}

}  // namespace
