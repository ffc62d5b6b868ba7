// The reset entry: from the reset vector to main.
//
// In order: coprocessor access and the floating-point unit on, System mode, the boot stack,
// the reset hook (before any data is initialised), data initialisation, the runtime start-up,
// main, and the exit path with main's result. On the host the loader has already filled the
// initialised and zero-initialised sections; what remains of the copy table is the zero fill
// of the IRQ-mode stack.
#include <cstring>

#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "qel/runtime/Startup.h"
#include "qel/runtime/System.h"
#include "vsoc/Cpu.h"

namespace {
constexpr uint32_t kCpacrFullAccessCp10Cp11 = 0xFu << 20;
constexpr uint32_t kFpexcEnable = 1u << 30;

// One record of the copy table: a destination filled by its handler.
struct CopyRecord {
    void (*handler)(void* dst, uint32_t size);
    void* dst;
    uint32_t size;
};

void zero_fill(void* dst, uint32_t size)
{
    std::memset(dst, 0, size);
}

const CopyRecord kCopyTable[] = {
    {zero_fill, zel_korvo_cfg_irqModeStack, sizeof zel_korvo_cfg_irqModeStack},
};

void initialise_data(void)
{
    for (const CopyRecord& r : kCopyTable) r.handler(r.dst, r.size);
}

[[noreturn]] void on_boot_stack(void)
{
    vsoc_stack_switch_end(nullptr);
    qel_runtime_Startup_reset__I();
    initialise_data();
    qel_runtime_Startup_exec__E();
    qel_runtime_System_exit__E(vsoc_call_main());
}
}  // namespace

void vsoc_reset_vector(void)
{
    // A stop asked for by the host (the run's time limit, Ctrl-C) takes the kernel's exit
    // path, so the at-exit work and the trace flush happen as on an orderly exit.
    vsoc_stop_handler_set(zel_korvo_Korvo_exit__E);
    vsoc_sysreg_write(VSOC_CPACR, vsoc_sysreg_read(VSOC_CPACR) | kCpacrFullAccessCp10Cp11);
    vsoc_sysreg_write(VSOC_FPEXC, kFpexcEnable);
    vsoc_cpsr_write_c((vsoc_cpsr_read() & ~uint32_t(VSOC_CPSR_MODE_MASK)) | VSOC_MODE_SYS);
    uintptr_t top = reinterpret_cast<uintptr_t>(zel_korvo_cfg_bootStack + sizeof zel_korvo_cfg_bootStack);
    vsoc_stack_switch_begin(nullptr, zel_korvo_cfg_bootStack, sizeof zel_korvo_cfg_bootStack);
    vsoc_run_on_stack(reinterpret_cast<void*>(top & ~uintptr_t(7)), on_boot_stack);
}
