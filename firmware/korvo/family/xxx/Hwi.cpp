// The move to the interrupt stack and back. In a build with the address sanitizer both moves
// are announced to it, the way back going to whichever thread stack was left; elsewhere the
// function runs on the interrupt stack directly.
#include "korvo/family/xxx/Hwi.h"

#include "korvo/family/arm/v7r/vardo3/Hwi.h"
#include "korvo/family/xxx/StackSwitch.h"
#include "vsoc/Cpu.h"

#define HWI_STATE zel_korvo_family_arm_v7r_vardo3_Hwi_Module__state__V

namespace {

struct IsrCall {
    void (*fxn)(qel_UArg);
    qel_UArg arg;
};

// First and last code on the interrupt stack when the moves are announced.
void run_announced_isr_call(qel_UArg p)
{
    const void* threadBottom;
    size_t threadSize;
    vsoc_stack_switch_end_from(nullptr, &threadBottom, &threadSize);
    auto* call = reinterpret_cast<IsrCall*>(p);
    call->fxn(call->arg);
    vsoc_stack_switch_begin(nullptr, threadBottom, threadSize);
}

void run_on_isr_stack(void (*fxn)(qel_UArg), qel_UArg arg)
{
    if (HWI_STATE.taskSP != 0) {
        fxn(arg);
        return;
    }
    if constexpr (zel_korvo_family_xxx_stackSwitchesWatched) {
        IsrCall call{fxn, arg};
        void* fakeStack = nullptr;
        // Entered from a thread, the interrupt stack holds no live frame; an earlier visit that
        // left for another task's stack can have left its frames' sanitizer marks behind.
        vsoc_stack_forget(HWI_STATE.isrStackBase, HWI_STATE.isrStackSize);
        vsoc_stack_switch_begin(&fakeStack, HWI_STATE.isrStackBase, HWI_STATE.isrStackSize);
        zel_korvo_family_xxx_Hwi_runOnStack__I(&HWI_STATE.taskSP, HWI_STATE.isrStack, run_announced_isr_call,
                                               reinterpret_cast<qel_UArg>(&call));
        vsoc_stack_switch_end(fakeStack);
    } else {
        zel_korvo_family_xxx_Hwi_runOnStack__I(&HWI_STATE.taskSP, HWI_STATE.isrStack, fxn, arg);
    }
    HWI_STATE.taskSP = 0;
}

void call_without_argument(qel_UArg fxn)
{
    reinterpret_cast<void (*)(void)>(fxn)();
}

}  // namespace

void zel_korvo_family_xxx_Hwi_switchAndRunFunc(void (*fxn)(void))
{
    run_on_isr_stack(call_without_argument, reinterpret_cast<qel_UArg>(fxn));
}

void zel_korvo_family_xxx_Hwi_switchAndRunDispatchC(qel_UArg irp, void (*dispatchC)(qel_UArg irp))
{
    run_on_isr_stack(dispatchC, irp);
}
