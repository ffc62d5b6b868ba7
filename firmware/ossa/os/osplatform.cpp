// What the stack takes from the SoC beside the kernel: random bytes for its secrets and a
// fine clock. The stack reaches both only through here.
//
// The fine clock is the CPU's 64-bit cycle count (the kernel's time-stamp provider keeps the
// upper half) divided down to 4 us steps, read with interrupts masked so that an overflow not
// yet counted is seen and taken into account.
#include "korvo/Korvo.h"
#include "korvo/family/arm/a15/TimestampProvider.h"
#include "ossa/os/osif.h"
#include "vsoc/Cpu.h"
#include "vsoc/Random.h"

int (*OSSA_randomSource)(void* p, size_t n) = vsoc_random_fill;

int OSSA_randomFill(void* p, size_t n) { return OSSA_randomSource(p, n) == 0 ? 0 : -1; }

namespace {

constexpr uint32_t kCycleCounterOverflow = 1u << 31;
constexpr uint64_t kStepsPerSecond = 250000;   // 4 us

uint64_t cycles()
{
    const uintptr_t key = OEMSysCritOn();
    uint64_t upper = zel_korvo_family_arm_a15_TimestampProvider_Module__state__V.upper32Bits;
    uint32_t low = zel_korvo_family_arm_a15_TimestampProvider_get32__E();
    if (vsoc_sysreg_read(VSOC_PMOVSR) & kCycleCounterOverflow) {   // wrapped, not yet counted
        ++upper;
        low = zel_korvo_family_arm_a15_TimestampProvider_get32__E();
    }
    OEMSysCritOff(key);
    return upper << 32 | low;
}

}  // namespace

uint32_t OSSA_clock4us(void)
{
    const qel_runtime_Types_FreqHz& f = zel_korvo_Korvo_Module__state__V.cpuFreq;
    const uint64_t hz = static_cast<uint64_t>(f.hi) << 32 | f.lo;
    const uint64_t perStep = hz / kStepsPerSecond;
    return static_cast<uint32_t>(cycles() / (perStep ? perStep : 1));
}
