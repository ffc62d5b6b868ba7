// The system registers reached by MRC/MCR and VMRS/VMSR, and cache maintenance. Most are
// plain storage; the ones below carry behaviour: CSSELR picks the CCSIDR that reads back,
// RGNR picks the MPU region that DRBAR/DRSR/DRACR reach, the identification registers ignore
// writes, and the PMU's cycle counter follows virtual time. A cycle-counter read costs
// Cpu::kTimeSourceCost, so busy delays end, and is a safe point: the time it charges may
// raise an interrupt.
#include "sim/core/Soc.h"

namespace vsoc {
namespace {

constexpr std::uint32_t kPmcrEnable = 1u << 0;
constexpr std::uint32_t kPmcrEventReset = 1u << 1;
constexpr std::uint32_t kPmcrCycleReset = 1u << 2;
constexpr std::uint32_t kCycleCounterBit = 1u << 31;
constexpr std::uint32_t kCsselrInstruction = 1u << 0;

// L1 geometry: 32-byte lines (LineSize is log2(words) - 2), 4 ways of 128 sets.
constexpr std::uint32_t ccsidr(std::uint32_t policy, std::uint32_t ways, std::uint32_t sets)
{
    return policy | (sets - 1) << 13 | (ways - 1) << 3 | 1u;
}
constexpr std::uint32_t kWriteBack = 1u << 30, kReadAlloc = 1u << 29, kWriteAlloc = 1u << 28;
constexpr std::uint32_t kL1DataCcsidr = ccsidr(kWriteBack | kReadAlloc | kWriteAlloc, 4, 128);
constexpr std::uint32_t kL1InstructionCcsidr = ccsidr(kReadAlloc, 4, 128);

std::uint32_t selectedCcsidr(const Cpu& cpu)
{
    std::uint32_t selection = cpu.sysreg[VSOC_CSSELR];
    if ((selection >> 1) != 0)
        return 0;   // no cache beyond level 1
    return (selection & kCsselrInstruction) != 0 ? kL1InstructionCcsidr : kL1DataCcsidr;
}

Cpu::MpuRegion& selectedRegion(Cpu& cpu) { return cpu.mpu[cpu.sysreg[VSOC_RGNR]]; }

// The inline read's copy of the counter's state, after every change of it.
void mirrorCycleCounter(Cpu& cpu)
{
    cpu.cycleRunning = cpu.cycles.running();
    cpu.cycleBase = cpu.cycles.base();
}

void updateCycleCounting(Soc& soc)
{
    const std::uint32_t* r = soc.cpu.sysreg;
    bool on = (r[VSOC_PMCR] & kPmcrEnable) != 0 && (r[VSOC_PMCNTENSET] & kCycleCounterBit) != 0;
    soc.cpu.cycles.setRunning(on, soc.sched.now());
    mirrorCycleCounter(soc.cpu);
}

// The inline read's slow path: the read's cost makes something due, or the counter is held.
std::uint32_t readCycleCounter(Soc& soc)
{
    onSocStack([&soc] { soc.sched.advance(Cpu::kTimeSourceCost); });
    std::uint32_t value = soc.cpu.cycles.read(soc.sched.now());
    vsoc_safe_point();
    return value;
}

void writePmcr(Soc& soc, std::uint32_t value)
{
    if ((value & kPmcrCycleReset) != 0)
        soc.cpu.cycles.reset(soc.sched.now());
    soc.cpu.sysreg[VSOC_PMCR] = value & ~(kPmcrCycleReset | kPmcrEventReset);   // write-only bits
    updateCycleCounting(soc);
}

}  // namespace
}  // namespace vsoc

using vsoc::Soc;

extern "C" {

uint32_t vsoc_sysreg_read_slow(vsoc_sysreg reg)
{
    Soc& soc = Soc::get();
    vsoc::Cpu& cpu = soc.cpu;
    switch (reg) {
    case VSOC_CCSIDR: return vsoc::selectedCcsidr(cpu);
    case VSOC_DRBAR: return vsoc::selectedRegion(cpu).base;
    case VSOC_DRSR: return vsoc::selectedRegion(cpu).sizeEnable;
    case VSOC_DRACR: return vsoc::selectedRegion(cpu).access;
    case VSOC_PMCNTENCLR: return cpu.sysreg[VSOC_PMCNTENSET];
    case VSOC_PMOVSR: return cpu.cycles.overflowed(soc.sched.now()) ? vsoc::kCycleCounterBit : 0;
    case VSOC_PMCCNTR: return vsoc::readCycleCounter(soc);
    default:
        if (static_cast<unsigned>(reg) >= VSOC_SYSREG_COUNT)
            vsoc::haltOnBadArgument("vsoc_sysreg_read", reg);
        return cpu.sysreg[reg];
    }
}

void vsoc_sysreg_write(vsoc_sysreg reg, uint32_t value)
{
    Soc& soc = Soc::get();
    vsoc::Cpu& cpu = soc.cpu;
    vsoc::Nanos now = soc.sched.now();
    switch (reg) {
    case VSOC_MPIDR:
    case VSOC_CLIDR:
    case VSOC_CCSIDR:
    case VSOC_MPUIR:
    case VSOC_CTR: return;   // read-only
    case VSOC_CSSELR: cpu.sysreg[reg] = value & 0xFu; return;
    case VSOC_RGNR: cpu.sysreg[reg] = value & (vsoc::Cpu::kMpuRegions - 1); return;
    case VSOC_DRBAR: vsoc::selectedRegion(cpu).base = value; return;
    case VSOC_DRSR: vsoc::selectedRegion(cpu).sizeEnable = value; return;
    case VSOC_DRACR: vsoc::selectedRegion(cpu).access = value; return;
    case VSOC_PMCR: vsoc::writePmcr(soc, value); return;
    case VSOC_PMCNTENSET:
        cpu.sysreg[VSOC_PMCNTENSET] |= value & vsoc::kCycleCounterBit;
        vsoc::updateCycleCounting(soc);
        return;
    case VSOC_PMCNTENCLR:
        cpu.sysreg[VSOC_PMCNTENSET] &= ~(value & vsoc::kCycleCounterBit);
        vsoc::updateCycleCounting(soc);
        return;
    case VSOC_PMOVSR:
        if ((value & vsoc::kCycleCounterBit) != 0)
            cpu.cycles.clearOverflow(now);
        return;
    case VSOC_PMCCNTR:
        cpu.cycles.write(value, now);
        vsoc::mirrorCycleCounter(cpu);
        return;
    default:
        if (static_cast<unsigned>(reg) >= VSOC_SYSREG_COUNT)
            vsoc::haltOnBadArgument("vsoc_sysreg_write", reg);
        cpu.sysreg[reg] = value;
    }
}

void vsoc_cache_op_refused(vsoc_cacheop op)
{
    vsoc::haltOnBadArgument("vsoc_cache_op", op);
}

}  // extern "C"
