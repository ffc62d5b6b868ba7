// The IPv4 route table: one RT per route in the route tree, reference counted, with an expiry
// list checked by the module's timer. Network routes (cloning), host routes to neighbours (each
// owning its ARP entry), local routes to the stack's own addresses and gateway routes.
//
// Everything runs under the kernel lock. Whoever receives a route from RtCreate, RtFind or a
// walk step owns one reference and gives it back with RtDeRef.
#pragma once

#include <cstdint>

#include "ossa/stack/utils/byteorder.h"

enum : uint32_t {
    RTFLAG_UP = 0x0001,
    RTFLAG_EXPIRED = 0x0002,
    RTFLAG_CLONED = 0x0004,
    RTFLAG_STATIC = 0x0008,
    RTFLAG_BLACKHOLE = 0x0010,
    RTFLAG_REJECT = 0x0020,
    RTFLAG_MODIFIED = 0x0040,
    RTFLAG_DYNAMIC = 0x0080,
    RTFLAG_PROXYPUB = 0x0100,
    RTFLAG_PROXY = 0x0200,
    RTFLAG_CLONING = 0x0400,
    RTFLAG_HOST = 0x0800,
    RTFLAG_GATEWAY = 0x1000,
    RTFLAG_LOCAL = 0x2000,
};

enum : uint32_t {
    RTCALL_REPORT = 0x01,
    RTCALL_CLONE = 0x02,
    RTCALL_DIRECT = 0x04,
    RTCALL_PROXY = 0x08,
    RTCALL_PROXYPUB = 0x10,
};

// Failure codes recorded in FailCode.
enum : uint32_t { RT_FAIL_ARP = 2, RT_FAIL_CONFIG = 3 };

constexpr uint32_t TIMERMSG_ROUTE = 150;
// Bounds of the host routes the wire can make: those made by redirects (the oldest gives way)
// and the cloned and learnt neighbours (the oldest idle one gives way, else none is made).
constexpr uint32_t RT_MAX_REDIRECT = 64;
constexpr uint32_t RT_MAX_CLONED = 320;

struct RT {
    uint32_t Type;       // HTYPE_RT while alive
    uint32_t RefCount;   // 0xFFFF: permanent
    RT* pNextExp;
    uint32_t dwTimeout;  // absolute uptime seconds; 0: not on the expiry list
    void* hNode;         // the leaf carrying the route; null outside the tree
    RT* pNext;           // next route on the leaf
    uint32_t Flags;
    uint32_t IPAddr;
    uint32_t IPMask;
    uint32_t MaskBits;
    uint32_t FailCode;
    void* hIF;
    uint32_t ProtMTU;
    uint32_t IPGate;
    void* hLLI;          // host routes over Ethernet: the neighbour's ARP entry, owned
};
static_assert(sizeof(RT) == 15 * 4);

// Whether a mask (network order) is leading ones only: a mask with holes would share its tree
// key with routes it does not cover, so routes and bindings refuse one.
constexpr bool RtMaskContiguous(uint32_t mask)
{
    const uint32_t host = ~HNC32(mask);
    return (host & (host + 1)) == 0;
}

extern "C" {
void* RtCreate(uint32_t CallFlags, uint32_t Flags, uint32_t IPAddr, uint32_t IPMask, void* hIF, uint32_t IPGate,
               const uint8_t* pMacAddr);
void* RtFind(uint32_t wCallFlags, uint32_t IP);
void RtRedirect(uint32_t IPHost, uint32_t IPGate);
void RtRemove(void* hRt, uint32_t CallFlags, uint32_t FailCode);
void RtSetFailure(void* hRt, uint32_t CallFlags, uint32_t FailCode);
void RtSetTimeout(void* hRt, uint32_t dwTimeout);
void RtDeRef(void* hRt);
void* RtWalkBegin(void);
void* RtWalkNext(void* hRt);
void RtWalkEnd(void* hRt);
void RouteMsg(uint32_t Msg);
}
