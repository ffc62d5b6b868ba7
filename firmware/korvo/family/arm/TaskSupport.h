// Processor support for tasks: the initial frame of a new task and the context switch.
#pragma once

#include "korvo/family/xxx/StackSwitch.h"
#include "korvo/knl/Task.h"
#include "vsoc/Cpu.h"

extern "C" {
qel_Ptr zel_korvo_family_arm_TaskSupport_start__E(zel_korvo_knl_Task_Handle task,
                                                  void (*enterFxn)(void),
                                                  void (*exitFxn)(void),
                                                  qel_runtime_Error_Block* eb);
qel_UInt zel_korvo_family_arm_TaskSupport_getStackAlignment__E(void);

// The assembly core of the switch and the first code of every task.
void zel_korvo_family_arm_TaskSupport_swapContext__I(qel_Ptr* oldContext, qel_Ptr* newContext);
void zel_korvo_family_arm_TaskSupport_glue(void);
}

enum : qel_UInt {
    zel_korvo_family_arm_TaskSupport_stackAlignment__C = 8,
    zel_korvo_family_arm_TaskSupport_frameWords = 30,   // 120 bytes
    zel_korvo_family_arm_TaskSupport_stackFill = 0xBE,
};
constexpr qel_UInt zel_korvo_family_arm_TaskSupport_frameSize =
    zel_korvo_family_arm_TaskSupport_frameWords * sizeof(uint32_t);

// Whether the stack's lowest byte still holds the fill pattern (inline: every switch asks, for
// the task left and the task entered).
extern "C" __attribute__((no_sanitize("address"))) inline qel_Bool
zel_korvo_family_arm_TaskSupport_checkStack__E(const void* stack, qel_UInt)
{
    return *static_cast<const volatile uint8_t*>(stack) == zel_korvo_family_arm_TaskSupport_stackFill
               ? qel_TRUE
               : qel_FALSE;
}

// The switch from the running task to the one whose context is newContext (inline: the
// scheduler's switch loop is its one hot caller).
extern "C" inline void zel_korvo_family_arm_TaskSupport_swap__E(qel_Ptr* oldContext, qel_Ptr* newContext)
{
    // A load-exclusive/store-exclusive pair cut by the switch must not succeed in another task.
    vsoc_clrex();
    if constexpr (zel_korvo_family_xxx_stackSwitchesWatched) {
        auto* next = reinterpret_cast<zel_korvo_knl_Task_Object*>(
            reinterpret_cast<uint8_t*>(newContext) - offsetof(zel_korvo_knl_Task_Object, context));
        void* fakeStack = nullptr;
        vsoc_stack_switch_begin(&fakeStack, next->stack, next->stackSize);
        zel_korvo_family_arm_TaskSupport_swapContext__I(oldContext, newContext);
        vsoc_stack_switch_end(fakeStack);
    } else {
        zel_korvo_family_arm_TaskSupport_swapContext__I(oldContext, newContext);
    }
}

// The task module reaches processor support through these second names.
#define zel_korvo_knl_Task_SupportProxy_start__E zel_korvo_family_arm_TaskSupport_start__E
#define zel_korvo_knl_Task_SupportProxy_swap__E zel_korvo_family_arm_TaskSupport_swap__E
#define zel_korvo_knl_Task_SupportProxy_checkStack__E zel_korvo_family_arm_TaskSupport_checkStack__E
#define zel_korvo_knl_Task_SupportProxy_frameSize zel_korvo_family_arm_TaskSupport_frameSize
#define zel_korvo_knl_Task_SupportProxy_getStackAlignment__E \
    zel_korvo_family_arm_TaskSupport_getStackAlignment__E
