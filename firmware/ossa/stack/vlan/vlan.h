// VLAN interfaces: network devices of their own that send and receive 802.1Q tagged frames
// through a source device. Each has an id, a default priority and a map from the packet's
// priority to the tag's priority bits.
//
// VLANAddDevice and VLANDelDevice take the kernel lock; the device operations and
// VLANReceivePacket run inside it; VLANInit and VLANDeinit run at the stack's start and stop.
#pragma once

#include <cstdint>

#include "oku/src/OkuEthFrame.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/pbm/pbm.h"
#include "ossa/stack/utils/list.h"

constexpr uint32_t VLAN_HEADER_LEN = OKU_ETH_VLAN_TAG_LEN;
constexpr int VLAN_MAX_ID = 4095;
constexpr int VLAN_PRIORITIES = 8;
// VLANReceivePacket's answer for a frame that names no VLAN interface of its device.
constexpr uint16_t VLAN_NOT_OURS = 0xFFFF;

// The tag behind the two MAC addresses, both words in network order.
struct VLANHDR {
    uint16_t TCI;             // priority << 13 | drop-eligible << 12 | VLAN id
    uint16_t EncapProtocol;   // the payload's EtherType
};
static_assert(sizeof(VLANHDR) == VLAN_HEADER_LEN);

struct VLAN_SRC_IF;

// One VLAN interface.
struct VLAN_NODE {
    OSSA_LIST_NODE links;   // in its source's list
    uint16_t vlan_id;
    uint8_t default_priority;                 // for packets without a priority
    uint8_t prio_mapping[VLAN_PRIORITIES];    // tag priority by packet priority 0..7
    VLAN_SRC_IF* ptr_src;
    NETIF_DEVICE* ptr_vlan_device;
};

// A device that carries VLANs; it exists while at least one VLAN interface uses it.
struct VLAN_SRC_IF {
    OSSA_LIST_NODE links;   // in the layer's list
    NETIF_DEVICE* ptr_src_device;
    OSSA_LIST_NODE* vlan_nodes;
};

struct VLAN_MCB {
    OSSA_LIST_NODE* vlan_src;
};

extern "C" {
void VLANInit(void);
void VLANDeinit(void);
// The new device's index; -22 bad id or map, no such source or the id already on it; -12 out of
// memory; -1 registration failed. A failed add leaves nothing behind.
int VLANAddDevice(uint32_t index, int vlan_id, int default_priority, uint8_t* prio_mapping);
// 0; -22 no such device or not a VLAN device; -1 unregistration refused, also while the device is
// in use: an address bound on it, a route or an IPv4 socket's sends through it, IPv6 on it or
// another VLAN over it.
int VLANDelDevice(int dev_index);
// From DREBReceivePacket with the Ethernet header stripped: the inner EtherType with the tag
// stripped and hIFRx the VLAN device, or VLAN_NOT_OURS with the packet unchanged.
uint16_t VLANReceivePacket(PBM_Handle hPkt);

int VLANStart(NETIF_DEVICE* dev);
int VLANStop(NETIF_DEVICE* dev);
int VLANSend(NETIF_DEVICE* dev, PBM_Handle hPkt);
int VLANIoctl(NETIF_DEVICE* dev, uint32_t cmd, void* pBuf, uint32_t size);
int VLANAddHeader(NETIF_DEVICE* dev, PBM_Handle hPkt, uint8_t* dst_mac, uint8_t* src_mac, uint16_t ether_type);
}
