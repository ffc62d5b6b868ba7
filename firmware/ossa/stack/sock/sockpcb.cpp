// IPv4 protocol control block lists: one unsorted list per protocol, searched by the input
// paths and by bind and connect for the socket that best matches an address pair.
//
// A search counts wildcards: 0 for an exact match, one per half (local, foreign) that matched
// only through a zero address (or the limited broadcast, which matches every local address).
#include <cstring>

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/sock/pcbfind.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/utils/byteorder.h"

// Keeps the IPv4 sockets of each protocol on a list linked through the SOCK records and finds the
// socket that owns an address pair. Bind and connect first check the list for conflicts and then
// write the socket's local or foreign half; the input paths later search on those same fields.
// SockPcbResolve can go one step further and turn a match on a listener into a new child socket.
// The list work itself is shared code in pcb, which gets the IPv4 steps from the small functions
// below. Addresses and ports are compared as they stand in packets, in network order.
SOCK* pSockList[SOCKPROT_LISTS];
// Last ephemeral port drawn, in host order. draw_port advances before it returns, so the first
// port handed out is 0xE001, and 0xE000 comes up only after the counter wraps.
uint16_t wUserPort = 0xE000;

// The IPv4 list's steps of the shared searches and clean-up (pcbfind.h).
static bool pcb_member(const SOCK* ps, uint32_t group) { return SockMcastIsMember(ps, group); }
static void core_set_error(SOCK* ps, int error) { SockSet(ps, SOL_SOCKET, SO_ERROR, &error, sizeof error); }
static void core_spawn_abort(SOCK* ps) { SockSpawnAbort(ps); }
static void core_abort(SOCK* ps) { SockIntAbort(ps); }
static void core_retire(SOCK* ps) { SockRetire(ps); }

namespace {

using pcb::kNoMatch;
constexpr uint32_t kEphemeralFirst = 0xE000, kEphemeralLast = 0xEFFF;
// 0xEFFF - 0xE000 + 1 = 4096, one full turn of the counter, so that many draws try each port once.
constexpr uint32_t kEphemeralPorts = kEphemeralLast - kEphemeralFirst + 1;

SOCK* sock(void* h) { return static_cast<SOCK*>(h); }

// Steps the shared counter and wraps it from 0xEFFF to 0xE000. The result is in network order
// because it is compared with and stored as LPort.
uint32_t draw_port()
{
    wUserPort = static_cast<uint16_t>(wUserPort + 1);
    if (wUserPort > kEphemeralLast) wUserPort = kEphemeralFirst;
    return HNC16(wUserPort);
}

// With FindAll false the callers here take the best match and read its wildcard count from pwc.
// With FindAll true they pass no count and walk the matches one by one, restarting from the
// pProtNext of the last one.
SOCK* SockPcbFind(SOCK* ps, uint32_t LIP, uint32_t LPort, uint32_t FIP, uint32_t FPort, int* pwc, bool FindAll)
{
    return pcb::find(ps, LIP, LPort, FIP, FPort, pwc, FindAll);
}

SOCK* SockPcbFindRaw(SOCK* ps, uint32_t Prot, uint32_t LIP, uint32_t FIP, int* pwc, bool FindAll)
{
    return pcb::find_raw(ps, Prot, LIP, FIP, pwc, FindAll);
}

// Whether a bind to LIP may share its port with the conflicting socket found there.
bool may_share(uint32_t reuse, uint32_t LIP, const SOCK* found)
{
    // The flag must be set on both sides; one socket alone cannot open its port to others.
    if (reuse & found->OptionFlags & SO_REUSEPORT) return true;
    const bool oneWildcard = (LIP == 0) != (found->LIP == 0);
    return oneWildcard && (reuse & found->OptionFlags & SO_REUSEADDR);
}

// The socket of a new connection to a listener, at the head of its pending queue.
SOCK* spawn(SOCK* ps, uint32_t LIP, uint32_t LPort, uint32_t FIP, uint32_t FPort, uint32_t* MaxFlag)
{
    void* h = nullptr;
    if (int e = SockNew(static_cast<int>(ps->Family), static_cast<int>(ps->SockType), static_cast<int>(ps->Protocol),
                        static_cast<int>(ps->RxBufSize), static_cast<int>(ps->TxBufSize), &h)) {
        // There is no child to carry the error, so the listener gets it and is notified, and
        // MaxFlag tells the caller that the connection was refused for want of resources.
        SockSet(ps, SOL_SOCKET, SO_ERROR, &e, sizeof e);
        SockNotify(ps, SOCK_NOTIFY_ERROR);
        if (MaxFlag) *MaxFlag = 1;
        return nullptr;
    }
    SOCK* c = sock(h);
    // The child takes over the listener's options except SO_ACCEPTCONN; with that bit it would
    // pass for a listener itself in SockPcbResolve.
    c->OptionFlags = ps->OptionFlags & ~SO_ACCEPTCONN;
    c->dwLingerTime = ps->dwLingerTime;
    c->RxTimeout = ps->RxTimeout;
    c->TxTimeout = ps->TxTimeout;
    c->IpFlags = ps->IpFlags;
    c->IpTtl = ps->IpTtl;
    c->IpTos = ps->IpTos;
    if (ps->IpOptSize) {
        c->IpOptSize = ps->IpOptSize;
        mmCopy(c->IpOptions, ps->IpOptions, ps->IpOptSize);
    }
    if (ps->hTP && c->hTP) TcpPrInherit(static_cast<TCPPROT*>(ps->hTP), static_cast<TCPPROT*>(c->hTP));
    // The pair is stored without the conflict checks of bind and connect. SockPcbResolve comes
    // here only when its best match had a wildcard, so no socket on the list holds this exact
    // pair.
    c->LIP = LIP;
    c->LPort = LPort;
    c->FIP = FIP;
    c->FPort = FPort;
    SockValidateRoute(c);
    c->pParent = ps;
    // The head of the queue points back to the listener itself, and later entries to their
    // neighbour. The old head must be relinked before pPending is overwritten.
    c->pPrevQ = ps;
    c->pPending = ps->pPending;
    if (ps->pPending) ps->pPending->pPrevQ = c;
    ps->pPending = c;
    c->StateFlags |= SS_PENDINGQ;
    ++ps->ConnTotal;
    return c;
}

}  // namespace

int SockPcbAttach(void* hSock)
{
    SOCK* ps = sock(hSock);
    // SockProt selects the list here and again in SockPcbDetach, so it must be set before
    // attaching and stay unchanged while the socket is listed.
    pcb::attach(pSockList[ps->SockProt], ps);
    return 0;
}

int SockPcbDetach(void* hSock)
{
    pcb::detach(pSockList[sock(hSock)->SockProt], sock(hSock));
    return 0;
}

int SockPcbBind(void* hSock, uint32_t LIP, uint32_t LPort)
{
    SOCK* ps = sock(hSock);
    // Raw sockets have no ports to compete for, so the values are stored unchecked and several may
    // hold the same address.
    if (ps->SockProt == SOCKPROT_RAW) {
        ps->LIP = LIP;
        ps->LPort = LPort;
        return 0;
    }
    return pcb::bind(pSockList[ps->SockProt], ps, LIP, LPort, kEphemeralPorts, draw_port, may_share);
}

int SockPcbConnect(void* hSock, uint32_t FIP, uint32_t FPort)
{
    SOCK* ps = sock(hSock);
    if (ps->SockProt != SOCKPROT_RAW) {
        // The local half must be settled first: a port, and either an address or a transmit
        // interface. The peer must be complete, since a zero there would act as a wildcard in
        // searches.
        if (ps->LPort == 0 || (ps->LIP == 0 && !ps->hIFTx) || FIP == 0 || FPort == 0) return OSSA_EINVAL;
        int wc = kNoMatch;
        SOCK* other = SockPcbFind(pSockList[ps->SockProt], ps->LIP, ps->LPort, FIP, FPort, &wc, false);
        // Only an exact match held by another socket is a duplicate. A listener on the same port
        // matches with wildcards and does not block the connect, and neither does the socket
        // itself when it names the same peer again.
        if (other && other != ps && wc == 0) return OSSA_EADDRINUSE;
    }
    ps->FIP = FIP;
    ps->FPort = FPort;
    return 0;
}

void* SockPcbResolve(uint32_t SockProt, uint32_t LIP, uint32_t LPort, uint32_t FIP, uint32_t FPort, uint32_t Match,
                     uint32_t* MaxFlag)
{
    if (MaxFlag) *MaxFlag = 0;
    if (SockProt >= SOCKPROT_LISTS) return nullptr;
    int wc = kNoMatch;
    SOCK* ps = SockPcbFind(pSockList[SockProt], LIP, LPort, FIP, FPort, &wc, false);
    if (!ps) return nullptr;
    if (Match == SOCK_RESOLVE_EXACT && wc != 0) return nullptr;
    if (Match != SOCK_RESOLVE_SPAWN) return ps;
    // An exact match means the pair already has its connection, so nothing is spawned for it; a
    // wildcard match counts only if it is a listener.
    if (wc == 0 || !(ps->OptionFlags & SO_ACCEPTCONN)) return nullptr;
    if (!pcb::make_room(ps)) {
        if (MaxFlag) *MaxFlag = 1;
        return nullptr;
    }
    return spawn(ps, LIP, LPort, FIP, FPort, MaxFlag);
}

void* SockPcbResolveChain(void* hSock, uint32_t SockProt, uint32_t Prot, uint32_t LIP, uint32_t LPort, uint32_t FIP,
                          uint32_t FPort)
{
    if (SockProt >= SOCKPROT_LISTS) return nullptr;
    // A null hSock starts at the head, otherwise the search resumes behind the given socket.
    // Feeding each result back in visits all matches, provided that socket is still on the list.
    SOCK* from = hSock ? sock(hSock)->pProtNext : pSockList[SockProt];
    if (SockProt == SOCKPROT_RAW) return SockPcbFindRaw(from, Prot, LIP, FIP, nullptr, true);
    return SockPcbFind(from, LIP, LPort, FIP, FPort, nullptr, true);
}

void SockPcbCtlError(uint32_t Code, IPHDR* pIpHdr)
{
    const uint32_t hl = ip_header_length(pIpHdr);
    const auto* ports = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(pIpHdr) + hl);
    uint32_t prot;
    if (pIpHdr->Protocol == IPPROTO_UDP) prot = SOCKPROT_UDP;
    else if (pIpHdr->Protocol == IPPROTO_TCP) prot = SOCKPROT_TCP;
    else return;
    // The quoted packet is one this host sent, so its source is the local half and its destination
    // the foreign half.
    const uint32_t LIP = pIpHdr->IPSrc, FIP = pIpHdr->IPDst, LPort = ports[0], FPort = ports[1];
    // The sequence number of a quoted TCP header (the quote holds 8 bytes behind the IP header).
    uint32_t quotedSeq = 0;
    if (prot == SOCKPROT_TCP) std::memcpy(&quotedSeq, reinterpret_cast<const uint8_t*>(ports) + 4, 4);
    for (SOCK* ps = SockPcbFind(pSockList[prot], LIP, LPort, FIP, FPort, nullptr, true); ps;
         ps = SockPcbFind(ps->pProtNext, LIP, LPort, FIP, FPort, nullptr, true)) {
        // The search also returns sockets that match through a wildcard. Those are skipped, so a
        // report about one peer does not reach a listener or an unconnected socket on the same
        // port.
        if (pcb::match_count(ps, LIP, FIP, FPort) != 0) continue;
        // Codes 14 to 17 only make the socket look up its route again. The others go to the
        // protocol with the quoted sequence number in host order, which is 0 for UDP.
        if (Code >= 14 && Code <= 17) SockValidateRoute(ps);
        else SockPrCtlError(ps, Code, HNC32(quotedSeq));
    }
}

void SockPcbRtChange(void* hRt)
{
    for (uint32_t prot = SOCKPROT_TCP; prot <= SOCKPROT_RAW; ++prot) {
        for (SOCK* ps = pSockList[prot]; ps; ps = ps->pProtNext) {
            // Each socket that caches the route gives back its own reference. New lookups wait for
            // the second loop, when no socket of this list holds the old route any more.
            if (ps->hRoute == hRt) {
                ps->hRoute = nullptr;
                RtDeRef(hRt);
            }
        }
        for (SOCK* ps = pSockList[prot]; ps; ps = ps->pProtNext) SockValidateRoute(ps);
    }
}

void SockPcbCleanup(void) { pcb::close_out(pSockList[SOCKPROT_TCP]); }

uint32_t SockGetPcb(uint32_t SockProt, uint32_t BufSize, unsigned char* pBuf)
{
    if (SockProt < SOCKPROT_TCP || SockProt > SOCKPROT_RAW || !pBuf) return 0;
    uint32_t n = 0;
    // The subtraction cannot wrap, because n grows only after a whole record has fitted. A buffer
    // of two and a half records yields two.
    for (SOCK* ps = pSockList[SockProt]; ps && BufSize - n * sizeof(SOCKPCB) >= sizeof(SOCKPCB); ps = ps->pProtNext) {
        uint32_t state = ps->hTP ? static_cast<uint32_t>(TcpPrGetState(static_cast<TCPPROT*>(ps->hTP))) : 0;
        if (state == 0 && (ps->OptionFlags & SO_ACCEPTCONN)) state = 1;   // listening
        const SOCKPCB rec = {ps->LIP, ps->LPort, ps->FIP, ps->FPort, state};
        std::memcpy(pBuf + n * sizeof(SOCKPCB), &rec, sizeof rec);   // the caller's buffer has no alignment
        ++n;
    }
    return n;
}

void SockCleanPcb(uint32_t SockProt, uint32_t IPAddress)
{
    if (SockProt < SOCKPROT_TCP || SockProt > SOCKPROT_RAW) return;
    pcb::clean(pSockList[SockProt], IPAddress);
}
