// A firmware image for black-box tests of endpoint 26: the board and the switch's clocks
// brought up as main does, the transport started as the start-up tasks will start it, the
// proxy server initialised and started, and the host-OS core served (its pair created and the
// endpoint announced to it) once it reports ready.
#include "drv/ipc/Ipc.h"
#include "drv/ipc/RPMessage.h"
#include "drv/ipc/Virtio.h"
#include "drv/ipc/test/StartTransport.h"
#include "drv/pavclient/src/Pavclient.h"
#include "ethremotecfg/AnvlProxyServer.h"
#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Task.h"
#include "ossa/stack/dreb/netif.h"
#include "remote_device/AppRemoteDevice.h"
#include "utils/board/AnvlAppBoardUtils.h"
#include "utils/board/AnvlAppSoc.h"

namespace {

void hostOsMonitor(qel_UArg, qel_UArg)
{
    while (!Ipc_isRemoteReady(IPC_MPU1_0)) zel_korvo_knl_Task_sleep__E(10);
    if (Ipc_lateVirtioCreate(IPC_MPU1_0) != IPC_SOK || RPMessage_lateInit(IPC_MPU1_0) != IPC_SOK) return;
    (void)appRemoteDeviceLateAnnounce(IPC_MPU1_0);
}

void ipcStart(qel_UArg, qel_UArg)
{
    ipc_testing::TransportStatus started = ipc_testing::startTransport();
    if (started.virtio != IPC_SOK || started.messaging != IPC_SOK) zel_korvo_Korvo_exit__E(2);
    (void)AnvlApp_proxyServerInit();
    (void)AnvlProxyServer_start();
    ipc_testing::startTask(hostOsMonitor, 3);
}

}  // namespace

// No stack runs here and it has no devices: address registrations find no route and are refused.
void zel_ossa_config_Global_stackThread(qel_UArg, qel_UArg) {}
DREB_DEVICE_TABLE_ENTRY DREBDeviceTable[2] = {{nullptr}, {nullptr}};

int main(void)
{
    if (Pavclient_init(nullptr) != 0) return 2;
    AnvlAppBoardUtils_initMaelo();
    AnvlAppUtils_enableClocks(ANVL_9G);
    ipc_testing::startTask(ipcStart, 2);
    zel_korvo_Korvo_start__E();
}
