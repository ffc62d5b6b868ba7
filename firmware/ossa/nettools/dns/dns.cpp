// The DNS resolver (dns.h): lookups turned into questions, questions answered locally or by the
// name servers, answers packed into the caller's HOSTENT.
#include "ossa/nettools/dns/dns.h"

#include <cstring>

#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/dns/dnslocal.h"
#include "ossa/nettools/inet/inet.h"
#include "ossa/nettools/ipaddr/ipaddr.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock/sockoptval.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr size_t kNameRoom = 256;          // a forward lookup's name: 255 characters
constexpr size_t kQueryNameMax = 127;
constexpr uint32_t kDomainRoom = 64;
constexpr uint32_t kNibbleRoom = 64;
constexpr uint32_t kServerSlots = 3;
constexpr int kTries = 3;
constexpr uint32_t kTryMs = 2000;
constexpr uint16_t kDnsPort = 53;
constexpr int kReceiveRoom = 1000;
constexpr uint32_t kClockStepsPerMs = 250;   // OSSA_clock4us

// ---- Names ----------------------------------------------------------------------------------

// Name copied into work (kNameRoom bytes) with one trailing dot removed; false when it has
// kNameRoom characters or more. dotted says whether it had a dot.
bool work_name(const char* Name, char (&work)[kNameRoom], bool& dotted)
{
    const size_t len = strnlen(Name, kNameRoom);
    if (len >= kNameRoom) return false;
    std::memcpy(work, Name, len + 1);
    dotted = std::strchr(work, '.') != nullptr;
    if (len > 0 && work[len - 1] == '.') work[len - 1] = 0;
    return true;
}

// ---- The packed host entry ------------------------------------------------------------------

// The caller's buffer: the HOSTENT, then the packed area filled from its start. room may go
// below zero by an item's spare byte; nothing is written unless the room holds what is written.
struct Packer {
    HOSTENT* h;
    int family;   // of the lookup: how a PTR answer's owner name reads as an address
    uint8_t* area;
    int room;
    int used = 0;

    uint8_t* at() const { return area + used; }
    bool holds(int n) const { return room >= n; }
    void take(int n)
    {
        used += n;
        room -= n;
    }
    // Copies n bytes at the packing point (after holds(n)).
    void write(const void* p, int n) const { std::memcpy(at(), p, static_cast<size_t>(n)); }
    // One address of h_length bytes and its spare byte; listed while there is a free slot.
    bool add_address(const void* addr)
    {
        if (!holds(h->h_length + 1)) return false;
        write(addr, h->h_length);
        if (h->h_addrcnt < HOSTENT_MAXADDR) h->h_addr_list[h->h_addrcnt++] = reinterpret_cast<char*>(at());
        take(h->h_length + 1);
        return true;
    }
    // A CNAME or PTR target becomes the name: DataLength + 1 bytes written, one more taken.
    bool add_target(const DNSREC& r)
    {
        const int n = r.DataLength + 1;
        if (!holds(n)) return false;
        write(r.Data, n);
        h->h_name = reinterpret_cast<char*>(at());
        take(n + 1);
        return true;
    }
};

void use_ipv6(HOSTENT* h)
{
    h->h_addrtype = AF_INET6;
    h->h_length = 16;
}

// One answer record into the host entry; false when the room does not suffice.
bool pack_answer(Packer& pk, const DNSREC& r)
{
    HOSTENT* h = pk.h;
    const int nameLen = static_cast<int>(strnlen(r.Name, sizeof r.Name));
    if (!pk.holds(nameLen + 1)) return false;
    pk.write(r.Name, nameLen);
    pk.at()[nameLen] = 0;   // the owner name's copy, kept only as a first A or AAAA name
    auto keep_owner_name = [&] {
        if (h->h_name) return;
        h->h_name = reinterpret_cast<char*>(pk.at());
        pk.take(nameLen + 2);
    };
    switch (r.Type) {
    case T_A:
        if (r.DataLength != 4) return true;
        keep_owner_name();
        return pk.add_address(r.Data);
    case T_AAAA:
        if (r.DataLength != 16) return true;
        keep_owner_name();
        use_ipv6(h);
        return pk.add_address(r.Data);
    case T_CNAME: return pk.add_target(r);
    case T_PTR: {
        char owner[DNS_NAME_ROOM];
        std::memcpy(owner, r.Name, sizeof owner);
        owner[sizeof owner - 1] = 0;
        if (pk.family == AF_INET) {
            // h_length bytes go in: 16 when an AAAA answer came first, the IPv4 address then
            // followed by zeros.
            uint8_t addr[sizeof(IP6N)] = {};
            const uint32_t v4 = __builtin_bswap32(inet_addr(owner));
            std::memcpy(addr, &v4, sizeof v4);
            if (!pk.add_address(addr)) return false;
        } else {
            IP6N addr;
            use_ipv6(h);
            IPv6PTRStringToIPAddress(owner, &addr);
            if (!pk.add_address(&addr)) return false;
        }
        return pk.add_target(r);
    }
    default: return true;
    }
}

// ---- Name servers ---------------------------------------------------------------------------

void release(DNSREPLY* reply)
{
    if (reply) DNSReplyFree(reply, 1);
}

// What one lookup holds while it asks the servers; released in one place.
struct Exchange {
    SOCKET s = INVALID_SOCKET;
    DNSHDR* msg = nullptr;
    DNSREPLY* parsed = nullptr;
    ~Exchange()
    {
        if (s != INVALID_SOCKET) fdClose(s);
        if (msg) mmFree(msg);
        if (parsed) mmFree(parsed);
    }
    bool open()
    {
        parsed = static_cast<DNSREPLY*>(mmAlloc(sizeof(DNSREPLY)));
        msg = static_cast<DNSHDR*>(mmAlloc(kReceiveRoom));
        if (!parsed || !msg) return false;
        s = OSSA_socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (s == INVALID_SOCKET) return false;
        sockaddr_in any{};
        any.sin_family = AF_INET;
        return OSSA_bind(s, reinterpret_cast<sockaddr*>(&any), SOCKADDR_IN_LEN) == 0 && wait_at_most(kTryMs);
    }
    bool wait_at_most(uint32_t ms) const
    {
        sockoptval::timeval32 tv = sockoptval::ms_timeval(ms);
        return OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
    }
};

// A try's end: no reply; an error reply without authority, held while the next server is
// asked; a final reply.
enum class Outcome { NoReply, Held, Final };

// Whether the datagram of cc bytes from `from` answers query id to server.
bool answers(Exchange& x, int cc, const sockaddr_in& from, uint32_t server, uint16_t id, const DNSREC* pQuery)
{
    if (from.sin_family != AF_INET || from.sin_addr.s_addr != server || from.sin_port != HNC16(kDnsPort)) return false;
    if (!DNSGetReply(x.msg, id, cc, x.parsed)) return false;
    if (DNSReplyAsks(x.msg, cc, pQuery)) return true;
    DNSReplyFree(x.parsed, 0);
    return false;
}

// Up to three tries with one server; an accepted reply replaces what pReply held. Each try has
// one deadline: datagrams that are not the answer never extend it.
Outcome ask_server(Exchange& x, uint32_t server, const DNSREC* pQuery, DNSREPLY* pReply)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = HNC16(kDnsPort);
    to.sin_addr.s_addr = server;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        uint16_t id;
        if (OSSA_randomFill(&id, sizeof id) != 0) return Outcome::NoReply;   // no guessable ids
        const int len = DNSBuildRequest(x.msg, id, pQuery);
        if (len <= 0 || OSSA_sendto(x.s, x.msg, len, 0, reinterpret_cast<sockaddr*>(&to), SOCKADDR_IN_LEN) != len)
            return Outcome::NoReply;
        const uint32_t deadline = OSSA_clock4us() + kTryMs * kClockStepsPerMs;
        for (;;) {
            const int32_t left = static_cast<int32_t>(deadline - OSSA_clock4us());
            if (left <= 0 || !x.wait_at_most((static_cast<uint32_t>(left) + kClockStepsPerMs - 1) / kClockStepsPerMs))
                break;
            sockaddr_in from{};
            int fromLen = sizeof from;
            const int cc =
                OSSA_recvfrom(x.s, x.msg, kReceiveRoom, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (cc < 0) break;
            if (!answers(x, cc, from, server, id, pQuery)) continue;
            DNSReplyFree(pReply, 0);
            *pReply = *x.parsed;
            const bool final = (pReply->Flags & DNS_FLAG_RCODE) == 0 || (pReply->Flags & DNS_FLAG_AA);
            return final ? Outcome::Final : Outcome::Held;
        }
    }
    return Outcome::NoReply;
}

// The configured servers in slot order: 1 answered (pReply holds the reply), 0 not.
int DNSResolveExternal(const DNSREC* pQuery, DNSREPLY* pReply)
{
    Exchange x;
    if (!x.open()) return 0;
    bool held = false;
    for (uint32_t slot = 1; slot <= kServerSlots; ++slot) {
        uint32_t server = 0;
        if (CfgGetImmediate(nullptr, CFG_TAG_SYSTEMINFO, DNS_SYSINFO_NAMESERVER, slot, sizeof server, &server) !=
            static_cast<int>(sizeof server))
            continue;
        const Outcome o = ask_server(x, server, pQuery, pReply);
        if (o == Outcome::Final) return 1;
        held = held || o == Outcome::Held;
    }
    return held ? 1 : 0;
}

// ---- One question to a host entry -----------------------------------------------------------

int DNSResolve(const char* name, int family, uint16_t type, void* pScrapBuf, int size)
{
    if (!pScrapBuf || size < static_cast<int>(sizeof(HOSTENT))) return DNS_EOVERFLOW;
    auto* q = static_cast<DNSREC*>(mmAlloc(sizeof(DNSREC)));
    if (!q) return DNS_ENOMEM;
    if (std::strlen(name) > kQueryNameMax || !DNSLabelsFit(name)) {
        mmFree(q);
        return DNS_EOVERFLOW;
    }
    mmZeroInit(q, sizeof *q);
    std::memcpy(q->Name, name, std::strlen(name) + 1);
    q->Type = type;
    q->Class = C_IN;
    DNSREPLY* reply = nullptr;
    const int answered = DNSResolveQuery(0, q, &reply);
    mmFree(q);
    if (!answered) return DNS_ENODNSREPLY;
    const int rcode = reply->Flags & DNS_FLAG_RCODE;
    if (rcode != 0) {
        release(reply);
        return rcode;
    }
    auto* h = static_cast<HOSTENT*>(pScrapBuf);
    mmZeroInit(h, sizeof *h);
    h->h_addrtype = AF_INET;
    h->h_length = 4;
    Packer pk{h, family, static_cast<uint8_t*>(pScrapBuf) + sizeof(HOSTENT), size - static_cast<int>(sizeof(HOSTENT))};
    int result = DNS_NOERROR;
    const DNSREC* r = reply->pAns;
    for (uint16_t i = 0; i < reply->NumAns && r; ++i, r = r->pNext) {
        if (r->Class != C_IN) continue;
        if (!pack_answer(pk, *r)) {
            result = DNS_EOVERFLOW;
            break;
        }
    }
    release(reply);
    return result;
}

int lookup_v4(const char* Name, void* pScrapBuf, int size)
{
    char work[kNameRoom];
    bool dotted = false;
    if (!work_name(Name, work, dotted)) return DNS_ENOMEM;
    int result = 0;
    if (dotted) {
        result = DNSResolve(work, AF_INET, T_A, pScrapBuf, size);
        if (result == DNS_NOERROR) return result;
    }
    char domain[kDomainRoom];
    if (NtGetPublicHost(nullptr, kDomainRoom, domain) == 1) {
        const size_t len = std::strlen(work), dlen = std::strlen(domain);
        if (len + 1 + dlen <= kNameRoom - 1) {
            if (dlen > 0) {   // an empty domain asks for the name as it stands
                work[len] = '.';
                std::memcpy(work + len + 1, domain, dlen + 1);
            }
            return DNSResolve(work, AF_INET, T_A, pScrapBuf, size);
        }
    }
    return dotted ? result : DNSResolve(work, AF_INET, T_A, pScrapBuf, size);
}

}  // namespace

extern "C" {

const char* const DNSErrorStrings[DNS_ERROR_CODES] = {
    "No Error", "Format Error", "Server Failure", "Does Not Exist", "Not Implemented", "Refused",
    "", "", "", "", "", "", "", "", "", "",
    "Overflow", "Out of Memory", "Socket Error", "No DNS Reply",
};

int DNSGetHostByName(const char* Name, void* pScrapBuf, int size)
{
    return lookup_v4(Name, pScrapBuf, size);
}

int DNSGetHostByName2(const char* Name, int af_family, void* pScrapBuf, int size)
{
    if (af_family == AF_INET) return lookup_v4(Name, pScrapBuf, size);
    if (af_family != AF_INET6) return DNS_ENOTIMP;
    char work[kNameRoom];
    bool dotted = false;
    if (!work_name(Name, work, dotted)) return DNS_ENOMEM;
    if (!dotted) return DNS_EFORMERR;
    return DNSResolve(work, AF_INET6, T_AAAA, pScrapBuf, size);
}

int DNSGetHostByAddr(uint32_t IPAddr, void* pScrapBuf, int size)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&IPAddr);
    char name[DNS_NAME_ROOM];
    OSSA_snprintf(name, sizeof name, "%d.%d.%d.%d.in-addr.arpa", b[3], b[2], b[1], b[0]);
    return DNSResolve(name, AF_INET, T_PTR, pScrapBuf, size);
}

int DNSGetHostByAddr2(IP6N IPAddr, void* pScrapBuf, int size)
{
    auto* nibbles = static_cast<char*>(mmAlloc(kNibbleRoom));
    if (!nibbles) return DNS_ENOMEM;
    int n = 0;
    for (int i = 15; i >= 0; --i)
        n += OSSA_snprintf(nibbles + n, kNibbleRoom - static_cast<size_t>(n), i ? "%x.%x." : "%x.%x",
                           IPAddr.u8[i] & 0xF, IPAddr.u8[i] >> 4);
    char name[DNS_NAME_ROOM];
    OSSA_snprintf(name, sizeof name, "%s.ip6.arpa", nibbles);
    mmFree(nibbles);
    return DNSResolve(name, AF_INET6, T_PTR, pScrapBuf, size);
}

int DNSResolveQuery(uint32_t ReqType, const DNSREC* pQuery, DNSREPLY** ppReply)
{
    auto* reply = static_cast<DNSREPLY*>(mmAlloc(sizeof(DNSREPLY)));
    if (!reply) return 0;
    mmZeroInit(reply, sizeof *reply);
    reply->Flags = static_cast<uint16_t>(DNS_FLAG_QR | DNS_FLAG_RA | ReqType);
    *ppReply = reply;
    if (ReqType != 0) {
        reply->Flags |= DNS_ENOTIMP;
        return 1;
    }
    if (pQuery->Class == C_IN) {
        int (*local)(const DNSREC*, DNSREPLY*) = nullptr;
        switch (pQuery->Type) {
        case T_A:
        case T_CNAME: local = DNSResolveByName; break;
        case T_NS: local = DNSResolveByNS; break;
        case T_PTR: local = DNSResolveByAddr; break;
        default: break;
        }
        if (local && local(pQuery, reply)) return 1;
    }
    if (DNSResolveExternal(pQuery, reply)) return 1;
    release(reply);
    *ppReply = nullptr;
    return 0;
}

int IPv6PTRStringToIPAddress(char* StringIP, IP6N* address)
{
    if (!StringIP || !address) return -1;
    mmZeroInit(address, sizeof *address);
    auto nibble = [](const char* piece) {
        uint32_t v = 0;
        for (const char* p = piece; *p; ++p) {
            const int d = GetHexValue(*p);
            if (d < 0) break;
            v = v << 4 | static_cast<uint32_t>(d);
        }
        return static_cast<uint8_t>(v & 0xF);
    };
    char* save = nullptr;
    char* piece = strtok_r(StringIP, ".", &save);
    for (int i = 15; i >= 0 && piece; --i) {
        const uint8_t low = nibble(piece);
        char* high = strtok_r(nullptr, ".", &save);
        if (!high) break;
        address->u8[i] = static_cast<uint8_t>(nibble(high) << 4 | low);
        piece = strtok_r(nullptr, ".", &save);
    }
    return 0;
}

}  // extern "C"
