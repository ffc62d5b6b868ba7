// The resolver's local answers (dnslocal.h). Configuration reads take the configuration's own
// lock and the interface queries the stack lock, each inside the call that needs it.
#include "ossa/nettools/dns/dnslocal.h"

#include <cstring>

#include "ossa/netctrl/netsrv.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/dns/dns.h"
#include "ossa/nettools/inet/inet.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr size_t kHostNameRoom = 255;
constexpr size_t kHostPartMax = 255;

// The interfaces' indices, released with the list.
struct Interfaces {
    uint16_t* index = nullptr;
    uint16_t count = 0;
    ~Interfaces()
    {
        if (index) mmFree(index);
    }
};

// Fills ifs; false (with the step's message) when the registry cannot be asked.
bool list_interfaces(const char* who, Interfaces& ifs)
{
    int rc = DREBIoctl(DREB_GET_NUM_DREB_OBJ, nullptr, &ifs.count, sizeof ifs.count);
    if (rc < 0) {
        DbgPrintf(DBG_INFO, "%s: DREBIOCTL (DREB_GET_NUM_DREB_OBJ) Failed with error code: %d\n", who, rc);
        return false;
    }
    if (ifs.count == 0) return true;
    ifs.index = static_cast<uint16_t*>(mmAlloc(ifs.count * sizeof(uint16_t)));
    if (!ifs.index) {
        DbgPrintf(DBG_INFO, "%s: FATAL Error: Out of memory\n", who);
        return false;
    }
    rc = DREBIoctl(DREB_GET_ALL_INDEX, nullptr, ifs.index, ifs.count * sizeof(uint16_t));
    if (rc < 0) {
        DbgPrintf(DBG_INFO, "%s: DREBIOCTL (DREB_GET_ALL_INDEX) Failed with error code: %d\n", who, rc);
        return false;
    }
    return true;
}

// A local-domain network: its interface, address, mask and domain (terminated).
struct LocalNet {
    uint32_t ifIdx;
    uint32_t IPAddr;
    uint32_t IPMask;
    char Domain[sizeof CI_IPNET::Domain + 1];
};

// Calls f(net) for every local-domain network, interfaces in list order, entries from instance
// 1, until f returns true. None when the interfaces cannot be listed.
template <typename F>
void for_each_local_net(const char* who, F f)
{
    Interfaces ifs;
    if (!list_interfaces(who, ifs)) return;
    for (uint16_t i = 0; i < ifs.count; ++i) {
        CI_IPNET ci;
        for (uint32_t instance = 1;
             CfgGetImmediate(nullptr, CFG_TAG_IFADDR, ifs.index[i], instance, sizeof ci, &ci) != 0; ++instance) {
            if (!(ci.NetType & DNS_LOCAL_DOMAIN_NET)) continue;
            LocalNet net{ifs.index[i], ci.IPAddr, ci.IPMask, {}};
            std::memcpy(net.Domain, ci.Domain, sizeof ci.Domain);
            if (f(net)) return;
        }
    }
}

// The first client record in use on the interface that match(record) accepts.
template <typename F>
bool find_client(uint32_t ifIdx, CI_CLIENT& c, F match)
{
    for (uint32_t instance = 1;; ++instance) {
        mmZeroInit(&c, sizeof c);
        if (CfgGetImmediate(nullptr, CFG_TAG_LEASECLIENT, ifIdx, instance, sizeof c, &c) == 0) return false;
        c.Hostname[sizeof c.Hostname - 1] = 0;
        if ((c.Status == 2 || c.Status == 3) && match(c)) return true;
    }
}

void own_host_name(char (&name)[kHostNameRoom + 1])
{
    const int n = CfgGetImmediate(nullptr, CFG_TAG_SYSTEMINFO, DNS_SYSINFO_HOSTNAME, 1, kHostNameRoom, name);
    name[n > 0 ? n : 0] = 0;
}

// Whether host, a dot and domain fit a record's data.
bool fits_record(const char* host, const char* domain)
{
    return std::strlen(host) + 1 + std::strlen(domain) < DNS_NAME_ROOM;
}

// A record of the question's class with the local TTL; null when none is free.
DNSREC* new_record(const char* owner, uint16_t type)
{
    auto* r = static_cast<DNSREC*>(mmAlloc(sizeof(DNSREC)));
    if (!r) return nullptr;
    mmZeroInit(r, sizeof *r);
    std::memcpy(r->Name, owner, strnlen(owner, sizeof r->Name - 1));   // zeroed: terminated
    r->Type = type;
    r->Class = C_IN;
    r->Ttl = DNS_LOCAL_TTL;
    return r;
}

void set_address(DNSREC* r, uint32_t IPAddr)
{
    std::memcpy(r->Data, &IPAddr, 4);
    r->DataLength = 4;
}

// host.domain as the record's data (fits_record checked by the caller).
void set_name(DNSREC* r, const char* host, const char* domain)
{
    const int n = OSSA_snprintf(reinterpret_cast<char*>(r->Data), sizeof r->Data, "%s.%s", host, domain);
    r->DataLength = static_cast<uint16_t>(n);
}

// Hangs the first record (and the second, when there is one) as the reply's answers with AA.
int answer(DNSREPLY* pReply, DNSREC* first, DNSREC* second)
{
    first->pNext = second;
    pReply->pAns = first;
    pReply->NumAns = second ? 2 : 1;
    pReply->Flags |= DNS_FLAG_AA;
    return 1;
}

int server_failure(DNSREPLY* pReply)
{
    pReply->Flags |= DNS_ESERVFAIL;
    return 1;
}

int does_not_exist(DNSREPLY* pReply)
{
    pReply->Flags |= DNS_FLAG_AA;
    pReply->Flags |= DNS_ENXDOMAIN;
    return 1;
}

// The A answer and the CNAME naming host in domain.
int answer_host(const DNSREC* pQuery, DNSREPLY* pReply, uint32_t IPAddr, const char* host, const char* domain)
{
    if (!fits_record(host, domain)) return 0;
    DNSREC* a = new_record(pQuery->Name, T_A);
    if (!a) return server_failure(pReply);
    set_address(a, IPAddr);
    DNSREC* cname = new_record(pQuery->Name, T_CNAME);
    if (cname) set_name(cname, host, domain);
    return answer(pReply, a, cname);
}

}  // namespace

int DNSResolveByName(const DNSREC* pQuery, DNSREPLY* pReply)
{
    char own[kHostNameRoom + 1];
    own_host_name(own);
    bool matched = false;
    int answered = -1;   // 1 answered, 0 given up, -1 no host found
    for_each_local_net("DNSResolveByName", [&](const LocalNet& net) {
        const char* name = pQuery->Name;
        const char* dot = std::strchr(name, '.');
        while (dot && stricmp(dot + 1, net.Domain) != 0) dot = std::strchr(dot + 1, '.');
        if (!dot) return false;
        const size_t hostLen = static_cast<size_t>(dot - name);
        if (hostLen == 0 || hostLen > kHostPartMax) return false;
        char host[kHostPartMax + 1];
        std::memcpy(host, name, hostLen);
        host[hostLen] = 0;
        if (stricmp(host, own) == 0) {
            answered = answer_host(pQuery, pReply, net.IPAddr, own, net.Domain);
            return true;
        }
        CI_CLIENT c;
        if (find_client(net.ifIdx, c, [&](const CI_CLIENT& r) { return stricmp(r.Hostname, host) == 0; })) {
            answered = answer_host(pQuery, pReply, c.IPAddr, c.Hostname, net.Domain);
            return true;
        }
        matched = true;
        return false;
    });
    if (answered >= 0) return answered;
    return matched ? does_not_exist(pReply) : 0;
}

int DNSResolveByAddr(const DNSREC* pQuery, DNSREPLY* pReply)
{
    // 4.3.2.1.in-addr.arpa asks for 1.2.3.4: the first four labels, reversed.
    const uint32_t addr = __builtin_bswap32(inet_addr(pQuery->Name));
    char own[kHostNameRoom + 1];
    own_host_name(own);
    bool matched = false;
    int answered = -1;   // 1 answered, 0 given up, -1 no host found
    for_each_local_net("DNSResolveByAddr", [&](const LocalNet& net) {
        if ((addr & net.IPMask) != (net.IPAddr & net.IPMask)) return false;
        const char* host = nullptr;
        CI_CLIENT c;
        if (addr == net.IPAddr) host = own;
        else if (find_client(net.ifIdx, c, [&](const CI_CLIENT& r) { return r.IPAddr == addr; })) host = c.Hostname;
        if (!host) {
            matched = true;
            return false;
        }
        if (!fits_record(host, net.Domain)) {
            answered = 0;
            return true;
        }
        DNSREC* ptr = new_record(pQuery->Name, T_PTR);
        if (!ptr) {
            answered = server_failure(pReply);
            return true;
        }
        set_name(ptr, host, net.Domain);
        answered = answer(pReply, ptr, nullptr);
        return true;
    });
    if (answered >= 0) return answered;
    return matched ? does_not_exist(pReply) : 0;
}

int DNSResolveByNS(const DNSREC* pQuery, DNSREPLY* pReply)
{
    char own[kHostNameRoom + 1];
    own_host_name(own);
    int answered = -1;   // 1 answered, 0 given up, -1 no host found
    for_each_local_net("DNSResolveByNS", [&](const LocalNet& net) {
        const char* part = pQuery->Name;
        while (part && stricmp(part, net.Domain) != 0) {
            part = std::strchr(part, '.');
            if (part) ++part;
        }
        if (!part) return false;
        if (!fits_record(own, net.Domain)) {
            answered = 0;
            return true;
        }
        DNSREC* ns = new_record(pQuery->Name, T_NS);
        if (!ns) {
            answered = server_failure(pReply);
            return true;
        }
        set_name(ns, own, net.Domain);
        DNSREC* a = new_record(reinterpret_cast<const char*>(ns->Data), T_A);
        if (a) set_address(a, net.IPAddr);
        answered = answer(pReply, ns, a);
        return true;
    });
    return answered > 0 ? 1 : 0;
}
