// Raw push and pop on rings of the virtual SoC's ring accelerator, allocated and configured
// through the controller, in ring mode (memory and doorbell) and in a queue mode (through the
// instance's own proxy thread).
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "drv/fenn/src/FennProxy.h"
#include "drv/fenn/src/FennRing.h"
#include "drv/fenn/test/FennFixture.h"
#include "vsoc/probe/Dma.h"

namespace {

constexpr uint32_t kElems = 4;
alignas(FENN_RING_MEM_ALIGN) uint64_t gRingMem[kElems];

class Rings : public fenn_test::DriverInstance {
protected:
    // kElems elements of 4 << elemSize bytes each in `mem`.
    void openRing(uint16_t num, uint8_t mode, void* mem = gRingMem, uint32_t memSize = sizeof gRingMem, uint8_t elemSize = 1)
    {
        std::memset(mem, 0, memSize);
        Fenn_RingPrms prms;
        FennRingPrms_init(&prms);
        prms.ringMem = mem;
        prms.ringMemSize = memSize;
        prms.elemCnt = kElems;
        prms.elemSize = elemSize;
        prms.mode = mode;
        ASSERT_EQ(Fenn_ringAlloc(drv, &ring, num, &prms), FENN_SOK);
    }

    static vsoc::RingAccelerator& ra() { return vsoc::probe::ringAccelerator(); }

    Fenn_RingObj ring;
};

// A ring is used in one direction by this core: it fills a submission ring, which the engine
// drains, and drains a completion ring, which the engine fills.
TEST_F(Rings, InRingModeAPushWritesTheElementAndCommitsIt)
{
    openRing(800, 0);
    ASSERT_EQ(Fenn_ringQueueRaw(&ring, 0x1122334455667788ull), FENN_SOK);
    EXPECT_EQ(gRingMem[0], 0x1122334455667788ull);
    EXPECT_EQ(ra().lastDoorbell(800), 1);
    EXPECT_EQ(ra().occupancy(800), 1u);
    EXPECT_EQ(ra().pop(800), std::optional<uint64_t>{0x1122334455667788ull});
    EXPECT_EQ(ra().doorbellErrors(), 0u);
}

TEST_F(Rings, InRingModeAPopReadsTheOldestAndReleasesIt)
{
    openRing(803, 0);
    for (uint64_t v = 10; v < 10 + kElems; ++v) ASSERT_TRUE(ra().push(803, v));
    uint64_t out = 0;
    for (uint64_t v = 10; v < 10 + kElems; ++v) {
        ASSERT_EQ(Fenn_ringDequeueRaw(&ring, &out), FENN_SOK);
        EXPECT_EQ(out, v);
        EXPECT_EQ(ra().lastDoorbell(803), -1);
        EXPECT_EQ(ra().occupancy(803), 10 + kElems - 1 - v);
    }
    EXPECT_EQ(ra().doorbellErrors(), 0u);
}

// Pops go round the ring again and again, each acknowledged at once: they come out in order,
// nothing stays counted as waiting, and the occupancy is read once a lap (the first pop finds
// the lap's elements, the others take them from that reading).
TEST_F(Rings, InRingModePopsGoRoundTheRingAndLeaveNothingWaiting)
{
    openRing(808, 0);
    uint64_t next = 1, out = 0;
    for (uint32_t lap = 1; lap <= 3; ++lap) {
        SCOPED_TRACE(lap);
        for (uint64_t v = next; v < next + kElems - 1; ++v) ASSERT_TRUE(ra().push(808, v));
        const uint64_t reads = ra().occupancyReads(808);
        for (uint32_t i = 0; i < kElems - 1; ++i) {
            ASSERT_EQ(Fenn_ringDequeueRaw(&ring, &out), FENN_SOK);
            EXPECT_EQ(out, next++);
        }
        EXPECT_EQ(ra().occupancyReads(808), reads + 1);
        EXPECT_EQ(ring.cfg.waiting, 0u);
        EXPECT_EQ(ring.cfg.rwIdx, lap * (kElems - 1) % kElems);
        EXPECT_EQ(ra().occupancy(808), 0u);
    }
    EXPECT_EQ(Fenn_ringDequeueRaw(&ring, &out), FENN_ETIMEOUT);
    EXPECT_EQ(ra().doorbellErrors(), 0u);
}

// A pop acknowledges its own element only: elements handed out before it stay waiting until
// their acknowledgement, which then releases them all.
TEST_F(Rings, InRingModeAPopAmongHandedOutElementsReleasesOnlyItsOwn)
{
    openRing(840, 0);
    for (uint64_t v = 1; v <= 3; ++v) ASSERT_TRUE(ra().push(840, v));
    const auto* first = static_cast<const uint64_t*>(OKU_lobbeGetRspRingPtr(&drv->raRegs, &ring.cfg));
    const auto* second = static_cast<const uint64_t*>(OKU_lobbeGetRspRingPtr(&drv->raRegs, &ring.cfg));
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_EQ(*first, 1u);
    EXPECT_EQ(*second, 2u);
    uint64_t out = 0;
    ASSERT_EQ(OKU_lobbePop64(&drv->raRegs, &ring.cfg, &out, nullptr), 0);
    EXPECT_EQ(out, 3u);
    EXPECT_EQ(ra().lastDoorbell(840), -1);
    EXPECT_EQ(ring.cfg.waiting, 2);
    EXPECT_EQ(ra().occupancy(840), 2u);
    OKU_lobbeAckRspRing(&drv->raRegs, &ring.cfg, 0);
    EXPECT_EQ(ra().lastDoorbell(840), -2);
    EXPECT_EQ(ring.cfg.waiting, 0);
    EXPECT_EQ(ra().occupancy(840), 0u);
    EXPECT_EQ(ra().doorbellErrors(), 0u);
}

// A pop from a ring beyond the accelerator's rings as a configuration knows them has no
// doorbell to ring: its element stays waiting, for an acknowledgement where the ring is known.
TEST_F(Rings, InRingModeAPopBeyondTheKnownRingsLeavesItsElementWaiting)
{
    openRing(841, 0);
    for (const uint64_t v : {0x55u, 0x66u}) ASSERT_TRUE(ra().push(841, v));
    OKU_LobbeCfg fewer = drv->raRegs;
    fewer.maxRings = 841;
    uint64_t out = 0;
    ASSERT_EQ(OKU_lobbePop64(&drv->raRegs, &ring.cfg, &out, nullptr), 0);   // sees both
    ASSERT_EQ(OKU_lobbePop64(&fewer, &ring.cfg, &out, nullptr), 0);
    EXPECT_EQ(out, 0x66u);
    EXPECT_EQ(ring.cfg.waiting, 1);
    EXPECT_EQ(ra().occupancy(841), 1u);
    EXPECT_EQ(OKU_lobbePop64(&fewer, &ring.cfg, &out, nullptr), -1);
    OKU_lobbeAckRspRing(&fewer, &ring.cfg, 0);
    EXPECT_EQ(ring.cfg.waiting, 1);
    OKU_lobbeAckRspRing(&drv->raRegs, &ring.cfg, 0);
    EXPECT_EQ(ring.cfg.waiting, 0);
    EXPECT_EQ(ra().occupancy(841), 0u);
    EXPECT_EQ(ra().doorbellErrors(), 0u);
}

// Filling a fresh ring reads no occupancy, in ring mode and in a queue mode alike: the
// hardware is asked only when the count of pushes says full.
TEST_F(Rings, AFullRingIsReadAgainOnceAndThenRefused)
{
    for (const uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const uint16_t num = mode == 0 ? 801 : 807;
        ASSERT_NO_FATAL_FAILURE(openRing(num, mode));
        const uint64_t reads = ra().occupancyReads(num);
        for (uint64_t v = 1; v <= kElems; ++v) ASSERT_EQ(Fenn_ringQueueRaw(&ring, v), FENN_SOK);
        EXPECT_EQ(ra().occupancyReads(num), reads);
        EXPECT_EQ(Fenn_ringQueueRaw(&ring, 5), FENN_EFAIL);
        EXPECT_EQ(ra().occupancyReads(num), reads + 1);
        // The engine takes one: the next push finds room on its one re-read of the occupancy.
        ASSERT_EQ(ra().pop(num), std::optional<uint64_t>{1});
        EXPECT_EQ(Fenn_ringQueueRaw(&ring, 5), FENN_SOK);
        EXPECT_EQ(ra().occupancyReads(num), reads + 2);
        EXPECT_EQ(ra().occupancy(num), kElems);
        for (uint64_t v = 2; v <= 5; ++v) EXPECT_EQ(ra().pop(num), std::optional<uint64_t>{v});
    }
}

TEST_F(Rings, AnEmptyRingPopsAsEmpty)
{
    openRing(802, 0);
    uint64_t out = 0xFFFF;
    EXPECT_EQ(Fenn_ringDequeueRaw(&ring, &out), FENN_ETIMEOUT);
    out = 0xFFFF;
    EXPECT_EQ(OKU_lobbePop64(&drv->raRegs, &ring.cfg, &out, nullptr), -1);
    EXPECT_EQ(out, 0u);
}

TEST_F(Rings, InAQueueModePushAndPopGoThroughTheInstancesProxyThread)
{
    openRing(804, 1);
    ASSERT_EQ(Fenn_ringQueueRaw(&ring, 0xA5A5000011112222ull), FENN_SOK);
    EXPECT_EQ(ra().occupancy(804), 1u);
    EXPECT_EQ(ra().peek(804), std::optional<uint64_t>{0xA5A5000011112222ull});
    uint64_t out = 0;
    ASSERT_EQ(Fenn_ringDequeueRaw(&ring, &out), FENN_SOK);
    EXPECT_EQ(out, 0xA5A5000011112222ull);
    EXPECT_EQ(Fenn_ringDequeueRaw(&ring, &out), FENN_ETIMEOUT);
    EXPECT_EQ(vsoc::probe::proxy().errors(), 0u);
}

// The raw access moves one 64-bit element through the thread, whatever the width of the
// ring's elements: the access to the element's last word is the one that moves it.
TEST_F(Rings, InAQueueModeARawElementMovesOnAWideRingToo)
{
    for (const uint8_t elemSize : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
        SCOPED_TRACE(static_cast<int>(elemSize));
        alignas(FENN_RING_MEM_ALIGN) static uint8_t wideMem[kElems * 32];
        ASSERT_NO_FATAL_FAILURE(openRing(809, 1, wideMem, sizeof wideMem, elemSize));
        const uint64_t errorsBefore = vsoc::probe::proxy().errors();
        ASSERT_EQ(Fenn_ringQueueRaw(&ring, 0x0102030405060708ull), FENN_SOK);
        EXPECT_EQ(ra().occupancy(809), 1u);
        uint64_t out = 0;
        ASSERT_EQ(Fenn_ringDequeueRaw(&ring, &out), FENN_SOK);
        EXPECT_EQ(out, 0x0102030405060708ull);
        EXPECT_EQ(ra().occupancy(809), 0u);
        EXPECT_EQ(vsoc::probe::proxy().errors(), errorsBefore);
    }
}

// Another user of the instance's own thread (a proxy taken by that number, pointed at another
// ring in the other mode and width) does not steer the ring's next push or pop.
TEST_F(Rings, AnotherUserRepointingTheOwnProxyThreadDoesNotSteerTheNextPushOrPop)
{
    ASSERT_NO_FATAL_FAILURE(openRing(810, 1));
    ASSERT_EQ(Fenn_ringQueueRaw(&ring, 1), FENN_SOK);
    Fenn_ProxyObj other = {};
    ASSERT_EQ(Fenn_proxyAlloc(drv, &other, static_cast<uint16_t>(drv->initPrms.rmInitPrms.proxyThreadNum)), FENN_SOK);
    const Fenn_ProxyCfg cfg = {0, 2, 811};
    ASSERT_EQ(Fenn_proxyConfig(&other, &cfg), FENN_SOK);
    const uint64_t errorsBefore = vsoc::probe::proxy().errors();
    ASSERT_EQ(Fenn_ringQueueRaw(&ring, 2), FENN_SOK);
    EXPECT_EQ(ra().occupancy(810), 2u);
    ASSERT_EQ(Fenn_proxyConfig(&other, &cfg), FENN_SOK);
    uint64_t out = 0;
    for (uint64_t v = 1; v <= 2; ++v) {
        ASSERT_EQ(Fenn_ringDequeueRaw(&ring, &out), FENN_SOK);
        EXPECT_EQ(out, v);
    }
    EXPECT_EQ(ra().occupancy(810), 0u);
    EXPECT_EQ(vsoc::probe::proxy().errors(), errorsBefore);
}

// Two instances of one DMA instance share their own proxy thread: pushes of each, in turn and
// on rings of their own, each land on their own ring.
TEST_F(Rings, TwoInstancesSharingTheOwnProxyThreadEachPushToTheirOwnRing)
{
    ASSERT_NO_FATAL_FAILURE(openRing(813, 1));
    auto second = std::make_unique<Fenn_DrvObj>();
    ASSERT_TRUE(fenn_test::buildInstance(second.get()));
    ASSERT_EQ(second->initPrms.rmInitPrms.proxyThreadNum, drv->initPrms.rmInitPrms.proxyThreadNum);
    alignas(FENN_RING_MEM_ALIGN) static uint64_t otherMem[kElems];
    Fenn_RingPrms prms;
    FennRingPrms_init(&prms);
    prms.ringMem = otherMem;
    prms.ringMemSize = sizeof otherMem;
    prms.elemCnt = kElems;
    prms.mode = 1;
    Fenn_RingObj other;
    ASSERT_EQ(Fenn_ringAlloc(second.get(), &other, 814, &prms), FENN_SOK);
    for (uint64_t v = 1; v <= 2; ++v) {
        ASSERT_EQ(Fenn_ringQueueRaw(&ring, v), FENN_SOK);
        ASSERT_EQ(Fenn_ringQueueRaw(&other, 10 + v), FENN_SOK);
    }
    ASSERT_EQ(Fenn_ringQueueRaw(&ring, 3), FENN_SOK);
    for (uint64_t v = 1; v <= 3; ++v) EXPECT_EQ(ra().pop(813), std::optional<uint64_t>{v});
    for (uint64_t v = 11; v <= 12; ++v) EXPECT_EQ(ra().pop(814), std::optional<uint64_t>{v});
    EXPECT_EQ(ra().occupancy(813), 0u);
    EXPECT_EQ(ra().occupancy(814), 0u);
}

// Random pushes and pops on queue-mode rings of two instances that share their own proxy
// thread, among the things that point that thread elsewhere or make a ring anew under its
// number: each ring holds what a queue would, and the thread reports no fault.
TEST_F(Rings, PushesAndPopsAmongRepointingsOfTheOwnThreadKeepEachRingsOrder)
{
    constexpr uint16_t kFirst = 815;
    constexpr int kRings = 3;
    std::vector<std::unique_ptr<Fenn_DrvObj>> instances;
    instances.push_back(std::make_unique<Fenn_DrvObj>());
    ASSERT_TRUE(fenn_test::buildInstance(instances.back().get()));
    struct alignas(FENN_RING_MEM_ALIGN) RingMem {
        uint64_t elems[kElems];
    };
    static RingMem mem[kRings];
    Fenn_RingObj rings[kRings];
    const auto take = [&](int i) {
        Fenn_RingPrms prms;
        FennRingPrms_init(&prms);
        prms.ringMem = mem[i].elems;
        prms.ringMemSize = sizeof mem[i].elems;
        prms.elemCnt = kElems;
        prms.mode = 1;
        return Fenn_ringAlloc(i == 1 ? instances[0].get() : drv, &rings[i], static_cast<uint16_t>(kFirst + i), &prms);
    };
    for (int i = 0; i < kRings; ++i) ASSERT_EQ(take(i), FENN_SOK);
    std::deque<uint64_t> model[kRings];
    const uint64_t errorsBefore = vsoc::probe::proxy().errors();
    std::mt19937 rng(51);
    uint64_t next = 1;
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        const int i = static_cast<int>(rng() % kRings);
        switch (rng() % 16) {
        case 0: {   // a proxy taken by the own thread's number and pointed at a ring, either way
            Fenn_ProxyObj other = {};
            ASSERT_EQ(Fenn_proxyAlloc(drv, &other, static_cast<uint16_t>(drv->initPrms.rmInitPrms.proxyThreadNum)), FENN_SOK);
            const Fenn_ProxyCfg cfg = {rng() % 2, 1, static_cast<uint16_t>(kFirst + i)};
            ASSERT_EQ(Fenn_proxyConfig(&other, &cfg), FENN_SOK);
            break;
        }
        case 1:   // the ring released and taken again under its number
            ASSERT_EQ(Fenn_ringFree(&rings[i]), FENN_SOK);
            ASSERT_EQ(take(i), FENN_SOK);
            model[i].clear();
            break;
        case 2:   // one more instance starts
            if (instances.size() < 4) {
                instances.push_back(std::make_unique<Fenn_DrvObj>());
                ASSERT_TRUE(fenn_test::buildInstance(instances.back().get()));
            }
            break;
        case 3: case 4: case 5: case 6: case 7: case 8: {
            const bool room = model[i].size() < kElems;
            ASSERT_EQ(Fenn_ringQueueRaw(&rings[i], next), room ? FENN_SOK : FENN_EFAIL);
            if (room) model[i].push_back(next);
            ++next;
            break;
        }
        default: {
            uint64_t out = 0;
            if (model[i].empty()) {
                ASSERT_EQ(Fenn_ringDequeueRaw(&rings[i], &out), FENN_ETIMEOUT);
                break;
            }
            ASSERT_EQ(Fenn_ringDequeueRaw(&rings[i], &out), FENN_SOK);
            ASSERT_EQ(out, model[i].front());
            model[i].pop_front();
        }
        }
        for (int r = 0; r < kRings; ++r) ASSERT_EQ(ra().occupancy(kFirst + r), model[r].size()) << "ring " << r;
    }
    EXPECT_EQ(vsoc::probe::proxy().errors(), errorsBefore);
    for (Fenn_RingObj& r : rings) EXPECT_EQ(Fenn_ringFree(&r), FENN_SOK);
}

// A queue-mode ring released full and taken again is empty to the hardware and to the count of
// pushes alike: it takes a whole ring again, then refuses.
TEST_F(Rings, AQueueModeRingReleasedFullAndTakenAgainTakesAWholeRing)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(openRing(812, 1));
        for (uint64_t v = 1; v <= kElems; ++v) ASSERT_EQ(Fenn_ringQueueRaw(&ring, v), FENN_SOK);
        EXPECT_EQ(Fenn_ringQueueRaw(&ring, 5), FENN_EFAIL);
        EXPECT_EQ(ra().occupancy(812), kElems);
        ASSERT_EQ(Fenn_ringFree(&ring), FENN_SOK);
    }
}

TEST_F(Rings, AMissingInterruptHookRefusesThePushWithInterruptsUntouched)
{
    openRing(805, 0);
    drv->initPrms.osalPrms.restoreAllIntr = nullptr;
    EXPECT_EQ(Fenn_ringQueueRaw(&ring, 1), FENN_EFAIL);
    EXPECT_EQ(ra().occupancy(805), 0u);
    drv->initPrms.osalPrms.restoreAllIntr = HwiP_restore;
    drv->initPrms.osalPrms.disableAllIntr = nullptr;
    uint64_t out;
    EXPECT_EQ(Fenn_ringDequeueRaw(&ring, &out), FENN_EFAIL);
}

// The lock hook's calls counted; at call `breakAt` the ring is made invalid, so the next step's
// check fails.
struct PopLocks {
    static inline int calls = 0, breakAt = 0;
    static inline Fenn_RingHandle ring = nullptr;
    static uintptr_t disable()
    {
        if (++calls == breakAt) ring->ringInitDone = 0;
        return HwiP_disable();
    }
};

// A drain in ring and queue mode hands over the elements in order, each, and the final step's
// work, with interrupts off; a failed check at a later step ends it with the check's status,
// what came before taken and the final step's work not run.
TEST_F(Rings, ADrainTakesInOrderInsideItsStepsAndAFailedCheckEndsIt)
{
    for (const uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
        for (int breakAt = 0; breakAt <= 3; ++breakAt) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " break after step " + std::to_string(breakAt));
            const uint16_t num = mode == 0 ? 809 : 810;
            openRing(num, mode);
            for (uint64_t v = 1; v <= 3; ++v) ASSERT_TRUE(ra().push(num, 0x1000 * v));
            const auto masked = [] {
                const uintptr_t key = HwiP_disable();
                HwiP_restore(key);
                return (key & VSOC_CPSR_I) != 0;
            };
            const auto hook = drv->initPrms.osalPrms.disableAllIntr;
            PopLocks::calls = 0;
            PopLocks::breakAt = breakAt;
            PopLocks::ring = &ring;
            drv->initPrms.osalPrms.disableAllIntr = PopLocks::disable;
            ASSERT_FALSE(masked());
            std::vector<uint64_t> took;
            int lasts = 0;
            bool offInTake = true, offInLast = true;
            const int32_t status = fenn_ring::drainRaw(
                &ring,
                [&](uint64_t v) {
                    took.push_back(v);
                    offInTake = offInTake && masked();
                },
                [&] {
                    lasts++;
                    offInLast = offInLast && masked();
                });
            drv->initPrms.osalPrms.disableAllIntr = hook;
            ring.ringInitDone = FENN_INIT_DONE;
            // A ring-mode drain ends with the step that uses up the occupancy it read: no
            // fourth step to fail. A queue-mode drain pops until one finds the ring empty.
            const bool ends = breakAt == 0 || (mode == 0 && breakAt == 3);
            const size_t want = breakAt == 0 ? 3 : breakAt;
            EXPECT_EQ(status, ends ? FENN_SOK : FENN_EBADARGS);
            ASSERT_EQ(took.size(), want);
            for (size_t i = 0; i < want; ++i) EXPECT_EQ(took[i], 0x1000 * (i + 1));
            EXPECT_EQ(lasts, ends ? 1 : 0);
            EXPECT_TRUE(offInTake);
            EXPECT_TRUE(offInLast);
            uint64_t out = 0;
            while (Fenn_ringDequeueRaw(&ring, &out) == FENN_SOK) {}
            ASSERT_EQ(Fenn_ringFree(&ring), FENN_SOK);
        }
    }
    // An empty ring: one step, its final work run, nothing taken.
    openRing(811, 0);
    int takes = 0, lasts = 0;
    EXPECT_EQ(fenn_ring::drainRaw(&ring, [&](uint64_t) { takes++; }, [&] { lasts++; }), FENN_SOK);
    EXPECT_EQ(takes, 0);
    EXPECT_EQ(lasts, 1);
}

TEST_F(Rings, ObjectChecks)
{
    uint64_t out;
    EXPECT_EQ(Fenn_ringQueueRaw(nullptr, 1), FENN_EBADARGS);
    EXPECT_EQ(Fenn_ringDequeueRaw(nullptr, &out), FENN_EBADARGS);
    openRing(806, 0);
    drv->drvInitDone = 0;
    EXPECT_EQ(Fenn_ringQueueRaw(&ring, 1), FENN_EFAIL);
    EXPECT_EQ(Fenn_ringGetNum(&ring), 806);
    EXPECT_EQ(Fenn_ringGetMemPtr(&ring), gRingMem);
    EXPECT_EQ(Fenn_ringGetNum(nullptr), FENN_RING_INVALID);
}

TEST_F(Rings, ReleasingAChannelOwnedRingLeavesTheResourceManagerAlone)
{
    openRing(807 - 700, 0);
    const auto bitmap = std::to_array(drv->freeRingFlag);
    ASSERT_EQ(Fenn_ringFree(&ring), FENN_SOK);
    EXPECT_EQ(std::to_array(drv->freeRingFlag), bitmap);
    EXPECT_EQ(Fenn_ringGetNum(&ring), FENN_RING_INVALID);
    EXPECT_EQ(Fenn_ringFree(&ring), FENN_EFAIL);
}

TEST(RingMemory, SizeIsElementsTimesBytesDoubledInModesTwoAndThree)
{
    EXPECT_EQ(FennUtils_getRingMemSize(0, 128, 1), 1024u);
    EXPECT_EQ(FennUtils_getRingMemSize(1, 128, 1), 1024u);
    EXPECT_EQ(FennUtils_getRingMemSize(2, 128, 1), 2048u);
    EXPECT_EQ(FennUtils_getRingMemSize(3, 128, 1), 2048u);
}

}  // namespace
