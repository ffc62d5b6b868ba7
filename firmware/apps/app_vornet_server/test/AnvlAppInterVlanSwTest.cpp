// The software forwarding's receive step (AnvlApp_collectRxPkts) on a booted kernel with the
// switch DMA layer on the virtual SoC's DMA engine: a real flow whose frames come from a
// transmit channel through the host port's loopback.
#include <gtest/gtest.h>

#include <vector>

#include "apps/app_vornet_server/AnvlAppInterVlan.h"
#include "drv/anvl/test/AnvlDmaFixture.h"
#include "drv/pavclient/src/Pavclient.h"
#include "korvo/testing/KernelTest.h"

namespace {

using namespace anvl_dma_test;

korvo_testing::BeforeKernelStart initInMain([] { (void)Pavclient_init(nullptr); });

constexpr uint32_t kThread = 2, kFlowPkts = 4, kBuffers = 3;
constexpr uint32_t kFirstBuffer = 32;   // packet records of the flow's buffers; below, the sent frames

class CollectRx : public DmaLayer {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DmaLayer::SetUp());
        loop.setThread(kThread);
        tx = openTx(txPrms(0, 8));
        ASSERT_NE(tx, nullptr);
        flow = openFlow(flowPrms(kThread, kFlowPkts));
        ASSERT_NE(flow, nullptr);
        AnvlDma_PktInfoQ offer = queueOf({}), leftover = queueOf({});
        for (uint32_t i = 0; i < kBuffers; ++i) AnvlUtils_enQ(&offer, &pk.make(kFirstBuffer + i, 1536, 1536)->node);
        ASSERT_EQ(AnvlDma_submitRxPackets(flow, &offer, &leftover), ANVL_SOK);
        ASSERT_EQ(AnvlUtils_getQCount(&leftover), 0u);
    }

    // Frames sent into the loopback until the flow has received `total` in all.
    void sendAndAwait(uint32_t first, uint32_t count, uint32_t total)
    {
        for (uint32_t i = first; i < first + count; ++i) {
            AnvlDma_PktInfoQ q = queueOf({pk.make(i, 60)}), leftover = queueOf({});
            ASSERT_EQ(AnvlDma_submitTxReadyPackets(tx, &q, &leftover), ANVL_SOK);
            ASSERT_EQ(AnvlUtils_getQCount(&leftover), 0u);
        }
        waitFor([&] { return hostPort().stats().framesToHost == total; });
        ASSERT_EQ(hostPort().stats().framesToHost, total);
        ASSERT_EQ(Osal_delay(1), 0);
    }

    vsoc::HostPortLoopback loop{hostPort()};
    AnvlDma_TxChHandle tx = nullptr;
    AnvlDma_RxFlowHandle flow = nullptr;
};

// A retrieve that fails part way counts as no frames, and the buffer it took before the error
// is on the free ring again: the next frame lands in it, so all the flow's buffers still cycle.
TEST_F(CollectRx, ABufferHandedBackWithARetrieveErrorGoesBackToTheFreeRing)
{
    ASSERT_NO_FATAL_FAILURE(sendAndAwait(0, kBuffers, kBuffers));
    const uint32_t freeDescs = flow->rxReadyDmaDescQ.count;

    const auto hook = drv->initPrms.osalPrms.disableAllIntr;
    RingFailsMidDrain::ring = &flow->cqRingObj;
    drv->initPrms.osalPrms.disableAllIntr = RingFailsMidDrain::disable;
    AnvlDma_PktInfoQ ready = queueOf({});
    const uint32_t collected = AnvlApp_collectRxPkts(flow, &ready);
    drv->initPrms.osalPrms.disableAllIntr = hook;
    flow->cqRingObj.ringInitDone = FENN_INIT_DONE;
    EXPECT_EQ(collected, 0u);
    EXPECT_EQ(AnvlUtils_getQCount(&ready), 0u);
    EXPECT_EQ(flow->rxReadyDmaDescQ.count, freeDescs);   // its descriptor bound to the free ring again

    ASSERT_EQ(AnvlApp_collectRxPkts(flow, &ready), kBuffers - 1);
    EXPECT_EQ(contents(ready), (std::vector<AnvlDma_PktInfo*>{&pk.pkt[kFirstBuffer + 1], &pk.pkt[kFirstBuffer + 2]}));

    ASSERT_NO_FATAL_FAILURE(sendAndAwait(kBuffers, 1, kBuffers + 1));
    ASSERT_EQ(AnvlApp_collectRxPkts(flow, &ready), 1u);
    EXPECT_EQ(contents(ready), std::vector<AnvlDma_PktInfo*>{&pk.pkt[kFirstBuffer]});
    EXPECT_EQ(pk.pkt[kFirstBuffer].userBufLen, 60u);
}

}  // namespace
