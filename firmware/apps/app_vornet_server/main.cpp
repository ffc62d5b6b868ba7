// The firmware's main: creates the first task and starts the kernel, which never returns.
#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Task.h"
#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "drv/uart/UART_stdio.h"
#include "oku/src/OkuSocMap.h"

namespace {

// Inter-processor messaging set-up runs here once it exists.
void ipc_init(qel_UArg, qel_UArg) {}

// The console: the main domain's UART 2, polled, as the board's bring-up opens it. A console
// that cannot open leaves the prints in the trace ring.
void open_console(void)
{
    UART_init();
    UART_HwAttrs attrs;
    if (UART_socGetInitCfg(OKU_SOC_UART_CONSOLE_INSTANCE, &attrs) != 0) return;
    attrs.enableInterrupt = 0;
    if (UART_socSetInitCfg(OKU_SOC_UART_CONSOLE_INSTANCE, &attrs) != 0) return;
    (void)UART_stdioInit(OKU_SOC_UART_CONSOLE_INSTANCE);
}

void print_banner(void)
{
    static const char kRule[] = "=======================================================\n";
    AnvlAppUtils_print(kRule);
    AnvlAppUtils_print("           ANVL Ethernet Firmware Demo             \n");
    AnvlAppUtils_print(kRule);
}
}  // namespace

// The network stack's start-up task: the stack runs here once it exists.
void zel_ossa_config_Global_stackThread(qel_UArg, qel_UArg) {}

int main(void)
{
    zel_korvo_knl_Task_Params params;
    zel_korvo_knl_Task_Params__init__S(&params);
    params.priority = 2;
    params.stackSize = KORVO_STACK_BYTES(8192);
    open_console();
    print_banner();
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    if (!zel_korvo_knl_Task_create(ipc_init, &params, &eb)) zel_korvo_Korvo_exit__E(0);
    zel_korvo_Korvo_start__E();
}
