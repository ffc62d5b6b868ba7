// The core's interrupt model and its plain processor primitives: CPSR masks, exception entry,
// WFI, CLZ, barriers. Interrupts are taken only at safe points (a primitive that unmasks, a
// bus access, a wait), always on the firmware's stack as the exception entry would run them;
// FIQ goes before IRQ. A stop request is handed to the firmware the same way, with IRQs on.
#include "sim/core/Soc.h"

#include <atomic>

namespace vsoc {
namespace {

// Identification registers: cluster 1, core 0 (with the multiprocessing-format bit);
// separate L1 instruction and data caches, level of coherency and of unification 1; a
// 16-region MPU.
constexpr std::uint32_t kMpidr = 0x80000100u;
constexpr std::uint32_t kClidr = 1u << 27 | 1u << 24 | 3u;
constexpr std::uint32_t kMpuir = Cpu::kMpuRegions << 8;
// Smallest instruction and data cache lines of 8 words (32 bytes).
constexpr std::uint32_t kCtr = 1u << 31 | 3u << 16 | 3u;

}  // namespace

Cpu::Cpu() : vsoc_cpu_state{}
{
    cpsr = VSOC_MODE_SVC | VSOC_CPSR_I | VSOC_CPSR_F;   // after reset
    sysreg[VSOC_MPIDR] = kMpidr;
    sysreg[VSOC_CLIDR] = kClidr;
    sysreg[VSOC_MPUIR] = kMpuir;
    sysreg[VSOC_CTR] = kCtr;
}

void Cpu::enter(vsoc_vector vector, std::uint32_t mode, std::uint32_t masks)
{
    std::uint32_t saved = cpsr;
    cpsr = (cpsr & ~VSOC_CPSR_MODE_MASK) | mode | masks;
    vectors[vector]();
    cpsr = saved;
}

// Each handler clears its source before it returns; the loop takes what is still pending.
void Soc::deliver()
{
    for (;;) {
        if (cpu.deliverable == 0)
            return;   // no line raised, no stop requested
        if ((cpu.cpsr & VSOC_CPSR_F) == 0 && cpu.fiqLine && cpu.vectors[VSOC_VEC_FIQ])
            cpu.enter(VSOC_VEC_FIQ, VSOC_MODE_FIQ, VSOC_CPSR_F | VSOC_CPSR_I);
        else if ((cpu.cpsr & VSOC_CPSR_I) == 0 && cpu.irqLine && cpu.vectors[VSOC_VEC_IRQ])
            cpu.enter(VSOC_VEC_IRQ, VSOC_MODE_IRQ, VSOC_CPSR_I);
        else
            break;
    }
    if (!cpu.stopRequested || (cpu.cpsr & VSOC_CPSR_I) != 0)
        return;
    if (cpu.stopHandler == nullptr)
        vsoc_halt(cpu.stopStatus);
    cpu.stopRequested = false;
    cpu.stopHandler(cpu.stopStatus);
}

}  // namespace vsoc

using vsoc::Soc;

extern "C" {

void vsoc_deliver(void) { Soc::get().deliver(); }

void vsoc_deliver_if_unmasked(uint32_t previous)
{
    Soc& soc = Soc::get();
    if ((previous & ~soc.cpu.cpsr & (VSOC_CPSR_I | VSOC_CPSR_F)) != 0)
        soc.deliver();
}

// As on the core, WFI wakes on a pending interrupt whatever the masks say; only an unmasked
// one is then taken. The deliverable word says at one look whether either line is raised or
// a stop requested.
void vsoc_wfi(void)
{
    Soc& soc = Soc::get();
    vsoc::onSocStack([&soc] { soc.sched.waitUntil([&soc] { return soc.cpu.deliverable != 0; }); });
    soc.deliver();
}


// The host's fences keep the ordering the barriers promise between the CPU thread and
// memory other processes map.
void vsoc_dsb(void) { std::atomic_thread_fence(std::memory_order_seq_cst); }
void vsoc_dmb(void) { std::atomic_thread_fence(std::memory_order_seq_cst); }
void vsoc_isb(void) { std::atomic_signal_fence(std::memory_order_seq_cst); }
// No exclusive monitor exists: a single host thread runs the CPU.
void vsoc_clrex(void) {}

void vsoc_vector_set(vsoc_vector vector, vsoc_handler handler)
{
    if (static_cast<unsigned>(vector) >= VSOC_VEC_COUNT)
        vsoc::haltOnBadArgument("vsoc_vector_set", vector);
    Soc::get().cpu.vectors[vector] = handler;
}

int vsoc_exception_frame(vsoc_exc_frame* frame)
{
    const vsoc::Cpu& cpu = Soc::get().cpu;
    *frame = cpu.excFrameValid ? cpu.excFrame : vsoc_exc_frame{};
    return cpu.excFrameValid ? 1 : 0;
}

void vsoc_stop_handler_set(void (*handler)(int status)) { Soc::get().cpu.stopHandler = handler; }

}  // extern "C"
