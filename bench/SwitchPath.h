// What the switch benchmarks share: the switch packet DMA layer opened on its own driver
// instance, a receive flow for one thread with its completion event on, and a receive buffer
// offered to it.
#pragma once

#include "drv/anvl/test/AnvlDmaFixture.h"
#include "drv/pavclient/src/Pavclient.h"

namespace bench {

using namespace anvl_dma_test;

// The layer with its receive channel open, or null.
inline AnvlDma_Handle openSwitchDma()
{
    if (Pavclient_init(nullptr) != 0 || driver() == nullptr) return nullptr;
    anvl_test::installDriverUtilities();
    AnvlDma_Config cfg;
    AnvlDma_initParams(&cfg);
    cfg.hFennDrv = driver();
    AnvlDma_Handle dma = AnvlDma_open(ANVL_9G, &cfg);
    if (dma == nullptr || AnvlDma_openRxCh(dma, &cfg.rxChInitPrms, kFlows) != ANVL_SOK) return nullptr;
    return dma;
}

// Thread `thread`'s flow, calling `notify` per completion event; null when refused.
inline AnvlDma_RxFlowHandle openBenchFlow(AnvlDma_Handle dma, uint32_t thread, void (*notify)(void*),
                                          bool useProxy = false)
{
    AnvlDma_OpenRxFlowPrms fp;
    AnvlDma_initRxFlowParams(&fp);
    fp.hFennDrv = driver();
    fp.startIdx = AnvlDma_getRxChFlowStartIdx(dma);
    fp.flowIdx = thread;
    fp.numRxPkts = 4;
    fp.useProxy = useProxy;
    fp.rxFlowMtu = 1536;
    fp.notifyCb = notify;
    fp.ringMemAllocFxn = Arena::allocRing;
    fp.ringMemFreeFxn = Arena::freeRing;
    fp.dmaDescAllocFxn = Arena::allocDesc;
    fp.dmaDescFreeFxn = Arena::freeDesc;
    AnvlDma_RxFlowHandle flow = AnvlDma_openRxFlow(&fp);
    if (flow == nullptr || AnvlDma_enableRxEvent(flow) != FENN_SOK) return nullptr;
    return flow;
}

// Offers `buf` (kBufBytes) to the flow through `pkt`.
inline bool offerBuffer(AnvlDma_RxFlowHandle flow, AnvlDma_PktInfo* pkt, uint8_t* buf)
{
    AnvlDma_pktInfoInit(pkt);
    pkt->bufPtr = buf;
    pkt->orgBufLen = pkt->userBufLen = kBufBytes;
    AnvlDma_PktInfoQ q, left;
    AnvlUtils_initQ(&q);
    AnvlUtils_initQ(&left);
    AnvlUtils_enQ(&q, &pkt->node);
    return AnvlDma_submitRxPackets(flow, &q, &left) == ANVL_SOK && AnvlUtils_getQCount(&left) == 0;
}

}  // namespace bench
