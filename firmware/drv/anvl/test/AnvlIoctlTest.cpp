// The public command entry and the resource partition manager's commands: refused ids and
// modules, the permission table both ways and before dispatch, a closed instance, shares dealt
// in partition order and exhausted, keys of other cores refused, attach limits and detach.
#include <cstring>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlOsal.h"
#include "drv/anvl/test/AnvlInstance.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/TaskControl.h"

namespace anvl_test {
namespace {

using AnvlEntryTest = AnvlInstanceTest;

// Module numbers sit above the low 16 bits of an id, so 0x40000 asks for module 4. Only the two
// ids with bit 24 or bit 31 set are expected to leave a trace, which prints the id in decimal. The
// other rows get the same status silently, so the trace tells the two kinds of refusal apart.
TEST_F(AnvlEntryTest, NonPublicIdsUnknownModulesAndMissingModulesGiveMinusThree)
{
    uint32_t key = attach(kClientA);
    uint8_t out[8] = {};
    const struct {
        uint32_t cmd;
        const char* trace;
    } cases[] = {
        {0x1020000u, "Anvl_ioctl: IOCTL cmd 16908288 is not public\n"},
        {0x80000000u, "Anvl_ioctl: IOCTL cmd 2147483648 is not public\n"},
        {0x00000000u, ""},    // module 0
        {0x40000u, ""},       // module 4
        {0x80000u, ""},       // defined, no commands
        {0xA0000u, ""},
        {0xD0000u, ""},
        {0x30000u, ""},       // time sync not open
        {0x60000u, ""},       // no MAC port open
    };
    for (const auto& c : cases) {
        // The trace is compared whole, also against the empty string, so text left by the previous
        // row would fail this one.
        traced.clear();
        EXPECT_EQ(ioctl(kClientA, c.cmd, &key, 4, out, 8), ANVL_EINVALIDPARAMS) << std::hex << c.cmd;
        EXPECT_EQ(traced, c.trace);
    }
}

TEST_F(AnvlEntryTest, APermissionRowOverridesTheDefaultBothWaysAndRefusesBeforeDispatch)
{
    // The fixture's instance goes first because the permission table is handed over at open. The
    // test framework calls TearDown again after the body, for the instance opened below.
    TearDown();
    AnvlRm_Config cfg = partitionConfig();
    cfg.ioctlPermissionInfo.numEntries = 3;
    cfg.ioctlPermissionInfo.entry[0] = {ANVL_RM_IOCTL_ALLOC_RX_FLOW, 1u << kSelfCore};   // narrower
    cfg.ioctlPermissionInfo.entry[1] = {0x40000u, 1u << kStranger};                     // wider
    // This repeats the command of row 0 with every core bit set. Client A is still expected to be
    // refused, so the first matching row decides and masks of later rows are not merged into it.
    cfg.ioctlPermissionInfo.entry[2] = {ANVL_RM_IOCTL_ALLOC_RX_FLOW, 0xFFFFFFFFu};      // never reached
    openRm(cfg);
    // The public entry refuses commands on an instance without this magic, as the closed instance
    // test shows, so it is set by hand after the reopen.
    h->magic = ANVL_DRV_MAGIC;
    const uint32_t key = attach(kClientA);
    AnvlRm_AllocRxFlowOutArgs flow = {};
    // ANVL_ENOTPERMITTED means the permission check stopped the call, ANVL_EINVALIDPARAMS that it
    // passed and failed at dispatch. Rows match the whole id: 0x40001 has no row, so the default
    // applies, and the stranger is refused although module 4 does not exist. A mask holds cores 0
    // to 31, and core 32 must be refused without shifting by 32, which is undefined for a 32-bit
    // value.
    const struct {
        uint32_t core, cmd;
        int32_t status;
    } cases[] = {
        {kClientA, ANVL_RM_IOCTL_ALLOC_RX_FLOW, ANVL_ENOTPERMITTED},   // the row refuses a default core
        {kStranger, 0x40000u, ANVL_EINVALIDPARAMS},                    // the row admits; no module 4
        {kClientA, 0x40000u, ANVL_ENOTPERMITTED},
        {kStranger, ANVL_RM_IOCTL_ALLOC_MAC_ADDR, ANVL_ENOTPERMITTED},  // the default refuses
        {kStranger, 0x40001u, ANVL_ENOTPERMITTED},                     // refused before dispatch
        {32, ANVL_RM_IOCTL_ALLOC_MAC_ADDR, ANVL_ENOTPERMITTED},         // no bit for core 32
    };
    for (const auto& c : cases)
        EXPECT_EQ(ioctl(c.core, c.cmd, &key, 4, &flow, sizeof flow), c.status) << c.core << " " << std::hex << c.cmd;
    // Client A's share starts at flow 2, so a successful allocation could not have left a zero
    // here.
    EXPECT_EQ(flow.flowIdx, 0u);   // nothing was allocated
}

TEST_F(AnvlEntryTest, APermissionTableOfMoreThanSixteenRowsIsRefusedAtOpen)
{
    AnvlRm_Config cfg = partitionConfig();
    // The limit is tried from both sides, 17 refused and 16 accepted, so a bound that is off by
    // one either way fails.
    cfg.ioctlPermissionInfo.numEntries = 17;
    EXPECT_EQ(AnvlRm_Open(&cfg), nullptr);
    cfg.ioctlPermissionInfo.numEntries = 16;
    EXPECT_NE(AnvlRm_Open(&cfg), nullptr);
}

TEST_F(AnvlEntryTest, ACommandOnAClosedInstanceReturnsMinusThreeAndLeavesTheOutputAlone)
{
    const uint32_t key = attach(kClientA);
    // Only the magic changes. The key and the partition stay valid, so the refusal can come from
    // nothing else.
    h->magic = ANVL_NO_MAGIC;
    // An exhausted allocation does write its output, namely ANVL_RM_TX_REFUSED. The marker shows
    // that this refusal writes nothing at all.
    uint32_t peer = 0x5555;
    EXPECT_EQ(ioctl(kClientA, ANVL_RM_IOCTL_ALLOC_TX_CH_PEERID, &key, 4, &peer, 4), ANVL_EINVALIDPARAMS);
    EXPECT_EQ(peer, 0x5555u);
}

// Carries arguments and results between the test body and the task. It lives at namespace scope
// because the task's lambda captures nothing.
struct Waiting {
    Anvl_Handle h;
    uint32_t key;
    uint32_t peer;
    int32_t status;
    bool done;
} gWaiting;

TEST_F(AnvlEntryTest, ACommandOvertakenByACloseWhileItWaitsIsNotCarriedOut)
{
    // The status 99 and the peer 0x5555 are markers, so a result that was never written is told
    // from a real one.
    gWaiting = {h, attach(kClientA), 0x5555, 99, false};
    AnvlOsal_mutexLock(h->lock);   // a long command or a close holds the instance
    korvo_testing::start_task(5, [](qel_UArg, qel_UArg) {
        const Anvl_IoctlPrms prms = {&gWaiting.key, 4, &gWaiting.peer, 4};
        gWaiting.status = Anvl_ioctl(gWaiting.h, kClientA, ANVL_RM_IOCTL_ALLOC_TX_CH_PEERID, &prms);
        gWaiting.done = true;
    });
    // Sleeping lets the new task run until it blocks on the mutex. The magic is still valid at
    // that moment, so a check made only before the lock would let the command through. The final
    // status therefore needs a check made after the mutex is obtained.
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_FALSE(gWaiting.done);   // waits for the mutex
    // The magic has to change while the mutex is still held. After the unlock the task could carry
    // out the command first.
    h->magic = ANVL_NO_MAGIC;      // the close completes
    AnvlOsal_mutexUnlock(h->lock);
    zel_korvo_knl_Task_sleep__E(1);
    // This also rules out that the earlier check passed merely because the task had never started.
    ASSERT_TRUE(gWaiting.done);
    EXPECT_EQ(gWaiting.status, ANVL_EINVALIDPARAMS);
    EXPECT_EQ(gWaiting.peer, 0x5555u);
}

TEST_F(AnvlEntryTest, AClientsSharesComeInPartitionOrderAndRunOut)
{
    const uint32_t key = attach(kClientA);
    // A peer id is this base plus the partition index. With self's single channel at index 0,
    // client A's four are base + 1 to base + 4.
    const uint32_t txBase = AnvlSoc_getConfig(ANVL_9G)->txChPeerThreadId;
    for (uint32_t expected = 1; expected <= 4; ++expected) {   // self holds index 0
        uint32_t peer = 0;
        ASSERT_EQ(ioctl(kClientA, ANVL_RM_IOCTL_ALLOC_TX_CH_PEERID, &key, 4, &peer, 4), ANVL_SOK);
        EXPECT_EQ(peer, txBase + expected);
    }
    uint32_t peer = 0;
    EXPECT_EQ(ioctl(kClientA, ANVL_RM_IOCTL_ALLOC_TX_CH_PEERID, &key, 4, &peer, 4), ANVL_EALLOC);
    EXPECT_EQ(peer, ANVL_RM_TX_REFUSED);

    for (uint32_t expected = 2; expected <= 4; ++expected) {   // self holds flows 0 and 1
        AnvlRm_AllocRxFlowOutArgs flow = {};
        ASSERT_EQ(ioctl(kClientA, ANVL_RM_IOCTL_ALLOC_RX_FLOW, &key, 4, &flow, sizeof flow), ANVL_SOK);
        // The start index is the same for every flow, and flowIdx is the position counted from it,
        // not the sum of the two.
        EXPECT_EQ(flow.startIdx, kRxStartFlow);
        EXPECT_EQ(flow.flowIdx, expected);
    }
    AnvlRm_AllocRxFlowOutArgs flow = {};
    EXPECT_EQ(ioctl(kClientA, ANVL_RM_IOCTL_ALLOC_RX_FLOW, &key, 4, &flow, sizeof flow), ANVL_EALLOC);

    const AnvlRm_Config cfg = partitionConfig();
    for (uint32_t i = 1; i <= 2; ++i) {   // self holds pool address 0
        AnvlRm_AllocMacAddrOutArgs mac = {};
        ASSERT_EQ(ioctl(kClientA, ANVL_RM_IOCTL_ALLOC_MAC_ADDR, &key, 4, &mac, sizeof mac), ANVL_SOK);
        EXPECT_EQ(memcmp(mac.macAddr, cfg.macList.macAddress[i], 6), 0);
    }
    AnvlRm_AllocMacAddrOutArgs mac = {};
    EXPECT_EQ(ioctl(kClientA, ANVL_RM_IOCTL_ALLOC_MAC_ADDR, &key, 4, &mac, sizeof mac), ANVL_EALLOC);

    // Flows 2, 3 and 4 are all held here, so the freed one is the only one left to hand out and
    // the next result is certain. The index is passed without the start offset.
    const AnvlRm_FreeRxFlowInArgs freeFlow = {key, 3};
    EXPECT_EQ(ioctl(kClientA, ANVL_RM_IOCTL_FREE_RX_FLOW, &freeFlow, sizeof freeFlow, nullptr, 0), ANVL_SOK);
    ASSERT_EQ(ioctl(kClientA, ANVL_RM_IOCTL_ALLOC_RX_FLOW, &key, 4, &flow, sizeof flow), ANVL_SOK);
    EXPECT_EQ(flow.flowIdx, 3u);   // a freed index comes back
}

TEST_F(AnvlEntryTest, AKeyOfAnotherCoreIsRefusedExceptToTheFirmwaresOwnCore)
{
    const uint32_t keyA = attach(kClientA);
    const uint32_t keyB = attach(kClientB);
    uint32_t peer = 0;
    EXPECT_EQ(ioctl(kClientB, ANVL_RM_IOCTL_ALLOC_TX_CH_PEERID, &keyA, 4, &peer, 4), ANVL_ENOTPERMITTED);
    ASSERT_EQ(ioctl(kClientA, ANVL_RM_IOCTL_ALLOC_TX_CH_PEERID, &keyA, 4, &peer, 4), ANVL_SOK);
    const AnvlRm_FreeTxChInArgs freeByB = {keyA, peer};
    EXPECT_EQ(ioctl(kClientB, ANVL_RM_IOCTL_FREE_TX_CH_PEERID, &freeByB, sizeof freeByB, nullptr, 0),
              ANVL_ENOTPERMITTED);
    // The key check passes because B presents its own key. The refusal comes from the channel's
    // recorded owner, hence ANVL_EFAIL instead of ANVL_ENOTPERMITTED.
    const AnvlRm_FreeTxChInArgs wrongOwner = {keyB, peer};   // B's own key, A's channel
    EXPECT_EQ(ioctl(kClientB, ANVL_RM_IOCTL_FREE_TX_CH_PEERID, &wrongOwner, sizeof wrongOwner, nullptr, 0),
              ANVL_EFAIL);
    // These are the arguments refused for core B above. Only the calling core differs.
    EXPECT_EQ(ioctl(kSelfCore, ANVL_RM_IOCTL_FREE_TX_CH_PEERID, &freeByB, sizeof freeByB, nullptr, 0), ANVL_SOK);
    // The value equals keyA only if keyB is 1, and keyB only if keyA is 1. A key nobody holds
    // gives ANVL_EINVALIDPARAMS, unlike a known key used by the wrong core.
    const uint32_t bogus = keyA ^ keyB ^ 1;
    EXPECT_EQ(ioctl(kClientA, ANVL_RM_IOCTL_ALLOC_TX_CH_PEERID, &bogus, 4, &peer, 4), ANVL_EINVALIDPARAMS);
    // The key is good but its length is 3 instead of 4, so the size check alone refuses it.
    EXPECT_EQ(ioctl(kClientA, ANVL_RM_IOCTL_ALLOC_TX_CH_PEERID, &keyA, 3, &peer, 4), ANVL_EMALFORMEDIOCTL);
}

TEST_F(AnvlEntryTest, AttachRefusesCoresWithoutAPartitionAndASecondAttach)
{
    uint32_t key = 0x77;
    const uint32_t stranger = kStranger;
    EXPECT_EQ(priv(ANVL_RM_IOCTL_ATTACH, &stranger, 4, &key, 4), ANVL_EINVALIDPARAMS);
    EXPECT_EQ(key, 0x77u);
    const uint32_t keyA = attach(kClientA);
    const uint32_t coreA = kClientA;
    EXPECT_EQ(priv(ANVL_RM_IOCTL_ATTACH, &coreA, 4, &key, 4), ANVL_EALREADYOPEN);
    // The refused second attach must not replace or cancel the key given out first.
    EXPECT_EQ(AnvlRm_validateCoreKey(h->hRm, keyA), ANVL_SOK);
}

TEST_F(AnvlEntryTest, AttachNeverTakesASeventhCore)
{
    TearDown();
    AnvlRm_Config cfg = partitionConfig();
    cfg.resourcePartitionInfo.numCores = 6;
    // Cores 10 to 15 get partitions with no channels, flows or addresses. An empty share is still
    // enough to attach.
    for (uint32_t i = 0; i < 6; ++i) cfg.resourcePartitionInfo.coreDmaResourceInfo[i] = {10 + i, 0, 0, 0};
    openRm(cfg);
    for (uint32_t i = 0; i < 6; ++i) attach(10 + i);
    // The sixth slot is the last: the list cannot grow, whatever the record says.
    EXPECT_EQ(h->hRm->coreAttachObj.numCores, 6u);
    // With all slots taken, a core that has a partition is already attached, and one without is
    // turned away. Neither path can reach a seventh slot.
    const uint32_t again = 10;
    uint32_t key = 0;
    EXPECT_EQ(priv(ANVL_RM_IOCTL_ATTACH, &again, 4, &key, 4), ANVL_EALREADYOPEN);
    EXPECT_EQ(priv(ANVL_RM_IOCTL_ATTACH, &kStranger, 4, &key, 4), ANVL_EINVALIDPARAMS);
}

TEST_F(AnvlEntryTest, DetachReturnsWhatTheCoreHeldAndKeepsTheInternalFlow)
{
    AnvlRm_AllocRxFlowOutArgs internal = {};
    // The internal allocation names a core instead of a key, so it works before self has attached.
    // It takes flow 0, the first of self's share.
    ASSERT_EQ(priv(ANVL_RM_IOCTL_INTERNAL_ALLOC_RX_FLOW, &kSelfCore, 4, &internal, sizeof internal), ANVL_SOK);
    EXPECT_EQ(internal.flowIdx, 0u);
    const uint32_t selfKey = attach(kSelfCore);
    const uint32_t key = attach(kClientA);
    uint32_t peer = 0;
    AnvlRm_AllocRxFlowOutArgs flow = {};
    ASSERT_EQ(ioctl(kClientA, ANVL_RM_IOCTL_ALLOC_TX_CH_PEERID, &key, 4, &peer, 4), ANVL_SOK);
    ASSERT_EQ(ioctl(kClientA, ANVL_RM_IOCTL_ALLOC_RX_FLOW, &key, 4, &flow, sizeof flow), ANVL_SOK);
    const AnvlRm_ValidateRxFlowInArgs valid = {key, flow.flowIdx};
    EXPECT_EQ(priv(ANVL_RM_IOCTL_VALIDATE_RX_FLOW, &valid, sizeof valid, nullptr, 0), ANVL_SOK);

    EXPECT_EQ(priv(ANVL_RM_IOCTL_DETACH, &key, 4, nullptr, 0), ANVL_SOK);
    // The flow and the key are the ones accepted just before the detach, so the detach must have
    // ended their validity.
    EXPECT_EQ(priv(ANVL_RM_IOCTL_VALIDATE_RX_FLOW, &valid, sizeof valid, nullptr, 0), ANVL_EINVALIDPARAMS);
    EXPECT_EQ(priv(ANVL_RM_IOCTL_DETACH, &key, 4, nullptr, 0), ANVL_EINVALIDPARAMS);
    const uint32_t keyAgain = attach(kClientA);
    // Index 1 was handed out before the detach. A search for the lowest free index would give 1,
    // 2, 3, 4 and fail here.
    for (uint32_t expected : {2u, 3u, 4u, 1u}) {   // the whole share is free again, the used ones last
        ASSERT_EQ(ioctl(kClientA, ANVL_RM_IOCTL_ALLOC_TX_CH_PEERID, &keyAgain, 4, &peer, 4), ANVL_SOK);
        EXPECT_EQ(peer - AnvlSoc_getConfig(ANVL_9G)->txChPeerThreadId, expected);
    }

    EXPECT_EQ(priv(ANVL_RM_IOCTL_DETACH, &selfKey, 4, nullptr, 0), ANVL_SOK);
    // The owner field carries an extra flag beside the core id, so it differs from the plain id of
    // an attached core. That keeps flow 0 out of the detach, and below it makes validation and the
    // keyed free refuse it even for self's new key.
    EXPECT_EQ(h->hRm->rxObj.rxResource[0].ownerCoreId, kSelfCore | ANVL_RM_INTERNAL_OWNER);
    const uint32_t selfAgain = attach(kSelfCore);
    const AnvlRm_ValidateRxFlowInArgs internalFlow = {selfAgain, 0};
    EXPECT_EQ(priv(ANVL_RM_IOCTL_VALIDATE_RX_FLOW, &internalFlow, sizeof internalFlow, nullptr, 0),
              ANVL_EINVALIDPARAMS);
    const AnvlRm_FreeRxFlowInArgs freeInternal = {selfAgain, 0};
    EXPECT_EQ(ioctl(kSelfCore, ANVL_RM_IOCTL_FREE_RX_FLOW, &freeInternal, sizeof freeInternal, nullptr, 0),
              ANVL_EFAIL);
    // Only the internal free, which again takes the core id, gives the flow back. It also clears
    // the record of the core that made the internal allocation.
    const AnvlRm_FreeInternalRxFlowInArgs release = {kSelfCore, 0};
    EXPECT_EQ(priv(ANVL_RM_IOCTL_INTERNAL_FREE_RX_FLOW, &release, sizeof release, nullptr, 0), ANVL_SOK);
    EXPECT_EQ(h->hRm->rxObj.internalAllocCoreId, ANVL_RM_INVALIDCORE);
}

TEST_F(AnvlEntryTest, OpenRefusesPartitionsBeyondTheCounts)
{
    // Each refused row exceeds a single limit by one: 7 cores, 9 transmit channels, 65 receive
    // flows or 11 addresses from a pool of 10. The last row sits on the three resource limits at
    // once and must open.
    const struct {
        uint32_t cores, tx, rx, mac;
        bool opens;
    } cases[] = {
        {7, 0, 0, 0, false}, {1, 9, 0, 0, false}, {1, 0, 65, 0, false}, {1, 0, 0, 11, false}, {1, 8, 64, 10, true},
    };
    for (const auto& c : cases) {
        AnvlRm_Config cfg = partitionConfig();
        cfg.macList.numMacAddress = 10;
        cfg.resourcePartitionInfo.numCores = c.cores;
        cfg.resourcePartitionInfo.coreDmaResourceInfo[0] = {kSelfCore, c.tx, c.rx, c.mac};
        EXPECT_EQ(AnvlRm_Open(&cfg) != nullptr, c.opens) << c.cores << " " << c.tx << " " << c.rx << " " << c.mac;
    }
}

}  // namespace
}  // namespace anvl_test
