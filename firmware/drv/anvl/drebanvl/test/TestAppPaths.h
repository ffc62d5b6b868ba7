// What the tests' applications behind the interface callbacks share: the transmit channel and
// receive flow the glue asks for, on the application's packet memory pools, their close with the
// records handed back through the glue's release callbacks, and the pools' check.
#pragma once

#include <gtest/gtest.h>

#include "drv/anvl/drebanvl/ossa2anvl_appif.h"
#include "drv/anvl/test/AnvlDmaFixture.h"
#include "utils/mem/AnvlAppMemUtils.h"

namespace drebanvl_test {

// The glue's transmit channel to peer thread `chNum`, opened; nullptr when refused.
inline AnvlDma_TxChHandle openTx(const DrebAnvlAppIf_TxConfig& c, uint32_t chNum)
{
    AnvlDma_OpenTxChPrms p;
    AnvlDma_initTxChParams(&p);
    p.hFennDrv = anvl_dma_test::driver();
    p.chNum = chNum;
    p.notifyCb = c.notifyCb;
    p.hCbArg = c.cbArg;
    p.numTxPkts = c.numPackets;
    p.disableCacheOpsFlag = false;
    p.ringMemAllocFxn = AnvlAppMemUtils_allocRingMemFxn;
    p.ringMemFreeFxn = AnvlAppMemUtils_freeRingMemFxn;
    p.dmaDescAllocFxn = AnvlAppMemUtils_allocDmaDescFxn;
    p.dmaDescFreeFxn = AnvlAppMemUtils_freeDmaDescFxn;
    return AnvlDma_openTxCh(&p);
}

// The glue's receive flow `startIdx` + `flowIdx`, opened; nullptr when refused.
inline AnvlDma_RxFlowHandle openRx(const DrebAnvlAppIf_RxConfig& c, uint32_t startIdx, uint32_t flowIdx, uint32_t mtu)
{
    AnvlDma_OpenRxFlowPrms p;
    AnvlDma_initRxFlowParams(&p);
    p.hFennDrv = anvl_dma_test::driver();
    p.startIdx = startIdx;
    p.flowIdx = flowIdx;
    p.notifyCb = c.notifyCb;
    p.hCbArg = c.cbArg;
    p.numRxPkts = c.numPackets;
    p.disableCacheOpsFlag = false;
    p.rxFlowMtu = mtu;
    p.ringMemAllocFxn = AnvlAppMemUtils_allocRingMemFxn;
    p.ringMemFreeFxn = AnvlAppMemUtils_freeRingMemFxn;
    p.dmaDescAllocFxn = AnvlAppMemUtils_allocDmaDescFxn;
    p.dmaDescFreeFxn = AnvlAppMemUtils_freeDmaDescFxn;
    return AnvlDma_openRxFlow(&p);
}

// Closes the channel and the flow; their records go back through the glue's release callbacks.
inline void closePaths(const DrebAnvlAppIf_ReleaseHandleInfo* rel)
{
    AnvlDma_PktInfoQ fq, cq;
    AnvlUtils_initQ(&fq);
    AnvlUtils_initQ(&cq);
    EXPECT_EQ(AnvlDma_closeTxCh(rel->txInfo.hTxChannel, &fq, &cq), ANVL_SOK);
    rel->txFreePktCb(rel->freePktCbArg, &fq, &cq);
    AnvlUtils_initQ(&fq);
    AnvlUtils_initQ(&cq);
    EXPECT_EQ(AnvlDma_closeRxFlow(rel->rxInfo.hRxFlow, &fq, &cq), ANVL_SOK);
    rel->rxFreePktCb(rel->freePktCbArg, &fq, &cq);
}

// Whether every descriptor and ring block the channel and the flow took is back in the pools.
inline bool poolsWhole()
{
    return AnvlUtils_getQCount(&gAnvlAppMemUtilsObj.dmaDescFreeQ) == ANVL_APPMEMUTILS_NUM_DMA_DESC &&
           AnvlUtils_getQCount(&gAnvlAppMemUtilsObj.ringMemQ) == ANVL_APPMEMUTILS_NUM_RING_MEM;
}

}  // namespace drebanvl_test
