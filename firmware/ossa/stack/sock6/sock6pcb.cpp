// IPv6 protocol control block lists: one unsorted list per protocol, searched (pcbfind.h) by
// the input paths and by bind and connect; a connection request to a listener spawns its
// child here. Addresses match as whole 128-bit values, :: being
// the wildcard; neither a scope nor an interface takes part in a match.
#include "ossa/os/osif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/route6/route6.h"
#include "ossa/stack/sock/pcbfind.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/utils/byteorder.h"

SOCK6* pSock6List[SOCKPROT_LISTS];
uint32_t pcb6::wUserPort = 0xE000;

// The IPv6 lists' steps of the shared searches and clean-up (pcbfind.h).
static bool pcb_member(const SOCK6* ps, const IP6N& group) { return Sock6McastIsMember(ps, group) != 0; }
static void core_set_error(SOCK6* ps, int error) { Sock6Set(ps, SOL_SOCKET, SO_ERROR, &error, sizeof error); }
static void core_spawn_abort(SOCK6* ps) { Sock6SpawnAbort(ps); }
static void core_abort(SOCK6* ps) { Sock6IntAbort(ps); }
static void core_retire(SOCK6* ps) { Sock6Retire(ps); }

namespace {

using pcb::kNoMatch;
constexpr uint32_t kEphemeralFirst = 0xE000, kEphemeralLast = 0xEFFF;
constexpr uint32_t kEphemeralPorts = kEphemeralLast - kEphemeralFirst + 1;

SOCK6* sock(void* h) { return static_cast<SOCK6*>(h); }

uint32_t draw_port()
{
    uint32_t& counter = pcb6::wUserPort;
    counter = counter + 1 > kEphemeralLast ? kEphemeralFirst : counter + 1;
    return HNC16(static_cast<uint16_t>(counter));
}

SOCK6* find(SOCK6* ps, IP6N LIP, uint32_t LPort, IP6N FIP, uint32_t FPort, int* pwc, bool FindAll)
{
    return pcb::find(ps, LIP, LPort, FIP, FPort, pwc, FindAll);
}

// Whether a bind to LIP may share its port with the conflicting socket found there: both ask
// for port reuse; a wildcard bind beside a specific one; a specific bind beside a wildcard one
// when both ask for address reuse.
bool may_share(uint32_t reuse, IP6N LIP, const SOCK6* found)
{
    if (reuse & found->OptionFlags & SO_REUSEPORT) return true;
    const bool mineAny = IPv6IsUnspecified(LIP), otherAny = IPv6IsUnspecified(found->LIP);
    if (mineAny && !otherAny) return true;
    return !mineAny && otherAny && (reuse & found->OptionFlags & SO_REUSEADDR);
}

// Gives a socket a spot on the listener's pending queue: the head.
void queue_pending(SOCK6* listener, SOCK6* child)
{
    child->pParent = listener;
    child->pPrevQ = listener;
    child->pPending = listener->pPending;
    if (listener->pPending) listener->pPending->pPrevQ = child;
    listener->pPending = child;
    child->StateFlags |= SS_PENDINGQ;
    ++listener->ConnTotal;
}

// A connection request reached a listener: its child, or null (MaxFlag set when refused).
SOCK6* spawn(SOCK6* listener, IP6N LIP, uint32_t LPort, IP6N FIP, uint32_t FPort, uint32_t* MaxFlag)
{
    if (!pcb::make_room(listener)) {
        if (MaxFlag) *MaxFlag = 1;
        return nullptr;
    }
    void* h = nullptr;
    int error = Sock6New(listener->Family, listener->SockType, listener->Protocol,
                         static_cast<int>(listener->RxBufSize), static_cast<int>(listener->TxBufSize), &h);
    if (error) {
        Sock6Set(listener, SOL_SOCKET, SO_ERROR, &error, sizeof error);
        Sock6Notify(listener, SOCK_NOTIFY_ERROR);
        if (MaxFlag) *MaxFlag = 1;
        return nullptr;
    }
    SOCK6* child = sock(h);
    child->OptionFlags = listener->OptionFlags & ~SO_ACCEPTCONN;
    child->dwLingerTime = listener->dwLingerTime;
    child->RxTimeout = listener->RxTimeout;
    child->TxTimeout = listener->TxTimeout;
    child->FlowLabel = listener->FlowLabel;
    child->HopLimit = listener->HopLimit;
    child->ScopeId = listener->ScopeId;
    child->LIP = LIP;
    child->LPort = static_cast<uint16_t>(LPort);
    child->FIP = FIP;
    child->FPort = static_cast<uint16_t>(FPort);
    if (listener->hTP && child->hTP) TcpPrInherit(static_cast<TCPPROT*>(listener->hTP), static_cast<TCPPROT*>(child->hTP));
    Sock6ValidateRoute(child);
    queue_pending(listener, child);
    return child;
}

}  // namespace

int Sock6PcbAttach(void* hSock)
{
    pcb::attach(pSock6List[sock(hSock)->SockProt], sock(hSock));
    return 0;
}

int Sock6PcbDetach(void* hSock)
{
    pcb::detach(pSock6List[sock(hSock)->SockProt], sock(hSock));
    return 0;
}

int Sock6PcbBind(void* hSock, IP6N LIP, uint32_t LPort)
{
    SOCK6* ps = sock(hSock);
    if (ps->SockProt == SOCKPROT_RAW) {
        ps->LIP = LIP;
        ps->LPort = static_cast<uint16_t>(LPort);
        return 0;
    }
    return pcb::bind(pSock6List[ps->SockProt], ps, LIP, LPort, kEphemeralPorts, draw_port, may_share);
}

int Sock6PcbConnect(void* hSock, IP6N FIP, uint32_t FPort)
{
    SOCK6* ps = sock(hSock);
    if (ps->SockProt != SOCKPROT_RAW) {
        if (IPv6IsUnspecified(ps->LIP) || IPv6IsUnspecified(FIP) || FPort == 0) return OSSA_EINVAL;
        int wc = kNoMatch;
        SOCK6* other = find(pSock6List[ps->SockProt], ps->LIP, ps->LPort, FIP, FPort, &wc, false);
        if (other && other != ps && wc == 0) return OSSA_EADDRINUSE;
    }
    ps->FIP = FIP;
    ps->FPort = static_cast<uint16_t>(FPort);
    return 0;
}

void* Sock6PcbResolve(uint32_t SockProt, IP6N LIP, uint32_t LPort, IP6N FIP, uint32_t FPort, uint32_t Match,
                      uint32_t* MaxFlag)
{
    if (MaxFlag) *MaxFlag = 0;
    if (SockProt >= SOCKPROT_LISTS) return nullptr;
    int wc = kNoMatch;
    SOCK6* ps = find(pSock6List[SockProt], LIP, LPort, FIP, FPort, &wc, false);
    if (!ps) return nullptr;
    if (Match == SOCK_RESOLVE_EXACT && wc != 0) return nullptr;
    if (Match != SOCK_RESOLVE_SPAWN) return ps;
    if (wc == 0 || !(ps->OptionFlags & SO_ACCEPTCONN)) return nullptr;
    return spawn(ps, LIP, LPort, FIP, FPort, MaxFlag);
}

void* Sock6PcbResolveChain(void* hSock, uint32_t SockProt, uint32_t Prot, IP6N LIP, uint32_t LPort, IP6N FIP,
                           uint32_t FPort)
{
    if (SockProt >= SOCKPROT_LISTS) return nullptr;
    SOCK6* from = hSock ? sock(hSock)->pProtNext : pSock6List[SockProt];
    if (SockProt == SOCKPROT_RAW) return pcb::find_raw(from, Prot, LIP, FIP, nullptr, true);
    return find(from, LIP, LPort, FIP, FPort, nullptr, true);
}

void Sock6PcbRtChange(void* hRt6)
{
    if (!hRt6) return;
    for (uint32_t prot = SOCKPROT_TCP; prot <= SOCKPROT_RAW; ++prot) {
        for (SOCK6* ps = pSock6List[prot]; ps; ps = ps->pProtNext) {
            if (ps->hRoute6 != hRt6) continue;
            ps->hRoute6 = nullptr;
            Rt6Free(hRt6);
        }
    }
}

void Sock6PcbCleanup(void) { pcb::close_out(pSock6List[SOCKPROT_TCP]); }

int Sock6PcbAddressInUse(IP6N IPAddress)
{
    for (uint32_t prot = SOCKPROT_TCP; prot <= SOCKPROT_RAW; ++prot)
        for (const SOCK6* ps = pSock6List[prot]; ps; ps = ps->pProtNext)
            if (IPv6CompareAddress(ps->LIP, IPAddress)) return 1;
    return 0;
}

void Sock6CleanPcb(uint32_t SockProt, IP6N IPAddress)
{
    if (SockProt < SOCKPROT_TCP || SockProt > SOCKPROT_RAW) return;
    pcb::clean(pSock6List[SockProt], IPAddress);
}
