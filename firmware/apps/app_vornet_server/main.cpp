// The firmware's main: creates the first task and starts the kernel, which never returns.
#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Task.h"
#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "board/src/BoardInit.h"
#include "oku/src/OkuSocMap.h"

namespace {

// Inter-processor messaging set-up runs here once it exists.
void ipc_init(qel_UArg, qel_UArg) {}

// The board for the 9-port switch's port modes and the console (the main domain's UART 2,
// polled). A board that does not come up leaves the prints in the trace ring.
void board_init(void)
{
    Board_initParams_t params;
    (void)Board_getInitParams(&params);
    params.uartInst = OKU_SOC_UART_CONSOLE_INSTANCE;
    params.uartSocDomain = BOARD_SOC_DOMAIN_MAIN;
    (void)Board_setInitParams(&params);
    (void)Board_init(BOARD_CFG_PORTMODE_ANVL9G | BOARD_CFG_CONSOLE_UART);
}

void print_banner(void)
{
    static const char kRule[] = "=======================================================\n";
    AnvlAppUtils_print("%s", kRule);
    AnvlAppUtils_print("           ANVL Ethernet Firmware Demo             \n");
    AnvlAppUtils_print("%s", kRule);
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
    board_init();
    print_banner();
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    if (!zel_korvo_knl_Task_create(ipc_init, &params, &eb)) zel_korvo_Korvo_exit__E(0);
    zel_korvo_Korvo_start__E();
}
