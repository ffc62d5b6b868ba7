// The IPv6 layer's core: the control block with its counters, the per-interface IPv6 record,
// the well-known addresses, the address routines every IPv6 module uses (parse, text form,
// compare, classify, masks, the interface identifier, the upper-layer checksum), switching
// IPv6 on and off per interface, adding and removing addresses, the first stage of receive,
// and transmit with fragmentation.
//
// The stack is an IPv6 host: it never forwards. The address routines touch no shared state
// but the zero-compression flag and run anywhere; everything else runs under the kernel lock
// (IPv6AddAddress and IPv6DelAddress take it themselves).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ipv6/ip6n.h"
#include "ossa/stack/pbm/pbm.h"

// The fixed IPv6 header, read in place.
struct IPV6HDR {
    uint8_t VerTC;
    uint8_t FlowLabel[3];
    uint16_t PayloadLength;
    uint8_t NextHeader;
    uint8_t HopLimit;
    IP6N SrcAddr;
    IP6N DstAddr;
};
static_assert(sizeof(IPV6HDR) == 40 && offsetof(IPV6HDR, NextHeader) == 6 && offsetof(IPV6HDR, DstAddr) == 24);

struct IPV6_FRAGHDR {
    uint8_t NextHeader;
    uint8_t Rsvd;
    uint16_t FragOffset;   // offset in its upper 13 bits, M in bit 0
    uint8_t FragId[4];
};
static_assert(sizeof(IPV6_FRAGHDR) == 8);

// The pseudo header of the upper-layer checksum; PktLen's first two bytes hold the length.
struct PSEUDOV6 {
    IP6N SrcAddr;
    IP6N DstAddr;
    uint32_t PktLen;
    uint8_t Rsvd[3];
    uint8_t NxtHdr;
};
static_assert(sizeof(PSEUDOV6) == 40);

struct IPV6STATS {
    uint32_t InReceives, InHdrErrors, InMcastPkts, InTruncatedPkts, InForwErrors, InExtnHdrErrors, InReasmReqds,
        InReasmFails, InReasmOKs, InUnknownProtos, InDelivers;
    uint32_t OutRequests, OutNoRoutes, OutFragReqds, OutFragFails, OutFragOKs, OutFragCreates, OutMcastPkts,
        OutDiscards, OutTransmits;
};
static_assert(sizeof(IPV6STATS) == 20 * 4);

struct IPV6_MCB {
    uint8_t IsRouter;
    IPV6STATS ip6stats;
    uint8_t IsZeroCompressionEnabled;
};

typedef void (*IPV6_DAD_STATUS)(IP6N Address, int dev_index, int Status);

struct IPV6_DEV_RECORD {
    uint32_t EUI64[2];             // the interface identifier, network order
    void* hLinkLocalBind;
    NETIF_DEVICE* hIF;
    void* hLinkLoopbackRoute;
    uint8_t CurHopLimit;
    uint16_t LinkMTU;
    uint32_t BaseReachableTime;
    uint32_t ReachableTime;        // seconds
    uint32_t RetransTimer;         // seconds
    uint8_t ManagedFlag;
    uint8_t OtherConfigFlag;
    IPV6_DAD_STATUS DADStatus;
};

constexpr uint32_t IPV6_MIN_MTU = 1280;
constexpr uint32_t IPV6_HEADER_LEN = 40;
constexpr uint8_t IPV6_NEXTHDR_HOPOPTS = 0, IPV6_NEXTHDR_ROUTING = 43, IPV6_NEXTHDR_FRAGMENT = 44,
                  IPV6_NEXTHDR_ICMPV6 = 58, IPV6_NEXTHDR_DSTOPTS = 60;
// Room for the longest text form and its terminator.
constexpr size_t IPV6_ADDR_TEXT_LEN = 46;

constexpr uint32_t IPV6_LOOPED_BACK = 0x6C6F6F70;

// Transmit flags the header is taken over with (the IPv4 transmit values).
enum : uint32_t { IPV6_TXFLAG_FORWARD = 0x01, IPV6_TXFLAG_HDRINCL = 0x04 };

// Stack error numbers IPv6 transmit reports.
enum : int { IPV6_EMSGSIZE = 40, IPV6_EADDRNOTAVAIL = 49, IPV6_ENETDOWN = 50, IPV6_ENOBUFS = 55, IPV6_EHOSTUNREACH = 65 };

extern "C" {
extern IPV6_MCB OSSA_ipv6mcb;
extern IP6N IPV6_UNSPECIFIED_ADDRESS, IPV6_LOOPBACK_ADDRESS, IPV6_ALL_NODES_ADDRESS, IPV6_ALL_ROUTER_ADDRESS,
    IPV6_LINKLOCALMASK, IPV6_MULTICASTMASK, IPV6_HOST_MASK;
extern const uint32_t IPV6_MAX_MULTICAST_SOLICIT, IPV6_MAX_UNICAST_SOLICIT, IPV6_DELAY_FIRST_PROBE_TIME,
    IPV6_REACHABLE_TIME, IPV6_RETRANS_TIME, INFINITE_LT;

void IPv6Init(void);
// 0 on (also for an MTU below 1280, which leaves it off); -1 no such interface, already on, or
// a failure. Kernel lock held.
int IPv6InterfaceInit(int dev_index, IPV6_DAD_STATUS DADStatus);
// 0 off (also when it was off); -1 no such interface. Kernel lock held.
int IPv6InterfaceDeInit(int dev_index);
// 0 bound (or already); -22 no interface or prefix above 128; -1 IPv6 off, ::, ::1, multicast or
// no binding. Takes the kernel lock.
int IPv6AddAddress(int dev_index, IP6N Address, int NetBits, uint32_t ValidLifetime, uint32_t PrefLifetime,
                   int IsAnycast);
// 0 removed; -22 no interface or not bound there; -1 IPv6 off or link-local. Takes the kernel lock.
int IPv6DelAddress(int dev_index, IP6N Address);

// Colon-hexadecimal text with one "::" and an optional dotted IPv4 tail: 0, or -1.
int IPv6StringToIPAddress(const unsigned char* StringIP, IP6N* address);
int GetHexValue(int ch);
int isValidHexDigit(int ch);
// The text form into a buffer of at least IPV6_ADDR_TEXT_LEN bytes.
void IPv6IPAddressToString(IP6N address, char* strIPAddress);
void IPv6DisplayIPAddress(IP6N address);
uint16_t IPv6CompareAddress(IP6N addr1, IP6N addr2);
uint16_t IPv6IsMulticast(IP6N address);
uint16_t IPv6IsLinkLocal(IP6N address);
void IPv6GetSubnetMaskFromBits(IP6N* SubnetMask, int bits);
void IPv6GenerateEUI64(NETIF_DEVICE* ptr_device, uint32_t* InterfaceID);
uint16_t IPv6Layer4ComputeChecksum(const unsigned char* ptr_l4Hdr, const PSEUDOV6* ptr_pseudoHdr);
// The same for a message whose first Summed bytes (an even count) are read here and whose rest
// has the plain sum RestSum (sum.h), for a payload summed as it was copied.
uint16_t IPv6Layer4ChecksumSummed(const unsigned char* ptr_l4Hdr, uint32_t Summed, uint64_t RestSum,
                                  const PSEUDOV6* ptr_pseudoHdr);
// The solicited-node group of an address.
IP6N IPv6SolicitedNode(IP6N address);

// Receive: the packet's data at the IPv6 header; takes the packet. A packet the transmit path
// loops back carries IPV6_LOOPED_BACK in Aux2.
void IPv6RxPacket(PBM_Pkt* pPkt);
// The route for sending to DstIP, with a reference for the caller; null when none.
void* IPv6GetRoute(IP6N DstIP);

// Transmit: the header built by the caller, ValidLen the payload length; takes the packet.
// 0 handed on, looped back or fragmented; otherwise an error number (IPV6_E*).
int IPv6TxPacket(PBM_Pkt* pPkt, uint32_t Flags);
int IPv6TxFragPacket(PBM_Pkt* pPkt, NETIF_DEVICE* ptr_net_device, void* ptr_lli6);
// The largest packet the packet may leave in: the smallest of the interface's MTU, its link
// MTU and the MTU of the route the packet holds.
uint32_t IPv6TxMTU(const PBM_Pkt* pPkt, const NETIF_DEVICE* ptr_net_device);
// Hands a complete packet to the link: straight to a device without address resolution, else
// through the neighbour entry. 0, or the error number of why it went.
int IPv6TxLink(PBM_Pkt* pPkt, NETIF_DEVICE* ptr_net_device, void* ptr_lli6, IP6N DstAddr);

// The extension-header walk (ipv6_ext.cpp): takes the packet with its data after the fixed
// header, delivers it to its upper layer, queues it for reassembly or drops it by name.
void IPv6ParseExtnHeaders(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr);
// The options headers and the routing header: the header's NextHeader with the packet moved
// past it, or -1 when the packet was dropped (freed, counted, answered where due).
int IPv6ParseHopOptions(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr);
int IPv6ParseRoutingHdr(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr);
// The fragment header: an atomic fragment's NextHeader with the packet moved past it, else
// IPV6_FRAG_TAKEN (queued, perhaps completing its datagram) or -1 (dropped).
int IPv6ParseFragHdr(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr);
void IPv6FragMsg(uint32_t Msg);
// A device leaves the registry: every datagram with a fragment that came through it is given up
// (counted in InReasmFails), so that none is rebuilt naming it.
void IPv6ReasmDeviceGone(const NETIF_DEVICE* dev);
}

constexpr int IPV6_FRAG_TAKEN = -2;
enum : uint32_t { MSG_IPV6FRAG_TIMER_START = 351, MSG_IPV6FRAG_TIMER = 352 };
// Reassembly queues held at once; a new datagram past it pushes out the oldest.
constexpr uint32_t IPV6_FRAG_MAX_QUEUES = 16;
// Fragments all queues hold together at most; past it the oldest other queue makes room.
constexpr uint32_t IPV6_FRAG_MAX_HELD = 128;
// Seconds a queue waits for its missing fragments.
constexpr uint32_t IPV6_FRAG_LIFETIME = 60;

inline IPV6HDR* IPv6Header(PBM_Pkt* p) { return reinterpret_cast<IPV6HDR*>(p->pDataBuffer + p->DataOffset); }
inline bool IPv6IsUnspecified(IP6N a) { return (a.u32[0] | a.u32[1] | a.u32[2] | a.u32[3]) == 0; }
inline IP6N IPv6And(IP6N a, IP6N m)
{
    for (int i = 0; i < 4; ++i) a.u32[i] &= m.u32[i];
    return a;
}
