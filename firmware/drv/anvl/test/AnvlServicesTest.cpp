// The driver instance's services on a booted kernel: handle lookups by state, the lookup
// engine's default thread, the MDIO link bookkeeping with its callbacks and tick re-enable,
// the handlers' unregistration, and the interrupt routes of the switch whose interrupts go
// through the device-management controller.
#include <gtest/gtest.h>

#include <vector>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/anvl/src/AnvlTimeSync.h"
#include "drv/anvl/src/AnvlUtils.h"
#include "drv/anvl/test/AnvlInstance.h"
#include "drv/pavclient/src/Pavclient.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/KernelTest.h"
#include "oku/src/OkuSocMap.h"
#include "vsoc/probe/Control.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {
namespace {

// Tests of services that work on an open 9-port instance, h, supplied by the fixture; this object
// has the device-management client initialised before the kernel starts. Each test puts the
// instance into the state it needs by writing its fields or opening a module on it, calls the
// service, then checks the fields, the trace or the hardware models. Modules opened here are
// closed again and their handles in h cleared. The models and the reported list outlive a single
// test, so tests clear them or compare with an earlier size.
korvo_testing::BeforeKernelStart initInMain([] { (void)Pavclient_init(nullptr); });

// Filled by linkCb and shared by the whole file, so a test clears it before it counts reports.
std::vector<Anvl_MdioLinkStateChangeInfo> reported;

void noIsr(uintptr_t) {}

// Copies the record, so the test can compare it after the handler has returned without relying on
// the pointer still being good.
void linkCb(const Anvl_MdioLinkStateChangeInfo* info, void*)
{
    reported.push_back(*info);
}

using AnvlServicesTest = AnvlInstanceTest;

TEST_F(AnvlServicesTest, GetHandleAnswersOnlyForAnOpenInstanceAndGetObjectAlways)
{
    EXPECT_EQ(Anvl_getHandle(ANVL_9G), h);
    // Makes the instance look closed. The handle lookup goes by this mark, while the object lookup
    // ignores it.
    h->magic = ANVL_NO_MAGIC;
    EXPECT_EQ(Anvl_getHandle(ANVL_9G), nullptr);
    EXPECT_EQ(Anvl_getObject(ANVL_9G), h);
    // The 2-port instance is not open, yet its object exists and its port count can be asked for.
    EXPECT_EQ(Anvl_getHandle(ANVL_2G), nullptr);
    EXPECT_NE(Anvl_getObject(ANVL_2G), nullptr);
    EXPECT_EQ(Anvl_getMacPortMax(ANVL_2G), 1u);
    EXPECT_EQ(Anvl_getMacPortMax(ANVL_9G), 8u);
    h->magic = ANVL_DRV_MAGIC;
}

TEST_F(AnvlServicesTest, SettingTheDefaultThreadEnablesItAndKeepsTheOtherSettings)
{
    AnvlTarn_Config cfg;
    AnvlTarn_initParams(&cfg);
    h->tarn = AnvlTarn_open(ANVL_9G, &cfg);
    ASSERT_NE(h->tarn, nullptr);
    // Starts from the opposite of what the call must produce: disabled and on thread 3, with both
    // other flags on. Afterwards the enable and the thread must have changed and the two flags
    // must not.
    AnvlTarn_SetDefaultThreadConfigInArgs set = {false, 3, true, true};
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_SET_DEFAULT_THREADCFG, &set, sizeof set, nullptr, 0), ANVL_SOK);
    ASSERT_EQ(Anvl_setDefaultThreadCfg(h, 40), ANVL_SOK);
    AnvlTarn_GetDefaultThreadConfigOutArgs got{};
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_GET_DEFAULT_THREADCFG, nullptr, 0, &got, sizeof got), ANVL_SOK);
    EXPECT_TRUE(got.defaultThreadEnable);
    EXPECT_EQ(got.threadId, 40u);
    EXPECT_TRUE(got.enablePriorityOR);
    EXPECT_TRUE(got.disableMacPortDefaultThread);
    EXPECT_EQ(AnvlTarn_close(h->tarn), ANVL_SOK);
    EXPECT_EQ(Anvl_setDefaultThreadCfg(h, 40), ANVL_EINVALIDPARAMS);   // engine closed
    // The service reads the current settings before it writes, so on a closed engine it is the
    // read that fails.
    EXPECT_NE(traced.find("GET_DEFAULT_THREADCFG failed"), std::string::npos);
    h->tarn = nullptr;
}

TEST_F(AnvlServicesTest, MdioLinkChangesAreReportedPerAddressAndALostLinkReenablesItsPortsTick)
{
    reported.clear();
    // The remembered state has addresses 5 and 7 alive and linked, mask 0xA0 for both.
    h->mdioLinkIntCtx = {(1u << 5) | (1u << 7), (1u << 5) | (1u << 7), 0, linkCb, nullptr};
    // The slot number and the PHY address are unrelated: slot 2 watches address 5. The last field
    // is the tick, off at the start.
    h->portLinkState[2] = {5, true, true, true, false};
    h->portLinkState[3] = {7, false, true, true, false};   // not open: its tick stays off
    // Alive goes from 0xA0 to 0x2A0, a change in bit 9 alone; linked goes from 0xA0 to 0, a change
    // in bits 5 and 7. That makes three reports, in rising address order.
    const AnvlMdio_PhyStatus status = {(1u << 5) | (1u << 7) | (1u << 9), 0};
    Anvl_handleMdioLinkStateChange(ANVL_MDIO_USER_CHANNEL_0, &status, h);
    ASSERT_EQ(reported.size(), 3u);
    const Anvl_MdioLinkStateChangeInfo want[] = {
        {5, false, true, true, false}, {7, false, true, true, false}, {9, true, true, false, false}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(reported[i].phyAddr, want[i].phyAddr);
        EXPECT_EQ(reported[i].aliveChanged, want[i].aliveChanged) << i;
        EXPECT_EQ(reported[i].isAlive, want[i].isAlive) << i;
        EXPECT_EQ(reported[i].linkChanged, want[i].linkChanged) << i;
        EXPECT_EQ(reported[i].isLinked, want[i].isLinked) << i;
    }
    // Slot 2 is open and its PHY lost its link, so its tick comes back on.
    EXPECT_TRUE(h->portLinkState[2].isTickEnabled);
    EXPECT_FALSE(h->portLinkState[3].isTickEnabled);
    // The new masks replace the remembered ones. Without that, the same status would be reported
    // again by the second call below.
    EXPECT_EQ(h->mdioLinkIntCtx.aliveMask, status.aliveMask);
    EXPECT_EQ(h->mdioLinkIntCtx.linkedMask, 0u);
    Anvl_handleMdioLinkStateChange(ANVL_MDIO_USER_CHANNEL_0, &status, h);   // nothing new
    EXPECT_EQ(reported.size(), 3u);
}

TEST_F(AnvlServicesTest, UnregisteredHandlersNoLongerRunAndTheirHandlesAreCleared)
{
    vsoc::TimeSync& block = vsoc::probe::timeSync9g();
    block.reset();
    AnvlOrlo_Config cfg;
    AnvlOrlo_initParams(&cfg);
    h->orlo = AnvlOrlo_open(ANVL_9G, &cfg);
    h->hOrloIntr = AnvlOsal_registerIntr(Anvl_orloIsr, OKU_SOC_ANVL9G_IRQ_ORLO, 1, h);
    h->hMdioIntr = AnvlOsal_registerIntr(Anvl_mdioIsr, OKU_SOC_ANVL9G_IRQ_MDIO, 1, h);   // no MDIO module: returns
    ASSERT_NE(h->hOrloIntr, nullptr);
    // From here on the log can hold only requests made after this point, which lets the check
    // after the unregistration expect it to be empty.
    vsoc::probe::deviceManager().clearLog();
    OKU_ORLO_enableInterrupt(h->orlo->orloRegs);
    block.hardwarePush(1);
    // Gives the handler time to run. It empties the event FIFO, so a size of 0 shows that the
    // interrupt was really connected before it is taken away.
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_EQ(block.fifoSize(), 0u);
    Anvl_unregisterIntrs(h);
    EXPECT_EQ(h->hOrloIntr, nullptr);
    EXPECT_EQ(h->hMdioIntr, nullptr);
    EXPECT_TRUE(vsoc::probe::deviceManager().log().empty());   // direct lines: no controller request
    block.hardwarePush(2);
    zel_korvo_knl_Task_sleep__E(1);
    // The event stays in the FIFO because no handler is left to take it.
    EXPECT_EQ(block.fifoSize(), 1u);
    AnvlOrlo_close(h->orlo);
    h->orlo = nullptr;
    block.reset();
}

TEST_F(AnvlServicesTest, ARoutedInterruptIsReleasedWithItsHandler)
{
    const AnvlSoc_Config* soc = AnvlSoc_getConfig(ANVL_2G);
    const AnvlSoc_IntrInfo& orlo = soc->intrs.evntPend;
    // The test makes sense only for an interrupt that needs a route through the controller.
    ASSERT_NE(orlo.srcIdx, OKU_SOC_IRQ_NO_ROUTE);
    // A reference to the model's live list, so its size follows each request. Counts are taken
    // relative to the size before, as other routes may exist.
    const auto& routes = vsoc::probe::deviceManager().irqRoutes();
    const size_t before = routes.size();
    ASSERT_EQ(Anvl_rmIrqSet(soc->wolqDevIdAnvl, orlo.srcIdx, orlo.coreIntNum), ANVL_SOK);
    ASSERT_EQ(routes.size(), before + 1);
    EXPECT_EQ(routes.back().srcId, soc->wolqDevIdAnvl);
    EXPECT_EQ(routes.back().srcIndex, orlo.srcIdx);
    EXPECT_EQ(routes.back().dstId, AnvlSoc_getCoreDevId());
    EXPECT_EQ(routes.back().dstHostIrq, orlo.coreIntNum);

    // A bare record instead of an opened instance: zeroed, so that the one handle set below is the
    // only one to release. The type tells the service which switch's interrupt table applies.
    Anvl_Obj twoPort;
    memset(&twoPort, 0, sizeof twoPort);
    twoPort.anvlType = ANVL_2G;
    twoPort.hOrloIntr = AnvlOsal_registerIntr(noIsr, orlo.coreIntNum, 1, nullptr);
    ASSERT_NE(twoPort.hOrloIntr, nullptr);
    Anvl_unregisterIntrs(&twoPort);
    EXPECT_EQ(twoPort.hOrloIntr, nullptr);
    // The route went together with the handler, although the handler's registration did not create
    // it.
    EXPECT_EQ(routes.size(), before);
}

}  // namespace
}  // namespace anvl_test
