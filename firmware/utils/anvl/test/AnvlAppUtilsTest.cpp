// The DMA channel, flow and switch-resource utilities on a booted kernel, with the packet DMA
// driver they open, the switch driver opened on it as the switch manager opens it (the
// partition of the driver's own tests) and the packet pools: whole paths open and close and
// give every record and every pool element back, failed allocations leave their outputs as
// the callers rely on, submissions keep what the hardware did not take, flow numbers convert
// or are refused, and failures print their lines.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "drv/anvl/src/AnvlCoreAttach.h"
#include "drv/anvl/src/AnvlOpen.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/anvl/test/AnvlDmaFixture.h"
#include "drv/anvl/test/AnvlInstance.h"
#include "drv/pavclient/src/Pavclient.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TraceCapture.h"
#include "utils/anvl/AnvlAppUtils.h"
#include "utils/mem/AnvlAppMemUtils.h"
#include "vsoc/probe/Control.h"
#include "vsoc/probe/Switch.h"

namespace {

using anvl_dma_test::contents;
using anvl_test::kClientA;
using anvl_test::kSelfCore;
using anvl_test::kStranger;
using korvo_testing::TraceCapture;

// The registration is a namespace-scope object, so it is in place before main and the client's
// init comes ahead of every fixture. The returned status is discarded here.
korvo_testing::BeforeKernelStart initInMain([] { (void)Pavclient_init(nullptr); });

// Opens the switch driver, the pools and client A's attach afresh for each test and takes them
// down again. The DMA driver instance differs: it is set up on the first test's request and then
// shared, so TearDown leaves it open. A test must give back each packet and ring block it takes,
// or the check on the pools' shutdown output fails.
class AnvlAppUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device models outlive a test. Resetting them before the open keeps lookup entries,
        // port state and a changed control profile of one test from reaching the next.
        vsoc::probe::switchCore9g().reset();
        vsoc::probe::switch9g().reset();
        vsoc::probe::lookupEngine9g().reset();
        vsoc::probe::mdio9g().reset();
        vsoc::probe::controlModule().resetProfile();
        // The null record selects the default set-up. Later tests get the same instance back, and
        // both the switch driver and the tests' own channels run on it.
        drv = AnvlAppUtils_fennOpen(ANVL_9G, nullptr);
        AnvlOsal_Prms osal;
        Anvl_initOsalPrms(&osal);
        // Positional: the two print hooks come first, then virtual to physical, then physical to
        // virtual.
        const AnvlUtils_Prms utils = {AnvlAppUtils_print, AnvlAppUtils_print, AnvlAppUtils_virtToPhyFxn,
                                      AnvlAppUtils_phyToVirtFxn};
        Anvl_init(ANVL_9G, &osal, &utils);
        // A fatal failure here leaves `h` null, which TearDown allows for.
        ASSERT_EQ(AnvlAppMemUtils_init(), ANVL_SOK);
        Anvl_Config cfg;
        memset(&cfg, 0, sizeof cfg);
        Anvl_initParams(&cfg);
        // Supplies the partition, the permission table and the MAC list that decide what client A
        // may take. The tests' figures of four channels and two MAC addresses come from it.
        const AnvlRm_Config rm = anvl_test::partitionConfig();
        cfg.resourceConfig.selfCoreId = kSelfCore;
        cfg.resourceConfig.resourcePartitionInfo = rm.resourcePartitionInfo;
        cfg.resourceConfig.ioctlPermissionInfo = rm.ioctlPermissionInfo;
        cfg.resourceConfig.macList = rm.macList;
        // Has to be the handle that txPrms() and rxPrms() use, so that the switch's channels and
        // the tests' channels share one DMA instance.
        cfg.dmaConfig.hFennDrv = drv;
        h = Anvl_open(ANVL_9G, &cfg);
        ASSERT_NE(h, nullptr);
        // Attaching needs the open instance. The key returned must go with each resource command
        // sent as client A.
        key = attach(kClientA);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the handle may still be
        // null.
        if (h != nullptr)
            EXPECT_EQ(Anvl_close(h), ANVL_SOK);
        // Started after the close, so that the text compared below holds just what the pools'
        // shutdown prints.
        TraceCapture deInit;
        AnvlAppMemUtils_deInit();
        EXPECT_EQ(deInit.text(), "");   // every buffer, descriptor and ring block came back
        Anvl_deinit(ANVL_9G);
    }
    // The out record is zeroed first, so a failed attach reports the failure and yields whatever
    // key the record then holds, normally 0.
    uint32_t attach(uint32_t core)
    {
        Anvl_AttachCoreOutArgs out = {};
        EXPECT_EQ(Anvl_attachCore(h, core, &out), ANVL_SOK);
        return out.coreKey;
    }
    // The defaults go in first because they would overwrite the handle and the common settings.
    // The channel number is left open: AnvlAppUtils_openTxCh fills it in, or the test does so
    // before calling the DMA layer itself.
    AnvlDma_OpenTxChPrms txPrms()
    {
        AnvlDma_OpenTxChPrms p;
        AnvlDma_initTxChParams(&p);
        p.hFennDrv = drv;
        AnvlAppUtils_setCommonTxChPrms(&p);
        return p;
    }
    // Built in the same order as txPrms(). `startIdx` and `flowIdx` remain to be set by
    // AnvlAppUtils_openRxFlow or by the test.
    AnvlDma_OpenRxFlowPrms rxPrms()
    {
        AnvlDma_OpenRxFlowPrms p;
        AnvlDma_initRxFlowParams(&p);
        p.hFennDrv = drv;
        AnvlAppUtils_setCommonRxFlowPrms(&p);
        return p;
    }
    // Builds a queue of `n` records from the pool that serves `size`, with buffers aligned to 128.
    // The test owns them until it submits them or hands them to AnvlAppUtils_freePktInfoQ.
    AnvlDma_PktInfoQ packets(uint32_t n, uint32_t size)
    {
        AnvlDma_PktInfoQ q;
        AnvlUtils_initQ(&q);
        for (uint32_t i = 0; i < n; ++i) {
            AnvlDma_PktInfo* p = AnvlAppMemUtils_allocEthPktFxn(this, size, 128);
            EXPECT_NE(p, nullptr);
            p->userBufLen = size;
            AnvlUtils_enQ(&q, &p->node);
        }
        return q;
    }
    // Asks the lookup engine as the switch's own core, so client A's permissions play no part. The
    // status is tested first, because a zeroed result already shows port 0, the host port. A
    // missing entry and an entry without the secure flag both answer false.
    bool hostPortEntry(const uint8_t* mac)
    {
        AnvlTarn_MacAddrInfo addr = {};
        memcpy(addr.addr, mac, 6);
        AnvlTarn_GetUcastEntryOutArgs out = {};
        const Anvl_IoctlPrms prms = {&addr, sizeof addr, &out, sizeof out};
        return Anvl_ioctl(h, kSelfCore, ANVL_TARN_IOCTL_LOOKUP_UNICAST, &prms) == ANVL_SOK &&
               out.unicastInfo.portNum == 0 && out.unicastInfo.secure;
    }
    // Gives the default thread's number, or ~0u when no default is enabled. That value cannot be
    // mistaken for a flow offset, so callers can compare the result directly.
    uint32_t defaultFlowHolder()
    {
        AnvlTarn_GetDefaultThreadConfigOutArgs cfg = {};
        const Anvl_IoctlPrms prms = {nullptr, 0, &cfg, sizeof cfg};
        EXPECT_EQ(Anvl_ioctl(h, kSelfCore, ANVL_TARN_IOCTL_GET_DEFAULT_THREADCFG, &prms), ANVL_SOK);
        return cfg.defaultThreadEnable ? cfg.threadId : ~0u;
    }

    Fenn_DrvHandle drv = nullptr;
    Anvl_Handle h = nullptr;
    uint32_t key = 0;
};

TEST_F(AnvlAppUtilsTest, OpenAndCloseOfBothPathsGiveBackEveryRecordAndEveryPoolElement)
{
    AnvlDma_OpenTxChPrms txp = txPrms();
    uint32_t chNum = 0;
    AnvlDma_TxChHandle tx = nullptr;
    // Takes the channel from client A's share and opens it. The number must show up both in
    // `chNum` and in the parameters, as the next checks require.
    AnvlAppUtils_openTxCh(h, key, kClientA, &chNum, &tx, &txp);
    ASSERT_NE(tx, nullptr);
    EXPECT_EQ(txp.chNum, chNum);

    // One flow steered by its MAC, one the default flow: each with its own MAC and entry.
    struct Path {
        int useDefaultFlow;
        AnvlDma_OpenRxFlowPrms prms;
        uint32_t start, flow;
        uint8_t mac[6];
        AnvlDma_RxFlowHandle rx;
    } paths[] = {{0, rxPrms(), 0, 0, {}, nullptr}, {1, rxPrms(), 0, 0, {}, nullptr}};
    // Both flows stay open together, which uses up the core's two MAC addresses and shows that the
    // two paths do not disturb each other.
    for (Path& p : paths) {
        AnvlAppUtils_openRxFlow(h, key, kClientA, p.useDefaultFlow, &p.start, &p.flow, p.mac, &p.rx, &p.prms);
        ASSERT_NE(p.rx, nullptr);
        EXPECT_EQ(p.prms.startIdx, p.start);
        EXPECT_EQ(p.prms.flowIdx, p.flow);
        EXPECT_TRUE(hostPortEntry(p.mac));
    }
    EXPECT_NE(memcmp(paths[0].mac, paths[1].mac, 6), 0);
    // The thread number is compared with the flow's offset from the start index, not with an
    // absolute flow number.
    EXPECT_EQ(defaultFlowHolder(), paths[1].flow);

    // Different counts, 5 sent and 7 and 3 offered, so that records returned by the wrong path
    // would show in the sums below. All fit in rings of 128, so each queue must come back empty.
    AnvlDma_PktInfoQ toSend = packets(5, 100), offered[2] = {packets(7, 1536), packets(3, 1536)};
    EXPECT_EQ(AnvlAppUtils_submitTxPackets(tx, &toSend), ANVL_SOK);
    EXPECT_EQ(toSend.count, 0u);
    for (int i = 0; i < 2; ++i) {
        AnvlAppUtils_submitRxPackets(paths[i].rx, &offered[i]);
        EXPECT_EQ(offered[i].count, 0u);
    }

    AnvlDma_PktInfoQ fq, cq;
    AnvlAppUtils_closeTxCh(h, key, kClientA, &fq, &cq, tx, chNum);
    // How many packets have been sent by the time of the close depends on timing, so just the sum
    // of waiting and sent records is fixed.
    EXPECT_EQ(fq.count + cq.count, 5u);
    // Both queues are initialised again by the next close, so their records must go back to the
    // pools before that.
    AnvlAppUtils_freePktInfoQ(&fq);
    AnvlAppUtils_freePktInfoQ(&cq);
    const uint32_t given[] = {7, 3};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Path& p = paths[i];
        // The steering argument must match the one used at the open, since it selects which
        // registration is undone.
        AnvlAppUtils_closeRxFlow(h, key, kClientA, p.useDefaultFlow, &fq, &cq, p.start, p.flow, p.mac, p.rx);
        EXPECT_EQ(fq.count + cq.count, given[i]);
        AnvlAppUtils_freePktInfoQ(&fq);
        AnvlAppUtils_freePktInfoQ(&cq);
        EXPECT_FALSE(hostPortEntry(p.mac));
    }
    // Either another holder or the ~0u of a disabled default satisfies this.
    EXPECT_NE(defaultFlowHolder(), paths[1].flow);
    // Everything went back to the core's share (4 channels, 2 MAC addresses): all of it can be
    // taken again.
    uint32_t channels[4];
    uint8_t macs[2][6];
    // Four allocations succeed only if the channel closed above went back to the share; likewise
    // the two MAC addresses below need both paths to have returned theirs. The test leaves them
    // allocated when the instance closes.
    for (uint32_t& ch : channels) EXPECT_EQ(AnvlAppUtils_allocTxCh(h, key, kClientA, &ch), ANVL_SOK);
    for (uint8_t* mac : macs) EXPECT_EQ(AnvlAppUtils_allocMac(h, key, kClientA, mac), ANVL_SOK);
}

TEST_F(AnvlAppUtilsTest, AFailedChannelAllocationLeavesTheNoChannelMarkerWhichTheDmaLayerRefuses)
{
    uint32_t taken[4] = {};
    // Empties the core's share of four channels, so that the first case below fails although its
    // key and core are valid.
    for (uint32_t& ch : taken) ASSERT_EQ(AnvlAppUtils_allocTxCh(h, key, kClientA, &ch), ANVL_SOK);
    struct Case {
        uint32_t coreKey, coreId;
        int32_t status;
    };
    const Case cases[] = {
        {key, kClientA, ANVL_EALLOC},                 // the core's share is used up
        {key ^ 0x5A5A, kClientA, ANVL_EINVALIDPARAMS},   // no attached core has that key
        {key, kStranger, ANVL_ENOTPERMITTED},         // refused before the resource manager
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        TraceCapture out;
        // Starts from a plausible channel number, so the check shows that the failure wrote the
        // marker and did not merely leave the variable alone.
        uint32_t ch = 5;
        EXPECT_EQ(AnvlAppUtils_allocTxCh(h, c.coreKey, c.coreId, &ch), c.status);
        EXPECT_EQ(ch, ANVL_DMA_INVALID_ID);
        // Searched for within the text, so that further output from the layers below does not fail
        // the test.
        EXPECT_NE(out.text().find("AnvlAppUtils_allocTxCh() failed: " + std::to_string(c.status) + "\n"),
                  std::string::npos);
    }
    // Usual parameters apart from the marker. A caller that ignores the allocation's status
    // therefore ends with a null handle and not with somebody else's channel.
    AnvlDma_OpenTxChPrms p = txPrms();
    p.chNum = ANVL_DMA_INVALID_ID;
    EXPECT_EQ(AnvlDma_openTxCh(&p), nullptr);
    for (uint32_t ch : taken) EXPECT_EQ(AnvlAppUtils_freeTxCh(h, key, kClientA, ch), ANVL_SOK);
}

TEST_F(AnvlAppUtilsTest, FailedFlowAndMacAllocationsLeaveTheOutputsAsTheyWere)
{
    TraceCapture out;
    // Recognisable values, so that any write to the outputs on the failure path shows.
    uint32_t start = 77, flow = 88;
    uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t before[6] = {1, 2, 3, 4, 5, 6};
    // One more than the key from the attach, which matches no attached core; the core id stays
    // permitted, so the refusal comes from the key.
    EXPECT_EQ(AnvlAppUtils_allocRxFlow(h, key + 1, kClientA, &start, &flow), ANVL_EINVALIDPARAMS);
    EXPECT_EQ(AnvlAppUtils_allocMac(h, key + 1, kClientA, mac), ANVL_EINVALIDPARAMS);
    EXPECT_EQ(start, 77u);
    EXPECT_EQ(flow, 88u);
    EXPECT_EQ(memcmp(mac, before, 6), 0);
    // Compares the whole output, so each failure prints exactly one line. The -3 is
    // ANVL_EINVALIDPARAMS, the status returned above.
    EXPECT_EQ(out.text(), "AnvlAppUtils_allocRxFlow() failed : -3\nAnvlAppUtils_allocMac() failed : -3\n");
}

TEST_F(AnvlAppUtilsTest, FailedRegistrationsAndFreesPrintTheirOperationAndStatus)
{
    // 0x02 in the first byte marks a locally administered unicast address, so it is well formed
    // and the wrong key is what gets refused.
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x99};
    const uint32_t start = AnvlAppUtils_getStartFlowIdx(h, kSelfCore);
    struct Case {
        int32_t status;
        const char* line;
    };
    // Must exist before the table below, because the calls are made while that table is being
    // initialised.
    TraceCapture out;
    const Case cases[] = {
        {AnvlAppUtils_registerDefaultRxFlow(h, key + 1, kClientA, start, 0),
         "AnvlAppUtils_registerDefaultRxFlow() failed : %d\n"},
        {AnvlAppUtils_unregisterDefaultRxFlow(h, key + 1, kClientA, start, 0),
         "AnvlAppUtils_unregisterDefaultRxFlow() failed : %d\n"},
        {AnvlAppUtils_registerDstMacRxFlow(h, key + 1, kClientA, start, 0, mac),
         "AnvlAppUtils_registerDstMacRxFlow() failed : %d\n"},
        {AnvlAppUtils_unregisterDstMacRxFlow(h, key + 1, kClientA, start, 0, mac),
         "AnvlAppUtils_unregisterDstMacRxFlow() failed : %d\n"},
        {AnvlAppUtils_freeMac(h, key + 1, kClientA, mac), "AnvlAppUtils_freeMac() failed : %d\n"},
    };
    const std::string printed = out.text();
    for (const Case& c : cases) {
        EXPECT_LT(c.status, 0) << c.line;
        char line[128];
        // The table's line is the format, filled with the status the call returned. The check thus
        // ties the printed number to the returned one without fixing which error it is.
        snprintf(line, sizeof line, c.line, static_cast<int>(c.status));
        EXPECT_NE(printed.find(line), std::string::npos) << line;
    }
    // The frees of a channel and a flow report their status and print nothing.
    TraceCapture quiet;
    EXPECT_LT(AnvlAppUtils_freeTxCh(h, key + 1, kClientA, 0), 0);
    EXPECT_LT(AnvlAppUtils_freeRxFlow(h, key + 1, kClientA, 0), 0);
    EXPECT_EQ(quiet.text(), "");
}

TEST_F(AnvlAppUtilsTest, AnAbsoluteFlowBelowTheStartIsRefusedAndOthersSplitIntoStartAndOffset)
{
    const uint32_t start = AnvlAppUtils_getStartFlowIdx(h, kSelfCore);
    // With a start of 0, `start - 1` would wrap to the largest unsigned number and the case of 0
    // would be the start itself, so neither would lie below it.
    ASSERT_GT(start, 0u);
    struct Case {
        uint32_t abs;
        int32_t status;
        uint32_t offset;
    };
    // If the start were 10, flow 10 would give offset 0, flow 13 offset 3, and flows 9 and 0 would
    // be refused.
    const Case cases[] = {{start, ANVL_SOK, 0}, {start + 3, ANVL_SOK, 3}, {start - 1, ANVL_EBADARGS, 0}, {0, ANVL_EBADARGS, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.abs);
        // 999 stands for "not written": a refusal must leave both outputs at it.
        uint32_t gotStart = 999, gotOffset = 999;
        EXPECT_EQ(AnvlAppUtils_absFlowIdx2FlowIdxOffset(h, kSelfCore, c.abs, &gotStart, &gotOffset), c.status);
        EXPECT_EQ(gotStart, c.status == ANVL_SOK ? start : 999u);
        EXPECT_EQ(gotOffset, c.status == ANVL_SOK ? c.offset : 999u);
    }
}

TEST_F(AnvlAppUtilsTest, ASubmissionKeepsWhatTheRingHadNoRoomForInItsOrder)
{
    AnvlDma_OpenRxFlowPrms p = rxPrms();
    // Overrides the common 128 so that a queue of six is more than the free ring can hold.
    p.numRxPkts = 4;
    uint32_t start = 0, flow = 0;
    uint8_t mac[6];
    AnvlDma_RxFlowHandle rx = nullptr;
    AnvlAppUtils_openRxFlow(h, key, kClientA, 0, &start, &flow, mac, &rx, &p);
    AnvlDma_PktInfoQ empty;
    AnvlUtils_initQ(&empty);
    // An empty queue is a valid submission and must stay empty.
    AnvlAppUtils_submitRxPackets(rx, &empty);
    EXPECT_EQ(empty.count, 0u);

    AnvlDma_PktInfoQ offer = packets(6, 1000);
    // Noted before the submission, which changes the queue.
    const std::vector<AnvlDma_PktInfo*> all = contents(offer);
    AnvlAppUtils_submitRxPackets(rx, &offer);
    // Of six records the ring takes the first four, so the fifth and sixth must remain, in that
    // order.
    EXPECT_EQ(contents(offer), std::vector<AnvlDma_PktInfo*>(all.begin() + 4, all.end()));
    // Records the ring did not take still belong to the caller and go back to the pool from here.
    AnvlAppUtils_freePktInfoQ(&offer);

    AnvlDma_PktInfoQ fq, cq;
    AnvlAppUtils_closeRxFlow(h, key, kClientA, 0, &fq, &cq, start, flow, mac, rx);
    EXPECT_EQ(fq.count + cq.count, 4u);
    AnvlAppUtils_freePktInfoQ(&fq);
    AnvlAppUtils_freePktInfoQ(&cq);
}

TEST_F(AnvlAppUtilsTest, ARefusedSubmissionPrintsItsLineAndKeepsEveryRecordInOrder)
{
    AnvlDma_PktInfoQ q = packets(3, 100);
    const std::vector<AnvlDma_PktInfo*> all = contents(q);
    TraceCapture out;
    // A null handle makes the DMA layer refuse the whole queue, with no channel needed.
    EXPECT_EQ(AnvlAppUtils_submitTxPackets(nullptr, &q), ANVL_EBADARGS);
    EXPECT_EQ(contents(q), all);
    // This call returns nothing, so the printed line and the unchanged queue are the signs of its
    // failure.
    AnvlAppUtils_submitRxPackets(nullptr, &q);
    EXPECT_EQ(contents(q), all);
    EXPECT_EQ(out.text(), "AnvlDma_submitTxReadyPackets: failed to submit pkts: -2\n"
                          "AnvlDma_submitRxPackets: failed to submit pkts: -2\n");
    AnvlAppUtils_freePktInfoQ(&q);
}

// A channel takes two ring blocks and a flow three: with one block fewer left in the pool the
// DMA layer refuses the open and gives back what it had taken.
TEST_F(AnvlAppUtilsTest, AChannelOrFlowTheRingPoolCannotServeIsRefusedAndTakesNothing)
{
    for (const bool flow : {false, true}) {
        SCOPED_TRACE(flow ? "receive flow" : "transmit channel");
        // One block short of the need: a channel wants two, so one is left; a flow wants three, so
        // two are left. The open thus gets part of its memory before it fails.
        const uint32_t blocksLeft = flow ? 2 : 1;
        std::vector<void*> taken;
        // Drains down to the target from whatever count the open switch driver has left in the
        // pool.
        while (gAnvlAppMemUtilsObj.ringMemQ.count > blocksLeft)
            taken.push_back(AnvlAppMemUtils_allocRingMemFxn(nullptr, 1, 128));
        TraceCapture quiet;
        if (flow) {
            AnvlDma_OpenRxFlowPrms p = rxPrms();
            // The number is allocated separately and the DMA layer called directly, because
            // AnvlAppUtils_openRxFlow would assert on the refusal this case is after.
            ASSERT_EQ(AnvlAppUtils_allocRxFlow(h, key, kClientA, &p.startIdx, &p.flowIdx), ANVL_SOK);
            EXPECT_EQ(AnvlDma_openRxFlow(&p), nullptr);
            EXPECT_EQ(AnvlAppUtils_freeRxFlow(h, key, kClientA, p.flowIdx), ANVL_SOK);
        } else {
            AnvlDma_OpenTxChPrms p = txPrms();
            ASSERT_EQ(AnvlAppUtils_allocTxCh(h, key, kClientA, &p.chNum), ANVL_SOK);
            EXPECT_EQ(AnvlDma_openTxCh(&p), nullptr);
            EXPECT_EQ(AnvlAppUtils_freeTxCh(h, key, kClientA, p.chNum), ANVL_SOK);
        }
        // The same count as before the attempt, so the blocks obtained before the failure were
        // returned. A full descriptor queue shows the same for descriptors.
        EXPECT_EQ(gAnvlAppMemUtilsObj.ringMemQ.count, blocksLeft);
        EXPECT_EQ(gAnvlAppMemUtilsObj.dmaDescFreeQ.count, ANVL_APPMEMUTILS_NUM_DMA_DESC);
        // Refills the pool for the second pass and for TearDown's check.
        for (void* r : taken) AnvlAppMemUtils_freeRingMemFxn(nullptr, r, 1);
    }
}

TEST_F(AnvlAppUtilsTest, AQueueOfMixedSizesGoesBackToEachPacketsOwnPool)
{
    // 100 bytes come from the small pool, 900 from the medium and 1400 from the large.
    AnvlDma_PktInfoQ q = packets(2, 100), medium = packets(3, 900), large = packets(1, 1400);
    // Joins the three sizes in one queue, so the free has to choose a pool for each record.
    AnvlUtils_appendQ(&q, &medium);
    AnvlUtils_appendQ(&q, &large);
    // 1024 less the two small packets; shows that the packets really left the pool before the free
    // is judged.
    EXPECT_EQ(gAnvlAppMemUtilsObj.ethPktMem_SmallPoolQ.count, 1022u);
    AnvlAppUtils_freePktInfoQ(&q);
    EXPECT_EQ(gAnvlAppMemUtilsObj.ethPktMem_SmallPoolQ.count, 1024u);
    EXPECT_EQ(gAnvlAppMemUtilsObj.ethPktMem_MediumPoolQ.count, 1024u);
    EXPECT_EQ(gAnvlAppMemUtilsObj.ethPktMem_LargePoolQ.count, 2048u);
    AnvlDma_PktInfoQ none;
    AnvlUtils_initQ(&none);
    AnvlAppUtils_freePktInfoQ(&none);
}

TEST_F(AnvlAppUtilsTest, AFailedLinkQueryPrintsThePortAndStatusAndAnswersFalse)
{
    TraceCapture out;
    // The query for port 9 is refused with -3, so the false answer here means "unknown" as well as
    // "no link".
    EXPECT_FALSE(AnvlAppUtils_isPortLinkUp(h, kSelfCore, 9));
    EXPECT_EQ(out.text(), "AnvlAppUtils_isPortLinkUp() failed to get port 9's link status: -3\n");
}

TEST_F(AnvlAppUtilsTest, TheMacPrintIsLowerCaseHexPairsSeparatedByColons)
{
    TraceCapture out;
    // 0x0A and 0xFF would show upper case, and 0x00, 0x01 and 0x02 a missing leading zero.
    const uint8_t mac[6] = {0x02, 0x0A, 0xFF, 0x00, 0x10, 0x01};
    AnvlAppUtils_printMacAddr(mac);
    EXPECT_EQ(out.text(), "02:0a:ff:00:10:01\n");
}

// Runs without the fixture, since the hooks need neither a driver nor the pools.
TEST(AnvlAppUtilsAddressHooks, AreTheIdentityInBothDirections)
{
    int object = 0;
    const uint64_t phys = AnvlAppUtils_virtToPhyFxn(&object, nullptr);
    EXPECT_EQ(phys, reinterpret_cast<uintptr_t>(&object));
    EXPECT_EQ(AnvlAppUtils_phyToVirtFxn(phys, nullptr), &object);
    // Pointers have 32 bits on this processor, so 0x100001000 loses its upper half and becomes
    // 0x1000.
    EXPECT_EQ(AnvlAppUtils_phyToVirtFxn(0x1'0000'1000ull, nullptr), reinterpret_cast<void*>(0x1000));
}

}  // namespace
