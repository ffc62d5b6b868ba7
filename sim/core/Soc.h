// The virtual SoC's core: event scheduler with virtual time (sim/core/Scheduler.h), the bus
// (sim/core/Bus.h), the CPU state, and the assembly of a SoC from the command line. One host
// thread runs everything; devices run on the SoC's own stack, called from the bus and from
// scheduled events, except leaf accesses, which stay on the caller's.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "sim/core/Bus.h"
#include "sim/core/Scheduler.h"
#include "sim/wires/WireOptions.h"
#include "vsoc/Cpu.h"

namespace vsoc {

// The PMU's cycle counter at 1 GHz, derived from virtual time. It counts while enabled; its
// overflow flag says the count passed a multiple of 2^32 since the flag was last cleared.
class CycleCounter {
public:
    void setRunning(bool running, Nanos now);
    std::uint32_t read(Nanos now) const { return static_cast<std::uint32_t>(count(now)); }
    bool running() const { return running_; }
    Nanos base() const { return base_; }   // while running: the time at which the count was 0
    void write(std::uint32_t value, Nanos now);
    void reset(Nanos now);
    bool overflowed(Nanos now) const;
    void clearOverflow(Nanos now);

private:
    std::uint64_t count(Nanos now) const { return running_ ? now - base_ : held_; }
    std::uint64_t wraps(Nanos now) const { return count(now) >> 32; }
    void setCount(std::uint64_t count, Nanos now);

    bool running_ = false;
    Nanos base_ = 0;                    // while running: the time at which the count was 0
    std::uint64_t held_ = 0;            // while stopped: the count
    std::uint64_t wrapsAtClear_ = 0;
    bool overflowKept_ = false;         // an overflow seen before the count was reset
};

// The core's architectural state that the primitives of vsoc/Cpu.h act on. The CPSR, the
// interrupt lines and the stop request sit in the shared record the inline primitives read.
class Cpu : public vsoc_cpu_state {
public:
    static constexpr Nanos kTimeSourceCost = VSOC_TIME_SOURCE_COST;   // a read of the cycle counter
    static constexpr std::uint64_t kCpuHz = 1000000000ull;
    static constexpr std::size_t kMpuRegions = 16;
    static constexpr std::size_t kCacheOpLogDepth = VSOC_CACHEOP_LOG_DEPTH;

    Cpu();   // the state after reset, identification registers included

    // Exception entry: saves the CPSR, switches to `mode` with `masks` added, runs the
    // installed handler on the current stack, then restores the saved CPSR.
    void enter(vsoc_vector vector, std::uint32_t mode, std::uint32_t masks);

    void setIrqLine(bool level) { irqLine = level; }
    void setFiqLine(bool level) { fiqLine = level; }

    // Plain storage; the identification registers (MPIDR, CLIDR, MPUIR) hold their reset
    // values here and tests may change them. CCSIDR, the MPU region registers and the PMU
    // are computed from the state below.
    std::uint32_t sysreg[VSOC_SYSREG_COUNT] = {};
    struct MpuRegion {
        std::uint32_t base, sizeEnable, access;
    };
    MpuRegion mpu[kMpuRegions] = {};
    // One line operation as the log presents it.
    struct CacheOp {
        vsoc_cacheop op;
        std::uint32_t operand;
    };
    // The maintenance log the inline primitives write (vsoc_cache_log), read as its line
    // operations oldest first: the runs' lines in turn, the latest kCacheOpLogDepth of them.
    class CacheOpLog : public vsoc_cacheop_log {
    public:
        class Iterator {
        public:
            using iterator_concept = std::forward_iterator_tag;
            using iterator_category = std::input_iterator_tag;
            using value_type = CacheOp;
            using difference_type = std::ptrdiff_t;
            using reference = CacheOp;
            Iterator() = default;
            Iterator(const CacheOpLog* log, std::uint32_t slot, std::uint32_t line, std::size_t i)
                : log_(log), slot_(slot), line_(line), i_(i)
            {
            }
            CacheOp operator*() const { return lineOf(log_->runs[slot_], line_); }
            Iterator& operator++()
            {
                if (++line_ == log_->runs[slot_].count) {
                    line_ = 0;
                    slot_ = (slot_ + 1) & kSlotMask;
                }
                ++i_;
                return *this;
            }
            Iterator operator++(int)
            {
                Iterator before = *this;
                ++*this;
                return before;
            }
            bool operator==(const Iterator& o) const { return i_ == o.i_; }

        private:
            const CacheOpLog* log_ = nullptr;
            std::uint32_t slot_ = 0;   // the run
            std::uint32_t line_ = 0;   // the line within it
            std::size_t i_ = 0;        // the place in the sequence
        };

        CacheOpLog() : vsoc_cacheop_log{} {}
        void clear()
        {
            recorded = 0;
            std::fill(std::begin(runs), std::end(runs), vsoc_cacheop_run{});
        }
        std::size_t size() const { return oldest().size; }
        bool empty() const { return size() == 0; }
        // Past the end (and front or back of an empty log): kNoOp.
        CacheOp operator[](std::size_t i) const
        {
            const Oldest o = oldest();
            if (i >= o.size)
                return kNoOp;
            std::uint32_t slot = o.slot;
            std::size_t line = o.skip + i;
            for (; line >= runs[slot].count; slot = (slot + 1) & kSlotMask)
                line -= runs[slot].count;
            return lineOf(runs[slot], static_cast<std::uint32_t>(line));
        }
        CacheOp front() const { return (*this)[0]; }
        CacheOp back() const
        {
            const vsoc_cacheop_run& newest = runs[(recorded - 1) & kSlotMask];
            return newest.count != 0 ? lineOf(newest, newest.count - 1) : kNoOp;
        }
        Iterator begin() const
        {
            const Oldest o = oldest();
            return Iterator(this, o.slot, o.skip, 0);
        }
        Iterator end() const { return Iterator(this, 0, 0, size()); }

    private:
        static constexpr std::uint32_t kSlotMask = VSOC_CACHEOP_LOG_DEPTH - 1;
        // An operation outside the enumeration, which no line operation kept can be.
        static constexpr CacheOp kNoOp{VSOC_CACHEOP_COUNT, 0};
        static CacheOp lineOf(const vsoc_cacheop_run& run, std::uint32_t line)
        {
            return {run.op, run.first + line * run.stride};
        }
        // The oldest run kept, the lines of it passed over, and the line operations kept:
        // found from the newest run back to a slot not written since the log was cleared (so
        // a full log stays full when its count wraps) or to the log's depth in lines.
        struct Oldest {
            std::uint32_t slot, skip;
            std::size_t size;
        };
        Oldest oldest() const
        {
            std::uint32_t slot = recorded;
            std::size_t lines = 0;
            while (lines < kCacheOpLogDepth) {
                const vsoc_cacheop_run& run = runs[(slot - 1) & kSlotMask];
                if (run.count == 0)
                    break;
                --slot;
                if (run.count >= kCacheOpLogDepth - lines)
                    return {slot & kSlotMask, static_cast<std::uint32_t>(run.count - (kCacheOpLogDepth - lines)), kCacheOpLogDepth};
                lines += run.count;
            }
            return {slot & kSlotMask, 0, lines};
        }
    };
    CacheOpLog cacheOps;
    CycleCounter cycles;

    vsoc_handler vectors[VSOC_VEC_COUNT] = {};
    // The registers of the host fault being handled (see vsoc_exception_frame).
    vsoc_exc_frame excFrame = {};
    bool excFrameValid = false;
    void (*stopHandler)(int) = nullptr;
    int stopStatus = 0;
};

// Where the host channel writes (standard output unless set). A test may put a sink of its
// own in front: it sees each request and says how many bytes the host took.
struct HostChannel {
    int fd = 1;
    std::function<std::int32_t(const char* buf, std::uint32_t len)> sink;
};

struct Options {
    Pacing pacing = Pacing::Real;
    double stopAfterSeconds = -1;   // < 0: run until stopped
    std::string hostChannelPath;    // empty: standard output
    std::string console;            // the console UART's line: empty the terminal, "pty", or a file
    bool help = false;
    WireOptions wires;              // the MAC ports' cables
    std::map<std::string, std::string> settings;   // the board's settings store (vsoc/Settings.h)
    std::vector<std::string> rest;  // arguments the SoC did not take (tests may use them)
};

// The interrupt manager's input lines as devices drive them: a level line follows its source;
// a pulse is latched by an edge-type line. The interrupt manager's model implements this.
class InterruptInputs {
public:
    virtual ~InterruptInputs() = default;
    virtual void setLevel(unsigned line, bool asserted) = 0;
    virtual void pulse(unsigned line) = 0;
};

class Soc {
public:
    static Soc& get();   // the one SoC, built before any other static object
    Scheduler sched;
    Bus bus{sched};
    Cpu cpu;
    HostChannel host;
    Options options;
    InterruptInputs* interrupts = nullptr;   // set by the interrupt manager's model

    // Takes pending interrupts and stop requests while the I bit is clear; called on the
    // firmware's stack after every primitive that may have changed either.
    void deliver();
    // A stop (time limit, host signal) for the firmware to notice at its next safe point.
    // The first request wins until the firmware has taken it.
    void requestStop(int status);
    // Back to power-on: no devices, no events, the CPU as after reset (for tests).
    void reset();
};

extern Soc theSoc;
inline Soc& Soc::get() { return theSoc; }

// What the image reports as it halts (its devices' drop counters), once, before the process
// ends; null: nothing.
void setHaltReport(void (*report)());

// A primitive called with a value outside its enumeration: a firmware bug, reported and
// halted on (status 3) before it can index past the SoC's tables.
[[noreturn]] void haltOnBadArgument(const char* primitive, unsigned value);

// Parses the SoC's command-line options. Returns false, with a message, on a bad option;
// `acceptRest` lets unknown arguments through into Options::rest (for test binaries).
bool parseOptions(int argc, char** argv, bool acceptRest, Options& out, std::string& error);
std::string usage(const char* program);

// From now on onSocStack switches to the SoC's own stack. Until then (the SoC's start-up,
// unit tests of the SoC alone) the caller's stack is the SoC's stack.
void startSocStack();
// Runs fn(arg) on the SoC's own stack (directly when already there).
void onSocStack(void (*fn)(void*), void* arg);

template <class F>
void onSocStack(F&& f)
{
    onSocStack([](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); }, &f);
}

}  // namespace vsoc
