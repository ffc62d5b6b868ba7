// The priority-inheritance gate on a booted kernel: inheritance, hand-over in priority order,
// nesting, and its assertions.
#include <gtest/gtest.h>

#include <string>

#include "korvo/Korvo.h"
#include "korvo/gates/GateMutexPri.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"

using namespace korvo_testing;

namespace {

// Exercises the gate through tasks that append to `trail`, so the final string shows who ran, in
// which order and at what priority. One static gate is constructed before the kernel starts and
// shared by the tests, while the creation test makes its own. A typical test starts a holder that
// blocks inside the gate, starts waiters that queue behind it, then readies the holder and reads
// the trail.
constexpr int kAbortStatus = 134;

zel_korvo_gates_GateMutexPri_Struct gateStore;
qel_runtime_IGateProvider_Object* gate;
std::string trail;
zel_korvo_knl_Task_Handle owner;

// Starts at 7, a key enter doesn't return, so a hook that never ran can't pass for key 1.
qel_UArg keyInMain = 7;
BeforeKernelStart constructInMain([] {
    zel_korvo_gates_GateMutexPri_Params params;
    zel_korvo_gates_GateMutexPri_Params__init__S(&params);
    zel_korvo_gates_GateMutexPri_construct(&gateStore, &params, nullptr);
    gate = reinterpret_cast<qel_runtime_IGateProvider_Object*>(zel_korvo_gates_GateMutexPri_handle(&gateStore));
    keyInMain = qel_runtime_IGateProvider_enter(gate);
    qel_runtime_IGateProvider_leave(gate, keyInMain);
});

qel_Int self_priority()
{
    return zel_korvo_knl_Task_self__E()->priority;
}

// Enters, notes its tag, leaves.
void waiter(qel_UArg tag, qel_UArg)
{
    qel_UArg key = qel_runtime_IGateProvider_enter(gate);
    trail += static_cast<char>(tag);
    qel_runtime_IGateProvider_leave(gate, key);
}

// Takes the gate, waits to be readied, notes its priority before and after it leaves.
void holder(qel_UArg, qel_UArg)
{
    qel_UArg key = qel_runtime_IGateProvider_enter(gate);
    // Blocks while still owning the gate, so tasks started afterwards have to queue; ready() lets
    // it go on.
    block_self();
    // Read before the leave, so this is the inherited priority; the second reading below is the
    // restored one.
    trail += "L" + std::to_string(self_priority()) + " ";
    qel_runtime_IGateProvider_leave(gate, key);
    trail += "L" + std::to_string(self_priority()) + " ";
}

class GateMutexPriTest : public ::testing::Test {
protected:
    void SetUp() override { trail.clear(); }
    // The gate is shared, so a test that left it owned would upset the ones after it.
    void TearDown() override { EXPECT_EQ(gateStore.mutexCnt, 1u); }
};

TEST_F(GateMutexPriTest, InMainBeforeTasksRunEnterPassesWithKeyOne)
{
    EXPECT_EQ(keyInMain, 1u);
    EXPECT_TRUE(zel_korvo_gates_GateMutexPri_Module__FXNS__C.query(qel_runtime_IGateProvider_Q_BLOCKING));
    EXPECT_TRUE(zel_korvo_gates_GateMutexPri_Module__FXNS__C.query(qel_runtime_IGateProvider_Q_PREEMPTING));
}

// The waiter at 7 blocks and lifts the owner from 2 to 7. On leave the owner drops to 2, so the
// waiter runs to its end before the owner can note "L2".
TEST_F(GateMutexPriTest, LowOwnerRunsAtTheWaitersPriorityUntilItLeavesThenTheWaiterRunsAtOnce)
{
    owner = start_task(2, holder);
    start_task(7, [](qel_UArg, qel_UArg) {
        trail += "H-waits ";
        waiter('H', 0);
        trail += " ";
    });
    EXPECT_EQ(owner->priority, 7);
    ready(owner);
    EXPECT_EQ(trail, "H-waits L7 H L2 ");
    EXPECT_EQ(owner->priority, 2);
}

// Arrival d3, a5, b5, c4 raises the owner to 3, then 5, where it stays. The gate passes to a and b
// (equal, so by arrival), then c, then d; all outrank the owner's restored 2, so "L2" comes last.
TEST_F(GateMutexPriTest, LeaveHandsTheGateToWaitersByPriorityThenArrival)
{
    owner = start_task(2, holder);
    const struct {
        int priority;
        char tag;
    } arrivals[] = {{3, 'd'}, {5, 'a'}, {5, 'b'}, {4, 'c'}};
    for (const auto& a : arrivals) start_task(a.priority, waiter, static_cast<qel_UArg>(a.tag));
    EXPECT_EQ(owner->priority, 5);
    ready(owner);
    EXPECT_EQ(trail, "L5 abcdL2 ");
}

// Neither 2 nor 4 exceeds the owner's 4, so nothing is inherited. The owner then lowers itself to
// 3 and leaves: y at 4 runs first, the owner notes "L3" rather than going back to 4, and x at 2
// comes last.
TEST_F(GateMutexPriTest, LowerOrEqualWaitersLeaveTheOwnerAloneAndALowerPriorityIsKeptAtLeave)
{
    owner = start_task(4, [](qel_UArg, qel_UArg) {
        qel_UArg key = qel_runtime_IGateProvider_enter(gate);
        block_self();
        zel_korvo_knl_Task_setPri__E(zel_korvo_knl_Task_self__E(), 3);   // below its priority at enter
        qel_runtime_IGateProvider_leave(gate, key);
        trail += "L" + std::to_string(self_priority());
    });
    start_task(2, waiter, 'x');
    start_task(4, waiter, 'y');
    EXPECT_EQ(owner->priority, 4);
    ready(owner);
    EXPECT_EQ(trail, "yL3x");
}

TEST_F(GateMutexPriTest, NestedEnterReturnsOneAndOnlyTheOuterLeaveReleases)
{
    qel_UArg outer = qel_runtime_IGateProvider_enter(gate);
    qel_UArg inner = qel_runtime_IGateProvider_enter(gate);
    EXPECT_EQ(outer, 0u);
    EXPECT_EQ(inner, 1u);
    // The waiter raises the running test task to 3, which must survive the inner leave and end
    // with the outer one.
    start_task(3, waiter, 'w');
    qel_runtime_IGateProvider_leave(gate, inner);
    EXPECT_EQ(trail, "");
    EXPECT_EQ(self_priority(), 3);
    qel_runtime_IGateProvider_leave(gate, outer);
    EXPECT_EQ(trail, "w");
    EXPECT_EQ(self_priority(), kRunnerPriority);
}

// Null parameters and a null error block are accepted here. The owner is null only until the first
// enter, because leaving keeps it, so it is checked before the gate is used.
TEST_F(GateMutexPriTest, CreatedGateStartsFreeAndIsDeleted)
{
    auto h = zel_korvo_gates_GateMutexPri_create(nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->fxns, &zel_korvo_gates_GateMutexPri_Module__FXNS__C);
    EXPECT_EQ(h->mutexCnt, 1u);
    EXPECT_EQ(h->owner, nullptr);
    auto* g = reinterpret_cast<qel_runtime_IGateProvider_Object*>(h);
    EXPECT_EQ(qel_runtime_IGateProvider_enter(g), 0u);
    qel_runtime_IGateProvider_leave(g, 0);
    zel_korvo_gates_GateMutexPri_delete(&h);
    EXPECT_EQ(h, nullptr);
}

// The statement runs in a child process, so the faked thread type doesn't reach the other tests.
TEST(GateMutexPriDeathTest, EnterFromASoftwareInterruptIsABadContext)
{
    EXPECT_EXIT(
        {
            zel_korvo_Korvo_setThreadType__E(zel_korvo_Korvo_ThreadType_Swi);
            qel_runtime_IGateProvider_enter(gate);
        },
        testing::ExitedWithCode(kAbortStatus),
        "zel.korvo.gates.GateMutexPri: line [0-9]+: assertion failure: A_badContext: bad calling context. See "
        "GateMutexPri API doc for details.\n");
}

// Another task must own the gate first, so that this enter would have to wait; with task switching
// disabled the owner could not run to release it.
TEST(GateMutexPriDeathTest, WaitingWithTheSchedulerLockedIsRefused)
{
    EXPECT_EXIT(
        {
            start_task(2, [](qel_UArg, qel_UArg) {
                qel_runtime_IGateProvider_enter(gate);
                block_self();
            });
            zel_korvo_knl_Task_disable__E();
            qel_runtime_IGateProvider_enter(gate);
        },
        testing::ExitedWithCode(kAbortStatus),
        "zel.korvo.gates.GateMutexPri: line [0-9]+: assertion failure: A_enterTaskDisabled: Cannot call "
        "GateMutexPri_enter\\(\\) while the Task or Swi scheduler is disabled.\n");
}

}  // namespace
