// DNS messages: one question record written as a query datagram, and a received datagram read
// into a reply of three record lists. Queries carry no name compression; compression pointers in
// replies are followed, backwards only.
//
// Nothing outside is trusted: a reply is read only within the bytes received and the 512 bytes
// of a DNS message over UDP; a name that runs past them, a pointer that does not lead to an
// earlier position than the labels read so far, a reserved label type or a name longer than its
// room makes the name unreadable, and the section that holds it ends there. Records are single
// allocations of the stack's small-block allocator. No state: any task, on its own buffers.
#pragma once

#include <cstdint>

constexpr uint32_t DNS_MSG_MAX = 512;        // the largest DNS message over UDP
constexpr uint32_t DNS_NAME_ROOM = 128;      // DNSREC Name and Data
constexpr uint32_t DNS_READ_ROOM = 126;      // a name read from a message: 125 characters
constexpr uint32_t DNS_LABEL_MAX = 63;       // what a label's 6-bit length holds

// Header flags, host order.
enum : uint16_t {
    DNS_FLAG_QR = 0x8000,
    DNS_FLAG_AA = 0x0400,
    DNS_FLAG_TC = 0x0200,
    DNS_FLAG_RD = 0x0100,
    DNS_FLAG_RA = 0x0080,
    DNS_FLAG_RCODE = 0x000F,
};
enum : uint16_t { T_A = 1, T_NS = 2, T_CNAME = 5, T_PTR = 12, T_AAAA = 28 };
enum : uint16_t { C_IN = 1 };

// The message as it lies in a buffer: a wire layout, every field big-endian.
struct DNSHDR {
    uint16_t Id;
    uint16_t Flags;
    uint16_t NumQ;
    uint16_t NumA;
    uint16_t NumAuth;
    uint16_t NumAux;
    uint8_t Data[DNS_MSG_MAX - 12];
};
static_assert(sizeof(DNSHDR) == DNS_MSG_MAX);
static_assert(__builtin_offsetof(DNSHDR, Flags) == 2 && __builtin_offsetof(DNSHDR, NumA) == 6 &&
              __builtin_offsetof(DNSHDR, NumAux) == 10 && __builtin_offsetof(DNSHDR, Data) == 12);

// One question or resource record. Name: dotted text without a trailing dot. Data: A and AAAA
// address bytes (DataLength of them); NS, CNAME and PTR a dotted name whose DataLength counts
// its terminator when read from a message, and not when built by the local answers.
struct DNSREC {
    DNSREC* pNext;
    char Name[DNS_NAME_ROOM];
    uint16_t Type;
    uint16_t Class;
    uint32_t Ttl;
    uint16_t DataLength;
    uint8_t Data[DNS_NAME_ROOM];
};

// A parsed reply: each count is the length of its list.
struct DNSREPLY {
    uint16_t Flags;
    uint16_t NumAns;
    DNSREC* pAns;
    uint16_t NumAuth;
    DNSREC* pAuth;
    uint16_t NumAux;
    DNSREC* pAux;
};

// Whether every label of the dotted name fits its length byte (at most DNS_LABEL_MAX).
bool DNSLabelsFit(const char* Name);

extern "C" {
// Writes the query for pQuery's Name, Type and Class with identifier Id at pDNS; its length, or
// 0 when the name has a label longer than DNS_LABEL_MAX (nothing then goes out).
int DNSBuildRequest(DNSHDR* pDNS, uint16_t Id, const DNSREC* pQuery);
// Reads the cc bytes received at pDNS into pReply: 1 accepted (a response to Id with one
// question; a truncated one with no records), 0 refused (pReply holds no records). Bytes past
// cc and past DNS_MSG_MAX are never read.
int DNSGetReply(const DNSHDR* pDNS, uint16_t Id, int cc, DNSREPLY* pReply);
// 1 when the message's question is pQuery's: the name equal without regard to case, the type
// and class equal; 0 otherwise (also when it cannot be read).
int DNSReplyAsks(const DNSHDR* pDNS, int cc, const DNSREC* pQuery);
// Releases the reply's records (walking each list for its count), and the reply itself when
// fFreeReplyBuffer is non-zero (a reply from mmAlloc).
void DNSReplyFree(DNSREPLY* pReply, int fFreeReplyBuffer);
}
