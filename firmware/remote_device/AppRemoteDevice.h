// The remote-device framework: endpoint "rpmsg-kdrv" through which other cores (clients) use
// devices this firmware implements. Every packet starts with the 11-byte header of
// RdevKdrvWire.h; device 0 is the init channel (device-info request, connect, disconnect),
// devices 1..8 are the registered devices, whose packets pass the framework's checks (device
// exists, sender allowed and connected, sender is the connected endpoint) and go to the
// device's callbacks. Devices answer through appRemoteDeviceSendMessage, which queues the
// packet for the transmit task.
//
// Every packet is bounded by the length actually received: one shorter than its header, or
// whose header claims more than arrived, is dropped and counted; devices get only the bytes
// that arrived. Failures of the receive and transmit tasks are logged and the tasks go on.
//
// Lock order: the framework lock, then a device's lock (inside fill_priv_data only). The lock
// is released before the connect, disconnect, request and message callbacks.
#pragma once

#include <stdint.h>

#include "osal/SemaphoreP.h"
#include "osal/TaskP.h"
#include "remote_device/AppQueue.h"
#include "remote_device/RdevKdrvWire.h"

enum : uint32_t {
    APP_REMOTE_DEVICE_MAX_DEVICES = 8,
    APP_REMOTE_DEVICE_MAX_CHANNELS = 8,
    APP_REMOTE_DEVICE_MAX_CONTAINERS = 32,
    APP_REMOTE_DEVICE_MAX_MESSAGES = 32,
    APP_REMOTE_DEVICE_MAX_BUF_SIZE = 512,
    APP_REMOTE_DEVICE_NAME_LEN = 128,
    APP_REMOTE_DEVICE_MAX_HOSTS = 4,
    APP_REMOTE_DEVICE_TASK_STACK = 8192,
    APP_REMOTE_DEVICE_INIT_TASK_PRI = 3,
    APP_REMOTE_DEVICE_RXTX_TASK_PRI = 10,
    APP_REMOTE_DEVICE_ENDPT_BUF_BYTES = 16640,
    APP_REMOTE_DEVICE_RX_BUF_BYTES = 512,
};

typedef struct app_remote_device_init_prm_t {
    uint32_t remote_device_endpt;
    uint32_t rpmsg_buf_size;   // at most APP_REMOTE_DEVICE_MAX_BUF_SIZE
    SemaphoreP_Handle wait_sem;
} app_remote_device_init_prm_t;

typedef struct app_remote_device_channel_t {
    uint32_t endpoint;
    uint32_t procid;
} app_remote_device_channel_t;

typedef struct app_remote_device_cb_t {
    uint32_t (*fill_priv_data)(uint32_t device_id, void* dst, uint32_t space_left);
    int32_t (*connect)(uint32_t device_id, app_remote_device_channel_t* channel);
    int32_t (*disconnect)(uint32_t device_id);
    int32_t (*request)(uint32_t device_id, app_remote_device_channel_t* channel, uint32_t request_id,
                       const void* payload, uint32_t len);
    int32_t (*message)(uint32_t device_id, app_remote_device_channel_t* channel, const void* payload, uint32_t len);
} app_remote_device_cb_t;

typedef struct app_remote_device_register_prm_t {
    uint32_t device_type;   // 1, 2 or 3 are reported in device-info
    uint32_t host_ids[APP_REMOTE_DEVICE_MAX_HOSTS];
    uint32_t num_host_ids;
    char name[APP_REMOTE_DEVICE_NAME_LEN];
    app_remote_device_cb_t cb;   // all five set
} app_remote_device_register_prm_t;

typedef struct app_remote_device_device_data_t {
    uint32_t tp_id;    // slot + 1
    uint32_t serial;   // slot
    app_remote_device_register_prm_t prm;
    uint32_t connected;
    app_remote_device_channel_t* channel;
} app_remote_device_device_data_t;

typedef int32_t (*app_remote_device_msg_done_cb_t)(void* meta, void* data, uint32_t len);

typedef struct app_remote_device_msg_container_t {
    uint32_t remote_endpt;
    uint32_t remote_proc;
    void* data;
    void* meta;
    uint32_t len;
    uint32_t tx_len;
    app_remote_device_msg_done_cb_t msg_done_cb;
} app_remote_device_msg_container_t;
static_assert(sizeof(app_remote_device_msg_container_t) == 28);

// Packets the receive task dropped before any device saw them, and the tasks' failures.
struct app_remote_device_stats_t {
    uint32_t shortPacket;     // fewer bytes than the header, or a packet_size below it
    uint32_t sizeMismatch;    // a packet_size past the bytes received
    uint32_t shortPayload;    // an init-channel payload shorter than its record
    uint32_t refused;         // refused by a check or by the device (no reply)
    uint32_t recvErrors;      // failed receives, logged and gone on from
    uint32_t sendErrors;      // failed sends, logged and gone on from
};
extern app_remote_device_stats_t gAppRemoteDeviceStats;

typedef struct app_remote_device_data_t {
    app_remote_device_init_prm_t prm;
    app_remote_device_device_data_t dev_data[APP_REMOTE_DEVICE_MAX_DEVICES];
    uint32_t dev_count;
    app_queue_t msg_container_pool;
    app_queue_t channel_pool;
    app_queue_t message_pool;
    app_queue_t send_queue;
    SemaphoreP_Handle send_sem;
    SemaphoreP_Handle lock_sem;
    TaskP_Handle rx_task;
    TaskP_Handle tx_task;
    void* rpmsg_handle;
    uint32_t remote_device_endpt;
} app_remote_device_data_t;

extern app_remote_device_data_t g_rdev_data;

void appRemoteDeviceInitParamsInit(app_remote_device_init_prm_t* prm);
// Once, in task context. 0, -1, or a pool's status.
int32_t appRemoteDeviceInit(const app_remote_device_init_prm_t* prm);
// 0 and the new id (1..8), or -1 when all slots are taken. Task context.
int32_t appRemoteDeviceRegisterDevice(const app_remote_device_register_prm_t* prm, uint32_t* device_id);
// Queues `len` payload bytes that follow the 11 header bytes of `data`; the framework owns the
// buffer until msg_done_cb runs in the transmit task. 0 when queued. Any task; never blocks.
int32_t appRemoteDeviceSendMessage(const app_remote_device_channel_t* channel, void* data, uint32_t len,
                                   uint32_t is_response, uint32_t request_id, uint32_t device_id,
                                   app_remote_device_msg_done_cb_t msg_done_cb, void* meta_data);
// Announces "rpmsg-kdrv" to one processor. 0 or -1.
int32_t appRemoteDeviceLateAnnounce(uint32_t proc_id);
