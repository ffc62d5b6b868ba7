// Receive flows: first-fit runs from this core's partition, attach and detach.
#include <gtest/gtest.h>

#include <array>

#include "drv/fenn/src/FennFlow.h"
#include "drv/fenn/test/FennFixture.h"

namespace {

using Flows = fenn_test::DriverInstance;

// The whole of this core's share: on a fresh instance one request for 64 flows succeeds and one
// for 65 is refused.
constexpr uint32_t kThisCoresFlows = 64;

TEST_F(Flows, AllOfThisCoresFlowsOnceThenNoneUntilReleased)
{
    Fenn_FlowObj all = {};
    Fenn_FlowObj more = {};
    ASSERT_EQ(Fenn_flowAlloc(drv, &all, kThisCoresFlows), FENN_SOK);
    // Flow numbers are absolute: this core's run starts 32 past the receive channel count, so
    // index 0 of the partition is rxChanCnt + 32.
    EXPECT_EQ(Fenn_flowGetNum(&all), drv->fennpRegs.rxChanCnt + 32);
    EXPECT_EQ(Fenn_flowGetCount(&all), kThisCoresFlows);
    EXPECT_EQ(Fenn_flowAlloc(drv, &more, 1), FENN_EALLOC);
    // A refused request leaves the object unmarked, so the same object can serve for the later
    // allocation.
    EXPECT_EQ(more.flowInitDone, 0u);
    ASSERT_EQ(Fenn_flowFree(&all), FENN_SOK);
    EXPECT_EQ(Fenn_flowAlloc(drv, &more, 1), FENN_SOK);
}

TEST_F(Flows, FirstFitTakesTheLowestRunThatFits)
{
    struct Case {
        uint32_t count;
        uint32_t firstIndex;
    };
    // Index 0 free, 1 and 2 taken, 3 onward free.
    for (const Case& c : {Case{1, 0}, Case{2, 3}, Case{3, 3}}) {
        // Rebuilds the instance in the same storage, because the flows a case takes are not given
        // back before the next one starts.
        SetUp();
        Fenn_FlowObj first = {}, second = {}, wanted = {};
        ASSERT_EQ(Fenn_flowAlloc(drv, &first, 1), FENN_SOK);
        ASSERT_EQ(Fenn_flowAlloc(drv, &second, 2), FENN_SOK);
        // Opens a hole of one flow below the taken pair. A count of 1 fits it and gets index 0; a
        // count of 2 does not, and lands at index 3.
        ASSERT_EQ(Fenn_flowFree(&first), FENN_SOK);
        ASSERT_EQ(Fenn_flowAlloc(drv, &wanted, c.count), FENN_SOK);
        EXPECT_EQ(Fenn_flowGetNum(&wanted), drv->fennpRegs.rxChanCnt + 32 + c.firstIndex) << c.count;
    }
}

TEST_F(Flows, ArgumentAndSizeFailures)
{
    Fenn_FlowObj flow = {};
    EXPECT_EQ(Fenn_flowAlloc(drv, &flow, 0), FENN_EBADARGS);
    // A well-formed count that no run can satisfy is an allocation failure, whereas a count of
    // zero is a bad argument.
    EXPECT_EQ(Fenn_flowAlloc(drv, &flow, kThisCoresFlows + 1), FENN_EALLOC);
    EXPECT_EQ(Fenn_flowAlloc(nullptr, &flow, 1), FENN_EBADARGS);
    drv->drvInitDone = 0;
    EXPECT_EQ(Fenn_flowAlloc(drv, &flow, 1), FENN_EFAIL);
}

TEST_F(Flows, ReleasingTwiceFailsTheSecondTimeAndLeavesTheBitmap)
{
    Fenn_FlowObj flow = {};
    ASSERT_EQ(Fenn_flowAlloc(drv, &flow, 4), FENN_SOK);
    ASSERT_EQ(Fenn_flowFree(&flow), FENN_SOK);
    // A copy by value, so the comparison below is with the state before the second release.
    const auto bitmap = std::to_array(drv->freeFlowFlag);
    EXPECT_EQ(Fenn_flowFree(&flow), FENN_EFAIL);
    EXPECT_EQ(std::to_array(drv->freeFlowFlag), bitmap);
    EXPECT_EQ(Fenn_flowGetCount(&flow), FENN_FLOW_INVALID);
}

// An attached object names flows it does not own: releasing it would free flows another
// object still holds, which the next allocation would hand out again.
TEST_F(Flows, AnAttachedObjectIsNotReleasedIntoThePartition)
{
    Fenn_FlowObj run = {}, single = {}, next = {};
    ASSERT_EQ(Fenn_flowAlloc(drv, &run, 2), FENN_SOK);
    ASSERT_EQ(Fenn_flowAttach(drv, &single, Fenn_flowGetNum(&run), 1), FENN_SOK);
    const auto bitmap = std::to_array(drv->freeFlowFlag);
    EXPECT_EQ(Fenn_flowFree(&single), FENN_EFAIL);
    EXPECT_EQ(std::to_array(drv->freeFlowFlag), bitmap);
    ASSERT_EQ(Fenn_flowAlloc(drv, &next, 1), FENN_SOK);
    // First fit would return the run's first number had the refused release cleared its bit; run +
    // 2 shows both flows still held.
    EXPECT_EQ(Fenn_flowGetNum(&next), Fenn_flowGetNum(&run) + 2);
    EXPECT_EQ(Fenn_flowDetach(&single), FENN_SOK);
    EXPECT_EQ(Fenn_flowGetCount(&single), FENN_FLOW_INVALID);
}

TEST_F(Flows, AttachAcceptsAnyRunAndDetachOnlyAValidObject)
{
    Fenn_FlowObj flow = {};
    // Flow 3 lies below this core's partition and was never allocated: attaching checks neither.
    ASSERT_EQ(Fenn_flowAttach(drv, &flow, 3, 7), FENN_SOK);
    EXPECT_EQ(Fenn_flowGetNum(&flow), 3u);
    EXPECT_EQ(Fenn_flowGetCount(&flow), 7u);
    EXPECT_EQ(Fenn_flowAttach(drv, &flow, 3, 0), FENN_EBADARGS);
    ASSERT_EQ(Fenn_flowDetach(&flow), FENN_SOK);
    EXPECT_EQ(Fenn_flowDetach(&flow), FENN_EFAIL);
    EXPECT_EQ(Fenn_flowDetach(nullptr), FENN_EBADARGS);
}

}  // namespace
