// The inter-core start-up tasks. The firmware runs before the host-OS core is up, so all that
// concerns that core is done late, from the monitor task, which polls its readiness every
// 10 ticks; the pool processors are served from the start.
#include "apps/app_vornet_server/IpcStartup.h"

#include "apps/app_vornet_server/AnvlAppAssert.h"
#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "apps/app_vornet_server/AnvlMain.h"
#include "apps/app_vornet_server/remote_srv/AppMaeloStats.h"
#include "apps/app_vornet_server/remote_srv/AppPerfStats.h"
#include "apps/app_vornet_server/remote_srv/AppRemoteService.h"
#include "drv/ipc/Ipc.h"
#include "drv/ipc/RPMessage.h"
#include "drv/ipc/Virtio.h"
#include "drv/ipc/soc/IpcSocMap.h"
#include "drv/ipc/src/IpcResourceTable.h"
#include "ethremotecfg/AnvlProxyServer.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Task.h"
#include "remote_device/AppRemoteDevice.h"

namespace {

constexpr uint32_t selfProcId = IPC_MCU2_0;
constexpr uint32_t gRemoteProc[] = {0, 1, 2, 4, 5, 6, 7, 8, 9};
constexpr uint32_t gNumRemoteProc = sizeof gRemoteProc / sizeof gRemoteProc[0];
constexpr uint32_t kMonitorPriority = 3, kMonitorPollTicks = 10;
constexpr const char kMonitorName[] = "rpmsg_vdevMonitorFxn";

alignas(8) uint8_t sysVqBuf[2048];
alignas(8) uint8_t gCntrlBuf[0x20100];
alignas(16) uint8_t ctrlTaskBuf[KORVO_STACK_BYTES(8192)];
alignas(16) uint8_t g_vdevMonStackBuf[KORVO_STACK_BYTES(8192)];

// One remote service's start-up step: its status, or the print of its failure.
bool serviceStarted(int32_t status, const char* what)
{
    if (status == 0) return true;
    AnvlAppUtils_print("%s failed: %d !!!\n", what, static_cast<int>(status));
    AnvlAppUtils_print("%s: Performance Remote service init failed\n", kMonitorName);
    return false;
}

}  // namespace

void ipc_init(qel_UArg, qel_UArg)
{
    (void)Ipc_mpSetConfig(selfProcId, gNumRemoteProc, gRemoteProc);
    AnvlAppUtils_print("IPC_echo_test (core : %s) .....\r\n", Ipc_mpGetSelfName());
    (void)Ipc_init(nullptr);
    (void)Ipc_loadResourceTable(reinterpret_cast<void*>(uintptr_t{IPC_RSC_TABLE_ADDR}));
    Ipc_VirtIoParams vq{sysVqBuf, gNumRemoteProc * Ipc_getVqObjMemoryRequiredPerCore(),
                        reinterpret_cast<void*>(uintptr_t{IPC_VRING_POOL_BASE}), IPC_VRING_POOL_SIZE,
                        VIRTIO_KICK_TRIES};
    (void)Ipc_initVirtIO(&vq);
    RPMessage_Params rp;
    (void)RPMessageParams_init(&rp);
    rp.buf = gCntrlBuf;
    rp.bufSize = sizeof gCntrlBuf;
    rp.stackBuffer = ctrlTaskBuf;
    rp.stackSize = sizeof ctrlTaskBuf;
    (void)RPMessage_init(&rp);

    AnvlAppUtils_assert(AnvlApp_proxyServerInit() == 0);
    AnvlAppUtils_assert(AnvlProxyServer_start() == 0);

    zel_korvo_knl_Task_Params params;
    zel_korvo_knl_Task_Params__init__S(&params);
    params.priority = kMonitorPriority;
    params.stack = g_vdevMonStackBuf;
    params.stackSize = sizeof g_vdevMonStackBuf;
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    (void)zel_korvo_knl_Task_create(rpmsg_vdevMonitorFxn, &params, &eb);
}

void rpmsg_vdevMonitorFxn(qel_UArg, qel_UArg)
{
    // The late creation reads the host's status again: one that dropped since the check
    // creates nothing, and the monitor waits for the host to be ready once more.
    do {
        while (Ipc_isRemoteReady(IPC_MPU1_0) == 0) zel_korvo_knl_Task_sleep__E(kMonitorPollTicks);
        if (Ipc_lateVirtioCreate(IPC_MPU1_0) != IPC_SOK) {
            AnvlAppUtils_print("%s: Ipc_lateVirtioCreate failed\n", kMonitorName);
            return;
        }
    } while (Ipc_isRemoteVirtioCreated(IPC_MPU1_0) == 0);
    if (RPMessage_lateInit(IPC_MPU1_0) != IPC_SOK) {
        AnvlAppUtils_print("%s: RPMessage_lateInit failed\n", kMonitorName);
        return;
    }
    if (appRemoteDeviceLateAnnounce(IPC_MPU1_0) != 0) {
        AnvlAppUtils_print("%s: RPMessage_announce() failed\n", kMonitorName);
        return;
    }
    app_remote_service_init_prms_t prm;
    appRemoteServiceInitSetDefault(&prm);
    // The first failure ends the chain: the services after it stay absent.
    (void)(serviceStarted(appRemoteServiceInit(&prm), "Remote service init") &&
           serviceStarted(appPerfStatsInit(), "Perf stats init") &&
           serviceStarted(appPerfStatsRemoteServiceInit(), "Perf stats remote service init") &&
           serviceStarted(appMaeloStatsInit(gAnvlMainAppObj.anvlType), "Maelo stats init") &&
           serviceStarted(appMaeloStatsRemoteServiceInit(), "Maelo stats remote service init"));
}
