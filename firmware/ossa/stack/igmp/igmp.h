// IGMP, host side of versions 1 and 2: the table of joined groups per interface (a reference
// count per group and interface index 1..4), the interfaces' link-layer multicast filters, the
// membership reports and leaves, the half-second report timer, the socket join and leave of the
// IPv4 group options, and IGMP input (igmpin.cpp), which answers queries by scheduling reports,
// suppresses a report another host made, and falls back to version 1 while a version-1
// querier is heard. Everything runs under the kernel lock.
//
// Input entry point for tests and fuzzing: IGMPInput takes a packet checked by IPv4 receive
// (data at the IPv4 header, IpHdrLen set, the total length present, hIFRx the device or null).
#pragma once

#include <cstdint>

#include "ossa/stack/pbm/pbm.h"

// One joined group on one interface; free while RefCount is 0.
struct IGMP_REC {
    uint32_t IpAddr;      // group, network order
    uint16_t RefCount;    // joins of this group on this interface
    uint8_t IfIdx;        // interface index 1..4
    uint8_t ReportTime;   // half-second ticks until this host's next report; 0 = none pending
};
static_assert(sizeof(IGMP_REC) == 8);

// The IGMP message (network order).
struct IGMPHDR {
    uint8_t VerType;   // 0x11 query, 0x12 version-1 report, 0x16 version-2 report, 0x17 leave
    uint8_t MaxTime;   // a query's maximum response time in tenths of a second; 0 = version 1
    uint16_t Checksum;
    uint32_t IpAddr;   // group, network order
};
static_assert(sizeof(IGMPHDR) == 8);

enum : uint8_t { IGMP_QUERY = 0x11, IGMP_V1_REPORT = 0x12, IGMP_V2_REPORT = 0x16, IGMP_LEAVE = 0x17 };
enum : uint32_t { MSG_IGMP_TIMER = 300, MSG_IGMP_TIMER_START = 301 };
constexpr int IGMP_RECORDS = 32;
constexpr uint32_t IGMP_MAX_IFIDX = 4;
constexpr uint32_t IGMP_V1_FALLBACK_TICKS = 400;   // 200 s after the last version-1 query

struct ip_mreq;

extern "C" {
extern IGMP_REC igmp[IGMP_RECORDS];
extern uint32_t igmpCount[IGMP_MAX_IFIDX];   // joined groups per interface index 1..4
extern uint32_t igmp_version;                 // 2, or 1 while a version-1 querier is heard
extern uint32_t igmp_upgrade_timer;           // half-second ticks left at version 1
extern uint32_t _IGMPForceVersion1;           // non-zero: always version 1, no leaves
// Received messages dropped, general and group queries, other hosts' reports; reports and
// leaves sent.
extern uint32_t _IGMPInDiscard, _IGMPInQuery, _IGMPInQueryGroup, _IGMPInResponse, _IGMPOutResponse;

void IGMPMsg(uint32_t Msg);
// The socket options: 0 or 22 (no such interface), 12 (no memory), 55 (join refused); the
// leave 0, 22 or 49 (not a member).
int IGMPJoin(void* hSock, ip_mreq* ptr_ipmreq);
int IGMPLeave(void* hSock, ip_mreq* ptr_ipmreq);
// A closing socket's memberships: each leaves on the interface it joined (even when the
// interface's address has gone since) and its record is freed.
void IGMPSockClose(void* hSock);
// 1 joined (or one more reference), 0 refused. An index of 0 means 1.
uint32_t IGMPJoinHostGroup(uint32_t IpAddr, uint32_t IfIdx);
void IGMPLeaveHostGroup(uint32_t IpAddr, uint32_t IfIdx);
// 1 when the group is joined on that interface index, else 0.
uint32_t IGMPTestGroup(uint32_t IpAddr, uint32_t IfIdx);
// Adds (fAdd 1) or removes the group's link-layer address on the interface's filter: 1 done or
// nothing to do, 0 failed.
uint32_t IGMPDoMCast(uint32_t IfIdx, uint32_t IpAddr, uint32_t fAdd);
// A report (ingroup 1) or a leave (ingroup 0) for record recidx.
void IGMPSendReply(uint32_t recidx, uint32_t ingroup);
// One half-second tick: 1 while reports or the version fallback are pending, else 0.
uint32_t IGMPTimer(void);
void IGMPInput(PBM_Pkt* pPkt);
}
