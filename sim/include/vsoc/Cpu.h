// Processor primitives of the virtual SoC's real-time core.
//
// These are the only processor features the firmware's processor-support modules touch.
// Each has the meaning of the ARMv7-R instruction or system register it stands for. A call
// that unmasks interrupts, waits, or reads the cycle counter is a safe point: a pending,
// enabled interrupt is taken there (the IRQ vector runs on the caller's stack, as the
// exception entry would). Work with real effort behind it runs on the SoC's own stack, so
// firmware stacks hold only firmware frames.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vsoc/Time.h"

#ifdef __cplusplus
extern "C" {
#endif

// CPSR fields.
enum {
    VSOC_CPSR_F = 1u << 6,
    VSOC_CPSR_I = 1u << 7,
    VSOC_CPSR_MODE_MASK = 0x1Fu,
    VSOC_MODE_USR = 0x10u,
    VSOC_MODE_FIQ = 0x11u,
    VSOC_MODE_IRQ = 0x12u,
    VSOC_MODE_SVC = 0x13u,
    VSOC_MODE_ABT = 0x17u,
    VSOC_MODE_UND = 0x1Bu,
    VSOC_MODE_SYS = 0x1Fu,
};

// The state the inline primitives below read and write: the CPSR and the word that says
// whether anything may be deliverable at a safe point (an interrupt line raised, a stop
// requested: the word is non-zero while any of its bytes is).
typedef struct vsoc_cpu_state {
    uint32_t cpsr;
    union {
        uint32_t deliverable;
        struct {
            bool irqLine;         // driven by the interrupt manager
            bool fiqLine;
            bool stopRequested;   // a stop for the firmware to notice at its next safe point
            bool spare;
        };
    };
    // The cycle counter while it runs: its count is the virtual time since cycleBase.
    bool cycleRunning;
    uint64_t cycleBase;
} vsoc_cpu_state;

// The SoC's core.
extern vsoc_cpu_state* const vsoc_cpu;

// A read of a time source costs this much virtual time (so busy delays end).
#define VSOC_TIME_SOURCE_COST 10u

// Takes what is deliverable now (pending, unmasked interrupts, a stop request with IRQs on).
void vsoc_deliver(void);
// The same after a change of the CPSR from `previous`, if the change cleared a mask.
void vsoc_deliver_if_unmasked(uint32_t previous);

// A safe point: nothing to do unless the deliverable word says so.
static inline void vsoc_safe_point(void)
{
    if (vsoc_cpu->deliverable != 0)
        vsoc_deliver();
}

// Sets the CPSR's mask bits in `clear` to those of `bits`, returning the previous CPSR;
// clearing a mask is a safe point. Inline only the store and the look at the deliverable
// word: with nothing deliverable (nearly always) whether a mask was cleared does not matter.
static inline __attribute__((always_inline)) uint32_t vsoc_cpsr_masks_set(uint32_t clear, uint32_t bits)
{
    vsoc_cpu_state* cpu = vsoc_cpu;
    uint32_t previous = cpu->cpsr;
    cpu->cpsr = (previous & ~clear) | (bits & clear);
    if (cpu->deliverable != 0)
        vsoc_deliver_if_unmasked(previous);
    return previous;
}

enum { VSOC_CPSR_CONTROL = VSOC_CPSR_MODE_MASK | VSOC_CPSR_I | VSOC_CPSR_F };

// MRS / MSR cpsr_c. Writing the control field may unmask interrupts (a safe point).
static inline uint32_t vsoc_cpsr_read(void) { return vsoc_cpu->cpsr; }
static inline void vsoc_cpsr_write_c(uint32_t cpsr) { vsoc_cpsr_masks_set(VSOC_CPSR_CONTROL, cpsr); }

// Setting a mask is never a safe point.
static inline uint32_t vsoc_cpsr_mask(uint32_t bits)
{
    vsoc_cpu_state* cpu = vsoc_cpu;
    uint32_t previous = cpu->cpsr;
    cpu->cpsr = previous | bits;
    return previous;
}

// CPSID i / CPSIE i / restore of the I bit from a key: return the previous CPSR.
static inline uint32_t vsoc_irq_disable(void) { return vsoc_cpsr_mask(VSOC_CPSR_I); }
static inline uint32_t vsoc_irq_enable(void) { return vsoc_cpsr_masks_set(VSOC_CPSR_I, 0); }
static inline void vsoc_irq_restore(uint32_t key) { vsoc_cpsr_masks_set(VSOC_CPSR_I, key); }
// The same for the F bit.
static inline uint32_t vsoc_fiq_disable(void) { return vsoc_cpsr_mask(VSOC_CPSR_F); }
static inline uint32_t vsoc_fiq_enable(void) { return vsoc_cpsr_masks_set(VSOC_CPSR_F, 0); }
static inline void vsoc_fiq_restore(uint32_t key) { vsoc_cpsr_masks_set(VSOC_CPSR_F, key); }

// WFI: waits until an interrupt is pending (time jumps in fast pacing), then takes it if
// the I bit is clear.
void vsoc_wfi(void);

static inline uint32_t vsoc_clz(uint32_t value) { return value == 0 ? 32 : (uint32_t)__builtin_clz(value); }
void vsoc_dsb(void);
void vsoc_dmb(void);
void vsoc_isb(void);
void vsoc_clrex(void);

// System registers reached by MRC/MCR (CP15), VMRS/VMSR (FPEXC).
typedef enum vsoc_sysreg {
    VSOC_SCTLR,
    VSOC_ACTLR,
    VSOC_CPACR,
    VSOC_FPEXC,
    VSOC_MPIDR,
    VSOC_CLIDR,
    VSOC_CSSELR,
    VSOC_CCSIDR,
    VSOC_MPUIR,
    VSOC_RGNR,
    VSOC_DRBAR,
    VSOC_DRSR,
    VSOC_DRACR,
    VSOC_PMCR,
    VSOC_PMCNTENSET,
    VSOC_PMCNTENCLR,
    VSOC_PMOVSR,
    VSOC_PMCCNTR,
    VSOC_DFSR,
    VSOC_DFAR,
    VSOC_IFSR,
    VSOC_IFAR,
    VSOC_CTR,
    VSOC_SYSREG_COUNT
} vsoc_sysreg;

uint32_t vsoc_sysreg_read_slow(vsoc_sysreg reg);

// A read of the running cycle counter whose cost makes nothing due is the clock's add and a
// subtraction; everything else goes out of line. Like every time-source read, a safe point.
static inline uint32_t vsoc_sysreg_read(vsoc_sysreg reg)
{
    if (reg == VSOC_PMCCNTR) {
        vsoc_cpu_state* cpu = vsoc_cpu;
        vsoc_clock* clock = vsoc_soc_clock;
        if (cpu->cycleRunning && vsoc_clock_charge(clock, VSOC_TIME_SOURCE_COST)) {
            uint32_t count = clock->now_words.low - (uint32_t)cpu->cycleBase;
            vsoc_safe_point();
            return count;
        }
    }
    return vsoc_sysreg_read_slow(reg);
}
void vsoc_sysreg_write(vsoc_sysreg reg, uint32_t value);

// Cache maintenance operations (CP15 c7). Recorded by the SoC so tests can see them.
typedef enum vsoc_cacheop {
    VSOC_ICIALLU,  // invalidate all instruction cache to PoU
    VSOC_ICIMVAU,  // invalidate instruction line by address to PoU
    VSOC_DCIMVAC,  // invalidate data line by address to PoC
    VSOC_DCCMVAC,  // clean data line by address to PoC
    VSOC_DCCIMVAC, // clean and invalidate data line by address to PoC
    VSOC_DCISW,    // invalidate data line by set/way
    VSOC_DCCSW,    // clean data line by set/way
    VSOC_DCCISW,   // clean and invalidate data line by set/way
    VSOC_DCIALL,   // invalidate the whole data cache (the core's own operation)
    VSOC_CACHEOP_COUNT
} vsoc_cacheop;

// The latest maintenance operations, oldest first: a fixed ring of runs that drops the oldest
// when full. A run is `count` operations on the lines from `first`, `stride` bytes apart (a
// single operation is a run of one), so recording a range costs the same as one line; the
// SoC reads the runs back as their line operations in turn, the latest depth of them.
#define VSOC_CACHEOP_LOG_DEPTH 4096u
typedef struct vsoc_cacheop_run {
    vsoc_cacheop op;
    uint32_t first;
    uint32_t stride;
    uint32_t count;   // 0 in a slot not written since the log was cleared
} vsoc_cacheop_run;
typedef struct vsoc_cacheop_log {
    uint32_t recorded;   // runs since the log was cleared, modulo 2^32; the latest depth are kept
    vsoc_cacheop_run runs[VSOC_CACHEOP_LOG_DEPTH];
} vsoc_cacheop_log;
extern vsoc_cacheop_log* const vsoc_cache_log;

// An operation outside the enumeration: reported, and the SoC halts.
void vsoc_cache_op_refused(vsoc_cacheop op);

// `count` line operations from `first`, `stride` bytes apart: the firmware's loop over a
// range, recorded as one run.
static inline void vsoc_cache_op_lines(vsoc_cacheop op, uint32_t first, uint32_t stride, uint32_t count)
{
    if ((unsigned)op >= VSOC_CACHEOP_COUNT)
        vsoc_cache_op_refused(op);
    if (count == 0)
        return;
    vsoc_cacheop_log* log = vsoc_cache_log;
    vsoc_cacheop_run* r = &log->runs[log->recorded & (VSOC_CACHEOP_LOG_DEPTH - 1)];
    r->op = op;
    r->first = first;
    r->stride = stride;
    r->count = count;
    log->recorded++;
}

static inline void vsoc_cache_op(vsoc_cacheop op, uint32_t operand)
{
    vsoc_cache_op_lines(op, operand, 0, 1);
}

// Exception vectors. The firmware installs its handlers; the SoC enters them.
typedef enum vsoc_vector {
    VSOC_VEC_UNDEF,
    VSOC_VEC_SVC,
    VSOC_VEC_PABT,
    VSOC_VEC_DABT,
    VSOC_VEC_RESERVED,
    VSOC_VEC_IRQ,
    VSOC_VEC_FIQ,
    VSOC_VEC_COUNT
} vsoc_vector;

typedef void (*vsoc_handler)(void);
void vsoc_vector_set(vsoc_vector vector, vsoc_handler handler);

// The interrupted thread's registers at the exception being taken, as the core's exception
// entry finds them: r0-r12 and the System-mode sp and lr, the exception mode's link register
// (return address: the faulting instruction + 8 for a data abort, + 4 otherwise) and the
// saved status word. The SoC takes them from the host fault; which host register stands
// for which core register is said where the SoC fills them in.
typedef struct vsoc_exc_frame {
    uint32_t r[13];
    uint32_t sp;
    uint32_t lr;
    uint32_t excLr;
    uint32_t spsr;
} vsoc_exc_frame;

// Fills *frame and returns 1 while a host fault is being handled; 0 (frame all zero) when
// the exception did not come from a host fault.
int vsoc_exception_frame(vsoc_exc_frame* frame);

// The code at the reset vector, provided by the firmware image. The SoC enters it once it is
// assembled, on the SoC's stack.
void vsoc_reset_vector(void) __attribute__((noreturn));

// Sets the stack pointer and calls fn there (the reset entry's move to the boot stack); fn
// must not return (if it does, the SoC halts with status 3). The old stack is abandoned: the
// caller announces the new one with vsoc_stack_switch_begin(NULL, bottom, size) and fn's
// first act is vsoc_stack_switch_end(NULL).
void vsoc_run_on_stack(void* stackTop, void (*fn)(void)) __attribute__((noreturn));

// The C runtime's call of the firmware's `main` (which keeps its name on the host).
int vsoc_call_main(void);

// Stops the SoC: ends the process with the firmware's status.
void vsoc_halt(int status) __attribute__((noreturn));

// The debugger's host channel: writes at most 256 bytes a call to the host's sink and
// returns how many the host took (0 when the sink is gone).
int32_t vsoc_host_write(const char* buf, uint32_t len);

// A stop request (the run's time limit, SIGINT/SIGTERM) reaches the firmware through this
// handler at the next safe point with IRQs enabled; without one the SoC halts.
void vsoc_stop_handler_set(void (*handler)(int status));

// Stack switches announced to the address sanitizer (no-ops without it). The firmware's task
// switch calls begin before it changes stacks and end right after, on the new stack.
void vsoc_stack_switch_begin(void** fakeStackSave, const void* bottom, size_t size);
void vsoc_stack_switch_end(void* fakeStackSave);
// The same end, also reporting the stack that was left (NULL and 0 without the sanitizer), for
// code that must announce the way back to a stack it did not choose.
void vsoc_stack_switch_end_from(void* fakeStackSave, const void** fromBottom, size_t* fromSize);
// A stack given back while frames stood on it (a task deleted as it waited): the sanitizer's
// marks of those frames are dropped, so the memory's next user is not taken for an overrun.
void vsoc_stack_forget(const void* bottom, size_t size);
// A stack about to be used afresh (a new task's): only the marks an earlier user's frames left
// are dropped; any other mark (a global's or heap block's redzone, memory marked free) stays, so
// that writing the stack reports a stack lying over memory that is no stack's.
void vsoc_stack_forget_frames(const void* bottom, size_t size);

// Build-time factor by which firmware stacks are enlarged in unoptimised and sanitizer
// builds, whose frames are larger; 1 in the optimised build.
uint32_t vsoc_stack_factor(void);

#ifdef __cplusplus
}
#endif
