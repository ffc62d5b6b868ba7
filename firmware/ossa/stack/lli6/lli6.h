// The IPv6 neighbour cache: per on-link neighbour a route leads to, its MAC address and its
// reachability state (RFC 4861 neighbour unreachability detection), whether it is a router,
// and the one packet that waits while its address is resolved. Entries are made and released
// by the route table; routes on one interface whose next hops share a MAC share one entry.
// The timed half of the state machine runs once a second (LLI6Msg) and when a packet starts
// to wait.
//
// Everything runs under the kernel lock.
#pragma once

#include <cstdint>

#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ipv6/ip6n.h"
#include "ossa/stack/pbm/pbm.h"
#include "ossa/stack/utils/list.h"

struct RT6_ENTRY;

enum : uint32_t {
    LLI6_STATE_INCOMPLETE = 1,
    LLI6_STATE_REACHABLE = 2,
    LLI6_STATE_STALE = 3,
    LLI6_STATE_DELAY = 4,
    LLI6_STATE_PROBE = 5,
    LLI6_STATE_DEAD = 6,
};

constexpr uint32_t MSG_LLI6_TIMER = 401;
// Neighbour entries the cache holds at most.
constexpr uint32_t LLI6_MAX_ENTRIES = 64;

// The ICMPv6 types that update entries, and the advertisement flags.
enum : uint32_t { ND_ROUTER_SOLICIT = 133, ND_ROUTER_ADVERT = 134, ND_NEIGHBOR_SOLICIT = 135, ND_NEIGHBOR_ADVERT = 136, ND_REDIRECT = 137 };
enum : uint32_t { ND_NA_FLAG_ROUTER = 0x80, ND_NA_FLAG_SOLICITED = 0x40, ND_NA_FLAG_OVERRIDE = 0x20 };

struct LLI6_ENTRY {
    OSSA_LIST_NODE links;
    uint32_t RefCount;
    uint8_t IsRouter;
    NETIF_DEVICE* ptr_device;
    PBM_Pkt* pPkt;
    uint8_t MacAddr[6];
    uint32_t status;
    IP6N SrcAddr;
    IP6N TargetAddr;
    uint16_t NumProbes;
    uint32_t LastSendNS;
    uint32_t LastReachTS;
};

// Why packets or entries went.
struct LLI6STATS {
    uint32_t NoEntry;         // a unicast packet without neighbour entry
    uint32_t DeadNeighbour;   // a packet for a dead neighbour that is not a router
    uint32_t Replaced;        // a waiting packet pushed out by a newer one
    uint32_t NoHeader;        // the link header could not be added
    uint32_t EntryLimit;      // an entry refused: the cache was full
    uint32_t NoSource;        // a solicitation left from :: for want of an address
};

extern "C" {
extern LLI6STATS OSSA_lli6stats;
extern OSSA_LIST_NODE* gLLI6EntryList;

void* LLI6New(RT6_ENTRY* ptr_rt6, const uint8_t* pMacAddress, int IsRouter);
void LLI6Free(void* hLLI6);
void LLI6IncRefCount(void* hLLI6);
void LLI6Update(void* hLLI6, const uint8_t* mac_address, uint32_t RxPktType, uint32_t Flags);
// Sends, holds or frees the packet (data at its IPv6 header); 0 sent or waiting, otherwise
// the error number of why it went.
int LLI6TxIPPacket(PBM_Pkt* pPkt, void* hLLI6, NETIF_DEVICE* ptr_device, IP6N Address);
void LLI6Msg(uint32_t Msg);
void LLI6TimerCheck(void);
unsigned char LLI6IsDead(void* hLLI6);
int LLI6IsRouter(void* hLLI6);
int LLI6IsValid(void* hLLI6);
void LLI6SetIncomplete(void* hLLI6);
NETIF_DEVICE* LLI6GetNetDevice(void* hLLI6);
}
