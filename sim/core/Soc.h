// The virtual SoC's core: event scheduler with virtual time, the bus, the CPU state, and the
// assembly of a SoC from the command line. One host thread runs everything; devices run on
// the SoC's own stack, called from the bus and from scheduled events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "vsoc/Cpu.h"

namespace vsoc {

using Nanos = std::uint64_t;

enum class Pacing { Fast, Real };

// An event a device owns: a callback and its context, scheduled on the SoC's scheduler. The
// record lives in the device (no allocation per event); it is pending from `schedule` until
// it runs or is cancelled, and scheduling a pending event moves it. A device cancels its
// events before it goes.
class Event {
public:
    using Callback = void (*)(void* context);

    Event() = default;
    Event(Callback callback, void* context) : callback_(callback), context_(context) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // An event that calls `Method` on `object`.
    template <auto Method, class T>
    static Event member(T* object)
    {
        return Event([](void* p) { (static_cast<T*>(p)->*Method)(); }, object);
    }
    void bind(Callback callback, void* context)
    {
        callback_ = callback;
        context_ = context;
    }

    bool pending() const { return id_ != 0; }
    Nanos when() const { return when_; }

private:
    friend class Scheduler;
    Callback callback_ = nullptr;
    void* context_ = nullptr;
    Nanos when_ = 0;
    std::uint64_t id_ = 0;   // the scheduler's key while pending, 0 otherwise
};

// Virtual time and the events devices schedule on it. In fast pacing a waiting CPU jumps to
// the next event; in real pacing it sleeps until the host clock reaches it, and virtual time
// follows the host clock (never going back). Host I/O sources are polled whenever the CPU
// waits and delivered as callbacks on the CPU thread.
class Scheduler {
public:
    using EventId = std::uint64_t;
    using Action = std::function<void()>;

    Nanos now() const { return now_; }
    Pacing pacing() const { return pacing_; }
    void setPacing(Pacing p);

    EventId at(Nanos when, Action action);   // runs at virtual time `when` (or now, if past)
    EventId after(Nanos delay, Action action);
    bool cancel(EventId id);                 // false when already run or unknown

    // Device-owned events: `event` runs at `when` (or now, if past); scheduling a pending
    // event moves it; cancelling one that is not pending does nothing.
    void schedule(Event& event, Nanos when);
    void scheduleAfter(Event& event, Nanos delay) { schedule(event, now_ + delay); }
    void cancel(Event& event);
    bool hasEvents() const { return !events_.empty(); }

    // Costs charged by accesses: advance time and run what became due.
    void advance(Nanos delta);
    // The CPU waits until `wakeup` holds (an interrupt is pending or a stop was requested),
    // re-checked after every batch of events and every poll of the host. When nothing can
    // ever make it hold, the SoC halts with status 3.
    void waitUntil(const std::function<bool()>& wakeup);

    // Host I/O: fd readable (POLLIN) or as given; the callback runs on the CPU thread.
    void addPoller(int fd, short events, std::function<void(short revents)> onReady);
    void removePoller(int fd);

private:
    void runDue();
    bool pollHost(std::int64_t timeoutNs);   // < 0 blocks; true when a callback ran
    void followHostClock();
    Nanos hostVirtualNow() const;
    void jumpToNextEvent();
    void sleepUntilNextEvent();

    struct Key {
        Nanos when;
        EventId id;
        bool operator<(const Key& o) const { return when != o.when ? when < o.when : id < o.id; }
    };
    Nanos now_ = 0;
    Pacing pacing_ = Pacing::Fast;
    EventId nextId_ = 1;
    std::map<Key, Action> events_;
    std::map<EventId, Nanos> whenOf_;
    struct Poller {
        int fd;
        short events;
        std::function<void(short)> onReady;
    };
    std::vector<Poller> pollers_;
    std::int64_t hostStartNs_ = 0;
    Nanos virtualAtHostStart_ = 0;
};

// Called from SIGINT/SIGTERM handlers (async-signal-safe: it only sets a flag). The scheduler
// turns it into a stop request with status 128 + signo at the next wait or advance. Returns
// false when an earlier signal is still waiting to be noticed.
bool noteHostSignal(int signo);

// A block of registers. Offsets are relative to the base the block is mapped at. 64-bit
// accesses default to two 32-bit accesses, low word first.
class Device {
public:
    virtual ~Device() = default;
    virtual const char* name() const = 0;
    virtual std::uint32_t read32(std::uint32_t offset) = 0;
    virtual void write32(std::uint32_t offset, std::uint32_t value) = 0;
    virtual std::uint64_t read64(std::uint32_t offset);
    virtual void write64(std::uint32_t offset, std::uint64_t value);
};

class Bus {
public:
    static constexpr Nanos kAccessCost = 20;

    explicit Bus(Scheduler& sched) : sched_(&sched) {}

    // Claims [base, base + size); overlapping claims are a configuration error (abort).
    void map(std::uint32_t base, std::uint32_t size, Device& device);
    void unmap(Device& device);
    Device* find(std::uint32_t addr, std::uint32_t* offset) const;

    // Unmapped addresses, and 64-bit accesses whose high word lies past the end of the claim,
    // are a bus error: the SoC halts with status 3.
    std::uint32_t read32(std::uint32_t addr);
    void write32(std::uint32_t addr, std::uint32_t value);
    std::uint64_t read64(std::uint32_t addr);
    void write64(std::uint32_t addr, std::uint64_t value);

private:
    struct Range {
        std::uint32_t base;
        std::uint32_t size;
        Device* device;
    };
    struct Target {
        Device& device;
        std::uint32_t offset;
    };
    const Range* rangeOf(std::uint32_t addr) const;
    Target route(std::uint32_t addr, std::uint32_t bytes, const char* access);
    Scheduler* sched_;
    std::vector<Range> ranges_;   // sorted by base
};

// The PMU's cycle counter at 1 GHz, derived from virtual time. It counts while enabled; its
// overflow flag says the count passed a multiple of 2^32 since the flag was last cleared.
class CycleCounter {
public:
    void setRunning(bool running, Nanos now);
    std::uint32_t read(Nanos now) const { return static_cast<std::uint32_t>(count(now)); }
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

// The core's architectural state that the primitives of vsoc/Cpu.h act on.
class Cpu {
public:
    static constexpr Nanos kTimeSourceCost = 10;   // a read of the cycle counter
    static constexpr std::uint64_t kCpuHz = 1000000000ull;
    static constexpr std::size_t kMpuRegions = 16;
    static constexpr std::size_t kCacheOpLogDepth = 4096;

    Cpu();   // the state after reset, identification registers included

    // Exception entry: saves the CPSR, switches to `mode` with `masks` added, runs the
    // installed handler on the current stack, then restores the saved CPSR.
    void enter(vsoc_vector vector, std::uint32_t mode, std::uint32_t masks);

    std::uint32_t cpsr = VSOC_MODE_SVC | VSOC_CPSR_I | VSOC_CPSR_F;   // after reset
    bool irqLine = false;   // driven by the interrupt manager
    bool fiqLine = false;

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
    struct CacheOp {
        vsoc_cacheop op;
        std::uint32_t operand;
    };
    std::deque<CacheOp> cacheOps;   // the latest maintenance operations, oldest first
    CycleCounter cycles;

    vsoc_handler vectors[VSOC_VEC_COUNT] = {};
    // The registers of the host fault being handled (see vsoc_exception_frame).
    vsoc_exc_frame excFrame = {};
    bool excFrameValid = false;
    void (*stopHandler)(int) = nullptr;
    bool stopRequested = false;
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
    static Soc& get();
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
