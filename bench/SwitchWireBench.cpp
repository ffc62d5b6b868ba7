// Cost of one frame from a MAC port's wire to the host: the far end of port 0's cable sends a
// 64-byte frame; the wire, the PHY and the MAC port, the lookup engine (its thread map sends
// the frame to the host port), the host port's receive side and the packet DMA into the flow
// chosen by the thread, the flow's completion event and handler, retrieve, and the receive
// buffer offered again. Frames per second as items_per_second; bench/callgrind.sh gives host
// instructions per frame.
#include <cstring>

#include "bench/Bench.h"
#include "bench/SwitchPath.h"
#include "drv/anvl/test/AnvlWires.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSliver.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarn.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarnPolicer.h"
#include "vsoc/Cpu.h"
#include "vsoc/probe/Switch.h"

namespace {

using namespace bench;

constexpr uint32_t kLength = 64;
constexpr uint32_t kThread = 1;
constexpr unsigned kPort = 0;

struct Path {
    AnvlDma_Handle dma = nullptr;
    AnvlDma_RxFlowHandle flow = nullptr;
    AnvlDma_PktInfo rxPkt;
    alignas(ANVL_DMA_DESC_ALIGN) uint8_t rxBuf[kBufBytes];
    vsoc::Frame frame;
    static inline volatile uint32_t notified = 0;
    static void onFrame(void*) { notified = notified + 1; }
};
Path path;

OKU_Xge_anvlRegs* coreRegs()
{
    return reinterpret_cast<OKU_Xge_anvlRegs*>(static_cast<uintptr_t>(OKU_SOC_ANVL9G_CORE_BASE));
}

// The switch forwards between the host port and MAC port 0 only, and sends what reaches the
// host port to kThread.
void switchUp()
{
    vsoc::LookupEngine& tarn = vsoc::probe::lookupEngine9g();
    vsoc::probe::switchCore9g().reset();
    tarn.reset();
    tarn.setPeriodicAging(false);
    for (uint32_t p = 0; p <= kPort + 1; ++p)
        tarn.store(OKU_TARN_PORTCTL0 + 4 * p, OKU_fieldMake(OKU_TARN_PORTSTATE_FORWARD, OKU_TARN_PORT_STATE));
    tarn.store(OKU_TARN_THREADMAPDEF, OKU_TARN_THREAD_VALID.mask | OKU_fieldMake(kThread, OKU_TARN_THREAD));
    vsoc::probe::hostPort9g().setFlowIdOffset(0);
    OKU_ANVL_setPort0FlowIdOffset(coreRegs(), AnvlDma_getRxChFlowStartIdx(path.dma));
    OKU_ANVL_enablePort0(coreRegs());
    OKU_ULVAR_SL_setMacControlReg(coreRegs(), kPort, OKU_ULVAR_SL_CTL_GMII_EN.mask);
}

bool pathUp()
{
    static const bool up = [] {
        path.dma = bench::openSwitchDma();
        if (path.dma == nullptr) return false;
        switchUp();
        static anvl_test::TestWires wires{kPort};
        wires.plug();
        if (!anvl_test::TestWires::phyOf(kPort).linked()) return false;
        path.flow = bench::openBenchFlow(path.dma, kThread, Path::onFrame);
        path.frame = vsoc::test::testFrame(0x5A, kLength);
        return path.flow != nullptr && bench::offerBuffer(path.flow, &path.rxPkt, path.rxBuf);
    }();
    return up;
}

void BM_SwitchFrameFromWireToHostFlow(benchmark::State& state)
{
    constexpr int kMaxWaits = 16;
    if (!pathUp()) {
        state.SkipWithError("no path");
        return;
    }
    AnvlDma_PktInfoQ left;
    AnvlUtils_initQ(&left);
    for (auto _ : state) {
        const uint32_t before = Path::notified;
        anvl_test::TestWires::send(kPort, path.frame);
        for (int w = 0; w < kMaxWaits && Path::notified == before; ++w) vsoc_wfi();
        AnvlDma_PktInfoQ got;
        if (AnvlDma_retrieveRxPackets(path.flow, &got) != ANVL_SOK || AnvlUtils_getQCount(&got) != 1 ||
            path.rxPkt.userBufLen != kLength) {
            state.SkipWithError("the frame did not reach the host's flow");
            break;
        }
        path.rxPkt.userBufLen = kBufBytes;
        if (AnvlDma_submitRxPackets(path.flow, &got, &left) != ANVL_SOK) {
            state.SkipWithError("the receive buffer was not offered again");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
VORNET_BENCHMARK(BM_SwitchFrameFromWireToHostFlow);

}  // namespace
