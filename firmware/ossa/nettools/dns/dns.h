// The DNS resolver: IPv4 and IPv6 addresses of a host name, and the name of an address, for
// the calling task. Each question is answered locally for the local-domain networks of the
// configuration (dnslocal.h), else by the configured name servers (system-information item 6,
// instances 1 to 3) over UDP port 53, three tries of 2 seconds each. The answer becomes a
// HOSTENT at the start of the caller's work buffer, with the names and addresses it points to
// packed behind it; nothing is ever written beyond the buffer.
//
// A library in the caller's task: no task, no cache, no lock of its own, no state between calls.
// Task context with a descriptor session; a lookup blocks up to about 6 s per silent server.
// The caller must not hold the stack lock. The work buffer must be aligned for the HOSTENT.
#pragma once

#include <cstdint>

#include "ossa/nettools/dns/dnsmsg.h"
#include "ossa/stack/ipv6/ip6n.h"

constexpr int HOSTENT_MAXADDR = 8;

// The system-information items (configuration tag 7) the resolver reads: one name server's
// IPv4 address per instance (1 to 3), and the system's own host name as text.
enum : uint32_t { DNS_SYSINFO_NAMESERVER = 6, DNS_SYSINFO_HOSTNAME = 12 };

struct HOSTENT {
    char* h_name;       // null when no answer gave one
    int h_addrtype;     // AF_INET (2) or AF_INET6 (10)
    int h_length;       // 4 or 16
    int h_addrcnt;      // 0 to HOSTENT_MAXADDR
    char* h_addr_list[HOSTENT_MAXADDR];   // network order, any alignment; null past h_addrcnt
};

// Result codes: 0 to 15 are the reply's response codes, the rest the resolver's own.
enum : int {
    DNS_NOERROR = 0,
    DNS_EFORMERR = 1,
    DNS_ESERVFAIL = 2,
    DNS_ENXDOMAIN = 3,
    DNS_ENOTIMP = 4,
    DNS_EREFUSED = 5,
    DNS_EOVERFLOW = 16,   // name longer than 127 characters, a label over 63, or no room
    DNS_ENOMEM = 17,
    DNS_ESOCKETERROR = 18,
    DNS_ENODNSREPLY = 19,
    DNS_ERROR_CODES = 20,
};

extern "C" {
extern const char* const DNSErrorStrings[DNS_ERROR_CODES];

int DNSGetHostByName(const char* Name, void* pScrapBuf, int size);
int DNSGetHostByName2(const char* Name, int af_family, void* pScrapBuf, int size);
int DNSGetHostByAddr(uint32_t IPAddr, void* pScrapBuf, int size);
int DNSGetHostByAddr2(IP6N IPAddr, void* pScrapBuf, int size);
// Answers one question (ReqType 0: standard query): 1 with a reply from mmAlloc in *ppReply
// that the caller releases with DNSReplyFree(reply, 1); 0 not answered.
int DNSResolveQuery(uint32_t ReqType, const DNSREC* pQuery, DNSREPLY** ppReply);
// The address of an ip6.arpa name's nibble labels (low nibble first, byte 15 first). Splits
// StringIP in place. 0, or -1 for a null argument.
int IPv6PTRStringToIPAddress(char* StringIP, IP6N* address);
}
