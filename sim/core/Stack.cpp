// The SoC's own stack and the switches to it. Device work called from firmware runs here, so
// firmware stacks hold only firmware frames. The stack is 1 MiB with a guard page below it;
// it is reentered from the top on each call (nothing lives on it between calls), and calls
// made while already on it run in place. Every switch is announced to the address sanitizer.
#include "sim/core/Soc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#define VSOC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VSOC_ASAN 1
#endif
#endif

#ifdef VSOC_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" {
// stack_i386.S: calls fn(arg) with the stack pointer at `top` and returns on the caller's stack.
void vsoc_call_on_stack(void* top, void (*fn)(void*), void* arg);
// Reached from vsoc_run_on_stack when its function returns.
[[noreturn]] void vsoc_returned_from_stack(void);
}

namespace vsoc {
namespace {

constexpr std::size_t kSocStackSize = std::size_t{1} << 20;
char* socStackBottom = nullptr;   // null until startSocStack
bool onSoc = false;

void switchBegin(void** fakeStackSave, const void* bottom, std::size_t size)
{
#ifdef VSOC_ASAN
    __sanitizer_start_switch_fiber(fakeStackSave, bottom, size);
#else
    (void)fakeStackSave, (void)bottom, (void)size;
#endif
}

void switchEnd(void* fakeStackSave, const void** oldBottom, std::size_t* oldSize)
{
#ifdef VSOC_ASAN
    __sanitizer_finish_switch_fiber(fakeStackSave, oldBottom, oldSize);
#else
    (void)fakeStackSave, (void)oldBottom, (void)oldSize;
#endif
}

#ifdef VSOC_ASAN
struct Call {
    void (*fn)(void*);
    void* arg;
    const void* callerBottom;
    std::size_t callerSize;
};

// On the SoC stack. Leaving it, its sanitizer state is dropped: the next call starts afresh.
void runCall(void* p)
{
    auto* call = static_cast<Call*>(p);
    switchEnd(nullptr, &call->callerBottom, &call->callerSize);
    call->fn(call->arg);
    switchBegin(nullptr, call->callerBottom, call->callerSize);
}
#endif

}  // namespace

void startSocStack()
{
    if (socStackBottom != nullptr)
        return;
    auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* m = mmap(nullptr, kSocStackSize + page, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (m == MAP_FAILED || mprotect(m, page, PROT_NONE) != 0) {
        std::perror("vsoc: cannot map the SoC's stack");
        vsoc_halt(3);
    }
    socStackBottom = static_cast<char*>(m) + page;
}

void onSocStack(void (*fn)(void*), void* arg)
{
    if (onSoc || socStackBottom == nullptr) {
        fn(arg);
        return;
    }
    onSoc = true;
#ifdef VSOC_ASAN
    Call call{fn, arg, nullptr, 0};
    void* fakeStack = nullptr;
    switchBegin(&fakeStack, socStackBottom, kSocStackSize);
    vsoc_call_on_stack(socStackBottom + kSocStackSize, runCall, &call);
    switchEnd(fakeStack, nullptr, nullptr);
#else
    // Without the sanitizer there is nothing to announce around the call.
    vsoc_call_on_stack(socStackBottom + kSocStackSize, fn, arg);
#endif
    onSoc = false;
}

}  // namespace vsoc

extern "C" {

void vsoc_returned_from_stack(void)
{
    std::fprintf(stderr, "vsoc: a function started by vsoc_run_on_stack returned\n");
    vsoc_halt(3);
}

void vsoc_stack_switch_begin(void** fakeStackSave, const void* bottom, size_t size)
{
    vsoc::switchBegin(fakeStackSave, bottom, size);
}

void vsoc_stack_switch_end(void* fakeStackSave) { vsoc::switchEnd(fakeStackSave, nullptr, nullptr); }

void vsoc_stack_switch_end_from(void* fakeStackSave, const void** fromBottom, size_t* fromSize)
{
    *fromBottom = nullptr;
    *fromSize = 0;
    vsoc::switchEnd(fakeStackSave, fromBottom, fromSize);
}

void vsoc_stack_forget(const void* bottom, size_t size)
{
#ifdef VSOC_ASAN
    __asan_unpoison_memory_region(bottom, size);
#else
    (void)bottom, (void)size;
#endif
}

#ifdef VSOC_ASAN
namespace {

// The sanitizer's marks that only a stack frame leaves: its redzones, a variable out of scope or
// behind a return, an alloca's redzones.
bool frameMark(uint8_t shadow)
{
    switch (shadow) {
    case 0xf1: case 0xf2: case 0xf3: case 0xf5: case 0xf8: case 0xca: case 0xcb: return true;
    default: return false;
    }
}

}  // namespace
#endif

// The marks of the frames, and the partly addressable granules that end their variables (each
// followed by a frame mark). The shadow itself is no memory the sanitizer checks.
__attribute__((no_sanitize("address"))) void vsoc_stack_forget_frames(const void* bottom, size_t size)
{
#ifdef VSOC_ASAN
    size_t scale = 0, offset = 0;
    __asan_get_shadow_mapping(&scale, &offset);
    auto* shadow = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(bottom) >> scale) + offset);
    const size_t granules = size >> scale;   // a stack's base and size are multiples of a granule
    for (size_t i = 0; i < granules; ++i) {
        const bool partOfAVariable = shadow[i] != 0 && shadow[i] < (1u << scale) && i + 1 < granules &&
                                     frameMark(shadow[i + 1]);
        if (frameMark(shadow[i]) || partOfAVariable) shadow[i] = 0;
    }
#else
    (void)bottom, (void)size;
#endif
}

uint32_t vsoc_stack_factor(void) { return VORNET_STACK_FACTOR; }

}  // extern "C"
