// The configuration database on a booted kernel: add modes, removal, activation order,
// failing callbacks, lookups, reference counts, bad handles and arguments, and the free.
#include <gtest/gtest.h>

#include <string>

#include "ossa/nettools/config/cfg.h"
#include "ossa/os/mem.h"
#include "ossa/test/StackFixture.h"

using namespace korvo_testing;
using namespace ossa_testing;

namespace {

// Drives the configuration database through its C functions and judges it largely by a text log:
// the callback service appends one piece to calls for each entry added or removed, such as "+2.4=7
// " for the value 7 at tag 2, item 4. A fresh configuration is inactive, so adds only store
// entries until CfgExecute(cfg, 1) runs the callbacks. A handle from an add or a lookup holds a
// reference of its own, which the test must give back.
std::string calls;
// What service returns; a test sets it below zero to make callbacks fail.
int callbackResult;
int service(void* hCfg, uint32_t Tag, uint32_t Item, uint32_t Op, void* hEntry)
{
    uint32_t value = 0;
    CfgEntryGetData(hEntry, nullptr, nullptr);   // refused harmlessly: no size
    int32_t size = sizeof value;
    CfgEntryGetData(hEntry, &size, &value);
    // The lock is recursive: a callback may read the configuration it runs in.
    EXPECT_GE(CfgGetEntryCnt(hCfg, Tag, 0), 0);
    calls += (Op == CFG_OP_ADD ? "+" : "-") + std::to_string(Tag) + "." + std::to_string(Item) + "=" +
             std::to_string(value) + " ";
    return callbackResult;
}

// An entry in the list with one handle out counts 2: the list's reference and the holder's.
uint32_t refs(void* e) { return static_cast<CFGENTRY*>(e)->RefCount; }

// A callback that takes the entry it is adding out again, as a chain that re-adds the entry
// with CFG_ADD_UNIQUE does.
int remove_on_add(void* hCfg, uint32_t, uint32_t, uint32_t Op, void* hEntry)
{
    if (Op == CFG_OP_ADD) {
        // CfgRemoveEntry gives up a reference of its caller besides the list's, so the callback
        // takes one first; otherwise the removal would spend the one that belongs to the adder.
        CfgEntryRef(hEntry);
        CfgRemoveEntry(hCfg, hEntry);
    }
    return 0;
}

// A callback that, for the value 1, puts the value 3 in its entry's place with CFG_ADD_UNIQUE,
// as an application hook that re-adds a failed service does.
int readd_on_add(void* hCfg, uint32_t Tag, uint32_t Item, uint32_t Op, void* hEntry)
{
    // Logged before the replacement, so that "+3.1=1" stands ahead of the calls the nested add
    // causes.
    service(hCfg, Tag, Item, Op, hEntry);
    uint32_t value = 0;
    int32_t size = sizeof value;
    CfgEntryGetData(hEntry, &size, &value);
    // The nested add runs this callback again with the value 3; the test for 1 ends the recursion
    // there.
    if (Op == CFG_OP_ADD && value == 1) {
        const uint32_t again = 3;
        CfgAddEntry(hCfg, Tag, Item, CFG_ADD_UNIQUE, sizeof again, &again, nullptr);
    }
    return 0;
}

class CfgTest : public ::testing::Test {
protected:
    DebugLevels levels{DBG_INFO, DBG_NONE};
    void* cfg = nullptr;
    void SetUp() override
    {
        _mmInit();
        calls.clear();
        callbackResult = 0;
        cfg = CfgNew();
        ASSERT_NE(cfg, nullptr);
        for (uint32_t tag = 1; tag <= CFG_MAXTAG; ++tag) CfgSetService(cfg, tag, service);
    }
    void TearDown() override { CfgFree(cfg); }
    // The value lives only as long as this call, so later reads of an entry show the database's
    // own copy. With entry left null the caller gets no handle and owes no CfgEntryDeRef.
    int add(uint32_t tag, uint32_t item, uint32_t value, uint32_t mode = 0, void** entry = nullptr)
    {
        return CfgAddEntry(cfg, tag, item, mode, sizeof value, &value, entry);
    }
};

TEST_F(CfgTest, AddModesReuseDuplicateOrReplace)
{
    // Each row first adds 7 at tag 2, item 4, then the second value with its mode. Mode 0 reuses
    // an entry with equal data and adds another for different data.
    const struct {
        bool active;
        uint32_t secondValue, secondMode;
        int entries;
        const char* callbacks;
    } cases[] = {
        {false, 7, 0, 1, ""},
        {false, 8, 0, 2, ""},
        {false, 7, CFG_ADD_DUPLICATE, 2, ""},
        {false, 8, CFG_ADD_UNIQUE, 1, ""},
        {true, 7, 0, 1, "+2.4=7 "},
        {true, 7, CFG_ADD_DUPLICATE, 2, "+2.4=7 +2.4=7 "},
        {true, 8, CFG_ADD_UNIQUE, 1, "+2.4=7 -2.4=7 +2.4=8 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.active << " " << c.secondValue << " " << c.secondMode);
        // Run by hand to give each row an empty configuration and log; the fixture's own TearDown
        // frees the last one.
        TearDown();
        SetUp();
        if (c.active) CfgExecute(cfg, 1);
        void *first, *second;
        EXPECT_EQ(add(2, 4, 7, 0, &first), 0);
        EXPECT_EQ(add(2, 4, c.secondValue, c.secondMode, &second), 0);
        EXPECT_EQ(CfgGetEntryCnt(cfg, 2, 4), c.entries);
        EXPECT_EQ(calls, c.callbacks);
        if (c.entries == 1 && !(c.secondMode & CFG_ADD_UNIQUE)) EXPECT_EQ(second, first);   // reused
        // A reused entry was handed out twice and holds a reference for each handle, so both are
        // given back even when first and second are equal.
        CfgEntryDeRef(first);
        CfgEntryDeRef(second);
    }
}

TEST_F(CfgTest, AnEntryItsCallbackRemovesStaysHeldForTheAdder)
{
    CfgSetService(cfg, 3, remove_on_add);
    ASSERT_EQ(CfgExecute(cfg, 1), 0);
    const uint32_t frees = _mmStats.mmFrees;
    void* h = nullptr;
    EXPECT_EQ(add(3, 5, 9, 0, &h), 0);
    EXPECT_EQ(CfgGetEntryCnt(cfg, 3, 5), 0);
    int32_t size = 0;
    uint8_t* data = nullptr;
    ASSERT_EQ(CfgEntryInfo(h, &size, &data), 0);   // the handle is still the entry's
    EXPECT_EQ(size, 4);
    EXPECT_EQ(data[0], 9);
    // The list's reference and the callback's own are gone; the adder's is left.
    EXPECT_EQ(refs(h), 1u);
    EXPECT_EQ(_mmStats.mmFrees, frees);
    EXPECT_EQ(CfgRemoveEntry(cfg, h), 0);   // already out: the adder's reference frees it
    EXPECT_EQ(_mmStats.mmFrees, frees + 1);
    // Without a handle asked for, the entry goes once the add is over.
    EXPECT_EQ(add(3, 5, 9), 0);
    EXPECT_EQ(_mmStats.mmFrees, frees + 2);
}

TEST_F(CfgTest, UniqueWithItemZeroReplacesEveryItemOfTheTag)
{
    add(7, 12, 1);
    add(7, 6, 2);
    add(7, 6, 3);
    // Item 0 matches every item of the tag here, so all three entries go, and the new one is
    // stored under item 0 itself.
    EXPECT_EQ(add(7, 0, 4, CFG_ADD_UNIQUE), 0);
    EXPECT_EQ(CfgGetEntryCnt(cfg, 7, 0), 1);
    EXPECT_EQ(CfgGetEntryCnt(cfg, 7, 6), 0);
}

TEST_F(CfgTest, FailingCallbackReportsBelowMinusHundredAndTheEntryStays)
{
    CfgExecute(cfg, 1);
    callbackResult = -3;
    void* e;
    // The callback's -3 is reported as -100 - 3 = -103.
    EXPECT_EQ(add(4, 1, 5, 0, &e), -103);
    EXPECT_EQ(CfgGetEntry(cfg, 4, 1, 1, nullptr), 1);
    EXPECT_EQ(static_cast<CFGENTRY*>(e)->Active, 1u);
    callbackResult = 0;
    // This also gives up the handle from the add, so no CfgEntryDeRef follows.
    EXPECT_EQ(CfgRemoveEntry(cfg, e), 0);   // the remove callback's result is not looked at
    EXPECT_EQ(CfgGetEntry(cfg, 4, 1, 1, nullptr), 0);
}

TEST_F(CfgTest, ExecuteRunsEntriesInTagOrderThenAdditionOrderOnlyOnChange)
{
    // The arrays list tags in the order they run. In open, 0 and 17 name no tag and are skipped,
    // and the second 3 does not run tag 3 again.
    uint32_t open[CFG_MAXTAG] = {3, 1, 0, 17, 3}, close[CFG_MAXTAG] = {1, 3};
    EXPECT_EQ(CfgSetExecuteOrder(cfg, CFG_MAXTAG, open, close), 0);
    // The length must be CFG_MAXTAG; a refused call leaves the order set before it in force.
    EXPECT_EQ(CfgSetExecuteOrder(cfg, 8, open, close), CFGERR_BADPARAM);
    add(1, 1, 10);
    add(3, 2, 30);
    add(1, 2, 11);
    add(2, 9, 20);   // tag 2 is in no slot
    EXPECT_EQ(calls, "");   // stored only while inactive
    EXPECT_EQ(CfgExecute(cfg, 1), 0);
    EXPECT_EQ(calls, "+3.2=30 +1.1=10 +1.2=11 ");
    calls.clear();
    EXPECT_EQ(CfgExecute(cfg, 1), CFGERR_NOCHANGE);
    EXPECT_EQ(calls, "");
    EXPECT_EQ(CfgExecute(cfg, 0), 0);
    // Closing follows its own tag order, but within a tag entries still go in the order of
    // addition, not in reverse.
    EXPECT_EQ(calls, "-1.1=10 -1.2=11 -3.2=30 ");
    EXPECT_EQ(CfgExecute(cfg, 0), CFGERR_NOCHANGE);
}

TEST_F(CfgTest, ActivationGoesOnPastAnEntryItsCallbackReplaced)
{
    CfgSetService(cfg, 3, readd_on_add);
    add(3, 1, 1);
    add(3, 2, 2);
    EXPECT_EQ(CfgExecute(cfg, 1), 0);
    // The replacement is logged once, by its own add; the walk neither runs it again nor loses its
    // way to item 2.
    EXPECT_EQ(calls, "+3.1=1 -3.1=1 +3.1=3 +3.2=2 ");
    EXPECT_EQ(CfgGetEntryCnt(cfg, 3, 1), 1);
    EXPECT_EQ(CfgGetEntryCnt(cfg, 3, 2), 1);
}

TEST_F(CfgTest, LookupsCountFromOneAndIteratingLeavesReferencesBalanced)
{
    void *a, *b, *c;
    add(7, 6, 1, 0, &a);
    add(7, 6, 2, 0, &b);
    add(7, 12, 3, 0, &c);
    void* e;
    EXPECT_EQ(CfgGetEntry(cfg, 7, 6, 0, &e), 0);
    ASSERT_EQ(CfgGetEntry(cfg, 7, 6, 2, &e), 1);
    EXPECT_EQ(e, b);
    CfgEntryDeRef(e);
    EXPECT_EQ(CfgGetEntry(cfg, 7, 6, 3, &e), 0);

    std::string seen;
    // No CfgEntryDeRef in the loop: CfgGetNextEntry gives up the reference on the entry it is
    // passed, and the counts below prove it.
    for (int r = CfgGetEntry(cfg, 7, 0, 1, &e); r == 1; r = CfgGetNextEntry(cfg, e, &e))
        seen += std::to_string(*reinterpret_cast<uint32_t*>(static_cast<CFGENTRY*>(e)->UserData));
    // These are the values 1 and 2, not item 12, whose value 3 is never reached.
    EXPECT_EQ(seen, "12");   // the next entry keeps the first one's item
    for (void* x : {a, b, c}) EXPECT_EQ(refs(x), 2u);
    for (void* x : {a, b, c}) CfgEntryDeRef(x);
}

TEST_F(CfgTest, DataCopiesRefuseSmallBuffers)
{
    void* e;
    add(7, 12, 0x11223344, 0, &e);
    uint32_t out = 0;
    // Too small for four bytes: nothing is copied and size comes back as the 4 needed, which the
    // next call then passes in.
    int32_t size = 2;
    EXPECT_EQ(CfgEntryGetData(e, &size, &out), 0);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(CfgEntryGetData(e, &size, &out), 4);
    EXPECT_EQ(out, 0x11223344u);
    EXPECT_EQ(CfgGetImmediate(cfg, 7, 12, 1, 3, &out), 0);
    EXPECT_EQ(CfgGetImmediate(cfg, 7, 12, 1, 4, &out), 4);
    EXPECT_EQ(CfgGetImmediate(cfg, 7, 12, 2, 4, &out), 0);
    EXPECT_EQ(refs(e), 2u);
    CfgEntryDeRef(e);
}

TEST_F(CfgTest, BadHandlesTagsAndReferencesAreRefused)
{
    void* other = CfgNew();
    void* e;
    add(5, 0, 1, 0, &e);
    uint32_t fake = 0;
    // The calls run while the array is built, in the order written. The last two rows need that:
    // the first CfgEntryDeRef spends the add's reference, and the second is refused.
    const struct {
        int got, want;
    } cases[] = {
        {CfgAddEntry(&fake, 1, 1, 0, 4, &fake, nullptr), CFGERR_BADHANDLE},
        {CfgAddEntry(nullptr, 1, 1, 0, 4, &fake, nullptr), CFGERR_BADHANDLE},   // no default yet
        {CfgAddEntry(cfg, 0, 1, 0, 4, &fake, nullptr), CFGERR_BADPARAM},
        {CfgAddEntry(cfg, 17, 1, 0, 4, &fake, nullptr), CFGERR_BADPARAM},
        {CfgAddEntry(cfg, 1, 1, 0, -1, &fake, nullptr), CFGERR_BADPARAM},
        {CfgAddEntry(cfg, 1, 1, 0, 4, nullptr, nullptr), CFGERR_BADPARAM},
        {CfgSetService(cfg, 17, service), CFGERR_BADPARAM},
        {CfgRemoveEntry(other, e), CFGERR_BADPARAM},
        {CfgRemoveEntry(cfg, &fake), CFGERR_BADHANDLE},
        {CfgGetNextEntry(other, e, nullptr), CFGERR_BADPARAM},
        {CfgEntryRef(&fake), CFGERR_BADHANDLE},
        {CfgEntryDeRef(e), 0},
        {CfgEntryDeRef(e), CFGERR_REFERROR},   // the list's own reference
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << i;
    EXPECT_EQ(refs(e), 1u);
    CfgSetDefault(cfg);
    EXPECT_EQ(CfgGetEntryCnt(nullptr, 5, 0), 1);   // null is the default
    CfgSetDefault(nullptr);
    CfgFree(other);
}

TEST_F(CfgTest, FreeDeactivatesInCloseOrderClearsTheDefaultAndKeepsEntriesHeldElsewhere)
{
    uint32_t open[CFG_MAXTAG] = {1, 2}, close[CFG_MAXTAG] = {2, 1};
    CfgSetExecuteOrder(cfg, CFG_MAXTAG, open, close);
    void* held;
    add(1, 3, 1);
    add(2, 5, 2, 0, &held);
    CfgExecute(cfg, 1);
    CfgSetDefault(cfg);
    // Taken while the configuration and both entries exist, for the comparison at the end.
    uint32_t blocks = _mmStats.BlockCount[0] + _mmStats.BlockCount[1] + _mmStats.BlockCount[4];
    calls.clear();
    CfgFree(cfg);
    EXPECT_EQ(calls, "-2.5=2 -1.3=1 ");
    EXPECT_EQ(CfgGetEntryCnt(nullptr, 1, 0), CFGERR_BADHANDLE);
    // The held entry outlives its configuration and no longer points to it.
    EXPECT_EQ(static_cast<CFGENTRY*>(held)->hCfg, nullptr);
    EXPECT_EQ(CfgEntryDeRef(held), 0);   // its last reference frees it
    // Three blocks fewer: the configuration, the entry freed with it and the held one.
    EXPECT_EQ(_mmStats.BlockCount[0] + _mmStats.BlockCount[1] + _mmStats.BlockCount[4], blocks - 3);
    // TearDown frees cfg, so it must not still point to the configuration freed above.
    cfg = CfgNew();
}

}  // namespace
