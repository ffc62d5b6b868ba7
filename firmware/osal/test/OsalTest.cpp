// The OS layer on a booted kernel: the interrupt lock, hardware attributes, thread types,
// task creation, cache ranges and the layer's assertion.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"
#include "osal/osal.h"
#include "sim/core/Soc.h"
#include "vsoc/Cpu.h"

namespace {

// Checks the layer from inside a kernel task, calling it as a driver would and reading back
// processor state, attributes, kernel objects or logged cache operations. Several tests change
// global state, namely the interrupt mask, the hardware attributes and the kernel's thread type,
// and put it back before they end because later tests depend on it. The thread type before the
// kernel starts can't be seen from a task, so a hook records it earlier.
constexpr int kAbortStatus = 134;

bool irqs_masked()
{
    return (vsoc_cpsr_read() & VSOC_CPSR_I) != 0;
}

// Starts as a value the hook should not produce, so finding Main later proves that the hook ran.
Osal_ThreadType typeInMain = Osal_ThreadType_Task;
korvo_testing::BeforeKernelStart noteMain([] { typeInMain = Osal_getThreadType(); });

// The lock inline and through the pointers drivers store as their interrupt-lock callbacks.
struct HwiPLock {
    uintptr_t (*disable)(void);
    void (*restore)(uintptr_t);
};
const HwiPLock kHwiPLocks[] = {
    {[] { return HwiP_disable(); }, [](uintptr_t key) { HwiP_restore(key); }},
    {HwiP_disable, HwiP_restore},
};

// Nests two lock pairs, first with the inline calls and then through function pointers. The outer
// key was taken with IRQs open and the inner one with them masked, so only the outer restore opens
// them.
TEST(HwiPLockTest, RestoreReturnsTheMaskToItsStateAtTheMatchingDisable)
{
    for (const HwiPLock& lock : kHwiPLocks) {
        ASSERT_FALSE(irqs_masked());
        uintptr_t outer = lock.disable();
        EXPECT_TRUE(irqs_masked());
        uintptr_t inner = lock.disable();
        lock.restore(inner);
        EXPECT_TRUE(irqs_masked());   // the inner key saw them masked
        lock.restore(outer);
        EXPECT_FALSE(irqs_masked());
        EXPECT_EQ(vsoc_cpsr_read() & VSOC_CPSR_F, 0u);   // FIQs were never touched
    }
}

TEST(HwiPParamsTest, DefaultsAreLevelEnabledAndTheKernelPriority)
{
    HwiP_Params p;
    // Fills the structure with a pattern first, so a field that the init call left alone would not
    // match its default.
    std::memset(&p, 0x5A, sizeof p);
    HwiP_Params_init(&p);
    EXPECT_EQ(p.name, nullptr);
    EXPECT_EQ(p.arg, 0u);
    EXPECT_EQ(p.priority, 0xFFFFFFFFu);
    EXPECT_EQ(p.enableIntr, 1u);
    EXPECT_EQ(p.evtId, 0u);
    EXPECT_EQ(p.triggerSensitivity, 1u);

    OsalRegisterIntrParams_t r;
    std::memset(&r, 0x5A, sizeof r);
    Osal_RegisterInterrupt_initParams(&r);
    EXPECT_EQ(r.corepacConfig.corepacEventNum, -1);
    EXPECT_EQ(r.corepacConfig.intVecNum, -1);
    EXPECT_EQ(r.corepacConfig.isrRoutine, nullptr);
    // 0x15 is 21, a priority of its own; plain HwiP parameters default to 0xFFFFFFFF, which
    // selects the kernel's default.
    EXPECT_EQ(r.corepacConfig.priority, 0x15u);
    EXPECT_EQ(r.corepacConfig.triggerSensitivity, 1u);
    EXPECT_EQ(r.socMuxConfig.muxInParams, nullptr);
    EXPECT_EQ(r.socMuxConfig.muxOutParams, nullptr);
}

TEST(OsalHwAttrsTest, OnlyTheSelectedFieldsAreCopiedAndNewBlocksAreCleared)
{
    Osal_HwAttrs saved;
    // Kept for the end of the test, where the global attributes are put back from it.
    ASSERT_EQ(Osal_getHwAttrs(&saved), 0);
    EXPECT_EQ(saved.cpuFreqKHz, 400000);
    EXPECT_EQ(saved.extClkKHz, 24000);
    EXPECT_EQ(saved.osalDelayTimerBaseAddr, 0x40410000u);
    EXPECT_EQ(saved.extHwiPBlock.base, 0u);

    static std::array<uint8_t, 64> block;
    block.fill(0xEE);
    Osal_HwAttrs in{};
    in.cpuFreqKHz = 1000000;
    // Differs from the present value, as do the access type and timer address below, so a field
    // copied without its bit would show.
    in.extClkKHz = 19200;
    in.hwAccessType = OSAL_HWACCESS_RESTRICTED;
    in.osalDelayTimerBaseAddr = 0x1234;
    // Offers 32 of the array's 64 bytes, so that the other half can reveal a clear that runs too
    // far.
    in.extSemaphorePBlock = {reinterpret_cast<uintptr_t>(block.data()), 32};
    ASSERT_EQ(Osal_setHwAttrs(OSAL_HWATTR_SET_CPU_FREQ | OSAL_HWATTR_SET_SEMP_EXT_BASE | 0x02, &in), 0);

    Osal_HwAttrs out;
    ASSERT_EQ(Osal_getHwAttrs(&out), 0);
    EXPECT_EQ(out.cpuFreqKHz, 1000000);
    EXPECT_EQ(out.extClkKHz, 24000);                        // bit not given
    EXPECT_EQ(out.hwAccessType, OSAL_HWACCESS_UNRESTRICTED);
    EXPECT_EQ(out.osalDelayTimerBaseAddr, 0x40410000u);     // never set
    EXPECT_EQ(out.extSemaphorePBlock.size, 32u);
    EXPECT_EQ(block[0], 0u);
    EXPECT_EQ(block[31], 0u);
    EXPECT_EQ(block[32], 0xEEu);                            // only size bytes are cleared

    // The saved block has base 0, which selects the internal pool again and clears no memory.
    // Without this, later semaphores would be taken from the 32-byte block.
    ASSERT_EQ(Osal_setHwAttrs(OSAL_HWATTR_SET_CPU_FREQ | OSAL_HWATTR_SET_SEMP_EXT_BASE, &saved), 0);
    EXPECT_EQ(Osal_setHwAttrs(OSAL_HWATTR_SET_CPU_FREQ, nullptr), -1);
    EXPECT_EQ(Osal_getHwAttrs(nullptr), -1);
    ASSERT_EQ(Osal_getHwAttrs(&out), 0);
    EXPECT_EQ(std::memcmp(&out, &saved, sizeof out), 0);
}

TEST(OsalThreadTypeTest, MainBeforeTheKernelAndTaskInATask)
{
    EXPECT_EQ(typeInMain, Osal_ThreadType_Main);
    EXPECT_EQ(Osal_getThreadType(), Osal_ThreadType_Task);
    const struct {
        zel_korvo_Korvo_ThreadType kernel;
        Osal_ThreadType osal;
    } cases[] = {
        {zel_korvo_Korvo_ThreadType_Hwi, Osal_ThreadType_Hwi},
        {zel_korvo_Korvo_ThreadType_Swi, Osal_ThreadType_Swi},
        {zel_korvo_Korvo_ThreadType_Main, Osal_ThreadType_Main},
    };
    for (const auto& c : cases) {
        // Sets only the kernel's record of the type. It is restored before the check, so that the
        // test framework runs as a task again.
        auto old = zel_korvo_Korvo_setThreadType__E(c.kernel);
        Osal_ThreadType got = Osal_getThreadType();
        zel_korvo_Korvo_setThreadType__E(old);
        EXPECT_EQ(got, c.osal) << int(c.kernel);
    }
}

int ranWith = 0;

TEST(TaskPTest, DefaultsComeFromTheKernelAndStackSizeZeroIsTheDefault)
{
    TaskP_Params p;
    std::memset(&p, 0x5A, sizeof p);
    TaskP_Params_init(&p);
    EXPECT_EQ(p.priority, 1);
    EXPECT_EQ(p.stacksize, 0u);
    EXPECT_EQ(p.arg0, nullptr);
    EXPECT_EQ(p.stack, nullptr);
    EXPECT_EQ(p.pErrBlk, nullptr);

    p.priority = 3;   // above the runner: runs at once
    p.arg0 = &ranWith;
    p.arg1 = reinterpret_cast<void*>(7);
    // The new task writes its second argument, 7, through its first, so ranWith shows that both
    // arrived in order.
    auto* task = static_cast<zel_korvo_knl_Task_Handle>(
        TaskP_create([](void* a0, void* a1) { *static_cast<int*>(a0) = reinterpret_cast<intptr_t>(a1); }, &p));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(ranWith, 7);
    // A size of 0 became the kernel's default of 16384, which is then scaled because the stack
    // comes from the heap.
    EXPECT_EQ(task->stackSize, KORVO_STACK_BYTES(16384u));   // it has returned: the idle task deletes it
}

TEST(TaskPTest, AGivenStackIsUsedAndAFailedCreationFillsTheBlock)
{
    static korvo_testing::TestTask storage;
    TaskP_Params p;
    TaskP_Params_init(&p);
    p.priority = -1;   // inactive: never runs
    p.stack = storage.stack.data();
    p.stacksize = sizeof storage.stack;
    auto* task = static_cast<zel_korvo_knl_Task_Handle>(TaskP_create([](void*, void*) {}, &p));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->stack, storage.stack.data());
    // A caller's own stack keeps its exact size; the build's factor applies only when no stack is
    // given.
    EXPECT_EQ(task->stackSize, sizeof storage.stack);
    // The task does not run and so can't end by itself; it has to be deleted while its static
    // storage is still its stack.
    zel_korvo_knl_Task_delete(&task);

    qel_runtime_Error_Block eb;
    TaskP_Params_init(&p);
    p.stacksize = 0x7FFFFFF0u;   // no heap holds it
    // With a block, the failure comes back as a null handle and an error recorded in it; without
    // one, a failed creation is fatal.
    p.pErrBlk = &eb;
    EXPECT_EQ(TaskP_create([](void*, void*) {}, &p), nullptr);
    EXPECT_TRUE(qel_runtime_Error_check__E(&eb));
}

// Compares the logged cache instructions with the expected list, in order. Invalidate covers the
// instruction cache before the data cache, with one operation per line in each.
TEST(CachePTest, EveryOperationActsOnAllCachesOfTheRangeAndWaits)
{
    auto& log = vsoc::Soc::get().cpu.cacheOps;
    const struct {
        void (*op)(const void*, int32_t);
        std::vector<vsoc_cacheop> want;
    } cases[] = {
        {CacheP_Inv, {VSOC_ICIMVAU, VSOC_ICIMVAU, VSOC_DCIMVAC, VSOC_DCIMVAC}},
        {CacheP_wb, {VSOC_DCCMVAC, VSOC_DCCMVAC}},
        {CacheP_wbInv, {VSOC_DCCIMVAC, VSOC_DCCIMVAC}},
    };
    for (const auto& c : cases) {
        log.clear();
        // The range runs from 0x80001010 up to 0x80001030. It is one line long but starts in the
        // middle of one, so it touches two 32-byte lines.
        c.op(reinterpret_cast<const void*>(0x80001010u), 0x20);   // two lines: 0x80001000, 0x80001020
        std::vector<vsoc_cacheop> got;
        for (const auto& o : log) got.push_back(o.op);
        EXPECT_EQ(got, c.want);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().operand, 0x80001020u);
    }
}

// The failing call ends the process, so it runs in the child process of a death test, which
// compares the exit code and the printed file and line.
TEST(OsalDebugPAssertDeathTest, ZeroPassesAndAnythingElseStopsWithFileAndLine)
{
    Osal_DebugP_assert(0, "drv.c", 1);
    EXPECT_EXIT(Osal_DebugP_assert(1, "src/drv.c", 42), testing::ExitedWithCode(kAbortStatus),
                "qel.runtime.Main: \"src/drv.c\", line 42: assertion failure\n"
                "qel.runtime.Error.raise: terminating execution\n");
}

}  // namespace
