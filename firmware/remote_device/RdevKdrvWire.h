// The remote-device protocol's records on endpoint 26: the 11-byte packet header every packet
// starts with and the init channel's messages (device 0). Packed, little-endian; shared by the
// firmware, the in-process client models and the host tools.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum rpmsg_kdrv_packet_type : uint8_t {
    RPMSG_KDRV_TP_PACKET_TYPE_REQUEST = 0,
    RPMSG_KDRV_TP_PACKET_TYPE_RESPONSE = 1,
    RPMSG_KDRV_TP_PACKET_TYPE_MESSAGE = 2,
    RPMSG_KDRV_TP_PACKET_TYPE_MAX = 3,
};

enum rpmsg_kdrv_packet_source : uint8_t {
    RPMSG_KDRV_TP_PACKET_SOURCE_SERVER = 0,
    RPMSG_KDRV_TP_PACKET_SOURCE_CLIENT = 1,
};

enum rpmsg_kdrv_init_message_type : uint8_t {
    RPMSG_KDRV_TP_INIT_DEV_INFO_REQUEST = 0,
    RPMSG_KDRV_TP_INIT_DEV_INFO_RESPONSE = 1,
    RPMSG_KDRV_TP_INIT_CONNECT_MESSAGE = 2,
    RPMSG_KDRV_TP_INIT_DISCONNECT_MESSAGE = 3,
    RPMSG_KDRV_TP_INIT_MAX = 4,
};

enum : uint32_t {
    RPMSG_KDRV_TP_MESSAGE_PACKET_ID = 16,   // packet_id of every message the firmware sends
    RPMSG_KDRV_TP_DEVICE_NAME_LEN = 32,
    RPMSG_KDRV_TP_MAX_DEVICES_INFO = 2,      // device entries a device-info response holds
};

#pragma pack(push, 1)

struct rpmsg_kdrv_device_header {
    uint8_t device_id;       // 0 init channel, 1..8 a registered device
    uint8_t packet_type;     // rpmsg_kdrv_packet_type
    uint8_t packet_source;   // rpmsg_kdrv_packet_source
    uint32_t packet_id;
    uint32_t packet_size;    // the whole packet, header included
};
static_assert(sizeof(rpmsg_kdrv_device_header) == 11);
static_assert(offsetof(rpmsg_kdrv_device_header, packet_id) == 3);
static_assert(offsetof(rpmsg_kdrv_device_header, packet_size) == 7);

struct rpmsg_kdrv_init_message_header {
    uint8_t message_type;   // rpmsg_kdrv_init_message_type
};

struct rpmsg_kdrv_init_dev_info_request {
    rpmsg_kdrv_init_message_header header;
};
static_assert(sizeof(rpmsg_kdrv_init_dev_info_request) == 1);

struct rpmsg_kdrv_init_device_info {
    uint8_t device_id;
    uint8_t device_type;
    char device_name[RPMSG_KDRV_TP_DEVICE_NAME_LEN];
    uint16_t device_data_len;
    uint16_t device_data_offset;   // from the start of device_data
};
static_assert(sizeof(rpmsg_kdrv_init_device_info) == 38);
static_assert(offsetof(rpmsg_kdrv_init_device_info, device_data_len) == 34);

struct rpmsg_kdrv_init_dev_info_response {
    rpmsg_kdrv_init_message_header header;
    uint8_t num_devices;
    rpmsg_kdrv_init_device_info devices[RPMSG_KDRV_TP_MAX_DEVICES_INFO];
    uint8_t device_data[];
};
static_assert(sizeof(rpmsg_kdrv_init_dev_info_response) == 78);
static_assert(offsetof(rpmsg_kdrv_init_dev_info_response, devices) == 2);

struct rpmsg_kdrv_init_connect_message {
    rpmsg_kdrv_init_message_header header;
    uint8_t device_id;
};
static_assert(sizeof(rpmsg_kdrv_init_connect_message) == 2);

struct rpmsg_kdrv_init_disconnect_message {
    rpmsg_kdrv_init_message_header header;
    uint8_t device_id;
};
static_assert(sizeof(rpmsg_kdrv_init_disconnect_message) == 2);

#pragma pack(pop)

// A device-info response without device data: header and the two entries.
inline constexpr uint32_t RPMSG_KDRV_TP_DEV_INFO_RESPONSE_BYTES =
    sizeof(rpmsg_kdrv_device_header) + sizeof(rpmsg_kdrv_init_dev_info_response);
static_assert(RPMSG_KDRV_TP_DEV_INFO_RESPONSE_BYTES == 89);
