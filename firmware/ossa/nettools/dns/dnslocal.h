// The resolver's local answers: questions about names and addresses in the domain of a
// local-domain network (an interface-address entry whose NetType has DNS_LOCAL_DOMAIN_NET) are
// answered from the configuration with authority, without a datagram: the system's own host
// name (system-information item 12) and the names of the interface's client records (tag 6,
// status 2 or 3). Any other name or address in such a domain does not exist.
//
// Each step is given a class-IN question and the reply (flags QR and RA, no records); it
// returns 1 when it answered (records or a response code in the reply), 0 when the question
// goes on to the name servers, the reply then as it came. Resolver task; no lock of its own.
#pragma once

#include <cstdint>

#include "ossa/nettools/dns/dnsmsg.h"

constexpr uint32_t DNS_LOCAL_DOMAIN_NET = 2;
constexpr uint32_t DNS_LOCAL_TTL = 14400;

// A client record (configuration tag 6, item = interface index); status 2 and 3 are in use.
struct CI_CLIENT {
    uint32_t Status;
    uint32_t IPAddr;
    char Hostname[256];
};

int DNSResolveByName(const DNSREC* pQuery, DNSREPLY* pReply);   // A and CNAME questions
int DNSResolveByAddr(const DNSREC* pQuery, DNSREPLY* pReply);   // PTR
int DNSResolveByNS(const DNSREC* pQuery, DNSREPLY* pReply);     // NS
