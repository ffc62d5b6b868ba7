// The mutex gate on a booted kernel: nesting through the key, waiting in arrival order, main
// before the kernel, and its context assertion.
#include <gtest/gtest.h>

#include <string>

#include "korvo/Korvo.h"
#include "korvo/gates/GateMutex.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"

using namespace korvo_testing;

namespace {

// Checks the mutex gate with one static object, constructed and entered once before the kernel
// starts and then used by the tests in turn. Tasks add their tag to `trail` once they are inside,
// so the string gives the order of ownership. The semaphore count is 1 when the gate is free.
constexpr int kAbortStatus = 134;

zel_korvo_gates_GateMutex_Struct gateStore;
// Only the address is taken here, so the pointer may be set before the gate is constructed.
auto* const gate = reinterpret_cast<qel_runtime_IGateProvider_Object*>(&gateStore.obj);
std::string trail;

qel_UArg keyInMain = 7;
BeforeKernelStart constructInMain([] {
    zel_korvo_gates_GateMutex_construct(&gateStore);
    keyInMain = qel_runtime_IGateProvider_enter(gate);
    qel_runtime_IGateProvider_leave(gate, keyInMain);
});

void waiter(qel_UArg tag, qel_UArg)
{
    qel_UArg key = qel_runtime_IGateProvider_enter(gate);
    trail += static_cast<char>(tag);
    qel_runtime_IGateProvider_leave(gate, key);
}

TEST(GateMutexTest, InMainEveryEnterPassesWithKeyOne)
{
    EXPECT_EQ(keyInMain, 1u);
    EXPECT_EQ(gateStore.obj.sem.count, 1u);
}

// Task a (3) queues before b (5), so the outer leave yields "ab"; serving by priority would give
// "ba". The inner leave must leave the owner unchanged, and after the last waiter has left the
// owner is null again.
TEST(GateMutexTest, NestedEnterReturnsOneAndOnlyTheOuterLeaveReleases)
{
    trail.clear();
    qel_UArg outer = qel_runtime_IGateProvider_enter(gate);
    qel_UArg inner = qel_runtime_IGateProvider_enter(gate);
    EXPECT_EQ(outer, 0u);
    EXPECT_EQ(inner, 1u);
    start_task(3, waiter, 'a');
    start_task(5, waiter, 'b');   // higher, but later: waiters are served in arrival order
    qel_runtime_IGateProvider_leave(gate, inner);
    EXPECT_EQ(trail, "");
    EXPECT_EQ(gateStore.obj.owner, zel_korvo_knl_Task_self__E());
    qel_runtime_IGateProvider_leave(gate, outer);
    EXPECT_EQ(trail, "ab");
    EXPECT_EQ(gateStore.obj.owner, nullptr);
    EXPECT_EQ(gateStore.obj.sem.count, 1u);
}

// The interrupt context is faked in the child process only, by setting the thread type.
TEST(GateMutexDeathTest, EnterFromAnInterruptIsABadContext)
{
    EXPECT_EXIT(
        {
            zel_korvo_Korvo_setThreadType__E(zel_korvo_Korvo_ThreadType_Hwi);
            qel_runtime_IGateProvider_enter(gate);
        },
        testing::ExitedWithCode(kAbortStatus),
        "zel.korvo.gates.GateMutex: line [0-9]+: assertion failure: A_badContext: bad calling context. See "
        "GateMutex API doc for details.\n");
}

}  // namespace
