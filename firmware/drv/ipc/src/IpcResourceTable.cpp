// The resource table as linked into the image. The host-OS core reads it from the image's
// section and writes its device status into the loaded copy; the trace entry names the
// runtime's trace ring by size (the ring's address is not a link-time constant in this
// build, so `da` stays 0 and a reader finds the ring through the host channel instead).
#include "drv/ipc/soc/IpcSocMap.h"
#include "drv/ipc/src/IpcResourceTable.h"
#include "qel/runtime/SysMin.h"

extern "C" __attribute__((section("ipc_resource_table"), aligned(4096), used))
const Ipc_ResourceTable zel_ipc_remoteproc_ResourceTable = {
    .base = {.ver = 1, .num = 2, .reserved = {0, 0}},
    .offset = {24, 92},
    .rpmsg_vdev = {.type = IPC_RSC_TYPE_VDEV, .id = IPC_VIRTIO_ID_RPMSG, .notifyid = 0,
                   .dfeatures = IPC_VDEV_FEATURE_NS, .gfeatures = 0, .config_len = 0, .status = 0,
                   .num_of_vrings = 2, .reserved = {0, 0}},
    .rpmsg_vring0 = {.da = IPC_HOSTOS_AREA_BASE, .align = 4096, .num = 256, .notifyid = 1, .reserved = 0},
    .rpmsg_vring1 = {.da = IPC_HOSTOS_AREA_BASE + 0x10000, .align = 4096, .num = 256, .notifyid = 2, .reserved = 0},
    .trace = {.type = IPC_RSC_TYPE_TRACE, .da = 0, .len = qel_runtime_SysMin_bufSize__C, .reserved = 0,
              .name = "trace:r5f0"},
};
