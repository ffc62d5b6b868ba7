// The searches over a protocol control block list, shared by the IPv4 and IPv6 lists: S is the
// socket record (SOCK, SOCK6) and A its address type (uint32_t, IP6N). The address helpers
// pcb_equal, pcb_any, pcb_multicast and pcb_matches_every (an address that matches every local
// address: the IPv4 limited broadcast) are overloaded below for each address type; each list
// defines pcb_member(socket, group) for its record.
//
// A search counts wildcards: 0 for an exact match, one per half (local, foreign) that matched
// only through an unspecified address. Bind, the clean-up of a removed address and the
// close-out of closed TCP sockets are shared too: they call the list's core_set_error,
// core_spawn_abort, core_abort and core_retire for its record.
#pragma once

#include <cstdint>

#include "ossa/stack/fdt/fdt.h"
#include "ossa/stack/ipv6/ip6n.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/utils/byteorder.h"

inline bool pcb_equal(uint32_t a, uint32_t b) { return a == b; }
inline bool pcb_any(uint32_t a) { return a == 0; }
inline bool pcb_multicast(uint32_t a) { return IPN_MULTICAST(a); }
inline bool pcb_matches_every(uint32_t a) { return a == IPN_BROADCAST; }

inline bool pcb_equal(const IP6N& a, const IP6N& b)
{
    return ((a.u32[0] ^ b.u32[0]) | (a.u32[1] ^ b.u32[1]) | (a.u32[2] ^ b.u32[2]) | (a.u32[3] ^ b.u32[3])) == 0;
}
inline bool pcb_any(const IP6N& a) { return (a.u32[0] | a.u32[1] | a.u32[2] | a.u32[3]) == 0; }
inline bool pcb_multicast(const IP6N& a) { return a.u8[0] == 0xFF; }
inline bool pcb_matches_every(const IP6N&) { return false; }

namespace pcb {

constexpr int kNoMatch = 9;

// The wildcard count of one socket against an address pair, or kNoMatch.
template <typename S, typename A>
int match_count(const S* ps, A LIP, A FIP, uint32_t FPort)
{
    int wc;
    if (pcb_equal(LIP, ps->LIP)) wc = 0;
    else if (pcb_any(LIP) || pcb_any(ps->LIP) || pcb_matches_every(LIP)) wc = 1;
    else return kNoMatch;
    if (pcb_equal(FIP, ps->FIP) && FPort == ps->FPort) return wc;
    if ((pcb_any(FIP) && FPort == 0) || (pcb_any(ps->FIP) && ps->FPort == 0)) return wc + 1;
    return kNoMatch;
}

// The best match from ps on (the first one with FindAll), its count through pwc. A multicast
// LIP matches the first socket on the port that is a member of that group, without a count.
template <typename S, typename A>
S* find(S* ps, A LIP, uint32_t LPort, A FIP, uint32_t FPort, int* pwc, bool FindAll)
{
    S* best = nullptr;
    int bestCount = kNoMatch;
    for (; ps; ps = ps->pProtNext) {
        if (ps->LPort == 0 || ps->LPort != LPort) continue;
        if (pcb_multicast(LIP)) {
            if (pcb_member(ps, LIP)) return ps;
            continue;
        }
        int wc = match_count(ps, LIP, FIP, FPort);
        if (wc == kNoMatch) continue;
        if (wc < bestCount) {
            bestCount = wc;
            best = ps;
        }
        if (bestCount == 0 || FindAll) break;
    }
    if (pwc) *pwc = bestCount;
    return best;
}

// The same over a raw list: by protocol (0 in the socket takes all) and addresses alone; the
// best count through pwc when given.
template <typename S, typename A>
S* find_raw(S* ps, uint32_t Prot, A LIP, A FIP, int* pwc, bool FindAll)
{
    S* best = nullptr;
    int bestCount = kNoMatch;
    for (; ps; ps = ps->pProtNext) {
        if (ps->Protocol != 0 && ps->Protocol != Prot) continue;
        int wc;
        if (pcb_equal(LIP, ps->LIP)) wc = 0;
        else if (pcb_any(LIP) || pcb_any(ps->LIP)) wc = 1;
        else continue;
        if (!pcb_equal(FIP, ps->FIP)) {
            if (!pcb_any(FIP) && !pcb_any(ps->FIP)) continue;
            ++wc;
        }
        if (wc < bestCount) {
            bestCount = wc;
            best = ps;
        }
        if (bestCount == 0 || FindAll) break;
    }
    if (pwc) *pwc = bestCount;
    return best;
}

// Attach at the head of a list, and detach.
template <typename S>
void attach(S*& head, S* ps)
{
    ps->pProtNext = head;
    ps->pProtPrev = nullptr;
    if (head) head->pProtPrev = ps;
    head = ps;
}

template <typename S>
void detach(S*& head, S* ps)
{
    if (ps->pProtPrev) ps->pProtPrev->pProtNext = ps->pProtNext;
    else if (head == ps) head = ps->pProtNext;
    if (ps->pProtNext) ps->pProtNext->pProtPrev = ps->pProtPrev;
    ps->pProtNext = ps->pProtPrev = nullptr;
}

// Gives a socket its local address and port after the conflict checks: port 0 keeps the
// socket's port or draws one (a drawn port that is taken draws the next, at most once round
// the range); another socket on the port blocks it unless both addresses are specific and
// differ or mayShare(reuse, LIP, other) allows it. 0 or OSSA_EADDRINUSE.
template <typename S, typename A, typename Draw, typename MayShare>
int bind(S* head, S* ps, A LIP, uint32_t LPort, uint32_t ephemeralPorts, Draw draw, MayShare mayShare)
{
    uint32_t reuse = ps->OptionFlags & (SO_REUSEADDR | SO_REUSEPORT);
    if (reuse == SO_REUSEADDR && pcb_multicast(LIP)) reuse = SO_REUSEADDR | SO_REUSEPORT;
    bool drawn = false;
    if (LPort == 0) {
        LPort = ps->LPort;
        if (LPort == 0) {
            LPort = draw();
            drawn = true;
        }
    }
    const A any{};
    for (uint32_t tries = 1;; ++tries) {
        S* found = find(head, LIP, LPort, any, 0, nullptr, false);
        if (!found || found == ps) break;
        if (!pcb_any(LIP) && !pcb_any(found->LIP) && !pcb_equal(LIP, found->LIP)) break;
        if (!drawn) {
            if (mayShare(reuse, LIP, found)) break;
            return OSSA_EADDRINUSE;
        }
        if (tries >= ephemeralPorts) return OSSA_EADDRINUSE;
        LPort = draw();
    }
    ps->LIP = LIP;
    ps->LPort = static_cast<decltype(ps->LPort)>(LPort);
    ps->OptionFlags |= reuse;
    return 0;
}

// Closes every socket of a list bound to IPAddress: its descriptor is set invalid, its waiters
// see OSSA_ENETDOWN; a lingering close is ended, a queued child freed, a socket the
// application already closed freed, any other left as a shell until its descriptor closes.
template <typename S, typename A>
void clean(S* head, A IPAddress)
{
    S* next = nullptr;
    for (S* ps = head; ps; ps = next) {
        next = ps->pProtNext;
        if (!pcb_equal(ps->LIP, IPAddress)) continue;
        fdint_setinvalid(&ps->fd);
        core_set_error(ps, OSSA_ENETDOWN);
        FdSignalEvent(&ps->fd, FD_EVENT_READ | FD_EVENT_WRITE | FD_EVENT_EXCEPT);
        if (ps->StateFlags & SS_LINGERING) {
            ps->StateFlags &= ~SS_LINGERING;
            continue;
        }
        if (ps->pParent) {
            core_spawn_abort(ps);
            continue;
        }
        if (ps->StateFlags & SS_CLOSING) {
            core_abort(ps);
            continue;
        }
        ps->OptionFlags &= ~SO_LINGER;
        core_retire(ps);
    }
}

// A listener at its backlog makes room for a new connection request: the oldest of its children
// still in the handshake (the tail of the pending queue, which grows at its head) gives way, as
// half-open connections from sources that never answer would otherwise hold the backlog until
// their handshake times out. Children established and waiting for accept keep their places.
// True when there is room.
template <typename S>
bool make_room(S* listener)
{
    if (listener->ConnTotal < listener->ConnMax) return true;
    S* oldest = nullptr;
    for (S* c = listener->pPending; c; c = c->pPending) oldest = c;
    if (!oldest) return false;
    ++OSSA_tcpdrops.HalfOpenReplaced;
    // Closed rather than dropped, so that a source that never answers is sent no reset: the
    // close tells the socket layer, which takes the child off the queue and frees it.
    if (auto* pt = static_cast<TCPPROT*>(oldest->hTP)) TcpClose(pt);
    else core_spawn_abort(oldest);
    return listener->ConnTotal < listener->ConnMax;
}

// Frees every TCP socket the application has closed (SS_CLOSING) that TCP still keeps; each
// free unlinks the socket, so the scan starts again from the head.
template <typename S>
void close_out(S* const& head)
{
    for (S* ps = head; ps;) {
        if (ps->StateFlags & SS_CLOSING) {
            core_abort(ps);
            ps = head;
        } else {
            ps = ps->pProtNext;
        }
    }
}

}  // namespace pcb
