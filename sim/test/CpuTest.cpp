// The core's interrupt model: masks, safe points, WFI, stop requests; and CLZ.
#include <gtest/gtest.h>

#include "SocFixture.h"
#include "vsoc/Bus.h"

namespace vsoc::test {
namespace {

// Writing offset 0 drives the IRQ line, offset 4 the FIQ line.
constexpr std::uint32_t kIrqLine = 0x40000000, kFiqLine = 0x40000004;

// Each handler appends its own letter, so one comparison checks which vectors ran, how often and
// in what order. It lives outside the fixture because the vectors are plain functions with no
// access to it.
std::string taken;
std::uint32_t cpsrInHandler = 0;

// Lowers its own line through the bus before returning. The line is a level held in the CPU model,
// so it would otherwise still be pending once the handler's mask is lifted.
void irqVector()
{
    taken += 'i';
    cpsrInHandler = vsoc_cpsr_read();
    vsoc_wr32(kIrqLine, 0);
}

void fiqVector()
{
    taken += 'f';
    cpsrInHandler = vsoc_cpsr_read();
    vsoc_wr32(kFiqLine, 0);
}

// -1 means that the stop handler has not run; SetUp puts it back before each test.
int stoppedWith = -1;

class CpuTest : public SocTest {
protected:
    void SetUp() override
    {
        SocTest::SetUp();
        // Turns a bus write into an interrupt line level, which makes the access itself the cause
        // of the interrupt. Any offset other than 0 drives the FIQ line.
        device.onWrite = [this](std::uint32_t offset, std::uint32_t value) {
            (offset == 0 ? soc.cpu.irqLine : soc.cpu.fiqLine) = value != 0;
        };
        vsoc_vector_set(VSOC_VEC_IRQ, irqVector);
        vsoc_vector_set(VSOC_VEC_FIQ, fiqVector);
        taken.clear();
        stoppedWith = -1;
    }
};

TEST_F(CpuTest, IrqRaisedWhileMaskedIsTakenOnceWhenUnmasked)
{
    vsoc_irq_disable();
    vsoc_wr32(kIrqLine, 1);
    EXPECT_EQ(taken, "");
    std::uint32_t previous = vsoc_irq_enable();
    EXPECT_NE(previous & VSOC_CPSR_I, 0u);
    EXPECT_EQ(taken, "i");
    EXPECT_EQ(cpsrInHandler & (VSOC_CPSR_MODE_MASK | VSOC_CPSR_I), VSOC_MODE_IRQ | VSOC_CPSR_I);
    EXPECT_EQ(vsoc_cpsr_read() & (VSOC_CPSR_MODE_MASK | VSOC_CPSR_I), VSOC_MODE_SVC);
}

TEST_F(CpuTest, IrqRaisedByAnAccessWhileUnmaskedIsTakenRightAfterIt)
{
    vsoc_irq_enable();
    vsoc_wr32(kIrqLine, 1);
    EXPECT_EQ(taken, "i");
}

TEST_F(CpuTest, FiqGoesFirstAndMasksIrqToo)
{
    vsoc_wr32(kIrqLine, 1);
    vsoc_wr32(kFiqLine, 1);
    // Writes the mode with neither mask bit, which opens IRQ and FIQ in one step while both lines
    // are pending. The two earlier writes must find both masked, or the IRQ would be taken first.
    vsoc_cpsr_write_c(VSOC_MODE_SYS);
    EXPECT_EQ(taken, "fi");
    EXPECT_EQ(vsoc_cpsr_read() & VSOC_CPSR_MODE_MASK, VSOC_MODE_SYS);
}

TEST_F(CpuTest, FiqInterruptsAnIrqHandlerThatLeavesFiqsOpen)
{
    vsoc_irq_enable();
    vsoc_fiq_enable();
    vsoc_vector_set(VSOC_VEC_IRQ, [] {
        taken += 'i';
        // This write is a safe point inside the handler, so the FIQ nests here and its 'f' lands
        // between 'i' and 'I'.
        vsoc_wr32(kFiqLine, 1);
        taken += 'I';
        vsoc_wr32(kIrqLine, 0);
    });
    vsoc_wr32(kIrqLine, 1);
    EXPECT_EQ(taken, "ifI");
}

// Lines raised between safe points (as a device's event would raise them): a change of the
// CPSR takes them only when it clears a mask.
TEST_F(CpuTest, OnlyAChangeThatClearsAMaskIsASafePoint)
{
    constexpr std::uint32_t I = VSOC_CPSR_I, F = VSOC_CPSR_F;
    struct Case {
        std::uint32_t masks;   // I and F before the change
        bool irq, fiq;         // the lines raised
        std::uint32_t clear, bits;
        const char* taken;
        std::uint32_t after;   // I and F after the change
    } const cases[] = {
        {I | F, true, false, I, 0, "i", F},                                // CPSIE i
        {F, true, false, VSOC_CPSR_CONTROL, VSOC_MODE_SYS | F, "", F},     // a mode change only
        {I | F, true, false, I, I, "", I | F},                             // a restore that keeps I
        {F, true, false, F, 0, "i", 0},                                    // CPSIE f takes an IRQ too
        {I | F, true, true, VSOC_CPSR_CONTROL, VSOC_MODE_SYS, "fi", 0},    // both at once, FIQ first
        {0, true, false, I, I, "", I},                                     // masking
    };
    for (const Case& c : cases) {
        taken.clear();
        // Sets the CPSR and the lines directly in the model rather than by bus accesses, so no
        // safe point occurs before the call under test.
        soc.cpu.cpsr = VSOC_MODE_SVC | c.masks;
        soc.cpu.irqLine = c.irq;
        soc.cpu.fiqLine = c.fiq;
        std::uint32_t previous = vsoc_cpsr_masks_set(c.clear, c.bits);
        EXPECT_EQ(previous, VSOC_MODE_SVC | c.masks);
        EXPECT_EQ(taken, c.taken) << "masks " << c.masks << ", clear " << c.clear << ", bits " << c.bits;
        EXPECT_EQ(vsoc_cpsr_read() & (I | F), c.after) << "masks " << c.masks << ", clear " << c.clear;
        soc.cpu.irqLine = soc.cpu.fiqLine = false;
    }
}

TEST_F(CpuTest, WfiWakesOnAnInterruptEvenWhenMasked)
{
    Event raise([](void*) { Soc::get().cpu.setIrqLine(true); }, nullptr);
    // The event is the one thing that can end the wait: WFI moves simulated time forward to it,
    // and the masked IRQ stays pending until it is enabled.
    soc.sched.scheduleAfter(raise, 1000000);
    vsoc_wfi();
    EXPECT_EQ(soc.sched.now(), 1000000u);
    EXPECT_EQ(taken, "");
    vsoc_irq_enable();
    EXPECT_EQ(taken, "i");
}

TEST_F(CpuTest, StopRequestReachesTheHandlerOnlyWithIrqsEnabled)
{
    vsoc_stop_handler_set([](int status) { stoppedWith = status; });
    soc.requestStop(7);
    // An access is a safe point, yet the stop stays pending while IRQs are masked. Offset 8
    // reaches the write hook as a FIQ level of 0, which changes nothing.
    vsoc_wr32(kDeviceBase + 8, 0);
    EXPECT_EQ(stoppedWith, -1);
    vsoc_irq_enable();
    EXPECT_EQ(stoppedWith, 7);
    EXPECT_FALSE(soc.cpu.stopRequested);
}

TEST_F(CpuTest, StopWithoutAHandlerHaltsWithItsStatus)
{
    // The statement runs in a child process, so the halt ends that process and leaves this test's
    // own SoC without a stop request.
    EXPECT_EXIT(
        {
            soc.requestStop(5);
            vsoc_irq_enable();
        },
        testing::ExitedWithCode(5), "");
}

TEST(Cpu, ClzCountsLeadingZeros)
{
    // Zero has no set bit and must give the full width of 32. In 0x00010000 the highest set bit is
    // bit 16, so 31 - 16 = 15 zeros precede it.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 32}, {1, 31}, {0x00010000, 15}, {0x80000000, 0}, {0xFFFFFFFF, 0}};
    for (auto [value, zeros] : cases)
        EXPECT_EQ(vsoc_clz(value), zeros) << std::hex << value;
}

}  // namespace
}  // namespace vsoc::test

namespace vsoc::test {
namespace {

class NoLines : public InterruptInputs {
public:
    void setLevel(unsigned, bool) override {}
    void pulse(unsigned) override {}
};

TEST_F(CpuTest, ResetForgetsTheInterruptManagerWithTheOtherDevices)
{
    NoLines lines;
    // The SoC holds the address of a local here, so the reset must drop it before the test returns
    // and the object is gone.
    soc.interrupts = &lines;
    soc.reset();
    EXPECT_EQ(soc.interrupts, nullptr);
}

}  // namespace
}  // namespace vsoc::test
