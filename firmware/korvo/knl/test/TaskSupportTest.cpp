// The initial frame of a new task and the context switch.
#include <gtest/gtest.h>

#include <cstring>

#include "korvo/family/arm/TaskSupport.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/TaskControl.h"
#include "vsoc/Cpu.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

using namespace korvo_testing;

namespace {

void never_runs(qel_UArg, qel_UArg) {}

TEST(TaskSupportTest, NewStackHoldsFillPatternOutsideTheInitialFrame)
{
    zel_korvo_knl_Task_Handle t = start_task(-1, never_runs, 0x1111, 0x2222);
    auto* lo = static_cast<const uint8_t*>(t->stack);
    const uint8_t* frame = lo + t->stackSize - 120;
    EXPECT_EQ(t->context, frame);
    size_t notFill = 0;
    for (const uint8_t* p = lo; p < frame; ++p) notFill += *p != 0xBE;
    EXPECT_EQ(notFill, 0u);

    auto* words = reinterpret_cast<const uint32_t*>(lo + t->stackSize - 4);   // listed top down
    const struct {
        int position;
        uint32_t value;
    } expected[] = {
        {1, reinterpret_cast<uint32_t>(zel_korvo_knl_Task_enter__I)},
        {2, reinterpret_cast<uint32_t>(zel_korvo_knl_Task_exit__E)},
        {3, reinterpret_cast<uint32_t>(never_runs)},
        {4, 0x2222},
        {5, 0x1111},
        {6, reinterpret_cast<uint32_t>(zel_korvo_family_arm_TaskSupport_glue)},
        {7, 0xFFFFFFFF}, {14, 0xFFFFFFFF}, {15, 0}, {30, 0},
    };
    for (const auto& e : expected) EXPECT_EQ(words[1 - e.position], e.value) << "position " << e.position;
}

TEST(TaskSupportTest, SuppliedStackIsAlignedInsideTheGivenArea)
{
    alignas(8) static uint8_t area[1024];
    zel_korvo_knl_Task_Params params;
    zel_korvo_knl_Task_Params__init__S(&params);
    params.priority = -1;
    params.stack = area + 4;
    params.stackSize = 1000;
    zel_korvo_knl_Task_Handle t = zel_korvo_knl_Task_create(never_runs, &params, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->stack, area + 8);
    EXPECT_EQ(t->stackSize, 992u);
    EXPECT_EQ(t->stackHeap, zel_korvo_knl_Task_STACK_SUPPLIED);
}

#if defined(__SANITIZE_ADDRESS__)
zel_korvo_knl_Task_Handle create_on(uint8_t* stack, qel_UInt size)
{
    zel_korvo_knl_Task_Params params;
    zel_korvo_knl_Task_Params__init__S(&params);
    params.priority = -1;
    params.stack = stack;
    params.stackSize = size;
    return zel_korvo_knl_Task_create(never_runs, &params, nullptr);
}

// A supplied stack that runs into memory the sanitizer knows to be no stack's (past the end of
// its array, memory marked free) is reported as the new task's stack is filled.
TEST(TaskSupportDeathTest, AStackOverlappingMemoryThatIsNoStacksIsReportedWhenFilled)
{
    alignas(8) static uint8_t array[512];
    EXPECT_DEATH(create_on(array, sizeof array + 8), "global-buffer-overflow");
    alignas(8) static uint8_t freed[512];
    EXPECT_DEATH(
        {
            ASAN_POISON_MEMORY_REGION(freed, 64);
            create_on(freed, sizeof freed);
        },
        "use-after-poison");
}
#endif

// Two contexts switch back and forth; each keeps running sums in locals that live across
// every switch, so the compiler holds them in the callee-saved registers.
constexpr uint32_t kRoundTrips = 500000;   // a million switches
zel_korvo_knl_Task_Handle main_ctx, co_ctx;
uint32_t coResult;

void switch_to(zel_korvo_knl_Task_Handle from, zel_korvo_knl_Task_Handle to)
{
    zel_korvo_family_arm_TaskSupport_swap__E(&from->context, &to->context);
}

void noop(void) {}

void coroutine(qel_UArg, qel_UArg)
{
    uint32_t a = 1, b = 2, c = 3, d = 4;
    for (uint32_t i = 0; i < kRoundTrips; ++i) {
        a += i;
        b ^= a;
        c += b * 3;
        d -= c;
        switch_to(co_ctx, main_ctx);
    }
    coResult = a + b + c + d;
    switch_to(co_ctx, main_ctx);
}

uint32_t expected_sum(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    for (uint32_t i = 0; i < kRoundTrips; ++i) {
        a += i;
        b ^= a;
        c += b * 3;
        d -= c;
    }
    return a + b + c + d;
}

TEST(TaskSupportTest, SwapPreservesCalleeSavedRegistersOverAMillionSwitches)
{
    static zel_korvo_knl_Task_Object coObject;
    alignas(16) static uint8_t stack[64 * 1024];
    zel_korvo_knl_Task_Object* co = &coObject;
    co->stack = stack;
    co->stackSize = sizeof stack;
    co->fxn = coroutine;
    co->arg0 = co->arg1 = 0;
    co->context = zel_korvo_family_arm_TaskSupport_start__E(co, noop, noop, nullptr);
    co_ctx = co;
    main_ctx = zel_korvo_knl_Task_self__E();

    uint32_t key = vsoc_irq_disable();
    uint32_t w = 7, x = 11, y = 13, z = 17;
    for (uint32_t i = 0; i <= kRoundTrips; ++i) {
        switch_to(main_ctx, co_ctx);
        w += x;
        x ^= w + i;
        y += x * 5;
        z -= y;
    }
    vsoc_irq_restore(key);

    uint32_t w2 = 7, x2 = 11, y2 = 13, z2 = 17;
    for (uint32_t i = 0; i <= kRoundTrips; ++i) {
        w2 += x2;
        x2 ^= w2 + i;
        y2 += x2 * 5;
        z2 -= y2;
    }
    EXPECT_EQ(coResult, expected_sum(1, 2, 3, 4));
    EXPECT_EQ(w + x + y + z, w2 + x2 + y2 + z2);
}

// A context that leaves for good in the middle of a frame with a buffer, whose sanitizer marks
// (in the sanitizer build) stay on its stack.
zel_korvo_knl_Task_Handle left_ctx, back_ctx;
__attribute__((noinline)) void leave_inside_a_frame(volatile char* sink)
{
    char buf[40];
    std::memset(buf, 1, sizeof buf);
    *sink = buf[3];
    switch_to(left_ctx, back_ctx);
}
void leaves(qel_UArg, qel_UArg)
{
    volatile char sink = 0;
    leave_inside_a_frame(&sink);
}

TEST(TaskSupportTest, AStackLeftWithFramesOnItIsFilledAfreshForItsNextTask)
{
    static zel_korvo_knl_Task_Object object;
    alignas(16) static uint8_t stack[16 * 1024];
    object.stack = stack;
    object.stackSize = sizeof stack;
    object.fxn = leaves;
    object.context = zel_korvo_family_arm_TaskSupport_start__E(&object, noop, noop, nullptr);
    left_ctx = &object;
    back_ctx = zel_korvo_knl_Task_self__E();
    uint32_t key = vsoc_irq_disable();
    switch_to(back_ctx, left_ctx);
    vsoc_irq_restore(key);

    object.context = zel_korvo_family_arm_TaskSupport_start__E(&object, noop, noop, nullptr);
    size_t notFill = 0;
    for (const uint8_t* p = stack; p < static_cast<const uint8_t*>(object.context); ++p) notFill += *p != 0xBE;
    EXPECT_EQ(notFill, 0u);
}

}  // namespace
