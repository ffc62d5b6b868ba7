// IPv4 ICMP: the sending side (errors and redirects for the IPv4 layer and UDP, router
// advertisements for route control), the Internet checksum, the source-route reversal for echo
// replies, the per-type counters, and ICMP input (icmpin.cpp). Everything but ICMPChecksum runs
// under the kernel lock.
//
// Input entry point for tests and fuzzing: ICMPInput takes a packet checked by IPv4 receive
// (data at the IPv4 header, IpHdrLen set, the total length present).
#pragma once

#include <cstdint>

#include "ossa/stack/ip/ip.h"

struct ICMPHDR {
    uint8_t Type;
    uint8_t Code;
    uint16_t Checksum;
    uint32_t Aux;   // the type's first data word: identifier and sequence, gateway, pointer, MTU
};
static_assert(sizeof(ICMPHDR) == 8);

struct ICMPRTAHDR {
    uint8_t NumAddr;
    uint8_t Size;
    uint16_t Lifetime;
    uint32_t IPAddr;
    int32_t Pref;
};
static_assert(sizeof(ICMPRTAHDR) == 12);

enum : uint32_t {
    ICMP_ECHOREPLY = 0,
    ICMP_UNREACH = 3,
    ICMP_SOURCEQUENCH = 4,
    ICMP_REDIRECT = 5,
    ICMP_ECHO = 8,
    ICMP_ROUTERADVERT = 9,
    ICMP_TIMXCEED = 11,
    ICMP_PARAMPROB = 12,
    ICMP_MAXTYPE = 18,
};
enum : uint32_t {
    ICMP_UNREACH_NET = 0,
    ICMP_UNREACH_HOST = 1,
    ICMP_UNREACH_NEEDFRAG = 4,
    ICMP_UNREACH_SRCFAIL = 5,
    ICMP_REDIRECT_HOST = 1,
};
constexpr int ICMP_TYPES = ICMP_MAXTYPE + 1;

extern "C" {
extern uint32_t OSSA_ICMPIn[ICMP_TYPES];
extern uint32_t OSSA_ICMPOut[ICMP_TYPES];
extern uint32_t OSSA_ICMPInErrors;
extern uint32_t OSSA_ICMPOutErrors;
// Echo requests dropped unanswered: replies switched off, or a source no reply may go to.
extern uint32_t OSSA_ICMPEchoRefused;
// Error messages too short for the header and ports they quote: given to raw sockets only.
extern uint32_t OSSA_ICMPShortErrors;
// Redirects from a host that is not the current first hop toward their destination.
extern uint32_t OSSA_ICMPRedirectRefused;

// Clears every counter (the stack's open).
void ICMPClearStats(void);
void ICMPGenPacket(IPHDR* pIpHdr, void* hIFRx, uint32_t Type, uint32_t Code, uint32_t Aux);
void ICMPSendRtAdv(void* hIFTx, uint32_t Life, uint32_t IPAddr, int32_t Pref);
void ICMPChecksum(ICMPHDR* pIcHdr, uint32_t Size);
void ICMPRevSrcRoute(uint32_t IPHdrLen, IPHDR* pIpHdr);
void ICMPInput(PBM_Pkt* pPkt);
}
