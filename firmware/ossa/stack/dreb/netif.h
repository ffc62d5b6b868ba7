// Network interfaces: the device record a driver fills in and registers, and the registry
// that indexes, names, starts, polls, services and stops the devices.
//
// The registry's functions run under the kernel lock, except DREBInit and DREBShutdown (the
// stack's run, before the executive starts and after it stops) and DREBPacketServiceCheck
// (the scheduler, outside the lock: a device's poll must not touch stack state).
#pragma once

#include <cstdint>

#include "ossa/netctrl/stkevent.h"
#include "ossa/stack/pbm/pbm.h"
#include "ossa/stack/utils/list.h"

enum : uint32_t {
    NETIF_FLAG_UP = 0x10,        // set by DREBRegister
    NETIF_FLAG_NOARP = 0x20,     // link without address resolution
    NETIF_FLAG_STATIC = 0x40,    // the record is not freed by DREBUnregister
    NETIF_FLAG_TXCSUM = 0x80,    // the device computes transmit checksums
    NETIF_FLAG_RXCSUM = 0x100,   // the device has verified receive checksums
};
enum : uint32_t { NETIF_TYPE_ETHERNET = 1, NETIF_TYPE_NOARP = 19 };
constexpr int NETIF_NAME_LEN = 20;
constexpr uint32_t NETIF_MAX_INDEX = 255;

struct IPV6_DEV_RECORD;

// Operations receive the device record first; start, stop and send are required.
struct NETIF_DEVICE {
    OSSA_LIST_NODE links;
    uint32_t RefCount;
    uint32_t index;              // 1..255; on entry the driver's wish (0 = any)
    char name[NETIF_NAME_LEN];   // on entry the driver's wish; made unique by DREBRegister
    uint32_t flags;              // NETIF_FLAG_*
    uint32_t type;               // NETIF_TYPE_*, written by DREBRegister
    uint32_t mtu;
    uint8_t mac_address[6];
    void* pvt_data;
    int (*start)(NETIF_DEVICE* dev);
    int (*stop)(NETIF_DEVICE* dev);
    void (*poll)(NETIF_DEVICE* dev, uint32_t timer_tick);
    // 0 or more: the driver owns the packet; negative: the caller frees it.
    int (*send)(NETIF_DEVICE* dev, PBM_Handle hPkt);
    void (*pkt_service)(NETIF_DEVICE* dev);
    int (*ioctl)(NETIF_DEVICE* dev, uint32_t cmd, void* pBuf, uint32_t size);
    int (*add_header)(NETIF_DEVICE* dev, PBM_Handle hPkt, uint8_t* dst_mac, uint8_t* src_mac, uint16_t ether_type);
    IPV6_DEV_RECORD* ptr_ipv6device;
};
static_assert(offsetof(NETIF_DEVICE, links) == 0);

// Selects a device for DREBIoctl: by name first, then by index.
struct DREB_IF_REQ {
    uint32_t index;
    char name[NETIF_NAME_LEN];
};

enum : uint32_t {
    DREB_GET_NUM_DREB_OBJ = 101,
    DREB_GET_ALL_INDEX = 102,
    DREB_GET_DEVICE_HANDLE = 110,
    DREB_GET_DEVICE_MTU = 111,
    DREB_SET_DEVICE_MTU = 112,
    DREB_GET_DEVICE_MAC = 113,
    DREB_SET_DEVICE_MAC = 114,
    DREB_GET_DEVICE_NAME = 117,
    DREB_GET_DEVICE_INDEX = 118,
    DREB_ADD_MULTICAST_ADDRESS = 119,
    DREB_DEL_MULTICAST_ADDRESS = 120,
};

// Why received frames went before any protocol saw them.
struct DREBSTATS {
    uint32_t BadSize;     // shorter than 46 bytes or longer than a (tagged) full-size frame
};

// The application's table of interface init functions, ended by a null init.
struct DREB_DEVICE_TABLE_ENTRY {
    int (*init)(STKEVENT_Handle hEvent);
};

extern "C" {
extern DREB_DEVICE_TABLE_ENTRY DREBDeviceTable[];
extern DREBSTATS OSSA_drebstats;

// 0 all entries started, -1 some failed, -2 none (also for an empty table).
int DREBInit(STKEVENT_Handle hEvent);
void DREBShutdown(void);
int DREBRegister(NETIF_DEVICE* dev);
// 0; -1 null; -4 not registered; -2 another device holds the name; -3 references remain.
int DREBUnregister(NETIF_DEVICE* dev);
NETIF_DEVICE* DREBFindByIndex(uint32_t index);
NETIF_DEVICE* DREBFindByName(const char* name);
void DREBPacketService(void);
void DREBPacketServiceCheck(int fEvents);
// Hands a complete frame to the device; frees it when the device refuses it.
void DREBSendPacket(void* hIF, PBM_Pkt* hPkt);
// A transmit packet with room for link headers in front and a trailer behind.
PBM_Handle DREBCreatePacket(uint32_t packet_size);
// A received Ethernet frame (header included, no FCS) from a driver's pkt_service, hIFRx set:
// checked, stripped and handed to the layer its EtherType names. 0 taken; -1 refused and freed.
// The entry point for tests and fuzzing of everything above the link.
int DREBReceivePacket(PBM_Handle hPkt);
// The device's add_header, or nothing when it has none: 0, or -1 when it fails.
int DREBAddHeader(NETIF_DEVICE* dev, void* hPkt, uint8_t* dst_mac, uint8_t* src_mac, int protocol);
int DREBAddEthernetHeader(NETIF_DEVICE* dev, PBM_Handle hPkt, uint8_t* dst_mac, uint8_t* src_mac, uint16_t ether_type);
// Device properties by selector; takes the kernel lock. 0 or the device's result; -22, -45.
int DREBIoctl(uint32_t cmd, DREB_IF_REQ* req, void* pBuf, uint32_t size);
void DREBGetRsvdSizeInfo(int* header_size, int* trailer_size);
void DREBSetRsvdSizeInfo(int header_size, int trailer_size);
}
