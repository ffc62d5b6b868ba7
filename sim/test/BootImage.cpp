// A minimal image entered through the SoC, for the tests of the SoC's process entry. Its
// reset vector moves to a boot stack and runs main there, as a firmware's reset entry does;
// main acts out the scenario the environment variable VSOC_SCENARIO names.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "vsoc/Cpu.h"

namespace {

alignas(16) char bootStack[256 * 1024];

void boot()
{
    vsoc_stack_switch_end(nullptr);
    vsoc_halt(vsoc_call_main());
}

void say(const char* text) { vsoc_host_write(text, static_cast<std::uint32_t>(std::strlen(text))); }

__attribute__((noinline)) void storeToPage0() { *reinterpret_cast<volatile int*>(16) = 1; }

bool inBootStack(std::uint32_t sp)
{
    auto bottom = reinterpret_cast<std::uintptr_t>(bootStack);
    return sp >= bottom && sp < bottom + sizeof bootStack;
}

// The fault's frame: the faulting instruction lies in storeToPage0 (instrumented builds make
// it long), on the boot stack.
void reportAbort()
{
    vsoc_exc_frame f;
    int got = vsoc_exception_frame(&f);
    auto store = reinterpret_cast<std::uintptr_t>(&storeToPage0);
    std::uintptr_t pc = f.excLr - 8;
    char text[128];
    bool write = (vsoc_sysreg_read(VSOC_DFSR) & 1u << 11) != 0;
    std::snprintf(text, sizeof text, "dfar=0x%08x %s frame=%d pc-in-store=%d sp-on-boot-stack=%d\n",
                  vsoc_sysreg_read(VSOC_DFAR), write ? "write" : "read", got, pc >= store && pc < store + 512,
                  inBootStack(f.sp));
    say(text);
    vsoc_halt(7);
}

// A jump to page 0: the fetch faults at the address jumped to.
void reportPrefetchAbort()
{
    vsoc_exc_frame f;
    vsoc_exception_frame(&f);
    char text[64];
    std::snprintf(text, sizeof text, "ifar=0x%08x pc=0x%08x\n", vsoc_sysreg_read(VSOC_IFAR), f.excLr - 4);
    say(text);
    vsoc_halt(8);
}

[[noreturn]] void idle()
{
    vsoc_irq_enable();
    for (;;)
        vsoc_wfi();
}

// A termination signal taken on the boot stack, below which lies a band of fill: a handler
// frame placed on the firmware's stack overwrites the band. The SoC notices the signal where
// the CPU waits and ends the run.
[[noreturn]] void terminateOverFill()
{
    constexpr std::size_t kBand = 16 * 1024, kOwnFrames = 1024;
    auto at = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) - kOwnFrames - kBand;
    asm volatile("" : "+r"(at));   // an address on the stack the compiler knows nothing of
    volatile unsigned char* const below = reinterpret_cast<volatile unsigned char*>(at);
    for (std::size_t i = 0; i < kBand; ++i)
        below[i] = 0xBE;
    raise(SIGTERM);
    for (std::size_t i = 0; i < kBand; ++i)
        if (below[i] != 0xBE) {
            say("a host frame on the firmware's stack\n");
            vsoc_halt(9);
        }
    idle();
}

}  // namespace

extern "C" void vsoc_reset_vector(void)
{
    vsoc_stack_switch_begin(nullptr, bootStack, sizeof bootStack);
    vsoc_run_on_stack(bootStack + sizeof bootStack, boot);
}

int main()
{
    const char* env = std::getenv("VSOC_SCENARIO");
    std::string_view scenario = env != nullptr ? env : "idle";
    if (scenario == "return")
        return 5;
    if (scenario == "ready")
        say("ready\n");
    if (scenario == "segv")
        storeToPage0();
    if (scenario == "dabt") {
        vsoc_vector_set(VSOC_VEC_DABT, reportAbort);
        storeToPage0();
    }
    if (scenario == "pabt") {
        vsoc_vector_set(VSOC_VEC_PABT, reportPrefetchAbort);
        reinterpret_cast<void (*volatile)(void)>(32)();
    }
    if (scenario == "undef")
        __builtin_trap();
    if (scenario == "signal")
        terminateOverFill();
    if (scenario == "host") {
        std::string text(300, 'x');
        vsoc_host_write(text.data(), static_cast<std::uint32_t>(text.size()));
        return 0;
    }
    idle();
}
