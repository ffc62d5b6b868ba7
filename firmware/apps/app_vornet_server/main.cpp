// The firmware's entry: the board and the switch's clocks brought up, the start banner and the
// device data on the console, the inter-core start-up task created, and the kernel started; it
// never returns. It runs in the kernel's main thread, before any task.
#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Task.h"
#include "apps/app_vornet_server/AnvlAppDeviceData.h"
#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "apps/app_vornet_server/AnvlMain.h"
#include "apps/app_vornet_server/IpcStartup.h"
#include "apps/app_vornet_server/StackConfig.h"
#include "apps/app_vornet_server/StackDrops.h"
#include "drv/anvl/drebanvl/ossa2anvl.h"
#include "drv/anvl/src/AnvlDma.h"
#include "qel/runtime/System.h"
#include "utils/board/AnvlAppBoardUtils.h"
#include "utils/board/AnvlAppSoc.h"

namespace {

enum : uint32_t { kIpcInitPriority = 2, kIpcStackBytes = KORVO_STACK_BYTES(8192) };
// The inter-core start-up task's stack.
alignas(16) uint8_t g_ipcStackBuf[kIpcStackBytes];

void print_banner(void)
{
    static const char kRule[] = "=======================================================\n";
    AnvlAppUtils_print(kRule);
    AnvlAppUtils_print("           ANVL Ethernet Firmware Demo             \n");
    AnvlAppUtils_print(kRule);
}

// The stack's drops with eth0's and its DMA layer's, at exit.
void print_stack_drops(qel_Int)
{
    static const StackDropCounter kEth0Drops[] = {
        {"eth0.rxChkSumErr", &gOssa2AnvlStats.rxChkSumErr},
        {"eth0.txDroppedPktCnt", &gOssa2AnvlStats.txDroppedPktCnt},
        {"eth0.txBusyDroppedPktCnt", &gOssa2AnvlStats.txBusyDroppedPktCnt},
        {"eth0.rxOverlongDrops", &gAnvlDmaStats.rxOverlongDrops},
        {"eth0.isrDrainErrors", &gAnvlDmaStats.isrDrainErrors},
    };
    StackDrops_print(kEth0Drops, sizeof kEth0Drops / sizeof kEth0Drops[0]);
}
}  // namespace

int main(void)
{
    zel_ossa_config_Global_installTaskHooks();
    AnvlAppBoardUtils_initMaelo();
    AnvlAppUtils_enableClocks(gAnvlMainAppObj.anvlType);
    print_banner();
    app_ethrdev_srv_print_maelo_device_data(0);

    zel_korvo_knl_Task_Params params;
    zel_korvo_knl_Task_Params__init__S(&params);
    params.priority = kIpcInitPriority;
    params.stack = g_ipcStackBuf;
    params.stackSize = sizeof g_ipcStackBuf;
    // With an error block a failed creation returns to the caller (without one the runtime
    // would abort with a message), so the firmware ends quietly with status 0.
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    if (zel_korvo_knl_Task_create(ipc_init, &params, &eb) == nullptr)
        zel_korvo_Korvo_exit__E(0);
    if (!qel_runtime_System_atexit__E(print_stack_drops))
        qel_runtime_System_printf__E("stack drops: no exit handler free, not printed at exit\n");
    zel_korvo_Korvo_start__E();
}
