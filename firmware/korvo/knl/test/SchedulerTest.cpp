// Scheduler rules on a booted kernel: priorities, FIFO order, deferred switching at the
// restore points, the Swi lock, the first switch, task entry and exit, the all-blocked wait.
#include <gtest/gtest.h>

#include <string>

#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/family/arm/v7r/vardo3/Hwi.h"
#include "korvo/knl/Swi.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"
#include "sim/core/Soc.h"
#include "vsoc/Cpu.h"
#include "vsoc/probe/Timers.h"

using namespace korvo_testing;

namespace {

std::string trail;
zel_korvo_knl_Task_Handle runner;

void log_arg0(qel_UArg name, qel_UArg)
{
    trail += static_cast<char>(name);
}

// The tests borrow the switch function of the load monitor's hook set and give it back.
zel_korvo_knl_Task_HookSet& borrowed_hooks()
{
    return zel_korvo_knl_Task_hooks__A[2];
}

zel_korvo_knl_Task_Handle firstPrev = reinterpret_cast<zel_korvo_knl_Task_Handle>(1);
zel_korvo_knl_Task_Handle firstNext;
bool sawFirstSwitch = false;

void record_first_switch(zel_korvo_knl_Task_Handle prev, zel_korvo_knl_Task_Handle next)
{
    if (sawFirstSwitch) return;
    sawFirstSwitch = true;
    firstPrev = prev;
    firstNext = next;
}

decltype(zel_korvo_knl_Task_HookSet::switchFxn) configuredSwitch;
BeforeKernelStart installFirstSwitchHook([] {
    configuredSwitch = borrowed_hooks().switchFxn;
    borrowed_hooks().switchFxn = record_first_switch;
});

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trail.clear();
        runner = zel_korvo_knl_Task_self__E();
    }
    void TearDown() override { borrowed_hooks().switchFxn = configuredSwitch; }
};

TEST_F(SchedulerTest, FirstSwitchSeesNoPreviousTaskAndRunsTheHighestReadyTask)
{
    ASSERT_TRUE(sawFirstSwitch);
    EXPECT_EQ(firstPrev, nullptr);
    EXPECT_EQ(firstNext, &zel_korvo_knl_Task_Object__table__V[0]);   // the priority-5 static task
}

TEST_F(SchedulerTest, EqualPriorityArrivalsWaitAndRunInReadyingOrder)
{
    start_task(kRunnerPriority, log_arg0, 'A');
    start_task(kRunnerPriority, [](qel_UArg, qel_UArg) {
        trail += 'B';
        ready(runner);
    });
    EXPECT_EQ(trail, "");
    block_self();
    EXPECT_EQ(trail, "AB");
}

TEST_F(SchedulerTest, PreemptedTaskResumesBeforeItsPeersReadiedMeanwhile)
{
    start_task(3, [](qel_UArg, qel_UArg) {
        trail += "L1 ";
        start_task(5, [](qel_UArg, qel_UArg) {
            trail += "H ";
            start_task(3, log_arg0, 'M');
        });
        trail += "L2 ";
    });
    EXPECT_EQ(trail, "L1 H L2 M");
}

int switches = 0;

TEST_F(SchedulerTest, NestedDisableSwitchesOnceAtTheOuterRestore)
{
    switches = 0;
    borrowed_hooks().switchFxn = [](zel_korvo_knl_Task_Handle, zel_korvo_knl_Task_Handle) { ++switches; };
    qel_UInt outer = zel_korvo_knl_Task_disable__E();
    qel_UInt inner = zel_korvo_knl_Task_disable__E();
    EXPECT_EQ(outer, 0u);
    EXPECT_EQ(inner, 1u);
    start_task(4, log_arg0, '4');
    start_task(5, [](qel_UArg, qel_UArg) { trail += std::to_string(switches); });
    zel_korvo_knl_Task_restore__E(inner);
    EXPECT_EQ(trail, "");
    EXPECT_TRUE(zel_korvo_knl_Task_Module__state__V.locked);
    zel_korvo_knl_Task_restore__E(outer);
    EXPECT_EQ(trail, "14");   // the priority-5 task ran after exactly one switch, then the 4
}

TEST_F(SchedulerTest, RestoreWithKeyZeroReturnsWithIrqsEnabled)
{
    qel_UInt key = zel_korvo_knl_Task_disable__E();
    vsoc_irq_disable();
    zel_korvo_knl_Task_restore__E(key);
    EXPECT_EQ(vsoc_cpsr_read() & VSOC_CPSR_I, 0u);
}

TEST_F(SchedulerTest, NewTaskStartsUnlockedWithIrqsEnabledAndEndsByReturning)
{
    static bool unlocked, irqsOn;
    zel_korvo_knl_Task_Handle t = start_task(5, [](qel_UArg, qel_UArg) {
        unlocked = !zel_korvo_knl_Task_Module__state__V.locked;
        irqsOn = (vsoc_cpsr_read() & VSOC_CPSR_I) == 0;
    });
    EXPECT_TRUE(unlocked);
    EXPECT_TRUE(irqsOn);
    EXPECT_EQ(zel_korvo_knl_Task_getMode__E(t), zel_korvo_knl_Task_Mode_TERMINATED);
}

TEST_F(SchedulerTest, ModesSeenFromOutside)
{
    EXPECT_EQ(zel_korvo_knl_Task_getMode__E(runner), zel_korvo_knl_Task_Mode_RUNNING);
    zel_korvo_knl_Task_Handle inactive = start_task(-1, log_arg0, 'X');
    EXPECT_EQ(zel_korvo_knl_Task_getMode__E(inactive), zel_korvo_knl_Task_Mode_INACTIVE);
    zel_korvo_knl_Task_Handle waiting = start_task(2, [](qel_UArg, qel_UArg) { block_self(); });
    EXPECT_EQ(zel_korvo_knl_Task_getMode__E(waiting), zel_korvo_knl_Task_Mode_BLOCKED);
    EXPECT_EQ(trail, "");
}

// An interrupt on a free line of the interrupt manager, through the kernel's dispatcher: the
// schedulers are locked around the handler and the task switch happens on the way out.
constexpr qel_Int kTestLine = 40;
zel_korvo_knl_Task_Handle irqTarget;
int irqsTaken = 0;
zel_korvo_family_arm_v7r_vardo3_Hwi_Struct testHwi;

void ready_target(qel_UArg)
{
    ++irqsTaken;
    if (irqTarget) zel_korvo_knl_Task_unblockI__E(irqTarget, vsoc_irq_disable());
}

class InterruptTest : public SchedulerTest {
protected:
    void SetUp() override
    {
        SchedulerTest::SetUp();
        irqTarget = nullptr;
        irqsTaken = 0;
        zel_korvo_family_arm_v7r_vardo3_Hwi_Params params;
        zel_korvo_family_arm_v7r_vardo3_Hwi_Params__init__S(&params);
        params.triggerType = zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_PULSE;
        ASSERT_NE(zel_korvo_family_arm_v7r_vardo3_Hwi_construct(&testHwi, kTestLine, ready_target, &params, nullptr),
                  nullptr);
    }
    void TearDown() override
    {
        zel_korvo_family_arm_v7r_vardo3_Hwi_destruct(&testHwi);
        SchedulerTest::TearDown();
    }
};

TEST_F(InterruptTest, TaskReadiedUnderTheSwiLockRunsOnlyWhenItIsReleased)
{
    irqTarget = start_task(5, [](qel_UArg, qel_UArg) {
        block_self();
        trail += 'T';
    });
    qel_UInt swiKey = zel_korvo_knl_Swi_disable__E();
    vsoc_irq_disable();
    vsoc::probe::vim().pulse(kTestLine);
    vsoc_irq_enable();   // the interrupt is taken here and readies the task
    EXPECT_EQ(irqsTaken, 1);
    EXPECT_EQ(trail, "");
    zel_korvo_knl_Swi_restore__E(swiKey);
    EXPECT_EQ(trail, "T");
}

TEST_F(InterruptTest, AllBlockedSchedulerWaitsForTheInterruptThatReadiesATask)
{
    zel_korvo_knl_Task_Handle idle = zel_korvo_knl_Task_getIdleTask__E();
    vsoc::Soc& soc = vsoc::Soc::get();
    const vsoc::Nanos start = soc.sched.now();
    vsoc::Event pulse([](void*) { vsoc::probe::vim().pulse(kTestLine); }, nullptr);
    soc.sched.scheduleAfter(pulse, 10'000'000'000ull);
    irqTarget = runner;

    // Block the idle task too: nothing is ready until the interrupt.
    qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
    qel_UInt hwiKey = vsoc_irq_disable();
    zel_korvo_knl_Task_blockI__E(idle);
    zel_korvo_knl_Task_blockI__E(runner);
    vsoc_irq_restore(hwiKey);
    zel_korvo_knl_Task_restore__E(tskKey);

    EXPECT_EQ(irqsTaken, 1);
    EXPECT_GE(soc.sched.now() - start, 10'000'000'000ull);
    ready(idle);
}

}  // namespace
