// Task processor support: builds a new task's initial frame (the switch is inline in the header).
//
// The frame keeps the chip's layout (top down: enter function, exit function, entry function,
// arg1, arg0, the glue's address, eight register words 0xFFFFFFFF, sixteen floating-point
// words 0), 120 bytes in all; the rest of the stack holds 0xBE. The switch is an ordinary call
// that saves the callee-saved registers of the host ABI in the register words of that layout,
// so a new task is resumed exactly like a switched-out one. The stack scans read the fill
// pattern below live frames, which the address sanitizer marks, so they are exempt from it.
#include "korvo/family/arm/TaskSupport.h"

#include <cstring>

#include "vsoc/Cpu.h"

qel_UInt zel_korvo_family_arm_TaskSupport_getStackAlignment__E(void)
{
    return zel_korvo_family_arm_TaskSupport_stackAlignment__C;
}

// A new task's stack is filled each time one is created (a server's task per connection), so
// the fill is the C library's memset, which stores a vector register a step. No frame stands on
// a stack being filled: the sanitizer's marks of an earlier user's frames are dropped first, so
// that the checked memset sees plain memory, or reports memory that is no stack's.
static void fill_stack(qel_Ptr stack, qel_UInt size)
{
    vsoc_stack_forget_frames(stack, size);
    std::memset(stack, zel_korvo_family_arm_TaskSupport_stackFill, size);
}

qel_Ptr zel_korvo_family_arm_TaskSupport_start__E(zel_korvo_knl_Task_Handle task,
                                                  void (*enterFxn)(void),
                                                  void (*exitFxn)(void),
                                                  qel_runtime_Error_Block*)
{
    fill_stack(task->stack, task->stackSize);

    auto* top = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(task->stack) + task->stackSize - 4);
    const uint32_t words[zel_korvo_family_arm_TaskSupport_frameWords] = {
        reinterpret_cast<uint32_t>(enterFxn),
        reinterpret_cast<uint32_t>(exitFxn),
        reinterpret_cast<uint32_t>(task->fxn),
        task->arg1,
        task->arg0,
        reinterpret_cast<uint32_t>(&zel_korvo_family_arm_TaskSupport_glue),
        0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,   // r11..r8
        0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,   // r7..r4
        // d8..d15 stay 0
    };
    for (qel_UInt i = 0; i < zel_korvo_family_arm_TaskSupport_frameWords; ++i) top[-static_cast<int>(i)] = words[i];
    return top - (zel_korvo_family_arm_TaskSupport_frameWords - 1);
}
