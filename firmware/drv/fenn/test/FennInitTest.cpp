// Initialisation of the driver instance against the virtual SoC's controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "drv/fenn/test/FennInstance.h"
#include "drv/pavclient/src/Pavclient.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TraceCapture.h"
#include "vsoc/probe/Control.h"

namespace {

using fenn_test::TestMutexes;
using korvo_testing::TraceCapture;
using vsoc::DeviceManager;

// The controller client of the whole test binary, polled, as the board brings it up.
korvo_testing::BeforeKernelStart initInMain([] { (void)Pavclient_init(nullptr); });

// Unlike the flow tests' fixture, this one only prepares the parameters and leaves Fenn_init to
// each test, which can first swap a hook or set a fault. The controller model and the mutex
// counters outlive a test, so SetUp clears the log and the counters.
class Init : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestMutexes::reset();
        prms = fenn_test::testInitPrms();
        dm().clearLog();
    }
    // Faults are set on the shared controller, so one left behind would refuse requests of the
    // next test.
    void TearDown() override { dm().clearFaults(); }

    static DeviceManager& dm() { return vsoc::probe::deviceManager(); }
    static size_t requestsOf(uint16_t type)
    {
        const auto& log = dm().log();
        return std::count_if(log.begin(), log.end(), [&](const DeviceManager::Request& r) { return r.type == type; });
    }

    Fenn_InitPrms prms;
    std::unique_ptr<Fenn_DrvObj> storage = std::make_unique<Fenn_DrvObj>();
    Fenn_DrvHandle drv = storage.get();
};

TEST_F(Init, TheMainInstanceInitialisesAndOpensItsOwnProxyThread)
{
    ASSERT_EQ(Fenn_init(drv, &prms), FENN_SOK);
    EXPECT_EQ(drv->drvInitDone, FENN_INIT_DONE);
    EXPECT_EQ(drv->globalEventHandle, nullptr);
    EXPECT_EQ(requestsOf(ZELPAV_MSG_RM_PROXY_CFG), 1u);
    // The test parameters skip the global master event, which leaves the proxy configuration as
    // the only request and the event handle null.
    EXPECT_EQ(dm().log().size(), 1u);
    EXPECT_NE(dm().proxy(210, 36), nullptr);
    EXPECT_EQ(Fenn_rmAllocTxCh(FENN_DMA_CH_ANY, drv), 121u);
}

TEST_F(Init, DefaultParametersUseTheOsLayerAndThisCoresRanges)
{
    Fenn_InitPrms d;
    FennInitPrms_init(FENN_INST_ID_MAIN_0, &d);
    EXPECT_EQ(d.osalPrms.disableAllIntr, HwiP_disable);
    EXPECT_NE(d.osalPrms.createMutex, nullptr);
    EXPECT_NE(d.osalPrms.registerIntr, nullptr);
    EXPECT_EQ(d.rmInitPrms.proxyThreadNum, 36u);
    EXPECT_EQ(d.printFxn, nullptr);
    EXPECT_EQ(d.virtToPhyFxn, Fenn_defaultVirtToPhyFxn);
}

TEST_F(Init, WithTheDefaultOsHooksTheInstanceInitialisesAndPrints)
{
    // Replaces the OS hooks only: the print hook is still the test's own, so the text reaches the
    // trace.
    FennOsalPrms_init(&prms.osalPrms);
    ASSERT_EQ(Fenn_init(drv, &prms), FENN_SOK);
    TraceCapture trace;
    Fenn_printf(drv, "up\n");
    EXPECT_EQ(trace.text(), "[FENN] up\n");
    // Thread 36 is the instance's own, so the first proxy handed out is the one after it.
    EXPECT_EQ(Fenn_rmAllocProxy(drv), 37u);
}

TEST_F(Init, NullArgumentsTouchNothing)
{
    // A pattern rather than zeros, so that clearing the object before checking the arguments would
    // show in the sampled byte.
    std::memset(drv, 0x5A, sizeof *drv);
    EXPECT_EQ(Fenn_init(drv, nullptr), FENN_EBADARGS);
    EXPECT_EQ(Fenn_init(nullptr, &prms), FENN_EBADARGS);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(drv)[100], 0x5A);
}

void* noMutex() { return nullptr; }

TEST_F(Init, NoMutexGivesAllocationFailureAndAnUnusableInstance)
{
    // First a hook that is present but yields no mutex, then no hook at all: both end in the same
    // status, and the second also prints the failed check.
    prms.osalPrms.createMutex = noMutex;
    EXPECT_EQ(Fenn_init(drv, &prms), FENN_EALLOC);
    EXPECT_EQ(drv->drvInitDone, 0u);
    EXPECT_EQ(dm().log().size(), 0u);
    prms.osalPrms.createMutex = nullptr;
    TraceCapture trace;
    EXPECT_EQ(Fenn_init(drv, &prms), FENN_EALLOC);
    EXPECT_NE(trace.text().find("createMutex != (Fenn_OsalMutexCreateFxn) NULL_PTR"), std::string::npos);
}

int gCreates;
int gOnlySlot;
// The hook is a plain function pointer and cannot capture, hence the globals. The first call sees
// a count of 0 and returns the slot; the second sees 1 and returns null.
void* oneMutexOnly() { return gCreates++ == 0 ? &gOnlySlot : nullptr; }

TEST_F(Init, ASecondMutexMissingReleasesTheFirst)
{
    // The fixture resets TestMutexes, not this counter.
    gCreates = 0;
    prms.osalPrms.createMutex = oneMutexOnly;
    EXPECT_EQ(Fenn_init(drv, &prms), FENN_EALLOC);
    EXPECT_EQ(gCreates, 2);
    // One deletion, of the slot handed out: the null result of the second creation is not passed
    // to the delete hook.
    EXPECT_EQ(TestMutexes::deleted, 1);
    EXPECT_EQ(TestMutexes::lastDeleted, &gOnlySlot);
    EXPECT_EQ(drv->rmLock, nullptr);
    EXPECT_EQ(drv->printLock, nullptr);
}

TEST_F(Init, ARefusedProxyThreadFailsTheInstance)
{
    dm().setFault(ZELPAV_MSG_RM_PROXY_CFG, {.kind = DeviceManager::Fault::Kind::NoAck});
    TraceCapture trace;
    EXPECT_EQ(Fenn_init(drv, &prms), FENN_EFAIL);
    EXPECT_EQ(trace.text(), "[FENN] [Error] PavClient Set proxy config failed!!!\n");
    EXPECT_EQ(drv->drvInitDone, 0u);
    // Both mutexes exist by the time the proxy is configured, so a refusal there has to give back
    // two.
    EXPECT_EQ(TestMutexes::created, 2);
    EXPECT_EQ(TestMutexes::deleted, 2);
    EXPECT_EQ(drv->rmLock, nullptr);
}

TEST_F(Init, AFailedGlobalMasterRegistrationFailsTheInstance)
{
    // Turns the registration back on; with the default of 1 the faulted interrupt request would
    // not be sent.
    prms.skipGlobalEventReg = 0;
    dm().setFault(ZELPAV_MSG_RM_IRQ_SET, {.kind = DeviceManager::Fault::Kind::NoAck});
    TraceCapture trace;
    EXPECT_NE(Fenn_init(drv, &prms), FENN_SOK);
    // Searches for the line instead of comparing the whole trace, which leaves room for other
    // messages on the way.
    EXPECT_NE(trace.text().find("[FENN] [Error] Global master event register failed!!!\n"), std::string::npos);
    EXPECT_EQ(drv->drvInitDone, 0u);
    EXPECT_EQ(TestMutexes::created, 2);
    EXPECT_EQ(TestMutexes::deleted, 2);
    EXPECT_EQ(drv->rmLock, nullptr);
    EXPECT_EQ(drv->printLock, nullptr);
    EXPECT_EQ(drv->globalEventHandle, nullptr);
}

}  // namespace
