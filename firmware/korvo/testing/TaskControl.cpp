// Task controls for kernel tests.
#include "korvo/testing/TaskControl.h"

#include <cstdio>
#include <cstdlib>

#include "korvo/testing/KernelTest.h"
#include "vsoc/Cpu.h"

namespace korvo_testing {
namespace {
// Creates test tasks and moves them between blocked and ready. start_task uses the next stack of a
// static pool and start_runner the caller's stack; both go through createTask, which marks the
// task non-vital. block_self and ready take the same two locks in the same order, scheduler first
// and then IRQs, and undo them in reverse.
constexpr int kPoolSize = 64;
TestTask pool[kPoolSize];
int used = 0;

zel_korvo_knl_Task_Handle createTask(int priority, zel_korvo_knl_Task_FuncPtr fxn,
                                     std::span<uint8_t> stack, qel_UArg arg0, qel_UArg arg1)
{
    zel_korvo_knl_Task_Params params;
    zel_korvo_knl_Task_Params__init__S(&params);
    params.priority = priority;
    params.stack = stack.data();
    params.stackSize = static_cast<qel_UInt>(stack.size());
    params.arg0 = arg0;
    params.arg1 = arg1;
    params.vitalTaskFlag = qel_FALSE;
    return zel_korvo_knl_Task_create(fxn, &params, nullptr);
}
}  // namespace

zel_korvo_knl_Task_Handle start_task(int priority, zel_korvo_knl_Task_FuncPtr fxn, qel_UArg arg0, qel_UArg arg1)
{
    if (used == kPoolSize) {
        std::fprintf(stderr, "start_task: all %d test task slots are in use\n", kPoolSize);
        std::abort();
    }
    // Slots are not given back: used only grows, so a binary gets 64 pool tasks in all and no two
    // of them share a stack.
    return createTask(priority, fxn, pool[used++].stack, arg0, arg1);
}

zel_korvo_knl_Task_Handle start_runner(zel_korvo_knl_Task_FuncPtr fxn, std::span<uint8_t> stack)
{
    return createTask(kRunnerPriority, fxn, stack, 0, 0);
}

void block_self()
{
    qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
    qel_UInt hwiKey = vsoc_irq_disable();
    // The task is marked blocked while IRQs are masked, so no interrupt can ready it halfway
    // through the change.
    zel_korvo_knl_Task_blockI__E(zel_korvo_knl_Task_self__E());
    vsoc_irq_restore(hwiKey);
    zel_korvo_knl_Task_restore__E(tskKey);
}

void ready(zel_korvo_knl_Task_Handle task)
{
    qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
    qel_UInt hwiKey = vsoc_irq_disable();
    zel_korvo_knl_Task_unblockI__E(task, hwiKey);
    vsoc_irq_restore(hwiKey);
    zel_korvo_knl_Task_restore__E(tskKey);
}

}  // namespace korvo_testing
