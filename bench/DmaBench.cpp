// Costs of the packet DMA driver's packet path on the virtual SoC's DMA models.
//
// Raw ring operations: one push and one pop of a 64-bit element, with interrupts off around
// each as the driver does it. Two views of one ring of the ring accelerator stand for the two
// ends: this core fills through one and drains through the other, so the ring neither fills
// nor empties and no engine is involved. Ring mode works in memory with a doorbell; a queue
// mode goes through the instance's proxy thread (re-pointed on every access).
//
// Loopback: one packet around a transmit and a receive channel paired with the loopback peer,
// completed through the receive flow's completion-ring event and its callback.
#include "bench/Bench.h"
#include "drv/fenn/src/FennEvent.h"
#include "drv/fenn/test/FennInstance.h"
#include "drv/fenn/test/FennLoopback.h"
#include "drv/pavclient/src/Pavclient.h"
#include "vsoc/Cpu.h"
#include "vsoc/probe/Dma.h"

namespace {

constexpr uint32_t kElems = 256;
alignas(FENN_RING_MEM_ALIGN) uint64_t ringMem[kElems];
Fenn_DrvObj drv;

// The main instance, initialised once for every benchmark of this file.
bool instanceUp()
{
    static const bool up = Pavclient_init(nullptr) == 0 && fenn_test::buildInstance(&drv);
    return up;
}

void pushPop(benchmark::State& state, uint16_t ringNum, uint8_t mode)
{
    if (!instanceUp() ||
        !vsoc::probe::ringAccelerator().configure(
            ringNum, vsoc::RingConfig{reinterpret_cast<uintptr_t>(ringMem), kElems, mode, 1, 0})) {
        state.SkipWithError("no ring");
        return;
    }
    Fenn_RingObj producer, consumer;
    fenn_test::openRingObject(&drv, producer, ringNum, ringMem, kElems, mode);
    fenn_test::openRingObject(&drv, consumer, ringNum, ringMem, kElems, mode);
    uint64_t value = 0;
    for (auto _ : state) {
        if (Fenn_ringQueueRaw(&producer, ++value) != FENN_SOK || Fenn_ringDequeueRaw(&consumer, &value) != FENN_SOK) {
            state.SkipWithError("a push or pop failed");
            break;
        }
    }
    if (state.error_occurred()) return;
    if (value != static_cast<uint64_t>(state.iterations())) state.SkipWithError("lost an element");
}

void BM_RingPushPop(benchmark::State& state) { pushPop(state, 900, OKU_LOBBE_RING_MODE_RING); }
VORNET_BENCHMARK(BM_RingPushPop);

void BM_RingPushPopThroughProxy(benchmark::State& state) { pushPop(state, 901, 1); }
VORNET_BENCHMARK(BM_RingPushPopThroughProxy);

// The receive flow's completion callback, of the switch driver's shape: takes what the
// completion ring holds.
struct Completions {
    Fenn_RingHandle ring;
    uint64_t count;
    uint64_t last;
};
Completions gCompletions;

void onRxCompletion(Fenn_EventHandle, uint32_t, void* appData)
{
    Completions& c = *static_cast<Completions*>(appData);
    uint64_t addr = 0;
    while (Fenn_ringDequeueRaw(c.ring, &addr) == FENN_SOK) {
        c.last = addr;
        ++c.count;
    }
}

constexpr uint32_t kLength = 64;
constexpr uint32_t kBufBytes = 256;

// One descriptor each way: the receive one stays offered between runs.
struct Loopback {
    Fenn_ChObj tx, rx;
    Fenn_EventObj cqEvent;
    fenn_test::ChannelRings txRings, rxRings;
    AnvlDma_AnvlHpdDesc txDesc, rxDesc;
    uint8_t txBuf[kBufBytes], rxBuf[kBufBytes];
};
Loopback loop;

bool loopbackUp()
{
    static const bool up = [] {
        if (!instanceUp() || fenn_test::openLoopback(&drv, loop.tx, loop.txRings, loop.rx, loop.rxRings) != FENN_SOK) return false;
        gCompletions.ring = Fenn_chGetCqRingHandle(&loop.rx);
        Fenn_EventPrms p;
        FennEventPrms_init(&p);
        p.eventType = FENN_EVENT_TYPE_RING;
        p.ringHandle = Fenn_chGetCqRingHandle(&loop.rx);
        p.eventCb = onRxCompletion;
        p.appData = &gCompletions;
        if (Fenn_eventRegister(&drv, &loop.cqEvent, &p) != FENN_SOK || Fenn_eventEnable(&loop.cqEvent) != FENN_SOK) return false;
        fenn_test::prepareTxDesc(loop.txDesc, loop.txBuf, kLength, kBufBytes, Fenn_chGetCqRingHandle(&loop.tx)->ringNum);
        fenn_test::prepareRxDesc(loop.rxDesc, loop.rxBuf, kBufBytes);
        return fenn_test::pushDesc(Fenn_chGetFqRingHandle(&loop.rx), loop.rxDesc) == FENN_SOK;
    }();
    return up;
}

// Per iteration: a 64-byte packet is submitted (a push on the transmit channel's ring); the
// engine sends it through the loopback peer into the receive flow and pushes the descriptor
// on the flow's completion ring; its event reaches the kernel's dispatcher through the
// aggregator and the interrupt manager, the event handler calls the callback, which pops the
// completion ring. The core waits (WFI) for that; then it offers the receive descriptor again
// and takes the transmit descriptor back from its return ring, as a driver recycles them.
void BM_LoopbackPacketThroughCompletionEvent(benchmark::State& state)
{
    constexpr int kMaxWaits = 8;
    if (!loopbackUp()) {
        state.SkipWithError("no loopback");
        return;
    }
    Fenn_RingHandle txRing = Fenn_chGetFqRingHandle(&loop.tx);
    Fenn_RingHandle txReturn = Fenn_chGetCqRingHandle(&loop.tx);
    Fenn_RingHandle rxFree = Fenn_chGetFqRingHandle(&loop.rx);
    const uintptr_t txAddr = reinterpret_cast<uintptr_t>(&loop.txDesc);
    const uintptr_t rxAddr = reinterpret_cast<uintptr_t>(&loop.rxDesc);
    uint64_t done = gCompletions.count;
    for (auto _ : state) {
        if (fenn_test::pushDesc(txRing, loop.txDesc) != FENN_SOK) {
            state.SkipWithError("submission refused");
            break;
        }
        ++done;
        for (int w = 0; w < kMaxWaits && gCompletions.count != done; ++w) vsoc_wfi();
        if (gCompletions.count != done || gCompletions.last != rxAddr) {
            state.SkipWithError("the packet did not come back");
            break;
        }
        uint64_t returned = 0;
        if (fenn_test::pushDesc(rxFree, loop.rxDesc) != FENN_SOK || Fenn_ringDequeueRaw(txReturn, &returned) != FENN_SOK ||
            returned != txAddr) {
            state.SkipWithError("a descriptor was not recycled");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
VORNET_BENCHMARK(BM_LoopbackPacketThroughCompletionEvent);

}  // namespace
