// The process entry of every program built on the virtual SoC. Linked with --wrap=main, so
// the C runtime enters __wrap_main: it reads the SoC's options, assembles the SoC, installs
// the host signal handlers and jumps to the firmware's reset vector, which never returns. The
// firmware's own main runs later, from its reset sequence, through vsoc_call_main.
// Host faults become the core's exceptions; host stop signals only set a flag, since the
// firmware may be anywhere when they arrive.
#include "sim/core/Soc.h"
#include "sim/devices/Devices.h"
#include "sim/ipc/SharedMemory.h"
#include "sim/wires/Wires.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

extern "C" int __real_main(int argc, char** argv);

// Test binaries define this as true (the vsoc_extra_args target) to keep the arguments the
// SoC does not know, such as --gtest_filter, for their own main.
extern "C" __attribute__((weak)) bool vsoc_accept_extra_args(void) { return false; }
// A program with options of its own (a test image) lists them here for --help.
extern "C" __attribute__((weak)) const char* vsoc_extra_usage(void);

namespace vsoc {
namespace {

// The 9-port switch's non-zero drop counters on one line (lookup engine, frames across the
// switch, host port, the packet DMA engine's receive side behind it), or nothing when it
// dropped nothing.
std::string switchDropReport()
{
    const Devices& d = devices();
    const LookupEngine::Drops& e = d.lookupEngine9g.drops();
    const SwitchFrames::Stats& f = d.frames9g.stats();
    const HostPortDma::Stats& h = d.hostPort9g.stats();
    const std::pair<const char*, std::uint64_t> counters[] = {
        {"runt", e.runt}, {"portState", e.portState}, {"vlanMember", e.vlanMember},
        {"blocked", e.blocked}, {"egressOp", e.egressOp}, {"noThread", e.noThread},
        {"noDestination", e.noDestination}, {"ttl", e.ttl},
        {"fromHostRefused", f.fromHostRefused}, {"toHostRefused", f.toHostRefused},
        {"loopDropped", f.loopDropped}, {"hostIngressDropped", h.ingressDropped},
        {"hostEgressDropped", h.egressDropped}, {"dmaRxDropped", d.dmaEngine.stats().rxDropped}};
    std::string out;
    for (const auto& [name, value] : counters)
        if (value != 0)
            out += (out.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(value);
    return out.empty() ? out : "vornet: switch drops: " + out + "\n";
}

int savedArgc = 0;
char** savedArgv = nullptr;

// Large enough for a firmware abort handler that prints before it halts.
alignas(16) char faultStack[256 * 1024];

// Fault status (DFSR) in the short-descriptor format: the fault kind and, from the host's
// page-fault error code, whether the access was a write.
std::uint32_t faultStatus(int signo, int code, void* context)
{
    constexpr std::uint32_t kAlignment = 0x01, kTranslation = 0x05, kPermission = 0x0D;
    constexpr std::uint32_t kExternal = 0x08, kWrite = 1u << 11;
    if (signo == SIGBUS)
        return code == BUS_ADRALN ? kAlignment : kExternal;
    std::uint32_t status = code == SEGV_ACCERR ? kPermission : kTranslation;
    const auto* uc = static_cast<const ucontext_t*>(context);
    if ((uc->uc_mcontext.gregs[REG_ERR] & 2) != 0)
        status |= kWrite;
    return status;
}

void say(const char* text) { (void)!write(2, text, std::strlen(text)); }

// A word of the faulting thread's memory, read without faulting again (0 when unreadable).
std::uint32_t peek(std::uint32_t address)
{
    std::uint32_t word = 0;
    iovec local{&word, sizeof word};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), sizeof word};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != sizeof word)
        return 0;
    return word;
}

// The host registers as the core's. The i386 argument and scratch registers eax, ecx, edx
// come first as r0-r2 (where the core keeps arguments and results), then the callee-saved
// ebx, esi, edi as r3-r5 and the frame pointer ebp as r11 (the core's frame pointer); r6-r10
// and r12 have no host counterpart and read 0. sp is esp. The host keeps a return address
// on the stack, not in a register: lr is the word at the top of the stack, which is the
// caller's return address in a function that has pushed nothing since its call. The faulting
// instruction is eip; the exception link register points past it as on the core (+8 for a
// data abort, +4 otherwise).
vsoc_exc_frame frameOf(const ucontext_t* uc, std::uint32_t cpsr, std::uint32_t pcOffset)
{
    const greg_t* g = uc->uc_mcontext.gregs;
    auto reg = [g](int i) { return static_cast<std::uint32_t>(g[i]); };
    vsoc_exc_frame f{};
    f.r[0] = reg(REG_EAX);
    f.r[1] = reg(REG_ECX);
    f.r[2] = reg(REG_EDX);
    f.r[3] = reg(REG_EBX);
    f.r[4] = reg(REG_ESI);
    f.r[5] = reg(REG_EDI);
    f.r[11] = reg(REG_EBP);
    f.sp = reg(REG_ESP);
    f.lr = peek(f.sp);
    f.excLr = reg(REG_EIP) + pcOffset;
    f.spsr = cpsr;
    return f;
}

// Enters the vector with the fault's registers; a handler that returns would resume the
// faulting instruction, which cannot succeed.
// `unhandled` is printed when no handler is installed.
[[noreturn]] void takeFault(Cpu& cpu, vsoc_vector vector, std::uint32_t mode, const vsoc_exc_frame& frame,
                            const char* what, const char* unhandled)
{
    if (cpu.vectors[vector] == nullptr) {
        say(unhandled);
        vsoc_halt(134);
    }
    cpu.excFrame = frame;
    cpu.excFrameValid = true;
    cpu.enter(vector, mode, VSOC_CPSR_I);
    char text[96];
    std::snprintf(text, sizeof text, "vsoc: the %s handler returned\n", what);
    say(text);
    vsoc_halt(134);
}

// SIGILL is an undefined instruction; SIGSEGV/SIGBUS a data abort with the fault address,
// or a prefetch abort when the address is the instruction's own (a jump to bad memory).
void onFault(int signo, siginfo_t* info, void* context)
{
    Cpu& cpu = Soc::get().cpu;
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (signo == SIGILL) {
        takeFault(cpu, VSOC_VEC_UNDEF, VSOC_MODE_UND, frameOf(uc, cpu.cpsr, 4), "undefined-instruction",
                  "vsoc: undefined instruction\n");
    }
    auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(info->si_addr));
    // Another process cut the shared memory file short: no fault of the firmware's, and
    // nothing it could handle.
    const SharedMemory* shm = sharedMemoryIfMapped();
    if (signo == SIGBUS && shm && shm->truncatedAt(address)) {
        say("vornet: the shared memory file was truncated\n");
        _exit(4);
    }
    std::uint32_t status = faultStatus(signo, info->si_code, context);
    char text[96];
    if (address == static_cast<std::uint32_t>(uc->uc_mcontext.gregs[REG_EIP])) {
        cpu.sysreg[VSOC_IFAR] = address;
        cpu.sysreg[VSOC_IFSR] = status & ~(1u << 11);
        std::snprintf(text, sizeof text, "vsoc: prefetch abort at 0x%08x\n", address);
        takeFault(cpu, VSOC_VEC_PABT, VSOC_MODE_ABT, frameOf(uc, cpu.cpsr, 4), "prefetch abort", text);
    }
    cpu.sysreg[VSOC_DFAR] = address;
    cpu.sysreg[VSOC_DFSR] = status;
    std::snprintf(text, sizeof text, "vsoc: data abort at 0x%08x\n", address);
    takeFault(cpu, VSOC_VEC_DABT, VSOC_MODE_ABT, frameOf(uc, cpu.cpsr, 8), "data abort", text);
}

// A second signal before the first was noticed means the firmware no longer reaches a wait
// or an access: the default action ends it.
void onStopSignal(int signo)
{
    if (!noteHostSignal(signo)) {
        signal(signo, SIG_DFL);
        raise(signo);
    }
}

void installSignalHandlers()
{
    stack_t alt{};
    alt.ss_sp = faultStack;
    alt.ss_size = sizeof faultStack;
    sigaltstack(&alt, nullptr);

    struct sigaction fault{};
    fault.sa_sigaction = onFault;
    fault.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&fault.sa_mask);
    for (int signo : {SIGSEGV, SIGBUS, SIGILL})
        sigaction(signo, &fault, nullptr);

    struct sigaction stop{};
    stop.sa_handler = onStopSignal;
    stop.sa_flags = SA_RESTART | SA_ONSTACK;   // off the firmware stack it interrupts
    sigemptyset(&stop.sa_mask);
    for (int signo : {SIGINT, SIGTERM})
        sigaction(signo, &stop, nullptr);

    // A reader that went away (a closed pipe or socket) is an error on the write, not the
    // end of the SoC.
    signal(SIGPIPE, SIG_IGN);
}

constexpr int kAssembled = -1;

// Returns kAssembled, or the status the program ends with before the firmware runs.
int assemble(Soc& soc, int argc, char** argv)
{
    std::string error;
    if (!parseOptions(argc, argv, vsoc_accept_extra_args(), soc.options, error)) {
        std::fprintf(stderr, "vornet: %s\nTry '%s --help'.\n", error.c_str(), argv[0]);
        return 2;
    }
    const Options& o = soc.options;
    if (o.help) {
        std::fputs(usage(argv[0]).c_str(), stdout);
        if (vsoc_extra_usage) std::fputs(vsoc_extra_usage(), stdout);
        return 0;
    }
    if (!o.hostChannelPath.empty()) {
        soc.host.fd = open(o.hostChannelPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                           0644);
        if (soc.host.fd < 0) {
            std::fprintf(stderr, "vornet: cannot open the host channel '%s': %s\n",
                         o.hostChannelPath.c_str(), std::strerror(errno));
            return 2;
        }
    }
    soc.sched.setPacing(o.pacing);
    if (o.stopAfterSeconds >= 0) {
        auto when = static_cast<Nanos>(std::llround(o.stopAfterSeconds * 1e9));
        static Event timeLimit([](void*) { Soc::get().requestStop(0); }, nullptr);
        soc.sched.schedule(timeLimit, when);
    }
    if (!wires().open(o.wires, error)) {
        std::fprintf(stderr, "vornet: %s\n", error.c_str());
        return 2;
    }
    setHaltReport([] {
        std::fputs(wires().dropReport().c_str(), stderr);
        std::fputs(switchDropReport().c_str(), stderr);
        if (std::uint32_t n = devices().mailbox.corruptedFifos())
            std::fprintf(stderr, "vornet: mailbox: %u FIFO fill levels another core made impossible, drained\n", n);
    });
    return kAssembled;
}

}  // namespace
}  // namespace vsoc

extern "C" int __wrap_main(int argc, char** argv)
{
    vsoc::savedArgc = argc;
    vsoc::savedArgv = argv;
    vsoc::Soc& soc = vsoc::Soc::get();
    if (int status = vsoc::assemble(soc, argc, argv); status != vsoc::kAssembled)
        return status;
    vsoc::attachDevices(soc);
    vsoc::installSignalHandlers();
    vsoc::startSocStack();
    vsoc_reset_vector();
}

extern "C" int vsoc_call_main(void) { return __real_main(vsoc::savedArgc, vsoc::savedArgv); }
