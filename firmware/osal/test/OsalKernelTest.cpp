// The OS layer's kernel objects on a booted kernel: the interrupt and semaphore pools,
// interrupt parameters as the kernel sees them, registration, software interrupts and the
// tick delay.
#include <gtest/gtest.h>

#include <vector>

#include "korvo/Korvo.h"
#include "korvo/family/arm/v7r/vardo3/Hwi.h"
#include "korvo/knl/Clock.h"
#include "osal/osal.h"
#include "vsoc/probe/Timers.h"

namespace {

// Drives the layer's calls on a running kernel and checks the outcome on three levels: the return
// value, the pool counters, and the kernel object or modelled interrupt line behind them. The
// pools and the line numbers are shared by the tests, so a test deletes what it created; an
// interrupt left on kFreeLine would make later creates on that line fail. Counts are compared with
// a value read at the start of the test.
constexpr int32_t kFreeLine = 300;   // lines kFreeLine.. are unused by the firmware

const zel_korvo_family_arm_v7r_vardo3_Hwi_Object* kernel_hwi(int32_t line)
{
    // The kernel's table entry for the line; null when no interrupt object is installed there.
    return zel_korvo_family_arm_v7r_vardo3_Hwi_Module__state__V.dispatchTable[line];
}

void no_isr(uintptr_t) {}

// Fills the interrupt pool to its last entry. With room for 40 in the internal pool, 40 creates
// succeed only if no other interrupt holds an entry, so before has to be 0 here.
TEST(HwiPPoolTest, TheFortyFirstCreateFailsAndAFreedEntryIsReusedFirst)
{
    const uint32_t before = gOsalHwiAllocCnt;
    std::vector<HwiP_Handle> made;
    for (int i = 0; i < OSAL_KORVO_CONFIGNUM_HWI; ++i) {
        HwiP_Handle h = HwiP_create(kFreeLine + i, no_isr, nullptr);
        ASSERT_NE(h, nullptr) << i;
        made.push_back(h);
    }
    EXPECT_EQ(HwiP_create(kFreeLine + OSAL_KORVO_CONFIGNUM_HWI, no_isr, nullptr), nullptr);
    EXPECT_EQ(gOsalHwiAllocCnt, before + OSAL_KORVO_CONFIGNUM_HWI);
    EXPECT_EQ(gOsalHwiPeak, gOsalHwiAllocCnt);

    // Two entries are freed so that the next create has a choice. The pool scans from index 0 and
    // takes the lower one, which was made[5].
    EXPECT_EQ(HwiP_delete(made[5]), HwiP_OK);
    EXPECT_EQ(HwiP_delete(made[9]), HwiP_OK);
    EXPECT_EQ(kernel_hwi(kFreeLine + 5), nullptr);   // the kernel object is gone with it
    HwiP_Handle again = HwiP_create(kFreeLine + 5, no_isr, nullptr);
    EXPECT_EQ(again, made[5]);
    // Puts a live handle back in made[9], so that the loop below deletes 40 entries that are in
    // use.
    made[9] = HwiP_create(kFreeLine + 9, no_isr, nullptr);
    for (HwiP_Handle h : made) EXPECT_EQ(HwiP_delete(h), HwiP_OK);
    EXPECT_EQ(gOsalHwiAllocCnt, before);
}

// Both failures happen in the kernel after a pool entry was taken, so an unchanged count shows
// that HwiP_create gave the entry back.
TEST(HwiPPoolTest, ATakenLineFailsAndLeavesTheCountAlone)
{
    HwiP_Handle h = HwiP_create(kFreeLine, no_isr, nullptr);
    ASSERT_NE(h, nullptr);
    const uint32_t count = gOsalHwiAllocCnt;
    EXPECT_EQ(HwiP_create(kFreeLine, no_isr, nullptr), nullptr);
    EXPECT_EQ(HwiP_create(512, no_isr, nullptr), nullptr);   // out of range
    EXPECT_EQ(gOsalHwiAllocCnt, count);
    HwiP_delete(h);
}

TEST(HwiPPoolTest, ASecondDeleteFailsAndLeavesTheCountAlone)
{
    HwiP_Handle h = HwiP_create(kFreeLine, no_isr, nullptr);
    ASSERT_NE(h, nullptr);
    const uint32_t count = gOsalHwiAllocCnt;
    EXPECT_EQ(HwiP_delete(h), HwiP_OK);
    // The first delete cleared the entry's used flag, so this one is refused before it reaches the
    // kernel. The handle is not null, so the assertion stays quiet.
    EXPECT_EQ(HwiP_delete(h), HwiP_FAILURE);
    EXPECT_EQ(gOsalHwiAllocCnt, count - 1);
}

// Creates one interrupt per row on the same line and compares the kernel object and the modelled
// interrupt controller with the row.
TEST(HwiPParamsTest, PrioritiesTriggersAndEnableReachTheKernelAndTheLine)
{
    // Priorities 0 and 0xFFFFFFFF both end as the kernel's default of 15, while 21 and 7 pass
    // through. Triggers 1, 3 and 4 count as level and 2, 5 and 6 as pulse. The row with enable 2
    // shows that a value other than 1 leaves the line disabled.
    const struct {
        uint32_t priority, trigger, enable;
        qel_Int wantPriority;
        zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType wantTrigger;
        bool wantEnabled;
    } cases[] = {
        {0, 1, 1, 15, zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_LEVEL, true},
        {0xFFFFFFFF, 2, 1, 15, zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_PULSE, true},
        {21, 3, 1, 21, zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_LEVEL, true},
        {7, 4, 0, 7, zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_LEVEL, false},
        {15, 5, 2, 15, zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_PULSE, false},
        {15, 6, 1, 15, zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_PULSE, true},
    };
    const vsoc::Vim& vim = vsoc::probe::vim();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "priority " << c.priority << " trigger " << c.trigger);
        HwiP_Params p;
        HwiP_Params_init(&p);
        p.priority = c.priority;
        p.triggerSensitivity = c.trigger;
        p.enableIntr = c.enable;
        p.arg = 0xA5;
        HwiP_Handle h = HwiP_create(kFreeLine, no_isr, &p);
        ASSERT_NE(h, nullptr);
        const auto* k = kernel_hwi(kFreeLine);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->priority, c.wantPriority);
        EXPECT_EQ(k->triggerType, c.wantTrigger);
        EXPECT_EQ(k->arg, 0xA5u);
        EXPECT_EQ(vim.priority(kFreeLine), static_cast<uint32_t>(c.wantPriority));
        EXPECT_EQ(vim.isPulse(kFreeLine), c.wantTrigger == zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_PULSE);
        EXPECT_EQ(vim.enabled(kFreeLine), c.wantEnabled);
        // Enable and disable work by line number, whatever state the row created the line in: the
        // row with priority 7 starts disabled and is enabled here.
        HwiP_enableInterrupt(kFreeLine);
        EXPECT_TRUE(vim.enabled(kFreeLine));
        HwiP_disableInterrupt(kFreeLine);
        EXPECT_FALSE(vim.enabled(kFreeLine));
        // Frees the line for the next row, whose create would otherwise fail.
        HwiP_delete(h);
    }
}

// Global because the routine is a lambda without captures, as conversion to a plain function
// pointer requires.
uintptr_t isrArg = 0;

// Follows one interrupt from registration through delivery to deletion, with an edge trigger, so
// the line is set up as pulse.
TEST(OsalRegisterInterruptTest, RegisteredInterruptRunsItsRoutineWithItsArgument)
{
    OsalRegisterIntrParams_t r;
    Osal_RegisterInterrupt_initParams(&r);
    r.corepacConfig.corepacEventNum = 0;
    r.corepacConfig.intVecNum = kFreeLine;
    r.corepacConfig.isrRoutine = [](uintptr_t arg) {
        isrArg = arg;
        HwiP_clearInterrupt(kFreeLine);
    };
    r.corepacConfig.arg = 0x1234;
    r.corepacConfig.triggerSensitivity = OSAL_ARM_GIC_TRIG_TYPE_EDGE;
    HwiP_Handle h = nullptr;
    ASSERT_EQ(Osal_RegisterInterrupt(&r, &h), OSAL_INT_SUCCESS);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(kernel_hwi(kFreeLine)->priority, 21);   // the registration's default, unchanged
    // Raises the line in the model; the routine runs when the restore below gives it the chance.
    vsoc::probe::vim().pulse(kFreeLine);
    uint32_t key = vsoc_irq_disable();
    vsoc_irq_restore(key);   // a safe point: the pulse is taken here
    EXPECT_EQ(isrArg, 0x1234u);
    EXPECT_EQ(Osal_DeleteInterrupt(h, 0), OSAL_INT_SUCCESS);
    EXPECT_EQ(kernel_hwi(kFreeLine), nullptr);
}

// Mend: the failure leaves nothing behind, neither a pool entry nor a live kernel object.
TEST(OsalRegisterInterruptTest, InvalidParametersCreateNothing)
{
    const uint32_t count = gOsalHwiAllocCnt;
    // A bad event number, a missing routine, and both together; each is refused before a pool
    // entry is taken.
    const struct {
        int32_t event;
        Osal_IsrRoutine routine;
    } cases[] = {{-1, no_isr}, {0, nullptr}, {-5, nullptr}};
    for (const auto& c : cases) {
        OsalRegisterIntrParams_t r;
        Osal_RegisterInterrupt_initParams(&r);
        r.corepacConfig.corepacEventNum = c.event;
        r.corepacConfig.intVecNum = kFreeLine;
        r.corepacConfig.isrRoutine = c.routine;
        // Starts as a non-null value, so the null seen afterwards must have been written by
        // Osal_RegisterInterrupt.
        HwiP_Handle h = reinterpret_cast<HwiP_Handle>(1);
        EXPECT_EQ(Osal_RegisterInterrupt(&r, &h), OSAL_INT_ERR_INVALID_PARAMS) << c.event;
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(gOsalHwiAllocCnt, count);
        EXPECT_EQ(kernel_hwi(kFreeLine), nullptr);
    }
    OsalRegisterIntrParams_t r;
    Osal_RegisterInterrupt_initParams(&r);
    r.corepacConfig.corepacEventNum = 0;
    // Event and routine are valid here, so the call gets as far as the kernel, which refuses the
    // line. That gives the other error code, and the pool entry is returned.
    r.corepacConfig.intVecNum = 600;   // no such line
    r.corepacConfig.isrRoutine = no_isr;
    HwiP_Handle h = nullptr;
    EXPECT_EQ(Osal_RegisterInterrupt(&r, &h), OSAL_INT_ERR_HWICREATE);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(gOsalHwiAllocCnt, count);
}

// Fills the semaphore pool as the interrupt test fills its own; again the creates fit only if the
// pool was empty at the start.
TEST(SemaphorePPoolTest, TheHundredAndFiftyFirstCreateFailsAndAFreedEntryIsReused)
{
    const uint32_t before = gOsalSemAllocCnt;
    std::vector<SemaphoreP_Handle> made;
    for (int i = 0; i < OSAL_KORVO_CONFIGNUM_SEMAPHORE; ++i) {
        SemaphoreP_Handle s = SemaphoreP_create(0, nullptr);
        ASSERT_NE(s, nullptr) << i;
        made.push_back(s);
    }
    EXPECT_EQ(SemaphoreP_create(0, nullptr), nullptr);
    EXPECT_EQ(gOsalSemPeak, before + OSAL_KORVO_CONFIGNUM_SEMAPHORE);
    EXPECT_EQ(SemaphoreP_delete(made[77]), SemaphoreP_OK);
    // made[77] is the one free entry, so the same address comes back. The vector already holds it,
    // and the loop below deletes the new semaphore through it.
    EXPECT_EQ(SemaphoreP_create(0, nullptr), made[77]);
    for (SemaphoreP_Handle s : made) SemaphoreP_delete(s);
    EXPECT_EQ(gOsalSemAllocCnt, before);
}

// A handle deleted twice, or one that is not a pool entry, is refused: the in-use count stays
// true, so a later create neither clears nor hands out an entry that is still in use.
TEST(SemaphorePPoolTest, ASecondDeleteOrAForeignHandleFailsAndLeavesLiveEntriesAlone)
{
    const uint32_t before = gOsalSemAllocCnt;
    SemaphoreP_Handle gone = SemaphoreP_create(0, nullptr);
    SemaphoreP_Handle live = SemaphoreP_create(1, nullptr);
    ASSERT_NE(gone, nullptr);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(SemaphoreP_delete(gone), SemaphoreP_OK);
    EXPECT_EQ(SemaphoreP_delete(gone), SemaphoreP_FAILURE);
    // Two bytes into a live entry: the address lies in the pool but not on an entry boundary, so
    // it is refused and live stays in use.
    EXPECT_EQ(SemaphoreP_delete(static_cast<char*>(live) + 2), SemaphoreP_FAILURE);
    EXPECT_EQ(gOsalSemAllocCnt, before + 1);

    // Had the refused deletes lowered the count to 0, this create would have cleared the internal
    // array, and one of the two creates could have been given live's entry.
    SemaphoreP_Handle next = SemaphoreP_create(0, nullptr);
    SemaphoreP_Handle another = SemaphoreP_create(0, nullptr);
    EXPECT_NE(next, live);
    EXPECT_NE(another, live);
    EXPECT_EQ(SemaphoreP_pend(live, SemaphoreP_NO_WAIT), SemaphoreP_OK);   // its count survived
    for (SemaphoreP_Handle s : {live, next, another}) EXPECT_EQ(SemaphoreP_delete(s), SemaphoreP_OK);
    EXPECT_EQ(gOsalSemAllocCnt, before);
}

TEST(SemaphorePTest, ModesCountsAndTimeouts)
{
    SemaphoreP_Params p;
    SemaphoreP_Params_init(&p);
    EXPECT_EQ(p.mode, SemaphoreP_Mode_COUNTING);
    p.mode = SemaphoreP_Mode_BINARY;
    SemaphoreP_Handle bin = SemaphoreP_create(1, &p);
    SemaphoreP_Handle cnt = SemaphoreP_create(2, nullptr);
    ASSERT_NE(bin, nullptr);
    ASSERT_NE(cnt, nullptr);
    SemaphoreP_post(bin);   // a binary semaphore stays at 1
    EXPECT_EQ(SemaphoreP_pend(bin, SemaphoreP_NO_WAIT), SemaphoreP_OK);
    EXPECT_EQ(SemaphoreP_pend(bin, SemaphoreP_NO_WAIT), SemaphoreP_TIMEOUT);
    EXPECT_EQ(SemaphoreP_pend(cnt, 0), SemaphoreP_OK);
    // The semaphore was created with a count of 2, so two pends succeed and the one after them has
    // to wait out its 5 ticks.
    EXPECT_EQ(SemaphoreP_pend(cnt, 0), SemaphoreP_OK);
    const uint32_t start = zel_korvo_knl_Clock_Module__state__V.ticks;
    EXPECT_EQ(SemaphoreP_pend(cnt, 5), SemaphoreP_TIMEOUT);
    // The unsigned difference stays right even if the tick counter wraps between the two readings.
    EXPECT_GE(zel_korvo_knl_Clock_Module__state__V.ticks - start, 5u);
    // Raises the count from 0 to 1, so the pend without a time limit below returns instead of
    // blocking the test.
    EXPECT_EQ(SemaphoreP_postFromISR(cnt), SemaphoreP_OK);
    EXPECT_EQ(SemaphoreP_pend(cnt, SemaphoreP_WAIT_FOREVER), SemaphoreP_OK);
    SemaphoreP_delete(bin);
    SemaphoreP_delete(cnt);
}

int swiRuns = 0;

TEST(SwiPTest, CreatedSwiRunsWithItsArgumentsAndDeleteClearsTheHandle)
{
    SwiP_Params p;
    SwiP_Params_init(&p);
    p.arg0 = 3;
    p.arg1 = 4;
    // Adds the product of the arguments, so a single run with 3 and 4 leaves 12; a second run or a
    // lost argument would give another total.
    SwiP_Handle swi = SwiP_create([](uintptr_t a0, uintptr_t a1) { swiRuns += static_cast<int>(a0 * a1); }, &p);
    ASSERT_NE(swi, nullptr);
    EXPECT_EQ(SwiP_post(swi), SwiP_OK);
    EXPECT_EQ(swiRuns, 12);   // it runs before the post returns to a task
    EXPECT_EQ(SwiP_delete(&swi), SwiP_OK);
    EXPECT_EQ(swi, nullptr);
    EXPECT_EQ(SwiP_post(nullptr), SwiP_FAILURE);
    EXPECT_EQ(SwiP_delete(nullptr), SwiP_FAILURE);
}

TEST(OsalDelayTest, ATaskSleepsItsTicksAndAnyOtherContextFailsAtOnce)
{
    const uint32_t start = zel_korvo_knl_Clock_Module__state__V.ticks;
    EXPECT_EQ(Osal_delay(10), 0);
    EXPECT_GE(zel_korvo_knl_Clock_Module__state__V.ticks - start, 10u);
    for (auto type : {zel_korvo_Korvo_ThreadType_Hwi, zel_korvo_Korvo_ThreadType_Swi, zel_korvo_Korvo_ThreadType_Main}) {
        const uint32_t before = zel_korvo_knl_Clock_Module__state__V.ticks;
        // The test still runs in a task; only the kernel's record of the thread type is changed.
        // It is put back before the checks, so they run under the true type.
        auto old = zel_korvo_Korvo_setThreadType__E(type);
        int32_t result = Osal_delay(10);
        zel_korvo_Korvo_setThreadType__E(old);
        EXPECT_EQ(result, -1) << int(type);
        // An unchanged tick count shows that the call returned before it reached the kernel's
        // sleep.
        EXPECT_EQ(zel_korvo_knl_Clock_Module__state__V.ticks, before);
    }
}

}  // namespace
