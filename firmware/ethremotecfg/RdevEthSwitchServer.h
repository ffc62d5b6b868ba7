// The Ethernet-switch remote device (type 3): one instance per client core, registered with
// the remote-device framework with that core as its only host. A connected client's request is
// looked up by message type in the request-handler table, which checks the request's size,
// calls the callback of the table handed over at init and queues the response record for the
// sender task; every tenth client notification of an instance makes its monitor task send a
// server-to-client notification.
//
// A type whose callback the table leaves empty is not served (refused like an unknown type).
// A request shorter than its record is refused (no response, counted); the notification's
// length is clamped to its field. A response queued for a client that disconnected (or whose
// channel was since given to a new connection) is dropped by the sender, not sent to whoever
// holds the channel now. A failed send or queueing is logged and the task goes on.
//
// Lock order: the framework's lock, then the device lock (device-data fill); the device lock
// is held while a callback runs, never while the sender or monitors wait.
#pragma once

#include <stdint.h>

#include "ethremotecfg/RdevEthSwitchWire.h"
#include "osal/SemaphoreP.h"
#include "osal/TaskP.h"
#include "remote_device/AppRemoteDevice.h"

enum : uint32_t {
    RDEV_ETHSWITCH_SERVER_MAX_INSTANCES = 4,
    RDEV_ETHSWITCH_SERVER_MAX_MESSAGES = 32,
    RDEV_ETHSWITCH_SERVER_MAX_BUF_SIZE = 512,
    RDEV_ETHSWITCH_SERVER_TASK_STACK = 8192,
    RDEV_ETHSWITCH_SERVER_TASK_PRI = 3,
    RDEV_ETHSWITCH_SERVER_S2C_EVERY = 10,
    RDEV_ETHSWITCH_DEVICE_TYPE = 3,
};

// The callbacks that do the switch work; the host id (the client's processor) comes first.
typedef struct rdevEthSwitchServerCbFxn_t {
    int32_t (*attach_handler)(uint32_t host_id, uint8_t anvl_type, uint64_t* id, uint32_t* core_key, uint32_t* rx_mtu,
                              uint32_t* tx_mtu, uint32_t tx_mtu_size, uint32_t* features);
    int32_t (*attach_ext_handler)(uint32_t host_id, uint8_t anvl_type, uint64_t* id, uint32_t* core_key,
                                  uint32_t* rx_mtu, uint32_t* tx_mtu, uint32_t tx_mtu_size, uint32_t* features,
                                  uint32_t* flow_idx, uint32_t* tx_peer_id, uint8_t* mac);
    int32_t (*alloc_tx_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, uint32_t* tx_peer_id);
    int32_t (*alloc_rx_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, uint32_t* flow_idx);
    int32_t (*alloc_mac_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, uint8_t* mac);
    int32_t (*register_mac_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, const uint8_t* mac,
                                    uint32_t flow_idx);
    int32_t (*unregister_mac_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, const uint8_t* mac,
                                      uint32_t flow_idx);
    int32_t (*register_rx_default_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, uint32_t flow_idx);
    int32_t (*unregister_rx_default_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, uint32_t flow_idx);
    int32_t (*free_tx_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, uint32_t tx_peer_id);
    int32_t (*free_rx_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, uint32_t flow_idx);
    int32_t (*free_mac_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, const uint8_t* mac);
    int32_t (*detach_handler)(uint32_t host_id, uint64_t id, uint32_t core_key);
    int32_t (*ioctl_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, uint32_t cmd, const void* inargs,
                             uint32_t inargs_len, void* outargs, uint32_t outargs_len);
    int32_t (*regwr_handler)(uint32_t host_id, uint32_t regaddr, uint32_t regval, uint32_t* readback);
    int32_t (*regrd_handler)(uint32_t host_id, uint32_t regaddr, uint32_t* regval);
    int32_t (*ipv4_register_mac_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, const uint8_t* mac,
                                         const uint8_t* ipv4);
    int32_t (*ipv6_register_mac_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, const uint8_t* mac,
                                         const uint8_t* ipv6);
    int32_t (*ipv4_unregister_mac_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, const uint8_t* ipv4);
    int32_t (*ipv6_unregister_mac_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, const uint8_t* ipv6);
    void (*client_notify_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, uint8_t notify_id,
                                  const void* info, uint32_t info_len);
    void (*init_device_data_handler)(uint32_t host_id, rpmsg_kdrv_ethswitch_device_data* data);
    int32_t (*register_ethertype_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, uint16_t ether_type,
                                          uint32_t flow_idx);
    int32_t (*unregister_ethertype_handler)(uint32_t host_id, uint64_t id, uint32_t core_key, uint16_t ether_type,
                                            uint32_t flow_idx);
} rdevEthSwitchServerCbFxn_t;

typedef struct rdevEthSwitchServerInstPrm_t {
    uint32_t host_id;
    char name[APP_REMOTE_DEVICE_NAME_LEN];
} rdevEthSwitchServerInstPrm_t;

typedef struct rdevEthSwitchServerInitPrm_t {
    uint32_t num_instances;   // at most RDEV_ETHSWITCH_SERVER_MAX_INSTANCES
    rdevEthSwitchServerInstPrm_t inst_prm[RDEV_ETHSWITCH_SERVER_MAX_INSTANCES];
    uint32_t rpmsg_buf_size;   // at most RDEV_ETHSWITCH_SERVER_MAX_BUF_SIZE
    rdevEthSwitchServerCbFxn_t cb;
} rdevEthSwitchServerInitPrm_t;

typedef struct rdevEthSwitchServerInstanceState_t {
    rdevEthSwitchServerInstPrm_t inst_prm;
    uint32_t device_id;
    uint32_t serial;
    app_remote_device_channel_t* channel;
    uint32_t connection;   // counts connects: tells a response for an earlier connection apart
    uint32_t num_incoming_message;
    SemaphoreP_Handle message_sem;
    TaskP_Handle message_mon_task;
} rdevEthSwitchServerInstanceState_t;

// A queued response or notification: the record's fields, then the packet (11 header bytes
// for the framework, then the payload record).
typedef struct rdevEthSwitchServerMessage_t {
    uint32_t request_id;
    uint32_t message_size;
    uint32_t device_id;
    uint32_t is_response;
    app_remote_device_channel_t* channel;
    uint32_t connection;
    uint8_t data[];
} rdevEthSwitchServerMessage_t;
static_assert(sizeof(rdevEthSwitchServerMessage_t) == 24);

// Requests and notifications the device refused or dropped, by cause.
struct rdevEthSwitchServerStats_t {
    uint32_t shortRequest;     // shorter than its message type's record (or than a type byte)
    uint32_t unknownType;      // no handler for the type (19, 21, 22 as a request, 25 and above)
    uint32_t noInstance;       // no instance or a channel other than the connected one
    uint32_t staleResponse;    // queued for a connection that has ended: dropped
    uint32_t sendErrors;       // the framework refused a packet; logged and gone on
    uint32_t noMessage;        // the record pool was empty
};
extern rdevEthSwitchServerStats_t gRdevEthSwitchServerStats;

typedef struct rdevEthSwitchServerState_t {
    rdevEthSwitchServerInitPrm_t prm;
    uint32_t inst_count;
    rdevEthSwitchServerInstanceState_t inst[RDEV_ETHSWITCH_SERVER_MAX_INSTANCES];
    app_queue_t send_queue;
    app_queue_t message_pool;
    SemaphoreP_Handle send_sem;
    SemaphoreP_Handle lock_sem;
    TaskP_Handle sender_task;
} rdevEthSwitchServerState_t;
extern rdevEthSwitchServerState_t gRdevEthSwitchServerState;

void rdevEthSwitchServerInitPrmSetDefault(rdevEthSwitchServerInitPrm_t* prm);
// Once, after appRemoteDeviceInit, in task context. 0 or a negative status.
int32_t rdevEthSwitchServerInit(const rdevEthSwitchServerInitPrm_t* prm);
