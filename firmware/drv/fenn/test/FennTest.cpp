// The driver instance: bases and capabilities per DMA instance, and the print operation.
#include <gtest/gtest.h>

#include <string>

#include "drv/fenn/test/FennFixture.h"
#include "korvo/Korvo.h"
#include "korvo/testing/TraceCapture.h"
#include "oku/src/OkuSocMap.h"
#include "vsoc/probe/Dma.h"

namespace {

using fenn_test::DriverInstance;
using fenn_test::TestMutexes;
using korvo_testing::TraceCapture;

// Checks what initialising a driver object fills in for a DMA instance, then the print operation
// and the address conversions. The print tests share the fixture's driver object, whose hooks they
// replace to see what is printed and whether the print lock is taken. The address tests build a
// bare object and compare the conversion without a hook with the one through a hook.
TEST(FennInstance, AnyIdButTheMcusGetsTheMainInstancesBasesAndCounts)
{
    for (uint32_t id : {0u, 2u, 7u}) {
        // A new object for each id, so no value can carry over from the round before.
        auto drv = std::make_unique<Fenn_DrvObj>();
        drv->initPrms.instId = id;
        Fenn_initDrvHandle(drv.get());
        EXPECT_EQ(drv->fennpRegs.pGenCfgRegs, OKU_SOC_FENNP_GEN_CFG_BASE);
        EXPECT_EQ(drv->raRegs.pRtRegs, OKU_SOC_LOBBE_RT_BASE);
        EXPECT_EQ(drv->proxyTargetRing.pTargetRegs, OKU_SOC_PROXY_RING_TARGET_BASE);
        EXPECT_EQ(drv->maxRings, 1024u);
        EXPECT_EQ(drv->devIdRing, 211);
        EXPECT_EQ(drv->devIdProxy, 210);
        EXPECT_EQ(drv->fennpRegs.txChanCnt, vsoc::DmaEngine::kTxChannels);
        EXPECT_EQ(drv->fennpRegs.rxChanCnt, vsoc::DmaEngine::kRxChannels);
        // Channels are numbered in one sequence, transmit, external, receive, so each offset is
        // the sum of the counts before it.
        EXPECT_EQ(drv->extChOffset, vsoc::DmaEngine::kTxChannels);
        EXPECT_EQ(drv->rxChOffset, vsoc::DmaEngine::kTxChannels + vsoc::DmaEngine::kExtChannels);
        EXPECT_EQ(drv->iaRegs.virtIntrCnt, 256u);
        // The pointer leads back into the same object, so a copied driver object would still refer
        // to the original.
        EXPECT_EQ(drv->proxyCfg.pProxyTargetParams, &drv->proxyTargetRing);
    }
}

TEST(FennInstance, DefaultRangesAreThisCoresRowOfTheInstancesTable)
{
    // Left uninitialised, so the values checked below must come from the init calls.
    Fenn_RmInitPrms main, mcu;
    FennRmInitPrms_init(0, &main);
    FennRmInitPrms_init(1, &mcu);
    EXPECT_EQ(main.startTxCh, 121u);
    EXPECT_EQ(main.proxyThreadNum, 36u);
    EXPECT_EQ(mcu.startTxCh, 38u);
    EXPECT_EQ(mcu.proxyThreadNum, 37u);
}

using Print = DriverInstance;

TEST_F(Print, AMessageGoesOutWithThePrefixUnderThePrintLock)
{
    TraceCapture trace;
    const int locks = TestMutexes::locks;
    Fenn_printf(drv, "[Error] Ring orderId out of range (%u)!!!\n", 16u);
    EXPECT_EQ(trace.text(), "[FENN] [Error] Ring orderId out of range (16)!!!\n");
    EXPECT_EQ(TestMutexes::locks, locks + 1);
    EXPECT_EQ(TestMutexes::held, 0);
}

TEST_F(Print, WithoutAPrintHookNothingIsPrintedAndNoLockTaken)
{
    drv->initPrms.printFxn = nullptr;
    TraceCapture trace;
    Fenn_printf(drv, "silent\n");
    EXPECT_EQ(trace.text(), "");
    // The hook is checked before the lock is taken, so the count stays at zero.
    EXPECT_EQ(TestMutexes::locks, 0);
}

// The print hook is a plain function pointer and carries no state, so the text is kept in a
// global.
std::string gLast;
void keepLast(const char* s) { gLast = s; }

TEST_F(Print, ALongMessageIsCutTo1023Characters)
{
    drv->initPrms.printFxn = keepLast;
    const std::string text(2000, 'x');
    Fenn_printf(drv, "%s", text.c_str());
    // The kept text lacks the prefix, because the prefix reaches the hook in an earlier call of
    // its own.
    EXPECT_EQ(gLast, std::string(1023, 'x'));
}

// A lock a task may hold must not be waited for in an interrupt: there the message is
// formatted locally and printed without the lock.
TEST_F(Print, InInterruptContextNoLockIsTaken)
{
    TraceCapture trace;
    for (zel_korvo_Korvo_ThreadType type : {zel_korvo_Korvo_ThreadType_Hwi, zel_korvo_Korvo_ThreadType_Swi}) {
        const zel_korvo_Korvo_ThreadType was = zel_korvo_Korvo_setThreadType__E(type);
        Fenn_printf(drv, "from %d\n", static_cast<int>(type));
        // The previous type is put back in each round, so later tests do not run as if in an
        // interrupt.
        zel_korvo_Korvo_setThreadType__E(was);
    }
    EXPECT_EQ(trace.text(), "[FENN] from 0\n[FENN] from 1\n");
    EXPECT_EQ(TestMutexes::locks, 0);
}

TEST(FennAddress, WithoutAHookTheAddressIsZeroExtended)
{
    auto drv = std::make_unique<Fenn_DrvObj>();
    int x;
    EXPECT_EQ(Fenn_virtToPhyFxn(&x, drv.get(), nullptr), reinterpret_cast<uintptr_t>(&x));
    // The bits above the low 32 are dropped: 0x100001234 becomes 0x1234.
    EXPECT_EQ(Fenn_defaultPhyToVirtFxn(0x100000000ull + 0x1234, 0, nullptr), reinterpret_cast<void*>(0x1234));
}

uint32_t gSeenCh;
void* gSeenData;
uint64_t seeingHook(const void*, uint32_t chNum, void* appData)
{
    gSeenCh = chNum;
    gSeenData = appData;
    return 42;
}

TEST(FennAddress, TheHookSeesNoChannelWhenNoneIsGiven)
{
    auto drv = std::make_unique<Fenn_DrvObj>();
    drv->initPrms.virtToPhyFxn = seeingHook;
    // Preset to a non-null value, so the null seen below must have been written by the hook.
    gSeenData = &gSeenCh;
    EXPECT_EQ(Fenn_virtToPhyFxn(&gSeenCh, drv.get(), nullptr), 42u);
    EXPECT_EQ(gSeenCh, FENN_DMA_CH_INVALID);
    EXPECT_EQ(gSeenData, nullptr);
}

}  // namespace
