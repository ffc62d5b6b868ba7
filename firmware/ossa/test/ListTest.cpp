// The list library and the interface registry's naming and indexing, on a booted kernel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ossa/os/mem.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/utils/list.h"
#include "ossa/test/StackFixture.h"

using namespace ossa_testing;

namespace {

// Checks the linked list functions on small records, then device registration, look-up and
// shutdown. The link node must stay the first member of the record, because `names` casts node
// pointers back to records. Counting callbacks for allocation, freeing, start and stop keep their
// tallies in globals, which each test resets before relying on them.
struct Rec {
    OSSA_LIST_NODE links;
    char name;
};

// Spells out the list from its head, so one string compare checks both order and length. On the
// way it checks that each following node points back.
std::string names(OSSA_LIST_NODE* head)
{
    std::string s;
    for (OSSA_LIST_NODE* n = head; n; n = list_get_next(n)) {
        if (n->p_next) EXPECT_EQ(n->p_next->p_prev, n);
        s += reinterpret_cast<Rec*>(n)->name;
    }
    return s;
}

int allocations, failAt;
void* alloc_rec(int size)
{
    // Counts before comparing, so failAt is 1-based: 3 refuses the third request and 0 refuses
    // none.
    return ++allocations == failAt ? nullptr : mmAlloc(static_cast<uint32_t>(size));
}
int frees;
void free_rec(void* p)
{
    ++frees;
    mmFree(p);
}

TEST(ListTest, AddRemoveAndCatKeepBothLinks)
{
    Rec a{{}, 'A'}, b{{}, 'B'}, c{{}, 'C'}, x{{}, 'X'};
    OSSA_LIST_NODE* list = nullptr;
    OSSA_LIST_NODE* other = nullptr;
    // Each add goes to the front, which is why A, B, C reads back as CBA.
    for (Rec* r : {&a, &b, &c}) list_add(&list, &r->links);
    EXPECT_EQ(names(list), "CBA");
    EXPECT_EQ(list->p_prev, nullptr);
    EXPECT_EQ(list_remove(&list), &c.links);
    // A removed node must have both links cleared, or it would still point into the list it left.
    EXPECT_EQ(c.links.p_next, nullptr);
    EXPECT_EQ(c.links.p_prev, nullptr);
    EXPECT_EQ(list_remove_node(&list, &a.links), 0);   // the last node
    EXPECT_EQ(b.links.p_next, nullptr);
    EXPECT_EQ(list_remove_node(&list, &b.links), 0);   // the only node
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(list_remove_node(&list, &b.links), -1);
    EXPECT_EQ(list_remove(&list), nullptr);

    list_cat(&list, &other);   // empty onto empty
    EXPECT_EQ(list, nullptr);
    list_add(&other, &x.links);
    list_cat(&list, &other);   // onto an empty list: takes the source's head
    EXPECT_EQ(list, &x.links);
    OSSA_LIST_NODE* empty = nullptr;
    list_cat(&list, &empty);
    EXPECT_EQ(names(list), "X");
    OSSA_LIST_NODE* tail = nullptr;
    list_add(&tail, &a.links);
    list_add(&tail, &b.links);
    list_cat(&list, &tail);
    EXPECT_EQ(names(list), "XBA");
    EXPECT_EQ(tail, &b.links);   // the source still reaches the appended nodes
}

TEST(ListTest, ReplicateCopiesInReverseAndUndoesAFailedCopy)
{
    _mmInit();
    Rec a{{}, 'A'}, b{{}, 'B'}, c{{}, 'C'};
    OSSA_LIST_NODE* list = nullptr;
    for (Rec* r : {&c, &b, &a}) list_add(&list, &r->links);
    // A full copy leaves three nodes for list_clean to free. When the third allocation fails,
    // list_replicate itself frees the two copies already made and returns an empty list, so the
    // total is 2.
    const struct {
        int failAt;
        const char* copy;
        int frees;
    } cases[] = {{0, "CBA", 3}, {3, "", 2}};
    for (const auto& k : cases) {
        allocations = frees = 0;
        failAt = k.failAt;
        // The size is that of the whole record, so the name behind the links is copied too.
        OSSA_LIST_NODE* copy = list_replicate(list, sizeof(Rec), alloc_rec, free_rec);
        EXPECT_EQ(names(copy), k.copy);
        list_clean(copy, free_rec);
        EXPECT_EQ(frees, k.frees);
    }
    EXPECT_EQ(names(list), "ABC");
    frees = 0;
    list_clean(nullptr, free_rec);
    EXPECT_EQ(frees, 0);
}

int startResult;
int started, stopped;
int start_ok(NETIF_DEVICE*)
{
    ++started;
    return startResult;
}
int stop_ok(NETIF_DEVICE*)
{
    ++stopped;
    return 0;
}
// Its result does not matter: registration refuses a device whose send is null, so one has to be
// there.
int send_none(NETIF_DEVICE*, PBM_Handle) { return -1; }

NETIF_DEVICE make(const char* name, uint32_t index)
{
    NETIF_DEVICE d = {};
    // strncpy adds no terminator when the name fills the field; these names are short and the
    // struct starts zeroed.
    std::strncpy(d.name, name, sizeof d.name);
    d.index = index;
    d.flags = NETIF_FLAG_STATIC;
    d.start = start_ok;
    d.stop = stop_ok;
    d.send = send_none;
    return d;
}

TEST(DrebTest, DevicesGetUniqueIndicesAndNamesAndShutdownStopsThemAll)
{
    DebugLevels quiet(DBG_NONE, DBG_NONE);
    ASSERT_EQ(DREBInit(nullptr), -2);   // the tests' table is empty
    startResult = 0;
    started = stopped = 0;
    NETIF_DEVICE a = make("eth0", 0), b = make("eth0", 1), c = make("eth0", 255), refused = make("eth9", 0);
    NETIF_DEVICE noSend = make("x", 0);
    noSend.send = nullptr;
    for (NETIF_DEVICE* d : {&a, &b, &c}) EXPECT_EQ(DREBRegister(d), 0);
    EXPECT_EQ(DREBRegister(&noSend), -1);
    // From here start_ok reports failure. The refused device must not stay registered, which the
    // look-up of eth9 below confirms.
    startResult = -1;
    EXPECT_EQ(DREBRegister(&refused), -1);
    // Index 0 asks for a free one and gets 1. The second device wants 1, already taken, and gets
    // 2, while 255 is free and kept. Repeated names gain a counter: eth0, eth0:1, eth0:2.
    const struct {
        NETIF_DEVICE* dev;
        uint32_t index;
        const char* name;
    } cases[] = {{&a, 1, "eth0"}, {&b, 2, "eth0:1"}, {&c, 255, "eth0:2"}};
    for (const auto& k : cases) {
        EXPECT_EQ(k.dev->index, k.index);
        EXPECT_STREQ(k.dev->name, k.name);
        EXPECT_EQ(k.dev->type, NETIF_TYPE_ETHERNET);
        EXPECT_TRUE(k.dev->flags & NETIF_FLAG_UP);
        EXPECT_EQ(DREBFindByIndex(k.index), k.dev);
        EXPECT_EQ(DREBFindByName(k.name), k.dev);
    }
    EXPECT_EQ(DREBFindByName("eth9"), nullptr);
    // The registry holds pointers to these local devices, so it must be emptied before they go out
    // of scope. Three stops match the three accepted devices.
    DREBShutdown();
    EXPECT_EQ(stopped, 3);
    EXPECT_EQ(DREBFindByIndex(1), nullptr);
}

}  // namespace
