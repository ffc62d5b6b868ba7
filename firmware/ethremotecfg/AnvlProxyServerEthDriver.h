// Endpoint 28: a fixed-layout request/reply protocol for one external Ethernet driver on
// another core. The firmware waits until that core announces "zel.autosar.ethdevice", sends it
// the device data once and then answers each of its requests through the proxy server's
// callbacks, so both client protocols act on the same switch, manager and partition.
//
// Messages are plain records with natural alignment, little-endian, each starting with the
// 8-byte header; the reply to request n has id n + 1. A message from any other processor or
// endpoint than the located peer, or a request whose length is not its id's size, is dropped
// and counted, never executed; a reply that cannot be sent is counted.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "drv/ipc/RPMessage.h"
#include "ethremotecfg/AnvlProxyServer.h"
#include "korvo/knl/Task.h"

enum : uint8_t {
    ETH_RPC_CMD_TYPE_DEVICE_DATA = 0,
    ETH_RPC_CMD_TYPE_ATTACH_EXT_REQ = 1,
    ETH_RPC_CMD_TYPE_ATTACH_EXT_RES = 2,
    ETH_RPC_CMD_TYPE_DETACH_REQ = 3,
    ETH_RPC_CMD_TYPE_DETACH_RES = 4,
    ETH_RPC_CMD_TYPE_REGISTER_DEFAULTFLOW_REQ = 5,
    ETH_RPC_CMD_TYPE_REGISTER_DEFAULTFLOW_RES = 6,
    ETH_RPC_CMD_TYPE_REGISTER_MAC_REQ = 7,
    ETH_RPC_CMD_TYPE_REGISTER_MAC_RES = 8,
    ETH_RPC_CMD_TYPE_UNREGISTER_MAC_REQ = 9,
    ETH_RPC_CMD_TYPE_UNREGISTER_MAC_RES = 10,
    ETH_RPC_CMD_TYPE_UNREGISTER_DEFAULTFLOW_REQ = 11,
    ETH_RPC_CMD_TYPE_UNREGISTER_DEFAULTFLOW_RES = 12,
    ETH_RPC_CMD_TYPE_IOCTL_REQ = 13,
    ETH_RPC_CMD_TYPE_IOCTL_RES = 14,
    ETH_RPC_CMD_TYPE_IPV4_MAC_REGISTER_REQ = 15,
    ETH_RPC_CMD_TYPE_IPV4_MAC_REGISTER_RES = 16,
    ETH_RPC_CMD_TYPE_IPV4_MAC_UNREGISTER_REQ = 17,
    ETH_RPC_CMD_TYPE_IPV4_MAC_UNREGISTER_RES = 18,
    ETH_RPC_CMD_TYPE_C2S_NOTIFY = 19,
    ETH_RPC_CMD_TYPE_INVALID_CMD_RES = 20,
};

enum : uint32_t {
    ETH_RPC_IOCTL_ARGS_BYTES = 384,
    ETH_RPC_NOTIFY_INFO_BYTES = 128,
    ETH_RPC_ECHO_BYTES = 128,
    ETH_RPC_TX_MTU_COUNT = 8,
};

struct EthRpc_Header {
    uint8_t messageId;
    uint8_t reserved[3];
    uint32_t messageLen;
};
struct EthRpc_HandleInfo {
    uint64_t id;
    uint32_t coreKey;
    uint32_t reserved;
};

struct EthRpc_DeviceData {
    EthRpc_Header header;
    uint32_t major, minor, rev;
    char year[4];
    char month[3];
    char date[2];
    char commit_hash[8];
    uint8_t reserved[3];
    uint32_t permission_flags;
    uint32_t uart_connected;
    uint32_t uart_id;
};
struct EthRpc_AttachExtReq {
    EthRpc_Header header;
    uint8_t anvlType;
    uint8_t reserved[3];
};
struct EthRpc_AttachExtRes {
    EthRpc_Header header;
    int32_t status;
    uint32_t reserved;
    uint64_t id;
    uint32_t coreKey;
    uint32_t rxMtu;
    uint32_t txMtu[ETH_RPC_TX_MTU_COUNT];
    uint32_t features;
    uint32_t allocFlowIdxBase;
    uint32_t allocFlowIdxOffset;
    uint32_t txAnvlNuviDstId;
    uint8_t macAddress[6];
    uint8_t reserved2[2];
};
struct EthRpc_DetachReq {
    EthRpc_Header header;
    EthRpc_HandleInfo info;
};
struct EthRpc_StatusRes {
    EthRpc_Header header;
    int32_t status;
};
struct EthRpc_DefaultFlowReq {
    EthRpc_Header header;
    EthRpc_HandleInfo info;
    uint32_t flowIdx;
    uint32_t reserved;
};
struct EthRpc_MacReq {
    EthRpc_Header header;
    EthRpc_HandleInfo info;
    uint8_t macAddress[6];
    uint8_t reserved[2];
    uint32_t flowIdx;
    uint32_t reserved2;
};
struct EthRpc_IoctlReq {
    EthRpc_Header header;
    EthRpc_HandleInfo info;
    uint32_t cmd;
    uint32_t inArgsLen;
    uint8_t inArgs[ETH_RPC_IOCTL_ARGS_BYTES];
    uint32_t outArgsLen;
    uint32_t reserved;
};
struct EthRpc_IoctlRes {
    EthRpc_Header header;
    int32_t status;
    uint32_t cmd;
    uint32_t outArgsLen;
    uint32_t reserved;
    uint8_t outArgs[ETH_RPC_IOCTL_ARGS_BYTES];
};
struct EthRpc_Ipv4RegisterReq {
    EthRpc_Header header;
    EthRpc_HandleInfo info;
    uint8_t macAddress[6];
    uint8_t ipv4Addr[4];
    uint8_t reserved[6];
};
struct EthRpc_Ipv4UnregisterReq {
    EthRpc_Header header;
    EthRpc_HandleInfo info;
    uint8_t ipv4Addr[4];
    uint8_t reserved[4];
};
struct EthRpc_C2SNotify {
    EthRpc_Header header;
    EthRpc_HandleInfo info;
    uint8_t notifyId;
    uint8_t reserved[3];
    uint32_t notifyInfoLen;
    uint8_t notifyInfo[ETH_RPC_NOTIFY_INFO_BYTES];
};
struct EthRpc_InvalidCmdRes {
    EthRpc_Header header;
    uint8_t zero;
    uint8_t reserved[3];
    uint32_t echoLen;
    uint8_t echoData[ETH_RPC_ECHO_BYTES];
};

static_assert(sizeof(EthRpc_Header) == 8 && sizeof(EthRpc_DeviceData) == 52);
static_assert(offsetof(EthRpc_DeviceData, month) == 24 && offsetof(EthRpc_DeviceData, commit_hash) == 29);
static_assert(offsetof(EthRpc_DeviceData, permission_flags) == 40);
static_assert(sizeof(EthRpc_AttachExtReq) == 12 && sizeof(EthRpc_AttachExtRes) == 88);
static_assert(offsetof(EthRpc_AttachExtRes, id) == 16 && offsetof(EthRpc_AttachExtRes, txMtu) == 32);
static_assert(offsetof(EthRpc_AttachExtRes, features) == 64 && offsetof(EthRpc_AttachExtRes, macAddress) == 80);
static_assert(sizeof(EthRpc_DetachReq) == 24 && sizeof(EthRpc_StatusRes) == 12);
static_assert(sizeof(EthRpc_DefaultFlowReq) == 32 && sizeof(EthRpc_MacReq) == 40);
static_assert(offsetof(EthRpc_MacReq, flowIdx) == 32);
static_assert(sizeof(EthRpc_IoctlReq) == 424 && offsetof(EthRpc_IoctlReq, outArgsLen) == 416);
static_assert(sizeof(EthRpc_IoctlRes) == 408 && offsetof(EthRpc_IoctlRes, outArgs) == 24);
static_assert(sizeof(EthRpc_Ipv4RegisterReq) == 40 && offsetof(EthRpc_Ipv4RegisterReq, ipv4Addr) == 30);
static_assert(sizeof(EthRpc_Ipv4UnregisterReq) == 32);
static_assert(sizeof(EthRpc_C2SNotify) == 160 && offsetof(EthRpc_C2SNotify, notifyInfo) == 32);
static_assert(sizeof(EthRpc_InvalidCmdRes) == 144 && offsetof(EthRpc_InvalidCmdRes, echoData) == 16);

typedef struct AnvlProxyServer_EthDriverObj {
    zel_korvo_knl_Task_Handle hAutosarEthTsk;
    RPMessage_Handle hAutosarEthRpMsgEp;
    uint32_t dstProc;
    uint32_t localEp;
} AnvlProxyServer_EthDriverObj;

// Messages of the peer's core the endpoint did not carry out or answer, by cause.
struct AnvlProxyServer_EthDriverStats {
    uint32_t wrongSender;   // another processor or endpoint than the located peer
    uint32_t wrongLength;   // a request whose length is not its id's size
    uint32_t txDropped;     // the device data or a reply that could not be sent
};

extern "C" {
extern AnvlProxyServer_EthDriverObj gAnvlProxyServerEthDrvObj;
extern AnvlProxyServer_EthDriverStats gAnvlProxyServerEthDrvStats;

// Creates endpoint 28 and the "ASRETHDEVICE" task (priority 2). 0 or -1.
int32_t AnvlProxyServer_initAutosarEthDeviceEp(AnvlProxyServer_Obj* server, const AnvlProxyServer_Config_t* cfg);
// The size of the request with that id; 0 for an id that is no request of this protocol.
uint32_t AnvlProxyServer_ethDriverRequestSize(uint8_t messageId);
}
