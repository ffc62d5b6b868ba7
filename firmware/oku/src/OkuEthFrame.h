// The Ethernet frame as it crosses a wire: the EtherTypes this system tells apart and the 14-byte
// header. Declared once here for the switch driver, the network stack, the virtual SoC's switch
// and wire models, the tests and the fuzz targets; its fields are read with OkuByteOrder.h.
// Frames are carried without their FCS.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "oku/src/OkuByteOrder.h"

// EtherTypes and tag protocol identifiers.
inline constexpr uint16_t OKU_ETHERTYPE_IPV4 = 0x0800;
inline constexpr uint16_t OKU_ETHERTYPE_ARP = 0x0806;
inline constexpr uint16_t OKU_ETHERTYPE_VLAN = 0x8100;    // a customer VLAN tag follows
inline constexpr uint16_t OKU_ETHERTYPE_IPV6 = 0x86DD;
inline constexpr uint16_t OKU_ETHERTYPE_PPPOE_DISCOVERY = 0x8863;
inline constexpr uint16_t OKU_ETHERTYPE_PPPOE_SESSION = 0x8864;
inline constexpr uint16_t OKU_ETHERTYPE_SVLAN = 0x88A8;   // a service VLAN tag follows
inline constexpr uint16_t OKU_ETHERTYPE_LOCAL_EXPERIMENTAL = 0x88B5;
inline constexpr uint16_t OKU_ETHERTYPE_PTP = 0x88F7;

inline constexpr size_t OKU_ETH_ADDR_LEN = 6;
inline constexpr size_t OKU_ETH_VLAN_TAG_LEN = 4;   // tag protocol identifier and tag control

// The header: destination, source, then the EtherType in network order.
struct OKU_EthHeader {
    uint8_t dst[OKU_ETH_ADDR_LEN];
    uint8_t src[OKU_ETH_ADDR_LEN];
    uint8_t type[2];
};
inline constexpr size_t OKU_ETH_HEADER_LEN = sizeof(OKU_EthHeader);
inline constexpr size_t OKU_ETH_TYPE_OFFSET = offsetof(OKU_EthHeader, type);
static_assert(OKU_ETH_HEADER_LEN == 14 && offsetof(OKU_EthHeader, src) == 6 && OKU_ETH_TYPE_OFFSET == 12);
