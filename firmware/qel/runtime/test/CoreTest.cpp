// The object manager, through the task module: parameter merging, the list of created
// instances, and the initialised-parameters rule.
#include <gtest/gtest.h>

#include <vector>

#include "korvo/knl/Task.h"

namespace {

// Serves as a task body for tests that need only a valid function pointer.
void never_runs(qel_UArg, qel_UArg) {}

// Takes a snapshot of the created tasks by following first and next until a null handle. An empty
// list therefore gives an empty vector.
std::vector<zel_korvo_knl_Task_Handle> created_tasks()
{
    std::vector<zel_korvo_knl_Task_Handle> all;
    for (auto t = zel_korvo_knl_Task_Object__first__S(); t; t = zel_korvo_knl_Task_Object__next__S(t)) all.push_back(t);
    return all;
}

// Without a record, the task gets the module defaults with the priority changed to -1. A caller's
// record is passed on untouched, so the caller must choose its own priority.
zel_korvo_knl_Task_Handle create_inactive(const zel_korvo_knl_Task_Params* params = nullptr)
{
    zel_korvo_knl_Task_Params p;
    if (!params) {
        zel_korvo_knl_Task_Params__init__S(&p);
        p.priority = -1;
        params = &p;
    }
    return zel_korvo_knl_Task_create(never_runs, params, nullptr);
}

TEST(CoreTest, EnumerationReturnsTheLiveCreatedObjectsInCreationOrder)
{
    // The booted kernel may already have tasks of its own, so the test compares against this
    // snapshot and not against an empty list.
    const auto before = created_tasks();
    zel_korvo_knl_Task_Handle a = create_inactive(), b = create_inactive(), c = create_inactive();
    // Deleting from the middle checks the relinking: the list must go from a straight to c, with d
    // appended after them.
    zel_korvo_knl_Task_delete(&b);
    EXPECT_EQ(b, nullptr);
    zel_korvo_knl_Task_Handle d = create_inactive();
    auto expected = before;
    expected.insert(expected.end(), {a, c, d});
    EXPECT_EQ(created_tasks(), expected);
    for (auto* t : {&a, &c, &d}) zel_korvo_knl_Task_delete(t);
    EXPECT_EQ(created_tasks(), before);
    zel_korvo_knl_Task_Handle none = nullptr;
    zel_korvo_knl_Task_delete(&none);   // harmless
}

TEST(CoreTest, NullParametersGiveTheModuleDefaults)
{
    zel_korvo_knl_Task_Params defaults;
    zel_korvo_knl_Task_Params__init__S(&defaults);
    EXPECT_EQ(defaults.priority, 1);
    EXPECT_EQ(defaults.stack, nullptr);
    EXPECT_EQ(defaults.stackSize, 0u);
    EXPECT_TRUE(defaults.vitalTaskFlag);
    EXPECT_EQ(defaults.__self, &defaults);
    EXPECT_EQ(defaults.instance, &defaults.__iprms);
}

// A caller compiled against an older record that ends after `stack`.
struct ShortParams {
    size_t __size;
    const void* __self;
    const void* __fxns;
    qel_runtime_IInstance_Params* instance;
    qel_UArg arg0, arg1;
    qel_Int priority;
    qel_Ptr stack;
    qel_runtime_IInstance_Params __iprms;
};

TEST(CoreTest, ShorterCallerRecordKeepsDefaultsForTheFieldsItLacks)
{
    ShortParams old;
    // The two sizes describe the caller's shorter layout. They keep the initialisation inside
    // `old` and make `instance` point at the short record's own `__iprms`, which lies at a
    // different offset than in the full record.
    zel_korvo_knl_Task_Params__init__S(reinterpret_cast<zel_korvo_knl_Task_Params*>(&old), nullptr, sizeof old,
                                       sizeof old.__iprms);
    EXPECT_EQ(old.priority, 1);
    EXPECT_EQ(old.instance, &old.__iprms);
    old.priority = -1;
    old.arg0 = 77;
    old.__iprms.name = "old";
    zel_korvo_knl_Task_Handle t = create_inactive(reinterpret_cast<const zel_korvo_knl_Task_Params*>(&old));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->priority, -1);
    EXPECT_EQ(t->arg0, 77u);
    EXPECT_EQ(t->stackSize, zel_korvo_knl_Task_defaultStackSize__C);   // missing field: the default
    EXPECT_TRUE(t->vitalTaskFlag);
    zel_korvo_knl_Task_delete(&t);
}

TEST(CoreDeathTest, RecordThatNeverWentThroughParamsInitStopsTheFirmware)
{
    zel_korvo_knl_Task_Params params;
    zel_korvo_knl_Task_Params__init__S(&params);
    zel_korvo_knl_Task_Params copy = params;   // __self still names the original
    // The copy is equal byte for byte, but its `__self` holds the address of `params`, not of
    // `copy`, so creation takes it for a record that was never initialised.
    EXPECT_EXIT(create_inactive(&copy), testing::ExitedWithCode(134),
                "qel.runtime.Core: line [0-9]+: assertion failure: A_initializedParams: uninitialized Params struct");
}

}  // namespace
