#include <gtest/gtest.h>

#include "korvo/knl/Queue.h"

namespace {

struct Item {
    zel_korvo_knl_Queue_Elem elem;
    char name;
};

class QueueTest : public ::testing::Test {
protected:
    void SetUp() override { zel_korvo_knl_Queue_Instance_init__E(&q, nullptr); }
    zel_korvo_knl_Queue_Object q;
    Item a{{}, 'A'}, b{{}, 'B'}, c{{}, 'C'};
};

TEST_F(QueueTest, GetOnEmptyQueueReturnsTheQueueAndLeavesItEmpty)
{
    EXPECT_EQ(zel_korvo_knl_Queue_get__E(&q), &q.elem);
    EXPECT_TRUE(zel_korvo_knl_Queue_empty__E(&q));
    EXPECT_EQ(q.elem.next, &q.elem);
    EXPECT_EQ(q.elem.prev, &q.elem);
}

TEST_F(QueueTest, PutThenGetIsFirstInFirstOut)
{
    for (Item* i : {&a, &b, &c}) zel_korvo_knl_Queue_put__E(&q, &i->elem);
    std::string order;
    while (!zel_korvo_knl_Queue_empty__E(&q)) order += reinterpret_cast<Item*>(zel_korvo_knl_Queue_get__E(&q))->name;
    EXPECT_EQ(order, "ABC");
}

TEST_F(QueueTest, UnlinkingTheOnlyElementLeavesTheQueueEmpty)
{
    zel_korvo_knl_Queue_put__E(&q, &a.elem);
    zel_korvo_knl_Queue_unlink(&a.elem);
    EXPECT_TRUE(zel_korvo_knl_Queue_empty__E(&q));
    EXPECT_EQ(q.elem.prev, &q.elem);
}

TEST_F(QueueTest, InsertBeforeTheSentinelAppendsAndBeforeTheHeadPrepends)
{
    zel_korvo_knl_Queue_put__E(&q, &b.elem);
    zel_korvo_knl_Queue_insertBefore(zel_korvo_knl_Queue_sentinel(&q), &c.elem);
    zel_korvo_knl_Queue_insertBefore(zel_korvo_knl_Queue_head(&q), &a.elem);
    std::string order;
    for (auto* e = zel_korvo_knl_Queue_head(&q); e != &q.elem; e = zel_korvo_knl_Queue_next(e))
        order += reinterpret_cast<Item*>(e)->name;
    EXPECT_EQ(order, "ABC");
    EXPECT_EQ(zel_korvo_knl_Queue_prev(&q.elem), &c.elem);
}

TEST_F(QueueTest, UnlinkingASelfLinkedElementChangesNothing)
{
    zel_korvo_knl_Queue_put__E(&q, &a.elem);
    zel_korvo_knl_Queue_selfLink(&b.elem);
    zel_korvo_knl_Queue_unlink(&b.elem);
    EXPECT_EQ(zel_korvo_knl_Queue_head(&q), &a.elem);
    EXPECT_EQ(b.elem.next, &b.elem);
}

}  // namespace
