#include "drv/ipc/test/StartTransport.h"

#include "drv/ipc/Ipc.h"
#include "drv/ipc/RPMessage.h"
#include "drv/ipc/Virtio.h"
#include "drv/ipc/soc/IpcSocMap.h"
#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Task.h"

namespace ipc_testing {
namespace {
constexpr uint32_t kRemotes[] = {0, 1, 2, 4, 5, 6, 7, 8, 9};
alignas(8) uint8_t gVqObjects[2048];
alignas(8) uint8_t gCtrlBuf[0x20100];
alignas(16) uint8_t gCtrlStack[KORVO_STACK_BYTES(8192)];
}  // namespace

TransportStatus startTransport()
{
    TransportStatus s{IPC_EFAIL, IPC_EFAIL};
    if (Ipc_mpSetConfig(IPC_MCU2_0, 9, kRemotes) != IPC_SOK || Ipc_init(nullptr) != IPC_SOK) return s;
    Ipc_loadResourceTable(reinterpret_cast<void*>(uintptr_t{IPC_RSC_TABLE_ADDR}));
    Ipc_VirtIoParams vp{gVqObjects, 9 * Ipc_getVqObjMemoryRequiredPerCore(),
                        reinterpret_cast<void*>(uintptr_t{IPC_VRING_POOL_BASE}), IPC_VRING_POOL_SIZE, VIRTIO_KICK_TRIES};
    s.virtio = Ipc_initVirtIO(&vp);
    RPMessage_Params rp;
    RPMessageParams_init(&rp);
    rp.buf = gCtrlBuf;
    rp.bufSize = sizeof gCtrlBuf;
    rp.stackBuffer = gCtrlStack;
    rp.stackSize = sizeof gCtrlStack;
    s.messaging = RPMessage_init(&rp);
    return s;
}

void startTask(void (*fxn)(qel_UArg, qel_UArg), int priority)
{
    zel_korvo_knl_Task_Params p;
    zel_korvo_knl_Task_Params__init__S(&p);
    p.priority = priority;
    p.stackSize = KORVO_STACK_BYTES(8192);
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    if (!zel_korvo_knl_Task_create(fxn, &p, &eb)) zel_korvo_Korvo_exit__E(2);
}

}  // namespace ipc_testing
