// Idle: runs the configured idle functions in turn whenever no other task is ready. Each pass
// ends with the processor's wait for interrupt, as the chip idles; time spent there is idle.
#include "korvo/knl/Idle.h"

#include "korvo/cfg/KorvoConfig.h"
#include "vsoc/Cpu.h"

void zel_korvo_knl_Idle_loop__E(qel_UArg, qel_UArg)
{
    for (;;) {
        zel_korvo_knl_Idle_run__E();
        vsoc_wfi();
    }
}

void zel_korvo_knl_Idle_run__E(void)
{
    for (qel_Int i = 0; i < zel_korvo_knl_Idle_funcList__N; ++i) zel_korvo_knl_Idle_funcList__A[i]();
}
