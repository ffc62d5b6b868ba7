// IPv4: the header, the layer's statistics and services (route resolution with its one-entry
// cache, header checksum, reassembly contexts and their time-out, the address for route
// options), and the three large routines: transmit (ipout.cpp), receive (ipin.cpp) and
// reassembly (ipfrag.cpp). Everything runs under the kernel lock.
//
// Input entry points for tests and fuzzing: IPRxPacket takes a packet whose data starts at the
// IPv4 header (hIFRx the receiving device or null); IPReasm a fragment already checked by it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ossa/stack/pbm/pbm.h"

// The IPv4 header (network order), options behind it.
struct IPHDR {
    uint8_t VerLen;     // version 4 high, header length in words low
    uint8_t Tos;
    uint16_t TotalLen;
    uint16_t Id;
    uint16_t FlagOff;   // 0x8000 reserved, 0x4000 DF, 0x2000 MF, offset in 8-byte units
    uint8_t Ttl;
    uint8_t Protocol;
    uint16_t Checksum;
    uint32_t IPSrc;
    uint32_t IPDst;
};
static_assert(sizeof(IPHDR) == 20 && offsetof(IPHDR, Ttl) == 8 && offsetof(IPHDR, IPDst) == 16);

enum : uint16_t { IP_DF = 0x4000, IP_MF = 0x2000, IP_RESERVED = 0x8000, IP_OFFMASK = 0x1FFF };
enum : uint8_t { IPPROTO_ICMP = 1, IPPROTO_IGMP = 2, IPPROTO_TCP = 6, IPPROTO_UDP = 17 };
enum : uint8_t { IPOPT_EOL = 0, IPOPT_NOP = 1, IPOPT_RR = 7, IPOPT_LSRR = 0x83, IPOPT_SSRR = 0x89 };
constexpr uint32_t IPHDR_SIZE = 20;

// Transmit flags of IPTxPacket.
enum : uint32_t {
    IPTX_FORWARD = 0x01,     // forwarded: header taken over, errors to the source
    IPTX_DONTFRAG = 0x02,    // a header built here gets DF
    IPTX_HDRINCL = 0x04,     // header supplied: only a zero Id is filled in
    IPTX_SRCROUTE = 0x08,    // follows a source route: no redirect
    IPTX_DONTROUTE = 0x10,   // only routes without a gateway
    IPTX_BROADCAST = 0x20,   // broadcast permitted
};

// Results of IPTxPacket (BSD numbers).
enum : int { IPTX_EACCES = 13, IPTX_EMSGSIZE = 40, IPTX_EADDRNOTAVAIL = 49, IPTX_EHOSTDOWN = 64, IPTX_EHOSTUNREACH = 65 };

struct IPSTATS {
    uint32_t Total, Odropped, Badsum, Badhlen, Badlen, Badoptions, Badvers, Forward, Noproto, Delivered, Cantforward,
        CantforwardBA, Expired, Redirectsent, Localout, Localnoroute, Reassembled, Fragments, Fragdropped, Fragtimeout,
        Fragmented, Ofragments, Cantfrag, CacheHit, CacheMiss, Filtered;
};
static_assert(sizeof(IPSTATS) == 26 * 4);

// One datagram being reassembled, keyed on identification, addresses and protocol.
struct REASM {
    uint32_t Type;   // HTYPE_REASM
    REASM* pPrev;
    REASM* pNext;
    uint16_t Id;     // host order
    uint32_t IPSrc;
    uint32_t IPDst;
    uint8_t Protocol;
    uint32_t Timeout;   // absolute uptime seconds
    PBM_Pkt* pPkt;      // fragments in key order, through pNext
    uint32_t Count;     // fragments queued
};

constexpr uint32_t TIMERMSG_IP = 100;
// Open reassemblies and fragments queued over all of them; beyond either the oldest other
// queue goes. One datagram holds at most IP_REASM_MAX_DATAGRAM_FRAGMENTS (the largest datagram
// over a 1500-byte link needs 45); one more gives the datagram up.
constexpr uint32_t IP_REASM_MAX_QUEUES = 8;
constexpr uint32_t IP_REASM_MAX_FRAGMENTS = 48;
constexpr uint32_t IP_REASM_MAX_DATAGRAM_FRAGMENTS = 45;
static_assert(IP_REASM_MAX_DATAGRAM_FRAGMENTS < IP_REASM_MAX_FRAGMENTS);

extern "C" {
extern IPSTATS OSSA_ips;
extern uint32_t _IPExecuting;
extern REASM* _IPReasmPtr;
extern uint32_t _IPFltAddr, _IPFltMask;

void IPMsg(uint32_t Msg);
void NatMsg(uint32_t Msg);
void* IPGetRoute(uint32_t RtCallFlags, uint32_t IPDst);
void IPRtChange(void* hRt);
void IPChecksum(IPHDR* pIpHdr);
void IPReasmFree(REASM* pr, uint32_t fUpateStats);
void IPReasmTimeout(void);
uint32_t IPRouteIP(void* hIF, uint32_t IPDst, uint32_t IPSrc, uint32_t Opt);

int IPTxPacket(PBM_Pkt* pPkt, uint32_t Flags);
void IPRxPacket(PBM_Pkt* pPkt);
void IPReasm(PBM_Pkt* pPkt);
// A device leaves the registry: the fragments that came through it are dropped (each counted in
// Fragdropped), so that no datagram is rebuilt naming it; a queue left empty goes.
void IPReasmDeviceGone(const void* hIF);

// The receivers above IPv4 (IGMP's are declared with it, ossa/stack/igmp/igmp.h).
void TcpInput(PBM_Pkt* pPkt);
void UdpInput(PBM_Pkt* pPkt);
void RawInput(PBM_Pkt* pPkt);
void SockPcbCtlError(uint32_t Code, IPHDR* pIpHdr);
void SockPcbRtChange(void* hRt);
}

// The IPv4 pseudo-header of the TCP and UDP checksums (network order).
struct PSEUDO {
    uint32_t IPSrc;
    uint32_t IPDst;
    uint16_t Length;   // header and data
    uint8_t Null;
    uint8_t Protocol;
};
static_assert(sizeof(PSEUDO) == 12 && offsetof(PSEUDO, Length) == 8);

inline IPHDR* ip_header(PBM_Pkt* p) { return reinterpret_cast<IPHDR*>(p->pDataBuffer + p->DataOffset); }
inline uint32_t ip_header_length(const IPHDR* h) { return (h->VerLen & 0x0F) * 4u; }

// The link-layer address of an IPv4 group (network order): 01:00:5e and its low 23 bits.
inline void ip_group_mac(uint32_t group, uint8_t* mac)
{
    const uint8_t* g = reinterpret_cast<const uint8_t*>(&group);
    mac[0] = 0x01;
    mac[1] = 0x00;
    mac[2] = 0x5E;
    mac[3] = g[1] & 0x7F;
    mac[4] = g[2];
    mac[5] = g[3];
}
