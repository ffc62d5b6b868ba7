// The route tree (see node.h): insertion, longest match with backtracking, reference-counted
// removal and the in-order walk.
#include "ossa/stack/node/node.h"

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/utils/byteorder.h"

NODE* pRoot;

namespace {

constexpr uint32_t kPermanent = 0xFFFF;
constexpr uint32_t kLeftEnd = NODEFLAG_LEAF | NODEFLAG_LEFTEND;
constexpr uint32_t kRightEnd = NODEFLAG_LEAF | NODEFLAG_RIGHTEND;

NODE* node(void* h) { return static_cast<NODE*>(h); }
bool is_leaf(const NODE* n) { return n->Flags & NODEFLAG_LEAF; }
bool is_end(const NODE* n) { return n->Flags & (NODEFLAG_LEFTEND | NODEFLAG_RIGHTEND); }

NODE* NodeNew(uint32_t Flags, uint32_t wBitOffset)
{
    auto* n = static_cast<NODE*>(mmAlloc(sizeof(NODE)));
    if (!n) {
        DbgPrintf(DBG_WARN, "NodeNew: OOM");
        NotifyLowResource();
        return nullptr;
    }
    *n = {};
    n->Type = HTYPE_NODE;
    n->RefCount = 1;
    n->Flags = Flags;
    if (!(Flags & NODEFLAG_LEAF)) {
        n->BitOffset = wBitOffset;
        // The mask is kept in network order so that it can be ANDed with an address as it stands.
        // Bit 8 gives 1 << 23, or 0x00800000, the top bit of the second octet.
        n->dwTestMask = HNC32(1u << (31 - wBitOffset));
    }
    return n;
}

void NodeFree(NODE* n)
{
    n->Type = 0;
    mmFree(n);
}

// Only the bits that nodes test steer the way down, so the leaf reached may differ from key
// elsewhere; callers must compare it themselves.
NODE* descend(NODE* n, uint32_t key)
{
    while (!is_leaf(n)) n = (key & n->dwTestMask) ? n->pRight : n->pLeft;
    return n;
}

// Refreshes the left-mask information of every ancestor of which n's subtree is the left edge.
void NodeUpdatePL(NODE* n)
{
    const uint32_t bits = n->LastMaskBits, mask = n->dwLastIPMask;
    for (NODE* c = n; NODE* p = c->pUp; c = p) {
        if (p->pLeft != c) break;
        // A mask of at most BitOffset bits does not look at the tested bit, so the leaf can also
        // cover addresses on the right side: a /8 qualifies at a node testing bit 15, a /24 does
        // not.
        if (bits <= p->BitOffset) {
            p->Flags |= NODEFLAG_LEFTMASK;
            p->LastMaskBits = bits;
            p->dwLastIPMask = mask;
        } else {
            p->Flags &= ~NODEFLAG_LEFTMASK;
            p->LastMaskBits = 32;
            p->dwLastIPMask = 0xFFFFFFFF;
        }
    }
}

uint32_t first_differing_bit(uint32_t a, uint32_t b) { return static_cast<uint32_t>(__builtin_clz(HNC32(a ^ b))); }

}  // namespace

void NodeTreeNew(void)
{
    pRoot = NodeNew(0, 0);
    NODE* left = NodeNew(kLeftEnd, 0);
    NODE* right = NodeNew(kRightEnd, 0);
    if (!pRoot || !left || !right) {
        DbgPrintf(DBG_ERROR, "NodeInit: OOM");
        return;
    }
    pRoot->pLeft = left;
    pRoot->pRight = right;
    left->pUp = right->pUp = pRoot;
    left->LastMaskBits = 0;
    left->dwLastIPAddr = 0;
    left->dwLastIPMask = 0;
    right->LastMaskBits = 32;
    right->dwLastIPAddr = 0xFFFFFFFF;
    right->dwLastIPMask = 0xFFFFFFFF;
    NodeUpdatePL(left);
}

void NodeTreeFree(void)
{
    NODE* left = pRoot ? pRoot->pLeft : nullptr;
    NODE* right = pRoot ? pRoot->pRight : nullptr;
    if (!pRoot || !left || !right) {
        DbgPrintf(DBG_WARN, "NodeTreeFree: Null endpoints");
        return;
    }
    // A tree that still holds routes keeps its nodes: the routes point into them.
    const char* problem = !(left->Flags & NODEFLAG_LEFTEND)     ? "NodeTreeFree: Didn't find left"
                          : !(right->Flags & NODEFLAG_RIGHTEND) ? "NodeTreeFree: Didn't find right"
                          : (left->pLeft || left->pRight)       ? "NodeTreeFree: Left has Children"
                          : (right->pLeft || right->pRight)     ? "NodeTreeFree: Right has Children"
                                                                : nullptr;
    if (problem) {
        DbgPrintf(DBG_WARN, "%s", problem);
        return;
    }
    NodeFree(left);
    NodeFree(right);
    NodeFree(pRoot);
    pRoot = nullptr;
}

// While the stack is down there is no tree (pRoot null): nothing is added or walked, so a caller
// outside the stack's run (another core's request) finds no route instead of faulting.
void* NodeAdd(uint32_t IPAddr, uint32_t IPMask, uint32_t wMaskBits)
{
    if (!pRoot) return nullptr;
    const uint32_t key = IPAddr & IPMask;
    NODE* leaf = descend(pRoot, key);
    if (leaf->dwLastIPAddr == key) {
        ExecHRef(leaf);
        if (leaf->LastMaskBits > wMaskBits) {
            leaf->dwLastIPMask = IPMask;
            leaf->LastMaskBits = wMaskBits;
            NodeUpdatePL(leaf);
        }
        return leaf;
    }
    const uint32_t b = first_differing_bit(key, leaf->dwLastIPAddr);
    // Both nodes are had before a link changes, so running out of memory leaves the tree as it
    // was.
    NODE* inner = NodeNew(0, b);
    if (!inner) return nullptr;
    NODE* fresh = NodeNew(NODEFLAG_LEAF, 0);
    if (!fresh) {
        NodeFree(inner);
        return nullptr;
    }
    NODE* x = leaf;
    NODE* a = leaf->pUp;
    // Bit offsets grow on the way down, so the new node belongs right below the nearest ancestor
    // testing a bit before b. The root tests bit 0, on which key and leaf agree, so the climb
    // stops there at the latest.
    while (a->BitOffset > b) {
        x = a;
        a = a->pUp;
    }
    inner->pUp = a;
    x->pUp = inner;
    fresh->pUp = inner;
    (a->pRight == x ? a->pRight : a->pLeft) = inner;
    if (key & inner->dwTestMask) {
        inner->pRight = fresh;
        inner->pLeft = x;
    } else {
        inner->pLeft = fresh;
        inner->pRight = x;
    }
    fresh->dwLastIPAddr = key;
    fresh->dwLastIPMask = IPMask;
    fresh->LastMaskBits = wMaskBits;
    // Starting from the left child fills in inner's own left-mask information first, whichever
    // side the new leaf took, then that of the nodes above.
    NodeUpdatePL(inner->pLeft);
    return fresh;
}

void* NodeFind(uint32_t IPAddr, void* hNodeContinue)
{
    NODE* cont = node(hNodeContinue);
    NODE* start = cont ? cont : pRoot;
    uint32_t key = IPAddr;
    for (;;) {
        NODE* leaf = descend(start, key);
        if ((key & leaf->dwLastIPMask) == leaf->dwLastIPAddr && leaf != cont) {
            // The found leaf is referenced first and the continuation given back last, because
            // that can free the continuation and its parent.
            ExecHRef(leaf);
            if (cont) NodeDeRef(cont);
            return leaf;
        }
        // Back up to the nearest ancestor whose left subtree holds a less specific leaf.
        NODE* c = leaf;
        NODE* p = c->pUp;
        while (!(p->pRight == c && (p->Flags & NODEFLAG_LEFTMASK))) {
            c = p;
            p = c->pUp;
        }
        // The bits cleared here include those tested below p->pLeft, so the descent ends on that
        // subtree's leftmost leaf.
        key &= p->dwLastIPMask;
        start = p->pLeft;
    }
}

void NodeDeRef(void* h)
{
    NODE* n = node(h);
    if (n->RefCount == kPermanent) return;
    if (n->RefCount > 1) {
        --n->RefCount;
        return;
    }
    if (is_end(n)) return;
    NODE* parent = n->pUp;
    NODE* sibling = parent->pLeft == n ? parent->pRight : parent->pLeft;
    NODE* grand = parent->pUp;
    // Without n the parent has nothing left to choose between, so the sibling takes its place. A
    // grandparent exists because each side of the root still holds its end leaf, so n never hangs
    // directly on the root.
    sibling->pUp = grand;
    if (grand->pRight == parent) {
        grand->pRight = sibling;
    } else {
        grand->pLeft = sibling;
        NodeUpdatePL(sibling);
    }
    NodeFree(n);
    NodeFree(parent);
}

void* NodeWalk(void* h)
{
    NODE* start = nullptr;
    if (!h) {
        start = pRoot;
        if (!start) return nullptr;
    } else {
        NODE* c = node(h);
        // Climbs until it comes out of a left subtree; the next leaf is then the leftmost one on
        // the right. The caller must keep h in the tree, as its pUp is read here.
        for (NODE* p = c->pUp; p; c = p, p = c->pUp) {
            if (p->pLeft == c && p->pRight) {
                start = p->pRight;
                break;
            }
        }
        if (!start) return nullptr;
    }
    while (!is_leaf(start)) start = start->pLeft ? start->pLeft : start->pRight;
    return start;
}

void* NodeGetRt(void* h)
{
    if (!h) {
        DbgPrintf(DBG_ERROR, "NodeGetRt: received NULL handle");
        return nullptr;
    }
    return node(h)->hRt;
}

void NodeSetRt(void* h, void* hRt) { node(h)->hRt = hRt; }
