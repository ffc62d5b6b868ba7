// The resource bookkeeping: ids dealt in partition order and handed out in queue order, freed
// ids reused last, owners checked on free, internal allocations kept apart, and core keys
// valid exactly while their core is attached.
#include <gtest/gtest.h>

#include <cstring>

#include "drv/anvl/src/AnvlRm.h"
#include "drv/anvl/test/AnvlFixture.h"

namespace anvl_test {
namespace {

// Tests of the resource manager against the driver's own 9-port object, not a copy. SetUp wipes
// that object, deals five receive flows between two cores and empties the attach table, so each
// test starts from the same state. The flow tests then go through alloc() or the allocate and free
// calls and check the ids and the owner stored in each entry. The key tests leave the flows alone
// and work on the attach table with attach, validate and detach.
constexpr uint32_t kCoreA = 4, kCoreB = 9, kUnknownCore = 7;

class AnvlRmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installDriverUtilities();
        hRm = AnvlRm_getRmObj(ANVL_9G);
        // Wipes rx as well, which is a part of this object, so the table must be dealt after this
        // line and not before.
        memset(hRm, 0, sizeof *hRm);
        const AnvlRm_ResourcePrms partition = {2, {{kCoreA, 1, 2, 1}, {kCoreB, 2, 3, 1}}};
        // Matches the shares dealt below: two flows for kCoreA (ids 0 and 1) plus three for kCoreB
        // (ids 2 to 4).
        rx.resourceCount = 5;
        ASSERT_EQ(AnvlRm_dealResources(&rx.rxResourceTable, rx.rxResource, rx.resourceCount, &partition,
                                       &AnvlRm_ResourceInfo::numRxFlows),
                  ANVL_SOK);
        AnvlRm_initAttachObj(&hRm->coreAttachObj);
    }

    uint32_t alloc(uint32_t core, bool internal = false)
    {
        // No dealt id is 99, so a call that reports success without writing the output shows up in
        // the caller's comparison.
        uint32_t flow = 99;
        EXPECT_EQ(AnvlRm_allocInternalRxFlowIdx(&rx, core, &flow, internal), ANVL_SOK);
        return flow;
    }

    AnvlRm_Handle hRm = nullptr;
    // Bound when the fixture is constructed, before SetUp runs. It refers to storage inside the
    // driver's object, so what the tests do through rx is also seen through hRm.
    AnvlRm_RxFlowIdxObj& rx = AnvlRm_getRmObj(ANVL_9G)->rxObj;
};

TEST_F(AnvlRmTest, APartitionGivesItsIdsInOrderThenFails)
{
    EXPECT_EQ(alloc(kCoreA), 0u);
    EXPECT_EQ(alloc(kCoreA), 1u);
    uint32_t flow = 99;
    EXPECT_EQ(AnvlRm_allocInternalRxFlowIdx(&rx, kCoreA, &flow, false), ANVL_EALLOC);
    // A refused allocation leaves the caller's variable as it was.
    EXPECT_EQ(flow, 99u);
    // Flows 2 to 4 are still free here, but they belong to kCoreB's share. A core without a share
    // gets nothing from them.
    EXPECT_EQ(AnvlRm_allocInternalRxFlowIdx(&rx, kUnknownCore, &flow, false), ANVL_EALLOC);
    EXPECT_EQ(alloc(kCoreB), 2u);   // the next core's share follows
}

TEST_F(AnvlRmTest, AFreedIdComesBackLast)
{
    EXPECT_EQ(alloc(kCoreB), 2u);
    EXPECT_EQ(AnvlRm_freeInternalRxFlowIdx(&rx, kCoreB, 2, false), ANVL_SOK);
    // Flow 2 is free again but queues behind 3 and 4, so the order for this core is 2, 3, 4, 2.
    EXPECT_EQ(alloc(kCoreB), 3u);
    EXPECT_EQ(alloc(kCoreB), 4u);
    EXPECT_EQ(alloc(kCoreB), 2u);
}

TEST_F(AnvlRmTest, FreeingChecksTheOwnerAndKeepsInternalAllocationsApart)
{
    EXPECT_EQ(alloc(kCoreA), 0u);
    EXPECT_EQ(AnvlRm_freeInternalRxFlowIdx(&rx, kCoreB, 0, false), ANVL_EFAIL);   // another core's flow
    // The refused free must not have changed the entry.
    EXPECT_EQ(rx.rxResource[0].ownerCoreId, kCoreA);
    EXPECT_EQ(AnvlRm_freeInternalRxFlowIdx(&rx, kUnknownCore, 0, false), ANVL_EFAIL);

    EXPECT_EQ(alloc(kCoreA, true), 1u);
    EXPECT_EQ(rx.rxResource[1].ownerCoreId, kCoreA | ANVL_RM_INTERNAL_OWNER);
    // The entry's owner is the core id combined with the internal mark, so a free that does not
    // say internal fails to match even for the same core.
    EXPECT_EQ(AnvlRm_freeInternalRxFlowIdx(&rx, kCoreA, 1, false), ANVL_EFAIL);
    EXPECT_EQ(AnvlRm_freeInternalRxFlowIdx(&rx, kCoreA, 1, true), ANVL_SOK);
    EXPECT_EQ(rx.rxResource[1].ownerCoreId, ANVL_RM_INVALIDCORE);

    // Flow 1 was just freed and has no owner, which leaves entry 0 as the one entry kCoreA holds.
    EXPECT_EQ(AnvlRm_findResource(rx.rxResource, rx.resourceCount, kCoreA, ANVL_RM_ANY_ID), &rx.rxResource[0]);
    // Entry 0 would match, but a count of zero means that no entry may be looked at.
    EXPECT_EQ(AnvlRm_findResource(rx.rxResource, 0, kCoreA, ANVL_RM_ANY_ID), nullptr);
}

TEST_F(AnvlRmTest, AKeyIsValidExactlyWhileItsCoreIsAttached)
{
    uint32_t keyA = 0, keyB = 0, core = 0;
    // With no core attached, a key variable left at zero is refused.
    EXPECT_EQ(AnvlRm_validateCoreKey(hRm, 0), ANVL_EINVALIDPARAMS);
    ASSERT_EQ(AnvlRm_attachCore(&hRm->coreAttachObj, kCoreA, &keyA), ANVL_SOK);
    EXPECT_EQ(AnvlRm_attachCore(&hRm->coreAttachObj, kCoreA, &keyB), ANVL_EALREADYOPEN);
    ASSERT_EQ(AnvlRm_attachCore(&hRm->coreAttachObj, kCoreB, &keyB), ANVL_SOK);
    EXPECT_NE(keyA, keyB);

    // The refused keys are near misses: one above and one below a valid key, a valid key with its
    // top bit flipped, and the bare core id. -3 is ANVL_EINVALIDPARAMS.
    const struct {
        uint32_t key;
        int32_t status;
    } cases[] = {
        {keyA, ANVL_SOK}, {keyB, ANVL_SOK}, {keyA + 1, -3}, {keyA - 1, -3}, {keyB ^ 0x80000000u, -3}, {kCoreA, -3},
    };
    for (const auto& c : cases) EXPECT_EQ(AnvlRm_validateCoreKey(hRm, c.key), c.status) << std::hex << c.key;
    ASSERT_EQ(AnvlRm_getCoreIdFromKey(hRm, keyB, &core), ANVL_SOK);
    EXPECT_EQ(core, kCoreB);

    EXPECT_EQ(AnvlRm_detachCore(&hRm->coreAttachObj, kCoreA), ANVL_SOK);
    // The key dies with the detach at once, while the other core's key stays good.
    EXPECT_EQ(AnvlRm_validateCoreKey(hRm, keyA), ANVL_EINVALIDPARAMS);
    EXPECT_EQ(AnvlRm_validateCoreKey(hRm, keyB), ANVL_SOK);
    uint32_t again = 0;
    ASSERT_EQ(AnvlRm_attachCore(&hRm->coreAttachObj, kCoreA, &again), ANVL_SOK);
    EXPECT_NE(again, keyA);   // a new attach, a new key
    EXPECT_EQ(AnvlRm_detachCore(&hRm->coreAttachObj, kUnknownCore), ANVL_EFAIL);
}

TEST_F(AnvlRmTest, IsCoreAttachedWorksWithoutAnIndexOutput)
{
    uint32_t key = 0, index = 9;
    // The index output is optional both when the core is missing, as here, and when it is found,
    // as below.
    EXPECT_FALSE(AnvlRm_isCoreAttached(&hRm->coreAttachObj, kCoreB, nullptr));
    ASSERT_EQ(AnvlRm_attachCore(&hRm->coreAttachObj, kCoreA, &key), ANVL_SOK);
    ASSERT_EQ(AnvlRm_attachCore(&hRm->coreAttachObj, kCoreB, &key), ANVL_SOK);
    EXPECT_TRUE(AnvlRm_isCoreAttached(&hRm->coreAttachObj, kCoreB, nullptr));
    EXPECT_TRUE(AnvlRm_isCoreAttached(&hRm->coreAttachObj, kCoreB, &index));
    // kCoreA was attached first and took index 0, so kCoreB sits at 1.
    EXPECT_EQ(index, 1u);
}

}  // namespace
}  // namespace anvl_test
