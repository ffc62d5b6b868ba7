// The searches over a protocol control block list, shared by the IPv4 and IPv6 lists: S is the
// socket record (SOCK, SOCK6) and A its address type (uint32_t, IP6N). The address helpers
// pcb_equal, pcb_any, pcb_multicast and pcb_matches_every (an address that matches every local
// address: the IPv4 limited broadcast) are overloaded below for each address type; each list
// defines pcb_member(socket, group) for its record.
//
// A search counts wildcards: 0 for an exact match, one per half (local, foreign) that matched
// only through an unspecified address.
#pragma once

#include <cstdint>

#include "ossa/stack/ipv6/ip6n.h"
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

// The same over a raw list: by protocol (0 in the socket takes all) and addresses alone.
template <typename S, typename A>
S* find_raw(S* ps, uint32_t Prot, A LIP, A FIP, bool FindAll)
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

}  // namespace pcb
