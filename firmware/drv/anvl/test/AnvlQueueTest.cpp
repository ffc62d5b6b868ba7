// The driver's queue: the header after each operation, and a task and an interrupt handler
// that work on one queue at once without corrupting it.
#include <gtest/gtest.h>

#include <set>

#include "drv/anvl/src/AnvlQueue.h"
#include "drv/anvl/test/AnvlFixture.h"
#include "oku/src/OkuSocMap.h"
#include "sim/core/Soc.h"
#include "vsoc/Bus.h"
#include "vsoc/probe/Timers.h"

namespace anvl_test {
namespace {

class AnvlQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installDriverUtilities();
        AnvlUtils_initQ(&q);
    }

    // count matches the nodes reachable from the head, each once, and the tail ends the list.
    void expectConsistent(uint32_t expected)
    {
        std::set<node_t*> seen;
        node_t* last = nullptr;
        for (node_t* n = q.pHead; n != nullptr && seen.size() <= expected; n = n->pNext) {
            EXPECT_TRUE(seen.insert(n).second);
            last = n;
        }
        EXPECT_EQ(q.count, expected);
        EXPECT_EQ(seen.size(), expected);
        EXPECT_EQ(q.pTail, last);
    }

    queue_t q;
    node_t nodes[64];
};

TEST_F(AnvlQueueTest, OperationsKeepHeadTailAndCount)
{
    EXPECT_EQ(q.magic, ANVL_UTILS_QUEUE_MAGIC);
    EXPECT_EQ(AnvlUtils_deQ(&q), nullptr);
    expectConsistent(0);

    AnvlUtils_enQHead(&q, &nodes[1]);   // an empty queue: the node is head and tail
    EXPECT_EQ(q.pHead, &nodes[1]);
    EXPECT_EQ(q.pTail, &nodes[1]);
    AnvlUtils_enQ(&q, &nodes[2]);
    AnvlUtils_enQHead(&q, &nodes[0]);
    expectConsistent(3);
    EXPECT_EQ(AnvlUtils_deQ(&q), &nodes[0]);
    EXPECT_EQ(AnvlUtils_deQ(&q), &nodes[1]);
    EXPECT_EQ(AnvlUtils_deQ(&q), &nodes[2]);
    EXPECT_EQ(nodes[2].pNext, nullptr);
    expectConsistent(0);
    EXPECT_EQ(q.pHead, nullptr);
    EXPECT_EQ(q.pTail, nullptr);
}

TEST_F(AnvlQueueTest, AppendLinksTheSourceBehindAndLeavesItsHeader)
{
    queue_t src;
    AnvlUtils_initQ(&src);
    AnvlUtils_appendQ(&q, &src);   // empty source: nothing changes
    expectConsistent(0);

    AnvlUtils_enQ(&src, &nodes[0]);
    AnvlUtils_enQ(&src, &nodes[1]);
    AnvlUtils_appendQ(&q, &src);   // empty destination: a copy of the source header
    expectConsistent(2);
    EXPECT_EQ(src.count, 2u);
    EXPECT_EQ(src.pHead, &nodes[0]);

    queue_t more;
    AnvlUtils_initQ(&more);
    AnvlUtils_enQ(&more, &nodes[2]);
    AnvlUtils_appendQ(&q, &more);
    expectConsistent(3);
    EXPECT_EQ(q.pTail, &nodes[2]);
    EXPECT_EQ(more.count, 1u);
}

// The handler takes a node and puts it back, at the tail or the head in turn.
constexpr uint32_t kLine = 300;   // unused by the firmware
queue_t* shared;
unsigned handlerRuns;

void handler(uintptr_t)
{
    if (node_t* n = AnvlUtils_deQ(shared)) {
        if (handlerRuns % 2 == 0)
            AnvlUtils_enQ(shared, n);
        else
            AnvlUtils_enQHead(shared, n);
    }
    ++handlerRuns;
}

// Raises the handler's line every few hundred nanoseconds while the task runs.
struct Raiser {
    vsoc::Event event = vsoc::Event::member<&Raiser::fire>(this);
    bool active = true;
    void fire()
    {
        vsoc::probe::vim().pulse(kLine);
        if (active)
            vsoc::Soc::get().sched.scheduleAfter(event, 300);
    }
};

TEST_F(AnvlQueueTest, ATaskAndAnInterruptHandlerSharingAQueueNeverCorruptIt)
{
    for (node_t& n : nodes) AnvlUtils_enQ(&q, &n);
    shared = &q;
    handlerRuns = 0;
    void* hwi = AnvlOsal_registerIntr(handler, kLine, 1, nullptr);
    ASSERT_NE(hwi, nullptr);
    Raiser raiser;
    vsoc::Soc::get().sched.scheduleAfter(raiser.event, 300);

    for (int i = 0; i < 2000; ++i) {
        node_t* n = AnvlUtils_deQ(&q);
        ASSERT_NE(n, nullptr);
        (void)vsoc_rd32(OKU_SOC_CTRL_ENET_CTRL_9G);   // time passes: the handler may run here
        if (i % 3 == 0)
            AnvlUtils_enQHead(&q, n);
        else
            AnvlUtils_enQ(&q, n);
        EXPECT_EQ(AnvlUtils_getQCount(&q), 64u);
    }
    raiser.active = false;
    vsoc::Soc::get().sched.cancel(raiser.event);
    AnvlOsal_unRegisterIntr(hwi);

    EXPECT_GT(handlerRuns, 100u);
    expectConsistent(64);
}

}  // namespace
}  // namespace anvl_test
