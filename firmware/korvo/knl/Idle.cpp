// Idle: runs the configured idle functions in turn whenever no other task is ready. Each pass
// ends with the processor's wait for interrupt, as the chip idles; time spent there is idle.
// A wait hook set at run time runs just before that wait.
#include "korvo/knl/Idle.h"

#include "vsoc/Cpu.h"

namespace {

volatile zel_korvo_cfg_VoidFxn waitHook;

}  // namespace

void zel_korvo_knl_Idle_loop__E(qel_UArg, qel_UArg)
{
    for (;;) {
        zel_korvo_knl_Idle_run__E();
        if (const zel_korvo_cfg_VoidFxn hook = waitHook) hook();
        vsoc_wfi();
    }
}

void zel_korvo_knl_Idle_run__E(void)
{
    for (qel_Int i = 0; i < zel_korvo_knl_Idle_funcList__N; ++i) zel_korvo_knl_Idle_funcList__A[i]();
}

void zel_korvo_knl_Idle_setWaitHook__E(zel_korvo_cfg_VoidFxn hook) { waitHook = hook; }
