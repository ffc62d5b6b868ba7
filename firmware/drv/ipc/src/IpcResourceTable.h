// The resource table the host-OS core reads from this firmware's image: a header, an offset
// array, the message-device entry with its two rings, and the trace-buffer entry. 140 bytes,
// little-endian. The host writes its device status into the loaded copy.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct Ipc_Hdr {
    uint32_t ver;
    uint32_t num;
    uint32_t reserved[2];
};

struct Ipc_VDevVRing {
    uint32_t da;
    uint32_t align;
    uint32_t num;
    uint32_t notifyid;
    uint32_t reserved;
};

struct Ipc_VDev {
    uint32_t type;
    uint32_t id;
    uint32_t notifyid;
    uint32_t dfeatures;
    uint32_t gfeatures;
    uint32_t config_len;
    uint8_t status;
    uint8_t num_of_vrings;
    uint8_t reserved[2];
};

struct Ipc_Trace {
    uint32_t type;
    uint32_t da;
    uint32_t len;
    uint32_t reserved;
    char name[32];
};

struct Ipc_ResourceTable {
    Ipc_Hdr base;
    uint32_t offset[2];
    Ipc_VDev rpmsg_vdev;
    Ipc_VDevVRing rpmsg_vring0;
    Ipc_VDevVRing rpmsg_vring1;
    Ipc_Trace trace;
};
static_assert(sizeof(Ipc_ResourceTable) == 140);
static_assert(offsetof(Ipc_ResourceTable, offset) == 16);
static_assert(offsetof(Ipc_ResourceTable, rpmsg_vdev) == 24);
static_assert(offsetof(Ipc_ResourceTable, rpmsg_vdev.status) == 48);
static_assert(offsetof(Ipc_ResourceTable, rpmsg_vdev.num_of_vrings) == 49);
static_assert(offsetof(Ipc_ResourceTable, rpmsg_vring0) == 52);
static_assert(offsetof(Ipc_ResourceTable, rpmsg_vring1) == 72);
static_assert(offsetof(Ipc_ResourceTable, trace) == 92);
static_assert(offsetof(Ipc_ResourceTable, trace.name) == 108);

enum : uint32_t {
    IPC_RSC_TYPE_TRACE = 2,
    IPC_RSC_TYPE_VDEV = 3,
    IPC_VIRTIO_ID_RPMSG = 7,
    IPC_VDEV_FEATURE_NS = 1,
    // Device status the host writes once its side of the rings is ready.
    IPC_VDEV_STATUS_READY = 7,
};

// The table as linked into the image (section "ipc_resource_table", 4 KB aligned); the SoC's
// loader puts a copy at IPC_RSC_TABLE_ADDR, which is the one both sides use.
extern "C" const Ipc_ResourceTable zel_ipc_remoteproc_ResourceTable;
