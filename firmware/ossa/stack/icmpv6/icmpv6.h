// ICMPv6 of an IPv6 host: the receive entry with its checksum check and dispatch by type, echo,
// the neighbour-discovery messages it sends (solicitations, advertisements, router
// solicitations) and receives (advertisements, solicitations, router advertisements,
// redirects), the three error messages with the rules that keep errors from being sent about
// errors, and received errors handed to the sockets they concern. The stack never answers a
// router solicitation and never sends an advertisement of its own as a router.
//
// Every message is checked against its own length before it is read: options are walked inside
// the message, never past it. Everything runs under the kernel lock.
#pragma once

#include <cstdint>

#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ipv6/ip6n.h"
#include "ossa/stack/pbm/pbm.h"

struct IPV6HDR;

struct ICMPV6STATS {
    uint32_t InMsgs, InErrors, OutMsgs, OutErrors, DADSuccess, DADFailures;
};

// Why received ICMPv6 messages went without effect.
struct ICMPV6DROPSTATS {
    uint32_t UnknownType;   // a type no handler takes (listener queries and reports among them)
    uint32_t BadHeader;     // hop limit, length, code, source, destination or target wrong for the type
    uint32_t BadOption;     // an option of length 0 or running past the end of the message
    uint32_t NotOurs;       // a solicitation for an address not (yet) ours, a report of a duplicate of ours
    uint32_t ShortQuote;    // an error whose quote is too short for the header and ports it names
    uint32_t BadCode;       // an error or echo with a code its receiver does not take
    uint32_t BadMtu;        // router advertisements refused for an MTU below 1280 or above the interface's
    uint32_t BadPrefix;     // prefix options ignored (length, lifetimes, link-local, or too short for an address)
    uint32_t NoRoute;       // a redirect from a node that is not the destination's first hop
};

enum : uint8_t {
    ICMPV6_DST_UNREACHABLE = 1,
    ICMPV6_PKT_TOO_BIG = 2,
    ICMPV6_TIME_EXCEEDED = 3,
    ICMPV6_PARAM_PROBLEM = 4,
    ICMPV6_ECHO_REQUEST = 128,
    ICMPV6_ECHO_REPLY = 129,
    ICMPV6_ROUTER_SOLICIT = 133,
    ICMPV6_ROUTER_ADVERT = 134,
    ICMPV6_NEIGHBOR_SOLICIT = 135,
    ICMPV6_NEIGHBOR_ADVERT = 136,
    ICMPV6_REDIRECT = 137,
};

struct ICMPV6HDR {
    uint8_t Type;
    uint8_t Code;
    uint16_t Checksum;
};
// An echo request's or reply's header (network order); the data follow it.
struct ICMPV6_ECHO_HDR {
    uint8_t Type;
    uint8_t Code;
    uint16_t Checksum;
    uint16_t Identifier;
    uint16_t SequenceNum;
};
static_assert(sizeof(ICMPV6_ECHO_HDR) == 8);
struct ICMPV6_RA_HDR {
    uint8_t Type, Code;
    uint16_t Checksum;
    uint8_t CurHopLimit, Flags;
    uint16_t RouterLifetime;
    uint8_t ReachableTime[4];
    uint8_t RetransTime[4];
};
struct ICMPV6_NS_HDR {
    uint8_t Type, Code;
    uint16_t Checksum;
    uint32_t Reserved;
    IP6N TargetAddress;
};
struct ICMPV6_NA_HDR {
    uint8_t Type, Code;
    uint16_t Checksum;
    uint8_t Flags;
    uint8_t Reserved[3];
    IP6N TargetAddress;
};
struct ICMPV6_REDIRECT_HDR {
    uint8_t Type, Code;
    uint16_t Checksum;
    uint32_t Reserved;
    IP6N TargetAddress;
    IP6N DestinationAddress;
};
struct ICMPV6_OPT {
    uint8_t Type;
    uint8_t Length;   // units of 8 bytes, the two header bytes included
};
struct ICMPV6_PREFIX_OPT {
    uint8_t Type, Length;
    uint8_t PrefixLength, Flags;
    uint8_t ValidLifetime[4];
    uint8_t PreferredLifetime[4];
    uint8_t Reserved[4];
    IP6N Prefix;
};
static_assert(sizeof(ICMPV6HDR) == 4 && sizeof(ICMPV6_RA_HDR) == 16 && sizeof(ICMPV6_NS_HDR) == 24);
static_assert(sizeof(ICMPV6_NA_HDR) == 24 && sizeof(ICMPV6_REDIRECT_HDR) == 40 && sizeof(ICMPV6_PREFIX_OPT) == 32);

enum : uint8_t { ND_OPT_SOURCE_LLADDR = 1, ND_OPT_TARGET_LLADDR = 2, ND_OPT_PREFIX = 3, ND_OPT_REDIRECTED = 4, ND_OPT_MTU = 5 };

extern "C" {
extern ICMPV6STATS OSSA_icmp6stats;
extern ICMPV6DROPSTATS OSSA_icmp6drops;

// Receive entry: data at the ICMPv6 message, ValidLen its length; takes the packet. 0 a handler
// took it, -1 refused and freed.
int ICMPv6RxPacket(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr);

// Neighbour discovery out (hop limit 255, on the interface given): 0, or -1 when no packet is
// available. A solicitation from :: carries no source link-layer option.
int ICMPv6SendNS(NETIF_DEVICE* ptr_device, IP6N DstAddress, IP6N SrcAddress, IP6N TargetAddress);
int ICMPv6SendNA(NETIF_DEVICE* ptr_device, IP6N DstAddress, IP6N SrcAddress, IP6N TargetAddress, int Flags);
int ICMPv6SendRS(NETIF_DEVICE* ptr_device, IP6N SrcAddress);

// Errors about a packet the caller keeps (pIpHdr at its IPv6 header): 0 sent or not to be sent
// (multicast destination), -1 refused (code, no header, an error about an error, no route).
int ICMPv6SendDstUnreachable(int Code, PBM_Pkt* pOrgPkt);
int ICMPv6SendTimeExceeded(int Code, PBM_Pkt* pOrgPkt);
int ICMPv6SendParameterProblem(int Code, PBM_Pkt* pOrgPkt, uint32_t Pointer);
int IsICMPv6ErrorPkt(PBM_Pkt* pPkt);
// The checksum of `len` bytes of message (its checksum field taken as it is) with the pseudo
// header of src and dst.
uint16_t ICMPv6Checksum(const uint8_t* msg, uint32_t len, IP6N src, IP6N dst);

// Receivers by type: 0 took the packet, -1 left it to the caller.
int ICMPv6RecvEchoRequest(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr);
int ICMPv6RecvRS(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr);
int ICMPv6RecvRA(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr);
int ICMPv6RecvNS(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr);
int ICMPv6RecvNA(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr);
int ICMPv6RecvRedirect(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr);
int ICMPv6RecvDstUnreachable(PBM_Pkt* pPkt);
int ICMPv6RecvPktTooBig(PBM_Pkt* pPkt);
int ICMPv6RecvTimeExceeded(PBM_Pkt* pPkt);
int ICMPv6RecvParamProblem(PBM_Pkt* pPkt);
// Hands an error number to every IPv6 socket the quoted header inside a received error
// concerns; the caller has checked that the quote holds the header and the ports.
void ICMPv6SocketErrorInterface(uint32_t Code, IPV6HDR* ptr_Orgipv6hdr);
}

// The options of a neighbour-discovery message: `len` bytes from `opt`. Calls fn(type, option,
// option bytes) for each and stops at the first option of length 0 or one that runs past the
// end: false then (counted as BadOption), true when every option was whole.
template <typename Fn>
bool ICMPv6WalkOptions(const uint8_t* opt, uint32_t len, Fn fn)
{
    for (uint32_t at = 0; at < len;) {
        if (len - at < 2 || opt[at + 1] == 0 || static_cast<uint32_t>(opt[at + 1]) * 8 > len - at) {
            ++OSSA_icmp6drops.BadOption;
            return false;
        }
        const uint32_t n = static_cast<uint32_t>(opt[at + 1]) * 8;
        fn(opt[at], opt + at, n);
        at += n;
    }
    return true;
}
