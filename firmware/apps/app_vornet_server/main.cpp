// The firmware's main: creates the first task and starts the kernel, which never returns.
#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Task.h"

namespace {
alignas(8) uint8_t ipcInitStack[KORVO_STACK_BYTES(8192)];
zel_korvo_knl_Task_Struct ipcInitTask;

// Inter-processor messaging set-up runs here once it exists.
void ipc_init(qel_UArg, qel_UArg) {}
}  // namespace

// The network stack's start-up task: the stack runs here once it exists.
void zel_ossa_config_Global_stackThread(qel_UArg, qel_UArg) {}

int main(void)
{
    zel_korvo_knl_Task_Params params;
    zel_korvo_knl_Task_Params__init__S(&params);
    params.priority = 2;
    params.stack = ipcInitStack;
    params.stackSize = sizeof ipcInitStack;
    if (!zel_korvo_knl_Task_construct(&ipcInitTask, ipc_init, &params, nullptr)) zel_korvo_Korvo_exit__E(0);
    zel_korvo_Korvo_start__E();
}
