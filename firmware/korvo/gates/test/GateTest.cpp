// Interrupt and software-interrupt gates on a booted kernel.
#include <gtest/gtest.h>

#include "korvo/gates/GateHwi.h"
#include "korvo/gates/GateMutex.h"
#include "korvo/gates/GateMutexPri.h"
#include "korvo/gates/GateSwi.h"
#include "korvo/knl/Swi.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/TaskControl.h"
#include "vsoc/Cpu.h"

using namespace korvo_testing;

namespace {

// Tests the gate modules through their function tables, as generic callers would use them. The
// interrupt and software-interrupt gates are built by hand from a table pointer alone, while the
// later tests create gates through the modules. Effects are observed in the processor's interrupt
// mask, the Swi lock flag, or a `trail` that higher-priority tasks append to.
zel_korvo_gates_GateHwi_Object hwiGate = {&zel_korvo_gates_GateHwi_Module__FXNS__C};
zel_korvo_gates_GateSwi_Object swiGate = {&zel_korvo_gates_GateSwi_Module__FXNS__C};

// Works because the gate objects begin with their function table pointer, which is what the
// interface calls go through.
auto* as_gate(void* g)
{
    return static_cast<qel_runtime_IGateProvider_Object*>(g);
}

bool irqs_masked()
{
    return (vsoc_cpsr_read() & VSOC_CPSR_I) != 0;
}

TEST(GateTest, QueriesAnswerBlockingAndPreempting)
{
    const struct {
        const qel_runtime_IGateProvider_Fxns* fxns;
        bool blocking, preempting;
    } cases[] = {
        {&zel_korvo_gates_GateHwi_Module__FXNS__C, false, false},
        {&zel_korvo_gates_GateSwi_Module__FXNS__C, false, true},
    };
    for (const auto& c : cases) {
        // Both sides are compared as bool, so a nonzero answer counts as true whatever its value.
        EXPECT_EQ(bool(c.fxns->query(qel_runtime_IGateProvider_Q_BLOCKING)), c.blocking);
        EXPECT_EQ(bool(c.fxns->query(qel_runtime_IGateProvider_Q_PREEMPTING)), c.preempting);
    }
}

// The inner key records an already masked state, so only the outer leave unmasks. Giving the keys
// back in the other order would unmask too early.
TEST(GateTest, InterruptGateNestsAndRestoresTheMaskItFound)
{
    qel_UArg outer = qel_runtime_IGateProvider_enter(as_gate(&hwiGate));
    EXPECT_TRUE(irqs_masked());
    qel_UArg inner = qel_runtime_IGateProvider_enter(as_gate(&hwiGate));
    qel_runtime_IGateProvider_leave(as_gate(&hwiGate), inner);
    EXPECT_TRUE(irqs_masked());   // entered with IRQs already masked: leave keeps them masked
    qel_runtime_IGateProvider_leave(as_gate(&hwiGate), outer);
    EXPECT_FALSE(irqs_masked());
}

std::string trail;

TEST(GateTest, SoftwareInterruptGateHoldsTaskSwitchesUntilTheOutermostLeave)
{
    trail.clear();
    qel_UArg outer = qel_runtime_IGateProvider_enter(as_gate(&swiGate));
    qel_UArg inner = qel_runtime_IGateProvider_enter(as_gate(&swiGate));
    EXPECT_EQ(outer, 0u);
    EXPECT_EQ(inner, 1u);
    // Priority 5 would normally preempt the test task at once; with the Swi lock held the task
    // becomes ready but can't run until the outer leave.
    start_task(5, [](qel_UArg, qel_UArg) { trail += 'H'; });
    qel_runtime_IGateProvider_leave(as_gate(&swiGate), inner);
    EXPECT_EQ(trail, "");
    EXPECT_TRUE(zel_korvo_knl_Swi_Module__state__V.locked);
    qel_runtime_IGateProvider_leave(as_gate(&swiGate), outer);
    EXPECT_EQ(trail, "H");
}

// Each module goes through the same cycle twice, once with null parameters and once with an
// explicit record: create, enter, leave, label, delete.
TEST(GateTest, EveryGateModuleCreatesLabelsAndDeletesThroughItsInterfaceTable)
{
    const struct {
        const qel_runtime_IGateProvider_Fxns* fxns;
        qel_runtime_Types_ModuleId modId;
    } cases[] = {
        {&zel_korvo_gates_GateHwi_Module__FXNS__C, zel_korvo_gates_GateHwi_Module__id},
        {&zel_korvo_gates_GateSwi_Module__FXNS__C, zel_korvo_gates_GateSwi_Module__id},
        {&zel_korvo_gates_GateMutex_Module__FXNS__C, zel_korvo_gates_GateMutex_Module__id},
        {&zel_korvo_gates_GateMutexPri_Module__FXNS__C, zel_korvo_gates_GateMutexPri_Module__id},
    };
    qel_runtime_IGateProvider_Params params;
    // One record serves all four modules, as gate parameters have no fields of their own.
    zel_korvo_gates_GateMutex_Params__init__S(&params);
    for (const auto& c : cases) {
        for (const void* record : {static_cast<const void*>(nullptr), static_cast<const void*>(&params)}) {
            qel_runtime_IGateProvider_Object* gate = c.fxns->__create(record, nullptr);
            ASSERT_NE(gate, nullptr) << c.modId;
            EXPECT_EQ(gate->fxns, c.fxns);
            qel_UArg key = qel_runtime_IGateProvider_enter(gate);
            qel_runtime_IGateProvider_leave(gate, key);
            qel_runtime_Types_Label label{};
            EXPECT_EQ(c.fxns->__label(gate, &label), &label);
            EXPECT_EQ(label.handle, gate);
            EXPECT_EQ(label.modId, c.modId);
            // No instance name was given, so the label must say so.
            EXPECT_FALSE(label.named);
            // Takes the address of the handle, so that the handle can be cleared.
            c.fxns->__delete(&gate);
            EXPECT_EQ(gate, nullptr);
        }
    }
}

TEST(GateTest, ACreatedMutexGateLocksOutOtherTasks)
{
    zel_korvo_gates_GateMutex_Handle gate = zel_korvo_gates_GateMutex_create(nullptr, nullptr);
    ASSERT_NE(gate, nullptr);
    // Static, because the task function is a lambda without captures and could not reach a local
    // variable.
    static qel_runtime_IGateProvider_Object* shared;
    shared = as_gate(gate);
    trail.clear();
    qel_UArg key = qel_runtime_IGateProvider_enter(shared);
    // The new task outranks the test task but blocks in enter, so the trail stays empty until the
    // leave below hands it the gate.
    start_task(5, [](qel_UArg, qel_UArg) {
        qel_UArg k = qel_runtime_IGateProvider_enter(shared);
        trail += 'T';
        qel_runtime_IGateProvider_leave(shared, k);
    });
    EXPECT_EQ(trail, "");
    qel_runtime_IGateProvider_leave(shared, key);
    EXPECT_EQ(trail, "T");
    zel_korvo_gates_GateMutex_delete(&gate);
    EXPECT_EQ(gate, nullptr);
}

}  // namespace
