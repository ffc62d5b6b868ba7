// Task creation and its unwinding, exit and deletion by the idle task, the vital-task count,
// hook sets, priority changes and the stack check, on a booted kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/family/arm/TaskSupport.h"
#include "korvo/gates/GateMutex.h"
#include "korvo/gates/GateMutexPri.h"
#include "korvo/heaps/HeapMem.h"
#include "korvo/knl/Clock.h"
#include "korvo/knl/Mailbox.h"
#include "korvo/knl/Semaphore.h"
#include "korvo/knl/Swi.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"
#include "qel/runtime/Memory.h"
#include "sim/core/Soc.h"
#include "vsoc/Cpu.h"

using namespace korvo_testing;

namespace {

constexpr int kAbortStatus = 134;
std::string trail;

// The tests borrow the network stack's hook slot (empty until the stack lands) and the load
// monitor's, and give both back as configured after each test.
zel_korvo_knl_Task_HookSet& borrowed(int set)
{
    return zel_korvo_knl_Task_hooks__A[set];
}

qel_UInt default_free()
{
    qel_runtime_Memory_Stats s;
    qel_runtime_IHeap_getStats(qel_runtime_Memory_defaultHeapInstance__C, &s);
    return s.totalFreeSize;
}

qel_runtime_Error_Block cleared_block()
{
    qel_runtime_Error_Block eb;
    eb.unused = 0;
    qel_runtime_Error_init__E(&eb);
    return eb;
}

// A parameter record is initialised in place: its __self names its own address.
void init_params(zel_korvo_knl_Task_Params* p, qel_Int priority, qel_UInt stackSize = 4096)
{
    zel_korvo_knl_Task_Params__init__S(p);
    p->priority = priority;
    p->stackSize = stackSize;
    p->vitalTaskFlag = qel_FALSE;
}

bool is_created(zel_korvo_knl_Task_Handle task)
{
    for (auto t = zel_korvo_knl_Task_Object__first__S(); t; t = zel_korvo_knl_Task_Object__next__S(t))
        if (t == task) return true;
    return false;
}

// Puts a test's own IRQ vector in place of the kernel's dispatcher for its scope and gives the
// dispatcher back at the end: the tests after it take their interrupts through it.
class IrqVector {
public:
    explicit IrqVector(vsoc_handler handler) : saved_(vsoc::Soc::get().cpu.vectors[VSOC_VEC_IRQ])
    {
        vsoc_vector_set(VSOC_VEC_IRQ, handler);
    }
    ~IrqVector() { vsoc_vector_set(VSOC_VEC_IRQ, saved_); }
    IrqVector(const IrqVector&) = delete;
    IrqVector& operator=(const IrqVector&) = delete;

private:
    vsoc_handler saved_;
};

// Blocks the caller until the idle task has made one pass of its idle functions: an
// interrupt raised once the CPU waits (at the end of the idle pass) readies the caller.
zel_korvo_knl_Task_Handle idleWaiter;

void ready_waiter_vector()
{
    vsoc::Soc::get().cpu.setIrqLine(false);
    qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
    zel_korvo_Korvo_ThreadType type = zel_korvo_Korvo_setThreadType__E(zel_korvo_Korvo_ThreadType_Hwi);
    zel_korvo_knl_Task_unblockI__E(idleWaiter, vsoc_irq_disable());
    zel_korvo_Korvo_setThreadType__E(type);
    zel_korvo_knl_Task_restoreHwi__E(tskKey);
}

void let_idle_pass()
{
    idleWaiter = zel_korvo_knl_Task_self__E();
    IrqVector vector(ready_waiter_vector);
    vsoc::Soc& soc = vsoc::Soc::get();
    vsoc::Event raise([](void*) { vsoc::Soc::get().cpu.setIrqLine(true); }, nullptr);
    soc.sched.scheduleAfter(raise, 1000);
    block_self();
}

zel_korvo_knl_Queue_Object waitQueue = {{&waitQueue.elem, &waitQueue.elem}};

class TaskLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        configured1 = borrowed(1);
        configured2 = borrowed(2);
        while (!zel_korvo_knl_Queue_empty__E(&zel_korvo_knl_Task_Module__state__V.terminatedQ)) let_idle_pass();
        trail.clear();
        zel_korvo_heaps_HeapMem_Params__init__S(&stackHeapParams);
        stackHeapParams.buf = stackArea;
        stackHeapParams.size = sizeof stackArea;
        zel_korvo_heaps_HeapMem_Instance_init__E(&stackHeap, &stackHeapParams);
    }
    void TearDown() override
    {
        borrowed(1) = configured1;
        borrowed(2) = configured2;
    }
    zel_korvo_knl_Task_HookSet configured1, configured2;
    qel_UInt stack_heap_free()
    {
        qel_runtime_Memory_Stats s;
        zel_korvo_heaps_HeapMem_getStats__E(&stackHeap, &s);
        return s.totalFreeSize;
    }

    alignas(8) static inline char stackArea[256 * 1024];
    zel_korvo_heaps_HeapMem_Params stackHeapParams;
    zel_korvo_heaps_HeapMem_Object stackHeap;
};

TEST_F(TaskLifecycleTest, StackSizeZeroIsTheDefaultAndSizesRoundUpToEight)
{
    const struct {
        qel_UInt asked, got;
    } cases[] = {{0, 16384}, {1001, 1008}};
    for (const auto& c : cases) {
        zel_korvo_knl_Task_Params p;
    init_params(&p, -1, c.asked);
        const qel_UInt before = default_free();
        zel_korvo_knl_Task_Handle t = zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) {}, &p, nullptr);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->stackSize, c.got);
        EXPECT_EQ(t->stackHeap, nullptr);
        EXPECT_EQ(reinterpret_cast<qel_UArg>(t->stack) % 8, 0u);
        zel_korvo_knl_Task_delete(&t);
        EXPECT_EQ(default_free(), before);
    }
}

// What each failing step of a creation leaves behind: nothing.
TEST_F(TaskLifecycleTest, EachCreationFailureUnwindsExactlyWhatItTook)
{
    borrowed(1).createFxn = [](zel_korvo_knl_Task_Handle, qel_runtime_Error_Block*) { trail += "c1 "; };
    borrowed(1).deleteFxn = [](zel_korvo_knl_Task_Handle) { trail += "d1 "; };
    borrowed(2).createFxn = [](zel_korvo_knl_Task_Handle, qel_runtime_Error_Block* eb) {
        trail += "c2 ";
        QEL_RAISE(eb, zel_korvo_knl_Task_Module__id, qel_runtime_Error_E_memory, 0, 1);
    };
    borrowed(2).deleteFxn = [](zel_korvo_knl_Task_Handle) { trail += "d2 "; };

    const qel_UInt vital = zel_korvo_knl_Task_Module__state__V.vitalTasks;
    const qel_UInt heapBefore = default_free();
    const qel_UInt stacksBefore = stack_heap_free();
    qel_runtime_Error_Block eb = cleared_block();
    zel_korvo_knl_Task_Params p;
    init_params(&p, 2);
    p.stackHeap = &stackHeap;
    p.vitalTaskFlag = qel_TRUE;
    EXPECT_EQ(zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) { trail += "ran "; }, &p, &eb), nullptr);
    EXPECT_EQ(eb.id, qel_runtime_Error_E_memory);
    EXPECT_EQ(trail, "c1 c2 d1 ");   // the failing set's delete hook does not run
    EXPECT_EQ(default_free(), heapBefore);
    EXPECT_EQ(stack_heap_free(), stacksBefore);
    EXPECT_EQ(zel_korvo_knl_Task_Module__state__V.vitalTasks, vital);

    // The stack allocation fails: nothing else was taken, no hook ran.
    trail.clear();
    eb = cleared_block();
    p.stackSize = sizeof stackArea * 2;
    EXPECT_EQ(zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) {}, &p, &eb), nullptr);
    EXPECT_EQ(eb.id, zel_korvo_heaps_HeapMem_E_memory);
    EXPECT_EQ(eb.data.arg[0], reinterpret_cast<qel_UArg>(&stackHeap));
    EXPECT_EQ(trail, "");
    EXPECT_EQ(default_free(), heapBefore);
    EXPECT_EQ(zel_korvo_knl_Task_Module__state__V.vitalTasks, vital);
}

TEST_F(TaskLifecycleTest, HookContextFailureFreesTheStackAndTheObject)
{
    borrowed(1).deleteFxn = [](zel_korvo_knl_Task_Handle) { trail += "d1 "; };
    // Leave the default heap exactly the task object's room: the hook contexts find none.
    auto* heap = &zel_korvo_heaps_HeapMem_Object__table__V[0];
    std::vector<std::pair<qel_Ptr, qel_UInt>> taken;
    while (heap->head.next) {
        qel_UInt n = heap->head.next->size;
        taken.push_back({qel_runtime_Memory_alloc__E(nullptr, n, 8, nullptr), n});
    }
    constexpr qel_UInt kObjectBytes = (sizeof(qel_runtime_Types_InstHdr) + sizeof(zel_korvo_knl_Task_Object) + 7) & ~7u;
    qel_runtime_Memory_free__E(nullptr, taken.back().first, kObjectBytes);

    const qel_UInt stacksBefore = stack_heap_free();
    qel_runtime_Error_Block eb = cleared_block();
    zel_korvo_knl_Task_Params p;
    init_params(&p, 2);
    p.stackHeap = &stackHeap;
    zel_korvo_knl_Task_Handle t = zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) {}, &p, &eb);
    const qel_UInt leftAfter = default_free();

    auto [last, size] = taken.back();
    taken.back() = {static_cast<char*>(last) + kObjectBytes, size - kObjectBytes};
    for (auto [b, n] : taken) qel_runtime_Memory_free__E(nullptr, b, n);

    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(eb.id, zel_korvo_heaps_HeapMem_E_memory);
    EXPECT_EQ(eb.data.arg[1], 3 * sizeof(qel_Ptr));   // one slot per hook set
    EXPECT_EQ(leftAfter, kObjectBytes);
    EXPECT_EQ(stack_heap_free(), stacksBefore);
    EXPECT_EQ(trail, "");
}

TEST_F(TaskLifecycleTest, HookSetsRunInTableOrderAtCreateSwitchAndExit)
{
    static zel_korvo_knl_Task_Handle subject;
    borrowed(1).createFxn = [](zel_korvo_knl_Task_Handle, qel_runtime_Error_Block*) { trail += "create1 "; };
    borrowed(2).createFxn = [](zel_korvo_knl_Task_Handle, qel_runtime_Error_Block*) { trail += "create2 "; };
    borrowed(1).switchFxn = [](zel_korvo_knl_Task_Handle, zel_korvo_knl_Task_Handle next) {
        if (next == subject) trail += "switch1 ";
    };
    borrowed(2).switchFxn = [](zel_korvo_knl_Task_Handle, zel_korvo_knl_Task_Handle next) {
        if (next == subject) trail += "switch2 ";
    };
    borrowed(1).exitFxn = [](zel_korvo_knl_Task_Handle) { trail += "exit1 "; };
    borrowed(2).exitFxn = [](zel_korvo_knl_Task_Handle) { trail += "exit2 "; };
    borrowed(1).deleteFxn = [](zel_korvo_knl_Task_Handle) { trail += "delete1 "; };
    borrowed(2).deleteFxn = [](zel_korvo_knl_Task_Handle) { trail += "delete2"; };

    zel_korvo_knl_Task_Params p;
    init_params(&p, -1);
    subject = zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) { trail += "body "; }, &p, nullptr);
    zel_korvo_knl_Task_setPri__E(subject, 3);
    let_idle_pass();
    EXPECT_EQ(trail, "create1 create2 switch1 switch2 body exit1 exit2 delete1 delete2");
}

TEST_F(TaskLifecycleTest, ReturningTasksAreDeletedByTheIdleTaskOnePerPass)
{
    const qel_UInt before = default_free();
    zel_korvo_knl_Task_Params p;
    init_params(&p, 3);
    zel_korvo_knl_Task_Handle a = zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) {}, &p, nullptr);
    zel_korvo_knl_Task_Handle b = zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) {}, &p, nullptr);
    EXPECT_EQ(zel_korvo_knl_Task_getMode__E(a), zel_korvo_knl_Task_Mode_TERMINATED);
    EXPECT_TRUE(is_created(a) && is_created(b));
    let_idle_pass();
    EXPECT_FALSE(is_created(a));
    EXPECT_TRUE(is_created(b));
    let_idle_pass();
    EXPECT_FALSE(is_created(b));
    EXPECT_EQ(default_free(), before);
}

TEST_F(TaskLifecycleTest, LoweringTheRunningTaskBelowAReadyOneSwitchesAtOnce)
{
    zel_korvo_knl_Task_Handle self = zel_korvo_knl_Task_self__E();
    zel_korvo_knl_Task_Params p;
    init_params(&p, -1);
    zel_korvo_knl_Task_Handle other = zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) { trail += "other "; }, &p, nullptr);
    EXPECT_EQ(zel_korvo_knl_Task_setPri__E(self, 4), 1);   // raise the runner first
    EXPECT_EQ(zel_korvo_knl_Task_setPri__E(other, 3), -1);
    EXPECT_EQ(trail, "");
    EXPECT_EQ(zel_korvo_knl_Task_setPri__E(self, 2), 4);
    EXPECT_EQ(trail, "other ");
    EXPECT_EQ(zel_korvo_knl_Task_setPri__E(self, kRunnerPriority), 2);
}

// The running task moved to the priority of a ready task stays ahead of it; moved below it, or
// kept below a higher one, it gives way at the unlock, whether raised or lowered.
TEST_F(TaskLifecycleTest, TheRunningTaskKeepsRunningAtItsNewPriorityUnlessOutranked)
{
    struct Case {
        const char* what;
        int start;        // the runner's priority before the change
        int other;        // the priority of a task readied under the lock
        int to;           // the runner's new priority
        const char* ran;  // what ran before the runner got on
    };
    const Case cases[] = {
        {"raised to a ready task's priority", kRunnerPriority, 3, 3, ""},
        {"lowered to a ready task's priority", 4, 2, 2, ""},
        {"raised above a ready task", kRunnerPriority, 2, 5, ""},
        {"raised but still below a ready task", kRunnerPriority, 5, 4, "other "},
        {"lowered below a ready task", 4, 3, 2, "other "},
        {"kept at its priority below a ready task", kRunnerPriority, 3, kRunnerPriority, "other "},
    };
    zel_korvo_knl_Task_Handle self = zel_korvo_knl_Task_self__E();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trail.clear();
        zel_korvo_knl_Task_setPri__E(self, c.start);
        const qel_UInt key = zel_korvo_knl_Task_disable__E();
        start_task(c.other, [](qel_UArg, qel_UArg) { trail += "other "; });
        EXPECT_EQ(zel_korvo_knl_Task_setPri__E(self, c.to), c.start);
        zel_korvo_knl_Task_restore__E(key);
        EXPECT_EQ(trail, c.ran);
        EXPECT_EQ(zel_korvo_knl_Task_getMode__E(self), zel_korvo_knl_Task_Mode_RUNNING);
        zel_korvo_knl_Task_setPri__E(self, kRunnerPriority);   // below every other task: it runs now
        let_idle_pass();
        EXPECT_EQ(trail, "other ");
    }
}

// Notes its name and the priority it runs at.
void log_priority(qel_UArg name, qel_UArg)
{
    trail += static_cast<char>(name);
    trail += std::to_string(zel_korvo_knl_Task_self__E()->priority) + " ";
}

TEST_F(TaskLifecycleTest, PriorityChangeOfAReadyOrBlockedTaskMovesItWhereItIsSelectedNext)
{
    const qel_UInt readySet = zel_korvo_knl_Task_Module__state__V.curSet;

    // Ready, alone at its priority, not yet run: raised, it runs at the new one and leaves its
    // old queue's bit clear.
    qel_UInt key = zel_korvo_knl_Task_disable__E();
    zel_korvo_knl_Task_Handle a = start_task(2, log_priority, 'a');
    EXPECT_EQ(zel_korvo_knl_Task_setPri__E(a, 3), 2);
    EXPECT_EQ(trail, "");
    zel_korvo_knl_Task_restore__E(key);
    EXPECT_EQ(trail, "a3 ");

    // Ready behind the runner: made inactive, it never runs; given a priority again, it runs.
    zel_korvo_knl_Task_Handle b = start_task(kRunnerPriority, log_priority, 'b');
    zel_korvo_knl_Task_setPri__E(b, -1);
    let_idle_pass();
    EXPECT_EQ(zel_korvo_knl_Task_getMode__E(b), zel_korvo_knl_Task_Mode_INACTIVE);
    EXPECT_EQ(trail, "a3 ");
    zel_korvo_knl_Task_setPri__E(b, 2);
    EXPECT_EQ(trail, "a3 b2 ");

    // Blocked: only its fields change; readied, it joins the queue of its new priority, behind
    // a task already ready there.
    static zel_korvo_knl_Task_Handle c;
    c = start_task(4, [](qel_UArg, qel_UArg) {
        block_self();
        log_priority('c', 0);
    });
    EXPECT_EQ(zel_korvo_knl_Task_setPri__E(c, 2), 4);
    EXPECT_EQ(zel_korvo_knl_Task_getMode__E(c), zel_korvo_knl_Task_Mode_BLOCKED);
    key = zel_korvo_knl_Task_disable__E();
    start_task(2, log_priority, 'd');
    ready(c);
    zel_korvo_knl_Task_restore__E(key);
    EXPECT_EQ(trail, "a3 b2 d2 c2 ");

    // Every queue the tasks passed through is empty again, and so is its bit in the ready set.
    EXPECT_EQ(zel_korvo_knl_Task_Module__state__V.curSet, readySet);
}

// What an interrupt taken right after a priority change finds: the scheduler's lock and the
// changed task's priority.
struct AtInterrupt {
    bool taken;
    qel_Bool locked;
    qel_Int priority;
};
AtInterrupt atInterrupt;
zel_korvo_knl_Task_Handle changed;

void note_at_interrupt()
{
    vsoc::Soc::get().cpu.setIrqLine(false);
    atInterrupt = {true, zel_korvo_knl_Task_Module__state__V.locked, changed->priority};
}

// A change made at task level with IRQs masked returns as every outermost unlock does, IRQs
// unmasked, whether it called for a scheduling pass or not; an interrupt pending meanwhile is
// taken only then and finds the change whole and the scheduler unlocked.
TEST_F(TaskLifecycleTest, AChangeUnderMaskedInterruptsUnlocksAndThenUnmasksThem)
{
    const struct {
        const char* what;
        bool runner;      // the running task changes, else a task ready below it
        int to;
    } cases[] = {
        {"the runner to its own priority", true, 4},
        {"the runner raised, nothing ready above it", true, 6},
        {"the runner lowered, nothing ready above it", true, 2},
        {"a ready task raised, still below the runner", false, 3},
    };
    zel_korvo_knl_Task_Handle self = zel_korvo_knl_Task_self__E();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            IrqVector vector(note_at_interrupt);
            zel_korvo_knl_Task_setPri__E(self, 4);
            changed = c.runner ? self : start_task(2, [](qel_UArg, qel_UArg) {});
            atInterrupt = {};
            vsoc_irq_disable();
            vsoc::Soc::get().cpu.setIrqLine(true);
            zel_korvo_knl_Task_setPri__E(changed, c.to);
            const bool unmasked = (vsoc_cpsr_read() & VSOC_CPSR_I) == 0;
            vsoc_irq_enable();
            EXPECT_TRUE(unmasked);
            EXPECT_TRUE(atInterrupt.taken);
            EXPECT_FALSE(atInterrupt.locked);
            EXPECT_EQ(atInterrupt.priority, c.to);
        }
        zel_korvo_knl_Task_setPri__E(self, kRunnerPriority);
        let_idle_pass();
    }
}

// The running task made inactive switches away at once and runs again only when given a
// priority, ahead of the task that gave it; one changed from an interrupt is switched out at
// the interrupt's end, not inside.
TEST_F(TaskLifecycleTest, TheRunnerMadeInactiveWaitsForAPriorityAndAnInterruptsChangeSwitchesAtItsEnd)
{
    static zel_korvo_knl_Task_Handle self;
    self = zel_korvo_knl_Task_self__E();
    trail.clear();
    start_task(kRunnerPriority, [](qel_UArg, qel_UArg) {   // behind the runner
        trail += zel_korvo_knl_Task_getMode__E(self) == zel_korvo_knl_Task_Mode_INACTIVE ? "inactive " : "? ";
        EXPECT_EQ(zel_korvo_knl_Task_setPri__E(self, 2), -1);
        trail += "given ";
    });
    EXPECT_EQ(trail, "");
    EXPECT_EQ(zel_korvo_knl_Task_setPri__E(self, -1), kRunnerPriority);
    EXPECT_EQ(trail, "inactive ");
    EXPECT_EQ(zel_korvo_knl_Task_getMode__E(self), zel_korvo_knl_Task_Mode_RUNNING);
    EXPECT_EQ(self->priority, 2);
    zel_korvo_knl_Task_setPri__E(self, kRunnerPriority);
    let_idle_pass();
    EXPECT_EQ(trail, "inactive given ");

    trail.clear();
    changed = self;
    zel_korvo_knl_Task_setPri__E(self, 4);
    start_task(3, [](qel_UArg, qel_UArg) { trail += "other "; });   // ready below the runner
    {
        IrqVector vector([] {
            vsoc::Soc::get().cpu.setIrqLine(false);
            const qel_UInt key = zel_korvo_knl_Task_disable__E();
            zel_korvo_Korvo_ThreadType type = zel_korvo_Korvo_setThreadType__E(zel_korvo_Korvo_ThreadType_Hwi);
            EXPECT_EQ(zel_korvo_knl_Task_setPri__E(changed, kRunnerPriority), 4);
            trail += "interrupt ";
            zel_korvo_Korvo_setThreadType__E(type);
            zel_korvo_knl_Task_restoreHwi__E(key);
        });
        vsoc_irq_disable();
        vsoc::Soc::get().cpu.setIrqLine(true);
        vsoc_irq_enable();
    }
    EXPECT_EQ(trail, "interrupt other ");
}

TEST_F(TaskLifecycleTest, DeletingAReadyOrBlockedTaskTakesItOffItsQueue)
{
    zel_korvo_knl_Task_Params p;
    init_params(&p, kRunnerPriority);
    zel_korvo_knl_Task_Handle ready = zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) { trail += "ready "; }, &p, nullptr);
    zel_korvo_knl_Task_delete(&ready);

    init_params(&p, 3);
    zel_korvo_knl_Task_Handle waiting = zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) {
        zel_korvo_knl_Task_Handle self = zel_korvo_knl_Task_self__E();
        zel_korvo_knl_Task_PendElem elem = {{nullptr, nullptr}, self, nullptr};
        zel_korvo_knl_Queue_put__E(&waitQueue, &elem.qElem);
        self->pendElem = &elem;
        block_self();
        trail += "woken ";
    }, &p, nullptr);
    EXPECT_FALSE(zel_korvo_knl_Queue_empty__E(&waitQueue));
    zel_korvo_knl_Task_delete(&waiting);
    EXPECT_TRUE(zel_korvo_knl_Queue_empty__E(&waitQueue));
    let_idle_pass();   // the runner gives way: neither deleted task may run
    EXPECT_EQ(trail, "");
}

zel_korvo_knl_Semaphore_Struct timedSem;

// A wait with a timeout keeps its timeout element on the waiter's stack, linked into the clock
// queue. Deleting the waiter, still waiting or readied by a post but not yet run, takes the
// element off, so the clock never walks into a freed stack.
TEST_F(TaskLifecycleTest, DeletingATaskThatWaitsWithATimeoutTakesItsTimeoutOffTheClockQueue)
{
    zel_korvo_knl_Semaphore_construct(&timedSem, 0, nullptr);
    zel_korvo_knl_Queue_Object& clockQ = zel_korvo_knl_Clock_Module__state__V.clockQ;
    zel_korvo_knl_Queue_Elem* const tail = clockQ.elem.prev;
    for (bool readied : {false, true}) {
        zel_korvo_knl_Task_Params p;
        init_params(&p, 3);   // above the runner: it waits before its creation returns
        zel_korvo_knl_Task_Handle waiter = zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) {
            if (zel_korvo_knl_Semaphore_pend__E(&timedSem.obj, 1000)) trail += "posted ";
        }, &p, nullptr);
        ASSERT_NE(clockQ.elem.prev, tail) << readied;
        const qel_UInt key = zel_korvo_knl_Task_disable__E();
        if (readied) zel_korvo_knl_Semaphore_post__E(&timedSem.obj);
        zel_korvo_knl_Task_delete(&waiter);
        zel_korvo_knl_Task_restore__E(key);
        EXPECT_EQ(clockQ.elem.prev, tail) << readied;
        EXPECT_TRUE(zel_korvo_knl_Queue_empty__E(&timedSem.obj.pendQ)) << readied;
    }
    let_idle_pass();
    EXPECT_EQ(trail, "");
    zel_korvo_knl_Semaphore_destruct(&timedSem);
}

// Givers whose hand-over a waiter readied by it may not live to take up.
zel_korvo_knl_Semaphore_Struct giverSem;
zel_korvo_knl_Mailbox_Handle giverMbx;
zel_korvo_gates_GateMutex_Struct giverMutex;
zel_korvo_gates_GateMutexPri_Struct giverPri;
qel_UArg giverKey;

qel_runtime_IGateProvider_Object* mutex_gate()
{
    return reinterpret_cast<qel_runtime_IGateProvider_Object*>(&giverMutex.obj);
}

qel_runtime_IGateProvider_Object* pri_gate()
{
    return reinterpret_cast<qel_runtime_IGateProvider_Object*>(zel_korvo_gates_GateMutexPri_handle(&giverPri));
}

void hold_pri_gate()
{
    zel_korvo_gates_GateMutexPri_Params params;
    zel_korvo_gates_GateMutexPri_Params__init__S(&params);
    zel_korvo_gates_GateMutexPri_construct(&giverPri, &params, nullptr);
    giverKey = qel_runtime_IGateProvider_enter(pri_gate());
}

void wait_for_pri_gate(qel_UArg, qel_UArg)
{
    qel_runtime_IGateProvider_leave(pri_gate(), qel_runtime_IGateProvider_enter(pri_gate()));
    trail += "ran ";
}

void leave_pri_gate()
{
    qel_runtime_IGateProvider_leave(pri_gate(), giverKey);
}

// A waiter readied by a post or a gate's leave and deleted before it runs gives what it was
// handed back: the semaphore's count, the mailbox's message (to the next pend, with its slot),
// the mutex gate, and the priority gate, which passes on to the next waiter as a leave would.
TEST_F(TaskLifecycleTest, ATaskDeletedBeforeItTakesUpAHandOverGivesItBack)
{
    const struct {
        const char* giver;
        void (*make)();                  // in the runner, before the waiter: gates held by it
        zel_korvo_knl_Task_FuncPtr wait;   // the waiter: waits at once, notes if it ever runs
        void (*handOver)();              // in the runner, the scheduler locked
        void (*takeAgain)();             // the next taker finds what was handed over
    } cases[] = {
        {"semaphore", [] { zel_korvo_knl_Semaphore_construct(&giverSem, 0, nullptr); },
         [](qel_UArg, qel_UArg) {
             zel_korvo_knl_Semaphore_pend__E(&giverSem.obj, zel_korvo_knl_Semaphore_WAIT_FOREVER);
             trail += "ran ";
         },
         [] { zel_korvo_knl_Semaphore_post__E(&giverSem.obj); },
         [] {
             EXPECT_TRUE(zel_korvo_knl_Semaphore_pend__E(&giverSem.obj, 0));
             zel_korvo_knl_Semaphore_destruct(&giverSem);
         }},
        {"mailbox", [] { giverMbx = zel_korvo_knl_Mailbox_create(sizeof(int), 2, nullptr, nullptr); },
         [](qel_UArg, qel_UArg) {
             int m;
             zel_korvo_knl_Mailbox_pend__E(giverMbx, &m, zel_korvo_knl_Semaphore_WAIT_FOREVER);
             trail += "ran ";
         },
         [] {
             int first = 1;
             zel_korvo_knl_Mailbox_post__E(giverMbx, &first, 0);
         },
         [] {
             int m = 0;
             EXPECT_TRUE(zel_korvo_knl_Mailbox_pend__E(giverMbx, &m, 0));
             EXPECT_EQ(m, 1);
             for (int later : {2, 3}) EXPECT_TRUE(zel_korvo_knl_Mailbox_post__E(giverMbx, &later, 0));
             for (int later : {2, 3}) {
                 EXPECT_TRUE(zel_korvo_knl_Mailbox_pend__E(giverMbx, &m, 0));
                 EXPECT_EQ(m, later);
             }
         }},
        {"mutex gate",
         [] {
             zel_korvo_gates_GateMutex_construct(&giverMutex);
             giverKey = qel_runtime_IGateProvider_enter(mutex_gate());
         },
         [](qel_UArg, qel_UArg) {
             qel_runtime_IGateProvider_leave(mutex_gate(), qel_runtime_IGateProvider_enter(mutex_gate()));
             trail += "ran ";
         },
         [] { qel_runtime_IGateProvider_leave(mutex_gate(), giverKey); },
         [] {
             EXPECT_EQ(giverMutex.obj.sem.count, 1u);
             if (giverMutex.obj.sem.count != 1) return;   // an enter would wait for ever
             const qel_UArg key = qel_runtime_IGateProvider_enter(mutex_gate());
             EXPECT_EQ(key, 0u);
             qel_runtime_IGateProvider_leave(mutex_gate(), key);
             zel_korvo_gates_GateMutex_destruct(&giverMutex);
         }},
        {"priority gate",
         [] {
             hold_pri_gate();
             // The next waiter, below the one deleted: its turn comes after it.
             start_task(2, [](qel_UArg, qel_UArg) {
                 const qel_UArg key = qel_runtime_IGateProvider_enter(pri_gate());
                 trail += "next ";
                 qel_runtime_IGateProvider_leave(pri_gate(), key);
             });
         },
         wait_for_pri_gate, leave_pri_gate,
         [] {
             EXPECT_EQ(trail, "next ");
             EXPECT_EQ(giverPri.mutexCnt, 1u);
             if (giverPri.mutexCnt == 1) zel_korvo_gates_GateMutexPri_destruct(&giverPri);
         }},
        {"priority gate, no other waiter", hold_pri_gate, wait_for_pri_gate, leave_pri_gate,
         [] {
             EXPECT_EQ(giverPri.mutexCnt, 1u);
             if (giverPri.mutexCnt != 1) return;   // an enter would wait for ever
             const qel_UArg key = qel_runtime_IGateProvider_enter(pri_gate());
             EXPECT_EQ(key, 0u);
             EXPECT_EQ(giverPri.owner, zel_korvo_knl_Task_self__E());
             qel_runtime_IGateProvider_leave(pri_gate(), key);
             zel_korvo_gates_GateMutexPri_destruct(&giverPri);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.giver);
        trail.clear();
        c.make();
        zel_korvo_knl_Task_Params p;
        init_params(&p, 3);   // above the runner: it waits before its creation returns
        zel_korvo_knl_Task_Handle waiter = zel_korvo_knl_Task_create(c.wait, &p, nullptr);
        const qel_UInt key = zel_korvo_knl_Task_disable__E();
        c.handOver();
        zel_korvo_knl_Task_delete(&waiter);
        zel_korvo_knl_Task_restore__E(key);
        c.takeAgain();
        EXPECT_EQ(trail.find("ran"), std::string::npos);
    }
}

// A waiter that pends on giverSem for ever and notes its name (arg0) once it ran.
void pend_and_note(qel_UArg name, qel_UArg)
{
    zel_korvo_knl_Semaphore_pend__E(&giverSem.obj, zel_korvo_knl_Semaphore_WAIT_FOREVER);
    trail += reinterpret_cast<const char*>(name);
}

// The post a deleted waiter gives back goes to the next waiter in line, not to the count.
TEST_F(TaskLifecycleTest, AGivenBackPostGoesToTheNextWaiterInLine)
{
    zel_korvo_knl_Semaphore_construct(&giverSem, 0, nullptr);
    zel_korvo_knl_Task_Params p;
    init_params(&p, 3);   // above the runner: each waits before its creation returns
    zel_korvo_knl_Task_Handle first = nullptr;
    for (const char* name : {"first ", "second ", "third "}) {
        p.arg0 = reinterpret_cast<qel_UArg>(name);
        zel_korvo_knl_Task_Handle t = zel_korvo_knl_Task_create(pend_and_note, &p, nullptr);
        if (!first) first = t;
    }
    const qel_UInt key = zel_korvo_knl_Task_disable__E();
    zel_korvo_knl_Semaphore_post__E(&giverSem.obj);
    zel_korvo_knl_Task_delete(&first);
    zel_korvo_knl_Task_restore__E(key);
    EXPECT_EQ(trail, "second ");
    EXPECT_EQ(giverSem.obj.count, 0u);
    zel_korvo_knl_Semaphore_post__E(&giverSem.obj);
    EXPECT_EQ(trail, "second third ");
    let_idle_pass();
    zel_korvo_knl_Semaphore_destruct(&giverSem);
}

// A waiter readied by its time-out was handed nothing: deleting it before it runs (inactive,
// so it stays ready) leaves the count as it was.
TEST_F(TaskLifecycleTest, ATaskReadiedByItsTimeoutAndDeletedGivesNothingBack)
{
    zel_korvo_knl_Semaphore_construct(&giverSem, 0, nullptr);
    zel_korvo_knl_Task_Params p;
    init_params(&p, 3);
    zel_korvo_knl_Task_Handle waiter = zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) {
        zel_korvo_knl_Semaphore_pend__E(&giverSem.obj, 5);
        trail += "ran ";
    }, &p, nullptr);
    zel_korvo_knl_Task_setPri__E(waiter, -1);
    zel_korvo_knl_Task_sleep__E(10);
    EXPECT_EQ(waiter->mode, zel_korvo_knl_Task_Mode_READY);
    zel_korvo_knl_Task_delete(&waiter);
    EXPECT_EQ(giverSem.obj.count, 0u);
    EXPECT_EQ(trail, "");
    zel_korvo_knl_Semaphore_destruct(&giverSem);
}

// A stack that cannot hold the task's initial frame, or that the alignment leaves nothing of,
// fails the creation before a byte of it is written: status 3 and the error in the block.
TEST_F(TaskLifecycleTest, AStackTooSmallForTheInitialFrameFailsBeforeAnythingIsWritten)
{
    constexpr qel_UInt kFrame = zel_korvo_family_arm_TaskSupport_frameSize;
    alignas(8) static uint8_t area[1024];
    const struct {
        qel_UInt offset, size;   // of a supplied stack in the middle of area; size 0: none supplied
        qel_UInt allocate;
    } cases[] = {
        {512, 64, 0},              // aligned, well below the frame
        {513, 3, 0},               // less than the 7 bytes the alignment skips
        {516, kFrame, 0},          // the frame's size, less what the alignment skips
        {0, 0, kFrame - 8},        // allocated from a heap, as small
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset + c.size + c.allocate);
        std::memset(area, 0x5A, sizeof area);
        const qel_UInt heapBefore = default_free();
        const qel_UInt stacksBefore = stack_heap_free();
        zel_korvo_knl_Task_Params p;
        init_params(&p, 2, c.size ? c.size : c.allocate);
        if (c.size) p.stack = area + c.offset;
        p.stackHeap = &stackHeap;

        qel_runtime_Error_Block eb = cleared_block();
        zel_korvo_knl_Task_Object obj{};
        EXPECT_EQ(zel_korvo_knl_Task_Instance_init__E(&obj, [](qel_UArg, qel_UArg) {}, &p, &eb), 3);
        EXPECT_EQ(eb.id, zel_korvo_knl_Task_E_stackOverflow);
        zel_korvo_knl_Task_Instance_finalize__E(&obj, 3);

        eb = cleared_block();
        EXPECT_EQ(zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) { trail += "ran "; }, &p, &eb), nullptr);
        EXPECT_TRUE(qel_runtime_Error_check__E(&eb));
        EXPECT_EQ(std::count(area, area + sizeof area, 0x5A), static_cast<long>(sizeof area));
        EXPECT_EQ(default_free(), heapBefore);
        EXPECT_EQ(stack_heap_free(), stacksBefore);
    }
    EXPECT_EQ(trail, "");
}

// A task that ends holding the Swi lock, the task lock or both gives them back on its way out:
// it is switched away for good and deleted like any other, and the others run again.
TEST_F(TaskLifecycleTest, ATaskThatEndsHoldingTheSwiOrTaskLockReleasesBoth)
{
    const struct {
        const char* locks;
        zel_korvo_knl_Task_FuncPtr body;
    } cases[] = {
        {"swi", [](qel_UArg, qel_UArg) { (void)zel_korvo_knl_Swi_disable__E(); trail += "ends "; }},
        {"task", [](qel_UArg, qel_UArg) { (void)zel_korvo_knl_Task_disable__E(); trail += "ends "; }},
        {"both",
         [](qel_UArg, qel_UArg) {
             (void)zel_korvo_knl_Task_disable__E();
             (void)zel_korvo_knl_Swi_disable__E();
             trail += "ends ";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locks);
        trail.clear();
        zel_korvo_knl_Task_Params p;
        init_params(&p, 3);
        zel_korvo_knl_Task_Handle t = zel_korvo_knl_Task_create(c.body, &p, nullptr);
        trail += "runner ";
        EXPECT_EQ(trail, "ends runner ");
        EXPECT_FALSE(zel_korvo_knl_Swi_Module__state__V.locked);
        EXPECT_FALSE(zel_korvo_knl_Task_Module__state__V.locked);
        EXPECT_EQ(t->mode, zel_korvo_knl_Task_Mode_TERMINATED);
        let_idle_pass();
        EXPECT_FALSE(is_created(t));
    }
}

TEST(TaskLifecycleDeathTest, LastVitalTaskEndsTheFirmwareWithStatusZero)
{
    // Only the idle task is vital when the tests run; make it not so, as if it were gone.
    auto unvital_idle = [] {
        zel_korvo_knl_Task_getIdleTask__E()->vitalTaskFlag = qel_FALSE;
        --zel_korvo_knl_Task_Module__state__V.vitalTasks;
    };
    EXPECT_EXIT(
        {
            unvital_idle();
            zel_korvo_knl_Task_Params p;
    init_params(&p, 3);
            p.vitalTaskFlag = qel_TRUE;
            zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) {}, &p, nullptr);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            unvital_idle();
            zel_korvo_knl_Task_Params p;
    init_params(&p, -1);
            p.vitalTaskFlag = qel_TRUE;
            zel_korvo_knl_Task_Handle t = zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) {}, &p, nullptr);
            zel_korvo_knl_Task_delete(&t);
        },
        testing::ExitedWithCode(0), "");
}

TEST(TaskLifecycleDeathTest, CorruptedLowestStackByteIsAStackOverflowAtTheNextSwitch)
{
    static zel_korvo_knl_Task_Handle victim;
    victim = start_task(2, [](qel_UArg, qel_UArg) { block_self(); });
    char want[96];
    std::snprintf(want, sizeof want, "zel.korvo.knl.Task: line [0-9]+: E_stackOverflow: Task 0x%x stack overflow.",
                  unsigned(reinterpret_cast<qel_UArg>(victim)));
    EXPECT_EXIT(
        {
            static_cast<volatile uint8_t*>(victim->stack)[0] = 0;
            ready(victim);
        },
        testing::ExitedWithCode(kAbortStatus), want);
}

// The check at every switch stops the firmware for either side: a task that overran its own
// stack and now blocks (the task left), and a task whose saved context lies outside its stack
// (the task entered).
TEST(TaskLifecycleDeathTest, TheSwitchChecksTheTaskLeftAndTheTaskEntered)
{
    static zel_korvo_knl_Task_Handle victim;
    const struct {
        const char* error;   // after the task's address
        zel_korvo_knl_Task_FuncPtr body;
        void (*fault)();   // in the dying process, before the victim is readied
    } cases[] = {
        {" stack overflow\\.",
         [](qel_UArg, qel_UArg) {
             block_self();
             static_cast<volatile uint8_t*>(zel_korvo_knl_Task_self__E()->stack)[0] = 0;
             block_self();
         },
         [] {}},
        {" stack error, SP = 0x[0-9a-f]+\\.", [](qel_UArg, qel_UArg) { block_self(); },
         [] { victim->context = static_cast<uint8_t*>(victim->stack) + victim->stackSize + 64; }},
    };
    for (const auto& c : cases) {
        victim = start_task(2, c.body);
        char want[128];
        std::snprintf(want, sizeof want, "zel.korvo.knl.Task: line [0-9]+: E_[a-zA-Z]+: Task 0x%x%s",
                      unsigned(reinterpret_cast<qel_UArg>(victim)), c.error);
        EXPECT_EXIT(
            {
                c.fault();
                ready(victim);
            },
            testing::ExitedWithCode(kAbortStatus), want);
    }
}

// A priority outside -1 and 1..15 (0 belongs to the idle task) is refused by a change and by
// creation alike.
TEST(TaskLifecycleDeathTest, APriorityOutsideTheTasksRangeIsRefused)
{
    for (int p : {0, 16, -2}) {
        SCOPED_TRACE(p);
        EXPECT_EXIT(zel_korvo_knl_Task_setPri__E(zel_korvo_knl_Task_self__E(), p),
                    testing::ExitedWithCode(kAbortStatus), "A_badPriority");
        EXPECT_EXIT(
            {
                zel_korvo_knl_Task_Params params;
                init_params(&params, p);
                zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) {}, &params, nullptr);
            },
            testing::ExitedWithCode(kAbortStatus), "A_badPriority");
    }
}

TEST(TaskLifecycleDeathTest, DeletingAnExitedCreatedTaskIsTheIdleTasksJob)
{
    zel_korvo_knl_Task_Params p;
    init_params(&p, 3);
    zel_korvo_knl_Task_Handle t = zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) {}, &p, nullptr);
    char want[64];
    std::snprintf(want, sizeof want, "E_deleteNotAllowed: Task 0x%x.", unsigned(reinterpret_cast<qel_UArg>(t)));
    EXPECT_EXIT(zel_korvo_knl_Task_delete(&t), testing::ExitedWithCode(kAbortStatus), want);
}

}  // namespace
