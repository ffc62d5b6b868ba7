// Cost of the packet path's raw ring operations: one push and one pop of a 64-bit element,
// with interrupts off around each as the driver does it. Two views of one ring of the
// virtual SoC's ring accelerator stand for the two ends: this core fills through one and
// drains through the other, so the ring neither fills nor empties and no engine is involved.
// Ring mode works in memory with a doorbell; a queue mode goes through the instance's proxy
// thread (re-pointed on every access).
#include "bench/Bench.h"
#include "drv/fenn/test/FennInstance.h"
#include "drv/pavclient/src/Pavclient.h"
#include "sim/devices/Devices.h"

namespace {

constexpr uint32_t kElems = 256;
alignas(FENN_RING_MEM_ALIGN) uint64_t ringMem[kElems];
Fenn_DrvObj drv;

void pushPop(benchmark::State& state, uint16_t ringNum, uint8_t mode)
{
    static const bool clientUp = Pavclient_init(nullptr) == 0;
    if (!clientUp || !fenn_test::buildInstance(&drv) ||
        !vsoc::devices().ringAccelerator.configure(ringNum, vsoc::RingConfig{reinterpret_cast<uintptr_t>(ringMem), kElems, mode, 1, 0})) {
        state.SkipWithError("no ring");
        return;
    }
    Fenn_RingObj producer, consumer;
    fenn_test::openRingObject(&drv, producer, ringNum, ringMem, kElems, mode);
    fenn_test::openRingObject(&drv, consumer, ringNum, ringMem, kElems, mode);
    uint64_t value = 0;
    for (auto _ : state) {
        Fenn_ringQueueRaw(&producer, ++value);
        Fenn_ringDequeueRaw(&consumer, &value);
    }
    if (value != static_cast<uint64_t>(state.iterations())) state.SkipWithError("lost an element");
}

void BM_RingPushPop(benchmark::State& state) { pushPop(state, 900, OKU_LOBBE_RING_MODE_RING); }
VORNET_BENCHMARK(BM_RingPushPop);

void BM_RingPushPopThroughProxy(benchmark::State& state) { pushPop(state, 901, 1); }
VORNET_BENCHMARK(BM_RingPushPopThroughProxy);

}  // namespace
