// The switch packet DMA layer's tests' fixture: the packet DMA driver on the virtual SoC's DMA
// models, the application's memory callbacks over fixed arenas that count what they hand out
// and take back, packet-info records with their buffers, and the 9-port switch's layer opened
// with its receive channel. The host port's switch side is a loopback stand-in.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "drv/anvl/src/AnvlDma.h"
#include "drv/anvl/test/AnvlFixture.h"
#include "drv/fenn/test/FennInstance.h"
#include "osal/HwiP.h"
#include "osal/osal.h"
#include "vsoc/probe/Dma.h"
#include "vsoc/probe/Switch.h"

namespace anvl_dma_test {

// Gives the DMA tests one shared driver instance, static memory with allocation counts, and a
// fixture that opens the layer before each test and closes it afterwards. The parameter builders
// point the driver's memory callbacks at the arena, so what a channel or flow takes can be checked
// for return at the end. Tests queue records from the packet pool, submit them and read the
// resulting queues back as vectors. Arena, packets and driver outlive a test; only the arena's
// marks and counts are reset, so a test that changes a driver hook must restore it.
constexpr uint32_t kDescs = 160;
constexpr uint32_t kRingBlocks = 96;
constexpr uint32_t kRingBlockElems = 64;
constexpr uint32_t kBufBytes = 2048;
constexpr uint32_t kPkts = 64;
constexpr uint32_t kFlows = 8;

// The application's memory: descriptors and ring blocks taken in order, counted.
struct Arena {
    alignas(ANVL_DMA_DESC_ALIGN) AnvlDma_DmaDesc descs[kDescs];
    alignas(ANVL_DMA_DESC_ALIGN) uint64_t rings[kRingBlocks][kRingBlockElems];
    std::array<bool, kDescs> descTaken{};
    std::array<bool, kRingBlocks> ringTaken{};
    int descAllocs = 0, descFrees = 0, ringAllocs = 0, ringFrees = 0;
    int doubleFrees = 0;
    bool misalignRings = false;

    // The callbacks are plain function pointers and ignore their context argument, so they reach
    // the arena through this single instance.
    static Arena& get()
    {
        static Arena a;
        return a;
    }
    void reset()
    {
        descTaken.fill(false);
        ringTaken.fill(false);
        descAllocs = descFrees = ringAllocs = ringFrees = doubleFrees = 0;
        misalignRings = false;
    }
    static void* allocRing(void*, uint32_t elems, uint32_t)
    {
        Arena& a = get();
        // A block holds 64 elements of 8 bytes, 512 bytes in all; a larger ring is refused rather
        // than run into the next block.
        if (elems > kRingBlockElems) return nullptr;
        for (uint32_t i = 0; i < kRingBlocks; ++i) {
            if (a.ringTaken[i]) continue;
            a.ringTaken[i] = true;
            a.ringAllocs++;
            // The misaligned address lies 64 bytes into the block, which lets a test see an open
            // refused after memory was already handed out.
            return a.misalignRings ? static_cast<void*>(&a.rings[i][8]) : a.rings[i];
        }
        return nullptr;
    }
    static void freeRing(void*, void* mem, uint32_t)
    {
        Arena& a = get();
        // Division rounds down to the block, so a misaligned pointer is matched too: offset 512 +
        // 64 gives block 1.
        const auto i = static_cast<uint32_t>((static_cast<uint8_t*>(mem) - reinterpret_cast<uint8_t*>(a.rings)) /
                                             sizeof a.rings[0]);
        // A block that is not taken, or a pointer outside the arena, counts as a double free and
        // leaves ringFrees alone, so ringsHeld() stays a true balance.
        if (i >= kRingBlocks || !a.ringTaken[i]) {
            a.doubleFrees++;
            return;
        }
        a.ringTaken[i] = false;
        a.ringFrees++;
    }
    static AnvlDma_DmaDesc* allocDesc(void*, uint32_t)
    {
        Arena& a = get();
        for (uint32_t i = 0; i < kDescs; ++i) {
            if (a.descTaken[i]) continue;
            a.descTaken[i] = true;
            a.descAllocs++;
            return &a.descs[i];
        }
        return nullptr;
    }
    static void freeDesc(void*, AnvlDma_DmaDesc* d)
    {
        Arena& a = get();
        // A pointer below the array gives a negative difference, which becomes a huge unsigned
        // index and fails the range check.
        const auto i = static_cast<uint32_t>(d - a.descs);
        if (i >= kDescs || !a.descTaken[i]) {
            a.doubleFrees++;
            return;
        }
        a.descTaken[i] = false;
        a.descFrees++;
    }
    int descsHeld() const { return descAllocs - descFrees; }
    int ringsHeld() const { return ringAllocs - ringFrees; }
};

// Packet-info records with their buffers.
struct Packets {
    AnvlDma_PktInfo pkt[kPkts];
    alignas(ANVL_DMA_DESC_ALIGN) uint8_t buf[kPkts][kBufBytes];

    AnvlDma_PktInfo* make(uint32_t i, uint32_t used, uint32_t bufLen = kBufBytes)
    {
        // The record is overwritten in place but the buffer's bytes are left alone, so a test may
        // fill the buffer before or after this call.
        AnvlDma_PktInfo* p = &pkt[i];
        AnvlDma_pktInfoInit(p);
        p->bufPtr = buf[i];
        // This is the length the driver is told; the memory behind it is always kBufBytes, so a
        // test can declare a 64-byte buffer and still have room behind it.
        p->orgBufLen = bufLen;
        p->userBufLen = used;
        // Index plus one keeps the private pointer of record 0 from being null.
        p->appPriv = reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1));
        return p;
    }
};

inline std::vector<AnvlDma_PktInfo*> contents(const AnvlDma_PktInfoQ& q)
{
    std::vector<AnvlDma_PktInfo*> out;
    // The cast relies on the node being the first member of the packet record. The queue is only
    // read, and an empty one gives an empty vector.
    for (node_t* n = q.pHead; n != nullptr; n = n->pNext) out.push_back(reinterpret_cast<AnvlDma_PktInfo*>(n));
    return out;
}

inline AnvlDma_PktInfoQ queueOf(std::initializer_list<AnvlDma_PktInfo*> pkts)
{
    // Records are linked through their own node, so a record can be in only one queue at a time;
    // copying the queue copies the head and count, not the packets.
    AnvlDma_PktInfoQ q;
    AnvlUtils_initQ(&q);
    for (AnvlDma_PktInfo* p : pkts) AnvlUtils_enQ(&q, &p->node);
    return q;
}

// A ring that fails after the first pop of a drain: the driver's interrupt hook, entered
// inside that pop, marks the ring unallocated until the test puts it back. Install `disable`
// as the instance's disableAllIntr hook with `ring` set.
struct RingFailsMidDrain {
    static inline Fenn_RingHandle ring = nullptr;
    static uintptr_t disable()
    {
        // Clearing `ring` makes this fire once: after the test restores ringInitDone, later locks
        // leave the ring valid.
        if (ring != nullptr) ring->ringInitDone = 0, ring = nullptr;
        return HwiP_disable();
    }
};

inline Fenn_DrvHandle driver()
{
    static std::unique_ptr<Fenn_DrvObj> drv;
    if (!drv) {
        drv = std::make_unique<Fenn_DrvObj>();
        // A failed build drops the object, so the caller gets null and the next call tries again.
        if (!fenn_test::buildInstance(drv.get())) drv.reset();
    }
    return drv.get();
}

// The 9-port switch's layer with its receive channel open, the host port looping frames back.
class DmaLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        anvl_test::installDriverUtilities();
        Arena::get().reset();
        // Tests compare these global counters with absolute values, so each starts from zero.
        gAnvlDmaStats = {};
        drv = driver();
        ASSERT_NE(drv, nullptr);
        AnvlDma_Config cfg;
        AnvlDma_initParams(&cfg);
        cfg.hFennDrv = drv;
        dma = AnvlDma_open(ANVL_9G, &cfg);
        ASSERT_NE(dma, nullptr);
        ASSERT_EQ(AnvlDma_openRxCh(dma, &cfg.rxChInitPrms, kFlows), ANVL_SOK);
        // The start index is known only once the receive channel is open. With it as the offset, a
        // frame for thread 2 reaches the flow opened with flowIdx 2. A test that reopens the
        // channel must set it again before sending.
        hostPort().setFlowIdOffset(AnvlDma_getRxChFlowStartIdx(dma));
        hostPort().resetStats();
    }

    void TearDown() override
    {
        // Stalls a test may have left on are lifted first, since a stuck teardown would make the
        // closes below fail.
        hostPort().setIngressStalled(false);
        vsoc::probe::dmaEngine().setTeardownStuck(false);
        AnvlDma_PktInfoQ fq, cq;
        // Closed objects stay in these lists, and a reopened one may be listed twice; initFlag
        // skips those already closed.
        for (AnvlDma_RxFlowHandle f : flows)
            if (f->initFlag) EXPECT_EQ(AnvlDma_closeRxFlow(f, &fq, &cq), ANVL_SOK);
        for (AnvlDma_TxChHandle c : channels)
            if (c->initFlag) EXPECT_EQ(AnvlDma_closeTxCh(c, &fq, &cq), ANVL_SOK);
        // Flows go before their channel and the channel before the layer. A test that closes the
        // receive channel itself must open it again, or this check fails.
        EXPECT_EQ(AnvlDma_closeRxCh(dma), ANVL_SOK);
        EXPECT_EQ(AnvlDma_close(dma), ANVL_SOK);
        // Checked last, when every close has had its chance to give memory back.
        EXPECT_EQ(Arena::get().descsHeld(), 0);
        EXPECT_EQ(Arena::get().ringsHeld(), 0);
        EXPECT_EQ(Arena::get().doubleFrees, 0);
    }

    static vsoc::HostPortDma& hostPort() { return vsoc::probe::hostPort9g(); }

    AnvlDma_OpenTxChPrms txPrms(uint32_t thread, uint32_t numPkts)
    {
        AnvlDma_OpenTxChPrms p;
        AnvlDma_initTxChParams(&p);
        p.hFennDrv = drv;
        p.chNum = vsoc::HostPortDma::kFirstTxThread + thread;
        p.numTxPkts = numPkts;
        p.disableCacheOpsFlag = false;
        p.ringMemAllocFxn = Arena::allocRing;
        p.ringMemFreeFxn = Arena::freeRing;
        p.dmaDescAllocFxn = Arena::allocDesc;
        p.dmaDescFreeFxn = Arena::freeDesc;
        return p;
    }

    AnvlDma_OpenRxFlowPrms flowPrms(uint32_t flowIdx, uint32_t numPkts, uint32_t mtu = 1536)
    {
        AnvlDma_OpenRxFlowPrms p;
        AnvlDma_initRxFlowParams(&p);
        p.hFennDrv = drv;
        p.startIdx = AnvlDma_getRxChFlowStartIdx(dma);
        p.flowIdx = flowIdx;
        p.numRxPkts = numPkts;
        // Cache maintenance stays on, because some tests read the log of cache operations.
        p.disableCacheOpsFlag = false;
        p.rxFlowMtu = mtu;
        p.ringMemAllocFxn = Arena::allocRing;
        p.ringMemFreeFxn = Arena::freeRing;
        p.dmaDescAllocFxn = Arena::allocDesc;
        p.dmaDescFreeFxn = Arena::freeDesc;
        return p;
    }

    AnvlDma_TxChHandle openTx(const AnvlDma_OpenTxChPrms& p)
    {
        AnvlDma_TxChHandle ch = AnvlDma_openTxCh(&p);
        if (ch != nullptr) channels.push_back(ch);
        return ch;
    }

    AnvlDma_RxFlowHandle openFlow(const AnvlDma_OpenRxFlowPrms& p)
    {
        AnvlDma_RxFlowHandle f = AnvlDma_openRxFlow(&p);
        // Only what is opened through here is closed by TearDown; a flow opened directly must be
        // closed by its test.
        if (f != nullptr) flows.push_back(f);
        return f;
    }

    // Lets virtual time run until `done` holds, a tick at a time, at most ten ticks.
    template <class Done>
    static void waitFor(Done done)
    {
        // The condition is checked before each tick, so one that already holds costs no time. It
        // is not checked again after the tenth tick, and running out of ticks is no failure:
        // callers must check the outcome themselves.
        for (int tick = 0; tick < 10 && !done(); ++tick) ASSERT_EQ(Osal_delay(1), 0);
    }

    Fenn_DrvHandle drv = nullptr;
    AnvlDma_Handle dma = nullptr;
    std::vector<AnvlDma_TxChHandle> channels;
    std::vector<AnvlDma_RxFlowHandle> flows;
    // The pool is static because its buffers alone take 64 * 2048 bytes, 128 KiB. Its contents
    // carry over between tests, so records are set up with make() before use.
    Packets& pk = *packets();

    static Packets* packets()
    {
        static Packets p;
        return &p;
    }
};

}  // namespace anvl_dma_test
