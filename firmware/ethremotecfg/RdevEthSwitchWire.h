// The Ethernet-switch remote device's records: the payloads of endpoint-26 packets for a
// switch device (after the framework's 11-byte header). Requests and notifications start with
// the message type; responses start with the status (the ping response with its data).
// Packed, little-endian; shared by the firmware, the client models and the host tools.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "apps/app_vornet_server/AnvlAppDeviceData.h"   // the 41-byte device data

// The values go over the wire as the first payload byte and select the server's request handler,
// so a value in use can't be renumbered without changing client and server together.
enum rpmsg_kdrv_ethswitch_message_type : uint8_t {
    RPMSG_KDRV_TP_ETHSWITCH_ATTACH = 0,
    RPMSG_KDRV_TP_ETHSWITCH_ATTACH_EXT = 1,
    RPMSG_KDRV_TP_ETHSWITCH_ALLOC_TX = 2,
    RPMSG_KDRV_TP_ETHSWITCH_ALLOC_RX = 3,
    RPMSG_KDRV_TP_ETHSWITCH_REGISTER_DEFAULTFLOW = 4,
    RPMSG_KDRV_TP_ETHSWITCH_ALLOC_MAC = 5,
    RPMSG_KDRV_TP_ETHSWITCH_REGISTER_MAC = 6,
    RPMSG_KDRV_TP_ETHSWITCH_UNREGISTER_MAC = 7,
    RPMSG_KDRV_TP_ETHSWITCH_UNREGISTER_DEFAULTFLOW = 8,
    RPMSG_KDRV_TP_ETHSWITCH_FREE_MAC = 9,
    RPMSG_KDRV_TP_ETHSWITCH_FREE_TX = 10,
    RPMSG_KDRV_TP_ETHSWITCH_FREE_RX = 11,
    RPMSG_KDRV_TP_ETHSWITCH_DETACH = 12,
    RPMSG_KDRV_TP_ETHSWITCH_IOCTL = 13,
    RPMSG_KDRV_TP_ETHSWITCH_REGWR = 14,
    RPMSG_KDRV_TP_ETHSWITCH_REGRD = 15,
    RPMSG_KDRV_TP_ETHSWITCH_IPV4_MAC_REGISTER = 16,
    RPMSG_KDRV_TP_ETHSWITCH_IPV6_MAC_REGISTER = 17,
    RPMSG_KDRV_TP_ETHSWITCH_IPV4_MAC_UNREGISTER = 18,
    RPMSG_KDRV_TP_ETHSWITCH_IPV6_MAC_UNREGISTER = 19,
    RPMSG_KDRV_TP_ETHSWITCH_PING_REQUEST = 20,
    // This type and the next travel as notifications, not requests: 21 goes from server to client,
    // 22 from client to server. A request that carries either is counted as an unknown type.
    RPMSG_KDRV_TP_ETHSWITCH_S2C_NOTIFY = 21,
    RPMSG_KDRV_TP_ETHSWITCH_C2S_NOTIFY = 22,
    RPMSG_KDRV_TP_ETHSWITCH_REGISTER_ETHTYPE = 23,
    RPMSG_KDRV_TP_ETHSWITCH_UNREGISTER_ETHTYPE = 24,
    // One past the last type, so a valid type is below 25. A new type takes this value and moves
    // the bound up.
    RPMSG_KDRV_TP_ETHSWITCH_MAX = 25,
};

// Carried in the attach requests as a plain uint8_t, so a received byte can hold values outside
// this list; the compiler doesn't check it.
enum rpmsg_kdrv_ethswitch_anvl_type : uint8_t {
    RPMSG_KDRV_TP_ETHSWITCH_ANVLTYPE_2G = 0,
    RPMSG_KDRV_TP_ETHSWITCH_ANVLTYPE_9G = 1,
    RPMSG_KDRV_TP_ETHSWITCH_ANVLTYPE_MAX = 2,
};

enum rpmsg_kdrv_ethswitch_client_notify_type : uint8_t {
    RPMSG_KDRV_TP_ETHSWITCH_CLIENTNOTIFY_DUMPSTATS = 0,
    RPMSG_KDRV_TP_ETHSWITCH_CLIENTNOTIFY_CUSTOM = 1,
    RPMSG_KDRV_TP_ETHSWITCH_CLIENTNOTIFY_MAX = 2,
};

// These lengths size the arrays inside the records, so changing one shifts the fields after it and
// alters the wire format. The size and offset checks below then stop the build.
enum : uint32_t {
    RPMSG_KDRV_TP_ETHSWITCH_MAC_LEN = 6,
    RPMSG_KDRV_TP_ETHSWITCH_PRIORITY_NUM = 8,
    RPMSG_KDRV_TP_ETHSWITCH_IOCTL_INARGS_LEN = 128,
    RPMSG_KDRV_TP_ETHSWITCH_IOCTL_OUTARGS_LEN = 128,
    RPMSG_KDRV_TP_ETHSWITCH_MESSAGE_DATA_LEN = 128,
};

#pragma pack(push, 1)

// This single byte puts the fields behind it on odd offsets: a following id starts at 1. Access
// them through the packed record or copy them out; a plain uint64_t or uint32_t pointer to them
// would be misaligned.
struct rpmsg_kdrv_ethswitch_message_header {
    uint8_t message_type;
};

// The attach responses hand out an id and core_key of the same widths; later requests carry the
// pair back in this block.
struct rpmsg_kdrv_ethswitch_common_request_info {
    uint64_t id;
    uint32_t core_key;
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_common_request_info) == 12);

// Signed, like the int32_t that the server's callbacks return.
struct rpmsg_kdrv_ethswitch_common_response_info {
    int32_t status;
};

// Requests, notifications.
struct rpmsg_kdrv_ethswitch_attach_request {
    // No id and core_key block follows, because the client learns that pair only from the
    // response.
    rpmsg_kdrv_ethswitch_message_header header;
    uint8_t anvl_type;
};
// Both attach forms share this layout, so only the type byte (0 or 1) tells whether the 56-byte or
// the 70-byte response belongs to it.
typedef rpmsg_kdrv_ethswitch_attach_request rpmsg_kdrv_ethswitch_attach_extended_request;
static_assert(sizeof(rpmsg_kdrv_ethswitch_attach_request) == 2);

// The id and core_key pair is all the input that the tx, rx and MAC allocation callbacks and the
// detach callback take from the client, so one 13-byte layout (1 + 12) serves them and the type
// byte alone tells them apart.
struct rpmsg_kdrv_ethswitch_alloc_request {
    rpmsg_kdrv_ethswitch_message_header header;
    rpmsg_kdrv_ethswitch_common_request_info info;
};
typedef rpmsg_kdrv_ethswitch_alloc_request rpmsg_kdrv_ethswitch_detach_request;
static_assert(sizeof(rpmsg_kdrv_ethswitch_alloc_request) == 13);

struct rpmsg_kdrv_ethswitch_register_rx_default_request {
    rpmsg_kdrv_ethswitch_message_header header;
    rpmsg_kdrv_ethswitch_common_request_info info;
    uint32_t default_flow_idx;
};
typedef rpmsg_kdrv_ethswitch_register_rx_default_request rpmsg_kdrv_ethswitch_unregister_rx_default_request;
static_assert(sizeof(rpmsg_kdrv_ethswitch_register_rx_default_request) == 17);

struct rpmsg_kdrv_ethswitch_register_mac_request {
    rpmsg_kdrv_ethswitch_message_header header;
    rpmsg_kdrv_ethswitch_common_request_info info;
    uint8_t mac_address[RPMSG_KDRV_TP_ETHSWITCH_MAC_LEN];
    uint32_t flow_idx;
};
typedef rpmsg_kdrv_ethswitch_register_mac_request rpmsg_kdrv_ethswitch_unregister_mac_request;
static_assert(sizeof(rpmsg_kdrv_ethswitch_register_mac_request) == 23);
// 1 type byte + 12 for the pair + 6 for the MAC address = 19, with no padding before the 32-bit
// index.
static_assert(offsetof(rpmsg_kdrv_ethswitch_register_mac_request, flow_idx) == 19);

// Unlike unregistering, freeing names no flow: the record ends after the address, four bytes
// shorter than the 23-byte one above.
struct rpmsg_kdrv_ethswitch_free_mac_request {
    rpmsg_kdrv_ethswitch_message_header header;
    rpmsg_kdrv_ethswitch_common_request_info info;
    uint8_t mac_address[RPMSG_KDRV_TP_ETHSWITCH_MAC_LEN];
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_free_mac_request) == 19);

struct rpmsg_kdrv_ethswitch_free_tx_request {
    rpmsg_kdrv_ethswitch_message_header header;
    rpmsg_kdrv_ethswitch_common_request_info info;
    // The alloc-tx and extended attach responses have a field of the same name, so a client can
    // hand back the number it received there.
    uint32_t tx_anvl_nuvi_dst_id;
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_free_tx_request) == 17);

// Same size and offsets as the free-tx record, so a length check can't tell the two apart; only
// the type byte does.
struct rpmsg_kdrv_ethswitch_free_rx_request {
    rpmsg_kdrv_ethswitch_message_header header;
    rpmsg_kdrv_ethswitch_common_request_info info;
    uint32_t alloc_flow_idx;
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_free_rx_request) == 17);

struct rpmsg_kdrv_ethswitch_ioctl_request {
    rpmsg_kdrv_ethswitch_message_header header;
    rpmsg_kdrv_ethswitch_common_request_info info;
    uint32_t cmd;
    uint32_t inargs_len;
    // The array takes its full 128 bytes however small inargs_len is. A client that sends only the
    // used part makes the request shorter than its record, and the server refuses it.
    uint8_t inargs[RPMSG_KDRV_TP_ETHSWITCH_IOCTL_INARGS_LEN];
    uint32_t outargs_len;
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_ioctl_request) == 153);
static_assert(offsetof(rpmsg_kdrv_ethswitch_ioctl_request, inargs) == 21);
// 21 + 128 = 149: the output length sits behind the whole input array, not behind the bytes in
// use.
static_assert(offsetof(rpmsg_kdrv_ethswitch_ioctl_request, outargs_len) == 149);

// Register access carries no id and core_key; the matching callbacks get just the host id besides
// the address and value.
struct rpmsg_kdrv_ethswitch_regwr_request {
    rpmsg_kdrv_ethswitch_message_header header;
    uint32_t regaddr;
    uint32_t regval;
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_regwr_request) == 9);

struct rpmsg_kdrv_ethswitch_regrd_request {
    rpmsg_kdrv_ethswitch_message_header header;
    uint32_t regaddr;
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_regrd_request) == 5);

// 1 + 12 + 6 + 4 = 23 bytes, the same as the register-MAC record, whose last four bytes are a flow
// index instead. The size check passes for both, so the type byte decides how they are read.
struct rpmsg_kdrv_ethswitch_ipv4_register_mac_request {
    rpmsg_kdrv_ethswitch_message_header header;
    rpmsg_kdrv_ethswitch_common_request_info info;
    uint8_t mac_address[RPMSG_KDRV_TP_ETHSWITCH_MAC_LEN];
    uint8_t ipv4_addr[4];
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_ipv4_register_mac_request) == 23);

struct rpmsg_kdrv_ethswitch_ipv6_register_mac_request {
    rpmsg_kdrv_ethswitch_message_header header;
    rpmsg_kdrv_ethswitch_common_request_info info;
    uint8_t mac_address[RPMSG_KDRV_TP_ETHSWITCH_MAC_LEN];
    uint8_t ipv6_addr[16];
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_ipv6_register_mac_request) == 35);

// No MAC address here, unlike registering: the pair and the IP address are all the callback gets
// to find the entry.
struct rpmsg_kdrv_ethswitch_ipv4_unregister_mac_request {
    rpmsg_kdrv_ethswitch_message_header header;
    rpmsg_kdrv_ethswitch_common_request_info info;
    uint8_t ipv4_addr[4];
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_ipv4_unregister_mac_request) == 17);

struct rpmsg_kdrv_ethswitch_ipv6_unregister_mac_request {
    rpmsg_kdrv_ethswitch_message_header header;
    rpmsg_kdrv_ethswitch_common_request_info info;
    uint8_t ipv6_addr[16];
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_ipv6_unregister_mac_request) == 29);

struct rpmsg_kdrv_ethswitch_ping_request {
    rpmsg_kdrv_ethswitch_message_header header;
    uint8_t data[RPMSG_KDRV_TP_ETHSWITCH_MESSAGE_DATA_LEN];
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_ping_request) == 129);

struct rpmsg_kdrv_ethswitch_register_ethertype_request {
    rpmsg_kdrv_ethswitch_message_header header;
    rpmsg_kdrv_ethswitch_common_request_info info;
    uint16_t ether_type;
    uint32_t flow_idx;
};
typedef rpmsg_kdrv_ethswitch_register_ethertype_request rpmsg_kdrv_ethswitch_unregister_ethertype_request;
static_assert(sizeof(rpmsg_kdrv_ethswitch_register_ethertype_request) == 19);
// 1 + 12 + 2 = 15: the 16-bit ether_type is followed directly by the index, without padding.
static_assert(offsetof(rpmsg_kdrv_ethswitch_register_ethertype_request, flow_idx) == 15);

struct rpmsg_kdrv_ethswitch_c2s_notify {
    rpmsg_kdrv_ethswitch_message_header header;
    rpmsg_kdrv_ethswitch_common_request_info info;
    uint8_t notifyid;
    // Counts the used bytes of notify_info, which always occupies 128. A length of 200, for
    // example, is clamped to 128 by the server.
    uint32_t notify_info_len;
    uint8_t notify_info[RPMSG_KDRV_TP_ETHSWITCH_MESSAGE_DATA_LEN];
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_c2s_notify) == 146);
static_assert(offsetof(rpmsg_kdrv_ethswitch_c2s_notify, notify_info_len) == 14);
static_assert(offsetof(rpmsg_kdrv_ethswitch_c2s_notify, notify_info) == 18);

// Carries neither a length nor the id and core_key pair, so a receiver can't tell from the record
// how many of the 128 bytes are meaningful.
struct rpmsg_kdrv_ethswitch_s2c_notify {
    rpmsg_kdrv_ethswitch_message_header header;
    uint8_t data[RPMSG_KDRV_TP_ETHSWITCH_MESSAGE_DATA_LEN];
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_s2c_notify) == 129);

// Responses.
struct rpmsg_kdrv_ethswitch_attach_response {
    rpmsg_kdrv_ethswitch_common_response_info info;
    uint64_t id;
    uint32_t core_key;
    uint32_t rx_mtu;
    uint32_t tx_mtu[RPMSG_KDRV_TP_ETHSWITCH_PRIORITY_NUM];
    uint32_t features;
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_attach_response) == 56);
// 4 + 8 + 4 + 4 + 32 = 52, the 32 being eight tx_mtu entries of four bytes.
static_assert(offsetof(rpmsg_kdrv_ethswitch_attach_response, features) == 52);

// Repeats the plain attach response up to features, so the first 56 bytes have the same offsets in
// both. Keep the two in step when changing either.
struct rpmsg_kdrv_ethswitch_attach_extended_response {
    rpmsg_kdrv_ethswitch_common_response_info info;
    uint64_t id;
    uint32_t core_key;
    uint32_t rx_mtu;
    uint32_t tx_mtu[RPMSG_KDRV_TP_ETHSWITCH_PRIORITY_NUM];
    uint32_t features;
    uint32_t alloc_flow_idx;
    uint32_t tx_anvl_nuvi_dst_id;
    uint8_t mac_address[RPMSG_KDRV_TP_ETHSWITCH_MAC_LEN];
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_attach_extended_response) == 70);
static_assert(offsetof(rpmsg_kdrv_ethswitch_attach_extended_response, alloc_flow_idx) == 56);
// 56 + 4 + 4 = 64; the six address bytes then end the record at 70 with no tail padding.
static_assert(offsetof(rpmsg_kdrv_ethswitch_attach_extended_response, mac_address) == 64);

struct rpmsg_kdrv_ethswitch_alloc_tx_response {
    rpmsg_kdrv_ethswitch_common_response_info info;
    uint32_t tx_anvl_nuvi_dst_id;
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_alloc_tx_response) == 8);

struct rpmsg_kdrv_ethswitch_alloc_rx_response {
    rpmsg_kdrv_ethswitch_common_response_info info;
    uint32_t alloc_flow_idx;
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_alloc_rx_response) == 8);

struct rpmsg_kdrv_ethswitch_alloc_mac_response {
    rpmsg_kdrv_ethswitch_common_response_info info;
    uint8_t mac_address[RPMSG_KDRV_TP_ETHSWITCH_MAC_LEN];
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_alloc_mac_response) == 10);

// No output length comes back: 128 bytes follow the status whatever outargs_len the request gave,
// so the client has to remember how many it asked for.
struct rpmsg_kdrv_ethswitch_ioctl_response {
    rpmsg_kdrv_ethswitch_common_response_info info;
    uint8_t outargs[RPMSG_KDRV_TP_ETHSWITCH_IOCTL_OUTARGS_LEN];
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_ioctl_response) == 132);

struct rpmsg_kdrv_ethswitch_regrd_response {
    rpmsg_kdrv_ethswitch_common_response_info info;
    uint32_t regval;
};
// A register write also returns a value, since its callback has a readback output beside the
// status; hence the shared layout.
typedef rpmsg_kdrv_ethswitch_regrd_response rpmsg_kdrv_ethswitch_regwr_response;
static_assert(sizeof(rpmsg_kdrv_ethswitch_regrd_response) == 8);

// With neither type byte nor status in front, data byte n lies at payload offset n here but at n +
// 1 in the request. A client can't look for a status in the first four bytes as it does with other
// responses.
struct rpmsg_kdrv_ethswitch_ping_response {
    uint8_t data[RPMSG_KDRV_TP_ETHSWITCH_MESSAGE_DATA_LEN];
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_ping_response) == 128);

// Every status-only response (register, unregister, free, detach).
struct rpmsg_kdrv_ethswitch_status_response {
    rpmsg_kdrv_ethswitch_common_response_info info;
};
static_assert(sizeof(rpmsg_kdrv_ethswitch_status_response) == 4);

#pragma pack(pop)

// The largest record, the ioctl request.
inline constexpr uint32_t RDEV_ETHSWITCH_SERVER_MESSAGE_LIST_BYTES = sizeof(rpmsg_kdrv_ethswitch_ioctl_request);
