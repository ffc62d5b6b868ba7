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

// A stack's base and size are multiples of the stack alignment (Task_create rounds both), so
// the fill is stored a word at a time, two words a step: a new task's stack is filled each time
// one is created (a server's task per connection), a byte at a time it was four instructions a
// byte. Volatile stores, as a library fill would be checked against the sanitizer's marks.
static_assert(zel_korvo_family_arm_TaskSupport_stackAlignment__C % (2 * sizeof(uint32_t)) == 0,
              "the fill stores two words a step");
__attribute__((no_sanitize("address"))) static void fill_stack(qel_Ptr stack, qel_UInt size)
{
    constexpr uint32_t kFillWord = 0x01010101u * zel_korvo_family_arm_TaskSupport_stackFill;
    auto* p = static_cast<volatile uint32_t*>(stack);
    for (qel_UInt i = 0; i < size / sizeof(uint32_t); i += 2) {
        p[i] = kFillWord;
        p[i + 1] = kFillWord;
    }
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
