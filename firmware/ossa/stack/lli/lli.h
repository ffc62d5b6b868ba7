// ARP on Ethernet-type interfaces. The cache is the route table's host routes: each one over
// an Ethernet interface owns one LLI with the neighbour's MAC, a small state machine driven by
// a one-second timer, and a bounded queue of packets waiting for the resolution.
//
// Internal functions run under the kernel lock; the four static-table functions take it
// themselves and are called from outside it. ARP input (LLIRxPacket) is in lliin.cpp.
#pragma once

#include <cstdint>

#include "ossa/stack/pbm/pbm.h"
#include "ossa/stack/utils/list.h"

enum : uint32_t {
    LLISTAT_IDLE = 0,
    LLISTAT_RESOLVING = 2,   // 2..5: requests sent so far, one more per timer step
    LLISTAT_FAILED = 6,
    LLISTAT_DOWN = 7,
    LLISTAT_VALID = 8,
    LLISTAT_REVALIDATE = 9,  // 9, 10
    LLISTAT_REVALFAILED = 11,
};

constexpr uint32_t TIMERMSG_LLI = 50;
// Packets one unresolved neighbour may hold; a further packet pushes out the oldest.
constexpr uint32_t LLI_MAX_QUEUED = 4;
// Packets all unresolved neighbours together may hold.
constexpr uint32_t LLI_MAX_WAITING = 128;

struct LLI {
    uint32_t Type;       // HTYPE_LLI while alive
    LLI* pNextExp;
    uint32_t Status;
    void* hRt;           // the owning host route (no reference held)
    uint32_t Timeout;    // on the expiry list: next step; after learning: the keep-alive time
    uint32_t LastUsed;
    uint32_t PacketCount;
    PBMQ ArpPktQ;
    uint8_t MacAddr[6];
};

struct LLI_INFO {
    OSSA_LIST_NODE Links;
    uint8_t IsStatic;
    uint32_t IPAddr;
    uint8_t MacAddr[6];
};

// The Ethernet/IPv4 ARP packet (network order).
struct ARPHDR {
    uint16_t HardType;
    uint16_t ProtocolType;
    uint8_t HardSize;
    uint8_t ProtocolSize;
    uint16_t Op;
    uint8_t SrcAddr[6];
    uint8_t IPSrc[4];
    uint8_t DstAddr[6];
    uint8_t IPDst[4];
};
static_assert(sizeof(ARPHDR) == 28 && offsetof(ARPHDR, IPSrc) == 14 && offsetof(ARPHDR, IPDst) == 24);

enum : uint16_t { ARP_HARD_ETHER = 1, ARP_OP_REQUEST = 1, ARP_OP_REPLY = 2 };

// Why ARP packets and waiting packets went: the module's own counters.
struct LLISTATS {
    uint32_t InShort;        // shorter than an Ethernet/IPv4 ARP packet
    uint32_t InBadFormat;    // hardware or protocol type or size other than Ethernet/IPv4
    uint32_t InOwnMac;       // our own frame echoed
    uint32_t InGroupMac;     // sender MAC a group address
    uint32_t InIgnored;      // for nobody we answer for
    uint32_t QueueOverflow;  // a waiting packet pushed out by a newer one
    uint32_t TxDropped;      // bad packet, no route or invalid route at transmit
    uint32_t WaitingFull;    // a packet dropped: the stack-wide bound of waiting packets reached
};

extern "C" {
extern LLISTATS OSSA_llistats;

void* LLINew(void* hRt, const uint8_t* pMacAddr);
void LLIFree(void* hLLI);
int LLIGetMacAddr(void* hLLI, uint8_t* pMacAddr, uint32_t MaxLen);
uint32_t LLIGetValidTime(void* hLLI);
void LLITxIpPacket(PBM_Pkt* pPkt, uint32_t IPDst);
void LLIGenArpPacket(void* hIF, uint32_t IPDst);
void* LLIValidateRoute(void* hIF, uint32_t IPAddr, const uint8_t* pMacAddr);
void* updateRtTable(void* hIF, uint32_t IPAddr, const uint8_t* pMacAddr);
int LLIAddStaticEntry(uint32_t IPAddr, const uint8_t* pMacAddr);
int LLIRemoveStaticEntry(uint32_t IPAddr);
void LLIGetStaticARPTable(uint32_t* pNumEntries, LLI_INFO** pStaticArpTable);
void LLIFreeStaticARPTable(LLI_INFO* pStaticArpTable);
void LLIMsg(uint32_t Msg);
// ARP input: the packet's data is at the ARP message, hIFRx the receiving device; owns it.
void LLIRxPacket(PBM_Pkt* pPkt);
}
