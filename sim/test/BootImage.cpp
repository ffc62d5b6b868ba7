// A minimal image entered through the SoC, for the tests of the SoC's process entry. Its
// reset vector moves to a boot stack and runs main there, as a firmware's reset entry does;
// main acts out the scenario the environment variable VSOC_SCENARIO names.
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

void reportAbort()
{
    char text[64];
    bool write = (vsoc_sysreg_read(VSOC_DFSR) & 1u << 11) != 0;
    std::snprintf(text, sizeof text, "dfar=0x%08x %s\n", vsoc_sysreg_read(VSOC_DFAR),
                  write ? "write" : "read");
    say(text);
    vsoc_halt(7);
}

[[noreturn]] void idle()
{
    vsoc_irq_enable();
    for (;;)
        vsoc_wfi();
}

void storeToPage0() { *reinterpret_cast<volatile int*>(16) = 1; }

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
    if (scenario == "undef")
        __builtin_trap();
    if (scenario == "host") {
        std::string text(300, 'x');
        vsoc_host_write(text.data(), static_cast<std::uint32_t>(text.size()));
        return 0;
    }
    idle();
}
