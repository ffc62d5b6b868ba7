// The firmware's device-data record, as the switch proxy server hands it to client cores: a
// packed little-endian wire record of 41 bytes, the firmware version first. Also its fill and
// its console print-out.
#pragma once

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)
typedef struct rpmsg_kdrv_ethswitch_firmware_version_info {
    uint32_t major;
    uint32_t minor;
    uint32_t rev;
    char year[4];          // characters, not terminated
    char month[3];
    char date[2];
    char commit_hash[8];   // zero filled after the build's identifier
} rpmsg_kdrv_ethswitch_firmware_version_info;

typedef struct rpmsg_kdrv_ethswitch_device_data {
    rpmsg_kdrv_ethswitch_firmware_version_info fw_ver;
    uint32_t permission_flags;
    uint32_t uart_connected;
    uint32_t uart_id;
} rpmsg_kdrv_ethswitch_device_data;
#pragma pack(pop)

static_assert(sizeof(rpmsg_kdrv_ethswitch_firmware_version_info) == 29);
static_assert(offsetof(rpmsg_kdrv_ethswitch_firmware_version_info, year) == 12);
static_assert(offsetof(rpmsg_kdrv_ethswitch_firmware_version_info, month) == 16);
static_assert(offsetof(rpmsg_kdrv_ethswitch_firmware_version_info, date) == 19);
static_assert(offsetof(rpmsg_kdrv_ethswitch_firmware_version_info, commit_hash) == 21);
static_assert(sizeof(rpmsg_kdrv_ethswitch_device_data) == 41);
static_assert(offsetof(rpmsg_kdrv_ethswitch_device_data, permission_flags) == 29);
static_assert(offsetof(rpmsg_kdrv_ethswitch_device_data, uart_connected) == 33);
static_assert(offsetof(rpmsg_kdrv_ethswitch_device_data, uart_id) == 37);

extern "C" {
// The build's date as the compiler gives it ("Apr 30 2020", a space before a one-digit day)
// and its commit identifier (at most 8 characters; empty in this build).
extern const char gAnvlAppBuildDate[12];
extern const char gAnvlAppCommitId[];

// Fills the whole record; the asking core does not change its content. Any context.
void AnvlApp_getMaeloDeviceData(uint32_t host_id, rpmsg_kdrv_ethswitch_device_data* eth_dev_data);
// Fills a record and prints it on the console in four lines (the last without a line end).
void app_ethrdev_srv_print_maelo_device_data(uint32_t host_id);
}
