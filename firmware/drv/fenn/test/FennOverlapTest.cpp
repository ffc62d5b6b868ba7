// Initialisation against a resource partition whose rows overlap: this binary links its own
// partition tables in place of the SoC's. The start-up check refuses the instance before any
// resource bitmap is filled, so nothing of the bad partition can be handed out.
#include <gtest/gtest.h>

#include <memory>

#include "drv/fenn/test/FennInstance.h"
#include "drv/pavclient/src/Pavclient.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TraceCapture.h"
#include "vsoc/probe/Control.h"

// Core 1 (this firmware) holds transmit channels 121 to 124; core 2 claims 123 and 124 too.
const Fenn_RmInitPrms gFennRmDefCfg_MainHembo[FENN_RM_NUM_CORES] = {
    {},
    {.startTxCh = 121, .numTxCh = 4, .startRxCh = 121, .numRxCh = 4, .startFreeRing = 304, .numFreeRing = 40},
    {.startTxCh = 123, .numTxCh = 2},
};
const Fenn_RmInitPrms gFennRmDefCfg_McuHembo[FENN_RM_NUM_CORES] = {};

namespace {

korvo_testing::BeforeKernelStart initInMain([] { (void)Pavclient_init(nullptr); });

// Whether every resource bitmap of the instance is empty.
bool bitmapsEmpty(const Fenn_DrvObj& drv)
{
    const auto* first = reinterpret_cast<const unsigned char*>(&drv.blkCopyChFlag);
    const auto* end = reinterpret_cast<const unsigned char*>(&drv.rmLock);
    for (const unsigned char* p = first; p < end; ++p)
        if (*p != 0) return false;
    return true;
}

TEST(Overlap, AnOverlappingPartitionFailsTheInstanceWithEmptyBitmaps)
{
    Fenn_InitPrms prms = fenn_test::testInitPrms();
    ASSERT_EQ(prms.rmInitPrms.numTxCh, 4u);   // this core's row of the tables above
    vsoc::DeviceManager& dm = vsoc::probe::deviceManager();
    dm.clearLog();
    auto storage = std::make_unique<Fenn_DrvObj>();
    korvo_testing::TraceCapture trace;

    EXPECT_NE(Fenn_init(storage.get(), &prms), FENN_SOK);
    EXPECT_NE(storage->drvInitDone, FENN_INIT_DONE);
    EXPECT_TRUE(bitmapsEmpty(*storage));
    EXPECT_NE(trace.text().find("[FENN] [Error] RM init failed!!!\n"), std::string::npos) << trace.text();
    EXPECT_TRUE(dm.log().empty());   // nothing reached the controller
}

TEST(Overlap, WithTheCheckSkippedTheInstanceTakesItsRowAsItStands)
{
    Fenn_InitPrms prms = fenn_test::testInitPrms();
    prms.skipRmOverlapCheck = 1;
    auto storage = std::make_unique<Fenn_DrvObj>();
    ASSERT_EQ(Fenn_init(storage.get(), &prms), FENN_SOK);
    EXPECT_EQ(Fenn_rmAllocTxCh(FENN_DMA_CH_ANY, storage.get()), 121u);
}

}  // namespace
