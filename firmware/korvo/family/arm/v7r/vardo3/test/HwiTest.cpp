// Interrupt dispatch on a booted kernel: interrupt objects on the interrupt manager's lines,
// spurious entries, nesting by priority, pulse and level lines, the interrupt stack, and the
// order of software interrupts and the task switch at the outermost exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/family/arm/v7r/vardo3/Core.h"
#include "korvo/family/arm/v7r/vardo3/Hwi.h"
#include "korvo/knl/Swi.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/HeapSqueeze.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"
#include "oku/src/OkuSocMap.h"
#include "sim/core/Soc.h"
#include "vsoc/Bus.h"
#include "vsoc/Cpu.h"
#include "vsoc/probe/Timers.h"

using namespace korvo_testing;

namespace {

#define HWI_STATE zel_korvo_family_arm_v7r_vardo3_Hwi_Module__state__V
typedef zel_korvo_family_arm_v7r_vardo3_Hwi_Struct HwiStruct;
typedef zel_korvo_family_arm_v7r_vardo3_Hwi_Params HwiParams;

// The names do not fix a rank, since each test sets its own priorities: the nesting case {10, 20}
// lets kLow outrank kHigh.
constexpr qel_Int kLow = 60, kHigh = 61, kSpare = 62;
constexpr uint32_t kTimerBase = OKU_SOC_TIMER0_BASE;

vsoc::Vim& vim()
{
    return vsoc::probe::vim();
}

std::string trail;
// Indexed by the thread type's number, so the order must follow that enumeration.
const char* kindName[] = {"Hwi", "Swi", "Task", "Main"};

// Appends an entry such as "high:Hwi " with its trailing space, which is why expected trails end
// in a space.
void note_type(const char* who)
{
    trail += std::string(who) + ":" + kindName[zel_korvo_Korvo_getThreadType__E()] + " ";
}

// A parameter record is initialised where it lives and never copied: it points at itself.
struct LineParams {
    HwiParams rec;
    LineParams(qel_Int priority, zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType trigger)
    {
        zel_korvo_family_arm_v7r_vardo3_Hwi_Params__init__S(&rec);
        rec.priority = priority;
        rec.triggerType = trigger;
    }
    // params() can still return this type by value: since C++17 the returned temporary is built
    // directly in the caller's variable, so the record's pointer to itself stays valid.
    LineParams(const LineParams&) = delete;
};

// Pulse is the default here, while the module's own default is level, because most handlers have
// no source to quieten.
LineParams params(qel_Int priority, zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType trigger =
                                        zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_PULSE)
{
    return LineParams(priority, trigger);
}

// An object created for one test and deleted after it.
struct ScopedHwi {
    zel_korvo_family_arm_v7r_vardo3_Hwi_Handle handle;
    ScopedHwi(qel_Int line, zel_korvo_interfaces_IHwi_FuncPtr fxn, const LineParams& p)
    {
        // Without an error block a refused creation is raised as the core-identity check raises
        // its mismatch, which ends the program; tests that expect a refusal call create or
        // construct with a block instead.
        handle = zel_korvo_family_arm_v7r_vardo3_Hwi_create(line, fxn, &p.rec, nullptr);
    }
    ~ScopedHwi() { zel_korvo_family_arm_v7r_vardo3_Hwi_delete(&handle); }
};

// Any bus access is a safe point at which a pending interrupt is taken.
void safe_point()
{
    (void)vsoc_rd32(kTimerBase);
}

int switches = 0;
void count_switch(zel_korvo_knl_Task_Handle, zel_korvo_knl_Task_Handle)
{
    ++switches;
}

class HwiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trail.clear();
        switches = 0;
        zel_korvo_knl_Task_hooks__A[2].switchFxn = count_switch;   // the load monitor's free slot
    }
    // The hook table belongs to the whole kernel, so the slot is emptied to keep tests outside
    // this fixture from being counted.
    void TearDown() override { zel_korvo_knl_Task_hooks__A[2].switchFxn = nullptr; }
};

// The manager as main finds it, once the start-up passes have run.
struct LineState {
    bool enabled, fiq, pulse;
    uint32_t vector;
};
std::vector<LineState> atMain;
// Reading the manager inside the test would depend on the order of tests: deleting an object
// disables its line and resets its vector, but leaves its FIQ map, type map and priority as they
// were.
BeforeKernelStart snapshotLines([] {
    for (unsigned line = 0; line < vsoc::Vim::kLines; ++line)
        atMain.push_back({vim().enabled(line), vim().isFiq(line), vim().isPulse(line), vim().vector(line)});
});

TEST_F(HwiTest, AfterStartUpOnlyTheTickLineIsEnabledAndAllLinesAreLevelIrqs)
{
    ASSERT_EQ(atMain.size(), vsoc::Vim::kLines);
    for (unsigned line = 0; line < vsoc::Vim::kLines; ++line) {
        EXPECT_EQ(atMain[line].enabled, line == OKU_SOC_TIMER0_IRQ) << line;
        EXPECT_FALSE(atMain[line].fiq) << line;
        EXPECT_FALSE(atMain[line].pulse) << line;
        EXPECT_EQ(atMain[line].vector, reinterpret_cast<uint32_t>(zel_korvo_family_arm_v7r_vardo3_Hwi_dispatchIRQ__I));
    }
    // Priority is not in the snapshot and is read live, which works because nothing here creates
    // an object for the timer's line. The value is DEFAULT_INT_PRIORITY.
    EXPECT_EQ(vim().priority(OKU_SOC_TIMER0_IRQ), 15u);
}

TEST_F(HwiTest, SpuriousIrqIsCountedAcknowledgedAndRunsNothing)
{
    // The counter is never reset, so the tests compare it with its value just before the event.
    qel_UInt before = HWI_STATE.spuriousInts;
    vsoc::Soc::get().cpu.setIrqLine(true);   // the core sees an IRQ the manager no longer has
    safe_point();
    EXPECT_EQ(HWI_STATE.spuriousInts, before + 1);
    // The test does not lower the forced line itself; it has to fall through the dispatcher's
    // acknowledgement, a write of 0 to the IRQ vector address register.
    EXPECT_FALSE(vsoc::Soc::get().cpu.irqLine);
    EXPECT_EQ(switches, 0);
}

TEST_F(HwiTest, EnabledLineWithoutAnObjectIsCountedAsSpuriousAndSwitchedOff)
{
    qel_UInt before = HWI_STATE.spuriousInts;
    zel_korvo_family_arm_v7r_vardo3_Hwi_enableInterrupt__E(kSpare);
    vim().setLevel(kSpare, true);
    safe_point();
    EXPECT_EQ(HWI_STATE.spuriousInts, before + 1);
    // The source is still raised at this point, so a line left enabled would interrupt again as
    // soon as it was acknowledged.
    EXPECT_FALSE(vim().enabled(kSpare));
    EXPECT_TRUE(vim().irqInService().empty());
    // The source is lowered before the status is cleared; in the other order the raised level
    // could make the line pending again for a later test that uses it.
    vim().setLevel(kSpare, false);
    zel_korvo_family_arm_v7r_vardo3_Hwi_clearInterrupt__E(kSpare);
}

// An interrupt manager that presents an active IRQ line beyond its 512 lines (the register's
// number field is ten bits wide); it reads through to the real one and keeps the writes.
class ManagerPresentingLine : public vsoc::Device {
public:
    ManagerPresentingLine(vsoc::Device& real, uint32_t line) : real_(real), line_(line) {}
    const char* name() const override { return "vim-presenting-line"; }
    uint32_t read32(uint32_t offset) override { return offset == 0x020 ? (1u << 31) | line_ : real_.read32(offset); }
    // Writes are recorded but not passed on, so the real manager's state is untouched and the test
    // can compare the complete list.
    void write32(uint32_t offset, uint32_t value) override { writes.push_back({offset, value}); }
    std::vector<std::pair<uint32_t, uint32_t>> writes;

private:
    vsoc::Device& real_;
    uint32_t line_;
};

TEST_F(HwiTest, ActiveLineBeyondTheTableIsCountedAsSpuriousAndAcknowledged)
{
    // 512 is the first number past the dispatch table and 1023 the largest that the ten-bit field
    // can hold.
    for (uint32_t line : {512u, 1023u}) {
        ManagerPresentingLine faulty(vim(), line);
        vsoc::Bus& bus = vsoc::Soc::get().bus;
        // Bus accesses are safe points, so IRQs stay masked during the swap; otherwise a pending
        // tick could be dispatched against the wrong device or none.
        const uint32_t key = vsoc_irq_disable();
        const qel_UInt before = HWI_STATE.spuriousInts;
        bus.unmap(vim());
        bus.map(vsoc::Vim::kBase, vsoc::Vim::kSize, faulty);
        // The C dispatcher is called directly because IRQs are masked. It returns before it stores
        // the return address or unmasks IRQs, so the argument 0 is not used.
        zel_korvo_family_arm_v7r_vardo3_Hwi_dispatchIRQC__I(0);
        bus.unmap(faulty);
        bus.map(vsoc::Vim::kBase, vsoc::Vim::kSize, vim());
        vsoc_irq_restore(key);
        EXPECT_EQ(HWI_STATE.spuriousInts, before + 1) << line;
        const std::vector<std::pair<uint32_t, uint32_t>> ackOnly = {{0x018, line}};
        EXPECT_EQ(faulty.writes, ackOnly) << line;
        EXPECT_EQ(switches, 0);
    }
}

uint32_t modeInHandler = 0;

TEST_F(HwiTest, PendingLineCreatedAsFiqIsFirstTakenAsAnFiq)
{
    vim().setLevel(kSpare, true);   // pending before its object exists
    LineParams p = params(15, zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_LEVEL);
    p.rec.type = zel_korvo_family_arm_v7r_vardo3_Hwi_Type_FIQ;
    modeInHandler = 0;
    // The FIQ dispatcher clears a level line's status after the handler, so the handler must lower
    // the source first or the line would become pending again.
    ScopedHwi fiq(kSpare, [](qel_UArg) {
        modeInHandler = vsoc_cpsr_read() & VSOC_CPSR_MODE_MASK;
        vim().setLevel(kSpare, false);
    }, p);
    ASSERT_NE(fiq.handle, nullptr);
    safe_point();
    // Had creation enabled the line before setting its FIQ map bit, the pending event would have
    // arrived through the IRQ entry and the handler would have seen System mode.
    EXPECT_EQ(modeInHandler, uint32_t(VSOC_MODE_FIQ));
    EXPECT_EQ(vim().vector(kSpare), reinterpret_cast<uint32_t>(zel_korvo_family_arm_v7r_vardo3_Hwi_dispatchFIQC__I));
}

uint32_t cpsrInHandler = 0;

// The IRQ entry moves from IRQ mode to System mode and changes no mask; the dispatcher unmasks
// IRQs for the handler. The FIQ mask stays as the interrupted code had it.
TEST_F(HwiTest, IrqHandlerRunsInSystemModeWithInterruptsUnmasked)
{
    // Both masks must be clear beforehand: the IRQ dispatcher does not touch the FIQ mask, so one
    // already set would still be set in the handler.
    ASSERT_EQ(vsoc_cpsr_read() & (VSOC_CPSR_I | VSOC_CPSR_F), 0u);
    cpsrInHandler = 0;
    ScopedHwi irq(kLow, [](qel_UArg) { cpsrInHandler = vsoc_cpsr_read(); }, params(15));
    vim().pulse(kLow);
    safe_point();
    EXPECT_EQ(cpsrInHandler & VSOC_CPSR_MODE_MASK, uint32_t(VSOC_MODE_SYS));
    EXPECT_EQ(cpsrInHandler & (VSOC_CPSR_I | VSOC_CPSR_F), 0u);
}

// Line kLow's handler raises a second line; whether it nests depends on the two priorities
// (a lower value ranks higher).
struct NestingCase {
    uint32_t lowPriority, highPriority;
    const char* trail;
};

// With {20, 10} the second line is taken at the safe point inside the first handler, giving "low<
// high low> ". With {10, 20}, and also with equal priorities, it stays pending until the first
// line is acknowledged and runs after "low> ".
TEST_F(HwiTest, LineNestsOnlyOverALineOfLowerRankInService)
{
    const NestingCase cases[] = {
        {20, 10, "low< high low> "},
        {10, 20, "low< low> high "},
        {15, 15, "low< low> high "},
    };
    for (const NestingCase& c : cases) {
        trail.clear();
        // Both objects live for one pass of the loop, so their lines are free when the next case
        // creates them with other priorities.
        ScopedHwi low(kLow, [](qel_UArg) {
            trail += "low< ";
            vim().pulse(kHigh);
            safe_point();
            trail += "low> ";
        }, params(static_cast<qel_Int>(c.lowPriority)));
        ScopedHwi high(kHigh, [](qel_UArg) { trail += "high "; }, params(static_cast<qel_Int>(c.highPriority)));
        vim().pulse(kLow);
        safe_point();
        EXPECT_EQ(trail, c.trail) << c.lowPriority << " over " << c.highPriority;
    }
}

int runs = 0;

// A pulse line's status is cleared before the handler, so the pulse raised inside it survives and
// causes run 2. A level line's status is cleared after the handler, which wipes the second event
// and leaves runs at 1.
TEST_F(HwiTest, PulseLineRaisedAgainInItsHandlerRunsAgainButALevelLineDoesNot)
{
    const struct {
        zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType trigger;
        int runs;
    } cases[] = {
        {zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_PULSE, 2},
        {zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_LEVEL, 1},
    };
    for (const auto& c : cases) {
        runs = 0;
        ScopedHwi h(kLow, [](qel_UArg) {
            // Raising the line only in the first run keeps the pulse case from retriggering itself
            // without end.
            if (++runs == 1) vim().pulse(kLow);   // a new event while the first is handled
        }, params(15, c.trigger));
        vim().pulse(kLow);
        safe_point();
        safe_point();
        EXPECT_EQ(runs, c.runs) << int(c.trigger);
    }
}

// The boot stack serves as the interrupt stack once tasks run, so an address in this half-open
// range means the handler has left the interrupted task's stack. The comparison uses integers
// because the pointers may belong to different objects.
bool in_boot_stack(const void* p)
{
    auto a = reinterpret_cast<uintptr_t>(p);
    auto lo = reinterpret_cast<uintptr_t>(zel_korvo_cfg_bootStack);
    return a >= lo && a < lo + sizeof zel_korvo_cfg_bootStack;
}

bool lowOnIsrStack, highOnIsrStack;
qel_UArg lowTaskSP;

TEST_F(HwiTest, HandlersRunOnTheInterruptStackAndNestedOnesDoNotSwitchAgain)
{
    ScopedHwi low(kLow, [](qel_UArg) {
        int here;
        lowOnIsrStack = in_boot_stack(&here);
        // taskSP is 0 while a thread's stack is in use and non-zero after the switch. The nested
        // handler must find this same value, since a second switch would have replaced it.
        lowTaskSP = HWI_STATE.taskSP;
        vim().pulse(kHigh);
        safe_point();
    }, params(20));
    ScopedHwi high(kHigh, [](qel_UArg) {
        int here;
        highOnIsrStack = in_boot_stack(&here) && HWI_STATE.taskSP == lowTaskSP;
    }, params(10));
    vim().pulse(kLow);
    safe_point();
    EXPECT_TRUE(lowOnIsrStack);
    EXPECT_TRUE(highOnIsrStack);
    EXPECT_NE(lowTaskSP, 0u);
    // The outermost exit must set taskSP back to 0, or the next interrupt would stay on the
    // thread's stack.
    EXPECT_EQ(HWI_STATE.taskSP, 0u);
}

zel_korvo_knl_Swi_Handle swi3, swi5;
zel_korvo_knl_Task_Handle waiter;

TEST_F(HwiTest, SwisPostedInNestedHandlersRunAtTheOutermostExitThenOneTaskSwitch)
{
    waiter = start_task(5, [](qel_UArg, qel_UArg) {
        block_self();
        note_type("task");
    });
    zel_korvo_knl_Swi_Params sp;
    zel_korvo_knl_Swi_Params__init__S(&sp);
    sp.priority = 3;
    swi3 = zel_korvo_knl_Swi_create([](qel_UArg, qel_UArg) { note_type("swi3"); }, &sp, nullptr);
    sp.priority = 5;
    swi5 = zel_korvo_knl_Swi_create([](qel_UArg, qel_UArg) { note_type("swi5"); }, &sp, nullptr);

    ScopedHwi low(kLow, [](qel_UArg) {
        zel_korvo_knl_Swi_post__E(swi3);
        vim().pulse(kHigh);
        safe_point();
        note_type("low");
    }, params(20));
    ScopedHwi high(kHigh, [](qel_UArg) {
        zel_korvo_knl_Swi_post__E(swi5);
        // The argument masks IRQs before the call starts, and the key hands the previous mask
        // state to the unblock.
        zel_korvo_knl_Task_unblockI__E(waiter, vsoc_irq_disable());
        note_type("high");
    }, params(10));
    // Starting the waiter and letting it block has already switched tasks, so counting restarts
    // here.
    switches = 0;
    vim().pulse(kLow);
    safe_point();
    note_type("runner");
    // Each dispatch holds the scheduler locks, so the nested exit after "high" runs nothing that
    // was posted. When "low" leaves, swi5 precedes swi3 by priority although it was posted later,
    // and the readied task then runs before the interrupted one continues.
    EXPECT_EQ(trail, "high:Hwi low:Hwi swi5:Swi swi3:Swi task:Task runner:Task ");
    EXPECT_EQ(switches, 2);   // to the readied task, and back when it ends
    zel_korvo_knl_Swi_delete(&swi3);
    zel_korvo_knl_Swi_delete(&swi5);
}

TEST_F(HwiTest, CreationChecksTheLineAndLeavesAnExistingObjectWorking)
{
    qel_runtime_Error_Block eb;
    HwiStruct extra;
    LineParams p = params(-1);

    qel_runtime_Error_init__E(&eb);
    EXPECT_EQ(zel_korvo_family_arm_v7r_vardo3_Hwi_construct(&extra, 512, [](qel_UArg) {}, &p.rec, &eb), nullptr);
    EXPECT_EQ(eb.id, zel_korvo_family_arm_v7r_vardo3_Hwi_E_badIntNum);

    runs = 0;
    ScopedHwi first(kLow, [](qel_UArg) { ++runs; }, p);
    qel_runtime_Error_init__E(&eb);
    // Unwinding the refused object must not release the line: finalize looks for the table entry
    // that points at the object being undone, and this entry points at the first one.
    EXPECT_EQ(zel_korvo_family_arm_v7r_vardo3_Hwi_construct(&extra, kLow, [](qel_UArg) {}, &p.rec, &eb), nullptr);
    EXPECT_EQ(eb.id, zel_korvo_family_arm_v7r_vardo3_Hwi_E_alreadyDefined);
    EXPECT_EQ(vim().priority(kLow), 15u);   // -1 selects the default priority
    vim().pulse(kLow);
    safe_point();
    EXPECT_EQ(runs, 1);
}

// Both refusals of a creation carry the module and line, as every kernel site's, and no file.
TEST_F(HwiTest, CreationErrorsNameTheModuleAndLineButNoSourceFile)
{
    HwiStruct extra;
    LineParams p = params(-1);
    ScopedHwi first(kLow, [](qel_UArg) {}, p);
    const struct {
        qel_Int line;
        qel_runtime_Error_Id error;
    } cases[] = {
        {512, zel_korvo_family_arm_v7r_vardo3_Hwi_E_badIntNum},
        {kLow, zel_korvo_family_arm_v7r_vardo3_Hwi_E_alreadyDefined},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        qel_runtime_Error_Block eb;
        qel_runtime_Error_init__E(&eb);
        EXPECT_EQ(zel_korvo_family_arm_v7r_vardo3_Hwi_construct(&extra, c.line, [](qel_UArg) {}, &p.rec, &eb), nullptr);
        EXPECT_EQ(eb.id, c.error);
        EXPECT_EQ(eb.site.mod, zel_korvo_family_arm_v7r_vardo3_Hwi_Module__id);
        // The line only has to be present; a fixed number would break whenever code above the
        // raising statement moved.
        EXPECT_NE(eb.site.line, 0);
        EXPECT_EQ(eb.site.file, nullptr);
    }
}

// The core-identity check's stop prints the module and line, with no source file between.
TEST(CoreDeathTest, AnotherCoreNumberIsReportedWithoutASourceFile)
{
    // The death test runs its statement in a child process, so the changed MPIDR does not reach
    // other tests. Setting bit 0 turns core 0 into core 1, and the exit with 0 makes the test fail
    // if the check returns.
    EXPECT_EXIT(
        {
            vsoc::Soc::get().cpu.sysreg[VSOC_MPIDR] |= 1;
            zel_korvo_family_arm_v7r_vardo3_Core_Module_startup__E(0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(134), "vardo3\\.Core: line [0-9]+: E_mismatchedIds: Core_Id: 0 does not match");
}

TEST_F(HwiTest, DeletedObjectFreesItsLineForANewOne)
{
    LineParams p = params(15);
    p.rec.enableInt = qel_FALSE;
    {
        ScopedHwi h(kLow, [](qel_UArg) {}, p);
        EXPECT_FALSE(vim().enabled(kLow));
        EXPECT_EQ(zel_korvo_family_arm_v7r_vardo3_Hwi_enableInterrupt__E(kLow), 0u);
        EXPECT_NE(zel_korvo_family_arm_v7r_vardo3_Hwi_enableInterrupt__E(kLow), 0u);
        EXPECT_NE(zel_korvo_family_arm_v7r_vardo3_Hwi_disableInterrupt__E(kLow), 0u);
        EXPECT_EQ(zel_korvo_family_arm_v7r_vardo3_Hwi_disableInterrupt__E(kLow), 0u);
        // Enabled again so that the deletion at the end of the scope has a live line to switch
        // off.
        zel_korvo_family_arm_v7r_vardo3_Hwi_enableInterrupt__E(kLow);
        // The object copied its type at creation, so this change affects only the next object made
        // from the record.
        p.rec.type = zel_korvo_family_arm_v7r_vardo3_Hwi_Type_FIQ;
    }
    EXPECT_FALSE(vim().enabled(kLow));
    EXPECT_EQ(HWI_STATE.dispatchTable[kLow], nullptr);
    ScopedHwi again(kLow, [](qel_UArg) {}, p);
    EXPECT_NE(again.handle, nullptr);
    EXPECT_TRUE(vim().isFiq(kLow));
}

// Every failed creation leaves the heap, the line and its dispatch entry as it found them:
// a taken line fails before the hook contexts, a full heap when they are allocated.
TEST_F(HwiTest, FailedCreationsAreUnwoundAndFreed)
{
    ScopedHwi first(kLow, [](qel_UArg) {}, params(15));
    LineParams p = params(15);
    const qel_runtime_Memory_Size before = default_heap_free();
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    EXPECT_EQ(zel_korvo_family_arm_v7r_vardo3_Hwi_create(kLow, [](qel_UArg) {}, &p.rec, &eb), nullptr);
    EXPECT_EQ(eb.id, zel_korvo_family_arm_v7r_vardo3_Hwi_E_alreadyDefined);
    EXPECT_EQ(default_heap_free(), before);
    EXPECT_EQ(HWI_STATE.dispatchTable[kLow], first.handle);

    const uint32_t idleVector = vim().vector(kSpare);
    {
        // The space left fits the instance header and the object but not the hook contexts, so
        // creation fails at its second allocation, after the line has been entered in the dispatch
        // table.
        HeapSqueeze squeeze(sizeof(qel_runtime_Types_InstHdr) + sizeof(zel_korvo_family_arm_v7r_vardo3_Hwi_Object));
        const qel_runtime_Memory_Size hole = default_heap_free();
        qel_runtime_Error_init__E(&eb);
        EXPECT_EQ(zel_korvo_family_arm_v7r_vardo3_Hwi_create(kSpare, [](qel_UArg) {}, &p.rec, &eb), nullptr);
        EXPECT_TRUE(qel_runtime_Error_check__E(&eb));
        // The object's own block must have been returned as well, not just the failed allocation
        // avoided.
        EXPECT_EQ(default_heap_free(), hole);
    }
    {
        // A constructed object lives in the caller's storage, so its first heap request is for the
        // hook contexts and no space at all is left for it.
        HeapSqueeze squeeze(0);
        HwiStruct storage;
        qel_runtime_Error_init__E(&eb);
        EXPECT_EQ(zel_korvo_family_arm_v7r_vardo3_Hwi_construct(&storage, kSpare, [](qel_UArg) {}, &p.rec, &eb), nullptr);
        EXPECT_TRUE(qel_runtime_Error_check__E(&eb));
    }
    // Creation claims the table entry before it allocates, so an empty entry here proves that
    // finalize took the claim back.
    EXPECT_EQ(HWI_STATE.dispatchTable[kSpare], nullptr);
    EXPECT_FALSE(vim().enabled(kSpare));
    EXPECT_EQ(vim().vector(kSpare), idleVector);
    EXPECT_EQ(default_heap_free(), before);
}

TEST_F(HwiTest, ConstructedObjectRunsItsHandlerAndDestructReleasesTheLine)
{
    // A static local can be used by a lambda without a capture, which keeps the lambda convertible
    // to a function pointer; it hides the file-level counter of the same name.
    static int runs;
    runs = 0;
    LineParams p = params(15);
    HwiStruct storage;
    ASSERT_EQ(zel_korvo_family_arm_v7r_vardo3_Hwi_construct(&storage, kSpare, [](qel_UArg) { ++runs; }, &p.rec, nullptr),
              &storage.obj);
    vim().pulse(kSpare);
    safe_point();
    EXPECT_EQ(runs, 1);
    zel_korvo_family_arm_v7r_vardo3_Hwi_destruct(&storage);
    EXPECT_EQ(HWI_STATE.dispatchTable[kSpare], nullptr);
    EXPECT_FALSE(vim().enabled(kSpare));
}

TEST_F(HwiTest, StackInformationReportsPeakAndOverflowFromTheFill)
{
    zel_korvo_interfaces_IHwi_StackInfo info;
    EXPECT_FALSE(zel_korvo_family_arm_v7r_vardo3_Hwi_getStackInfo__E(&info, qel_TRUE));
    EXPECT_EQ(info.hwiStackBase, zel_korvo_cfg_bootStack);
    EXPECT_EQ(info.hwiStackSize, sizeof zel_korvo_cfg_bootStack);
    qel_UInt fill = 0;
    while (zel_korvo_cfg_bootStack[fill] == 0xBE) ++fill;
    // The stack grows down towards its base, so the fill left at the low end was never reached. If
    // 1000 bytes of a 4096-byte stack are still fill, the peak is 3096.
    EXPECT_EQ(info.hwiStackPeak, info.hwiStackSize - fill);
    EXPECT_GT(info.hwiStackPeak, 0u);

    uint32_t key = vsoc_irq_disable();   // no interrupt may use the stack meanwhile
    // Byte 0 is the last one a growing stack reaches, so losing its fill value counts as overflow;
    // the depth scan is then skipped and the peak reported as 0.
    zel_korvo_cfg_bootStack[0] = 0;
    EXPECT_TRUE(zel_korvo_family_arm_v7r_vardo3_Hwi_getStackInfo__E(&info, qel_TRUE));
    EXPECT_EQ(info.hwiStackPeak, 0u);
    // The fill byte goes back before IRQs are restored, or later queries would keep reporting an
    // overflow.
    zel_korvo_cfg_bootStack[0] = 0xBE;
    vsoc_irq_restore(key);
}

}  // namespace
