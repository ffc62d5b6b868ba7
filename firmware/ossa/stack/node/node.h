// The route tree: one binary radix tree of NODE records keyed by 32-bit IPv4 addresses (network
// order, bit 0 = the top bit of the first octet). Internal nodes test one bit; leaves carry a
// key (address and mask) and the head of the routes whose masked destination equals it. Two
// permanent end leaves, 0.0.0.0/0 (where default routes hang) and 255.255.255.255/32, bound it.
//
// The route table is the only user; everything runs under the kernel lock. Every leaf returned
// by NodeAdd or NodeFind carries one reference for the caller, given back with NodeDeRef or
// handed to NodeFind as the continuation.
#pragma once

#include <cstdint>

enum : uint32_t {
    NODEFLAG_LEFTMASK = 0x01,   // internal: the subtree's leftmost leaf is no longer than BitOffset
    NODEFLAG_LEAF = 0x02,
    NODEFLAG_LEFTEND = 0x04,
    NODEFLAG_RIGHTEND = 0x08,
};

struct NODE {
    uint32_t Type;         // HTYPE_NODE while alive
    uint32_t RefCount;     // 0xFFFF: permanent
    NODE* pUp;
    NODE* pLeft;
    NODE* pRight;
    uint32_t Flags;
    uint32_t BitOffset;    // internal: the tested bit
    uint32_t dwTestMask;   // internal: that bit as a network-order word
    void* hRt;             // leaf: first route
    uint32_t LastMaskBits;
    uint32_t dwLastIPAddr;
    uint32_t dwLastIPMask;
};
static_assert(sizeof(NODE) == 12 * 4);

extern "C" {
extern NODE* pRoot;

void NodeTreeNew(void);
void NodeTreeFree(void);
// The leaf for IPAddr AND IPMask, created when new; null when memory ran out.
void* NodeAdd(uint32_t IPAddr, uint32_t IPMask, uint32_t wMaskBits);
// The most specific leaf covering IPAddr; with a continuation leaf, the next less specific one
// (the continuation's reference is given back). Never continue from the left end leaf.
void* NodeFind(uint32_t IPAddr, void* hNodeContinue);
void NodeDeRef(void* h);
// The next leaf in ascending key order (the left end leaf for null), or null; no reference.
void* NodeWalk(void* h);
void* NodeGetRt(void* h);
void NodeSetRt(void* h, void* hRt);
}
