// Cost of one frame through the switch packet DMA layer and the 9-port switch's host port on
// the virtual SoC: submit on a transmit channel, the DMA engine, the host port and its switch
// side (a loopback stand-in until the lookup engine forwards host-port frames), the receive
// flow chosen by the thread, the flow's completion event and handler, retrieve, and the
// recycling of both buffers (transmit-done retrieve, receive buffer offered again). Frames
// per second as items_per_second; bench/callgrind.sh gives host instructions per frame. The
// second benchmark opens its channel and flow with proxies of their own (`useProxy`), as the
// firmware image opens the stack's: their pushes need no re-pointing of the driver's proxy.
#include <cstring>

#include "bench/Bench.h"
#include "bench/SwitchPath.h"
#include "vsoc/Cpu.h"
#include "vsoc/probe/Switch.h"

namespace {

using namespace bench;

constexpr uint32_t kLength = 64;

struct Path {
    const uint32_t thread;
    const bool useProxy;
    AnvlDma_TxChHandle tx = nullptr;
    AnvlDma_RxFlowHandle flow = nullptr;
    AnvlDma_PktInfo txPkt, rxPkt;
    alignas(ANVL_DMA_DESC_ALIGN) uint8_t txBuf[kBufBytes];
    alignas(ANVL_DMA_DESC_ALIGN) uint8_t rxBuf[kBufBytes];
    bool open = false;
    static inline volatile uint32_t notified = 0;
    static void onFrame(void*) { notified = notified + 1; }
};
Path plain{1, false};
Path proxied{2, true};

AnvlDma_PktInfoQ one(AnvlDma_PktInfo* p)
{
    AnvlDma_PktInfoQ q;
    AnvlUtils_initQ(&q);
    AnvlUtils_enQ(&q, &p->node);
    return q;
}

// The switch DMA layer and the host port's loopback, opened once; the loopback returns each
// frame on the thread of the path being measured.
struct Layer {
    AnvlDma_Handle dma = nullptr;
    vsoc::HostPortLoopback* loop = nullptr;
};
const Layer& layer()
{
    static const Layer up = [] {
        Layer l;
        l.dma = bench::openSwitchDma();
        if (l.dma == nullptr) return l;
        vsoc::probe::hostPort9g().setFlowIdOffset(AnvlDma_getRxChFlowStartIdx(l.dma));
        static vsoc::HostPortLoopback loop{vsoc::probe::hostPort9g()};
        l.loop = &loop;
        return l;
    }();
    return up;
}

bool pathUp(Path& path)
{
    const Layer& l = layer();
    if (l.loop == nullptr) return false;
    l.loop->setThread(path.thread);
    if (path.open) return true;
    AnvlDma_OpenTxChPrms tp;
    AnvlDma_initTxChParams(&tp);
    tp.hFennDrv = driver();
    tp.chNum = vsoc::HostPortDma::kFirstTxThread + path.thread - 1;
    tp.numTxPkts = 4;
    tp.useProxy = path.useProxy;
    tp.ringMemAllocFxn = Arena::allocRing;
    tp.ringMemFreeFxn = Arena::freeRing;
    tp.dmaDescAllocFxn = Arena::allocDesc;
    tp.dmaDescFreeFxn = Arena::freeDesc;
    path.tx = AnvlDma_openTxCh(&tp);
    path.flow = bench::openBenchFlow(l.dma, path.thread, Path::onFrame, path.useProxy);
    path.open = path.tx != nullptr && path.flow != nullptr && bench::offerBuffer(path.flow, &path.rxPkt, path.rxBuf);
    return path.open;
}

void runFrames(benchmark::State& state, Path& path)
{
    constexpr int kMaxWaits = 16;
    if (!pathUp(path)) {
        state.SkipWithError("no path");
        return;
    }
    AnvlDma_pktInfoInit(&path.txPkt);
    path.txPkt.bufPtr = path.txBuf;
    path.txPkt.orgBufLen = kBufBytes;
    std::memset(path.txBuf, 0x5A, kLength);
    AnvlDma_PktInfoQ left;
    AnvlUtils_initQ(&left);
    for (auto _ : state) {
        path.txPkt.userBufLen = kLength;
        AnvlDma_PktInfoQ q = one(&path.txPkt);
        const uint32_t before = Path::notified;
        if (AnvlDma_submitTxReadyPackets(path.tx, &q, &left) != ANVL_SOK || AnvlUtils_getQCount(&left) != 0) {
            state.SkipWithError("submission refused");
            break;
        }
        for (int w = 0; w < kMaxWaits && Path::notified == before; ++w) vsoc_wfi();
        AnvlDma_PktInfoQ got, done;
        if (AnvlDma_retrieveRxPackets(path.flow, &got) != ANVL_SOK || AnvlUtils_getQCount(&got) != 1 ||
            path.rxPkt.userBufLen != kLength) {
            state.SkipWithError("the frame did not come back");
            break;
        }
        path.rxPkt.userBufLen = kBufBytes;
        if (AnvlDma_submitRxPackets(path.flow, &got, &left) != ANVL_SOK ||
            AnvlDma_retrieveTxDonePackets(path.tx, &done) != ANVL_SOK || AnvlUtils_getQCount(&done) != 1) {
            state.SkipWithError("a buffer was not recycled");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SwitchDmaFrameThroughHostPort(benchmark::State& state)
{
    runFrames(state, plain);
}
VORNET_BENCHMARK(BM_SwitchDmaFrameThroughHostPort);

void BM_SwitchDmaFrameThroughHostPortWithProxies(benchmark::State& state)
{
    runFrames(state, proxied);
}
VORNET_BENCHMARK(BM_SwitchDmaFrameThroughHostPortWithProxies);

}  // namespace
